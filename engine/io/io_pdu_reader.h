#pragma once

// Cuts a stream session's bytes into whole PDU units (an 8-byte head whose bytes 2-3 give
// the body's length, then the body) with each byte copied at most once: a unit that lies
// whole in the bytes of one read is handed in place; one that a read cuts is gathered
// into a buffer of its own, which goes with the unit so that a consumer may keep its
// bytes instead of copying them. Large units are gathered in blocks of a pool.
// Not locked: one stream's reads come in turn, and its reader serves only them.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/io/io_block_pool.h"
#include "engine/io/io_out_buffer.h"
#include "engine/io/io_pdu.h"

namespace duv {

class IoPduReader {
 public:
  struct Unit {
    uint8_t* data = nullptr;
    size_t length = 0;
    // The unit's own buffer when it was gathered (one reference, the unit's), null
    // when `data` lies in the bytes of the read.
    OutBufferRef buffer;
  };

  // Units from half of `pool`'s block size up to the whole are gathered in its blocks.
  explicit IoPduReader(std::shared_ptr<IoBlockPool> pool);
  IoPduReader(const IoPduReader&) = delete;
  IoPduReader& operator=(const IoPduReader&) = delete;

  // The bytes of the next read; they must stay valid while Next is called, and Next must
  // run until it returns false before the read's bytes go.
  void Feed(uint8_t* data, size_t length);
  // The next whole unit: false when the bytes fed so far hold no further one (what is
  // left of them waits for the next read).
  bool Next(Unit* out);
  // No memory was left to gather a unit: the stream cannot go on.
  bool failed() const { return failed_; }
  // Bytes of a unit begun but not yet whole (tests and diagnostics).
  size_t pending() const { return headHave_ + gathered_; }

 private:
  static size_t UnitLength(const uint8_t* head);
  // Starts gathering a unit of `length` bytes; false (and failed) when no memory was left.
  bool Begin(size_t length);

  const std::shared_ptr<IoBlockPool> pool_;
  uint8_t* in_ = nullptr;
  size_t inLength_ = 0;
  // A head that a read cut.
  uint8_t head_[IO_PDU_HEAD_SZIE] = {};
  size_t headHave_ = 0;
  // The unit being gathered: `gathered_` of its bytes are in.
  OutBufferRef unit_;
  size_t gathered_ = 0;
  bool failed_ = false;
};

}  // namespace duv
