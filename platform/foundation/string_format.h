#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace platform {

// One argument of a platform format string.
using FormatArg = std::variant<std::string, std::int64_t, std::uint64_t, double>;

// printf-style formatting with the platform's conventions: "%@" takes any argument as text
// (a number prints as its decimal text), "%ld" / "%zi" / "%lu" / "%lld" / "%d" take integers,
// "%f" / "%.2f" reals, "%1$@" picks arguments by position, "%%" is a percent sign.
// A missing argument prints nothing; an unknown conversion, and a field wider or more
// precise than 1000 characters (its argument taken), are copied as written: a translated
// string with a wrong placeholder must never crash the screen showing it.
std::string formatString(std::string_view format, const std::vector<FormatArg>& args);

template <class T>
FormatArg toFormatArg(T&& v) {
  using D = std::decay_t<T>;
  if constexpr (std::is_same_v<D, bool>) {
    return FormatArg(std::int64_t{v ? 1 : 0});
  } else if constexpr (std::is_integral_v<D> && std::is_signed_v<D>) {
    return FormatArg(static_cast<std::int64_t>(v));
  } else if constexpr (std::is_integral_v<D>) {
    return FormatArg(static_cast<std::uint64_t>(v));
  } else if constexpr (std::is_floating_point_v<D>) {
    return FormatArg(static_cast<double>(v));
  } else {
    return FormatArg(std::string(std::forward<T>(v)));
  }
}

template <class... A>
std::string format(std::string_view fmt, A&&... args) {
  return formatString(fmt, std::vector<FormatArg>{toFormatArg(std::forward<A>(args))...});
}

}  // namespace platform
