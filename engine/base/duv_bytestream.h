#ifndef ENGINE_BASE_DUV_BYTESTREAM_H_
#define ENGINE_BASE_DUV_BYTESTREAM_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/base/duv_stream.h"

namespace duv {

// Field operations of ByteStream raise one of these values (thrown as
// std::int64_t) instead of returning an error, unless the stream keeps its read
// failures (see KeepReadFailures).
constexpr std::int64_t kStreamReadFailure = 0x81000001;      // short read, bad length prefix
constexpr std::int64_t kStreamWriteFailure = 0x81000002;     // short write
constexpr std::int64_t kStreamPositionFailure = 0x81000003;  // position or skip out of range

// Reads and writes the fields of the engine's byte formats over a caller's
// buffer: integers in host order (least significant byte first), compact
// 1-to-5-byte lengths, strings as length plus bytes. Not locked; one thread
// at a time.
class ByteStream : public StreamInterface {
 public:
  // Writable (unless read_only) stream over len bytes, all of them valid data.
  ByteStream(void* buffer, size_t len, bool read_only);
  // Read-only stream over len bytes, e.g. a received datagram.
  ByteStream(const void* buffer, size_t len);
  ~ByteStream() override;

  StreamState GetState() const override { return SS_OPEN; }
  StreamResult Read(void* buffer, size_t buffer_len, size_t* read, int* error) override;
  StreamResult Write(const void* data, size_t data_len, size_t* written, int* error) override;
  void Close() override {}
  bool SetPosition(size_t position) override;
  bool GetPosition(size_t* position) const override;
  bool GetSize(size_t* size) const override;
  bool GetAvailable(size_t* size) const override;
  bool ReserveSize(size_t size) override;

  // Memory-backed streams copy directly when the bytes fit; otherwise, and for
  // streams with their own Read and Write (files, logs), the virtual operations run.
  void ReadBytes(void* destination, size_t n) {
    const size_t at = position_;
    if (direct_ && at <= size_ && n <= size_ - at) {
      if (n) std::memcpy(destination, buffer_ + at, n);
      position_ = at + n;
      return;
    }
    ReadBytesThroughStream(destination, n);
  }
  void WriteBytes(const void* data, size_t n) {
    // As WriteLength: the position is read before the copy and written once.
    const size_t at = position_;
    size_t end;
    if (at <= direct_write_end_ && n <= direct_write_end_ - at) [[likely]] {
      if (n) std::memcpy(buffer_ + at, data, n);
      end = at + n;
    } else {
      WriteBytesThroughStream(data, n);
      end = position_;
    }
    position_ = end;
  }

  void WriteInt8(std::int8_t value);
  void WriteUInt8(std::uint8_t value);
  void WriteUInt16(std::uint16_t value);
  void WriteInt32(std::int32_t value);
  void WriteUInt32(std::uint32_t value);

  // Inline, so that a reader of fixed fields copies them in place without a call each.
  void ReadInt8(std::int8_t* value) { ReadField(value); }
  void ReadUInt8(std::uint8_t* value) { ReadField(value); }
  void ReadUInt16(std::uint16_t* value) { ReadField(value); }
  void ReadInt32(std::int32_t* value) { ReadField(value); }
  void ReadUInt32(std::uint32_t* value) { ReadField(value); }
  std::uint16_t ReadUInt16Value();

  // Compact length; returns the number of bytes written (1 to 5).
  size_t WriteLength(std::uint32_t length) {
    // One check for room for the longest form, then the bytes go straight into the
    // buffer. The position is read before the bytes are stored (a byte store may
    // alias the members) and written once on either way, and the end of data is left
    // to follow it (see size_), so that a caller writing many lengths keeps the
    // position in a register and touches no other member per value.
    const size_t at = position_;
    size_t count;
    size_t end;
    if (at + 5 <= direct_write_end_) [[likely]] {
      count = EncodeLength(length, buffer_ + at);
      end = at + count;
    } else {
      count = WriteLengthThroughStream(length);
      end = position_;
    }
    position_ = end;
    return count;
  }
  std::uint32_t ReadLength() {
    if (direct_ && position_ < size_) {
      const std::uint8_t first = buffer_[position_];
      if (first < 0x80) {
        ++position_;
        return first;
      }
      const size_t extra = first < 0xC0 ? 1 : first < 0xE0 ? 2 : first < 0xF0 ? 3 : 4;
      // A first byte above 0xF0, or a cut form, takes the checked way.
      if (first <= 0xF0 && extra < size_ - position_) {
        const std::uint8_t* p = buffer_ + position_ + 1;
        std::uint32_t value = extra == 4 ? 0 : first & (0x7Fu >> extra);
        for (size_t i = 0; i < extra; ++i) value = (value << 8) | p[i];
        position_ += extra + 1;
        return value;
      }
    }
    return ReadLongerLength();
  }

