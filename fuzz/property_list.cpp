// Property lists as the platform reads the settings file, the histories and the theme lists:
// XML or binary bytes into a value. The read stays within the bounds its size sets (values
// built, bytes copied, bytes of texts, data and keys handed on at every place they stand,
// depth, the work done for them and the memory held at its peak), refuses with a reason or
// reads with none, and what it reads the writer writes again in both forms and reads back
// equal.
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <string_view>

#include "platform/foundation/property_list.h"
#include "platform/foundation/xml_plist_writer.h"
#include "tests/support/held_memory.h"
#include "tests/support/plist_checks.h"

namespace {

[[noreturn]] void fail(const char* what, const platform::PlistReadReport& r, std::size_t size) {
  std::fprintf(stderr,
               "property list: %s (%zu bytes: %llu units, %llu values, %llu bytes copied, %llu handed on, depth %d, "
               "\"%s\")\n",
               what, size, static_cast<unsigned long long>(r.unitsRead), static_cast<unsigned long long>(r.valuesBuilt),
               static_cast<unsigned long long>(r.bytesCopied), static_cast<unsigned long long>(r.bytesHandedOn), r.deepest,
               r.error.c_str());
  __builtin_trap();
}

// What a reader reads back of a text or key written in the binary form: bytes that are not
// UTF-8 as U+FFFD; as it stands in the XML form.
std::string readBack(const std::string& text, bool binary) {
  return binary ? duvtest::utf8WithReplacements(text) : text;
}

// Whether `back`, read from what the writer wrote of `v` in `format`, is `v` as the form
// holds it: reals bit for bit (any NaN as any other); dates to the whole second at or before
// them in the XML form, and in the binary form exactly where a double of seconds from 2001
// holds microseconds (within 2^53 of them), within 2 µs past that; texts and keys as they
// are, but for the binary form's bytes that are not UTF-8, which it holds as U+FFFD. Two keys
// may then be one, of which the writer writes the first: each key read back is the first of
// those that read back as it, its member compared, and no other key comes back.
bool keptAsItIs(const platform::PlistValue& back, const platform::PlistValue& v, platform::PlistFormat format) {
  using T = platform::PlistValue::Type;
  const bool binary = format == platform::PlistFormat::Binary;
  if (back.type() != v.type()) return false;
  switch (v.type()) {
    case T::Date: {
      using namespace std::chrono;
      if (!binary) return floor<seconds>(*back.date()) == floor<seconds>(*v.date());
      // In microseconds, which hold what a time point holds and the distances between.
      const auto written = duration_cast<microseconds>(v.date()->time_since_epoch()).count();
      const auto micros = written - std::int64_t{978307200} * 1000000;
      const auto off = duration_cast<microseconds>(back.date()->time_since_epoch()).count() - written;
      return micros >= -(std::int64_t{1} << 53) && micros <= (std::int64_t{1} << 53) ? off == 0 : off >= -2 && off <= 2;
    }
    case T::Real: {
      const double a = *back.real(), b = *v.real();
      return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
    }
    case T::String:
      return *back.string() == readBack(*v.string(), binary);
    case T::Array: {
      const auto& a = *back.array();
      const auto& b = *v.array();
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (!keptAsItIs(a[i], b[i], format)) return false;
      }
      return true;
    }
    case T::Dictionary: {
      const auto& a = *back.dictionary();
      const auto& b = *v.dictionary();
      std::set<std::string> met;
      for (const auto& [k, m] : b) {
        const std::string key = readBack(k, binary);
        if (!met.insert(key).second) continue;  // the writer wrote an earlier one
        const auto found = a.find(key);
        if (found == a.end() || !keptAsItIs(found->second, m, format)) return false;
      }
      return a.size() == met.size();
    }
    default:
      return back == v;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  platform::PlistReadReport report;
  std::optional<platform::PlistValue> value;
  std::int64_t peak = 0;
  {
    const duvtest::HeldMemory held;
    value = platform::parsePlist(bytes, &report);
    peak = held.peak();
  }
  // Each value built, key copied and text kept costs its bytes and some hundred more at most.
  if (peak > 512 * static_cast<std::int64_t>(size) + (8 << 20)) fail("more memory held than the size allows", report, size);
  if (value.has_value() == !report.error.empty()) fail("a read both failed and did not, or gave no reason", report, size);
  if (report.valuesBuilt > platform::plistMostValues(size) + 1) fail("more values than the size allows", report, size);
  if (report.bytesCopied > platform::plistMostBytesCopied(size) + size) fail("more bytes copied than allowed", report, size);
  // The last text, data or key counted may pass the bound by its own bytes: a UTF-16 text of
  // the whole list is half as long again in UTF-8.
  if (report.bytesHandedOn > platform::plistMostBytesHandedOn(size) + 2 * size) fail("more bytes handed on than allowed", report, size);
  if (report.deepest > platform::kPlistMostDepth + 1) fail("values nested past the depth", report, size);
  // Each value built reads its marker and the reference naming it; each byte copied and each
  // byte of the file is looked at a bounded number of times.
  if (report.unitsRead > 3 * report.valuesBuilt + report.bytesCopied + size + 64) fail("work past its bound", report, size);
  if (!value) return 0;
  // What the value holds at every place, which whatever takes it on goes through, stays within
  // the bound and was counted (less the keys a dictionary named twice: the first stands).
  const std::uint64_t handedOn = duvtest::bytesAtEachPlace(*value);
  if (handedOn > platform::plistMostBytesHandedOn(size)) fail("the value holds more than the size allows", report, size);
  if (handedOn > report.bytesHandedOn) fail("more handed on than counted", report, size);
  for (const auto format : {platform::PlistFormat::Xml, platform::PlistFormat::Binary}) {
    const std::string written = platform::writePlist(*value, format);
    // A store bounds what it writes back by this count, which must be what the writer writes.
    if (format == platform::PlistFormat::Xml && platform::xmlPlistSize(*value, UINT64_MAX) != written.size()) {
      fail("the XML form's size is counted otherwise than it is written", report, size);
    }
    platform::PlistReadReport again;
    const auto back = platform::parsePlist(written, &again);
    if (!back) fail("what was read, written again, does not read", again, written.size());
    if (!keptAsItIs(*back, *value, format)) fail("what was read, written again, reads otherwise", again, written.size());
  }
  (void)platform::jsonFromPlist(*value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return 0;
}
