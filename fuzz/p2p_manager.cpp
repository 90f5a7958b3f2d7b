// The P2P session manager's messages as a whole: remote users registered and given their
// information, the four paths tried, the UDP handshakes (direct and through a relay) and
// the TCP ones (direct and through a relay, on attempts and on accepted carriers), keep-
// alives, data in both directions, the 100 ms tick with its retries and time-outs, carrier
// failures, on fake carriers and a manual clock. The input is a program of steps; the
// messages from peers are built with the real names (so handshakes complete) or are any
// bytes at all.
//
// Every datagram and PDU the manager sends is one its own reader takes, from the local name
// to a registered user; users stay in their three states with their counters in range; the
// observer hears only of users it registered; and a message in the wrong role never stops
// the process.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/io/faketcp/io_callback_thread.h"
#include "engine/io/faketcp/io_faketcp_socket.h"
#include "engine/io/io_pdu.h"
#include "engine/io/p2p/io_p2p_packet.h"
#include "engine/io/p2p/io_p2p_session_manager.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/quiet_logs.h"
#include "tests/engine/io/io_fake_manager.h"
#include "tests/engine/io/io_test_fakes.h"

namespace {

using namespace duv;
using Bytes = std::vector<std::uint8_t>;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "p2p: %s\n", what);
  __builtin_trap();
}

// The input is read as a program of steps; past its end every read is 0 or empty.
using Program = fuzzinput::Reader;

const char* const kNames[] = {"bob", "alice", "carol", "al", "bob"};
const SocketAddress kAddresses[] = {SocketAddress("10.0.1.1", 4000), SocketAddress("10.0.1.2", 4001),
                                    SocketAddress("10.0.1.3", 5000), SocketAddress("10.0.0.8", 6000),
                                    SocketAddress("10.0.0.9", 3478), SocketAddress("10.9.9.9", 1)};
const SocketAddress kServer("10.0.0.9", 3478);

P2PRelayServer Relay(std::uint8_t flags) {
  P2PRelayServer r;
  r.flags = flags;
  kAddresses[3].ToSockAddrStorage(&r.address);
  std::strcpy(r.first, "first");
  std::strcpy(r.second, "second");
  return r;
}

class Harness;

// What the manager's carriers send, checked with the manager's own readers.
class Checks {
 public:
  virtual ~Checks() = default;
  virtual void Datagram(const Bytes& bytes) = 0;
  virtual void Pdu(std::uint16_t command, const Bytes& body) = 0;
};

// The base manager the carriers come from: fake sessions whose sends are checked.
class Base : public testing::FakeManager {
 public:
  Base(testing::FakeShared* shared, Checks* checks) : FakeManager(shared), checks_(checks) {}
  IoSession* CreateIoSession(IoESessionManager* creating, unsigned type, const char* ip, const unsigned short* ports,
                             int count, int handler, IoSessionSink* sink, uint64_t settings) override {
    IoSession* s = FakeManager::CreateIoSession(creating, type, ip, ports, count, handler, sink, settings);
    if (s && type == kIoST_TCP) tcp.push_back(s->GetId());
    return s;
  }
  bool SafeSendTo(uint32_t, const sockaddr_storage*, OutBuffer* b) override {
    checks_->Datagram(Bytes(b->GetData(), b->GetData() + b->GetSize()));
    return true;
  }
  std::vector<std::uint32_t> tcp;  // every TCP session made, in order

 private:
  Checks* checks_;
};

// The framed sends of the TCP carriers.
class Core : public IoECoreOperations {
 public:
  explicit Core(Checks* checks) : checks_(checks) {}
  bool SendPdu(IoESessionManager*, IoSession*, OutBuffer* b) override {
    if (b->GetSize() < IO_PDU_HEAD_SZIE) fail("a PDU without its head room");
    checks_->Pdu(b->GetCommand(), Bytes(b->GetData() + IO_PDU_HEAD_SZIE, b->GetData() + b->GetSize()));
    return true;
  }
  void DropPduFragments(IoSession*) override {}
  void OnNetworkStatusChanged(int) override {}

 private:
  Checks* checks_;
};

class Shared : public testing::FakeShared {
 public:
  explicit Shared(Checks* checks) : core_(checks) {}
  IoESessionManager* GetManager(int type) override { return type == 0 || type == 1 ? base : nullptr; }
  IoECoreOperations* GetCore() override { return &core_; }
  Base* base = nullptr;

