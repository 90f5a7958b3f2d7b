/*
 * Plays a set of UDP relays and the box behind them towards a phone. Start() binds one socket per
 * relay and starts a thread that reads datagrams, handles them by type, and then does the timed
 * work: delayed acknowledgements, resends and keep-alives. Texts for the phone become numbered
 * datagrams in a queue whose front alone is in flight; its acknowledgement releases the next.
 * Other threads steer and observe through methods that take the mutex the loop works under. Log
 * lines are collected under that mutex and written after its release.
 */
#include "tools/relay-sim/relay_sim.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>

#include "tools/peer-json/peer_json.h"

namespace relaysim {

namespace {

// The longest the loop sleeps, and so the grain of the timed work: something falling due just
// after a tick waits about 10 ms for the next.
constexpr milliseconds kPollInterval{10};
// The phone's commands of the microphone test.
constexpr int kStartPlayRecord = 26;
constexpr int kStopPlayRecord = 27;

// Tries the host as an IPv4 literal, then as an IPv6 one; names are not looked up. inet_pton()
// fills in the address alone, so family, port and length are set here.
bool MakeAddress(const std::string& host, uint16_t port, sockaddr_storage& out, socklen_t& len) {
  out = {};
  auto* v4 = reinterpret_cast<sockaddr_in*>(&out);
  if (inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    len = sizeof(sockaddr_in);
    return true;
  }
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&out);
  if (inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    len = sizeof(sockaddr_in6);
    return true;
  }
  return false;
}

std::string TypeName(uint32_t type) {
  switch (type) {
    case kFind: return "find";
    case kFindAnswer: return "find-answer";
    case kConnect: return "connect";
    case kDisconnect: return "disconnect";
    case kKeepAlive: return "keep-alive";
    case kFragment: return "fragment";
    case kPanTilt: return "pan-tilt";
    case kAck: return "ack";
    case kKickOut: return "kick-out";
    case kRouted: return "routed";
    case kLeave: return "leave";
    default: return std::to_string(type);
  }
}

// Sequence numbers wrap: "after" means within half the number space ahead.
bool After(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) > 0; }

}  // namespace

const char* FindModeName(FindMode mode) {
  switch (mode) {
    case FindMode::kFromFirst: return "first";
    case FindMode::kFromSecond: return "second";
    case FindMode::kFromAll: return "all";
    case FindMode::kBoxInUse: return "in-use";
    case FindMode::kRetry: return "retry";
    case FindMode::kSilent: return "silent";
    case FindMode::kFromOther: return "other";
  }
  return "?";
}

// Inverts FindModeName() by trying each mode in the list, so the names are spelled in one place. A
// new mode must join this list too, or its name will not be recognised.
std::optional<FindMode> FindModeFromName(const std::string& name) {
  for (FindMode m : {FindMode::kFromFirst, FindMode::kFromSecond, FindMode::kFromAll, FindMode::kBoxInUse,
                     FindMode::kRetry, FindMode::kSilent, FindMode::kFromOther})
    if (name == FindModeName(m)) return m;
  return std::nullopt;
}

const char* KeepAliveBodyName(KeepAliveBody body) {
  switch (body) {
    case KeepAliveBody::kPair: return "pair";
    case KeepAliveBody::kEmpty: return "empty";
    case KeepAliveBody::kPairSwapped: return "swapped";
    case KeepAliveBody::kJunk: return "junk";
  }
  return "?";
}

// Searches as FindModeFromName() does, with the same need to list a new body here.
std::optional<KeepAliveBody> KeepAliveBodyFromName(const std::string& name) {
  for (KeepAliveBody b : {KeepAliveBody::kPair, KeepAliveBody::kEmpty, KeepAliveBody::kPairSwapped, KeepAliveBody::kJunk})
    if (name == KeepAliveBodyName(b)) return b;
  return std::nullopt;
}

// kEmpty leaves the switch for the last line, which sends the type with nothing after it. The
// swapped body puts the phone's identity where the box's belongs.
Bytes BoxKeepAlive(KeepAliveBody body, std::string_view box, std::string_view local) {
  switch (body) {
    case KeepAliveBody::kPair: return BoxPair(kKeepAlive, box, local);
    case KeepAliveBody::kEmpty: break;
    case KeepAliveBody::kPairSwapped: return BoxPair(kKeepAlive, local, box);
    case KeepAliveBody::kJunk: return Writer().u32(kKeepAlive).u32(0xFFFFFFFF).u8(0xA5).take();
  }
  return Writer().u32(kKeepAlive).take();
}

