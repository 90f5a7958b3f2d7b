// Moves the writes of a stream onto a writer thread: callers only append to a buffer.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/base/duv_criticalsection.h"
#include "engine/base/duv_messagequeue.h"
#include "engine/base/duv_stream.h"

namespace duv {

// Written from any thread. `buffer_lock_` guards the pending bytes and the hand-over of
// a batch; `stream_lock_` guards every use of the wrapped stream. The wake-up message
// is posted outside both.
class AsyncWriteStream : public StreamInterface {
 public:
  // Takes the wrapped stream; the writer's queue (usually a Thread) must outlive this.
  // How long a wake-up waits for more lines once it has written all it had.
  static constexpr uint64_t kLingerNanos = 100000;
  AsyncWriteStream(std::unique_ptr<StreamInterface> stream, MessageQueue* writer);
  ~AsyncWriteStream() override;

  StreamState GetState() const override;
  StreamResult Read(void* buffer, size_t buffer_len, size_t* read, int* error) override;
  // Appends and returns at once. A wake-up is queued only when none is queued or
  // running: the writer takes what arrives while it writes as its next batch.
  StreamResult Write(const void* data, size_t data_len, size_t* written, int* error) override;
  // Writes what is pending, then closes the wrapped stream.
  void Close() override;
  bool SetPosition(size_t position) override;
  bool GetPosition(size_t* position) const override;
  bool GetWriteRemaining(size_t* size) const override;
  // Writes what is pending on the calling thread, then flushes the wrapped stream.
  bool Flush() override;
  bool ReserveSize(size_t size) override;

  // The wake-up writes batch after batch while lines keep coming, and lingers a
  // moment before it ends, so that a steady producer rarely has to wake the writer.
  // It makes way for other messages of the writer's queue and for outside users of
  // the stream once it has written what was pending when it saw them. Stream events
  // go to the interface as usual.
  void OnMessage(Message* msg) override;

 private:
  // Ends a writer's run early.
  class RunStop;
  // Ends a writer's run early and waits for it: any use of the wrapped stream from
  // outside the writer's run.
  class OutsideUse;

  // Hands the pending bytes to the wrapped stream as one batch; false when there
  // were none. `ends_run` also ends the queued wake-up as the batch is taken: the
  // next append queues a new one.
  bool WriteStep(bool ends_run = false);

  std::unique_ptr<StreamInterface> stream_;
  MessageQueue* const writer_;
  // Atomic so that an append never waits for a batch being written.
  std::atomic<StreamState> state_;
  std::vector<uint8_t> pending_;  // guarded by buffer_lock_
  std::vector<uint8_t> batch_;    // guarded by stream_lock_; swapped with pending_
  bool wake_queued_ = false;      // guarded by buffer_lock_
  // The size of pending_, for the writer's look without the lock.
  std::atomic<size_t> pending_size_{0};
  // Threads waiting for (or holding) the stream lock outside the writer's run.
  mutable std::atomic<int> outside_users_{0};
  mutable CriticalSection stream_lock_;
  CriticalSection buffer_lock_;
};

}  // namespace duv