 private:
  Core core_;
};

class Harness : public Checks, public IoEP2PModelObserver {
 public:
  explicit Harness(bool lowerName)
      : local_(lowerName ? "al" : "bob"), shared_(this), base_(&shared_, this), manager_(&shared_) {
    shared_.base = &base_;
    shared_.localIps = {"10.0.0.5"};
    fakeTcpSetManualTicks(true);
    CallBackThread::SetManual(true);
    manager_.SetManualTicks(true);
  }
  ~Harness() override {
    manager_.Stop();
    CallBackThread::SetManual(false);
    fakeTcpSetManualTicks(false);
  }

  bool Init(std::uint8_t how) {
    std::vector<P2PRelayServer> relays;
    if (how & 1) relays.push_back(Relay(P2PRelayServer::kRelaysUdp | P2PRelayServer::kRelaysTcp));
    return manager_.Init(this, local_.c_str(), "10.0.0.9", 3478, relays.data(), static_cast<int>(relays.size()));
  }

  void Step(Program& program) {
    const std::uint8_t op = program.u8();
    const std::uint8_t pick = program.u8();
    const std::string name = kNames[pick % 5];
    switch (op % 16) {
      case 0:
        if (manager_.NewRemoteUser(name.c_str(), program.u16() % 4000)) registered_.insert(name);
        break;
      case 1: {
        P2PAddressLists lists;
        const std::uint8_t which = program.u8();
        if (which & 1) lists.publicUdp.push_back({"10.0.1.1", 4000});
        if (which & 2) lists.localUdp.push_back({"10.0.1.2", 4001});
        if (which & 4) lists.localTcp.push_back({"10.0.1.3", 5000});
        P2PNetInfo info;
        if (WriteP2PNetInfo(lists, &info)) manager_.SetRemoteNetInfo(name.c_str(), &info);
        break;
      }
      case 2: manager_.OnLocalNetInfoReceived(name.c_str()); break;
      case 3: {
        const P2PRelayServer relay = Relay(program.u8() % 4);
        manager_.SetRemoteRelayServers(name.c_str(), &relay, 1);
        break;
      }
      case 4:
        if (manager_.RemoveRemoteUser(name.c_str())) registered_.erase(name);
        break;
      case 5:
      case 6: Datagram(program, name, pick); break;
      case 7: {
        Bytes raw = program.bytes();
        ToUdp(raw, kAddresses[pick % 6]);
        break;
      }
      case 8: {
        // A TCP attempt of the manager connects, or fails: once, as a carrier reports it.
        if (IoSession* s = Attempt(program.u8())) {
          connectReported_.insert(s->GetId());
          if (!(pick & 1)) connected_.push_back(s->GetId());
          manager_.carrierCallbacks()->Connect(pick & 1 ? -1 : 0, s);
          shared_.ReleaseSession(s);
        }
        break;
      }
      case 9:
      case 10: Pdu(program, name, pick); break;
      case 11: {
        // A peer connects to the listening carrier.
        IoSession* s = base_.CreateIoSession(&base_, kIoST_TCP, "", nullptr, 0, -1, manager_.carrierCallbacks(), 1);
        if (s) {
          connectReported_.insert(s->GetId());  // accepted: it never reports a connect
          connected_.push_back(s->GetId());
          manager_.carrierCallbacks()->Accept(0, s, nullptr, nullptr);  // the manager holds it now
        }
        break;
      }
      case 12:
      case 13: {
        const int ticks = pick % 32 == 0 ? 760 : 1 + pick % 8;
        for (int i = 0; i < ticks; ++i) manager_.Tick();
        break;
      }
      case 14: {
        // A carrier fails, goes quiet or reports a finished send.
        const std::uint8_t which = program.u8();
        IoSession* s = which & 1 ? Udp() : Tcp(program.u8());
        if (!s) break;
        switch (pick % 3) {
          case 0: manager_.carrierCallbacks()->Error(-1, s); break;
          case 1: manager_.carrierCallbacks()->UnrecvTimer(0, s); break;
          default: manager_.carrierCallbacks()->Send(0, s, program.u8() % 5); break;
        }
        shared_.ReleaseSession(s);
        break;
      }
      default: {
        // A transport hands a segment for a user to its carrier.
        const auto view = manager_.ViewUser(name);
        const Bytes segment = program.bytes();
        OutBufferRef buffer(OutBuffer::CreateFromData(segment.data(), static_cast<int>(segment.size())));
        std::uint32_t carrier = program.u8() & 1 ? manager_.udpCarrierId() : program.u32();
        if (!manager_.SendFakeData(carrier, buffer.get(), view ? view->id : static_cast<int>(program.u8()))) {
          fail("a segment was refused");
        }
        break;
      }
    }
    CallBackThread::RunQueued();
    CheckUsers();
  }

