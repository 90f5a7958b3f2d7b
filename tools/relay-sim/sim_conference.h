// The simulated box's conference: its state, the answers to the phone's commands and
// the notifications the box sends. The box writes its 64-bit fields as JSON numbers
// (the phone reads them only from numbers) and its texts unchanged.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace relaysim {

struct Attendee {
  int32_t index = 0;
  int64_t userId = 0;
  int64_t userType = 0;
  int64_t clientType = 2;  // 2 computer, 6 phone, 14 box
  int64_t role = 1;        // bits: 1 common, 2 speaker, 4 host
  int64_t audioStatus = 1;
  int64_t mediaShare = 0;
  std::string name;
};

struct PreviewEntry {
  int64_t userId = 0;
  int64_t previewType = 1;
};

struct BoxConfig {
  std::string appVersion = "3.2.0.17";
  std::string expireDay = "365";
  std::string ip = "127.0.0.10";
  std::string mask = "255.0.0.0";
  std::string gateway = "127.0.0.1";
  std::string dns = "127.0.0.53";
  std::string mac = "02:00:00:00:00:01";
  std::string camera = "Room Camera";
  std::string audioInput = "Table Microphone";
  std::string audioOutput = "Room Loudspeaker";
  int32_t resolution = 1;
  int64_t bvDevFlag = 7;
};

struct ConferenceScript {
  static constexpr int32_t kMinVolume = 0;
  static constexpr int32_t kMaxVolume = 10;

  int64_t selfUserId = 1003;
  int64_t conferenceId = 86000123;
  std::string nickName = "Meeting Room";
  std::vector<Attendee> attendees;
  int64_t layout = 1;  // 0 amplify, 1 average
  std::vector<PreviewEntry> preview;
  int32_t volume = 6;  // the loudspeaker, on the box's scale of kMinVolume..kMaxVolume
  bool roomMute = false;
  int64_t zoomRatio = 1;
  BoxConfig config;
  std::map<int, int64_t> results;  // command id -> "Rlt" of its answer (0 when absent)
  // command id -> "Rlt" of its next answers, one each, before `results` applies again
  std::map<int, std::vector<int64_t>> nextResults;
  bool notifyOnEnter = true;       // attendee list, layout and volume after a successful enter
  bool reactToCommands = true;     // mute, volume, roles, removal, the microphone test... answered by notifications

  // A few attendees (1001 host, 1002 phone guest, 1003 this box), each sending camera video,
  // and an average layout that shows all three.
  static ConferenceScript Default();

  Attendee* find(int64_t userId);
};

// Envelopes as the box writes them ("CommandID" and "Rlt" as numbers).
std::string Envelope(int id, const nlohmann::json& data);
std::string AnswerEnvelope(int id, int64_t result, const nlohmann::json* data);

nlohmann::json AttendeeJson(const Attendee& a);
nlohmann::json LayoutJson(const ConferenceScript& s);
nlohmann::json ConfigJson(const BoxConfig& c, int64_t syncMark);
// A device event (notification 1007): "SMEvent" a JSON number, as the phone reads it only
// from numbers, and "Param" the device it concerns.
nlohmann::json DeviceEventJson(int64_t code, const std::string& param);

// Reads a number the phone wrote as a decimal text (or a plain number); 0 otherwise.
int64_t JsonInt(const nlohmann::json& v);

// Default data of notification 1000..1010 from the script; 1010 adds a visitor with video.
nlohmann::json NotificationData(int id, ConferenceScript& s);

// The box's texts in reply to one parsed command (answers first, then notifications).
std::vector<std::string> AnswerCommand(ConferenceScript& s, int id, const nlohmann::json& envelope);

// Makes `userId` the conference's host and takes the host role from everyone else (a
// former host without another role stays a common attendee). The box's 1001 updates of
// every attendee whose role changed; none when `userId` is not in the conference.
std::vector<std::string> HandOverHost(ConferenceScript& s, int64_t userId);

// The command identifier of a parsed envelope ("CommandID" number or decimal text), -1 if none.
int CommandIdOf(const nlohmann::json& envelope);

}  // namespace relaysim
