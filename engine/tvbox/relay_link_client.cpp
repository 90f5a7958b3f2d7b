/*
 * Runs the control link to a box through a relay as a state machine: idle, finding, found,
 * connecting, working. The owner's calls change the state or queue a datagram, OnUnrecvTimer sends
 * and resends what the state needs and applies the time limits, and OnReceive moves the state on
 * with the answers. Commands wait in pending_, where the front entry alone is resent until its
 * acknowledgement removes it. An error that allows a reconnect leaves the link idle with
 * reconnecting_ set, and the next tick starts the find again. Nothing here takes a lock, so the
 * calls must not overlap.
 */
#include "engine/tvbox/relay_link_client.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <cstring>

#include "engine/base/duv_logging.h"
#include "engine/base/duv_time.h"

namespace tvboxremote {
namespace {

constexpr std::int64_t kNsPerMs = 1000000;
constexpr std::int64_t kFindTimeoutNs = 5000 * kNsPerMs;        // exceeded: more than 4,999,999,999 ns
constexpr std::int64_t kConnectTimeoutNs = 5000 * kNsPerMs;
// Compared with >=, so in whole milliseconds this and the next limit mean more than 20,000 and
// more than 10,000.
constexpr std::int64_t kSilenceLimitNs = 20001 * kNsPerMs;
constexpr std::int64_t kReconnectLimitNs = 10001 * kNsPerMs;
constexpr std::int64_t kKeepAliveIntervalNs = 4000 * kNsPerMs;
constexpr int kDisconnectRepeats = 3;

std::optional<std::string> ResolveIPv4(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* result = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &result) != 0 || result == nullptr) {
    return std::nullopt;
  }
  char text[INET_ADDRSTRLEN] = {};
  const auto* in = reinterpret_cast<const sockaddr_in*>(result->ai_addr);
  // Converted before freeaddrinfo, since `in` points into the list it frees.
  const bool ok = inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) != nullptr;
  freeaddrinfo(result);
  return ok ? std::optional<std::string>(text) : std::nullopt;
}

// Fills the empty functions alone, so a caller may replace just one, such as the clock.
RelayLinkEnvironment WithDefaults(RelayLinkEnvironment env) {
  if (!env.now_ns) env.now_ns = [] { return static_cast<std::int64_t>(duv::TimeNanos()); };
  if (!env.resolve_ipv4) env.resolve_ipv4 = ResolveIPv4;
  if (!env.random32) env.random32 = duv::SecureRandom32;
  return env;
}

// Splits "host[:port]"; false for a port that is not a number in 1..65535.
bool SplitHostPort(const std::string& field, std::string* host, std::uint16_t* port) {
  const auto colon = field.rfind(':');
  if (colon == std::string::npos) {
    *host = field;
    *port = kDefaultRelayPort;
    return true;
  }
  const std::string digits = field.substr(colon + 1);
  // Five digits at most keep std::stoul from overflowing. "relay:70000" passes here and fails the
  // range check; "relay:" and ":80" are refused too.
  if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  const unsigned long value = std::stoul(digits);
  if (value == 0 || value > 65535 || colon == 0) return false;
  *host = field.substr(0, colon);
  *port = static_cast<std::uint16_t>(value);
  return true;
}

// A peer's identity text as it may appear in a log line: printable ASCII only, bounded.
std::string Printable(const std::string& text) {
  std::string out;
  for (const char c : text.substr(0, 64)) out += (c >= 0x20 && c < 0x7F) ? c : '?';
  return out;
}

bool IsIPv4Literal(const std::string& text) {
  in_addr address{};
  return inet_pton(AF_INET, text.c_str(), &address) == 1;
}

}  // namespace

bool MakeIPv4Address(const std::string& ip, std::uint16_t port, sockaddr_storage* address) {
  sockaddr_storage storage{};
  auto* in = reinterpret_cast<sockaddr_in*>(&storage);
  in->sin_family = AF_INET;
  in->sin_port = htons(port);
  if (inet_pton(AF_INET, ip.c_str(), &in->sin_addr) != 1) return false;
  *address = storage;
  return true;
}

