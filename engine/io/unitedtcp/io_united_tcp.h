#pragma once

// Transport type 1 of the emulated sockets: virtual stream connections inside carrier
// sessions that another manager holds (the P2P manager's TCP carriers). The carrier's
// owner feeds it the carrier payloads, send completions and errors; its messages leave
// through the carrier-send thread to the socket's IoESender. Each socket keeps at most
// one send's data in the carrier and asks its peer to stop above 512 KiB buffered. A send
// leaves as data messages that fit one carrier unit each, built in blocks of the
// transport's pool with room in front for the carrier's own header; received bytes wait in
// blocks of the same pool, or in the carrier's own buffer when it hands one over.
// lock_ guards the table, the name map and every socket; the carrier calls come from
// the carrier manager's threads, the socket calls from the callers' threads.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/duv_criticalsection.h"
#include "engine/io/faketcp/io_faketcp_socket.h"
#include "engine/io/unitedtcp/io_united_tcp_flow.h"

namespace duv {

class IoEResusetTcpUnited : public IoEFakeTcpUnited {
 public:
  static constexpr int kTableSize = 1024;
  // Room left in front of each data message for the carrier's header, written in place.
  static constexpr int kCarrierHeadRoom = 256;
  // A data message carries at most this many bytes, so that with the carrier's header it
  // fits one carrier unit; a larger send goes out as messages of even size.
  static constexpr size_t kMaxDataPayload = 32 * 1024;
  static constexpr size_t kPoolBlockSize = kCarrierHeadRoom + kUnitedDataHead + kMaxDataPayload;
  // Blocks kept for reuse across all sockets (8 MiB and a little more).
  static constexpr size_t kPoolBlocksKept = 256;
  enum : int {
    kIdle = 0,
    kListening = 3,
    kAccepting = 4,
    kConnecting = 7,
    kEstablished = 8,
    kBroken = 13,
  };

  // Makes this the transport of type 1 while no other is registered.
  static void RegisterDefault();

  IoEResusetTcpUnited();
  ~IoEResusetTcpUnited() override;

  bool Init(IoESharedServices* shared) override;
  void Uninit() override;
  int CreateSocket() override;
  void CloseSocket(int s, bool abortive) override;
  int Bind(int, const char*, const uint16_t*, int) override { return -1; }
  int BindCarrier(int s, IoSession* carrier, uint16_t port, IoESender* target,
                  int channel) override;
  int Listen(int s, int packetSize) override;
  int Send(int, OutBuffer*) override { return -1; }
  int GetSockName(int, SocketAddress*) override { return -1; }
  int GetPeerName(int, SocketAddress*) override { return -1; }
  void OnReceiveFrom(IoSession* carrier, const uint8_t* data, int length,
                     const sockaddr_storage* from) override;
  // A data message's bytes wait in `unit` itself until a receive takes them.
  void OnReceiveUnit(IoSession* carrier, OutBuffer* unit, const uint8_t* data,
                     int length) override;
  void OnSend(IoSession* carrier, int queued) override;
  void OnExternalError(IoSession* carrier) override;
  IoECompletionQueue* AssociateQueue(int s, IoECompletionQueue* queue, uint32_t key,
                                     int threads) override;
  bool PostCompletion(IoECompletionQueue* queue, uint32_t bytes, uint32_t key,
                      _PER_IO_CONTEXT* overlapped) override;
  bool connectEx(int s, const SocketAddress& peer, uint16_t packetSize,
                 _PER_IO_CONTEXT* overlapped) override;
  bool AcceptEx(int listenSocket, int acceptSocket, uint32_t* bytes,
                _PER_IO_CONTEXT* overlapped) override;
  int WSASend(int s, uint32_t* sent, uint32_t flags, _PER_IO_CONTEXT* overlapped) override;
  int WSARecv(int s, uint32_t* received, uint32_t* flags, _PER_IO_CONTEXT* overlapped) override;
  int WSARecvFrom(int, uint32_t*, uint32_t*, _PER_IO_CONTEXT*) override { return -1; }

  // The state of a socket, -1 for none (tests and diagnostics).
  int StateOf(int s);

 private:
  struct Accept {
    uint32_t listening = kUnitedNoHandle;
    uint32_t accepting = kUnitedNoHandle;
    _PER_IO_CONTEXT* overlapped = nullptr;
  };
  struct Socket {
    explicit Socket(std::shared_ptr<IoBlockPool> pool) : flow(std::move(pool)) {}
    uint32_t handle = kUnitedNoHandle;
    uint32_t peer = kUnitedNoHandle;
    int state = kIdle;
    IoEFakeTcpCarrier carrier;
    int port = -1;
    IoESender* target = nullptr;
    int channel = 0;
    IoECompletionQueue* queue = nullptr;
    _PER_IO_CONTEXT* connect = nullptr;
    std::string name;
    std::deque<Accept> accepts;
    std::deque<_PER_IO_CONTEXT*> sends;
    std::deque<_PER_IO_CONTEXT*> receives;
    UnitedTcpFlow flow;
  };

  Socket* FindLocked(int s);
  Socket* FindByHandleLocked(uint32_t handle) { return FindLocked(static_cast<int>(handle)); }
  // Queues a message for the socket's carrier; false when the carrier-send thread is gone.
  bool PostLocked(Socket* s, const std::vector<uint8_t>& bytes);
  // Queues one data message with `length` bytes of `data` for the socket's carrier.
  bool PostDataLocked(Socket* s, const uint8_t* data, size_t length);
  void FailPendingLocked(Socket* s);
  void BreakLocked(Socket* s);
  // Sends the oldest pending send as a data message and completes it.
  void SendDataLocked(Socket* s, _PER_IO_CONTEXT* overlapped);
  // Fills pending receives from the buffered segments.
  void FillReceivesLocked(Socket* s);
  size_t TakeLocked(Socket* s, _PER_IO_CONTEXT* overlapped);
  void OnConnectRequest(const IoEFakeTcpCarrier& carrier, const UnitedMessage& m);
  // One carrier payload; a data message's bytes are kept in `unit` when it is given.
  void OnPayload(IoSession* carrier, OutBuffer* unit, const uint8_t* data, int length);

  CriticalSection lock_;
  // Outlives the transport while its buffers are on their way.
  const std::shared_ptr<IoBlockPool> pool_;
  IoESharedServices* shared_ = nullptr;
  bool started_ = false;
  std::vector<std::unique_ptr<Socket>> table_;
  std::map<std::string, uint32_t> names_;
};

}  // namespace duv
