#include "engine/base/duv_asyncwritestream.h"

#include <algorithm>

namespace duv {

AsyncWriteStream::AsyncWriteStream(std::unique_ptr<StreamInterface> stream, MessageQueue* writer)
    : stream_(std::move(stream)), writer_(writer), state_(stream_->GetState()) {}

AsyncWriteStream::~AsyncWriteStream() {
  writer_->Clear(this);
  WriteStep();
  CritScope cs(&stream_lock_);
  stream_.reset();
}

StreamState AsyncWriteStream::GetState() const { return state_.load(); }

StreamResult AsyncWriteStream::Read(void* buffer, size_t buffer_len, size_t* read, int* error) {
  CritScope cs(&stream_lock_);
  return stream_->Read(buffer, buffer_len, read, error);
}

StreamResult AsyncWriteStream::Write(const void* data, size_t data_len, size_t* written,
                                     int* /*error*/) {
  if (GetState() == SS_CLOSED) return SR_ERROR;
  bool wake = false;
  {
    CritScope cs(&buffer_lock_);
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
  }
  if (wake) writer_->Post(this, 0);
  if (written) *written = data_len;
  return SR_SUCCESS;
}

void AsyncWriteStream::Close() {
  if (GetState() == SS_CLOSED) return;
  writer_->Clear(this);
  WriteStep(true);
  CritScope cs(&stream_lock_);
  stream_->Close();
  state_ = SS_CLOSED;
}

bool AsyncWriteStream::SetPosition(size_t) { return false; }

bool AsyncWriteStream::GetPosition(size_t* position) const {
  CritScope cs(&stream_lock_);
  return stream_->GetPosition(position);
}

bool AsyncWriteStream::GetWriteRemaining(size_t*) const { return false; }

bool AsyncWriteStream::Flush() {
  if (GetState() == SS_CLOSED) return false;
  WriteStep();
  CritScope cs(&stream_lock_);
  return stream_->Flush();
}

bool AsyncWriteStream::ReserveSize(size_t) { return true; }

void AsyncWriteStream::OnMessage(Message* msg) {
  if (msg->id == MSG_STREAM_EVENT) {
    StreamInterface::OnMessage(msg);
    return;
  }
  // Each batch reaches the stream before the next is taken; the wake-up ends only
  // when nothing is left, so lines appended meanwhile need no wake-up of their own.
  while (WriteStep(true)) {
  }
}

bool AsyncWriteStream::WriteStep(bool idle) {
  // Lock order: stream, then buffer (Write takes only the buffer lock). The two
  // buffers trade places, so neither is reallocated batch after batch.
  CritScope stream_scope(&stream_lock_);
  {
    CritScope buffer_scope(&buffer_lock_);
    batch_.swap(pending_);
    if (batch_.empty()) {
      if (idle) wake_queued_ = false;
      return false;
    }
  }
  // A failing write drops the rest of this batch; later writes start a new one.
  size_t written = 0;
  int error = 0;
  stream_->WriteAll(batch_.data(), batch_.size(), &written, &error);
  batch_.clear();
  return true;
}

}  // namespace duv
