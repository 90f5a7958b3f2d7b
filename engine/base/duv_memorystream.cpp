/*
 * Grows a byte stream's buffer on demand: Write asks DoReserve for more room once the position has
 * reached the capacity, and DoReserve moves the valid bytes into a new aligned block before the
 * base class stores the data.
 */
#include "engine/base/duv_memorystream.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace duv {

namespace {
constexpr size_t kAlignment = 16;
}

StreamResult MemoryStreamBase::Write(const void* data, size_t data_len, size_t* written,
                                     int* error) {
  if (data && IsReadOnly()) return SR_ERROR;
  size_t position = 0;
  GetPosition(&position);
  if (position >= Capacity()) {
    const size_t capacity = Capacity();
    constexpr size_t kMax = std::numeric_limits<size_t>::max();
    if (data_len > kMax / 2 - capacity) return SR_ERROR;
    // The OR rounds up to the next multiple of 1024: capacity 0 with 10 bytes gives 1024, and
    // capacity 1024 with 1 byte gives 2048.
    const size_t rounded = ((capacity + data_len) | 0x3FF) + 1;
    if (!DoReserve(std::max(capacity * 2, rounded))) return SR_ERROR;
  }
  return ByteStream::Write(data, data_len, written, error);
}

bool MemoryStreamBase::ReserveSize(size_t size) {
  if (Capacity() < size) return DoReserve(size);
  return true;
}

MemoryStream::MemoryStream() { SetDirectAccess(true); }
MemoryStream::~MemoryStream() = default;

bool MemoryStream::DoReserve(size_t capacity) {
  if (capacity > std::numeric_limits<size_t>::max() - kAlignment) return false;
  std::unique_ptr<std::uint8_t[]> allocation(new (std::nothrow) std::uint8_t[capacity + kAlignment]);
  if (!allocation) return false;
  const auto address = reinterpret_cast<std::uintptr_t>(allocation.get());
  auto* aligned = allocation.get() + ((kAlignment - address % kAlignment) % kAlignment);
  const size_t keep = std::min(Size(), capacity);
  if (keep) std::memcpy(aligned, GetBuffer(), keep);
  ReplaceBuffer(aligned, capacity);
  // Frees the old block, so the copy and ReplaceBuffer have to come first.
  allocation_ = std::move(allocation);
  return true;
}

}  // namespace duv