// Compares port and IP, not raw storage, whose padding may differ between equal addresses. Two
// addresses of a family other than IPv4 and IPv6 never match.
bool SameAddress(const sockaddr_storage& a, const sockaddr_storage& b) {
  if (a.ss_family != b.ss_family) return false;
  if (a.ss_family == AF_INET) {
    const auto& x = reinterpret_cast<const sockaddr_in&>(a);
    const auto& y = reinterpret_cast<const sockaddr_in&>(b);
    return x.sin_port == y.sin_port && x.sin_addr.s_addr == y.sin_addr.s_addr;
  }
  if (a.ss_family == AF_INET6) {
    const auto& x = reinterpret_cast<const sockaddr_in6&>(a);
    const auto& y = reinterpret_cast<const sockaddr_in6&>(b);
    return x.sin6_port == y.sin6_port && std::memcmp(&x.sin6_addr, &y.sin6_addr, sizeof x.sin6_addr) == 0;
  }
  return false;
}

// Send and Post use the observer without a check, so it must be non-null and outlive the client's
// use.
RelayLinkClient::RelayLinkClient(Observer* observer, RelayLinkEnvironment environment)
    : observer_(observer), env_(WithDefaults(std::move(environment))) {
  local_id_ = duv::CreateUuidString();
  // The box checks our numbers; they must not be guessable.
  send_seq_ = env_.random32();
}

// Replaces the old list even when it returns -1. Bad fields are skipped, and one good field is
// enough for success.
int RelayLinkClient::SetRelayServers(const std::string& servers) {
  relay_addrs_.clear();
  std::size_t start = 0;
  while (start <= servers.size()) {
    // For "a;b:99" the first field ends at 1; the second finds no ';', ends at 6, and start
    // becomes 7, past the size, which ends the loop.
    const auto end = std::min(servers.find(';', start), servers.size());
    const std::string field = servers.substr(start, end - start);
    start = end + 1;
    RelayEntry entry;
    if (field.empty() || !SplitHostPort(field, &entry.host, &entry.port)) continue;
    relay_addrs_.push_back(std::move(entry));
  }
  if (relay_addrs_.empty()) return -1;
  ResolveRelays();
  return 0;
}

void RelayLinkClient::ResolveRelays() {
  for (auto& entry : relay_addrs_) {
    if (!entry.address.empty()) continue;
    if (IsIPv4Literal(entry.host)) {
      entry.address = entry.host;
    } else {
      // An entry that does not resolve now is skipped by the finds and tried again at the next find.
      entry.address = env_.resolve_ipv4(entry.host).value_or(std::string());
    }
  }
}

// Sends no find itself: the next even tick does. With relays and a serial given, a link that is
// not idle returns 0 and changes nothing, even for another serial.
int RelayLinkClient::FindTVBox(const std::string& serial) {
  int result = 0;
  if (relay_addrs_.empty() || serial.empty()) {
    // Without a serial no answer could ever match: the link would stay finding for ever.
    result = -1;
  } else if (state_ == kIdleState) {
    // The goodbye of the last link must not reach the relay after this link's find.
    EndFarewell();
    ResolveRelays();
    // A reconnect may still be waiting in the idle state. Cleared, so this find stops at
    // kFoundTVBoxState and waits for ConnectTVBox.
    reconnecting_ = false;
    reset_time_ = Now();
    // Set after EndFarewell, whose goodbye still needs the old box's serial.
    box_sn_ = serial;
    state_ = kFindTVBoxState;
  }
  DUV_FLOG(LS_INFO) << "RelayLinkClient::FindTVBox(), Result = " << result << " CurrentWorkState = " << state_
                    << " RelayServerAddrEmpty = " << (relay_addrs_.empty() ? 1 : 0);
  return result;
}