// The initialisers read options_, as the parameter has been moved from; options_ must therefore be
// declared before the members that use it. Mode, compression and script are working copies that
// the setters change, while options_ keeps what was given.
RelaySim::RelaySim(Options options)
    : options_(std::move(options)),
      find_mode_(options_.findMode),
      compress_(options_.compressLongTexts),
      script_(options_.script),
      mic_test_(options_.micRecordLimit) {}

// The thread uses the members, so it must be joined before they go. After an earlier Stop() this
// does nothing.
RelaySim::~RelaySim() { Stop(); }

bool RelaySim::Start(std::string* error) {
  auto fail = [&](const std::string& why) {
    for (int fd : sockets_) ::close(fd);
    sockets_.clear();
    if (error) *error = why;
    return false;
  };
  if (thread_.joinable()) return fail("already started");
  if (options_.relayAddresses.empty()) return fail("no relay address");

  // All relays share one port, as the phone has a single relay port for its whole list.
  for (int attempt = 0; attempt < 20; ++attempt) {
    // Each attempt starts from the configured port. If that is 0, the first bind draws one and the
    // rest must follow: relay 0 gets, say, 40001, and relay 1 has to bind 40001 too. If it is
    // taken there, all sockets are closed and a new port is drawn, for 20 attempts at most.
    uint16_t port = options_.port;
    bool retry = false;
    for (const auto& host : options_.relayAddresses) {
      sockaddr_storage addr;
      socklen_t len = 0;
      if (!MakeAddress(host, port, addr, len)) return fail("not an address literal: " + host);
      int fd = ::socket(addr.ss_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      if (fd < 0) return fail(std::string("socket: ") + std::strerror(errno));
      if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
        // Saved first, because close() may overwrite errno.
        const int err = errno;
        ::close(fd);
        // Another attempt can help only if the port was drawn by an earlier relay of this round; a
        // configured port in use would fail again, so it is an error at once.
        if (err == EADDRINUSE && options_.port == 0 && !sockets_.empty()) {
          retry = true;  // the ephemeral port of the first relay is taken on another address
          break;
        }
        return fail("bind " + host + ":" + std::to_string(port) + ": " + std::strerror(err));
      }
      if (port == 0) {
        sockaddr_storage bound;
        socklen_t blen = sizeof(bound);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &blen);
        port = ntohs(bound.ss_family == AF_INET ? reinterpret_cast<sockaddr_in*>(&bound)->sin_port
                                                : reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
      }
      sockets_.push_back(fd);
      port_ = port;
    }
    if (!retry) break;
    for (int fd : sockets_) ::close(fd);
    sockets_.clear();
  }
  // When the last attempt also ended in a retry, sockets_ has been emptied, and the sizes differ.
  if (sockets_.size() != options_.relayAddresses.size()) return fail("no common free port for the relays");

  wake_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake_fd_ < 0) return fail(std::string("eventfd: ") + std::strerror(errno));
  {
    std::lock_guard lock(mutex_);
    answered_.assign(sockets_.size(), false);
    // Texts raise the number before using it, while a connect answer carries it as it is. Starting
    // from 100, the first connect answer says 100 and the first fragment is 101.
    box_seq_ = options_.boxStartSequence ? *options_.boxStartSequence : std::random_device()();
    stopping_ = false;
  }
  // Started last, when sockets, wake descriptor and state are complete: Run() copies the
  // descriptors once at its beginning.
  thread_ = std::thread(&RelaySim::Run, this);
  return true;
}

// Sets the flag under the mutex, then writes to the eventfd so that poll() returns without waiting
// out its interval. The descriptors are closed after the join, as the thread uses them until it
// ends.
void RelaySim::Stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t w = ::write(wake_fd_, &one, sizeof(one));
  // A thread cannot join itself, so Stop() must not be called from a log sink running on the
  // simulator's thread.
  thread_.join();
  for (int fd : sockets_) ::close(fd);
  sockets_.clear();
  ::close(wake_fd_);
  wake_fd_ = -1;
  // Run() leaves without a last flush, so lines still held are written here.
  FlushLogs();
}

std::string RelaySim::qrText() const {
  return "http://tvbox.example/remote/bind?boxid=" + options_.boxSerial + "&ver=1";
}

std::string RelaySim::relayList() const {
  std::string out;
  for (const auto& a : options_.relayAddresses) out += (out.empty() ? "" : ";") + a;
  return out;
}

