#include "platform/foundation/binary_plist_reader.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_map>

#include "platform/foundation/plist_dates.h"
#include "platform/foundation/utf8.h"

namespace platform {

namespace {

constexpr std::string_view kMagic = "bplist00";
constexpr std::size_t kTrailerSize = 32;

// Object kinds, the high half of an object's marker byte.
enum Kind : unsigned {
  kSimple = 0x0,  // 0x08 false, 0x09 true (null and fill are not values)
  kInteger = 0x1,
  kReal = 0x2,
  kDate = 0x3,
  kData = 0x4,
  kAsciiText = 0x5,
  kUtf16Text = 0x6,
  kUid = 0x8,
  kArray = 0xA,
  kDictionary = 0xD,
};

class Reader {
 public:
  Reader(std::string_view bytes, PlistReadBudget& budget) : bytes_(bytes), budget_(budget) {}

  std::optional<PlistValue> read() {
    if (!readTrailer()) return std::nullopt;
    return object(top_, 0);
  }

 private:
  std::optional<PlistValue> fail(const std::string& why) {
    budget_.fail(why);
    return std::nullopt;
  }

  std::uint8_t byte(std::uint64_t at) const { return static_cast<std::uint8_t>(bytes_[at]); }

  // A big-endian number of `width` bytes (at most 8) at `at`, which the caller has checked.
  std::uint64_t big(std::uint64_t at, unsigned width) const {
    std::uint64_t v = 0;
    for (unsigned i = 0; i < width; ++i) v = (v << 8) | byte(at + i);
    return v;
  }

  // Whether `count` items of `width` bytes fit between `at` and the end of the objects.
  bool fits(std::uint64_t at, std::uint64_t count, std::uint64_t width) const {
    return at <= objectsEnd_ && count <= (objectsEnd_ - at) / width;
  }

  bool readTrailer() {
    if (bytes_.size() < kMagic.size() + 1 + kTrailerSize || bytes_.substr(0, kMagic.size()) != kMagic) {
      return budget_.fail("it is too short for a binary property list");
    }
    const std::uint64_t trailer = bytes_.size() - kTrailerSize;
    offsetSize_ = byte(trailer + 6);
    refSize_ = byte(trailer + 7);
    objectCount_ = big(trailer + 8, 8);
    top_ = big(trailer + 16, 8);
    tableAt_ = big(trailer + 24, 8);
    budget_.read(kTrailerSize);
    if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8) {
      return budget_.fail("its trailer gives offsets or references of no possible width");
    }
    if (objectCount_ == 0 || top_ >= objectCount_) return budget_.fail("its trailer names no top object");
    // Objects lie between the header and the offset table; the table runs up to the trailer.
    if (tableAt_ < kMagic.size() + 1 || tableAt_ > trailer || objectCount_ > (trailer - tableAt_) / offsetSize_) {
      return budget_.fail("its offset table does not lie within the file");
    }
    objectsEnd_ = tableAt_;
    return true;
  }

  // The count an object's marker gives: its low half, or an integer object after it.
  // Advances `at` past the marker and the count.
  bool count(std::uint64_t& at, std::uint64_t& out) {
    const unsigned low = byte(at) & 0x0F;
    ++at;
    if (low != 0x0F) {
      out = low;
      return true;
    }
    if (at >= objectsEnd_ || (byte(at) >> 4) != kInteger || (byte(at) & 0x0F) > 3) {
      return budget_.fail("an object's count is not an integer");
    }
    const unsigned width = 1u << (byte(at) & 0x0F);
    if (!fits(at + 1, 1, width)) return budget_.fail("an object's count runs past its end");
    out = big(at + 1, width);
    at += 1 + width;
    budget_.read(1);
    return true;
  }

  std::optional<std::uint64_t> reference(std::uint64_t at) {
    budget_.read(1);
    const std::uint64_t ref = big(at, refSize_);
    if (ref >= objectCount_) return std::nullopt;
    return ref;
  }

  // Where the table puts object `index`; nullopt outside the objects.
  std::optional<std::uint64_t> offsetOf(std::uint64_t index) {
    budget_.read(1);
    const std::uint64_t at = big(tableAt_ + index * offsetSize_, offsetSize_);
    if (at < kMagic.size() || at >= objectsEnd_) return std::nullopt;
    return at;
  }

