#include "engine/io/faketcp/io_faketcp_socket.h"

#include <array>
#include <atomic>
#include <chrono>
#include <thread>
#include <set>
#include <unordered_map>
#include <utility>

#include "engine/base/duv_allocator.h"
#include "engine/base/duv_criticalsection.h"
#include "engine/base/duv_time.h"
#include "engine/io/faketcp/io_callback_thread.h"
#include "engine/io/io_contracts.h"
#include "engine/io/io_session.h"

namespace duv {

IoEFakeTcpCarrier fakeTcpCarrierOf(IoSession* session) {
  return session ? IoEFakeTcpCarrier{session, session->GetId()} : IoEFakeTcpCarrier{};
}

// ---- pooled records ----

void* IoERequestRecord::operator new(size_t n) { return NodeAlloc(n); }
void IoERequestRecord::operator delete(void* p) { NodeFree(p); }
void* IoEMessage::operator new(size_t n) { return NodeAlloc(n); }
void IoEMessage::operator delete(void* p) { NodeFree(p); }

// ---- completion queues ----

void IoECompletionQueue::Push(uint32_t kind, IoEMessage* message) {
  outstanding_.fetch_add(1);
  queue_.Push(kind, message);
}

void IoECompletionQueue::PushQuit() {
  outstanding_.fetch_add(1);
  queue_.Push(kMessageIdQuit, nullptr);
}

IoECompletionQueue::~IoECompletionQueue() {
  for (Message& m : taken_) delete m.data;
}

bool IoECompletionQueue::Take(Message* out) {
  if (holding_) {
    holding_ = false;
    outstanding_.fetch_sub(1);
  }
  if (taken_.empty()) queue_.PopAll(&taken_);
  *out = taken_.front();
  taken_.pop_front();
  holding_ = true;
  return out->id != kMessageIdQuit;
}

void IoECompletionQueue::PostPosted(uint32_t bytes, uint32_t key, _PER_IO_CONTEXT* overlapped) {
  Push(kIoECompletionPosted, new IoEMessage(MakeCompletionWord(bytes, key), nullptr, overlapped));
}

void IoECompletionQueue::PostConnect(uint32_t key, uint32_t error, _PER_IO_CONTEXT* overlapped) {
  auto* record = new EXECONNECTINFO();
  record->overlapped = overlapped;
  Push(kIoECompletionConnect, new IoEMessage(MakeCompletionWord(error, key), record, overlapped));
}

namespace {
template <class Record>
Record* MakeCounted(int32_t bytes, _PER_IO_CONTEXT* overlapped) {
  auto* record = new Record();
  record->bytes = bytes;
  record->overlapped = overlapped;
  return record;
}
}  // namespace

void IoECompletionQueue::PostRecv(uint32_t key, uint32_t error, int32_t bytes,
                                  _PER_IO_CONTEXT* overlapped) {
  Push(kIoECompletionRecv, new IoEMessage(MakeCompletionWord(error, key),
                                          MakeCounted<EXERECVINFO>(bytes, overlapped), overlapped));
}

void IoECompletionQueue::PostRecvFrom(uint32_t key, uint32_t error, int32_t bytes,
                                      _PER_IO_CONTEXT* overlapped) {
  Push(kIoECompletionRecvFrom,
       new IoEMessage(MakeCompletionWord(error, key), MakeCounted<EXERECVINFO>(bytes, overlapped),
                      overlapped));
}

void IoECompletionQueue::PostSend(uint32_t key, uint32_t error, int32_t bytes,
                                  _PER_IO_CONTEXT* overlapped) {
  Push(kIoECompletionSend, new IoEMessage(MakeCompletionWord(error, key),
                                          MakeCounted<EXESENDINFO>(bytes, overlapped), overlapped));
}

void IoECompletionQueue::PostAccept(uint32_t key, uint32_t error, int listenSocket,
                                    int acceptSocket, int32_t bytes,
                                    _PER_IO_CONTEXT* overlapped) {
  auto* record = new EXEACCEPTINFO();
  record->listenSocket = listenSocket;
  record->acceptSocket = acceptSocket;
  record->bytes = bytes;
  record->overlapped = overlapped;
  Push(kIoECompletionAccept, new IoEMessage(MakeCompletionWord(error, key), record, overlapped));
}

IoECompletionPort::IoECompletionPort(int queues) {
  for (int i = 0; i < queues; ++i) queues_.push_back(std::make_unique<IoECompletionQueue>(i));
}

IoECompletionPort* InvalidCompletionPort() {
  return reinterpret_cast<IoECompletionPort*>(static_cast<intptr_t>(-1));
}

// ---- the layer's process-wide state ----

namespace {

struct TransportSlot {
  IoEFakeTcpFactory factory;
  IoEFakeTcpFactory fallback;
  std::shared_ptr<IoEFakeTcpUnited> instance;
  int count = 0;
};

// lock guards everything here. Transport calls run outside it, on a reference.
struct Layer {
  CriticalSection lock;
  std::array<TransportSlot, kFakeTcpTypeCount> slots;
  // Shared data of the managers that started the layer, oldest first, with their
  // reference counts; the newest is the one the transports use.
  std::vector<std::pair<IoESharedServices*, int>> shared;
  int startups = 0;
  std::function<int64_t()> clock;
  bool manualTicks = false;
  std::set<IoECompletionPort*> ports;
  // The queue each socket was attached to, so a failed asynchronous connect can
  // still complete on it; with the serial of the socket attached.
  struct Attachment {
    IoECompletionQueue* queue;
    uint64_t serial;
  };
  std::unordered_map<int, Attachment> attached;
};

Layer& L() {
  static Layer layer;
  return layer;
}

IoESharedServices* CurrentSharedLocked() {
  return L().shared.empty() ? nullptr : L().shared.back().first;
}

// A call's reference on the transport named by a handle's type bits.
std::shared_ptr<IoEFakeTcpUnited> Transport(int s) {
  if (s == kFakeTcpInvalidSocket) return nullptr;
  return fakeTcpGetInstance(fakeTcpSocketType(s));
}

std::vector<std::shared_ptr<IoEFakeTcpUnited>> AllPresent() {
  std::vector<std::shared_ptr<IoEFakeTcpUnited>> out;
  for (int t = 0; t < kFakeTcpTypeCount; ++t) {
    if (auto u = fakeTcpGetInstance(t)) out.push_back(std::move(u));
  }
  return out;
}

}  // namespace

void fakeTcpRegisterTransport(int type, IoEFakeTcpFactory factory) {
  if (type < 0 || type >= kFakeTcpTypeCount) return;
  CritScope cs(&L().lock);
  L().slots[static_cast<size_t>(type)].factory = std::move(factory);
}

void fakeTcpSetDefaultTransport(int type, IoEFakeTcpFactory factory) {
  if (type < 0 || type >= kFakeTcpTypeCount) return;
  CritScope cs(&L().lock);
  L().slots[static_cast<size_t>(type)].fallback = std::move(factory);
}

bool fakeTcpCreateInstance(int type) {
  if (type < 0 || type >= kFakeTcpTypeCount) return false;
  IoEFakeTcpFactory factory;
  {
    CritScope cs(&L().lock);
    TransportSlot& slot = L().slots[static_cast<size_t>(type)];
    if (slot.count > 0) {
      ++slot.count;
      return true;
    }
    factory = slot.factory ? slot.factory : slot.fallback;
    if (!factory) return false;
  }
  std::shared_ptr<IoEFakeTcpUnited> made = factory();
  if (!made) return false;
  CritScope cs(&L().lock);
  TransportSlot& slot = L().slots[static_cast<size_t>(type)];
  if (slot.count++ == 0) slot.instance = std::move(made);
  return true;
}

std::shared_ptr<IoEFakeTcpUnited> fakeTcpGetInstance(int type) {
  if (type < 0 || type >= kFakeTcpTypeCount) return nullptr;
  CritScope cs(&L().lock);
  const TransportSlot& slot = L().slots[static_cast<size_t>(type)];
  return slot.count > 0 ? slot.instance : nullptr;
}

void fakeTcpReleaseInstance(int type) {
  if (type < 0 || type >= kFakeTcpTypeCount) return;
  std::shared_ptr<IoEFakeTcpUnited> doomed;
  {
    CritScope cs(&L().lock);
    TransportSlot& slot = L().slots[static_cast<size_t>(type)];
    if (slot.count == 0) return;
    if (--slot.count == 0) doomed = std::move(slot.instance);
  }
  // Deleted here, or when the last running call lets go of it.
}

uint64_t fakeTcpNewSocketSerial() {
  static std::atomic<uint64_t> last{0};
  return ++last;
}

void fakeTcpStartup(IoESharedServices* shared) {
  {
    CritScope cs(&L().lock);
    ++L().startups;
    bool known = false;
    for (auto& entry : L().shared) {
      if (entry.first == shared) {
        ++entry.second;
        known = true;
      }
    }
    if (!known && shared) L().shared.emplace_back(shared, 1);
  }
  for (int t = 0; t < kFakeTcpTypeCount; ++t) {
    if (!fakeTcpCreateInstance(t)) continue;
    if (auto u = fakeTcpGetInstance(t)) {
      IoESharedServices* current = nullptr;
      {
        CritScope cs(&L().lock);
        current = CurrentSharedLocked();
      }
      u->Init(current);
    }
  }
  if (CallBackThread* thread = CallBackThread::Instance(CallBackThread::kCreate)) thread->Start();
}

void fakeTcpCleanup(IoESharedServices* shared) {
  bool last = false;
  bool changed = false;
  IoESharedServices* next = nullptr;
  {
    CritScope cs(&L().lock);
    if (L().startups == 0) return;
    last = --L().startups == 0;
    IoESharedServices* before = CurrentSharedLocked();
    auto& list = L().shared;
    for (auto it = list.begin(); it != list.end(); ++it) {
      if (it->first == shared) {
        if (--it->second == 0) list.erase(it);
        break;
      }
    }
    next = CurrentSharedLocked();
    changed = before != next;
  }
  if (last) {
    // The thread's own reference went with its creation; this one stops it.
    if (CallBackThread* thread = CallBackThread::Instance(CallBackThread::kIfPresent)) {
      thread->Stop();
      CallBackThread::Instance(CallBackThread::kRelease);
    }
    for (auto& u : AllPresent()) u->Uninit();
  } else if (changed) {
    // No transport keeps the shared data of an engine that is going away.
    for (auto& u : AllPresent()) u->Init(next);
  }
  CallBackThread::Instance(CallBackThread::kRelease);
  for (int t = 0; t < kFakeTcpTypeCount; ++t) fakeTcpReleaseInstance(t);
}

int fakeTcpSocket(int type) {
  auto u = fakeTcpGetInstance(type);
  return u ? u->CreateSocket() : -1;
}

int fakeTcpSGSocket(uint16_t channel) {
  auto u = fakeTcpGetInstance(kFakeTcpSGRudp);
  return u ? u->CreateSGSocket(channel) : -1;
}

void fakeTcpCloseSocket(int s, bool abortive) {
  if (auto u = Transport(s)) u->CloseSocket(s, abortive);
  CritScope cs(&L().lock);
  L().attached.erase(s);
}

int fakeTcpBindMultiPort(int s, const char* ip, const uint16_t* ports, int count) {
  auto u = Transport(s);
  return u ? u->Bind(s, ip, ports, count) : -1;
}

int fakeTcpBind(int s, IoSession* carrier, uint16_t port, IoESender* target, int channel) {
  auto u = Transport(s);
  return u ? u->BindCarrier(s, carrier, port, target, channel) : -1;
}

int fakeTcpListen(int s, int reserve) {
  auto u = Transport(s);
  return u ? u->Listen(s, kFakeTcpListenPacketSize - reserve) : -1;
}

int fakeTcpSend(int s, OutBuffer* buffer) {
  auto u = Transport(s);
  return u ? u->Send(s, buffer) : -1;
}

int fakeTcpSendOnChannel(int s, OutBuffer* buffer) {
  auto u = Transport(s);
  return u ? u->SendOnChannel(s, buffer) : -1;
}

int fakeTcpGetSockName(int s, SocketAddress* out) {
  auto u = Transport(s);
  return u ? u->GetSockName(s, out) : -1;
}

int fakeTcpGetPeerName(int s, SocketAddress* out) {
  auto u = Transport(s);
  return u ? u->GetPeerName(s, out) : -1;
}

int fakeTcpSetSendBufferSize(int s, int size) {
  auto u = Transport(s);
  return u ? u->SetSendBufferSize(s, size) : -1;
}

int fakeTcpGetSendBufferSize(int s, int* size) {
  auto u = Transport(s);
  return u ? u->GetSendBufferSize(s, size) : -1;
}

int fakeTcpSetRecvBufferSize(int s, int size) {
  auto u = Transport(s);
  return u ? u->SetRecvBufferSize(s, size) : -1;
}

int fakeTcpGetRecvBufferSize(int s, int* size) {
  auto u = Transport(s);
  return u ? u->GetRecvBufferSize(s, size) : -1;
}

void fakeTcpOnReceiveFrom(int type, IoSession* carrier, const uint8_t* data, int length,
                          const sockaddr_storage* from) {
  if (auto u = fakeTcpGetInstance(type)) u->OnReceiveFrom(carrier, data, length, from);
}

void fakeTcpOnReceiveUnit(int type, IoSession* carrier, OutBuffer* unit, const uint8_t* data,
                          int length) {
  if (auto u = fakeTcpGetInstance(type)) u->OnReceiveUnit(carrier, unit, data, length);
}

void fakeTcpOnSend(int type, IoSession* carrier, int queued) {
  if (auto u = fakeTcpGetInstance(type)) u->OnSend(carrier, queued);
}

void fakeTcpOnExternalError(int type, IoSession* carrier) {
  if (auto u = fakeTcpGetInstance(type)) u->OnExternalError(carrier);
}

void fakeTcpCheckSockets(int value) {
  for (auto& u : AllPresent()) u->CheckSockets(value);
}

IoECompletionPort* createIoCompletionPort(int s, IoECompletionPort* port, uint32_t key,
                                          int threads) {
  if (s == kFakeTcpInvalidSocket) {
    if (port) return InvalidCompletionPort();
    auto* made = new IoECompletionPort(threads > 0 ? threads : 1);
    CritScope cs(&L().lock);
    L().ports.insert(made);
    return made;
  }
  if (!port || port == InvalidCompletionPort() || key == 0xFFFFFFFFu) return nullptr;
  IoECompletionQueue* queue = port->queue(static_cast<int>((key & 0xFFFFF) % port->size()));
  auto u = fakeTcpGetInstance(fakeTcpSocketType(static_cast<int>(key)));
  if (!u) return nullptr;
  IoECompletionQueue* attached = u->AssociateQueue(s, queue, key, threads);
  if (!attached) return nullptr;
  const uint64_t serial = u->SocketSerial(s);
  CritScope cs(&L().lock);
  L().attached[s] = Layer::Attachment{attached, serial};
  return port;
}

void closeIoCompletionPort(IoECompletionPort* port) {
  if (!port || port == InvalidCompletionPort()) return;
  {
    CritScope cs(&L().lock);
    L().ports.erase(port);
    for (auto it = L().attached.begin(); it != L().attached.end();) {
      bool mine = false;
      for (int i = 0; i < port->size(); ++i) mine = mine || it->second.queue == port->queue(i);
      it = mine ? L().attached.erase(it) : std::next(it);
    }
  }
  delete port;
}

bool postQueuedCompletionStatus(IoECompletionPort* port, uint32_t bytes, uint32_t key,
                                _PER_IO_CONTEXT* overlapped, int threadIndex) {
  if (!port || port == InvalidCompletionPort()) return false;
  if (key == 0xFFFFFFFFu) {
    if (threadIndex < 0 || threadIndex >= port->size()) return false;
    IoECompletionQueue* queue = port->queue(threadIndex);
    for (auto& u : AllPresent()) u->PostCompletion(queue, bytes, key, overlapped);
    queue->PostPosted(bytes, key, overlapped);
    return true;
  }
  auto u = fakeTcpGetInstance(fakeTcpSocketType(static_cast<int>(key)));
  return u && u->PostCompletion(nullptr, bytes, key, overlapped);
}

bool getQueuedCompletionStatus(IoECompletionPort* port, uint32_t* bytes, uint32_t* key,
                               _PER_IO_CONTEXT** overlapped, int /*timeoutMs*/, int threadNum) {
  if (!port || port == InvalidCompletionPort()) return false;
  if (threadNum < 0 || threadNum >= port->size()) return false;
  Message msg;
  if (!port->queue(threadNum)->Take(&msg)) return false;
  std::unique_ptr<IoEMessage> m(static_cast<IoEMessage*>(msg.data));
  if (!m) return false;
  const auto high = static_cast<uint32_t>(m->word >> 32);
  const auto low = static_cast<uint32_t>(m->word & 0xFFFFFFFFu);
  switch (msg.id) {
    case kIoECompletionPosted:
      *bytes = high;
      *key = low;
      *overlapped = m->overlapped;
      return true;
    case kIoECompletionConnect:
      *key = low;
      *bytes = high;
      *overlapped = m->record ? m->record->overlapped : m->overlapped;
      return true;
    case kIoECompletionRecv:
    case kIoECompletionRecvFrom:
    case kIoECompletionSend:
    case kIoECompletionAccept: {
      *key = low;
      *overlapped = m->record ? m->record->overlapped : m->overlapped;
      int32_t count = 0;
      if (auto* r = dynamic_cast<EXERECVINFO*>(m->record)) count = r->bytes;
      if (auto* r = dynamic_cast<EXESENDINFO*>(m->record)) count = r->bytes;
      if (auto* r = dynamic_cast<EXEACCEPTINFO*>(m->record)) count = r->bytes;
      if (high != 0) {
        *bytes = high;
        return false;
      }
      *bytes = static_cast<uint32_t>(count);
      return true;
    }
    default:
      return false;
  }
}

bool fakeTcpConnectEx(int s, const SocketAddress& peer, int reserve,
                      _PER_IO_CONTEXT* overlapped) {
  if (s == kFakeTcpInvalidSocket) return false;
  const int type = fakeTcpSocketType(s);
  if (type == kFakeTcpUnitedTcp || type == kFakeTcpSGRudp) {
    auto u = fakeTcpGetInstance(type);
    return u && u->connectEx(s, peer, kFakeTcpConnectPacketSize, overlapped);
  }
  if (type != kFakeTcpRudp && type != kFakeTcpPseudoTcp) return false;
  IoEWorker* worker = nullptr;
  {
    CritScope cs(&L().lock);
    IoESharedServices* shared = CurrentSharedLocked();
    worker = shared ? shared->GetConnectWorker() : nullptr;
  }
  if (!worker) return false;
  auto u = fakeTcpGetInstance(type);
  // The handle alone could name a socket made after this one was closed.
  const uint64_t serial = u ? u->SocketSerial(s) : 0;
  // The size table of the original only ever holds the default; a packet size is the
  // default less what the caller's path puts in front of every segment.
  const auto packetSize = static_cast<uint16_t>(kFakeTcpConnectPacketSize - reserve);
  worker->Post([s, serial, peer, packetSize, overlapped] {
    auto u = fakeTcpGetInstance(fakeTcpSocketType(s));
    if (u && u->DeferredConnect(s, serial, peer, packetSize, overlapped)) return;
    // A refused connect still completes, so the session does not wait for ever; a
    // socket closed meanwhile completes nothing more. Under the lock: the port may close.
    CritScope cs(&L().lock);
    auto it = L().attached.find(s);
    if (it != L().attached.end() && it->second.serial == serial)
      it->second.queue->PostConnect(static_cast<uint32_t>(s), 10054, overlapped);
  });
  return true;
}

bool fakeTcpAcceptEx(int listenSocket, int acceptSocket, uint32_t* bytes,
                     _PER_IO_CONTEXT* overlapped) {
  auto u = Transport(listenSocket);
  return u && u->AcceptEx(listenSocket, acceptSocket, bytes, overlapped);
}

int fakeTcpWSASend(int s, uint32_t* sent, uint32_t flags, _PER_IO_CONTEXT* overlapped) {
  auto u = Transport(s);
  return u ? u->WSASend(s, sent, flags, overlapped) : -1;
}

int fakeTcpWSARecv(int s, uint32_t* received, uint32_t* flags, _PER_IO_CONTEXT* overlapped) {
  auto u = Transport(s);
  return u ? u->WSARecv(s, received, flags, overlapped) : -1;
}

int fakeTcpWSARecvFrom(int s, uint32_t* received, uint32_t* flags,
                       _PER_IO_CONTEXT* overlapped) {
  auto u = Transport(s);
  return u ? u->WSARecvFrom(s, received, flags, overlapped) : -1;
}

int64_t fakeTcpNowMs() {
  std::function<int64_t()> clock;
  IoESharedServices* shared = nullptr;
  {
    CritScope cs(&L().lock);
    clock = L().clock;
    shared = CurrentSharedLocked();
  }
  if (clock) return clock();
  if (shared) return shared->NowMs();
  return static_cast<int64_t>(SystemTimeNanos() / 1000000);
}

void fakeTcpSetClock(std::function<int64_t()> clock) {
  CritScope cs(&L().lock);
  L().clock = std::move(clock);
}

void fakeTcpSetManualTicks(bool manual) {
  CritScope cs(&L().lock);
  L().manualTicks = manual;
}

bool fakeTcpManualTicks() {
  CritScope cs(&L().lock);
  return L().manualTicks;
}

void fakeTcpStepTicks() {
  const int64_t now = fakeTcpNowMs();
  for (auto& u : AllPresent()) u->OnTick(now);
}

bool fakeTcpWaitIdle(int timeoutMs) {
  const uint64_t deadline = SystemTimeNanos() + static_cast<uint64_t>(timeoutMs) * 1000000u;
  auto idleNow = [] {
    if (!CallBackThread::IdleNow()) return false;
    CritScope cs(&L().lock);
    for (IoECompletionPort* port : L().ports) {
      for (int i = 0; i < port->size(); ++i) {
        if (!port->queue(i)->Idle()) return false;
      }
    }
    return true;
  };
  // Two idle looks in a row: a send may hand a completion to a worker in between. Once
  // the first was idle the second is taken whatever the clock says: on a busy machine the
  // nap between them can outlast a short time-out.
  int streak = 0;
  for (;;) {
    streak = idleNow() ? streak + 1 : 0;
    if (streak >= 2) return true;
    if (streak == 0 && SystemTimeNanos() > deadline) return false;
    // Short naps: transport tests wait here after every step of their manual clock.
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
}

}  // namespace duv