// Each round handles what has arrived and one tick under a single lock, so an observer sees a
// datagram's effects whole. FlushLogs() takes the mutex itself and therefore runs after the block
// has released it.
void RelaySim::Run() {
  // Named so that a measure of the application it serves in-process can leave it out.
  pthread_setname_np(pthread_self(), "relay-sim");
  std::vector<pollfd> fds;
  for (int fd : sockets_) fds.push_back({fd, POLLIN, 0});
  fds.push_back({wake_fd_, POLLIN, 0});
  // Larger than any UDP payload, so no datagram is cut short.
  std::vector<uint8_t> buf(65536);
  for (;;) {
    ::poll(fds.data(), fds.size(), static_cast<int>(kPollInterval.count()));
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      // Entry i belongs to relay i. The bound leaves out the last entry, the wake descriptor,
      // which serves to interrupt poll() and is not read.
      for (size_t i = 0; i + 1 < fds.size(); ++i) {
        if (!(fds[i].revents & POLLIN)) continue;
        // Drains the socket: it is non-blocking, so recvfrom() fails once nothing is left. An
        // empty datagram gives 0, which is no error, and is passed on.
        for (;;) {
          sockaddr_storage from;
          socklen_t from_len = sizeof(from);
          const ssize_t n = ::recvfrom(fds[i].fd, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &from_len);
          if (n < 0) break;
          OnDatagram(i, buf.data(), static_cast<size_t>(n), from, from_len);
        }
      }
      Tick(Clock::now());
    }
    Changed();
    FlushLogs();
  }
}

// Checks the header, then the body, and drops a datagram that fails either, with a counter for the
// kind of fault. The caller holds the mutex, as for the other handlers below.
void RelaySim::OnDatagram(size_t relay, const uint8_t* p, size_t n, const sockaddr_storage& from, socklen_t from_len) {
  ++counters_.datagramsReceived;
  uint32_t type = 0;
  const HeaderFault fault = CheckPhoneHeader(p, n, type);
  if (fault != HeaderFault::kNone) {
    ++counters_.headerViolations;
    const char* what = "";
    switch (fault) {
      case HeaderFault::kShort: ++counters_.shortDatagrams; what = "shorter than a header"; break;
      case HeaderFault::kType: ++counters_.typeViolations; what = "unknown type"; break;
      case HeaderFault::kLength: ++counters_.lengthViolations; what = "body length differs"; break;
      case HeaderFault::kChecksum: ++counters_.checksumViolations; what = "bad checksum"; break;
      case HeaderFault::kNone: break;
    }
    Log(1, "relay " + std::to_string(relay) + ": header violation (" + what + "), " + std::to_string(n) + " bytes");
    return;
  }
  std::string why;
  auto d = ParsePhoneDatagram(p, n, &why);
  if (!d) {
    ++counters_.bodyViolations;
    Log(1, "relay " + std::to_string(relay) + ": " + TypeName(type) + " violates the format: " + why);
    return;
  }
  Log(2, "relay " + std::to_string(relay) + " <- " + TypeName(d->type) +
             (d->type == kRouted ? "/" + TypeName(d->inner.type) : "") + " (" + std::to_string(n) + " bytes)");
  // Recorded after both checks, so replies go to the latest sender of a well-formed datagram, even
  // when the phone has moved to another port.
  phone_known_ = true;
  phone_addr_ = from;
  phone_addr_len_ = from_len;
  switch (d->type) {
    case kFind:
      OnFind(relay, *d);
      break;
    case kLeave:
      ++counters_.leavesReceived;
      if (d->box != options_.boxSerial) ++counters_.identityMismatches;
      break;
    case kRouted:
      OnBoxMessage(relay, *d);
      break;
    default:
      break;
  }
}

// Decides whether this relay answers and with what. An empty result means silence: in the "second"
// mode a find sent to relay 0 gets nothing, and one sent to relay 1 is answered.
void RelaySim::OnFind(size_t relay, const PhoneDatagram& d) {
  ++counters_.findsReceived;
  if (d.box != options_.boxSerial) {
    ++counters_.identityMismatches;
    Log(1, "find for unknown box '" + d.box + "'");
    return;
  }
  std::optional<int32_t> result;
  switch (find_mode_) {
    case FindMode::kFromFirst: if (relay == 0) result = found_result_; break;
    case FindMode::kFromSecond: if (relay == 1) result = found_result_; break;
    case FindMode::kFromAll: result = found_result_; break;
    case FindMode::kBoxInUse: if (relay == 0) result = -6; break;
    case FindMode::kRetry: if (relay == 0) result = -7; break;
    case FindMode::kSilent: break;
    case FindMode::kFromOther:
      // The find reaches relay 0 but the answer leaves from relay 1's socket, so the phone hears
      // from an address it did not ask with this find. With a single relay there is no answer.
      if (relay == 0 && sockets_.size() > 1) {
        result = found_result_;
        relay = 1;
      }
      break;
  }
  if (!result) return;
  // -6 and -7 leave the relay unmarked and the route as it was, whether they come from the mode or
  // from setFoundResult().
  if (*result != -6 && *result != -7) {
    answered_[relay] = true;
    phone_relay_ = relay;  // the phone routes through the relay that found the box
  }
  phone_id_ = d.local;
  ++counters_.findsAnswered;
  Log(1, "relay " + std::to_string(relay) + " answers find with " + std::to_string(*result));
  SendFrom(relay, RelayFindAnswer(*result, d.local, d.box), phone_addr_, phone_addr_len_);
}