// Acts in kFoundTVBoxState alone; while connecting or working it returns 0 and keeps the link as
// it is. The new serial replaces the one found, and later answers must name it.
int RelayLinkClient::ConnectTVBox(const std::string& serial) {
  int result = 0;
  if (state_ == kIdleState || state_ == kFindTVBoxState || (state_ == kFoundTVBoxState && serial.empty())) {
    result = -1;
  } else if (state_ == kFoundTVBoxState) {
    box_sn_ = serial;
    state_ = kConnectingState;
  }
  DUV_FLOG(LS_INFO) << "RelayLinkClient::ConnectTVBox(), Result = " << result << " CurrentWorkState = " << state_;
  return result;
}

int RelayLinkClient::DisconnectTVBox() {
  DUV_FLOG(LS_INFO) << "RelayLinkClient::DisconnectTVBox.";
  reconnecting_ = false;
  reset_time_ = Now();
  // A second call finds the link idle and leaves a running farewell alone.
  if (state_ == kWorkingState) {
    if (pending_.empty()) {
      SendGoodbye();
    } else {
      // The model hands its leave command over just before it disconnects: the goodbye
      // waits (on the ticks, never here) until the box has what is still queued.
      farewell_ = std::move(pending_);
      pending_.clear();
      farewell_until_ = Now() + kFarewellLimitNs;
    }
  }
  // Comes last because it clears pending_. It keeps peer_addr_, has_peer_ and box_sn_, which the
  // farewell still sends with and checks acknowledgements by.
  Reset();
  return 0;
}

// No answer to these is awaited, so three copies of each cover the loss of one or two.
void RelayLinkClient::SendGoodbye() {
  const Bytes disconnect = BuildDisconnect(local_id_, box_sn_);
  for (int i = 0; i < kDisconnectRepeats; ++i) Send(peer_addr_, disconnect);
  const Bytes leave = BuildLeave(local_id_, box_sn_);
  for (int i = 0; i < kDisconnectRepeats; ++i) Send(peer_addr_, leave);
}

void RelayLinkClient::EndFarewell() {
  if (farewell_.empty()) return;
  DUV_FLOG(LS_WARNING) << "RelayLinkClient::DisconnectTVBox dropped " << farewell_.size()
                       << " unacknowledged datagrams.";
  farewell_.clear();
  SendGoodbye();
}

// Runs on each tick, whatever the state. Past the limit the goodbye goes out without the missing
// acknowledgements; before it, the front datagram is resent on even ticks, as CheckSend does for a
// working link.
void RelayLinkClient::FarewellTick(bool even) {
  if (farewell_.empty()) return;
  if (Now() >= farewell_until_) {
    EndFarewell();
  } else if (even) {
    DUV_LOG(LS_INFO) << "RelayLinkClient::CheckSend.";
    Send(peer_addr_, farewell_.front().bytes);
  }
}

int RelayLinkClient::ToTVBoxCommand(const std::string& text) {
  // The box refuses commands whose encoded form (text and length prefix) exceeds the cap.
  if (state_ != kWorkingState || text.size() > kMaxCommandLength - 5) {
    DUV_FLOG(LS_INFO) << "RelayLinkClient::ToTVBoxCommand Error" << CommandForLog(text) << " State=" << state_;
    return -1;
  }
  // Read before the builder moves send_seq_ on. From 100, three fragments are queued as 101, 102
  // and 103; with an empty queue 101 leaves now, and the others wait for the acknowledgements
  // before them.
  std::uint32_t seq = send_seq_;
  for (auto& fragment : BuildCommandFragments(local_id_, box_sn_, text, &send_seq_)) {
    ++seq;  // the number this fragment was built with
    // Only the first fragment of a command can leave at once, and only when nothing is pending.
    if (pending_.empty()) Send(peer_addr_, fragment);
    pending_.push_back(PendingPacket{seq, std::move(fragment)});
  }
  return 0;
}

