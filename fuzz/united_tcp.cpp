// United TCP's carrier messages as a whole: two connected sockets over two carriers, the
// input deciding what each side sends and receives, when each carrier passes a message on
// and reports a send finished (with how many buffers it still holds), and what a third party
// puts on a carrier (messages built with the sockets' real handles and name, altered copies
// of real ones, any bytes). One thread: carrier sends are served on it.
//
// The send gate holds whatever arrives: a socket never has a second send's data in its
// carrier before the carrier reports it drained, and a send leaves as messages that each
// fit one carrier unit. Until something is forged: a side whose
// peer asked it to stop sends no data until the go; a receiver asks to stop once it holds
// more than 512 KiB and to go on once it holds 256 KiB or less; every byte received is the
// next byte the other side sent.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/io/faketcp/io_callback_thread.h"
#include "engine/io/faketcp/io_faketcp_socket.h"
#include "engine/io/unitedtcp/io_united_tcp.h"
#include "engine/io/unitedtcp/io_united_tcp_flow.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/quiet_logs.h"
#include "tests/engine/io/faketcp/faketcp_test_util.h"
#include "tests/engine/io/io_fake_manager.h"
#include "tests/engine/io/io_test_fakes.h"

namespace {

using namespace duv;
using Bytes = std::vector<std::uint8_t>;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "united tcp: %s\n", what);
  __builtin_trap();
}

// The input is read as a program of steps; past its end every read is 0 or empty.
using Program = fuzzinput::Reader;

// What a socket is seen to do, and what is owed to it.
struct Side {
  int handle = -1;         // -1 once closed
  std::uint32_t origin = kUnitedNoHandle;
  bool mayPost = true;     // no data message of it in its carrier since the carrier drained
  std::deque<std::size_t> unposted;  // sizes of its sends taken and not yet posted, in order
  std::size_t pieceLeft = 0;         // bytes of the send being posted still to come
  bool paused = false;     // its peer asked it to stop
  bool stopSent = false;   // it asked its peer to stop
  std::size_t buffered = 0;  // data delivered to it and not yet received
  Bytes sent;              // its stream, as its sends completed
  std::size_t received = 0;  // of the other side's stream
};

class Harness;

// One carrier, one direction: the messages its sockets post wait here.
class Carrier : public IoESender {
 public:
  Carrier(Harness* h, bool fromA) : h_(h), fromA_(fromA) {}
  bool Send(uint32_t, OutBuffer* buffer, int) override;
  std::deque<Bytes> queue;

 private:
  Harness* h_;
  bool fromA_;
};

class Harness {
 public:
  Harness() : manager_(&shared_), carrierA_(manager_.Create(kIoST_TCP)), carrierB_(manager_.Create(kIoST_TCP)) {
    IoEResusetTcpUnited::RegisterDefault();
    fakeTcpSetManualTicks(true);
    CallBackThread::SetManual(true);
    fakeTcpStartup(&shared_);
  }
  ~Harness() {
    for (int s : {a_.handle, b_.handle, listener_}) {
      if (s >= 0) fakeTcpCloseSocket(s, true);
    }
    CallBackThread::RunQueued();
    Completions();
    fakeTcpCleanup(&shared_);
    CallBackThread::SetManual(false);
    fakeTcpSetManualTicks(false);
    carrierA_->Release();
    carrierB_->Release();
  }

