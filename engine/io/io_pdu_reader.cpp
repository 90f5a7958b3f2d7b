/*
 * Cuts the bytes given to Feed into whole units, which Next returns one at a time. A unit that
 * lies whole in the input is handed out in place; otherwise its bytes collect in head_ until the
 * length is known, then in unit_, and both survive until later reads complete them.
 */
#include "engine/io/io_pdu_reader.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace duv {

IoPduReader::IoPduReader(std::shared_ptr<IoBlockPool> pool) : pool_(std::move(pool)) {}

size_t IoPduReader::UnitLength(const uint8_t* head) {
  // Low byte first: 0x10 then 0x01 give 272, so the unit is 280 bytes long.
  return static_cast<size_t>(head[2] | (head[3] << 8)) + IO_PDU_HEAD_SZIE;
}

void IoPduReader::Feed(uint8_t* data, size_t length) {
  in_ = data;
  inLength_ = data ? length : 0;
}

bool IoPduReader::Begin(size_t length) {
  const int size = static_cast<int>(length);
  unit_ = OutBufferRef(pool_ && length * 2 >= pool_->block_size()
                           ? OutBuffer::CreatePooled(pool_, 0, size)
                           : OutBuffer::Create(size));
  gathered_ = 0;
  failed_ = !unit_ || !unit_->GetData();
  return !failed_;
}

bool IoPduReader::Next(Unit* out) {
  if (failed_) return false;
  for (;;) {
    if (unit_) {
      const size_t length = static_cast<size_t>(unit_->GetSize());
      const size_t n = std::min(length - gathered_, inLength_);
      std::memcpy(unit_->GetData() + gathered_, in_, n);
      gathered_ += n;
      in_ += n;
      inLength_ -= n;
      if (gathered_ < length) return false;
      out->data = unit_->GetData();
      out->length = length;
      // The move leaves unit_ null, so the next call starts on a new unit.
      out->buffer = std::move(unit_);
      gathered_ = 0;
      return true;
    }
    if (headHave_ > 0) {
      // The rest of a cut head; the whole head then starts the unit's buffer.
      const size_t n = std::min(sizeof(head_) - headHave_, inLength_);
      std::memcpy(head_ + headHave_, in_, n);
      headHave_ += n;
      in_ += n;
      inLength_ -= n;
      if (headHave_ < sizeof(head_)) return false;
      headHave_ = 0;
      if (!Begin(UnitLength(head_))) return false;
      std::memcpy(unit_->GetData(), head_, sizeof(head_));
      // With an empty body the unit is already whole, and the next pass returns it even if no
      // input is left.
      gathered_ = sizeof(head_);
      continue;
    }
    if (inLength_ == 0) return false;
    if (inLength_ < sizeof(head_)) {
      std::memcpy(head_, in_, inLength_);
      headHave_ = inLength_;
      inLength_ = 0;
      return false;
    }
    const size_t length = UnitLength(in_);
    if (length <= inLength_) {
      out->data = in_;
      out->length = length;
      // Drops a buffer left in out by an earlier call.
      out->buffer.reset();
      in_ += length;
      inLength_ -= length;
      return true;
    }
    if (!Begin(length)) return false;
  }
}

}  // namespace duv