int RelayLinkClient::ToPanTiltCommand(const std::string& text) {
  // A text travels whole in one datagram: one too long for it cannot go at all.
  Bytes datagram;
  if (state_ == kWorkingState && text.size() < kMaxDatagramSize) {
    datagram = BuildPanTilt(local_id_, box_sn_, send_seq_ + 1, text);
  }
  if (datagram.empty() || datagram.size() > kMaxDatagramSize) {
    DUV_FLOG(LS_INFO) << "RelayLinkClient::ToPanTiltCommand Error" << CommandForLog(text) << " State=" << state_;
    return -1;
  }
  // Advanced after the size check, so a refused text uses up no number and the box sees no gap.
  ++send_seq_;
  if (pending_.empty()) {
    DUV_FLOG(LS_INFO) << "RelayLinkClient::ToPanTiltCommand." << CommandForLog(text);
    Send(peer_addr_, datagram);
  }
  pending_.push_back(PendingPacket{send_seq_, std::move(datagram)});
  return 0;
}

void RelayLinkClient::Send(const sockaddr_storage& address, const Bytes& bytes) {
  // Any send on a working link, acknowledgements and resends included, puts off the next
  // keep-alive.
  if (state_ == kWorkingState) last_send_ = Now();
  observer_->SendPacket(address, bytes.data(), bytes.size());
}

void RelayLinkClient::Post(std::uint32_t event, std::int64_t error, std::uint64_t param,
                           std::optional<std::string> text) {
  observer_->PostEvent(event, error, param, std::move(text));
}

// Leaves the relay list, the peer, box_sn_, the sequence numbers and the farewell in place: a
// reconnect looks for the same box, and a farewell outlives its link.
void RelayLinkClient::Reset() {
  state_ = kIdleState;
  reconnecting_ = false;
  find_start_.reset();
  connect_start_.reset();
  last_recv_ = 0;
  last_send_ = 0;
  reset_time_ = Now();
  ClearPending();
  // A half-gathered command belongs to the link that ended.
  reassembler_.Reset();
}

void RelayLinkClient::ClearPending() { pending_.clear(); }

void RelayLinkClient::ProcessError(std::int64_t error, std::uint32_t event, bool reconnect) {
  DUV_LOG(LS_INFO) << "RelayLinkClient::ProcessError. error=" << error;
  Post(event, error, reconnect ? 1 : 0);
  Reset();
  // Set after Reset, which clears it. The state stays idle until the next tick, and reset_time_
  // starts the reconnect limit.
  if (reconnect) {
    reconnecting_ = true;
    reset_time_ = Now();
  }
}

void RelayLinkClient::OnUnrecvTimer(std::uint32_t tick) {
  const bool even = (tick & 1u) == 0;
  FarewellTick(even);
  const std::int64_t now = Now();
  // reconnecting_ stays set once a reconnect succeeds, so kWorkingState must not be listed here:
  // the limit would break a link that works.
  if (reconnecting_ &&
      (state_ == kFindTVBoxState || state_ == kFoundTVBoxState || state_ == kConnectingState) &&
      now - reset_time_ >= kReconnectLimitNs) {
    ProcessError(kErrorReconnectTooLong, kEventConnectionError, false);
    return;
  }
  // The switch below sees the new state, so an even tick sends the find at once; an odd one leaves
  // it to the next tick.
  if (state_ == kIdleState && reconnecting_) state_ = kFindTVBoxState;
  switch (state_) {
    case kFindTVBoxState:
      if (even) InternalFindTVBox();
      break;
    case kConnectingState:
      if (even) InternalConnectTVBox();
      break;
    case kWorkingState:
      if (even) CheckSend();
      if (now - last_recv_ >= kSilenceLimitNs) {
        DUV_FLOG(LS_INFO) << "RelayLinkClient::OnUnrecvTimer.";
        ProcessError(kErrorTimeout, kEventConnectionError, true);
      } else if (Now() - last_send_ >= kKeepAliveIntervalNs) {
        // A resend from CheckSend above has just moved last_send_, so no keep-alive follows it in
        // the same tick.
        Send(peer_addr_, BuildKeepAlive(local_id_, box_sn_));
      }
      break;
    default:
      break;
  }
}