  bool Connect() {
    a_.handle = fakeTcpSocket(kFakeTcpUnitedTcp);
    listener_ = fakeTcpSocket(kFakeTcpUnitedTcp);
    b_.handle = fakeTcpSocket(kFakeTcpUnitedTcp);
    if (fakeTcpBind(a_.handle, carrierA_, 9000, &aToB_, 0) != 0 ||
        fakeTcpBind(listener_, carrierB_, 9000, &bToA_, 0) != 0 || fakeTcpListen(listener_, 0) != 0) {
      return false;
    }
    Attach(a_.handle);
    Attach(listener_);
    if (!fakeTcpAcceptEx(listener_, b_.handle, nullptr, &Keep(512)->ctx)) return false;
    if (!fakeTcpConnectEx(a_.handle, SocketAddress("10.0.0.2", 9000), 0, &Keep(512)->ctx)) return false;
    a_.origin = static_cast<std::uint32_t>(a_.handle);
    b_.origin = static_cast<std::uint32_t>(b_.handle);
    Pass(true, 1);
    Pass(false, 1);
    Completions();
    Attach(b_.handle);
    return Transport()->StateOf(a_.handle) == IoEResusetTcpUnited::kEstablished &&
           Transport()->StateOf(b_.handle) == IoEResusetTcpUnited::kEstablished;
  }

  // A message a socket put on a carrier.
  void Posted(bool fromA, const Bytes& bytes) {
    UnitedMessage m;
    if (!ReadUnitedMessage(bytes.data(), bytes.size(), &m)) fail("a socket posted an unreadable message");
    if (!fromA && m.sender == static_cast<std::uint32_t>(listener_)) return;
    Side& side = fromA ? a_ : b_;
    if (m.sender != side.origin) fail("a message on another socket's carrier");
    if (m.command == kUnitedData) {
      if (m.dataLength > IoEResusetTcpUnited::kMaxDataPayload) fail("a data message larger than a carrier unit");
      if (side.pieceLeft == 0) {
        if (!side.mayPost) fail("a second send's data in the carrier before it drained");
        side.mayPost = false;
        if (!wild_ && side.paused) fail("data sent although the peer asked to stop");
        if (side.unposted.empty()) fail("data posted with no send taken");
        side.pieceLeft = side.unposted.front();
        side.unposted.pop_front();
      }
      if (m.dataLength > side.pieceLeft) fail("a send's messages carry more than it held");
      side.pieceLeft -= m.dataLength;
    } else if (m.command == kUnitedFlow) {
      (m.flag ? goPosted_ : stopPosted_).insert(m.sender);
    }
  }

  void Step(Program& program) {
    const std::uint8_t op = program.u8();
    const std::uint8_t pick = program.u8();
    const bool fromA = pick & 1;
    Side& side = fromA ? a_ : b_;
    switch (op % 12) {
      case 0:
      case 1: {
        // Mostly up to 64 KiB; now and then one message beyond the stop mark on its own.
        const std::size_t length = 1 + program.u16() * (pick & 2 ? 12 : 1);
        auto* r = Keep(0);
        r->buffer.resize(length);
        for (std::size_t i = 0; i < length; ++i) r->buffer[i] = static_cast<std::uint8_t>((++counter_ * 167) >> 4);
        r->ctx.data = r->buffer.data();
        r->ctx.size = static_cast<int>(length);
        if (fakeTcpWSASend(side.handle, nullptr, 0, &r->ctx) == 0) {
          sends_[&r->ctx] = fromA;
          side.unposted.push_back(length);
        }
        break;
      }
      case 2:
      case 3: {
        auto* r = Keep(1 + program.u16() * (pick & 2 ? 16 : 1));
        if (fakeTcpWSARecv(side.handle, nullptr, nullptr, &r->ctx) == 0) receives_[&r->ctx] = fromA;
        break;
      }
      case 4:
      case 5:
        Pass(fromA, 1 + pick % 16);
        break;
      case 6: {
        // A finished send the carrier reports out of turn, with any count.
        CallBackThread::RunQueued();
        Drained(fromA, program.u8() % 5);
        break;
      }
      case 7: {
        // A third party's message with the real handles and name.
        wild_ = true;
        const std::uint32_t self = static_cast<std::uint32_t>(side.handle);
        const std::uint32_t peer = static_cast<std::uint32_t>((fromA ? b_ : a_).handle);
        const std::uint32_t sender = pick & 4 ? program.u32() : peer;
        Bytes m;
        switch (program.u8() % 5) {
          case 0: m = WriteUnitedFlow(sender, self, pick & 8); break;
          case 1: m = WriteUnitedClose(sender, pick & 8 ? kUnitedNoHandle : self, pick & 16 ? name_ : "x"); break;
          case 2: m = WriteUnitedConnect(kUnitedConnectRequest, sender, kUnitedNoHandle, 9000, pick & 8 ? name_ : "y"); break;
          case 3: m = WriteUnitedConnect(kUnitedConnectAccept, sender, self, 9000, name_); break;
          default: {
            const Bytes data = program.bytes();
            m = WriteUnitedData(sender, self, data.data(), data.size());
            break;
          }
        }
        Deliver(!fromA, m);
        break;
      }
      case 8: {
        // An altered copy of a message waiting in a carrier, or any bytes at all.
        wild_ = true;
        CallBackThread::RunQueued();
        Carrier& c = fromA ? aToB_ : bToA_;
        Bytes m = c.queue.empty() || (pick & 2) ? program.bytes() : c.queue[program.u8() % c.queue.size()];
        if (!m.empty() && !(pick & 2)) m[program.u8() % std::min<std::size_t>(m.size(), 16)] ^= 1 + program.u8();
        Deliver(fromA, m);
        break;
      }
      case 9: {
        // A carrier fails, or the application gives up on a socket or its queue.
        wild_ = true;
        if (pick % 4 == 0) {
          fakeTcpOnExternalError(kFakeTcpUnitedTcp, fromA ? carrierA_ : carrierB_);
        } else if (pick % 4 == 1) {
          fakeTcpCloseSocket(side.handle, false);
          side.handle = -1;
        } else if (pick % 4 == 2) {
          Transport()->PostCompletion(&queue_, 0, 0xFFFFFFFFu, nullptr);
        }
        break;
      }
      default:
        break;
    }
    CallBackThread::RunQueued();
    Completions();
    CheckFlow();
  }

