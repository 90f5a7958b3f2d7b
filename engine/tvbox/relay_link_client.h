#ifndef ENGINE_TVBOX_RELAY_LINK_CLIENT_H_
#define ENGINE_TVBOX_RELAY_LINK_CLIENT_H_

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/tvbox/relay_protocol.h"

namespace tvboxremote {

// Events the controller posts to the engine object.
enum RelayLinkEvent : std::uint32_t {
  kEventFindResult = 1000,
  kEventConnectResult = 1001,
  kEventConnectionError = 1002,
  kEventTVBoxCommand = 1003,
  kEventPanTiltCommand = 1004,
  kEventFoundIdentities = 1100,
};

// Error numbers carried by those events (a refused connect carries the box's own result).
enum RelayLinkError : std::int64_t {
  kErrorTimeout = -2,
  kErrorDisconnected = -4,
  kErrorKickedOut = -5,
  kErrorBoxInUse = -6,
  kErrorRelayRetry = -7,
  kErrorRelayDropped = -8,
  kErrorNoSession = -10,
  kErrorReconnectTooLong = -11,
};

constexpr std::uint16_t kDefaultRelayPort = 80;

// An IPv4 literal and port as a socket address; false when the text is no IPv4 literal.
bool MakeIPv4Address(const std::string& ip, std::uint16_t port, sockaddr_storage* address);
// Same family, address and port.
bool SameAddress(const sockaddr_storage& a, const sockaddr_storage& b);

// Everything the controller takes from the system, replaceable by tests.
struct RelayLinkEnvironment {
  std::function<std::int64_t()> now_ns;  // monotonic clock, nanoseconds
  // IPv4 address text of a host name; nullopt when it does not resolve.
  std::function<std::optional<std::string>(const std::string& host)> resolve_ipv4;
  std::function<std::uint32_t()> random32;  // unpredictable numbers (sequence numbers)
};

// The phone's end of the relay link: finds the box through the relay servers,
// connects, keeps the link alive, sends command texts one datagram in flight at a
// time with resends, acknowledges and reassembles the box's commands, and reports
// everything as numbered events. No thread, timer or socket of its own: the owner
// feeds it datagrams and a 100 ms tick, and sends and posts through the observer.
// Not locked: the owning box handler's lock guards every call.
//
// A disconnect takes effect at once (the link is idle on return), but what was still
// unacknowledged then (typically the leave command handed over just before) goes on
// being resent on the ticks until the box acknowledges it or kFarewellLimitNs has
// passed; only then do the disconnect and leave datagrams go out. Nothing waits.
class RelayLinkClient {
 public:
  static constexpr std::int64_t kFarewellLimitNs = 1500000000;

  enum State {
    kIdleState = 0,
    kFindTVBoxState = 1,
    kFoundTVBoxState = 2,
    kConnectingState = 3,
    kWorkingState = 4,
  };

  class Observer {
   public:
    virtual ~Observer() = default;
    // Sends one datagram; 0 sent, -1 not sent (the controller does not rely on it).
    virtual int SendPacket(const sockaddr_storage& address, const std::uint8_t* data, std::size_t length) = 0;
    // Hands an event on. param is the reconnection flag of 1002, else 0; text is
    // carried by 1000 (success), 1003, 1004 and 1100.
    virtual void PostEvent(std::uint32_t event, std::int64_t error, std::uint64_t param,
                           std::optional<std::string> text) = 0;
  };

  explicit RelayLinkClient(Observer* observer, RelayLinkEnvironment environment = {});
  RelayLinkClient(const RelayLinkClient&) = delete;
  RelayLinkClient& operator=(const RelayLinkClient&) = delete;

