// The phone's end of the relay link as a whole: finding, connecting, the working state with
// commands, pan-tilt texts, acknowledgements, resends and keep-alives, the box's fragments,
// the farewell after a disconnect, reconnection and every time-out, on a manual clock. The input is a program of steps: the
// application's calls, ticks, answers of the relays and the box built with relay-sim's own
// writers (so the fuzzer reaches the working state), and raw datagrams.
//
// Every datagram the phone sends goes through relay-sim's strict reader and its reassembler
// (a fault there is a fault of ours); commands reach the box whole and in the order the
// application queued them; sequence numbers never skip; routed datagrams go to the relay
// that answered the find; every box text the phone reports is one the box sent, in order.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "engine/tvbox/relay_link_client.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/quiet_logs.h"
#include "tools/relay-sim/sim_payload.h"
#include "tools/relay-sim/sim_wire.h"

namespace {

using tvboxremote::RelayLinkClient;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "relay link: %s\n", what);
  __builtin_trap();
}

// The input is read as a program of steps; past its end every read is 0 or empty.
using Program = fuzzinput::Reader;

// A text of `length` bytes: the next run of the input (its length one byte), repeated when
// it is short (long texts stay cheap and compressible).
std::string Text(Program& program, std::size_t length) {
  const auto run = program.run();
  std::string seed(run.begin(), run.end());
  if (seed.empty()) seed = "{\"CommandID\": \"12\"}";
  std::string out;
  while (out.size() < length) out += seed;
  out.resize(length);
  return out;
}

sockaddr_storage Address(const char* ip, std::uint16_t port) {
  sockaddr_storage a{};
  tvboxremote::MakeIPv4Address(ip, port, &a);
  return a;
}

// The relays and an outsider, as the phone sees their addresses.
const sockaddr_storage kRelays[] = {Address("10.0.0.1", 80), Address("10.0.0.2", 80), Address("10.0.0.3", 8080),
                                    Address("10.9.9.9", 80)};
const char* const kRelayLists[] = {"10.0.0.1;10.0.0.2", "relay-b;10.0.0.3:8080", "", ";;10.0.0.2;", "nowhere:99999"};
const char* const kSerials[] = {"SIMBOX0001", "SIMBOX0002", ""};

class Link : public RelayLinkClient::Observer {
 public:
  Link() : client_(this, Environment()) {}

  void Run(Program& program) {
    while (!program.done()) {
      Step(program);
      Check();
    }
  }

  int SendPacket(const sockaddr_storage& address, const std::uint8_t* data, std::size_t length) override {
    std::string why;
    const auto datagram = relaysim::ParsePhoneDatagram(data, length, &why);
    if (!datagram) {
      std::fprintf(stderr, "relay-sim refused a datagram: %s\n", why.c_str());
      fail("a datagram breaks the protocol");
    }
    if (datagram->local != client_.local_id() || datagram->box != client_.box_sn()) fail("wrong identities");
    if (datagram->type == relaysim::kFind) {
      bool known = false;
      for (const auto& relay : kRelays) known = known || tvboxremote::SameAddress(address, relay);
      if (!known) fail("a find went to no relay of the list");
      return 0;
    }
    if (!peer_ || !tvboxremote::SameAddress(address, *peer_)) fail("a routed datagram went past the found relay");
    if (datagram->type == relaysim::kRouted) Routed(datagram->inner);
    return 0;
  }

  void PostEvent(std::uint32_t event, std::int64_t error, std::uint64_t param, std::optional<std::string> text) override {
    using namespace tvboxremote;
    switch (event) {
      case kEventFindResult:
        if (error == 0) peer_ = lastSender_;
        break;
      case kEventTVBoxCommand:
        if (!text) fail("a box command without its text");
        Expect(boxTexts_, *text, "a box command the box never sent");
        break;
      case kEventPanTiltCommand:
        if (!text) fail("a pan-tilt text without its text");
        Expect(boxPanTilts_, *text, "a pan-tilt text the box never sent");
        break;
      case kEventConnectionError:
        if (param > 1) fail("a reconnection flag other than 0 or 1");
        break;
      default:
        break;
    }
  }

 private:
  tvboxremote::RelayLinkEnvironment Environment() {
    tvboxremote::RelayLinkEnvironment env;
    env.now_ns = [this] { return now_; };
    env.resolve_ipv4 = [](const std::string& host) -> std::optional<std::string> {
      if (host == "relay-b") return std::string("10.0.0.2");
      return std::nullopt;
    };
    env.random32 = [this] { return random_ = random_ * 1664525u + 1013904223u; };
    return env;
  }

