/*
 * Keeps unread bytes between a read and a write position in one heap block. The write methods get
 * their room from ReserveWriteBuffer, which calls Resize when the tail is too short, and Resize
 * packs the unread bytes at offset 0. A pointer into the buffer is therefore good only while
 * ChangeCount stays the same.
 */
#include "engine/base/duv_bytebuffer.h"

#include <algorithm>
#include <cstring>

namespace duv {

namespace {
constexpr size_t kDefaultCapacity = 4096;
}

ByteBuffer::ByteBuffer(ByteOrder order)
    : data_(std::make_unique<std::uint8_t[]>(kDefaultCapacity)),
      capacity_(kDefaultCapacity),
      order_(order) {}

ByteBuffer::ByteBuffer(const std::uint8_t* data, size_t len)
    : data_(std::make_unique<std::uint8_t[]>(len)), capacity_(len), order_(ORDER_NETWORK) {
  if (data && len) {
    std::memcpy(data_.get(), data, len);
    write_position_ = len;
  }
}

ByteBuffer::~ByteBuffer() = default;

bool ByteBuffer::ReadUInt8(std::uint8_t* value) {
  if (!value || read_position_ >= write_position_) return false;
  *value = data_[read_position_++];
  return true;
}

void ByteBuffer::WriteUInt8(std::uint8_t value) { *ReserveWriteBuffer(1) = value; }

void ByteBuffer::WriteUInt16(std::uint16_t value) {
  std::uint8_t* out = ReserveWriteBuffer(2);
  if (order_ == ORDER_NETWORK) {
    out[0] = static_cast<std::uint8_t>(value >> 8);
    out[1] = static_cast<std::uint8_t>(value);
  } else {
    std::memcpy(out, &value, sizeof value);
  }
}

void ByteBuffer::WriteUInt32(std::uint32_t value) {
  std::uint8_t* out = ReserveWriteBuffer(4);
  if (order_ == ORDER_NETWORK) {
    out[0] = static_cast<std::uint8_t>(value >> 24);
    out[1] = static_cast<std::uint8_t>(value >> 16);
    out[2] = static_cast<std::uint8_t>(value >> 8);
    out[3] = static_cast<std::uint8_t>(value);
  } else {
    std::memcpy(out, &value, sizeof value);
  }
}

void ByteBuffer::WriteBytes(const std::uint8_t* data, size_t len) {
  // With no bytes to add, data may be null and the buffer is neither moved nor grown.
  if (!len) return;
  std::memcpy(ReserveWriteBuffer(len), data, len);
}

std::uint8_t* ByteBuffer::ReserveWriteBuffer(size_t n) {
  // Only the tail behind the write position counts as room. With capacity 4096, write position
  // 4000, read position 3000 and n 200, the tail is 96, so Resize(1200) slides the 1000 unread
  // bytes to the start without allocating.
  if (capacity_ - write_position_ < n) Resize(Length() + n);
  std::uint8_t* start = data_.get() + write_position_;
  write_position_ += n;
  return start;
}

void ByteBuffer::Resize(size_t n) {
  const size_t unread = Length();
  if (capacity_ < n) {
    // Growing by half spares repeated small appends a copy each: asking for 4097 bytes at capacity
    // 4096 gives 6144.
    const size_t capacity = std::max(n, capacity_ * 3 / 2);
    auto data = std::make_unique<std::uint8_t[]>(capacity);
    if (unread) std::memcpy(data.get(), Data(), unread);
    data_ = std::move(data);
    capacity_ = capacity;
  } else if (unread) {
    // Source and destination lie in the same block and may overlap, which memcpy does not allow.
    std::memmove(data_.get(), Data(), unread);
  }
  read_position_ = 0;
  write_position_ = unread;
  ++change_count_;
}

bool ByteBuffer::Consume(size_t n) {
  if (Length() < n) return false;
  read_position_ += n;
  return true;
}

}  // namespace duv
