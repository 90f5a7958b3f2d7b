#pragma once

// Requests and completions of the emulated socket layer for transport tests: overlapped
// requests with their buffers, and a completion queue read without blocking.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "engine/io/faketcp/io_faketcp_socket.h"

namespace duv::testing {

struct Completion {
  uint32_t kind = 0;
  uint32_t key = 0;
  uint32_t error = 0;  // the high word: 0 success, else the error number
  int32_t bytes = 0;
  _PER_IO_CONTEXT* ctx = nullptr;
};

// Everything pushed on the queue so far, without blocking: a marker goes behind it.
inline std::vector<Completion> Drain(IoECompletionQueue* queue) {
  constexpr uint32_t kMarker = 0xFFFFFFF0u;
  queue->PostPosted(0, kMarker, nullptr);
  std::vector<Completion> out;
  for (;;) {
    Message m;
    queue->Take(&m);
    std::unique_ptr<IoEMessage> item(static_cast<IoEMessage*>(m.data));
    const auto low = static_cast<uint32_t>(item->word & 0xFFFFFFFFu);
    if (m.id == kIoECompletionPosted && low == kMarker) break;
    Completion c{m.id, low, static_cast<uint32_t>(item->word >> 32), 0, item->overlapped};
    if (auto* r = dynamic_cast<EXERECVINFO*>(item->record)) c.bytes = r->bytes;
    if (auto* r = dynamic_cast<EXESENDINFO*>(item->record)) c.bytes = r->bytes;
    if (auto* r = dynamic_cast<EXEACCEPTINFO*>(item->record)) c.bytes = r->bytes;
    out.push_back(c);
  }
  return out;
}

// One overlapped request with its buffer.
struct Request {
  explicit Request(int size = 512, int timeoutMs = 0) : buffer(static_cast<size_t>(size)) {
    ctx.data = buffer.data();
    ctx.size = size;
    ctx.tag = timeoutMs;
  }
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;
  std::vector<uint8_t> buffer;
  _PER_IO_CONTEXT ctx;
};

// A send request carrying its bytes.
struct SendRequest {
  explicit SendRequest(std::vector<uint8_t> b) : bytes(std::move(b)) {
    ctx.data = bytes.data();
    ctx.size = static_cast<int>(bytes.size());
  }
  std::vector<uint8_t> bytes;
  _PER_IO_CONTEXT ctx;
};

}  // namespace duv::testing
