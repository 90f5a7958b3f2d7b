#pragma once

// United TCP: virtual stream connections inside a carrier session. This file holds the
// carrier messages (connect request and accept, close, stop/go flow, data) and one
// connection's flow state as protocol cores without I/O: the transport feeds them what
// arrives and sends what they ask for.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "engine/io/io_block_pool.h"
#include "engine/io/io_out_buffer.h"

namespace duv {

enum : uint8_t {
  kUnitedConnectRequest = 1,
  kUnitedConnectAccept = 2,
  kUnitedClose = 3,
  kUnitedFlow = 4,
  kUnitedData = 5,
};
constexpr uint32_t kUnitedNoHandle = 0xFFFFFFFFu;
// A data message's command byte and two handles, in front of its bytes.
constexpr size_t kUnitedDataHead = 9;

struct UnitedMessage {
  uint8_t command = 0;
  uint32_t sender = kUnitedNoHandle;
  uint32_t receiver = kUnitedNoHandle;
  uint16_t port = 0;      // connect request and accept
  std::string name;       // connect request, accept and close
  uint8_t flag = 0;       // flow: 0 stop, 1 go
  size_t dataOffset = 0;  // data: the bytes run to the end of the payload
  size_t dataLength = 0;
};

std::vector<uint8_t> WriteUnitedConnect(uint8_t command, uint32_t sender, uint32_t receiver,
                                        uint16_t port, const std::string& name);
std::vector<uint8_t> WriteUnitedClose(uint32_t sender, uint32_t receiver, const std::string& name);
std::vector<uint8_t> WriteUnitedFlow(uint32_t sender, uint32_t receiver, bool go);
std::vector<uint8_t> WriteUnitedData(uint32_t sender, uint32_t receiver, const uint8_t* data,
                                     size_t length);
// Writes a data message's kUnitedDataHead bytes; its data follows them.
void WriteUnitedDataHead(uint8_t* out, uint32_t sender, uint32_t receiver);
// False for an unknown command or a message that runs short.
bool ReadUnitedMessage(const uint8_t* data, size_t length, UnitedMessage* out);

// One connection's receive buffer and send gate.
// Not locked: the transport's lock guards it with its socket.
class UnitedTcpFlow {
 public:
  // The received bytes wait in blocks of `pool`, filled end to end whatever the messages'
  // sizes. The default pool is the flow's own.
  UnitedTcpFlow();
  explicit UnitedTcpFlow(std::shared_ptr<IoBlockPool> pool);
  ~UnitedTcpFlow();
  UnitedTcpFlow(const UnitedTcpFlow&) = delete;
  UnitedTcpFlow& operator=(const UnitedTcpFlow&) = delete;

  static constexpr size_t kStopAbove = 0x80000;  // buffered bytes before stop is sent
  static constexpr size_t kGoAtOrBelow = 0x40000;
  // A peer that ignores stop cannot grow the buffer beyond this: the connection breaks.
  // An honest peer's data keeps arriving after a stop for as long as the carrier still
  // holds it (its kernel send and receive buffers, tens of MiB on loopback), so the cap
  // lies well above that.
  static constexpr size_t kHardCap = 64u << 20;
  // The carrier counts as drained with this many buffers or fewer still in it.
  static constexpr int kCarrierDrained = 2;

  enum class Signal { kNone, kStop, kGo };

  // Data from the peer, copied into the pool's blocks; `broken` when the peer went past
  // the hard cap (or no memory was left to hold it).
  void OnData(const uint8_t* data, size_t length, bool* broken);
  // Data from the peer lying in `unit`, a buffer that the carrier filled with this
  // message alone: kept in place by a reference, not copied. The hard cap counts the
  // whole buffer, so a peer cannot pin much memory with little data.
  void OnUnit(OutBuffer* unit, const uint8_t* data, size_t length, bool* broken);
  // Once the receives waiting were served with the new data: kStop when a stop must be
  // sent now. Judged after them, so data they take at once never asks for a stop (a stop
  // followed by the go of the same receive would reach the peer as go, then stop).
  Signal StopIfFull();
  // Fills a receive of `room` bytes, oldest bytes first; a segment larger than the room
  // is split, so a small receive never stalls. kGo when a go must be sent now.
  Signal Take(uint8_t* out, size_t room, size_t* taken);
  size_t buffered() const { return buffered_; }

  // The send gate: one data segment at a time in the carrier, none while the peer has
  // asked to stop. True when a send may leave now (and the gate closes behind it).
  bool TrySend();
  // The carrier's send completion with the buffers it still holds: true when the gate
  // reopened and a pending send may leave.
  bool OnCarrierSend(int queued);
  // A flow message from the peer: true when a go reopened the gate for a pending send.
  bool OnFlow(bool go);
  bool peerPaused() const { return peerPaused_; }

 private:
  // What a held unit costs beyond its bytes (its buffer object and its entry here).
  static constexpr size_t kUnitOverhead = 128;

  // Blocks, oldest first: the bytes of each run from `begin` to `end`. A block of the
  // pool when `unit` is null, else bytes inside a held unit, which costs `charge`.
  struct Block {
    uint8_t* bytes;
    size_t begin;
    size_t end;
    OutBuffer* unit;
    size_t charge;
  };
  void Drop(const Block& b);

  std::shared_ptr<IoBlockPool> pool_;
  std::deque<Block> blocks_;
  size_t buffered_ = 0;
  // The memory the buffered bytes hold, weighed against the hard cap.
  size_t charged_ = 0;
  bool pauseSent_ = false;
  bool maySend_ = true;
  bool peerPaused_ = false;
};

}  // namespace duv