void RelayLinkClient::InternalFindTVBox() {
  const std::int64_t now = Now();
  if (!find_start_) find_start_ = now;
  const Bytes find = BuildFindRequest(local_id_, box_sn_);
  for (const auto& entry : relay_addrs_) {
    sockaddr_storage address{};
    if (entry.address.empty() || !MakeIPv4Address(entry.address, entry.port, &address)) continue;
    Send(address, find);
  }
  const bool expired = now - *find_start_ >= kFindTimeoutNs;
  // While reconnecting with a session, an expired find is not an error here: the finds go on until
  // OnUnrecvTimer applies the reconnect limit. Without a session it ends even then.
  if (session_ready_ && !reconnecting_ && expired) {
    DUV_FLOG(LS_INFO) << "RelayLinkClient::InternalFindTVBox Timeout.";
    // Reset first, so the link is idle and open to a new FindTVBox when the event is posted.
    Reset();
    Post(kEventFindResult, kErrorTimeout);
  } else if (!session_ready_ && expired) {
    DUV_FLOG(LS_INFO) << "RelayLinkClient::InternalFindTVBox Net Error.";
    Reset();
    Post(kEventFindResult, kErrorNoSession);
  }
}

void RelayLinkClient::InternalConnectTVBox() {
  if (box_sn_.empty()) return;
  const std::int64_t now = Now();
  if (!connect_start_) {
    connect_start_ = now;
    // A new number for each connection, drawn once: repeated connects carry the same one, and the
    // first command uses the number after it.
    send_seq_ = env_.random32();
  }
  if (now - *connect_start_ >= kConnectTimeoutNs) {
    DUV_FLOG(LS_INFO) << "RelayLinkClient::InternalConnectTVBox Timeout.";
    // Also ends a reconnect, since Reset clears reconnecting_.
    Reset();
    Post(kEventConnectResult, kErrorTimeout);
    return;
  }
  Send(peer_addr_, BuildConnect(local_id_, box_sn_, send_seq_));
}

// Resends just the front, so the box is offered the numbers in order. A later entry goes out once
// it is the front.
void RelayLinkClient::CheckSend() {
  if (pending_.empty()) return;
  DUV_LOG(LS_INFO) << "RelayLinkClient::CheckSend.";
  Send(peer_addr_, pending_.front().bytes);
}

bool RelayLinkClient::IdentitiesMatch(const IncomingPacket& packet) const {
  return packet.has_identities && packet.local_id == local_id_ && packet.box_sn == box_sn_;
}

bool RelayLinkClient::FromPeer(const sockaddr_storage& sender, const IncomingPacket& packet) const {
  // peer_addr_ means nothing until a find answer has set it.
  if (!has_peer_ || !SameAddress(sender, peer_addr_)) return false;
  // Boxes fill the keep-alive body in different ways (empty, the pair in either order,
  // anything): the sender's address is the only thing to check it by.
  if (packet.type == kKeepAlive) return true;
  return IdentitiesMatch(packet);
}

void RelayLinkClient::OnReceive(const std::uint8_t* data, std::size_t length, const sockaddr_storage& sender) {
  IncomingPacket packet;
  const ParseResult parsed = ParseIncoming(data, length, &packet);
  if (parsed == ParseResult::kMalformed) {
    DUV_LOG(LS_INFO) << "RelayLinkClient::OnReceive dropped a malformed datagram of type " << packet.type;
    return;
  }
  if (parsed != ParseResult::kOk) return;
  const bool from_peer = FromPeer(sender, packet);
  // Only the current peer proves the link alive: any keep-alive from it, and any other
  // datagram from it that names our pair.
  if (state_ == kWorkingState && from_peer) last_recv_ = Now();
  switch (packet.type) {
    case kFindTVBoxRespond: HandleFindTVBoxRespond(packet, sender); break;
    case kConnectTVBox: HandleConnectTVBoxRespond(packet, from_peer); break;
    case kDisconnectTVBox: HandleDisconnectTVBoxRequest(from_peer); break;
    case kKeepAlive: HandleKeeplive(); break;
    case kTVBoxCommand: HandleFromTVBoxCommand(packet, from_peer); break;
    case kPanTiltCommand: HandleFromPanTiltCommand(packet, from_peer); break;
    case kUdpRespond: HandleUdpRespond(packet, from_peer); break;
    case kKickout: HandleKickoutRequest(from_peer); break;
    case kControllerToTVBox: HandleControllerToTVBoxRespond(packet, from_peer); break;
    default: break;
  }
}

