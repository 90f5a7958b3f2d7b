// A relay server with a simulated box behind it, on loopback UDP, for tests and the
// demo. It checks every datagram the phone sends, answers finds, plays the box
// (connect, acknowledgements, reassembly, scripted answers, notifications with
// resends, keep-alives) and injects faults on request.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>

#include <nlohmann/json.hpp>

#include "tools/relay-sim/sim_conference.h"
#include "tools/relay-sim/sim_mic_test.h"
#include "tools/relay-sim/sim_payload.h"
#include "tools/relay-sim/sim_wire.h"

namespace relaysim {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How the relays answer a find.
enum class FindMode {
  kFromFirst,   // the first relay answers "found", the others stay silent
  kFromSecond,  // only the second relay answers
  kFromAll,     // every relay answers "found"
  kBoxInUse,    // the first relay answers -6
  kRetry,       // the first relay answers -7 (the phone keeps finding)
  kSilent,      // nobody answers
  kFromOther,   // a find that reaches the first relay is answered from the second one's address
};

// What the box puts after the type of its keep-alives; boxes differ here.
enum class KeepAliveBody {
  kPair,         // box serial, phone identity (the order of the other box messages)
  kEmpty,        // the type alone
  kPairSwapped,  // phone identity, box serial
  kJunk,         // bytes that are no pair at all
};

// One-shot faults applied to the next sequenced datagram the box sends.
enum class Fault {
  kDuplicateSequence,  // the datagram goes out twice with the same number
  kSkipSequence,       // it carries one number too far (its true number stays unused)
  kWrongLocalId,       // it names another phone: the phone must drop it unacknowledged
  kWrongBoxSerial,     // it names another box
};

// Malformed datagrams the box can send at once.
enum class Garbage {
  kTooShort,            // three bytes: no type at all
  kTruncated,           // a fragment cut inside its identities
  kChunkLengthMismatch, // a fragment whose chunk length promises more than it carries
  kUnknownType,         // a well-formed datagram of type 999
};

struct Options {
  std::vector<std::string> relayAddresses{"127.0.0.1", "127.0.0.2"};
  uint16_t port = 0;  // 0: an ephemeral port shared by all relays
  std::string boxSerial = "SIMBOX0001";
  FindMode findMode = FindMode::kFromFirst;
  milliseconds keepAliveInterval{4000};  // 0: the box sends none
  KeepAliveBody keepAliveBody = KeepAliveBody::kPair;
  milliseconds resendInterval{200};
  milliseconds phoneSilenceLimit{20000};  // the box ends a link this quiet; 0: never
  std::optional<uint32_t> boxStartSequence;  // random when unset
  bool compressLongTexts = true;  // false: long box texts go out uncompressed
  // The longest recording of the microphone test; one not stopped sooner ends there.
  milliseconds micRecordLimit{10000};
  ConferenceScript script = ConferenceScript::Default();
  int verbosity = 0;  // 0 quiet, 1 events, 2 every datagram
};

struct Counters {
  // Datagrams from the phone.
  uint64_t datagramsReceived = 0;
  uint64_t headerViolations = 0;  // sum of the four below
  uint64_t shortDatagrams = 0;
  uint64_t typeViolations = 0;
  uint64_t lengthViolations = 0;
  uint64_t checksumViolations = 0;
  uint64_t bodyViolations = 0;        // fields missing, wrong constants, bytes left over
  uint64_t payloadViolations = 0;     // fragment series breaking the encoding rules
  uint64_t identityMismatches = 0;    // wrong phone identity or box serial
  uint64_t sequenceViolations = 0;    // a phone number that skips ahead
  uint64_t routedToSilentRelay = 0;   // routed through a relay that never answered
  uint64_t outOfSession = 0;          // box messages before a connect or after the end
  uint64_t findsReceived = 0;
  uint64_t findsAnswered = 0;
  uint64_t leavesReceived = 0;
  uint64_t connectsReceived = 0;
  uint64_t binds = 0;  // connect attempts the box took (repeats of one attempt count once)
  uint64_t disconnectsReceived = 0;
  uint64_t keepAlivesReceived = 0;
  uint64_t fragmentsReceived = 0;
  uint64_t duplicateFragments = 0;
  uint64_t panTiltsReceived = 0;
  uint64_t commandsReceived = 0;
  uint64_t acksReceived = 0;
  uint64_t acksMatched = 0;
  // Datagrams to the phone.
  uint64_t acksSent = 0;
  uint64_t acksDropped = 0;
  uint64_t keepAlivesSent = 0;
  uint64_t fragmentsSent = 0;
  uint64_t resends = 0;
  uint64_t notificationsSent = 0;          // texts (answers and notifications) queued
  uint64_t notificationsAcknowledged = 0;  // texts whose last fragment was acknowledged
  uint64_t relayAnswersSent = 0;
};

struct ReceivedCommand {
  Clock::time_point receivedAt;
  std::string text;
  int commandId = -1;       // -1 when the text is no envelope
  nlohmann::json json;      // null when the text is not JSON, or is nested past 64 levels
  size_t fragments = 0;
  bool compressed = false;
};

// Thread-safe: every public operation may be called from any thread; the state is
// guarded by mutex_, and the datagrams are received on the simulator's own thread.
class RelaySim {
 public:
  explicit RelaySim(Options options = {});
  ~RelaySim();
  RelaySim(const RelaySim&) = delete;
  RelaySim& operator=(const RelaySim&) = delete;

