/*
 * Keeps bytes in a circular array described by read_position_ and data_length_; the write position
 * is derived from the two. Public methods take crit_ and the Locked helpers rely on it being held.
 * Read and Write copy through those helpers and then move the counters, while in-place users fetch
 * a window and report what they used through the matching Consume call. A change away from empty
 * or full posts an event to the owner thread.
 */
#include "engine/base/duv_fifobuffer.h"

#include <algorithm>
#include <cstring>

#include "engine/base/duv_thread.h"

namespace duv {

FifoBuffer::FifoBuffer(size_t capacity)
    : buffer_(std::make_unique<std::uint8_t[]>(capacity)),
      capacity_(capacity),
      owner_(Thread::Current()) {}

FifoBuffer::~FifoBuffer() {
  // Drop our events before the members go, not only later in the handler base.
  if (owner_) owner_->Clear(this);
}

bool FifoBuffer::GetBuffered(size_t* data_len) const {
  CritScope lock(&crit_);
  if (data_len) *data_len = data_length_;
  return true;
}

size_t FifoBuffer::Capacity() const {
  CritScope lock(&crit_);
  return capacity_;
}

// Copying through ReadOffsetLocked straightens wrapped data, so it starts at index 0 of the new
// array and read_position_ must go back to 0. Windows handed out earlier point into the freed
// array.
bool FifoBuffer::SetCapacity(size_t capacity) {
  CritScope lock(&crit_);
  if (capacity < data_length_) return false;
  if (capacity == capacity_) return true;
  auto buffer = std::make_unique<std::uint8_t[]>(capacity);
  size_t copied = 0;
  ReadOffsetLocked(buffer.get(), data_length_, 0, &copied);
  buffer_ = std::move(buffer);
  capacity_ = capacity;
  read_position_ = 0;
  return true;
}

StreamResult FifoBuffer::ReadOffset(void* buffer, size_t n, size_t offset, size_t* read) {
  CritScope lock(&crit_);
  return ReadOffsetLocked(buffer, n, offset, read);
}

StreamResult FifoBuffer::WriteOffset(const void* data, size_t n, size_t offset, size_t* written) {
  CritScope lock(&crit_);
  return WriteOffsetLocked(data, n, offset, written);
}

StreamResult FifoBuffer::ReadOffsetLocked(void* buffer, size_t n, size_t offset,
                                          size_t* read) const {
  // Held bytes stay readable after Close; the end of the stream is reported only once the offset
  // lies beyond them.
  if (offset >= data_length_) return GetState() == SS_OPEN ? SR_BLOCK : SR_EOS;
  if (!buffer && n) return SR_ERROR;
  // With capacity 8, read position 6 and 5 bytes held, offset 1 and n 10 give start 7 and count 4:
  // one byte from the end of the array, then three from its front.
  const size_t start = Wrap(read_position_ + offset);
  const size_t count = std::min(data_length_ - offset, n);
  const size_t first = std::min(count, capacity_ - start);
  auto* out = static_cast<std::uint8_t*>(buffer);
  if (first) std::memcpy(out, buffer_.get() + start, first);
  if (count > first) std::memcpy(out + first, buffer_.get(), count - first);
  if (read) *read = count;
  return SR_SUCCESS;
}

StreamResult FifoBuffer::WriteOffsetLocked(const void* data, size_t n, size_t offset,
                                           size_t* written) {
  if (GetState() == SS_CLOSED) return SR_EOS;
  // Testing offset alone first keeps the following sum from overflowing. A ring of zero capacity
  // also stops here.
  if (offset >= capacity_ || data_length_ + offset >= capacity_) return SR_BLOCK;
  if (!data && n) return SR_ERROR;
  const size_t start = Wrap(data_length_ + offset + read_position_);
  const size_t count = std::min(capacity_ - data_length_ - offset, n);
  const size_t first = std::min(count, capacity_ - start);
  const auto* in = static_cast<const std::uint8_t*>(data);
  if (first) std::memcpy(buffer_.get() + start, in, first);
  if (count > first) std::memcpy(buffer_.get(), in + first, count - first);
  if (written) *written = count;
  return SR_SUCCESS;
}

StreamState FifoBuffer::GetState() const { return state_.load(); }

StreamResult FifoBuffer::Read(void* buffer, size_t buffer_len, size_t* read, int*) {
  CritScope lock(&crit_);
  // Taken before the counters move, since only the step from full to not full posts SE_WRITE.
  // Later reads from a partly filled ring post nothing.
  const bool was_full = data_length_ == capacity_;
  size_t count = 0;
  const StreamResult result = ReadOffsetLocked(buffer, buffer_len, 0, &count);
  if (result == SR_SUCCESS) {
    read_position_ = Wrap(read_position_ + count);
    data_length_ -= count;
    if (read) *read = count;
    if (was_full && count) PostEvent(SE_WRITE);
  }
  return result;
}

StreamResult FifoBuffer::Write(const void* data, size_t data_len, size_t* written, int*) {
  CritScope lock(&crit_);
  const bool was_empty = data_length_ == 0;
  size_t count = 0;
  const StreamResult result = WriteOffsetLocked(data, data_len, 0, &count);
  if (result == SR_SUCCESS) {
    data_length_ += count;
    if (written) *written = count;
    if (was_empty && count) PostEvent(SE_READ);
  }
  return result;
}

void FifoBuffer::Close() {
  CritScope lock(&crit_);
  state_ = SS_CLOSED;
}

const void* FifoBuffer::GetReadData(size_t* data_len) {
  CritScope lock(&crit_);
  // With capacity 8, read position 6 and 5 bytes held, the window is 2 bytes; consuming them wraps
  // the position to 0, and the next call offers the other 3.
  if (data_len) {
    // Only up to the end of the array when the held bytes wrap.
    *data_len = capacity_ < read_position_ + data_length_ ? capacity_ - read_position_
                                                          : data_length_;
  }
  return buffer_.get() + read_position_;
}

void FifoBuffer::ConsumeReadData(size_t used) {
  CritScope lock(&crit_);
  // More than is held would corrupt the ring; it can only be a caller's slip.
  used = std::min(used, data_length_);
  const bool was_full = data_length_ == capacity_;
  read_position_ = Wrap(read_position_ + used);
  data_length_ -= used;
  if (was_full && used) PostEvent(SE_WRITE);
}

void* FifoBuffer::GetWriteBuffer(size_t* buf_len) {
  CritScope lock(&crit_);
  if (GetState() == SS_CLOSED) {
    if (buf_len) *buf_len = 0;
    return nullptr;
  }
  // An empty ring restarts at the front, so the window is as large as it can be.
  if (data_length_ == 0) read_position_ = 0;
  const size_t start = Wrap(read_position_ + data_length_);
  // When the held bytes reach or pass the array's end, the free room is the gap before
  // read_position_. With capacity 8, position 6 and 5 bytes held, start is 3 and the window is 3;
  // a full ring gives 0.
  if (buf_len) {
    *buf_len = (data_length_ && read_position_ >= start) ? read_position_ - start
                                                          : capacity_ - start;
  }
  return buffer_.get() + start;
}

// Makes bytes readable that were placed through GetWriteBuffer or WriteOffset; it copies nothing,
// so they must already be in place.
void FifoBuffer::ConsumeWriteBuffer(size_t used) {
  CritScope lock(&crit_);
  // Committing more than the free room would overrun the held data.
  used = std::min(used, capacity_ - data_length_);
  const bool was_empty = data_length_ == 0;
  data_length_ += used;
  if (was_empty && used) PostEvent(SE_READ);
}

bool FifoBuffer::GetWriteRemaining(size_t* size) const {
  CritScope lock(&crit_);
  if (size) *size = capacity_ - data_length_;
  return true;
}

void FifoBuffer::PostEvent(int events) {
  // Posted under crit_: the owner learns of the transitions in their order.
  if (owner_) owner_->Post(this, MSG_STREAM_EVENT, new StreamEventData(events, 0));
}

}  // namespace duv