// The box's side of the link. The identities of the envelope and of the message inside must agree,
// and the box must be this one, before any session state changes.
void RelaySim::OnBoxMessage(size_t relay, const PhoneDatagram& d) {
  const InnerMessage& m = d.inner;
  if (d.box != options_.boxSerial || m.box != d.box || m.local != d.local) {
    ++counters_.identityMismatches;
    Log(1, "routed " + TypeName(m.type) + " with mismatched identities");
    return;
  }
  // Counted, not refused: the message is still handled below.
  if (!answered_[relay]) ++counters_.routedToSilentRelay;
  // A silent box still counts what went before, but it neither answers nor refreshes last_recv_.
  if (silent_) return;
  // Replies leave by the relay the phone used last, so the phone can change relays in the middle
  // of a session.
  phone_relay_ = relay;
  const auto now = Clock::now();
  last_recv_ = now;

  switch (m.type) {
    case kConnect: {
      ++counters_.connectsReceived;
      // A refusal also ends a session already running.
      if (connect_result_ != 0) {
        Log(1, "box refuses connect with " + std::to_string(connect_result_));
        EndSession();
        phone_id_ = m.local;
        SendToPhone(BoxConnectAnswer(options_.boxSerial, m.local, connect_result_, box_seq_));
        return;
      }
      // Repeated connects of one attempt carry the same number and do not restart it.
      if (!connected_ || m.seq != connect_seq_ || m.local != phone_id_) {
        EndSession();
        ++counters_.binds;
        connected_ = true;
        connect_seq_ = m.seq;
        // The connect's own number is the starting point: after a connect numbered 500 the first
        // fragment or pan-tilt expected is 501.
        phone_seq_ = m.seq;
        phone_id_ = m.local;
        last_resend_ = now;
        Log(1, "box connected to phone " + m.local);
      }
      // Sent for a repeated connect too, so a lost answer is made good by the phone's next try.
      SendToPhone(BoxConnectAnswer(options_.boxSerial, m.local, 0, box_seq_));
      return;
    }
    case kDisconnect:
      ++counters_.disconnectsReceived;
      if (connected_) Log(1, "phone disconnected");
      EndSession();
      return;
    case kKeepAlive:
      ++counters_.keepAlivesReceived;
      if (!connected_) ++counters_.outOfSession;
      return;
    case kFragment:
      OnFragment(m);
      return;
    case kPanTilt: {
      ++counters_.panTiltsReceived;
      if (!connected_) {
        ++counters_.outOfSession;
        return;
      }
      // Acknowledged whatever its number, since a repeat may mean that the earlier acknowledgement
      // was lost. The text is recorded only if the number is the next in order.
      SendAck(m.seq);
      if (m.seq == phone_seq_ + 1) {
        phone_seq_ = m.seq;
        pan_tilts_.push_back(m.text);
        Log(1, "pan-tilt text: " + m.text);
      } else if (After(m.seq, phone_seq_)) {
        ++counters_.sequenceViolations;
      } else {
        ++counters_.duplicateFragments;
      }
      return;
    }
    case kAck: {
      ++counters_.acksReceived;
      // Only the front of the queue is in flight, so an acknowledgement of another number changes
      // nothing but the count. With 11, 12 and 13 waiting, one for 11 sends 12; a second one for
      // 11 is ignored.
      if (!connected_ || pending_.empty() || pending_.front().seq != m.seq) return;
      ++counters_.acksMatched;
      // A text of several fragments counts once, when its last fragment is acknowledged.
      if (pending_.front().endsSeries) ++counters_.notificationsAcknowledged;
      pending_.pop_front();
      last_resend_ = now;
      if (!pending_.empty()) SendSequenced(pending_.front(), false);
      return;
    }
    default:
      return;
  }
}