  // Binds every relay address on one port and starts the thread; false with a reason
  // when a socket cannot be bound.
  bool Start(std::string* error = nullptr);
  void Stop();

  uint16_t port() const { return port_; }
  const std::vector<std::string>& relayAddresses() const { return options_.relayAddresses; }
  std::string relayList() const;  // the addresses joined with ";"
  const std::string& boxSerial() const { return options_.boxSerial; }
  // The code the box shows on the television: an address, then a query whose first item
  // names the box ("boxid=<serial>") and a second item.
  std::string qrText() const;

  // Knobs.
  void setFindMode(FindMode mode);
  void setFoundResult(int32_t result);    // what "found" answers carry (default 0)
  void setConnectResult(int32_t result);  // non-zero: the box refuses connects
  void dropNextAcks(int count);
  void setAckDelay(milliseconds delay);
  void setSilent(bool silent);            // the box neither receives nor sends
  void setCompressLongTexts(bool compress);
  void setCommandResult(int commandId, int64_t result);
  // The next `times` commands of this id are answered with `result`; then the standing one.
  void setNextCommandResult(int commandId, int64_t result, int times = 1);
  // The box records the command but sends nothing in reply (no answer, no notification)
  // while it is withheld; the phone's fragments are still acknowledged.
  void withholdAnswer(int commandId, bool withhold = true);
  void setScript(const ConferenceScript& script);
  ConferenceScript script() const;
  void injectFault(Fault fault);
  void setLogSink(std::function<void(const std::string&)> sink);

  // Box actions; false when no phone is connected (or no phone is known at all).
  bool pushNotification(int id);                             // default data from the script
  bool pushNotification(int id, const nlohmann::json& data);
  bool pushText(const std::string& text);                    // any command text
  bool pushPanTilt(const std::string& text);
  // `userId` becomes host (the box's own user when none), announced by 1001 updates; false
  // when no phone is connected or the user is not in the conference.
  bool handOverHost(std::optional<int64_t> userId = std::nullopt);
  bool disconnectPhone();
  bool kickOut();
  bool sendRelayAnswer(int32_t result);  // -7 or -8 make the phone reconnect
  bool sendGarbage(Garbage kind);
  bool sendRaw(const Bytes& datagram);

