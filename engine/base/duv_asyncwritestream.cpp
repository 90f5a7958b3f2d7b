#include "engine/base/duv_asyncwritestream.h"

#include <sched.h>

#include <algorithm>

#include "engine/base/duv_time.h"

namespace duv {
namespace {

// The buffer lock is held for a few copies at a time: a short spin takes it without
// the two system calls of a sleeping waiter (one to sleep, one for the holder to wake
// it), which a steady producer would otherwise pay line after line.
void EnterSoon(CriticalSection* lock) {
  for (int i = 0; i < 128; ++i) {
    if (lock->TryEnter()) return;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
  }
  lock->Enter();
}

class BufferScope {
 public:
  explicit BufferScope(CriticalSection* lock) : lock_(lock) { EnterSoon(lock_); }
  ~BufferScope() { lock_->Leave(); }
  BufferScope(const BufferScope&) = delete;
  BufferScope& operator=(const BufferScope&) = delete;

 private:
  CriticalSection* lock_;
};

}  // namespace

// Asks a writer's run to end at its next look, for as long as it lives.
class AsyncWriteStream::RunStop {
 public:
  explicit RunStop(const AsyncWriteStream* stream) : stream_(stream) {
    stream_->outside_users_.fetch_add(1, std::memory_order_acq_rel);
  }
  ~RunStop() { stream_->outside_users_.fetch_sub(1, std::memory_order_acq_rel); }
  RunStop(const RunStop&) = delete;
  RunStop& operator=(const RunStop&) = delete;

 private:
  const AsyncWriteStream* stream_;
};

class AsyncWriteStream::OutsideUse {
 public:
  explicit OutsideUse(const AsyncWriteStream* stream) : stop_(stream), lock_(&stream->stream_lock_) {}

 private:
  RunStop stop_;
  CritScope lock_;
};

AsyncWriteStream::AsyncWriteStream(std::unique_ptr<StreamInterface> stream, MessageQueue* writer)
    : stream_(std::move(stream)), writer_(writer), state_(stream_->GetState()) {}

AsyncWriteStream::~AsyncWriteStream() {
  {
    // The queue drops a wake-up queued or taken and waits for a run in progress,
    // which the stop ends soon: afterwards the writer holds nothing of ours.
    RunStop stop(this);
    writer_->Clear(this);
  }
  WriteStep();
  stream_.reset();
}

StreamState AsyncWriteStream::GetState() const { return state_.load(); }

StreamResult AsyncWriteStream::Read(void* buffer, size_t buffer_len, size_t* read, int* error) {
  OutsideUse use(this);
  return stream_->Read(buffer, buffer_len, read, error);
}

StreamResult AsyncWriteStream::Write(const void* data, size_t data_len, size_t* written,
                                     int* /*error*/) {
  if (GetState() == SS_CLOSED) return SR_ERROR;
  bool wake = false;
  {
    BufferScope scope(&buffer_lock_);
    if (!wake_queued_ && data_len > 0) wake = wake_queued_ = true;
    const size_t needed = pending_.size() + data_len;
    if (needed > pending_.capacity()) {
      pending_.reserve(std::max((needed | 0xff) + 1, pending_.capacity() * 2));
    }
    if (data) {
      const auto* bytes = static_cast<const uint8_t*>(data);
      pending_.insert(pending_.end(), bytes, bytes + data_len);
    } else {
      pending_.resize(needed, 0);
    }
    pending_size_.store(needed, std::memory_order_relaxed);
  }
  if (wake) writer_->Post(this, 0);
  if (written) *written = data_len;
  return SR_SUCCESS;
}

void AsyncWriteStream::Close() {
  if (GetState() == SS_CLOSED) return;
  RunStop stop(this);
  // Not under the stream lock: a run that a line queued meanwhile may wait for it, and
  // ends at its first look once it has it.
  writer_->Clear(this);
  CritScope lock(&stream_lock_);
  WriteStep(true);
  stream_->Close();
  state_ = SS_CLOSED;
}

bool AsyncWriteStream::SetPosition(size_t) { return false; }

bool AsyncWriteStream::GetPosition(size_t* position) const {
  OutsideUse use(this);
  return stream_->GetPosition(position);
}

bool AsyncWriteStream::GetWriteRemaining(size_t*) const { return false; }

bool AsyncWriteStream::Flush() {
  if (GetState() == SS_CLOSED) return false;
  OutsideUse use(this);
  WriteStep();
  return stream_->Flush();
}

bool AsyncWriteStream::ReserveSize(size_t) { return true; }

void AsyncWriteStream::OnMessage(Message* msg) {
  if (msg->id == MSG_STREAM_EVENT) {
    StreamInterface::OnMessage(msg);
    return;
  }
  // Held for the whole run: Close, Flush and the destructor wait for it to end.
  CritScope run(&stream_lock_);
  uint64_t quiet_since = 0;
  for (;;) {
    // Each batch reaches the stream before the next is taken, and lines appended
    // meanwhile need no wake-up of their own. What waited before this look (another
    // stream's wake-up, an outside use of this one) goes first after one more batch,
    // which holds every line handed over before it; the run ends with that batch, so
    // the next append queues a wake-up behind whatever was posted after it.
    if (outside_users_.load(std::memory_order_acquire) > 0 || writer_->GetDelay() == 0 ||
        writer_->IsQuitting()) {
      WriteStep(true);
      return;
    }
    if (pending_size_.load(std::memory_order_relaxed) > 0 && WriteStep()) {
      quiet_since = 0;
      continue;
    }
    const uint64_t now = TimeNanos();
    if (quiet_since == 0) {
      quiet_since = now;
    } else if (now - quiet_since >= kLingerNanos) {
      WriteStep(true);
      return;
    }
    sched_yield();
  }
}

bool AsyncWriteStream::WriteStep(bool ends_run) {
  // Lock order: stream, then buffer (Write takes only the buffer lock). The two
  // buffers trade places, so neither is reallocated batch after batch.
  CritScope stream_scope(&stream_lock_);
  {
    BufferScope buffer_scope(&buffer_lock_);
    batch_.swap(pending_);
    pending_size_.store(0, std::memory_order_relaxed);
    if (ends_run) wake_queued_ = false;
    if (batch_.empty()) return false;
  }
  // A failing write drops the rest of this batch; later writes start a new one.
  size_t written = 0;
  int error = 0;
  stream_->WriteAll(batch_.data(), batch_.size(), &written, &error);
  batch_.clear();
  return true;
}

}  // namespace duv