 private:
  std::shared_ptr<IoEResusetTcpUnited> Transport() {
    return std::dynamic_pointer_cast<IoEResusetTcpUnited>(fakeTcpGetInstance(kFakeTcpUnitedTcp));
  }
  void Attach(int s) { Transport()->AssociateQueue(s, &queue_, static_cast<uint32_t>(s), 0); }
  testing::Request* Keep(int size) {
    requests_.push_back(std::make_unique<testing::Request>(size));
    return requests_.back().get();
  }

  // The carrier from a side passes on `count` messages, each followed by its send report.
  void Pass(bool fromA, int count) {
    CallBackThread::RunQueued();
    Carrier& c = fromA ? aToB_ : bToA_;
    for (int i = 0; i < count && !c.queue.empty(); ++i) {
      Bytes m = std::move(c.queue.front());
      c.queue.pop_front();
      if (name_.empty()) {
        UnitedMessage read;
        if (ReadUnitedMessage(m.data(), m.size(), &read) && read.command == kUnitedConnectRequest) name_ = read.name;
      }
      Account(!fromA, m);
      Deliver(fromA, m);
      Drained(fromA, static_cast<int>(c.queue.size()));
    }
  }

  // What a genuine message does to the side it reaches.
  void Account(bool toA, const Bytes& bytes) {
    UnitedMessage m;
    if (!ReadUnitedMessage(bytes.data(), bytes.size(), &m)) return;
    Side& to = toA ? a_ : b_;
    if (m.command == kUnitedData) {
      to.buffered += m.dataLength;
    } else if (m.command == kUnitedFlow) {
      to.paused = m.flag == 0;
    }
  }

  void Deliver(bool fromA, const Bytes& m) {
    fakeTcpOnReceiveFrom(kFakeTcpUnitedTcp, fromA ? carrierB_ : carrierA_, m.data(), static_cast<int>(m.size()),
                         nullptr);
    CallBackThread::RunQueued();
  }

