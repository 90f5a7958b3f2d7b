#include "platform/foundation/binary_plist_check.h"

#include <algorithm>
#include <cstddef>
#include <unordered_map>
#include <vector>

namespace platform {

namespace {

constexpr std::size_t kHeader = 8;  // "bplist00"
constexpr std::size_t kTrailer = 32;

// Big-endian unsigned of `size` bytes at `at`; false when it runs past the end.
bool readBig(std::string_view bytes, std::uint64_t at, unsigned size, std::uint64_t* out) {
  if (size == 0 || size > 8 || at > bytes.size() || bytes.size() - at < size) return false;
  std::uint64_t v = 0;
  for (unsigned i = 0; i < size; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
  *out = v;
  return true;
}

// The trailer's numbers, with the offset table cut to what the file holds.
struct Trailer {
  unsigned offsetSize = 0;
  unsigned refSize = 0;
  std::uint64_t top = 0;
  std::uint64_t table = 0;
  std::uint64_t entries = 0;  // offset-table entries that lie in the file

  bool read(std::string_view bytes) {
    if (bytes.size() < kHeader + kTrailer) return false;
    const std::size_t at = bytes.size() - kTrailer;
    offsetSize = static_cast<unsigned char>(bytes[at + 6]);
    refSize = static_cast<unsigned char>(bytes[at + 7]);
    std::uint64_t count = 0;
    if (offsetSize == 0 || offsetSize > 8 || !readBig(bytes, at + 8, 8, &count) ||
        !readBig(bytes, at + 16, 8, &top) || !readBig(bytes, at + 24, 8, &table) || table > bytes.size()) {
      return false;
    }
    entries = std::min<std::uint64_t>(count, (bytes.size() - table) / offsetSize);
    return true;
  }
  // The offset of object `index`; past the file's end when the table does not name one.
  std::uint64_t offsetOf(std::string_view bytes, std::uint64_t index) const {
    std::uint64_t offset = bytes.size();
    if (index < entries) readBig(bytes, table + index * offsetSize, offsetSize, &offset);
    return offset;
  }
};

// An object's count (characters, bytes or members) and where its content starts: the
// marker's low four bits, or an integer object after it when those are all set.
bool countAt(std::string_view bytes, std::uint64_t offset, std::uint64_t* count, std::uint64_t* start) {
  *count = static_cast<unsigned char>(bytes[offset]) & 0x0F;
  *start = offset + 1;
  if (*count != 0x0F) return true;
  if (*start >= bytes.size()) return false;
  const auto intMarker = static_cast<unsigned char>(bytes[*start]);
  if ((intMarker >> 4) != 1 || (intMarker & 0x0F) > 4) return false;
  // 1 to 16 bytes; of a 16-byte count only the low eight can count.
  const unsigned intSize = 1u << (intMarker & 0x0F);
  const unsigned low = intSize > 8 ? 8 : intSize;
  if (!readBig(bytes, *start + 1 + (intSize - low), low, count)) return false;
  *start += 1 + intSize;
  return true;
}

// A string object's characters: `length` units of `unit` bytes from `start`.
struct StringSpan {
  std::uint64_t start = 0;
  std::uint64_t length = 0;
  unsigned unit = 1;
};

// The string object at `offset`, when one starts there and its characters lie in the file.
bool stringAt(std::string_view bytes, std::uint64_t offset, StringSpan* span) {
  const unsigned kind = static_cast<unsigned char>(bytes[offset]) >> 4;
  if (kind != 5 && kind != 6) return false;  // ASCII and UTF-16 strings
  std::uint64_t length = 0, start = 0;
  if (!countAt(bytes, offset, &length, &start)) return false;
  const unsigned unit = kind == 6 ? 2 : 1;
  if (start > bytes.size() || length > (bytes.size() - start) / unit) return false;
  *span = {start, length, unit};
  return true;
}

std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

}  // namespace

BinaryPlistStringScan scanBinaryPlistStrings(std::string_view bytes) {
  BinaryPlistStringScan scan;
  Trailer trailer;
  if (!trailer.read(bytes)) return scan;

  // The objects the table names, each once, in the order they lie in the file.
  std::vector<bool> named(bytes.size(), false);
  for (std::uint64_t i = 0; i < trailer.entries; ++i) {
    ++scan.unitsRead;
    const std::uint64_t offset = trailer.offsetOf(bytes, i);
    if (offset < bytes.size()) named[offset] = true;
  }

  // Strings taken by their start: the characters of one kind and alignment that earlier
  // strings covered were read already, so each string reads only past the furthest end of
  // those. ASCII bytes are one kind; UTF-16 units starting at even and at odd offsets two.
  std::uint64_t readUpTo[3] = {0, 0, 0};
  for (std::uint64_t offset = 0; offset < bytes.size(); ++offset) {
    if (!named[offset]) continue;
    ++scan.unitsRead;
    StringSpan span;
    if (!stringAt(bytes, offset, &span)) continue;
    const std::uint64_t end = span.start + span.length * span.unit;
    std::uint64_t& done = readUpTo[span.unit == 1 ? 0 : 1 + span.start % 2];
    for (std::uint64_t at = std::max(span.start, done); at < end; at += span.unit) {
      ++scan.unitsRead;
      if (bytes[at] == '\0' && (span.unit == 1 || bytes[at + 1] == '\0')) {
        scan.holdsNul = true;
        return scan;
      }
    }
    done = std::max(done, end);
  }
  return scan;
}

BinaryPlistReadCost binaryPlistReadCost(std::string_view bytes, std::uint64_t limit) {
  BinaryPlistReadCost result;
  Trailer trailer;
  if (!trailer.read(bytes)) return result;

  // Each object's cost once, by its offset (entries of the table may share one); a value
  // built for every reference costs its object's cost each time.
  constexpr std::uint64_t kUnderWay = UINT64_MAX;
  std::unordered_map<std::uint64_t, std::uint64_t> costOf;
  struct Frame {
    std::uint64_t offset;
    std::uint64_t refsAt;  // the next reference to read
    std::uint64_t refsLeft;
    std::uint64_t cost;
  };
  std::vector<Frame> stack;

  // Starts the object at `offset`: its cost when known at once, else a frame for its members
  // (whose cost comes when they are done). Every reference costs at least one, whatever it
  // names, so the references read stay within the cost counted.
  const auto enter = [&](std::uint64_t offset) -> std::uint64_t {
    ++result.unitsRead;
    if (offset >= bytes.size()) return 1;  // the library refuses it
    if (const auto known = costOf.find(offset); known != costOf.end()) {
      return known->second == kUnderWay ? 1 : known->second;  // a loop is the library's to refuse
    }
    const unsigned kind = static_cast<unsigned char>(bytes[offset]) >> 4;
    std::uint64_t count = 0, start = 0;
    switch (kind) {
      case 0x4:  // data
      case 0x5:  // ASCII
      case 0x6:  // UTF-16
        if (!countAt(bytes, offset, &count, &start)) return 1;
        return saturatingAdd(1, kind == 0x6 ? saturatingAdd(count, count) : count);
      case 0xA:  // array
      case 0xC:  // set
      case 0xD: {  // dictionary: its keys, then its values
        if (!countAt(bytes, offset, &count, &start) || trailer.refSize == 0 || trailer.refSize > 8) return 1;
        const std::uint64_t refs = kind == 0xD ? saturatingAdd(count, count) : count;
        if (start > bytes.size() || refs > (bytes.size() - start) / trailer.refSize) return 1;
        costOf[offset] = kUnderWay;
        stack.push_back({offset, start, refs, 1});
        return 0;
      }
      default:  // one value of its own: a truth value, number, date or identifier
        return 1;
    }
  };

  // `spent` is the cost counted so far, each part once (a frame's members join its own cost
  // again when it is done): it stays within the whole cost and at least the references read,
  // so counting stops within `limit` references.
  std::uint64_t top = 0, spent = 0;
  const auto add = [&](std::uint64_t cost) {
    if (stack.empty()) {
      top = saturatingAdd(top, cost);
    } else {
      stack.back().cost = saturatingAdd(stack.back().cost, cost);
    }
  };
  const auto visit = [&](std::uint64_t offset) {
    const std::uint64_t cost = enter(offset);  // 0 when it starts a frame, which costs one
    spent = saturatingAdd(spent, cost == 0 ? 1 : cost);
    add(cost);
  };
  visit(trailer.offsetOf(bytes, trailer.top));
  while (!stack.empty()) {
    if (spent > limit) {  // no need to count further: the list is refused
      result.cost = spent;
      return result;
    }
    Frame& frame = stack.back();
    if (frame.refsLeft == 0) {
      const Frame done = frame;
      stack.pop_back();
      costOf[done.offset] = done.cost;
      add(done.cost);
      continue;
    }
    std::uint64_t index = 0;
    readBig(bytes, frame.refsAt, trailer.refSize, &index);
    frame.refsAt += trailer.refSize;
    --frame.refsLeft;
    visit(trailer.offsetOf(bytes, index));  // may push a frame: `frame` is not used after
  }
  result.cost = top;
  return result;
}

}  // namespace platform
