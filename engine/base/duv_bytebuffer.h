#ifndef ENGINE_BASE_DUV_BYTEBUFFER_H_
#define ENGINE_BASE_DUV_BYTEBUFFER_H_

#include <cstddef>
#include <cstdint>
#include <memory>

namespace duv {

// A growable byte buffer with a read and a write position. 16- and 32-bit
// values are appended most significant byte first (network order) unless the
// buffer was made in host order. Not locked; one thread at a time.
class ByteBuffer {
 public:
  enum ByteOrder { ORDER_NETWORK = 0, ORDER_HOST = 1 };

  // Empty, capacity 4096.
  explicit ByteBuffer(ByteOrder order = ORDER_NETWORK);
  // Capacity len, network order; holds a copy of data when it is given, else empty.
  ByteBuffer(const std::uint8_t* data, size_t len);
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;
  ~ByteBuffer();

  // The unread bytes.
  const std::uint8_t* Data() const { return data_.get() + read_position_; }
  size_t Length() const { return write_position_ - read_position_; }
  size_t Capacity() const { return capacity_; }
  // Incremented each time the bytes are moved (pointers into them go stale).
  std::uint32_t ChangeCount() const { return change_count_; }

  bool ReadUInt8(std::uint8_t* value);
  void WriteUInt8(std::uint8_t value);
  void WriteUInt16(std::uint16_t value);
  void WriteUInt32(std::uint32_t value);
  void WriteBytes(const std::uint8_t* data, size_t len);

  // Room for n bytes at the end; the write position moves past them.
  std::uint8_t* ReserveWriteBuffer(size_t n);
  // Makes room for at least n bytes, moving the unread bytes to the start.
  void Resize(size_t n);
  // Drops n unread bytes; false when fewer are held.
  bool Consume(size_t n);

 private:
  std::unique_ptr<std::uint8_t[]> data_;
  size_t capacity_;
  size_t read_position_ = 0;
  size_t write_position_ = 0;
  std::uint32_t change_count_ = 0;
  ByteOrder order_;
};

}  // namespace duv

#endif  // ENGINE_BASE_DUV_BYTEBUFFER_H_
