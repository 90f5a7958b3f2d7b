// JSON texts nested as deep as asked, for the tests of every place that reads JSON from
// outside: a reply, a push message or a file that would exhaust the stack of whatever walks
// it by recursion once read.
#pragma once

#include <string>
#include <string_view>

namespace duvtest {

enum class Nesting { Arrays, Objects };

// `levels` arrays (`[[]]`) or objects (`{"a":{"a":1}}`), each the only member of the one
// around it, with `inner` as the innermost member when given (a JSON value).
inline std::string nestedJson(int levels, Nesting kind, std::string_view inner = {}) {
  const std::string_view open = kind == Nesting::Arrays ? "[" : R"({"a":)";
  const std::string_view close = kind == Nesting::Arrays ? "]" : "}";
  if (inner.empty() && kind == Nesting::Objects) inner = "1";
  std::string text;
  text.reserve(static_cast<std::size_t>(levels) * (open.size() + close.size()) + inner.size());
  for (int i = 0; i < levels; ++i) text += open;
  text += inner;
  for (int i = 0; i < levels; ++i) text += close;
  return text;
}

}  // namespace duvtest