  std::optional<PlistValue> object(std::uint64_t index, int depth) {
    if (!budget_.enter(depth) || !budget_.value()) return std::nullopt;
    const auto found = offsetOf(index);
    if (!found) return fail("an object lies outside the file");
    const std::uint64_t at = *found;
    const std::uint8_t marker = byte(at);
    switch (marker >> 4) {
      case kSimple:
        if (marker == 0x08) return PlistValue(false);
        if (marker == 0x09) return PlistValue(true);
        return fail("it holds a null or fill object, which is no value");
      case kInteger:
        return integer(at);
      case kReal:
        return real(at);
      case kDate:
        return date(at);
      case kUid:
        return uid(at);
      case kData:
      case kAsciiText:
      case kUtf16Text:
        return leaf(index, at);
      case kArray:
        return array(at, depth);
      case kDictionary:
        return dictionary(at, depth);
      default:
        return fail("it holds an object of an unknown kind");
    }
  }

  std::optional<PlistValue> integer(std::uint64_t at) {
    const unsigned power = byte(at) & 0x0F;
    if (power > 4) return fail("an integer has no possible width");
    const unsigned width = 1u << power;
    if (!fits(at + 1, 1, width)) return fail("an integer runs past the objects");
    if (width < 16) return PlistValue(static_cast<std::int64_t>(big(at + 1, width)));
    // Sixteen-byte integers hold values past the signed range: one whose high half is 0 is
    // its low half, unsigned, up to 2^64 - 1; a negative one carries its sign there. Any other
    // does not fit.
    const std::uint64_t high = big(at + 1, 8);
    const std::uint64_t low = big(at + 9, 8);
    if (high == 0) return PlistValue(static_cast<unsigned long long>(low));
    if (high == ~std::uint64_t{0} && (low >> 63) != 0) return PlistValue(static_cast<std::int64_t>(low));
    return fail("an integer is past 64 bits");
  }

  std::optional<PlistValue> real(std::uint64_t at) {
    const unsigned power = byte(at) & 0x0F;
    if (power != 2 && power != 3) return fail("a real has no possible width");
    const unsigned width = 1u << power;
    if (!fits(at + 1, 1, width)) return fail("a real runs past the objects");
    const std::uint64_t bits = big(at + 1, width);
    if (width == 4) {
      const auto narrow = static_cast<std::uint32_t>(bits);
      float f;
      std::memcpy(&f, &narrow, sizeof f);
      return PlistValue(static_cast<double>(f));
    }
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return PlistValue(d);
  }

  std::optional<PlistValue> date(std::uint64_t at) {
    if (byte(at) != 0x33 || !fits(at + 1, 1, 8)) return fail("a date is not eight bytes");
    const std::uint64_t bits = big(at + 1, 8);
    double seconds;
    std::memcpy(&seconds, &bits, sizeof seconds);
    if (std::isnan(seconds)) return fail("a date is not a number");
    return PlistValue(plistDateFromReferenceSeconds(seconds));
  }

  std::optional<PlistValue> uid(std::uint64_t at) {
    const unsigned width = (byte(at) & 0x0F) + 1u;
    if (width > 8) return fail("a reference number is wider than eight bytes");
    if (!fits(at + 1, 1, width)) return fail("a reference number runs past the objects");
    return PlistValue(static_cast<std::int64_t>(big(at + 1, width)));
  }

  // Texts and data are built once and shared by every reference to them, but handed on at
  // each: whatever takes the value on pays for every place a text stands.
  std::optional<PlistValue> leaf(std::uint64_t index, std::uint64_t at) {
    if (const auto found = leaves_.find(index); found != leaves_.end()) {
      if (!budget_.handOn(bytesOf(found->second))) return std::nullopt;
      return found->second;
    }
    const unsigned kind = byte(at) >> 4;
    std::uint64_t n = 0;
    if (!count(at, n)) return std::nullopt;
    const std::uint64_t width = kind == kUtf16Text ? 2 : 1;
    if (!fits(at, n, width)) return fail("a text or data object runs past the objects");
    // Objects may overlap: each one's bytes are counted, though it is read only once.
    if (!budget_.copy(n * width)) return std::nullopt;
    budget_.read(n);
    const std::string_view raw = bytes_.substr(at, n * width);
    std::optional<PlistValue> built;
    if (kind == kData) {
      built = PlistValue(PlistValue::Data(raw.begin(), raw.end()));
    } else if (kind == kAsciiText) {
      if (raw.find('\0') != std::string_view::npos) return fail("a text holds a NUL character");
      built = PlistValue(std::string(raw));
    } else {
      built = utf16(raw);
      if (!built) return std::nullopt;
    }
    if (!budget_.handOn(bytesOf(*built))) return std::nullopt;
    leaves_.emplace(index, *built);
    return built;
  }

