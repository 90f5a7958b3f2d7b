/*
 * Encodes and decodes the messages of virtual connections on a carrier, and keeps one connection's
 * receive queue and send gate. Received bytes enter the queue by copy or as a reference to a
 * carrier buffer; Take hands them out in order and gives their storage back. Of the two counters,
 * buffered_ counts unread bytes and decides stop and go, while charged_ is weighed against the
 * hard cap. The send gate shares no state with the queue.
 */
#include "engine/io/unitedtcp/io_united_tcp_flow.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>

#include "engine/base/duv_bytestream.h"
#include "engine/base/duv_memorystream.h"

namespace duv {

namespace {

std::vector<uint8_t> Written(const std::function<void(ByteStream&)>& write) {
  MemoryStream s;
  write(s);
  return std::vector<uint8_t>(s.GetBuffer(), s.GetBuffer() + s.Size());
}

}  // namespace

std::vector<uint8_t> WriteUnitedConnect(uint8_t command, uint32_t sender, uint32_t receiver,
                                        uint16_t port, const std::string& name) {
  return Written([&](ByteStream& s) {
    s.WriteUInt8(command);
    s.WriteUInt32(sender);
    s.WriteUInt32(receiver);
    s.WriteUInt16(port);
    s.WriteString(name);
  });
}

std::vector<uint8_t> WriteUnitedClose(uint32_t sender, uint32_t receiver, const std::string& name) {
  return Written([&](ByteStream& s) {
    s.WriteUInt8(kUnitedClose);
    s.WriteUInt32(sender);
    s.WriteUInt32(receiver);
    s.WriteString(name);
  });
}

std::vector<uint8_t> WriteUnitedFlow(uint32_t sender, uint32_t receiver, bool go) {
  return Written([&](ByteStream& s) {
    s.WriteUInt8(kUnitedFlow);
    s.WriteUInt32(sender);
    s.WriteUInt32(receiver);
    s.WriteUInt8(go ? 1 : 0);
  });
}

void WriteUnitedDataHead(uint8_t* out, uint32_t sender, uint32_t receiver) {
  ByteStream s(out, kUnitedDataHead, false);
  s.WriteUInt8(kUnitedData);
  s.WriteUInt32(sender);
  s.WriteUInt32(receiver);
}

std::vector<uint8_t> WriteUnitedData(uint32_t sender, uint32_t receiver, const uint8_t* data,
                                     size_t length) {
  // Null data gives a bare head, whatever `length` says.
  std::vector<uint8_t> out(kUnitedDataHead + (data ? length : 0));
  WriteUnitedDataHead(out.data(), sender, receiver);
  if (data && length) std::memcpy(out.data() + kUnitedDataHead, data, length);
  return out;
}

bool ReadUnitedMessage(const uint8_t* data, size_t length, UnitedMessage* out) {
  static const uint8_t kNothing = 0;
  ByteStream s(data ? data : &kNothing, data ? length : 0);
  // Short reads are kept, not raised: refusing a cut message costs what reading one does.
  s.KeepReadFailures();
  // Parsed into a local, so `*out` stays untouched when the message is refused.
  UnitedMessage m;
  s.ReadUInt8(&m.command);
  if (m.command < kUnitedConnectRequest || m.command > kUnitedData) return false;
  s.ReadUInt32(&m.sender);
  s.ReadUInt32(&m.receiver);
  switch (m.command) {
    case kUnitedConnectRequest:
    case kUnitedConnectAccept:
      s.ReadUInt16(&m.port);
      s.ReadString(&m.name);
      break;
    case kUnitedClose:
      s.ReadString(&m.name);
      break;
    case kUnitedFlow:
      s.ReadUInt8(&m.flag);
      break;
    // Just kUnitedData gets here, by the range check above. A 12-byte message has its data at
    // offset 9 and 3 bytes of it.
    default:
      m.dataOffset = s.Tell();
      m.dataLength = length - m.dataOffset;
      break;
  }
  if (s.failed()) return false;
  *out = std::move(m);
  return true;
}

namespace {
// A flow without a pool of the transport's keeps a few blocks of its own.
constexpr size_t kOwnBlockSize = 32 * 1024;
constexpr size_t kOwnBlocksKept = 4;
}  // namespace

UnitedTcpFlow::UnitedTcpFlow()
    : UnitedTcpFlow(std::make_shared<IoBlockPool>(kOwnBlockSize, kOwnBlocksKept)) {}

UnitedTcpFlow::UnitedTcpFlow(std::shared_ptr<IoBlockPool> pool) : pool_(std::move(pool)) {}

UnitedTcpFlow::~UnitedTcpFlow() {
  for (const Block& b : blocks_) Drop(b);
}

// Gives back the storage and nothing else: counters and queue are the caller's to adjust.
void UnitedTcpFlow::Drop(const Block& b) {
  if (b.unit) {
    b.unit->Release();
  } else {
    pool_->Give(b.bytes);
  }
}

void UnitedTcpFlow::OnData(const uint8_t* data, size_t length, bool* broken) {
  *broken = false;
  if (length == 0 || !data) return;
  if (charged_ + length > kHardCap) {
    *broken = true;
    return;
  }
  const size_t blockSize = pool_->block_size();
  size_t copied = 0;
  while (copied < length) {
    // A held unit is not pool memory, so bytes after one start a fresh block. With 30 KiB in a 32
    // KiB block, a 5 KiB message puts 2 KiB there and 3 KiB in the next.
    if (blocks_.empty() || blocks_.back().unit || blocks_.back().end == blockSize) {
      uint8_t* bytes = pool_->Take();
      if (!bytes) {
        *broken = true;
        break;
      }
      blocks_.push_back(Block{bytes, 0, 0, nullptr, 0});
    }
    Block& last = blocks_.back();
    const size_t n = std::min(length - copied, blockSize - last.end);
    std::memcpy(last.bytes + last.end, data + copied, n);
    last.end += n;
    copied += n;
  }
  // When the pool runs out midway, the part already copied is counted, so the counters still match
  // the blocks.
  buffered_ += copied;
  charged_ += copied;
}

void UnitedTcpFlow::OnUnit(OutBuffer* unit, const uint8_t* data, size_t length, bool* broken) {
  *broken = false;
  if (length == 0 || !data) return;
  uint8_t* const start = unit ? unit->GetData() : nullptr;
  const auto size = static_cast<size_t>(unit ? std::max(unit->GetSize(), 0) : 0);
  // Bytes that do not lie inside the unit are kept as a copy.
  if (!start || data < start || static_cast<size_t>(data - start) > size ||
      length > size - static_cast<size_t>(data - start)) {
    OnData(data, length, broken);
    return;
  }
  // One byte in a 64 KiB unit without head room is charged 65,664 bytes, though buffered_ grows by
  // 1.
  const size_t charge = static_cast<size_t>(std::max(unit->HeadRoom(), 0)) + size + kUnitOverhead;
  if (charged_ + charge > kHardCap) {
    *broken = true;
    return;
  }
  // Referenced after the cap check, so a refused unit is not held. Drop releases it.
  unit->AddRef();
  const auto at = static_cast<size_t>(data - start);
  blocks_.push_back(Block{start, at, at + length, unit, charge});
  buffered_ += length;
  charged_ += charge;
}

UnitedTcpFlow::Signal UnitedTcpFlow::StopIfFull() {
  // Asked once per pause: 524,288 buffered bytes pass, 524,289 ask for a stop, and more data stays
  // silent until Take reports the go.
  if (pauseSent_ || buffered_ <= kStopAbove) return Signal::kNone;
  pauseSent_ = true;
  return Signal::kStop;
}

UnitedTcpFlow::Signal UnitedTcpFlow::Take(uint8_t* out, size_t room, size_t* taken) {
  *taken = 0;
  while (!blocks_.empty() && *taken < room) {
    Block& front = blocks_.front();
    const size_t n = std::min(room - *taken, front.end - front.begin);
    std::memcpy(out + *taken, front.bytes + front.begin, n);
    *taken += n;
    front.begin += n;
    // Pool bytes leave the charge as they are read; a unit keeps its whole charge until its last
    // byte is gone, since its memory stays held till then.
    if (!front.unit) charged_ -= n;
    if (front.begin == front.end) {
      charged_ -= front.charge;
      Drop(front);
      blocks_.pop_front();
    }
  }
  buffered_ -= *taken;
  // Half the stop mark, so small reads around one level do not make stop and go alternate.
  if (pauseSent_ && buffered_ <= kGoAtOrBelow) {
    pauseSent_ = false;
    return Signal::kGo;
  }
  return Signal::kNone;
}

bool UnitedTcpFlow::TrySend() {
  if (!maySend_ || peerPaused_) return false;
  maySend_ = false;
  return true;
}

bool UnitedTcpFlow::OnCarrierSend(int queued) {
  if (queued > kCarrierDrained) return false;
  // Opened even while the peer is paused, so that OnFlow can let a send go at once.
  maySend_ = true;
  return !peerPaused_;
}

bool UnitedTcpFlow::OnFlow(bool go) {
  peerPaused_ = !go;
  // After a go the oldest pending send may leave at once, not a carrier completion later.
  return go && maySend_;
}

}  // namespace duv