void RelaySim::OnFragment(const InnerMessage& m) {
  ++counters_.fragmentsReceived;
  if (!connected_) {
    ++counters_.outOfSession;
    return;
  }
  SendAck(m.seq);  // every fragment, duplicates and gaps included
  // Fragments are taken strictly in order. After 41, 42 is taken, 44 counts as a violation and 41
  // as a duplicate; neither of the last two reaches the reassembler.
  if (m.seq != phone_seq_ + 1) {
    // Across the wrap, 0 counts as after 4294967295, because their difference as a signed number
    // is 1.
    if (After(m.seq, phone_seq_)) {
      ++counters_.sequenceViolations;
      Log(1, "phone fragment " + std::to_string(m.seq) + " skips ahead of " + std::to_string(phone_seq_));
    } else {
      ++counters_.duplicateFragments;
    }
    return;
  }
  // The number is used up before the payload is checked, so a fragment that violates the encoding
  // counts as a duplicate when it comes again.
  phone_seq_ = m.seq;
  std::string text, why;
  bool compressed = false;
  switch (reassembler_.Add(m.flags, m.total, m.payload, m.chunk, text, compressed, why)) {
    case Reassembler::Result::kIncomplete:
      return;
    case Reassembler::Result::kViolation:
      ++counters_.payloadViolations;
      Log(1, "command fragment violates the encoding: " + why);
      return;
    case Reassembler::Result::kComplete:
      OnCommand(text, reassembler_.LastSeriesFragments(), compressed);
      return;
  }
}

// Records a complete command first and answers it afterwards, so observers also find the commands
// that get no answer.
void RelaySim::OnCommand(const std::string& text, size_t fragments, bool compressed) {
  ++counters_.commandsReceived;
  ReceivedCommand c;
  c.receivedAt = Clock::now();
  c.text = text;
  c.fragments = fragments;
  c.compressed = compressed;
  // A text the box cannot read as JSON (or nested past the bound) is kept as text alone.
  if (auto parsed = peerjson::parse(text); parsed.ok()) c.json = std::move(parsed.value);
  c.commandId = CommandIdOf(c.json);
  Log(1, "command " + std::to_string(c.commandId) + " (" + std::to_string(fragments) + " fragment(s)" +
             (compressed ? ", compressed" : "") + "): " + text);
  commands_.push_back(c);
  // Covers text that is not JSON as well, as c.json is then not an object.
  if (!c.json.is_object()) return;
  // Returning here also skips the microphone test below, so a withheld start command does not
  // begin one.
  if (withheld_.count(c.commandId)) {
    Log(1, "answer to command " + std::to_string(c.commandId) + " withheld");
    return;
  }
  for (const auto& reply : AnswerCommand(script_, c.commandId, c.json)) QueueText(reply, true);
  if (!script_.reactToCommands) return;
  // The microphone test is answered later, by device event 6 at the end of the playback.
  if (c.commandId == kStartPlayRecord) mic_test_.Start(c.receivedAt);
  if (c.commandId == kStopPlayRecord) mic_test_.Stop(c.receivedAt);
}

// Does the timed work of a running session. The silence check comes first, because ending the
// session empties the queues that the later steps use.
void RelaySim::Tick(Clock::time_point now) {
  if (silent_ || !connected_) return;
  if (options_.phoneSilenceLimit.count() > 0 && now - last_recv_ >= options_.phoneSilenceLimit) {
    Log(1, "phone silent too long: link ended");
    EndSession();
    return;
  }
  // Taken in the order they were queued: after the delay has been shortened, a newer entry still
  // waits behind an older one with a later due time.
  while (!delayed_acks_.empty() && delayed_acks_.front().due <= now) {
    SendToPhone(BoxAck(options_.boxSerial, phone_id_, delayed_acks_.front().seq));
    ++counters_.acksSent;
    delayed_acks_.pop_front();
  }
  if (auto end = mic_test_.TakeEnd(now, script_.config.audioInput)) {
    Log(1, "microphone test ended");
    QueueText(*end, true);
  }
  // Repeats the front datagram alone and restarts its timer. At 200 ms it goes out about five
  // times a second until it is acknowledged or the session ends.
  if (!pending_.empty() && now - last_resend_ >= options_.resendInterval) {
    ++counters_.resends;
    last_resend_ = now;
    SendSequenced(pending_.front(), true);
  }
  // last_send_ moves with whatever SendToPhone() sends, so keep-alives go out in quiet spells.
  // Find answers bypass that method and do not postpone them.
  if (options_.keepAliveInterval.count() > 0 && now - last_send_ >= options_.keepAliveInterval) {
    ++counters_.keepAlivesSent;
    SendToPhone(BoxKeepAlive(options_.keepAliveBody, options_.boxSerial, phone_id_));
  }
}

// Splits the text into fragments and gives each its own number. Without a session, or while
// silent, it returns false before any number is used. The caller holds the mutex.
bool RelaySim::QueueText(const std::string& text, bool notification) {
  if (!connected_ || silent_) return false;
  const auto series = BuildFragments(text, compress_);
  for (size_t i = 0; i < series.size(); ++i) {
    // Copied into the builder below, because the series ends with this call while the builder may
    // run again for a resend.
    const Fragment f = series[i];
    const uint32_t seq = ++box_seq_;
    QueueSequenced(
        [f](uint32_t s, const std::string& box, const std::string& local) {
          return BoxFragment(f.flags, s, box, local, f.total, f.payload, f.chunk.data(), f.chunk.size());
        },
        seq, notification && i + 1 == series.size());
  }
  if (notification) ++counters_.notificationsSent;
  return true;
}

