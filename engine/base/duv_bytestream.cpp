/*
 * Moves typed fields and raw bytes through a buffer at one position shared by reads and writes.
 * What the inline paths of the header cannot do directly comes to the ThroughStream methods here,
 * which loop over the virtual Read and Write. Short input ends in ReadFailed, which throws or
 * records the failure, while short output and bad positions throw. Direct writes may leave size_
 * behind position_, so the size queries use EndOfData and SetPosition settles size_ first.
 */
#include "engine/base/duv_bytestream.h"

#include <algorithm>
#include <limits>

namespace duv {

ByteStream::ByteStream() = default;

ByteStream::ByteStream(void* buffer, size_t len, bool read_only)
    : buffer_(static_cast<std::uint8_t*>(buffer)),
      capacity_(len),
      size_(len),
      read_only_(read_only),
      direct_(true) {
  // Derived from capacity_, read_only_ and direct_, so it runs once they are set; left at 0, it
  // would send every write through the virtual Write.
  UpdateDirectWriteEnd();
}

// Read-only: Write refuses data, so the buffer is never written through.
ByteStream::ByteStream(const void* buffer, size_t len)
    : ByteStream(const_cast<void*>(buffer), len, true) {}

ByteStream::~ByteStream() = default;

StreamResult ByteStream::Read(void* buffer, size_t buffer_len, size_t* read, int*) {
  // The position may lie beyond size_ after direct writes; returning here also keeps the
  // subtraction below from wrapping.
  if (position_ >= size_) return SR_EOS;
  const size_t n = std::min(size_ - position_, buffer_len);
  if (n) std::memcpy(buffer, buffer_ + position_, n);
  position_ += n;
  if (read) *read = n;
  return SR_SUCCESS;
}

StreamResult ByteStream::Write(const void* data, size_t data_len, size_t* written, int*) {
  // Null data passes even on a read-only stream, because Skip moves the position that way.
  if (data && read_only_) return SR_ERROR;
  if (position_ >= capacity_) return SR_EOS;
  const size_t n = std::min(capacity_ - position_, data_len);
  // Without data the bytes are only passed over (Skip).
  if (data && n) std::memcpy(buffer_ + position_, data, n);
  position_ += n;
  if (position_ > size_) size_ = position_;
  if (written) *written = n;
  return SR_SUCCESS;
}

bool ByteStream::SetPosition(size_t position) {
  // Must come before the position changes: with size_ 10 and position 14 after direct writes,
  // going back to 0 would otherwise drop the last 4 bytes from the valid data.
  SettleSize();
  if (position > size_) throw kStreamPositionFailure;
  position_ = position;
  return true;
}

bool ByteStream::GetPosition(size_t* position) const {
  if (position) *position = position_;
  return true;
}

bool ByteStream::GetSize(size_t* size) const {
  if (size) *size = EndOfData();
  return true;
}

bool ByteStream::GetAvailable(size_t* size) const {
  if (size) *size = EndOfData() - position_;
  return true;
}

bool ByteStream::ReserveSize(size_t size) { return capacity_ >= size; }

void ByteStream::ReplaceBuffer(std::uint8_t* buffer, size_t capacity) {
  buffer_ = buffer;
  capacity_ = capacity;
  // The cached limit still belongs to the old buffer; kept, it could let direct writes run past a
  // smaller new one.
  UpdateDirectWriteEnd();
}

// Ending the input at EndOfData makes the inline readers miss their direct path, so later reads
// arrive at the methods that look at failed_.
void ByteStream::ReadFailed() {
  if (!keep_failures_) throw kStreamReadFailure;
  failed_ = true;
  // Nothing more is read from a stream that failed: its fields no longer line up.
  if (direct_) position_ = EndOfData();
}

void ByteStream::ReadBytesThroughStream(void* destination, size_t n) {
  auto* out = static_cast<std::uint8_t*>(destination);
  if (failed_) {
    std::memset(out, 0, n);
    return;
  }
  size_t done = 0;
  while (done < n) {
    size_t got = 0;
    // A success that delivers no bytes counts as a failure too, or the loop would never end.
    if (Read(out + done, n - done, &got, nullptr) != SR_SUCCESS || got == 0) {
      // Clears the bytes already copied as well: a 4-byte read with 2 bytes left yields 0, not
      // half a value.
      if (keep_failures_) std::memset(out, 0, n);
      ReadFailed();
      return;
    }
    done += got;
  }
}

void ByteStream::WriteBytesThroughStream(const void* data, size_t n) {
  const auto* in = static_cast<const std::uint8_t*>(data);
  size_t done = 0;
  while (done < n) {
    size_t put = 0;
    if (Write(in + done, n - done, &put, nullptr) != SR_SUCCESS || put == 0) {
      throw kStreamWriteFailure;
    }
    done += put;
  }
}

void ByteStream::WriteInt8(std::int8_t value) { WriteBytes(&value, sizeof value); }
void ByteStream::WriteUInt8(std::uint8_t value) { WriteBytes(&value, sizeof value); }
void ByteStream::WriteUInt16(std::uint16_t value) { WriteBytes(&value, sizeof value); }
void ByteStream::WriteInt32(std::int32_t value) { WriteBytes(&value, sizeof value); }
void ByteStream::WriteUInt32(std::uint32_t value) { WriteBytes(&value, sizeof value); }

std::uint16_t ByteStream::ReadUInt16Value() {
  std::uint16_t value = 0;
  ReadUInt16(&value);
  return value;
}

size_t ByteStream::WriteLengthThroughStream(std::uint32_t length) {
  std::uint8_t bytes[5];
  // Encoding aside first lets a short form fit near the end: the inline path wants 5 free bytes,
  // but a length of 5 needs only one.
  const size_t count = EncodeLength(length, bytes);
  WriteBytes(bytes, count);
  return count;
}

// The leading one bits of the first byte tell how many bytes follow, highest first: 0x81 0x2C
// gives (1 << 8) | 0x2C = 300. First bytes above 0xF0 have no meaning and fail.
std::uint32_t ByteStream::ReadLongerLength() {
  std::uint8_t first = 0;
  ReadUInt8(&first);
  size_t extra;
  std::uint32_t value;
  if (first < 0x80) {
    return first;
  } else if (first < 0xC0) {
    extra = 1;
    value = first & 0x3Fu;
  } else if (first < 0xE0) {
    extra = 2;
    value = first & 0x1Fu;
  } else if (first < 0xF0) {
    extra = 3;
    value = first & 0x0Fu;
  } else if (first == 0xF0) {
    extra = 4;
    value = 0;
  } else {
    ReadFailed();
    return 0;
  }
  std::uint8_t rest[4];
  ReadBytes(rest, extra);
  // The bits from the first byte are already in value; without this check a cut 0x81 would return
  // 256 instead of 0.
  if (failed_) return 0;
  for (size_t i = 0; i < extra; ++i) value = (value << 8) | rest[i];
  return value;
}

void ByteStream::WriteString(std::string_view text, bool fixed_prefix) {
  // The prefix holds 32 bits; a longer text would be announced with a wrong length.
  if (text.size() > std::numeric_limits<std::uint32_t>::max()) throw kStreamWriteFailure;
  const auto length = static_cast<std::uint32_t>(text.size());
  if (fixed_prefix) {
    WriteUInt32(length);
  } else {
    WriteLength(length);
  }
  if (length) WriteBytes(text.data(), length);
}

size_t ByteStream::ReadStringThroughStream(std::string* text, bool fixed_prefix) {
  std::uint32_t length = 0;
  if (fixed_prefix) {
    ReadUInt32(&length);
  } else {
    length = ReadLength();
  }
  // A result of 0 means failure, as an empty string returns 1.
  if (failed_) return 0;
  // Never reserve what a peer announces before the bytes are known to be there.
  if (direct_ && position_ <= size_) {
    // A text cut by the end of the buffer fails here without a virtual call: refusing
    // a truncated datagram costs no more than reading a whole one.
    if (length > size_ - position_) {
      ReadFailed();
      return 0;
    }
    // Straight from the buffer into the caller's string, whose room is reused.
    if (text) text->assign(reinterpret_cast<const char*>(buffer_ + position_), length);
    position_ += length;
    return static_cast<size_t>(length) + 1;
  }
  size_t available = 0;
  // Asked before the string is allocated, so an announced length larger than the input costs no
  // memory.
  if (!GetAvailable(&available) || available < length) {
    ReadFailed();
    return 0;
  }
  std::string value(length, '\0');
  if (length) ReadBytes(value.data(), length);
  if (failed_) return 0;
  // Assigned only after all bytes have arrived, so a failed read leaves the caller's text as it
  // was.
  if (text) *text = std::move(value);
  return static_cast<size_t>(length) + 1;
}

void ByteStream::Skip(size_t n) {
  if (n == 0) {
    SetPosition(position_);
    return;
  }
  size_t done = 0;
  while (done < n) {
    size_t passed = 0;
    // The limit is the capacity, not the end of data. A skip that is too long throws only after
    // the position has moved: 10 bytes with 4 left stops at the end of the buffer.
    if (Write(nullptr, n - done, &passed, nullptr) != SR_SUCCESS || passed == 0) {
      throw kStreamPositionFailure;
    }
    done += passed;
  }
}

size_t ByteStream::Tell() const {
  size_t position = 0;
  if (!GetPosition(&position)) return std::numeric_limits<size_t>::max();
  return position;
}

}  // namespace duv
