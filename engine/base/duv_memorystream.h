#ifndef ENGINE_BASE_DUV_MEMORYSTREAM_H_
#define ENGINE_BASE_DUV_MEMORYSTREAM_H_

#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/base/duv_bytestream.h"

namespace duv {

// A byte stream whose buffer grows as it is written: when a write finds the
// position at the capacity, the capacity becomes the larger of twice itself and
// the next multiple of 1024 above capacity + length.
class MemoryStreamBase : public ByteStream {
 public:
  StreamResult Write(const void* data, size_t data_len, size_t* written, int* error) override;
  // Grows to exactly size when the capacity is below it.
  bool ReserveSize(size_t size) override;

 protected:
  MemoryStreamBase() = default;
  // Replaces the buffer by one of exactly capacity bytes holding the valid data.
  virtual bool DoReserve(size_t capacity) = 0;
};

// A growing byte stream that owns its buffer (16-byte aligned). Starts empty;
// as a writer it grows 1024, 2048, 4096, ...
class MemoryStream final : public MemoryStreamBase {
 public:
  MemoryStream();
  ~MemoryStream() override;

 protected:
  bool DoReserve(size_t capacity) override;

 private:
  std::unique_ptr<std::uint8_t[]> allocation_;
};

}  // namespace duv

#endif  // ENGINE_BASE_DUV_MEMORYSTREAM_H_