  // Checks.
  void Datagram(const Bytes& bytes) override {
    P2PUdpMessage m;
    if (!ReadP2PUdpMessage(bytes.data(), bytes.size(), &m)) fail("the manager sent a datagram its reader refuses");
    if (m.type == UDP_T_PUBLIC_ADDR_REQ) return;
    if (m.type == UDP_T_PUBLIC_ADDR_RSP) fail("the manager answered an address request");
    if (m.type == UDP_T_RELAY_CONNECT && m.step == kP2PRelayConnectRsp) fail("the manager spoke for a relay");
    if (m.sender != local_ || !registered_.count(m.receiver)) fail("a datagram between the wrong names");
  }
  void Pdu(std::uint16_t command, const Bytes& body) override {
    P2PTcpMessage m;
    if (!ReadP2PTcpBody(command, body.data(), body.size(), &m)) fail("the manager sent a PDU its reader refuses");
    if (m.sender != local_ || !registered_.count(m.receiver)) fail("a PDU between the wrong names");
  }

  // Observer.
  void OnLocalNetInfoChanged(int, const sockaddr_storage*) override {}
  void OnConnectResult(int result, const char* remoteName) override {
    if ((result != 0 && result != -2) || !registered_.count(remoteName)) fail("a connect result of no user");
  }
  void OnDisconnected(int reason, const char* remoteName) override {
    if (reason != -1 || !registered_.count(remoteName)) fail("a loss of no user");
  }

 private:
  IoSession* Udp() {
    const std::uint32_t id = manager_.udpCarrierId();
    return id == IO_INVALID_VALUE ? nullptr : base_.GetSessionById(id);
  }
  // One of the TCP sessions made so far that is still open.
  IoSession* Tcp(std::uint8_t pick) {
    if (base_.tcp.empty()) return nullptr;
    for (std::size_t i = 0; i < base_.tcp.size(); ++i) {
      if (IoSession* s = base_.GetSessionById(base_.tcp[(pick + i) % base_.tcp.size()])) return s;
    }
    return nullptr;
  }

  // One of the TCP sessions still open that connected or were accepted: the only ones
  // a peer's PDUs can arrive on.
  IoSession* Connected(std::uint8_t pick) {
    for (std::size_t i = 0; i < connected_.size(); ++i) {
      if (IoSession* s = base_.GetSessionById(connected_[(pick + i) % connected_.size()])) return s;
    }
    return nullptr;
  }

  // One of the manager's TCP attempts still open whose connect was not reported yet.
  IoSession* Attempt(std::uint8_t pick) {
    std::vector<std::uint32_t> waiting;
    for (std::uint32_t id : base_.tcp) {
      if (!connectReported_.count(id)) waiting.push_back(id);
    }
    for (std::size_t i = 0; i < waiting.size(); ++i) {
      if (IoSession* s = base_.GetSessionById(waiting[(pick + i) % waiting.size()])) return s;
    }
    return nullptr;
  }

  void ToUdp(const Bytes& bytes, const SocketAddress& from) {
    IoSession* udp = Udp();
    if (!udp) return;
    sockaddr_storage st{};
    from.ToSockAddrStorage(&st);
    Bytes copy = bytes;
    manager_.carrierCallbacks()->ReceiveFrom(0, udp, copy.data(), static_cast<int>(copy.size()), &st);
    shared_.ReleaseSession(udp);
  }