void RelayLinkClient::HandleFindTVBoxRespond(const IncomingPacket& packet, const sockaddr_storage& sender) {
  // Each resolved relay is asked, so several may answer; the first one accepted leaves this state,
  // and later ones are dropped here.
  if (state_ != kFindTVBoxState) return;
  DUV_FLOG(LS_INFO) << "RelayLinkClient(" << local_id_ << ")::HandleFindTVBoxRespond.";
  // A relay may answer from another address of its host than the one the find went to;
  // the pair is what ties the answer to our find, and the answering address becomes the peer.
  if (!IdentitiesMatch(packet)) {
    DUV_FLOG(LS_INFO) << "HandleFindTVBoxRespond ERROR recvguid=" << Printable(packet.local_id)
                      << " localid=" << local_id_ << " recvboxid=" << Printable(packet.box_sn) << " localboxid" << box_sn_;
    return;
  }
  if (packet.result == kErrorRelayRetry) return;  // the finds go on
  if (packet.result == kErrorBoxInUse) {
    ProcessError(kErrorBoxInUse, kEventFindResult, false);
    return;
  }
  peer_addr_ = sender;
  has_peer_ = true;
  Post(kEventFindResult, 0, 0, find_result_);
  Post(kEventFoundIdentities, 0, 0, local_id_ + ";" + box_sn_);
  // A reconnect goes on to connect by itself, without ConnectTVBox.
  state_ = reconnecting_ ? kConnectingState : kFoundTVBoxState;
}

void RelayLinkClient::HandleConnectTVBoxRespond(const IncomingPacket& packet, bool from_peer) {
  if (state_ != kConnectingState) return;
  DUV_FLOG(LS_INFO) << "RelayLinkClient(" << local_id_ << ")::HandleConnectTVBoxRespond.";
  if (!from_peer) {
    DUV_FLOG(LS_INFO) << "HandleConnectTVBoxRespond ERROR recvguid=" << Printable(packet.local_id)
                      << " localid=" << local_id_ << " recvboxid=" << Printable(packet.box_sn) << " localboxid" << box_sn_;
    return;
  }
  // The box's numbers count from this answer: after 500, its first command must carry 501.
  recv_seq_ = packet.seq;
  if (packet.result != 0) {
    DUV_LOG(LS_INFO) << "RelayLinkClient::HandleConnectTVBoxRespond Error." << packet.result;
    ProcessError(packet.result, kEventConnectResult, false);
    return;
  }
  state_ = kWorkingState;
  // Reset left both at 0; without a fresh time the next tick could take the link for silent.
  last_recv_ = last_send_ = Now();
  Post(kEventConnectResult, 0);
}

void RelayLinkClient::HandleDisconnectTVBoxRequest(bool from_peer) {
  if (state_ != kWorkingState || !from_peer) return;
  DUV_FLOG(LS_INFO) << "RelayLinkClient::HandleDisconnectTVBoxRequest.";
  ProcessError(kErrorDisconnected, kEventConnectionError, false);
}

void RelayLinkClient::HandleKickoutRequest(bool from_peer) {
  if (state_ != kWorkingState || !from_peer) return;
  DUV_FLOG(LS_INFO) << "RelayLinkClient::HandleKickoutRequest.";
  ProcessError(kErrorKickedOut, kEventConnectionError, false);
}

// Logs alone: OnReceive has already refreshed last_recv_ if the peer of a working link sent it.
void RelayLinkClient::HandleKeeplive() {
  DUV_LOG(LS_INFO) << "RelayLinkClient(" << local_id_ << ") HandleKeeplive.";
}