  // The carrier reports a send finished with `queued` buffers still in it.
  void Drained(bool fromA, int queued) {
    fakeTcpOnSend(kFakeTcpUnitedTcp, fromA ? carrierA_ : carrierB_, queued);
    if (queued <= UnitedTcpFlow::kCarrierDrained) (fromA ? a_ : b_).mayPost = true;
    CallBackThread::RunQueued();
  }

  void Completions() {
    for (const testing::Completion& c : testing::Drain(&queue_)) {
      if (c.ctx && !done_.insert(c.ctx).second) fail("a request completed twice");
      if (c.kind == kIoECompletionSend) {
        const auto it = sends_.find(c.ctx);
        if (it == sends_.end()) continue;
        if (c.error == 0) {
          if (c.bytes != c.ctx->size) fail("a send completed short");
          Side& side = it->second ? a_ : b_;
          side.sent.insert(side.sent.end(), c.ctx->data, c.ctx->data + c.bytes);
        }
        sends_.erase(it);
      } else if (c.kind == kIoECompletionRecv) {
        const auto it = receives_.find(c.ctx);
        if (it == receives_.end()) continue;
        if (c.bytes < 0 || c.bytes > c.ctx->size) fail("a receive beyond its buffer");
        Side& side = it->second ? a_ : b_;
        const Side& other = it->second ? b_ : a_;
        if (c.error == 0 && !wild_) {
          const auto n = static_cast<std::size_t>(c.bytes);
          if (side.received + n > other.sent.size() ||
              std::memcmp(c.ctx->data, other.sent.data() + side.received, n) != 0) {
            fail("bytes out of order, altered or never sent");
          }
          side.received += n;
          side.buffered -= std::min(side.buffered, n);
        }
        receives_.erase(it);
      }
    }
  }

  // A receiver asks to stop above 512 KiB and to go on at 256 KiB or less, and no side
  // stays stopped once its peer holds 256 KiB or less and nothing is on the way.
  void CheckFlow() {
    if (wild_) return;
    for (Side* side : {&a_, &b_}) {
      const Side& peer = side == &a_ ? b_ : a_;
      const Carrier& toSide = side == &a_ ? bToA_ : aToB_;
      if (side->paused && peer.buffered <= UnitedTcpFlow::kGoAtOrBelow && toSide.queue.empty()) {
        fail("stopped for ever: the peer holds little and sends no go");
      }
    }
    for (Side* side : {&a_, &b_}) {
      const auto handle = static_cast<std::uint32_t>(side->handle);
      if (!side->stopSent && side->buffered > UnitedTcpFlow::kStopAbove) {
        if (!stopPosted_.count(handle)) fail("no stop above 512 KiB");
        side->stopSent = true;
      } else if (side->stopSent && side->buffered <= UnitedTcpFlow::kGoAtOrBelow) {
        if (!goPosted_.count(handle)) fail("no go at 256 KiB");
        side->stopSent = false;
      }
      stopPosted_.erase(handle);
      goPosted_.erase(handle);
    }
  }

  testing::FakeShared shared_;
  testing::FakeManager manager_;
  IoSession* carrierA_;
  IoSession* carrierB_;
  Carrier aToB_{this, true}, bToA_{this, false};
  IoECompletionQueue queue_{0};
  Side a_, b_;
  int listener_ = -1;
  std::string name_;
  std::list<std::unique_ptr<testing::Request>> requests_;
  std::map<_PER_IO_CONTEXT*, bool> sends_, receives_;  // true: a's
  std::set<_PER_IO_CONTEXT*> done_;
  std::set<std::uint32_t> stopPosted_, goPosted_;
  std::uint32_t counter_ = 0;
  bool wild_ = false;
};

bool Carrier::Send(uint32_t, OutBuffer* buffer, int) {
  Bytes bytes(buffer->GetData(), buffer->GetData() + buffer->GetSize());
  h_->Posted(fromA_, bytes);
  queue.push_back(std::move(bytes));
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Program program(data, size);
  Harness harness;
  if (!harness.Connect()) fail("two sockets did not connect on clean carriers");
  while (!program.done()) harness.Step(program);
  return 0;
}