  // Field reads raise kStreamReadFailure when the bytes run short or a length prefix is
  // bad, unless the stream keeps its read failures: then such a read leaves its integers
  // zero and its text as it was, every later read fails too, and failed() says so.
  // Readers of peers' datagrams keep them, so refusing a truncated datagram costs about
  // what accepting a whole one does (a thrown exception costs far more).
  void KeepReadFailures() { keep_failures_ = true; }
  bool failed() const { return failed_; }

  // Length prefix (uint32 when fixed_prefix, else compact), then the bytes.
  void WriteString(std::string_view text, bool fixed_prefix = false);
  // Returns the string's length plus one. Always inline: a reader of several texts
  // (a datagram's identities) would otherwise get it out of line, each call taking the
  // position through memory and back.
  [[gnu::always_inline]] size_t ReadString(std::string* text, bool fixed_prefix = false) {
    // A text below 16 KiB (a one- or two-byte prefix: identities, serials, commands)
    // whole in a memory buffer is read here; a failed stream has its position at the
    // end of data and takes the checked way.
    const size_t at = position_;
    if (!fixed_prefix && direct_ && at < size_) {
      const size_t left = size_ - at;
      const std::uint8_t first = buffer_[at];
      if (first < 0x80 || (first < 0xC0 && left > 1)) {
        const size_t prefix = first < 0x80 ? 1 : 2;
        const size_t length = first < 0x80 ? first : (size_t{first & 0x3Fu} << 8) | buffer_[at + 1];
        if (length <= left - prefix) {
          if (text) text->assign(reinterpret_cast<const char*>(buffer_ + at + prefix), length);
          position_ = at + prefix + length;
          return length + 1;
        }
      }
    }
    return ReadStringThroughStream(text, fixed_prefix);
  }

  // Moves the position forward by n bytes without writing them.
  void Skip(size_t n);
  // The position, or SIZE_MAX when it cannot be told.
  size_t Tell() const;
  size_t Remaining() const { return capacity_ - position_; }

  // The buffer; its first Size() bytes are the valid data.
  std::uint8_t* GetBuffer() const { return buffer_; }
  size_t Size() const { return EndOfData(); }
  size_t Capacity() const { return capacity_; }
  bool IsReadOnly() const { return read_only_; }

 protected:
  // For subclasses with storage of their own: field operations go through the
  // virtual Read and Write until the subclass allows direct access.
  ByteStream();
  // For growing subclasses: a new buffer that already holds the valid bytes.
  void ReplaceBuffer(std::uint8_t* buffer, size_t capacity);
  // True only where Read and Write act on the buffer as ByteStream's own do, apart
  // from growing when full (which the direct path leaves to Write).
  void SetDirectAccess(bool direct) {
    direct_ = direct;
    UpdateDirectWriteEnd();
  }
  // Starts over on another caller's buffer of len bytes, all of them valid data, with
  // no failure recorded; whether read failures are kept stays as it was. Only for
  // streams whose Read and Write are ByteStream's own: it turns direct access on.
  void Restart(void* buffer, size_t len, bool read_only) {
    buffer_ = static_cast<std::uint8_t*>(buffer);
    capacity_ = len;
    position_ = 0;
    size_ = len;
    read_only_ = read_only;
    direct_ = true;
    failed_ = false;
    UpdateDirectWriteEnd();
  }