  static std::uint64_t bytesOf(const PlistValue& leaf) {
    return leaf.string() ? leaf.string()->size() : leaf.data()->size();
  }

  // Big-endian UTF-16 into UTF-8; a surrogate without its pair becomes U+FFFD.
  std::optional<PlistValue> utf16(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    const std::size_t units = raw.size() / 2;
    auto unit = [&](std::size_t i) {
      return static_cast<std::uint32_t>((static_cast<std::uint8_t>(raw[2 * i]) << 8) | static_cast<std::uint8_t>(raw[2 * i + 1]));
    };
    for (std::size_t i = 0; i < units; ++i) {
      std::uint32_t cp = unit(i);
      if (cp == 0) return fail("a text holds a NUL character");
      if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
        ++i;
      } else if (cp >= 0xD800 && cp <= 0xDFFF) {
        cp = 0xFFFD;
      }
      appendUtf8(out, cp);
    }
    return PlistValue(std::move(out));
  }

  std::optional<PlistValue> array(std::uint64_t at, int depth) {
    std::uint64_t n = 0;
    if (!count(at, n)) return std::nullopt;
    if (!fits(at, n, refSize_)) return fail("a list's members run past the objects");
    // No room is made from the count: the members are built, and paid for, one by one.
    PlistValue::Array out;
    for (std::uint64_t i = 0; i < n; ++i) {
      const auto ref = reference(at + i * refSize_);
      if (!ref) return fail("a list names an object that is not in the table");
      auto member = object(*ref, depth + 1);
      if (!member) return std::nullopt;
      out.push_back(std::move(*member));
    }
    return PlistValue(std::move(out));
  }

  std::optional<PlistValue> dictionary(std::uint64_t at, int depth) {
    std::uint64_t n = 0;
    if (!count(at, n)) return std::nullopt;
    if (n > std::numeric_limits<std::uint64_t>::max() / 2 || !fits(at, 2 * n, refSize_)) {
      return fail("a dictionary's keys and values run past the objects");
    }
    PlistValue::Dictionary out;
    for (std::uint64_t i = 0; i < n; ++i) {
      const auto keyRef = reference(at + i * refSize_);
      const auto valueRef = reference(at + (n + i) * refSize_);
      if (!keyRef || !valueRef) return fail("a dictionary names an object that is not in the table");
      // Looked at before it is read: a list or dictionary named as a key is never built.
      const auto keyAt = offsetOf(*keyRef);
      if (keyAt && byte(*keyAt) >> 4 != kAsciiText && byte(*keyAt) >> 4 != kUtf16Text) {
        return fail("a dictionary's key is not a text");
      }
      const auto key = object(*keyRef, depth + 1);
      if (!key) return std::nullopt;
      // A key is copied out of the file once, as any text, and handed on at each dictionary.
      if (!key->string()) return fail("a dictionary's key is not a text");
      auto value = object(*valueRef, depth + 1);
      if (!value) return std::nullopt;
      out.emplace(*key->string(), std::move(*value));  // the first of two equal keys stands
    }
    return PlistValue(std::move(out));
  }

  const std::string_view bytes_;
  PlistReadBudget& budget_;
  unsigned offsetSize_ = 0;
  unsigned refSize_ = 0;
  std::uint64_t objectCount_ = 0;
  std::uint64_t top_ = 0;
  std::uint64_t tableAt_ = 0;
  std::uint64_t objectsEnd_ = 0;
  std::unordered_map<std::uint64_t, PlistValue> leaves_;
};

}  // namespace

bool looksLikeBinaryPlist(std::string_view bytes) { return bytes.substr(0, kMagic.size()) == kMagic; }

std::optional<PlistValue> readBinaryPlist(std::string_view bytes, PlistReadBudget& budget) {
  return Reader(bytes, budget).read();
}

}  // namespace platform