  // A ";"-separated list of relay host names or IPv4 literals (an optional ":port"
  // overrides port 80). Host names are resolved now; -1 when the list has no entry.
  int SetRelayServers(const std::string& servers);
  int FindTVBox(const std::string& serial);
  int ConnectTVBox(const std::string& serial);
  int DisconnectTVBox();
  // Ends a farewell still under way: its goodbye goes out now and its datagrams are dropped
  // (the owner is about to lose its session).
  void EndFarewell();
  int ToTVBoxCommand(const std::string& text);
  int ToPanTiltCommand(const std::string& text);
  void OnReceive(const std::uint8_t* data, std::size_t length, const sockaddr_storage& sender);
  // The 100 ms tick; the even ticks (lowest bit 0) find, connect and resend.
  void OnUnrecvTimer(std::uint32_t tick);
  void SetSessionReady(bool ready) { session_ready_ = ready; }
  void OnSessionError();

  int state() const { return state_; }
  const std::string& local_id() const { return local_id_; }
  const std::string& box_sn() const { return box_sn_; }
  bool reconnecting() const { return reconnecting_; }
  std::size_t pending_count() const { return pending_.size(); }
  // Datagrams a disconnect left to be acknowledged; the farewell lasts while there are any.
  std::size_t farewell_count() const { return farewell_.size(); }
  std::uint32_t send_seq() const { return send_seq_; }
  std::uint32_t recv_seq() const { return recv_seq_; }
  bool gathering_command() const { return reassembler_.gathering(); }

 private:
  struct RelayEntry {
    std::string host;
    std::uint16_t port = kDefaultRelayPort;
    std::string address;  // resolved IPv4 text; empty while unresolved
  };
  struct PendingPacket {
    std::uint32_t seq = 0;
    Bytes bytes;
  };

  std::int64_t Now() const { return env_.now_ns(); }
  void Send(const sockaddr_storage& address, const Bytes& bytes);
  void Post(std::uint32_t event, std::int64_t error, std::uint64_t param = 0,
            std::optional<std::string> text = std::nullopt);
  void Reset();
  void ProcessError(std::int64_t error, std::uint32_t event, bool reconnect);
  void ResolveRelays();
  void InternalFindTVBox();
  void InternalConnectTVBox();
  void CheckSend();
  void ClearPending();
  void SendGoodbye();
  void FarewellTick(bool even);
  bool IdentitiesMatch(const IncomingPacket& packet) const;
  bool FromPeer(const sockaddr_storage& sender, const IncomingPacket& packet) const;

  void HandleFindTVBoxRespond(const IncomingPacket& packet, const sockaddr_storage& sender);
  void HandleConnectTVBoxRespond(const IncomingPacket& packet, bool from_peer);
  void HandleDisconnectTVBoxRequest(bool from_peer);
  void HandleKeeplive();
  void HandleFromTVBoxCommand(const IncomingPacket& packet, bool from_peer);
  void HandleFromPanTiltCommand(const IncomingPacket& packet, bool from_peer);
  void HandleUdpRespond(const IncomingPacket& packet, bool from_peer);
  void HandleKickoutRequest(bool from_peer);
  void HandleControllerToTVBoxRespond(const IncomingPacket& packet, bool from_peer);

  bool session_ready_ = false;
  Observer* observer_;
  RelayLinkEnvironment env_;
  int state_ = kIdleState;
  std::string box_sn_;
  std::string local_id_;
  std::string find_result_;  // stays empty: the text event 1000 carries on success
  std::optional<std::int64_t> find_start_;
  std::optional<std::int64_t> connect_start_;
  std::int64_t last_recv_ = 0;
  std::int64_t last_send_ = 0;
  std::deque<PendingPacket> pending_;
  // What a disconnect left unacknowledged, with the peer and serial of that link
  // (peer_addr_ and box_sn_ until a new find, which ends the farewell first).
  std::deque<PendingPacket> farewell_;
  std::int64_t farewell_until_ = 0;
  std::uint32_t recv_seq_ = 0;
  std::uint32_t send_seq_ = 0;
  CommandReassembler reassembler_;
  sockaddr_storage peer_addr_{};
  bool has_peer_ = false;
  std::vector<RelayEntry> relay_addrs_;
  bool reconnecting_ = false;
  std::int64_t reset_time_ = 0;
};

}  // namespace tvboxremote

#endif  // ENGINE_TVBOX_RELAY_LINK_CLIENT_H_