// Sends at once if nothing was waiting; otherwise the datagram goes out when those ahead have been
// acknowledged. The queue holds a builder, not finished bytes, so SendSequenced() can build it
// with a wrong number or identity.
void RelaySim::QueueSequenced(Builder build, uint32_t seq, bool endsSeries) {
  const bool idle = pending_.empty();
  pending_.push_back({seq, std::move(build), endsSeries});
  if (idle) {
    last_resend_ = Clock::now();
    SendSequenced(pending_.front(), false);
  }
}

void RelaySim::SendSequenced(const Pending& p, bool resend) {
  ++counters_.fragmentsSent;
  const std::string& box = options_.boxSerial;
  if (!fault_) {
    SendToPhone(p.build(p.seq, box, phone_id_));
    return;
  }
  const Fault fault = *fault_;
  // One fault spoils one send. The queue entry is untouched, so a later resend is correct unless
  // another fault has been set.
  fault_.reset();
  Log(1, std::string("fault on box datagram ") + std::to_string(p.seq) + (resend ? " (resend)" : ""));
  switch (fault) {
    case Fault::kDuplicateSequence: {
      const Bytes d = p.build(p.seq, box, phone_id_);
      SendToPhone(d);
      SendToPhone(d);
      return;
    }
    case Fault::kSkipSequence:
      // The entry still waits for p.seq, so an acknowledgement of p.seq + 1 does not release it,
      // and the resend carries the true number.
      SendToPhone(p.build(p.seq + 1, box, phone_id_));
      return;
    case Fault::kWrongLocalId: {
      // The last character is changed so that the identity differs in every case: "phone1" becomes
      // "phone0", "phone0" becomes "phone1", and an empty one becomes "0".
      std::string other = phone_id_.empty() ? "x" : phone_id_;
      other.back() = other.back() == '0' ? '1' : '0';
      SendToPhone(p.build(p.seq, box, other));
      return;
    }
    case Fault::kWrongBoxSerial:
      SendToPhone(p.build(p.seq, box + "X", phone_id_));
      return;
  }
}

// Dropping is decided before delaying, so a dropped acknowledgement is not queued. A delayed one
// is counted as sent when Tick() sends it.
void RelaySim::SendAck(uint32_t seq) {
  if (drop_acks_ > 0) {
    --drop_acks_;
    ++counters_.acksDropped;
    Log(1, "dropping the acknowledgement of " + std::to_string(seq));
    return;
  }
  if (ack_delay_.count() > 0) {
    delayed_acks_.push_back({Clock::now() + ack_delay_, seq});
    return;
  }
  ++counters_.acksSent;
  SendToPhone(BoxAck(options_.boxSerial, phone_id_, seq));
}

// Does nothing until a well-formed datagram has shown where the phone is.
void RelaySim::SendToPhone(const Bytes& datagram) {
  if (!phone_known_) return;
  last_send_ = Clock::now();
  SendFrom(phone_relay_, datagram, phone_addr_, phone_addr_len_);
}

void RelaySim::SendFrom(size_t relay, const Bytes& datagram, const sockaddr_storage& to, socklen_t to_len) {
  if (relay >= sockets_.size()) return;
  // Log() would discard the line at a lower level anyway; the test saves composing it for each
  // datagram.
  if (options_.verbosity >= 2) {
    uint32_t type = 0;
    Reader(datagram.data(), datagram.size()).u32(type);
    Log(2, "relay " + std::to_string(relay) + " -> " + TypeName(type) + " (" + std::to_string(datagram.size()) + " bytes)");
  }
  ::sendto(sockets_[relay], datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to), to_len);
}

// Clears what belongs to the link, so nothing queued for one session reaches the next. The phone's
// identity and address stay, and the box's numbering runs on into the next session.
void RelaySim::EndSession() {
  connected_ = false;
  mic_test_.Reset();
  pending_.clear();
  delayed_acks_.clear();
  reassembler_.Reset();
}

// Only collects the line, as the caller holds the mutex; FlushLogs() writes it later.
void RelaySim::Log(int level, std::string line) {
  if (level <= options_.verbosity) log_lines_.push_back(std::move(line));
}

