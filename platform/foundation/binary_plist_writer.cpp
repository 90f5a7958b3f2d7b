#include "platform/foundation/binary_plist_writer.h"

#include <unicode/ustring.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/foundation/plist_dates.h"
#include "platform/foundation/plist_write_text.h"

namespace platform {

// Named apart from the reader's, which may be compiled in the same unit.
namespace binary_plist_writing {
namespace {

constexpr std::string_view kMagic = "bplist00";

// Object markers: the kind in the high half of the byte, a count or width in the low half.
enum Marker : std::uint8_t {
  kFalse = 0x08,
  kTrue = 0x09,
  kInteger = 0x10,
  kReal = 0x20,
  kDate = 0x30,
  kData = 0x40,
  kAsciiText = 0x50,
  kUtf16Text = 0x60,
  kArray = 0xA0,
  kDictionary = 0xD0,
};

// The fewest of 1, 2, 4 or 8 bytes that hold `v`, as readers of the form expect.
unsigned widthOf(std::uint64_t v) { return v <= 0xFF ? 1 : v <= 0xFFFF ? 2 : v <= 0xFFFFFFFF ? 4 : 8; }
unsigned powerOf(unsigned width) { return width == 1 ? 0 : width == 2 ? 1 : width == 4 ? 2 : 3; }

std::uint64_t bitsOf(double d) {
  std::uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  return bits;
}

void appendBig(std::string& out, std::uint64_t v, unsigned width) {
  for (unsigned i = width; i-- > 0;) out += static_cast<char>(v >> (8 * i));
}

// How far one copy of a text, key or data is shared. A reader refuses a list that hands on
// more than its size allows; sharing without end writes such a list of a value that holds one
// long text in many places, so the bounded way gives a text that a reader hands on as more
// than kLongCopy bytes a new copy every kMostPlacesOfALongCopy places. A copy holds at least
// two thirds of what it hands on (three bytes of UTF-8 are two of UTF-16, as U+FFFD in place
// of a byte that is not UTF-8 is), so every copy and its references hand on at most 96 times
// their bytes in the file, well inside what a reader takes.
enum class Sharing { Whole, Bounded };
constexpr std::uint64_t kLongCopy = 128;  // bytes handed on; a shorter one costs no more than its references
constexpr std::uint64_t kMostPlacesOfALongCopy = 64;

// Bytes a reader hands on for a text at each place: what it reads back, UTF-8 with U+FFFD for
// each sequence that was not.
std::uint64_t handedOnBytes(std::string_view text) {
  return plistTextIsAscii(text) ? text.size() : plistBinaryTextReadBack(text).size();
}

class Writer {
 public:
  explicit Writer(Sharing sharing) : sharing_(sharing) {}

  std::string write(const PlistValue& top) {
    if (top.isNone()) return {};
    flatten(top, 0);
    if (failed_) return {};
    return emit();
  }
  // The bytes of texts, keys and data at every place, as a reader counts them.
  std::uint64_t handedOn() const { return handedOn_; }

 private:
  enum class Kind : std::uint8_t { False, True, Integer, LargeUnsigned, Real, Date, Data, Text, Array, Dictionary };
  struct Object {
    Kind kind;
    std::uint64_t bits = 0;   // an integer, or a real's or date's double
    std::string_view bytes;   // a text's or data's, inside the value written
    std::size_t refsAt = 0;   // a list's or dictionary's references in refs_ (a dictionary's keys, then its values)
    std::size_t count = 0;    // its members
  };
  using Index = std::uint64_t;
  struct Copy {
    Index index;
    std::uint64_t places;    // how many places name it
    std::uint64_t handedOn;  // the bytes a reader hands on at each place
  };
  static Object scalarObject(Kind kind, std::uint64_t bits = 0) { return Object{kind, bits, {}, 0, 0}; }
  static Object bytesObject(Kind kind, std::string_view b) { return Object{kind, 0, b, 0, 0}; }
  static Object containerObject(Kind kind, std::size_t refsAt, std::size_t count) { return Object{kind, 0, {}, refsAt, count}; }

  Index add(Object o) {
    objects_.push_back(o);
    return objects_.size() - 1;
  }

