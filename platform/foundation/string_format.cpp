/*
 * Expands printf-style templates with arguments that carry their own type. Each placeholder is
 * parsed by hand and rebuilt as a small spec, and the argument is converted to the one C type its
 * conversion letter calls for. A mismatch between template and argument thus becomes a conversion
 * and never reaches snprintf as a wrong type.
 */
#include "platform/foundation/string_format.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace platform {

namespace {

// Widest field and longest precision a placeholder may ask for; no screen shows more.
constexpr std::size_t kWidestField = 1000;

std::string argAsText(const FormatArg& a) {
  if (auto* s = std::get_if<std::string>(&a)) return *s;
  if (auto* i = std::get_if<std::int64_t>(&a)) return std::to_string(*i);
  if (auto* u = std::get_if<std::uint64_t>(&a)) return std::to_string(*u);
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, std::get<double>(a));
  return std::string(buf, r.ptr);
}

// An unsigned value above 2^63 - 1 turns negative here but keeps its 64 bits, so the unsigned
// conversions get it back by casting: 18446744073709551615 passes through as -1.
long long argAsSigned(const FormatArg& a) {
  if (auto* i = std::get_if<std::int64_t>(&a)) return *i;
  if (auto* u = std::get_if<std::uint64_t>(&a)) return static_cast<long long>(*u);
  if (auto* d = std::get_if<double>(&a)) return static_cast<long long>(*d);
  return std::strtoll(std::get<std::string>(a).c_str(), nullptr, 10);
}

double argAsReal(const FormatArg& a) {
  if (auto* d = std::get_if<double>(&a)) return *d;
  if (auto* i = std::get_if<std::int64_t>(&a)) return static_cast<double>(*i);
  if (auto* u = std::get_if<std::uint64_t>(&a)) return static_cast<double>(*u);
  return std::strtod(std::get<std::string>(a).c_str(), nullptr);
}

// The spec must hold exactly one conversion, and it must match T, as snprintf cannot check. Up to
// 127 characters fit the first buffer; a result of 200 is printed again into 201 bytes, and the
// terminator is then cut off.
template <class T>
std::string printfOne(const std::string& spec, T value) {
  char buf[128];
  const int n = std::snprintf(buf, sizeof buf, spec.c_str(), value);
  if (n < 0) return {};
  if (static_cast<std::size_t>(n) < sizeof buf) return std::string(buf, n);
  std::string big(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(big.data(), big.size(), spec.c_str(), value);
  big.resize(static_cast<std::size_t>(n));
  return big;
}

}  // namespace

std::string formatString(std::string_view f, const std::vector<FormatArg>& args) {
  std::string out;
  std::size_t next = 0;  // next sequential argument
  std::size_t i = 0;
  while (i < f.size()) {
    const char c = f[i];
    if (c != '%') {
      out += c;
      ++i;
      continue;
    }
    const std::size_t start = i++;
    if (i < f.size() && f[i] == '%') {
      out += '%';
      ++i;
      continue;
    }
    // Positional "%N$".
    std::size_t j = i, pos = 0;
    while (j < f.size() && std::isdigit(static_cast<unsigned char>(f[j]))) pos = pos * 10 + (f[j++] - '0');
    std::optional<std::size_t> index;
    // Without the '$' the digits are left for the flag and width steps: "%2$s" picks index 1,
    // while "%05d" goes back to read flag 0 and width 5.
    if (j > i && j < f.size() && f[j] == '$' && pos > 0) {
      index = pos - 1;
      i = j + 1;
    }
    std::string spec = "%";
    while (i < f.size() && std::string_view("-+ #0'").find(f[i]) != std::string_view::npos) {
      // The grouping quote is accepted but not passed on to snprintf.
      if (f[i] != '\'') spec += f[i];
      ++i;
    }
    // Width and precision, kept as written and read up to just past the widest allowed.
    auto number = [&] {
      const std::size_t from = i;
      std::size_t value = 0;
      while (i < f.size() && std::isdigit(static_cast<unsigned char>(f[i]))) {
        // Stopping at 1001 keeps long digit runs from overflowing, yet still marks them as too
        // wide for the check below.
        value = std::min<std::size_t>(value * 10 + static_cast<std::size_t>(f[i++] - '0'), kWidestField + 1);
      }
      spec.append(f.substr(from, i - from));
      return value;
    };
    const std::size_t width = number();
    std::size_t precision = 0;
    if (i < f.size() && f[i] == '.') {
      spec += f[i++];
      precision = number();
    }
    while (i < f.size() && std::string_view("hlqLzjt").find(f[i]) != std::string_view::npos) ++i;
    // The template ended inside a placeholder, so its text is kept: "50%" stays "50%".
    if (i >= f.size()) {
      out.append(f.substr(start));
      break;
    }
    const char conv = f[i++];
    const std::string_view known = "@sdiuxXofFeEgGc";
    // Unknown letters are copied through and use up no argument; "%*d" also ends here, at the '*'.
    if (known.find(conv) == std::string_view::npos) {
      out.append(f.substr(start, i - start));
      continue;
    }
    // Positional placeholders leave the sequence alone: in "%2$s %s" the second takes the first
    // argument. Counting before the width check means a refused field still uses up its argument,
    // so later ones keep theirs.
    const std::size_t argIndex = index ? *index : next++;
    // Printed, such a field would take memory in proportion to its number: it stays as
    // written, like any placeholder the arguments cannot fill.
    if (width > kWidestField || precision > kWidestField) {
      out.append(f.substr(start, i - start));
      continue;
    }
    if (argIndex >= args.size()) continue;
    const FormatArg& a = args[argIndex];
    switch (conv) {
      case '@':
      case 's':
        // The temporary text lives until the whole statement ends, so the pointer holds during
        // printing. A precision cuts it: "%.3s" of "abcdef" gives "abc".
        out += printfOne(spec + "s", argAsText(a).c_str());
        break;
      case 'd':
      case 'i':
        // The template's own length modifiers were skipped, so "%hd" prints 70000 in full.
        out += printfOne(spec + "lld", argAsSigned(a));
        break;
      case 'u':
      case 'x':
      case 'X':
      case 'o':
        out += printfOne(spec + "ll" + conv, static_cast<unsigned long long>(argAsSigned(a)));
        break;
      case 'c': {
        const long long ch = argAsSigned(a);
        // Only codes 1 to 127 print, so neither a NUL nor a lone byte of a longer character gets
        // into the text.
        if (ch > 0 && ch < 128) out += static_cast<char>(ch);
        break;
      }
      // Only f, F, e, E, g and G get here. A letter added to the known list without a case of its
      // own would be handed a double.
      default:
        out += printfOne(spec + conv, argAsReal(a));
        break;
    }
  }
  return out;
}

}  // namespace platform
