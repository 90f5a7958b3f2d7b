// JSON as the test peers read it from outside (a request body, a box command, a line typed
// at their console): parsed with the library's own parser, at most as deep as the
// application reads JSON, so that copying, comparing or writing what a peer recorded never
// recurses deeper than that. The peers keep this codec of their own, apart from the
// application's, so that a fault of one cannot hide in the other.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace peerjson {

// The deepest nesting of arrays and objects taken (`[]` is one level, `[[]]` two).
inline constexpr int kMostDepth = 64;

struct Parsed {
  enum class Outcome {
    Json,     // `value` holds the text's value
    NotJson,  // malformed, or bytes after the value
    TooDeep,  // an array or object opens past kMostDepth; nothing after it was read
  };
  Outcome outcome = Outcome::NotJson;
  nlohmann::json value;  // null unless Json

  bool ok() const { return outcome == Outcome::Json; }
};

// Never throws. Past the bound the parse stops at the first level too deep, so no part of a
// deeper text is built.
Parsed parse(std::string_view text);

// The value of a text parse() takes; a discarded value for any other (as the library's own
// parse without exceptions gives for text that is not JSON).
nlohmann::json parseOrDiscarded(std::string_view text);

// What a refused text is, in words: "not JSON", or "JSON nested deeper than 64 levels".
std::string refusal(Parsed::Outcome outcome);

}  // namespace peerjson