  // The one object for each distinct scalar, text or data.
  template <class Key>
  Index once(std::unordered_map<Key, Index>& seen, const Key& key, Object o) {
    const auto [it, fresh] = seen.try_emplace(key, objects_.size());
    if (fresh) add(o);
    return it->second;
  }
  // The object for these bytes at one more place: the copy already written, or a new one
  // once a long copy has served its places under bounded sharing. `handedOn` tells what a
  // reader hands on of them, asked once for each distinct text or data.
  template <class HandedOn>
  Index shared(std::unordered_map<std::string_view, Copy>& seen, std::string_view bytes, Object o, HandedOn handedOn) {
    auto [it, fresh] = seen.try_emplace(bytes, Copy{objects_.size(), 0, 0});
    Copy& copy = it->second;
    if (fresh) {
      copy.handedOn = handedOn(bytes);
    } else if (sharing_ == Sharing::Bounded && copy.handedOn > kLongCopy && copy.places >= kMostPlacesOfALongCopy) {
      copy.index = objects_.size();
      copy.places = 0;
      fresh = true;
    }
    if (fresh) add(o);
    ++copy.places;
    handedOn_ += copy.handedOn;
    return copy.index;
  }
  Index text(std::string_view t) { return shared(texts_, t, bytesObject(Kind::Text, t), handedOnBytes); }

  // The index of `v`'s object; `v` is not None.
  Index flatten(const PlistValue& v, int depth) {
    switch (v.type()) {
      case PlistValue::Type::None:
        break;
      case PlistValue::Type::Bool: {
        const bool b = *v.boolean();
        return once(bools_, b, scalarObject(b ? Kind::True : Kind::False));
      }
      case PlistValue::Type::Integer: {
        if (v.isLargeUnsigned()) {
          const std::uint64_t bits = *v.unsignedInteger();
          return once(largeUnsigned_, bits, scalarObject(Kind::LargeUnsigned, bits));
        }
        const auto bits = static_cast<std::uint64_t>(*v.integer());
        return once(integers_, bits, scalarObject(Kind::Integer, bits));
      }
      case PlistValue::Type::Real: {
        const std::uint64_t bits = bitsOf(*v.real());
        return once(reals_, bits, scalarObject(Kind::Real, bits));
      }
      case PlistValue::Type::Date: {
        const std::uint64_t bits = bitsOf(plistReferenceSecondsFromDate(*v.date()));
        return once(dates_, bits, scalarObject(Kind::Date, bits));
      }
      case PlistValue::Type::String:
        return text(plistTextBeforeNul(*v.string()));
      case PlistValue::Type::Data: {
        const auto& d = *v.data();
        const std::string_view bytes(reinterpret_cast<const char*>(d.data()), d.size());
        return shared(data_, bytes, bytesObject(Kind::Data, bytes), [](std::string_view b) { return b.size(); });
      }
      case PlistValue::Type::Array:
        return array(*v.array(), depth);
      case PlistValue::Type::Dictionary:
        return dictionary(*v.dictionary(), depth);
    }
    return 0;
  }

  // Members sit one level deeper; past the depth a reader takes, the list is not written.
  bool deepEnough(std::size_t members, int depth) {
    if (members > 0 && depth + 1 > kPlistMostDepth) failed_ = true;
    return !failed_;
  }

  Index array(const PlistValue::Array& members, int depth) {
    std::size_t n = 0;
    for (const auto& m : members) n += m.isNone() ? 0 : 1;
    const Index self = add(containerObject(Kind::Array, refs_.size(), n));
    if (!deepEnough(n, depth)) return self;
    refs_.resize(refs_.size() + n);
    std::size_t at = objects_[self].refsAt;
    for (const auto& m : members) {
      if (failed_) break;
      if (m.isNone()) continue;
      const Index member = flatten(m, depth + 1);
      refs_[at++] = member;
    }
    return self;
  }

  Index dictionary(const PlistValue::Dictionary& entries, int depth) {
    const std::size_t n = plistForEachMemberToWrite(entries, PlistFormat::Binary, [](std::string_view, const PlistValue&) {});
    const Index self = add(containerObject(Kind::Dictionary, refs_.size(), n));
    if (!deepEnough(n, depth)) return self;
    refs_.resize(refs_.size() + 2 * n);
    std::size_t at = objects_[self].refsAt;
    plistForEachMemberToWrite(entries, PlistFormat::Binary, [&](std::string_view key, const PlistValue& m) {
      if (failed_) return;
      const Index k = text(key);
      refs_[at] = k;
      const Index member = flatten(m, depth + 1);
      refs_[at + n] = member;
      ++at;
    });
    return self;
  }

  // A marker with its count: in the low half below 15, else in an integer after it.
  void marker(std::uint8_t kind, std::uint64_t count) {
    if (count < 15) {
      out_ += static_cast<char>(kind | count);
      return;
    }
    out_ += static_cast<char>(kind | 0x0F);
    integer(count);
  }

  void integer(std::uint64_t v) {
    const unsigned width = static_cast<std::int64_t>(v) < 0 ? 8 : widthOf(v);
    out_ += static_cast<char>(kInteger | powerOf(width));
    appendBig(out_, v, width);
  }

