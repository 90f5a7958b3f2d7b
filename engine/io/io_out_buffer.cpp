#include "engine/io/io_out_buffer.h"

#include <cstdlib>
#include <cstring>

namespace duv {

OutBufferImpl::OutBufferImpl(unsigned char* data, int size, bool borrowed)
    : borrowed_(borrowed ? 1 : 0) {
  ctx_.owner = this;
  ctx_.size = size;
  ctx_.data = data;
}

OutBufferImpl::~OutBufferImpl() {
  if (!borrowed_) NodeFree(ctx_.data);
}

void OutBufferImpl::SetSize(int size) {
  if (size < ctx_.size) ctx_.size = size;
}

void OutBufferImpl::SetHeadBytes(uint8_t first, uint8_t second) {
  ctx_.firstHead = first;
  ctx_.secondHead = second;
}

void OutBufferImpl::SetHeadBytesWord(uint16_t word) {
  ctx_.firstHead = static_cast<uint8_t>(word & 0xFF);
  ctx_.secondHead = static_cast<uint8_t>(word >> 8);
}

OutBuffer* OutBuffer::Create(int size) {
  if (size < 0) size = 0;
  auto* block = static_cast<unsigned char*>(NodeAlloc(static_cast<size_t>(size)));
  auto* b = new RefCountImpl<OutBufferImpl>(block, size, false);
  b->AddRef();
  return b;
}

OutBuffer* OutBuffer::CreateFromData(const void* data, int size) {
  auto* b = new RefCountImpl<OutBufferImpl>(
      const_cast<unsigned char*>(static_cast<const unsigned char*>(data)), size < 0 ? 0 : size,
      true);
  b->AddRef();
  return b;
}

OutBuffer* OutBuffer::Share(OutBuffer* buffer) {
  if (!buffer) return nullptr;
  if (!buffer->IsBorrowed()) {
    buffer->AddRef();
    return buffer;
  }
  OutBuffer* copy = Create(buffer->GetSize());
  if (buffer->GetSize() > 0) std::memcpy(copy->GetData(), buffer->GetData(), buffer->GetSize());
  _PER_IO_CONTEXT* from = buffer->Context();
  _PER_IO_CONTEXT* to = copy->Context();
  to->operation = from->operation;
  to->acceptSocket = from->acceptSocket;
  to->idSession = from->idSession;
  to->command = from->command;
  to->firstHead = from->firstHead;
  to->secondHead = from->secondHead;
  to->channel = from->channel;
  to->delay = from->delay;
  to->tag = from->tag;
  to->sendFlags = from->sendFlags;
  to->address = from->address;
  return copy;
}

}  // namespace duv