  // Pops texts until `text`; the ones passed over were dropped by a reset on the way.
  void Expect(std::deque<std::string>& texts, const std::string& text, const char* what) {
    if (wild_) return;
    while (!texts.empty() && texts.front() != text) texts.pop_front();
    if (texts.empty()) fail(what);
    texts.pop_front();
  }

  // A routed message from the phone, as the box takes it.
  void Routed(const relaysim::InnerMessage& m) {
    if (m.local != client_.local_id() || m.box != client_.box_sn()) fail("wrong inner identities");
    if (m.type == relaysim::kConnect) {
      lastSeq_ = m.seq;
      connectSent_ = true;
      return;
    }
    if (m.type == relaysim::kAck) {
      if (!acked_.empty() && acked_.back() == m.seq) return;
      acked_.push_back(m.seq);
      return;
    }
    if (m.type != relaysim::kFragment && m.type != relaysim::kPanTilt) return;
    if (!lastSeq_) fail("a sequenced message before any connect");
    if (m.seq == *lastSeq_) return;  // the oldest pending one again
    if (m.seq != *lastSeq_ + 1) fail("the phone's sequence skipped");
    lastSeq_ = m.seq;
    if (m.type == relaysim::kPanTilt) {
      Expect(phonePanTilts_, m.text, "a pan-tilt text the application never sent");
      return;
    }
    std::string text, why;
    bool compressed = false;
    switch (series_.Add(m.flags, m.total, m.payload, m.chunk, text, compressed, why)) {
      case relaysim::Reassembler::Result::kViolation:
        // A series cut by a reset is replaced by the next one's first fragment; only the
        // encoding's own rules count here.
        if (!(m.flags & relaysim::kFlagFirst) && why == "fragment without a first fragment") return;
        std::fprintf(stderr, "relay-sim: %s\n", why.c_str());
        fail("a command series breaks the encoding");
      case relaysim::Reassembler::Result::kComplete:
        Expect(commands_, text, "a command the application never sent");
        break;
      case relaysim::Reassembler::Result::kIncomplete:
        break;
    }
  }

  void Deliver(const std::vector<std::uint8_t>& datagram, const sockaddr_storage& from) {
    lastSender_ = from;
    const bool connecting = client_.state() == RelayLinkClient::kConnectingState;
    client_.OnReceive(datagram.data(), datagram.size(), from);
    // Connected by an answer to no connect of this attempt (forged, or late from an earlier
    // one): the phone numbers its messages on from wherever it stood.
    if (connecting && client_.state() == RelayLinkClient::kWorkingState && !connectSent_) {
      lastSeq_ = client_.send_seq();
    }
    Check();
  }

  const sockaddr_storage& Sender(std::uint8_t pick) {
    // Mostly the found relay: answers from elsewhere are the exception.
    if (peer_ && pick % 4 != 3) return *peer_;
    return kRelays[pick % 4];
  }

  std::string Local(std::uint8_t pick) const { return pick % 8 == 7 ? "someone-else" : client_.local_id(); }
  std::string Box(std::uint8_t pick) const { return pick % 8 == 6 ? "OTHERBOX" : client_.box_sn(); }

