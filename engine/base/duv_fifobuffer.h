#ifndef ENGINE_BASE_DUV_FIFOBUFFER_H_
#define ENGINE_BASE_DUV_FIFOBUFFER_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/base/duv_criticalsection.h"
#include "engine/base/duv_stream.h"

namespace duv {

class Thread;

// A ring buffer with the stream interface. Besides plain reads and writes it
// can look at data at an offset, write past the end without committing, and
// hand out in-place read and write windows. Going from empty to non-empty
// posts SE_READ, from full to not full SE_WRITE, to the owner thread (the one
// that created it, which must run a message queue and outlive the buffer);
// the events reach SignalEvent there.
// Used from a producer and a consumer thread: crit_ guards everything but the
// state, which GetState reads without the lock.
class FifoBuffer : public StreamInterface {
 public:
  explicit FifoBuffer(size_t capacity);
  ~FifoBuffer() override;

  bool GetBuffered(size_t* data_len) const;
  // False when fewer than the held bytes would fit.
  bool SetCapacity(size_t capacity);
  size_t Capacity() const;

  // Copies up to n bytes starting offset bytes into the held data, without consuming.
  StreamResult ReadOffset(void* buffer, size_t n, size_t offset, size_t* read);
  // Writes up to n bytes offset bytes past the held data, without committing
  // them (ConsumeWriteBuffer commits).
  StreamResult WriteOffset(const void* data, size_t n, size_t offset, size_t* written);

  StreamState GetState() const override;
  StreamResult Read(void* buffer, size_t buffer_len, size_t* read, int* error) override;
  StreamResult Write(const void* data, size_t data_len, size_t* written, int* error) override;
  void Close() override;
  const void* GetReadData(size_t* data_len) override;
  void ConsumeReadData(size_t used) override;
  void* GetWriteBuffer(size_t* buf_len) override;
  void ConsumeWriteBuffer(size_t used) override;
  bool GetWriteRemaining(size_t* size) const override;

 private:
  StreamResult ReadOffsetLocked(void* buffer, size_t n, size_t offset, size_t* read) const;
  StreamResult WriteOffsetLocked(const void* data, size_t n, size_t offset, size_t* written);
  size_t Wrap(size_t position) const { return capacity_ ? position % capacity_ : position; }
  void PostEvent(int events);

  std::atomic<StreamState> state_{SS_OPEN};
  std::unique_ptr<std::uint8_t[]> buffer_;
  size_t capacity_;
  size_t data_length_ = 0;
  size_t read_position_ = 0;
  Thread* const owner_;
  mutable CriticalSection crit_;
};

}  // namespace duv

#endif  // ENGINE_BASE_DUV_FIFOBUFFER_H_
