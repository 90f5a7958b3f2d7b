/*
 * Holds the simulated box's conference logic: it builds the JSON texts the box sends and changes
 * the scripted conference as commands arrive. AnswerCommand takes a parsed envelope, updates the
 * ConferenceScript and returns the texts to send, in order; NotificationData and HandOverHost do
 * the same for events started on the box's side. They all work on the script passed in, so a
 * change made by one command shows in later lists and layouts. There is no locking or sending
 * here, so the caller must keep other threads off the script during a call.
 */
#include "tools/relay-sim/sim_conference.h"

#include <algorithm>
#include <cstdlib>

namespace relaysim {

using nlohmann::json;

ConferenceScript ConferenceScript::Default() {
  ConferenceScript s;
  // The values are positional, in the order AttendeeJson writes them. Alice is thus client type 2
  // with role 4, the host, and Bob is client type 6 with audio status 2, which Unmuted turns into
  // 1.
  s.attendees = {
      {0, 1001, 0, 2, 4, 1, 1, "Alice Host"},
      {1, 1002, 0, 6, 1, 2, 1, "Bob Guest"},
      {2, 1003, 0, 14, 1, 1, 1, "Meeting Room"},
  };
  s.preview = {{1001, 1}, {1002, 1}, {1003, 1}};
  return s;
}

// The pointer leads into the attendee vector, so adding or removing attendees may invalidate it.
// Null when nobody has this id.
Attendee* ConferenceScript::find(int64_t userId) {
  auto it = std::find_if(attendees.begin(), attendees.end(), [&](const Attendee& a) { return a.userId == userId; });
  return it == attendees.end() ? nullptr : &*it;
}

// `data` is always written, even when null. Keys come out sorted: id 1004 with 5 gives
// {"CommandData":5,"CommandID":1004}. dump throws on strings that are not valid UTF-8.
std::string Envelope(int id, const json& data) {
  json e = json::object();
  e["CommandID"] = id;
  e["CommandData"] = data;
  return e.dump();
}

std::string AnswerEnvelope(int id, int64_t result, const json* data) {
  json e = json::object();
  e["CommandID"] = id;
  e["Rlt"] = result;
  // A null pointer leaves the field out altogether, unlike a pointer to a JSON null, which would
  // be written as null.
  if (data) e["CommandData"] = *data;
  return e.dump();
}

json AttendeeJson(const Attendee& a) {
  return json{{"Index", a.index},           {"UserID", a.userId},          {"UserType", a.userType},
              {"UserClientType", a.clientType}, {"UserRole", a.role},         {"AudioStatus", a.audioStatus},
              {"MediaShareStatus", a.mediaShare}, {"UserName", a.name}};
}

json LayoutJson(const ConferenceScript& s) {
  // Starting from an explicit array makes an empty preview come out as [] and not as null.
  json list = json::array();
  for (const auto& p : s.preview) list.push_back(json{{"UserID", p.userId}, {"PreviewType", p.previewType}});
  return json{{"Layout", s.layout}, {"PreviewList", list}};
}

json ConfigJson(const BoxConfig& c, int64_t syncMark) {
  return json{{"AppVersion", c.appVersion},
              {"ExpireDay", c.expireDay},
              {"IPConfig", {{"IP", c.ip}, {"Mark", c.mask}, {"Gateway", c.gateway}, {"DNS", c.dns}, {"MAC", c.mac}}},
              {"Camera", c.camera},
              {"AudioInput", c.audioInput},
              {"AudioOutput", c.audioOutput},
              {"Resolution", c.resolution},
              {"BVDevFlag", c.bvDevFlag},
              {"SyncMark", syncMark}};
}

json DeviceEventJson(int64_t code, const std::string& param) { return json{{"SMEvent", code}, {"Param", param}}; }

// Lets ids and numbers arrive as numbers or as text: 2.9 gives 2, "12x" gives 12, and "abc", null,
// booleans, arrays and objects give 0. Callers cannot tell such a 0 from a real one.
int64_t JsonInt(const json& v) {
  if (v.is_number_integer()) return v.get<int64_t>();
  if (v.is_number_float()) return static_cast<int64_t>(v.get<double>());
  if (v.is_string()) return std::strtoll(v.get_ref<const std::string&>().c_str(), nullptr, 10);
  return 0;
}

namespace {

// Safe to call on any JSON value: a non-object simply has no members. The pointer leads into `obj`
// and lives no longer than it.
const json* Member(const json& obj, const char* key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

int64_t IntMember(const json& obj, const char* key) {
  const json* v = Member(obj, key);
  return v ? JsonInt(*v) : 0;
}

std::string TextMember(const json& obj, const char* key) {
  const json* v = Member(obj, key);
  return v && v->is_string() ? v->get<std::string>() : std::string();
}

json AttendeeList(const ConferenceScript& s) {
  json list = json::array();
  for (const auto& a : s.attendees) list.push_back(AttendeeJson(a));
  return list;
}

// Maps 1 to 2 and 4 to 5 and leaves the rest alone, so muting twice equals muting once and a
// status of 0 stays 0.
int64_t Muted(int64_t status) {
  if (status == 1) return 2;
  if (status == 4) return 5;
  return status;
}

// Undoes Muted (2 to 1, 5 to 4) and also brings 3 and 6 back to the same two open states, so 1 and
// 4 are never mixed up.
int64_t Unmuted(int64_t status) {
  if (status == 2 || status == 3) return 1;
  if (status == 5 || status == 6) return 4;
  return status;
}

}  // namespace

int CommandIdOf(const json& envelope) {
  const json* v = Member(envelope, "CommandID");
  // -1 means that there is no usable id. An id sent as text is accepted, so "26" gives 26.
  if (!v || !(v->is_number() || v->is_string())) return -1;
  return static_cast<int>(JsonInt(*v));
}

// Supplies the data when a notification is sent without any. Only 1010 changes the script; 1002
// names the last attendee but leaves the record in the list.
json NotificationData(int id, ConferenceScript& s) {
  switch (id) {
    case 1000:
      return AttendeeList(s);
    case 1001:
      return s.attendees.empty() ? json::object() : AttendeeJson(s.attendees.front());
    case 1002:
      return s.attendees.empty() ? json(0) : json(s.attendees.back().userId);
    case 1003:
      return json{{"LeaveConfReason", 4000}, {"UserID", s.selfUserId}, {"ConferenceID", s.conferenceId}};
    case 1004:
      return json(s.volume);
    case 1005:
      return json{{"ConfMute", s.roomMute ? 1 : 0}};
    case 1006:
      return json{{"ZoomRatio", s.zoomRatio}, {"TurnLimit", 0}};
    case 1007:
      return DeviceEventJson(1, s.config.camera);
    case 1008:
      return ConfigJson(s.config, 7);
    case 1009:
      return LayoutJson(s);
    case 1010: {
      // Picks an id above every one in use, and at least 1001. With attendees 1001 to 1003 the
      // visitor becomes 1004 with index 3, and the next one 1005.
      int64_t next = 1001;
      for (const auto& a : s.attendees) next = std::max(next, a.userId + 1);
      Attendee visitor{static_cast<int32_t>(s.attendees.size()), next, 0, 6, 1, 1, 1,
                       "Visitor " + std::to_string(next)};
      // Stored before it is announced, so that later lists and commands know the visitor.
      s.attendees.push_back(visitor);
      // The explicit array keeps a single record a list.
      return json::array({AttendeeJson(visitor)});
    }
    default:
      return json();
  }
}

std::vector<std::string> HandOverHost(ConferenceScript& s, int64_t userId) {
  std::vector<std::string> out;
  // Checked before any role changes: an unknown user must not leave the conference without a host.
  if (!s.find(userId)) return out;
  constexpr int64_t kHost = 4, kCommon = 1;
  for (auto& a : s.attendees) {
    // Roles are bits, and only the host bit moves. Handing over from Alice (4) to Bob (1) gives 4
    // & ~4 = 0, raised to 1 below, and 1 | 4 = 5.
    int64_t role = a.userId == userId ? a.role | kHost : a.role & ~kHost;
    if (role == 0) role = kCommon;
    // Only real changes are announced, so handing the role to the sole host returns an empty list,
    // just as an unknown user does.
    if (role == a.role) continue;
    a.role = role;
    out.push_back(Envelope(1001, AttendeeJson(a)));
  }
  return out;
}

std::vector<std::string> AnswerCommand(ConferenceScript& s, int id, const json& envelope) {
  std::vector<std::string> out;
  const json none;
  const json* data_ptr = Member(envelope, "CommandData");
  // Binds to a local null when the command has no data, so the readers below give 0 or empty text
  // without a check at each use.
  const json& data = data_ptr ? *data_ptr : none;
  // The standing result is 0 unless set. Only the commands answered in the first switch use it.
  int64_t rlt = s.results.count(id) ? s.results.at(id) : 0;
  if (auto next = s.nextResults.find(id); next != s.nextResults.end() && !next->second.empty()) {
    // Queued results go first, one per command: with -1 and -2 queued, the next two commands of
    // this id get those and the third the standing result.
    rlt = next->second.front();
    next->second.erase(next->second.begin());
  }

  switch (id) {
    case 2: {
      json login = json{{"UserID", s.selfUserId},
                        {"ConferenceID", s.conferenceId},
                        {"EnterType", IntMember(data, "EnterType")},
                        {"LoginType", IntMember(data, "LoginType")},
                        {"LeaveConfReason", 0},
                        {"NickName", s.nickName}};
      // These fields are echoed only when the phone sent them; a value that is not text comes back
      // empty.
      for (const char* key : {"EnterpriseURL", "User", "ConfCode"})
        if (Member(data, key)) login[key] = TextMember(data, key);
      // A refused login carries no data and, by the check below, no notifications follow it. On
      // success the answer comes first in the list.
      out.push_back(AnswerEnvelope(3, rlt, rlt == 0 ? &login : nullptr));
      if (rlt == 0 && s.notifyOnEnter) {
        out.push_back(Envelope(1000, AttendeeList(s)));
        out.push_back(Envelope(1009, LayoutJson(s)));
        out.push_back(Envelope(1004, json(s.volume)));
      }
      return out;
    }
    case 5: {
      const json layout = LayoutJson(s);
      out.push_back(AnswerEnvelope(6, rlt, &layout));
      return out;
    }
    case 7: {
      // The Member check has to come first: reading a missing key from a const JSON object with []
      // is undefined.
      if (rlt == 0 && Member(data, "PreviewList") && data["PreviewList"].is_array()) {
        s.layout = IntMember(data, "Layout");
        s.preview.clear();
        for (const auto& e : data["PreviewList"]) s.preview.push_back({IntMember(e, "UserID"), IntMember(e, "PreviewType")});
      }
      // Built after the change, so the answer shows the new layout, or the old one when the
      // command was refused or had no list.
      const json layout = LayoutJson(s);
      out.push_back(AnswerEnvelope(8, rlt, &layout));
      return out;
    }
    case 9: {
      const int64_t user = IntMember(data, "UserID");
      const int64_t type = IntMember(data, "AudioType");
      // Type 1 gives status 4, any other type 1: the two open states that Muted and Unmuted work
      // with. The answer names this status even when nothing was stored.
      const int64_t status = type == 1 ? 4 : 1;
      if (rlt == 0)
        if (Attendee* a = s.find(user)) a->audioStatus = status;
      const json sel = json{{"UserID", user}, {"AudioType", type}, {"AudioStatus", status}, {"Param", TextMember(data, "Param")}};
      out.push_back(AnswerEnvelope(10, rlt, &sel));
      return out;
    }
    case 20: {
      const json config = ConfigJson(s.config, 0);
      out.push_back(AnswerEnvelope(21, rlt, &config));
      return out;
    }
    case 23:
      out.push_back(AnswerEnvelope(24, rlt, nullptr));
      return out;
    case 28:
      out.push_back(AnswerEnvelope(29, rlt, nullptr));
      return out;
    default:
      break;
  }

  // Commands from here on get notifications instead of an answer. With the switch off they do not
  // change the script either.
  if (!s.reactToCommands) return out;
  // For most of these commands the data is a bare number: a user id, a volume or a resolution. For
  // 17 it is an object, so this is 0 and the members are read there.
  const int64_t user = JsonInt(data);
  switch (id) {
    case 11:
    case 12:
    case 13:
      if (Attendee* a = s.find(user)) {
        // Command 11 sets the status to 0, which neither 12 nor 13 changes; only selecting audio
        // with command 9 opens it again.
        a->audioStatus = id == 11 ? 0 : id == 12 ? Muted(a->audioStatus) : Unmuted(a->audioStatus);
        out.push_back(Envelope(1001, AttendeeJson(*a)));
      }
      break;
    case 14:
    case 15:
      s.roomMute = id == 14;
      out.push_back(Envelope(1005, json{{"ConfMute", s.roomMute ? 1 : 0}}));
      break;
    case 16:
      // The loudspeaker goes no further than the ends of its scale.
      s.volume = static_cast<int32_t>(std::clamp<int64_t>(user, ConferenceScript::kMinVolume, ConferenceScript::kMaxVolume));
      out.push_back(Envelope(1004, json(s.volume)));
      break;
    case 17:
      if (Attendee* a = s.find(IntMember(data, "UserID"))) {
        // The role is taken as sent and nobody else's is touched, unlike in HandOverHost.
        a->role = IntMember(data, "RoleType");
        out.push_back(Envelope(1001, AttendeeJson(*a)));
      }
      break;
    case 18:
      if (s.find(user)) {
        std::erase_if(s.attendees, [&](const Attendee& a) { return a.userId == user; });
        // The preview entry goes as well, or later layouts would name a user who has left.
        std::erase_if(s.preview, [&](const PreviewEntry& p) { return p.userId == user; });
        out.push_back(Envelope(1002, json(user)));
      }
      break;
    case 22:
      s.config.resolution = static_cast<int32_t>(user);
      out.push_back(Envelope(1008, ConfigJson(s.config, 0)));
      break;
    default:
      break;
  }
  return out;
}

}  // namespace relaysim