  void Step(Program& program) {
    const std::uint8_t op = program.u8();
    const std::uint8_t pick = program.u8();
    switch (op % 16) {
      case 0: client_.SetRelayServers(kRelayLists[pick % 5]); break;
      case 1: client_.FindTVBox(kSerials[pick % 3]); break;
      case 2: client_.ConnectTVBox(kSerials[pick % 3]); break;
      case 3: client_.DisconnectTVBox(); break;
      case 4: {
        // Queued first: a command of one datagram leaves inside the call.
        const std::string text = Text(program, program.u16() % 3000);
        commands_.push_back(text);
        if (client_.ToTVBoxCommand(text) != 0) commands_.pop_back();
        break;
      }
      case 5: {
        // Mostly short, now and then longer than a datagram can carry.
        const std::size_t length = pick % 16 == 0 ? 60000 + program.u16() % 10000 : program.u8();
        const std::string text = Text(program, length);
        phonePanTilts_.push_back(text);
        if (client_.ToPanTiltCommand(text) != 0) phonePanTilts_.pop_back();
        break;
      }
      case 6:
      case 7: {
        // Ticks of 100 ms; now and then a long silence.
        const int ticks = pick % 32 == 0 ? 260 : 1 + pick % 8;
        for (int i = 0; i < ticks; ++i) {
          now_ += 100000000;
          client_.OnUnrecvTimer(tick_++);
          Check();
        }
        break;
      }
      case 8:
        if (pick & 2) {
          client_.EndFarewell();
        } else {
          client_.SetSessionReady(pick & 1);
        }
        break;
      case 9: client_.OnSessionError(); Check(); break;
      case 10: {
        static constexpr std::int32_t kResults[] = {0, -7, -6, 3};
        Deliver(relaysim::RelayFindAnswer(kResults[pick % 4], Local(pick), Box(pick)), kRelays[program.u8() % 4]);
        break;
      }
      case 11: {
        static constexpr std::int32_t kResults[] = {0, 0, 1, -3};
        Deliver(relaysim::BoxConnectAnswer(Box(pick), Local(pick), kResults[pick % 4], program.u32()), Sender(pick));
        break;
      }
      case 12: {
        // The box's sequenced messages: the next number, now and then a repeat or a gap.
        const std::uint8_t how = program.u8();
        const std::uint32_t seq = client_.recv_seq() + (how % 8 == 0 ? 0 : how % 8 == 1 ? 2 : 1);
        // Whatever the box sends may be delivered; what is delivered must have been sent.
        if (pick & 1) {
          const std::string text = Text(program, program.u8());
          boxPanTilts_.push_back(text);
          Deliver(relaysim::BoxPanTilt(Box(pick), Local(pick), seq, text), Sender(pick));
        } else {
          const std::string text = Text(program, program.u16() % 4000);
          boxTexts_.push_back(text);
          for (const auto& f : relaysim::BuildFragments(text, how & 0x10)) {
            const std::uint32_t next = f.flags & relaysim::kFlagFirst ? seq : client_.recv_seq() + 1;
            Deliver(relaysim::BoxFragment(f.flags, next, Box(pick), Local(pick), f.total, f.payload, f.chunk.data(),
                                          f.chunk.size()),
                    Sender(pick));
          }
        }
        break;
      }
      case 13: {
        // The box acknowledges the phone's last sequenced message, or a number near it.
        const std::uint32_t seq = (lastSeq_ ? *lastSeq_ : 0) + (pick % 4 == 3 ? 1 : 0);
        Deliver(relaysim::BoxAck(Box(pick), Local(pick), seq), Sender(pick));
        break;
      }
      case 14: {
        static constexpr std::uint32_t kTypes[] = {relaysim::kDisconnect, relaysim::kKeepAlive, relaysim::kKickOut,
                                                   relaysim::kRouted};
        const std::uint32_t type = kTypes[program.u8() % 4];
        if (type == relaysim::kRouted) {
          static constexpr std::int32_t kResults[] = {-7, -8, 0, 5};
          Deliver(relaysim::RelayAnswer(kResults[pick % 4], Local(pick), Box(pick)), Sender(pick));
        } else {
          Deliver(relaysim::BoxPair(type, Box(pick), Local(pick)), Sender(pick));
        }
        break;
      }
      default: {
        // Anything at all: from here on the box's texts are no longer known.
        wild_ = true;
        Deliver(program.bytes({.width = 2}), Sender(pick));
        break;
      }
    }
  }

  // What holds after every step.
  void Check() {
    if (client_.state() != RelayLinkClient::kConnectingState) connectSent_ = false;
    if (client_.state() < RelayLinkClient::kIdleState || client_.state() > RelayLinkClient::kWorkingState) {
      fail("a state outside the five");
    }
    if (client_.state() != RelayLinkClient::kWorkingState && client_.pending_count() != 0) {
      fail("datagrams pending outside the working state");
    }
  }

  std::int64_t now_ = 1000000000000;
  std::uint32_t tick_ = 0;
  std::uint32_t random_ = 12345;
  RelayLinkClient client_;
  std::optional<sockaddr_storage> peer_;
  sockaddr_storage lastSender_{};
  std::optional<std::uint32_t> lastSeq_;
  bool connectSent_ = false;  // a connect went out in this connecting attempt
  std::vector<std::uint32_t> acked_;
  relaysim::Reassembler series_;
  std::deque<std::string> commands_, phonePanTilts_, boxTexts_, boxPanTilts_;
  bool wild_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Program program(data, size);
  Link link;
  link.Run(program);
  return 0;
}
