/*
 * Gives streams their shared behaviour: posted events become SignalEvent calls, optional
 * operations answer that they are not supported, and WriteAll loops over the subclass's Write.
 */
#include "engine/base/duv_stream.h"

#include <memory>

namespace duv {

StreamInterface::~StreamInterface() { SignalEvent.disconnect_all(); }

void StreamInterface::OnMessage(Message* msg) {
  if (!msg || msg->id != MSG_STREAM_EVENT) return;
  // The message's data is ours to delete, also when a slot destroys this stream.
  std::unique_ptr<StreamEventData> data(static_cast<StreamEventData*>(msg->data));
  // The message must not keep a pointer to data that is deleted when this method returns.
  msg->data = nullptr;
  if (data) SignalEvent(this, data->events, data->error);
}

const void* StreamInterface::GetReadData(size_t* data_len) {
  if (data_len) *data_len = 0;
  return nullptr;
}

void StreamInterface::ConsumeReadData(size_t) {}

void* StreamInterface::GetWriteBuffer(size_t* buf_len) {
  if (buf_len) *buf_len = 0;
  return nullptr;
}

void StreamInterface::ConsumeWriteBuffer(size_t) {}

bool StreamInterface::SetPosition(size_t) { return false; }
bool StreamInterface::GetPosition(size_t*) const { return false; }
bool StreamInterface::GetSize(size_t*) const { return false; }
bool StreamInterface::GetAvailable(size_t*) const { return false; }
bool StreamInterface::GetWriteRemaining(size_t*) const { return false; }
bool StreamInterface::Flush() { return false; }
// Succeeds without reserving anything, so a caller that reserves first is not stopped here.
bool StreamInterface::ReserveSize(size_t) { return true; }

// If Write takes 4 of 10 bytes, a second call offers the other 6 from offset 4. Should that one
// block, the result is SR_BLOCK with 4 written, and the caller can go on from there. Zero bytes
// succeed without a call to Write.
StreamResult StreamInterface::WriteAll(const void* data, size_t data_len, size_t* written,
                                       int* error) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  size_t total = 0;
  StreamResult result = SR_SUCCESS;
  while (total < data_len) {
    size_t n = 0;
    result = Write(bytes ? bytes + total : nullptr, data_len - total, &n, error);
    if (result != SR_SUCCESS) break;
    if (n == 0) {  // a stream that accepts nothing must not spin this loop
      result = SR_BLOCK;
      break;
    }
    total += n;
  }
  if (written) *written = total;
  return result;
}

}  // namespace duv