 private:
  // The value is stored as its own type, not as bytes: a byte copy may alias the
  // stream's members, which the compiler would then reload after every field.
  template <typename T>
  void ReadField(T* value) {
    const size_t at = position_;
    if (direct_ && at <= size_ && sizeof(T) <= size_ - at) {
      T field;
      std::memcpy(&field, buffer_ + at, sizeof field);
      *value = field;
      position_ = at + sizeof field;
      return;
    }
    ReadBytesThroughStream(value, sizeof *value);
  }
  static size_t EncodeLength(std::uint32_t length, std::uint8_t* bytes) {
    if (length < 0x80) {
      bytes[0] = static_cast<std::uint8_t>(length);
      return 1;
    }
    if (length < 0x4000) {
      bytes[0] = static_cast<std::uint8_t>(0x80 | (length >> 8));
      bytes[1] = static_cast<std::uint8_t>(length);
      return 2;
    }
    if (length < 0x200000) {
      bytes[0] = static_cast<std::uint8_t>(0xC0 | (length >> 16));
      bytes[1] = static_cast<std::uint8_t>(length >> 8);
      bytes[2] = static_cast<std::uint8_t>(length);
      return 3;
    }
    if (length < 0x10000000) {
      bytes[0] = static_cast<std::uint8_t>(0xE0 | (length >> 24));
      bytes[1] = static_cast<std::uint8_t>(length >> 16);
      bytes[2] = static_cast<std::uint8_t>(length >> 8);
      bytes[3] = static_cast<std::uint8_t>(length);
      return 4;
    }
    bytes[0] = 0xF0;
    bytes[1] = static_cast<std::uint8_t>(length >> 24);
    bytes[2] = static_cast<std::uint8_t>(length >> 16);
    bytes[3] = static_cast<std::uint8_t>(length >> 8);
    bytes[4] = static_cast<std::uint8_t>(length);
    return 5;
  }
  // Direct writes move only the position; the valid data reach whichever is further.
  size_t EndOfData() const { return position_ > size_ ? position_ : size_; }
  // Brings size_ up to the end of data, before the position moves back.
  void SettleSize() {
    if (position_ > size_) size_ = position_;
  }
  void UpdateDirectWriteEnd() { direct_write_end_ = direct_ && !read_only_ ? capacity_ : 0; }
  std::uint32_t ReadLongerLength();
  size_t WriteLengthThroughStream(std::uint32_t length);
  void ReadBytesThroughStream(void* destination, size_t n);
  size_t ReadStringThroughStream(std::string* text, bool fixed_prefix);
  // A read ran short or met a bad prefix: raises, or records it and ends the input.
  void ReadFailed();
  void WriteBytesThroughStream(const void* data, size_t n);

  std::uint8_t* buffer_ = nullptr;
  size_t capacity_ = 0;
  size_t position_ = 0;
  // The end of data, except that direct writes past it move only the position: the
  // valid bytes end at the larger of the two (EndOfData), and size_ is settled before
  // the position moves back. While the position is below size_ the two agree, so the
  // reads compare with size_ alone.
  size_t size_ = 0;
  bool read_only_ = false;
  bool direct_ = false;
  bool keep_failures_ = false;
  bool failed_ = false;
  // Where direct writes must stop: the capacity while the buffer is written
  // directly, 0 otherwise.
  size_t direct_write_end_ = 0;
};

// A read-only byte stream pointed at one caller's buffer after another. A reader of
// many short inputs (datagrams) keeps one and points it at each input in turn instead
// of building and tearing down a stream each time (its event signal and its message
// handler base cost more than reading a short datagram). Not locked; one thread at a time.
class ByteReader final : public ByteStream {
 public:
  // Over no bytes until Reset.
  ByteReader() : ByteStream(nullptr, 0, true) {}
  ByteReader(const void* buffer, size_t len) : ByteStream(buffer, len) {}
  // Reads len bytes from buffer from their start; a failure recorded on the earlier
  // buffer is forgotten, the choice to keep failures is not (see KeepReadFailures).
  void Reset(const void* buffer, size_t len) { Restart(const_cast<void*>(buffer), len, true); }
};

// Raw buffer helpers: host order, no bounds check.
inline std::uint8_t GetU8(const void* buf, size_t offset) {
  return static_cast<const std::uint8_t*>(buf)[offset];
}
inline std::uint16_t GetU16(const void* buf, size_t offset) {
  std::uint16_t v;
  std::memcpy(&v, static_cast<const std::uint8_t*>(buf) + offset, sizeof v);
  return v;
}
inline std::uint32_t GetU32(const void* buf, size_t offset) {
  std::uint32_t v;
  std::memcpy(&v, static_cast<const std::uint8_t*>(buf) + offset, sizeof v);
  return v;
}
inline std::uint32_t GetU32Const(const void* buf, size_t offset) { return GetU32(buf, offset); }
inline std::uint64_t GetU64(const void* buf, size_t offset) {
  std::uint64_t v;
  std::memcpy(&v, static_cast<const std::uint8_t*>(buf) + offset, sizeof v);
  return v;
}
inline size_t SetU16(void* buf, size_t offset, std::uint16_t value) {
  std::memcpy(static_cast<std::uint8_t*>(buf) + offset, &value, sizeof value);
  return sizeof value;
}
inline size_t SetU32(void* buf, size_t offset, std::uint32_t value) {
  std::memcpy(static_cast<std::uint8_t*>(buf) + offset, &value, sizeof value);
  return sizeof value;
}
inline size_t SetU64(void* buf, size_t offset, std::uint64_t value) {
  std::memcpy(static_cast<std::uint8_t*>(buf) + offset, &value, sizeof value);
  return sizeof value;
}

}  // namespace duv

#endif  // ENGINE_BASE_DUV_BYTESTREAM_H_