  // Observation.
  Counters counters() const;
  std::vector<ReceivedCommand> commands() const;
  std::vector<std::string> panTiltTexts() const;
  bool connected() const;
  std::string phoneIdentity() const;
  size_t pendingToPhone() const;
  // The first command with this id at log index `from` or later, waiting up to `timeout`.
  std::optional<ReceivedCommand> waitForCommand(int id, milliseconds timeout, size_t from = 0) const;
  bool waitUntil(const std::function<bool(const Counters&)>& pred, milliseconds timeout) const;

 private:
  // A sequenced box datagram, rebuilt for each send so that faults can alter it.
  using Builder = std::function<Bytes(uint32_t seq, const std::string& box, const std::string& local)>;
  struct Pending {
    uint32_t seq = 0;
    Builder build;
    bool endsSeries = false;
  };
  struct DelayedAck {
    Clock::time_point due;
    uint32_t seq = 0;
  };

  void Run();
  void OnDatagram(size_t relay, const uint8_t* p, size_t n, const sockaddr_storage& from, socklen_t from_len);
  void OnFind(size_t relay, const PhoneDatagram& d);
  void OnBoxMessage(size_t relay, const PhoneDatagram& d);
  void OnFragment(const InnerMessage& m);
  void OnCommand(const std::string& text, size_t fragments, bool compressed);
  void Tick(Clock::time_point now);

  bool QueueText(const std::string& text, bool notification);
  void QueueSequenced(Builder build, uint32_t seq, bool endsSeries);
  void SendSequenced(const Pending& p, bool resend);
  void SendAck(uint32_t seq);
  void SendToPhone(const Bytes& datagram);
  void SendFrom(size_t relay, const Bytes& datagram, const sockaddr_storage& to, socklen_t to_len);
  void EndSession();
  void Log(int level, std::string line);
  void FlushLogs();
  void Changed() { cv_.notify_all(); }

  Options options_;
  uint16_t port_ = 0;
  std::vector<int> sockets_;
  int wake_fd_ = -1;
  std::thread thread_;

  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  bool stopping_ = false;
  FindMode find_mode_;
  int32_t found_result_ = 0;
  int32_t connect_result_ = 0;
  int drop_acks_ = 0;
  milliseconds ack_delay_{0};
  bool silent_ = false;
  bool compress_ = true;
  std::optional<Fault> fault_;
  ConferenceScript script_;
  std::set<int> withheld_;
  std::function<void(const std::string&)> log_sink_;
  std::vector<std::string> log_lines_;

  // The phone as last seen; box messages go back through the relay it used.
  bool phone_known_ = false;
  sockaddr_storage phone_addr_{};
  socklen_t phone_addr_len_ = 0;
  size_t phone_relay_ = 0;
  std::string phone_id_;
  std::vector<bool> answered_;  // relays that answered the phone's finds with "found"

  // The box's side of the link.
  bool connected_ = false;
  uint32_t phone_seq_ = 0;  // last accepted phone number
  uint32_t box_seq_ = 0;    // last used box number
  uint32_t connect_seq_ = 0;
  Reassembler reassembler_;
  std::deque<Pending> pending_;
  std::deque<DelayedAck> delayed_acks_;
  Clock::time_point last_send_{};
  Clock::time_point last_recv_{};
  Clock::time_point last_resend_{};

  Counters counters_;
  std::vector<ReceivedCommand> commands_;
  std::vector<std::string> pan_tilts_;
  MicTest mic_test_;
};

const char* FindModeName(FindMode mode);
std::optional<FindMode> FindModeFromName(const std::string& name);
const char* KeepAliveBodyName(KeepAliveBody body);
std::optional<KeepAliveBody> KeepAliveBodyFromName(const std::string& name);

// The box's keep-alive datagram with the given body.
Bytes BoxKeepAlive(KeepAliveBody body, std::string_view box, std::string_view local);

}  // namespace relaysim