// Takes the lines and a copy of the sink under the mutex and writes without it, so a sink may call
// methods that lock. Lines taken by two threads at once can come out interleaved.
void RelaySim::FlushLogs() {
  std::vector<std::string> lines;
  std::function<void(const std::string&)> sink;
  {
    std::lock_guard lock(mutex_);
    lines.swap(log_lines_);
    sink = log_sink_;
  }
  for (const auto& l : lines) {
    if (sink)
      sink(l);
    else
      std::fprintf(stderr, "relay-sim: %s\n", l.c_str());
  }
}

// ---- knobs ----

void RelaySim::setFindMode(FindMode mode) {
  std::lock_guard lock(mutex_);
  find_mode_ = mode;
  // Relays that answered under the old mode count as silent until they answer again.
  answered_.assign(sockets_.size(), false);
}

void RelaySim::setFoundResult(int32_t result) {
  std::lock_guard lock(mutex_);
  found_result_ = result;
}

void RelaySim::setConnectResult(int32_t result) {
  std::lock_guard lock(mutex_);
  connect_result_ = result;
}

void RelaySim::dropNextAcks(int count) {
  std::lock_guard lock(mutex_);
  // Replaces what is left of an earlier count; the two are not added.
  drop_acks_ = count;
}

void RelaySim::setAckDelay(milliseconds delay) {
  std::lock_guard lock(mutex_);
  ack_delay_ = delay;
}

void RelaySim::setSilent(bool silent) {
  std::lock_guard lock(mutex_);
  silent_ = silent;
}

void RelaySim::setCompressLongTexts(bool compress) {
  std::lock_guard lock(mutex_);
  compress_ = compress;
}

void RelaySim::setCommandResult(int commandId, int64_t result) {
  std::lock_guard lock(mutex_);
  script_.results[commandId] = result;
}

void RelaySim::setNextCommandResult(int commandId, int64_t result, int times) {
  std::lock_guard lock(mutex_);
  auto& next = script_.nextResults[commandId];
  // Appends behind results already waiting: 5 once, then 7 twice, gives 5, 7, 7. A negative count
  // adds nothing.
  next.insert(next.end(), static_cast<size_t>(std::max(times, 0)), result);
}

void RelaySim::withholdAnswer(int commandId, bool withhold) {
  std::lock_guard lock(mutex_);
  if (withhold) {
    withheld_.insert(commandId);
  } else {
    withheld_.erase(commandId);
  }
}

void RelaySim::setScript(const ConferenceScript& script) {
  std::lock_guard lock(mutex_);
  // Replaces the results set by setCommandResult() and setNextCommandResult() too, as they are
  // kept in the script.
  script_ = script;
}

ConferenceScript RelaySim::script() const {
  std::lock_guard lock(mutex_);
  return script_;
}

void RelaySim::injectFault(Fault fault) {
  std::lock_guard lock(mutex_);
  // Holds one fault: a second one set before the next sequenced datagram replaces the first.
  // Acknowledgements and keep-alives do not use it up.
  fault_ = fault;
}

void RelaySim::setLogSink(std::function<void(const std::string&)> sink) {
  std::lock_guard lock(mutex_);
  log_sink_ = std::move(sink);
}

// ---- box actions ----

bool RelaySim::pushNotification(int id) {
  bool ok;
  {
    // One lock covers building the data and queueing it, so a command cannot be handled between
    // the two.
    std::lock_guard lock(mutex_);
    ok = QueueText(Envelope(id, NotificationData(id, script_)), true);
  }
  FlushLogs();
  return ok;
}

bool RelaySim::pushNotification(int id, const nlohmann::json& data) { return pushText(Envelope(id, data)); }

bool RelaySim::pushText(const std::string& text) {
  bool ok;
  {
    std::lock_guard lock(mutex_);
    ok = QueueText(text, true);
  }
  FlushLogs();
  return ok;
}

bool RelaySim::handOverHost(std::optional<int64_t> userId) {
  bool ok = true;
  {
    std::lock_guard lock(mutex_);
    const int64_t user = userId.value_or(script_.selfUserId);
    // Checked before HandOverHost() is called, so a refused call queues nothing. Without a userId
    // the script's own user is taken.
    if (!connected_ || silent_ || !script_.find(user)) return false;
    // QueueText() stands before "&& ok" so that it runs for each text even after one has failed.
    for (const auto& text : HandOverHost(script_, user)) ok = QueueText(text, true) && ok;
  }
  FlushLogs();
  return ok;
}

// Uses the same queue and numbering as the fragments, so it waits behind texts already queued. The
// session is checked before the number is raised, as a number spent on nothing would leave a gap
// for the phone.
bool RelaySim::pushPanTilt(const std::string& text) {
  std::lock_guard lock(mutex_);
  if (!connected_ || silent_) return false;
  QueueSequenced([text](uint32_t s, const std::string& box, const std::string& local) { return BoxPanTilt(box, local, s, text); },
                 ++box_seq_, false);
  return true;
}