  // A peer's (or a relay's, or the address server's) datagram with the real names.
  void Datagram(Program& program, const std::string& name, std::uint8_t pick) {
    const std::string sender = pick & 0x80 ? "mallory" : name;
    const std::string receiver = pick & 0x40 ? "nobody" : local_;
    const std::uint32_t relayId = program.u8() % 3;
    Bytes m;
    switch (program.u8() % 10) {
      case 0: m = WriteP2PPeerMessage(UDP_T_P2P_SYN, sender, receiver); break;
      case 1: m = WriteP2PPeerMessage(UDP_T_P2P_SYNACK, sender, receiver); break;
      case 2: m = WriteP2PPeerMessage(UDP_T_P2P_KEEPALIVE, sender, receiver); break;
      case 3: m = WriteP2PRelayKeepAlive(relayId, sender, receiver); break;
      case 4: m = WriteP2PRelayConnectRsp(relayId, sender, receiver); break;
      case 5: m = WriteP2PRelayConnectSyn(relayId, 0, sender, receiver); break;
      case 6: m = WriteP2PRelayConnectAck(relayId, 0, sender, receiver); break;
      case 7: {
        const Bytes payload = program.bytes();
        m = WriteP2PData(sender, receiver, payload.data(), payload.size());
        break;
      }
      case 8: {
        const Bytes payload = program.bytes();
        m = WriteP2PRelayData(relayId, sender, receiver, payload.data(), payload.size());
        break;
      }
      default: m = WriteP2PAddressAnswer("203.0.113." + std::to_string(pick % 4), program.u16()); break;
    }
    ToUdp(m, kAddresses[program.u8() % 6]);
  }

  // A PDU with the real names on one of the TCP carriers, framed as one unit.
  void Pdu(Program& program, const std::string& name, std::uint8_t pick) {
    IoSession* s = Connected(program.u8());
    if (!s) return;
    const auto pdu = static_cast<std::uint16_t>(TCP_PDU_SYN_REQ + program.u8() % 6);
    const Bytes payload = pdu == TCP_PDU_DATA ? program.bytes() : Bytes();
    const Bytes body = WriteP2PTcpBody(pdu, pick & 0x80 ? "mallory" : name, pick & 0x40 ? "nobody" : local_,
                                       payload.data(), payload.size());
    Bytes unit(IO_PDU_HEAD_SZIE + body.size());
    IoPduHead head;
    head.command = pdu;
    head.cmdlen = static_cast<std::uint16_t>(body.size());
    head.Write(unit.data());
    std::copy(body.begin(), body.end(), unit.begin() + IO_PDU_HEAD_SZIE);
    if (pick & 0x20 && !unit.empty()) unit[program.u8() % unit.size()] ^= 1 + program.u8();
    int length = static_cast<int>(unit.size());
    manager_.carrierCallbacks()->Receive(0, s, 0, 0, 0, unit.data(), length, 0);
    shared_.ReleaseSession(s);
  }

  void CheckUsers() {
    for (const std::string& name : registered_) {
      const auto v = manager_.ViewUser(name);
      if (!v) fail("a registered user went missing");
      if (v->state != kIoSS_CLOSED && v->state != kIoSS_CONNECTING && v->state != kIoSS_ESTABLISHED) {
        fail("a user outside its three states");
      }
      if (v->state == kIoSS_ESTABLISHED && (v->mode < 0 || v->mode > 3)) fail("an established user without a path");
      if (v->keepAlive < 0 || v->keepAlive > IoEP2PSessionManager::kKeepAliveTicks || v->deadPeer < 0 ||
          v->deadPeer > IoEP2PSessionManager::kDeadPeerTicks || v->connectTimeout < 0) {
        fail("a counter out of range");
      }
      if (v->state != kIoSS_ESTABLISHED && (v->keepAlive != 0 || v->deadPeer != 0)) fail("keep-alives of no path");
    }
  }

  const std::string local_;
  Shared shared_;
  Base base_;
  IoEP2PSessionManager manager_;
  std::set<std::string> registered_;
  std::set<std::uint32_t> connectReported_;  // TCP sessions that connected, failed or were accepted
  std::vector<std::uint32_t> connected_;      // TCP sessions that connected or were accepted, in order
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Program program(data, size);
  const std::uint8_t how = program.u8();
  Harness harness(how & 2);
  if (!harness.Init(how)) fail("the manager did not start on fake carriers");
  while (!program.done()) harness.Step(program);
  return 0;
}
