/*
 * Builds and frees the reference-counted buffers that carry the bytes of one send. The bytes come
 * from a block of the buffer's own, from a pool's block or from the caller's memory, and the
 * destructor gives them back the matching way. Each factory returns a buffer that already counts
 * one reference for the caller; Share turns a borrowed buffer into an owning copy, which can
 * outlive the caller's bytes.
 */
#include "engine/io/io_out_buffer.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "engine/io/io_block_pool.h"

namespace duv {

OutBufferImpl::OutBufferImpl(unsigned char* data, int size, bool borrowed)
    : borrowed_(borrowed ? 1 : 0) {
  ctx_.owner = this;
  ctx_.size = size;
  ctx_.data = data;
}

OutBufferImpl::OutBufferImpl(std::shared_ptr<IoBlockPool> pool, unsigned char* block,
                             int headRoom, int size)
    : borrowed_(0), pool_(std::move(pool)), block_(block) {
  ctx_.owner = this;
  ctx_.size = size;
  ctx_.data = block + headRoom;
}

OutBufferImpl::~OutBufferImpl() {
  // The pool gets block_, the true start, since TakeHeadRoom may have moved ctx_.data; without a
  // pool there is no head room to move into.
  if (pool_) {
    pool_->Give(block_);
  } else if (!borrowed_) {
    NodeFree(ctx_.data);
  }
}

bool OutBufferImpl::TakeHeadRoom(int n) {
  if (n < 0 || n > HeadRoom()) return false;
  // With 16 bytes of room and 100 of data, taking 8 leaves 8 free and a size of 108.
  ctx_.data -= n;
  ctx_.size += n;
  return true;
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

OutBuffer* OutBuffer::CreatePooled(const std::shared_ptr<IoBlockPool>& pool, int headRoom,
                                   int size) {
  if (size < 0) size = 0;
  // The sign test comes before the cast, which would turn a negative room into a huge one.
  if (!pool || headRoom < 0 ||
      static_cast<size_t>(headRoom) + static_cast<size_t>(size) > pool->block_size()) {
    return Create(size);
  }
  unsigned char* block = pool->Take();
  if (!block) return Create(size);
  auto* b = new RefCountImpl<OutBufferImpl>(pool, block, headRoom, size);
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
  // Copied field by field, because the copy's owner, size and data must stay its own.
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