bool RelaySim::disconnectPhone() {
  std::lock_guard lock(mutex_);
  if (!connected_) return false;
  // Goes past the queue, with no number and no resend; texts still waiting are then dropped.
  SendToPhone(BoxPair(kDisconnect, options_.boxSerial, phone_id_));
  EndSession();
  return true;
}

bool RelaySim::kickOut() {
  std::lock_guard lock(mutex_);
  if (!connected_) return false;
  SendToPhone(BoxPair(kKickOut, options_.boxSerial, phone_id_));
  EndSession();
  return true;
}

bool RelaySim::sendRelayAnswer(int32_t result) {
  std::lock_guard lock(mutex_);
  // Needs a phone that has been heard from, but no session.
  if (!phone_known_) return false;
  ++counters_.relayAnswersSent;
  SendToPhone(RelayAnswer(result, phone_id_, options_.boxSerial));
  if (result == -7 || result == -8) EndSession();  // the phone drops the link on these
  return true;
}

// Sends one malformed datagram past the queue. Where it needs a number it borrows box_seq_ + 1
// without using it up, so the next real datagram carries the same one.
bool RelaySim::sendGarbage(Garbage kind) {
  std::lock_guard lock(mutex_);
  if (!phone_known_) return false;
  const std::string& box = options_.boxSerial;
  const uint8_t chunk[10] = {'g', 'a', 'r', 'b', 'l', 'e', 'd', '!', '!', '!'};
  Bytes d;
  switch (kind) {
    case Garbage::kTooShort:
      d = {0x6A, 0x00, 0x00};
      break;
    case Garbage::kTruncated:
      d = BoxFragment(kFlagFirst | kFlagLast, box_seq_ + 1, box, phone_id_, 10, 10, chunk, sizeof(chunk));
      // The minimum keeps resize() from lengthening a shorter datagram with zeros.
      d.resize(std::min<size_t>(d.size(), 14));
      break;
    case Garbage::kChunkLengthMismatch: {
      Writer w;
      w.u32(kFragment).u32(kFlagFirst | kFlagLast).u32(box_seq_ + 1).text(box).text(phone_id_);
      // The lengths say 100 while 10 bytes follow.
      w.u32(100).u32(100).u32(100).bytes(chunk, sizeof(chunk));
      d = w.take();
      break;
    }
    case Garbage::kUnknownType:
      d = BoxPair(999, box, phone_id_);
      break;
  }
  SendToPhone(d);
  return true;
}

bool RelaySim::sendRaw(const Bytes& datagram) {
  std::lock_guard lock(mutex_);
  if (!phone_known_) return false;
  SendToPhone(datagram);
  return true;
}

// ---- observation ----

Counters RelaySim::counters() const {
  // The observers return copies made under the mutex, so the caller can read them while the loop
  // goes on.
  std::lock_guard lock(mutex_);
  return counters_;
}

std::vector<ReceivedCommand> RelaySim::commands() const {
  std::lock_guard lock(mutex_);
  return commands_;
}

std::vector<std::string> RelaySim::panTiltTexts() const {
  std::lock_guard lock(mutex_);
  return pan_tilts_;
}

bool RelaySim::connected() const {
  std::lock_guard lock(mutex_);
  return connected_;
}

std::string RelaySim::phoneIdentity() const {
  std::lock_guard lock(mutex_);
  // Still gives the last phone after its session has ended.
  return phone_id_;
}

size_t RelaySim::pendingToPhone() const {
  std::lock_guard lock(mutex_);
  // Counts datagrams, not texts, including the front one that has been sent but not acknowledged.
  return pending_.size();
}

// Looks from index "from" on, so a caller that notes the number of commands before an action
// passes over earlier ones with the same id. A match already recorded returns at once; a timeout
// gives an empty result.
std::optional<ReceivedCommand> RelaySim::waitForCommand(int id, milliseconds timeout, size_t from) const {
  std::unique_lock lock(mutex_);
  std::optional<ReceivedCommand> found;
  cv_.wait_for(lock, timeout, [&] {
    for (size_t i = from; i < commands_.size(); ++i)
      if (commands_[i].commandId == id) {
        found = commands_[i];
        return true;
      }
    return false;
  });
  return found;
}

// The predicate runs with the mutex held, so it should work from the counters it is given and not
// call methods that lock. On a timeout the result is what the predicate says at that moment.
bool RelaySim::waitUntil(const std::function<bool(const Counters&)>& pred, milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, timeout, [&] { return pred(counters_); });
}

}  // namespace relaysim