void RelayLinkClient::HandleFromTVBoxCommand(const IncomingPacket& packet, bool from_peer) {
  if (state_ != kWorkingState) {
    DUV_FLOG(LS_INFO) << "RelayLinkClient::HandleFromTVBoxCommand State Error.";
    return;
  }
  DUV_FLOG(LS_INFO) << "RelayLinkClient::HandleFromTVBoxCommand.";
  if (!from_peer) return;
  // Acknowledged even when repeated or out of order, so the box moves on.
  Send(peer_addr_, BuildAck(local_id_, box_sn_, packet.seq));
  // With recv_seq_ at 501, a second 501, resent because its acknowledgement was lost, is
  // acknowledged again but not posted twice.
  if (packet.seq != recv_seq_ + 1) return;
  // Moved on before the text is judged, so a malformed command does not hold up the next one.
  recv_seq_ = packet.seq;
  std::string text;
  switch (reassembler_.Add(packet, &text)) {
    case CommandReassembler::Result::kComplete:
      DUV_FLOG(LS_INFO) << "RelayLinkClient::HandleFromTVBoxCommand." << CommandForLog(text);
      Post(kEventTVBoxCommand, 0, 0, std::move(text));
      break;
    case CommandReassembler::Result::kDropped:
      DUV_LOG(LS_INFO) << "RelayLinkClient::HandleFromTVBoxCommand dropped a malformed command.";
      break;
    case CommandReassembler::Result::kIncomplete:
      break;
  }
}

void RelayLinkClient::HandleFromPanTiltCommand(const IncomingPacket& packet, bool from_peer) {
  if (state_ != kWorkingState) {
    DUV_FLOG(LS_INFO) << "RelayLinkClient::HandleFromPanTiltCommand State Error.";
    return;
  }
  DUV_FLOG(LS_INFO) << "RelayLinkClient::HandleFromPanTiltCommand.";
  if (!from_peer) return;
  Send(peer_addr_, BuildAck(local_id_, box_sn_, packet.seq));
  // Pan-tilt texts share recv_seq_ with commands, so the two kinds form one sequence. They arrive
  // whole and skip the reassembler.
  if (packet.seq != recv_seq_ + 1) return;
  recv_seq_ = packet.seq;
  Post(kEventPanTiltCommand, 0, 0, packet.text);
}

void RelayLinkClient::HandleUdpRespond(const IncomingPacket& packet, bool from_peer) {
  DUV_LOG(LS_INFO) << "RelayLinkClient::HandleUdpRespond.";
  if (!farewell_.empty()) {
    // Only an idle link has a farewell: the acknowledgement is for what the disconnect left.
    if (!from_peer || farewell_.front().seq != packet.seq) return;
    farewell_.pop_front();
    if (farewell_.empty()) SendGoodbye();
    return;
  }
  // A late acknowledgement of 100 while 101 is in front changes nothing.
  if (state_ != kWorkingState || pending_.empty() || !from_peer) return;
  // The next entry waits for the next even tick.
  if (pending_.front().seq == packet.seq) pending_.pop_front();
}

void RelayLinkClient::HandleControllerToTVBoxRespond(const IncomingPacket& packet, bool from_peer) {
  DUV_LOG(LS_INFO) << "RelayLinkClient::HandleControllerToTVBoxRespond.";
  if (state_ != kWorkingState || !from_peer) return;
  // These two results alone start a reconnect; others are ignored and the link goes on.
  if (packet.result == kErrorRelayRetry || packet.result == kErrorRelayDropped) {
    ProcessError(packet.result, kEventConnectionError, true);
  }
}

void RelayLinkClient::OnSessionError() {
  DUV_FLOG(LS_INFO) << "TVBoxManager::OnError.";
  ProcessError(kErrorNoSession, kEventConnectionError, false);
  // From now on a find that runs out reports kErrorNoSession instead of a timeout.
  session_ready_ = false;
}

}  // namespace tvboxremote
