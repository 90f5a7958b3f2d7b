#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <memory>

#include "engine/io/io_base.h"

namespace duv {

class IoBlockPool;

// Channel value that travels with a send and a framed receive.
typedef int IOSESSIONCHANNEL;

class OutBuffer;

constexpr int kIoSendQueued = 4;

// The record the alternative transports hand to their completion handling; its
// owner leads back to the buffer.
struct _PER_IO_CONTEXT {
  int operation = 0;
  int acceptSocket = -1;  // the fresh socket of an accept request
  int idSession = -1;
  uint16_t command = 65535;
  uint8_t firstHead = 255;
  uint8_t secondHead = 255;
  int channel = 4;
  int delay = 0;
  int tag = 0;        // a connect request's time-out in ms
  int sendFlags = 0;  // kIoSendQueued: the send waits its turn behind the session's others
  sockaddr_storage address{};
  OutBuffer* owner = nullptr;
  int size = 0;
  unsigned char* data = nullptr;
};

// The bytes of one send and the values that travel with them. Reference counted:
// passed between threads but used by one at a time; only the count is shared.
class OutBuffer : public RefInstance {
 public:
  // Owns a block of `size` bytes (content not set); count 1.
  static OutBuffer* Create(int size);
  // Points at the caller's bytes without copying; count 1.
  static OutBuffer* CreateFromData(const void* data, int size);
  // An owning buffer with the same values: `buffer` itself with one more reference
  // when it owns its bytes, otherwise a copy; count 1 for the caller.
  static OutBuffer* Share(OutBuffer* buffer);
  // Owns a block of `pool` with `headRoom` bytes left free in front of the `size` bytes
  // of data (content not set), which goes back to the pool with the buffer; count 1. A
  // size that does not fit the pool's block with the room gets Create's buffer instead,
  // without room.
  static OutBuffer* CreatePooled(const std::shared_ptr<IoBlockPool>& pool, int headRoom,
                                 int size);

  virtual unsigned char* GetData() = 0;
  virtual int GetSize() = 0;
  virtual uint16_t GetCommand() = 0;
  virtual uint8_t GetFirstHeadByte() = 0;
  virtual uint8_t GetSecondHeadByte() = 0;
  virtual IOSESSIONCHANNEL GetChannel() = 0;
  virtual int GetDelay() = 0;
  // Only shrinks: a size not below the current one is ignored.
  virtual void SetSize(int size) = 0;
  virtual void SetCommand(uint16_t command) = 0;
  virtual void SetHeadBytes(uint8_t first, uint8_t second) = 0;
  virtual void SetChannel(IOSESSIONCHANNEL channel) = 0;
  virtual void SetDelay(int ms) = 0;
  virtual int GetSessionId() = 0;
  virtual void SetSessionId(int idSession) = 0;
  virtual bool IsBorrowed() = 0;
  virtual _PER_IO_CONTEXT* Context() = 0;
  // Bytes free in front of the data, where a carrier may put its own header in place.
  virtual int HeadRoom() = 0;
  // Moves the start of the data `n` bytes into the head room (the size grows by n);
  // false, with nothing changed, when the room is smaller.
  virtual bool TakeHeadRoom(int n) = 0;
};

class OutBufferImpl : public OutBuffer {
 public:
  OutBufferImpl(unsigned char* data, int size, bool borrowed);
  // The data lies `headRoom` bytes into `block`, which goes back to `pool`.
  OutBufferImpl(std::shared_ptr<IoBlockPool> pool, unsigned char* block, int headRoom, int size);
  ~OutBufferImpl() override;
  OutBufferImpl(const OutBufferImpl&) = delete;
  OutBufferImpl& operator=(const OutBufferImpl&) = delete;

  unsigned char* GetData() override { return ctx_.data; }
  int GetSize() override { return ctx_.size; }
  uint16_t GetCommand() override { return ctx_.command; }
  uint8_t GetFirstHeadByte() override { return ctx_.firstHead; }
  uint8_t GetSecondHeadByte() override { return ctx_.secondHead; }
  IOSESSIONCHANNEL GetChannel() override { return ctx_.channel; }
  int GetDelay() override { return ctx_.delay; }
  void SetSize(int size) override;
  void SetCommand(uint16_t command) override { ctx_.command = command; }
  void SetHeadBytes(uint8_t first, uint8_t second) override;
  void SetChannel(IOSESSIONCHANNEL channel) override { ctx_.channel = channel; }
  void SetDelay(int ms) override { ctx_.delay = ms; }
  int GetSessionId() override { return ctx_.idSession; }
  void SetSessionId(int idSession) override { ctx_.idSession = idSession; }
  bool IsBorrowed() override { return borrowed_ != 0; }
  _PER_IO_CONTEXT* Context() override { return &ctx_; }
  int HeadRoom() override { return block_ ? static_cast<int>(ctx_.data - block_) : 0; }
  bool TakeHeadRoom(int n) override;

  // Both head bytes at once, the first in the low byte.
  void SetHeadBytesWord(uint16_t word);

 private:
  uint8_t borrowed_;
  _PER_IO_CONTEXT ctx_;
  // A pooled buffer's block and pool; both null otherwise.
  std::shared_ptr<IoBlockPool> pool_;
  unsigned char* block_ = nullptr;
};

// Holds one reference to a buffer; adopts the creator's reference.
class OutBufferRef {
 public:
  OutBufferRef() = default;
  explicit OutBufferRef(OutBuffer* adopted) : p_(adopted) {}
  OutBufferRef(OutBufferRef&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  OutBufferRef& operator=(OutBufferRef&& o) noexcept {
    if (this != &o) {
      reset();
      p_ = o.p_;
      o.p_ = nullptr;
    }
    return *this;
  }
  OutBufferRef(const OutBufferRef&) = delete;
  OutBufferRef& operator=(const OutBufferRef&) = delete;
  ~OutBufferRef() { reset(); }

  OutBuffer* get() const { return p_; }
  OutBuffer* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  OutBuffer* release() {
    OutBuffer* p = p_;
    p_ = nullptr;
    return p;
  }
  void reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }

 private:
  OutBuffer* p_ = nullptr;
};

}  // namespace duv