  void utf16(std::string_view t) {
    if (t.size() > static_cast<std::size_t>(INT32_MAX)) {
      failed_ = true;
      return;
    }
    // Each sequence that is not UTF-8 becomes U+FFFD; there are never more units than bytes.
    units_.resize(t.size());
    std::int32_t length = 0;
    UErrorCode error = U_ZERO_ERROR;
    u_strFromUTF8WithSub(units_.data(), static_cast<std::int32_t>(units_.size()), &length, t.data(),
                         static_cast<std::int32_t>(t.size()), 0xFFFD, nullptr, &error);
    if (U_FAILURE(error)) {
      failed_ = true;
      return;
    }
    marker(kUtf16Text, static_cast<std::uint64_t>(length));
    for (std::int32_t i = 0; i < length; ++i) {
      out_ += static_cast<char>(units_[i] >> 8);
      out_ += static_cast<char>(units_[i] & 0xFF);
    }
  }

  void object(const Object& o, unsigned refSize) {
    switch (o.kind) {
      case Kind::False:
        out_ += static_cast<char>(kFalse);
        break;
      case Kind::True:
        out_ += static_cast<char>(kTrue);
        break;
      case Kind::Integer:
        integer(o.bits);
        break;
      case Kind::LargeUnsigned:
        // Past the signed range: sixteen bytes, the high eight naught, as readers of the form
        // take an unsigned value.
        out_ += static_cast<char>(kInteger | 4);
        appendBig(out_, 0, 8);
        appendBig(out_, o.bits, 8);
        break;
      case Kind::Real:
        out_ += static_cast<char>(kReal | 3);
        appendBig(out_, o.bits, 8);
        break;
      case Kind::Date:
        out_ += static_cast<char>(kDate | 3);
        appendBig(out_, o.bits, 8);
        break;
      case Kind::Data:
        marker(kData, o.bytes.size());
        out_ += o.bytes;
        break;
      case Kind::Text:
        if (plistTextIsAscii(o.bytes)) {
          marker(kAsciiText, o.bytes.size());
          out_ += o.bytes;
        } else {
          utf16(o.bytes);
        }
        break;
      case Kind::Array:
      case Kind::Dictionary: {
        marker(o.kind == Kind::Array ? kArray : kDictionary, o.count);
        const std::size_t refs = o.kind == Kind::Array ? o.count : 2 * o.count;
        for (std::size_t i = 0; i < refs; ++i) appendBig(out_, refs_[o.refsAt + i], refSize);
        break;
      }
    }
  }

  std::string emit() {
    const unsigned refSize = widthOf(objects_.size() - 1);
    std::vector<std::uint64_t> offsets(objects_.size());
    out_.reserve(kMagic.size() + 10 * objects_.size() + refSize * refs_.size());
    out_ += kMagic;
    for (std::size_t i = 0; i < objects_.size() && !failed_; ++i) {
      offsets[i] = out_.size();
      object(objects_[i], refSize);
    }
    if (failed_) return {};
    const std::uint64_t tableAt = out_.size();
    const unsigned offsetSize = widthOf(offsets.back());
    for (const auto at : offsets) appendBig(out_, at, offsetSize);
    out_.append(6, '\0');
    out_ += static_cast<char>(offsetSize);
    out_ += static_cast<char>(refSize);
    appendBig(out_, objects_.size(), 8);
    appendBig(out_, 0, 8);  // the top object comes first
    appendBig(out_, tableAt, 8);
    return std::move(out_);
  }

  std::vector<Object> objects_;
  std::vector<Index> refs_;
  std::unordered_map<bool, Index> bools_;
  std::unordered_map<std::uint64_t, Index> integers_;
  std::unordered_map<std::uint64_t, Index> largeUnsigned_;
  std::unordered_map<std::uint64_t, Index> reals_;
  std::unordered_map<std::uint64_t, Index> dates_;
  std::unordered_map<std::string_view, Copy> texts_;
  std::unordered_map<std::string_view, Copy> data_;
  std::vector<UChar> units_;
  std::string out_;
  const Sharing sharing_;
  std::uint64_t handedOn_ = 0;
  bool failed_ = false;
};

}  // namespace
}  // namespace binary_plist_writing

std::string writeBinaryPlist(const PlistValue& value) {
  using namespace binary_plist_writing;
  // Whole sharing keeps files smallest; it is given up only for a list a reader would refuse.
  Writer whole(Sharing::Whole);
  std::string bytes = whole.write(value);
  if (bytes.empty() || whole.handedOn() <= plistMostBytesHandedOn(bytes.size())) return bytes;
  return Writer(Sharing::Bounded).write(value);
}

}  // namespace platform
