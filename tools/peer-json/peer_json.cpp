/*
 * Parses text into a JSON tree under a nesting bound and tells apart three outcomes. The library's
 * parser feeds a builder event by event; the builder counts the containers now open and refuses
 * the one past the bound, which ends the parse. The builder's flag then separates that refusal
 * from malformed text.
 */
#include "tools/peer-json/peer_json.h"

namespace peerjson {

namespace {

// The library's tree builder, refusing an array or object that would open past kMostDepth.
// The library's parser is iterative and stops at the first handler that refuses.
class BoundedBuilder : public nlohmann::detail::json_sax_dom_parser<nlohmann::json> {
 public:
  using Base = nlohmann::detail::json_sax_dom_parser<nlohmann::json>;
  explicit BoundedBuilder(nlohmann::json& into) : Base(into, /*allow_exceptions_=*/false) {}

  bool start_object(std::size_t size) { return open() && Base::start_object(size); }
  bool start_array(std::size_t size) { return open() && Base::start_array(size); }
  bool end_object() {
    --depth_;
    return Base::end_object();
  }
  bool end_array() {
    --depth_;
    return Base::end_array();
  }

  bool tooDeep() const { return tooDeep_; }

 private:
  // Runs before the base class builds the container, so a refused one leaves no node behind. The
  // 64th nested opening raises depth_ to 64; the 65th is refused.
  bool open() {
    if (depth_ == kMostDepth) {
      tooDeep_ = true;
      return false;
    }
    ++depth_;
    return true;
  }
  int depth_ = 0;
  bool tooDeep_ = false;
};

}  // namespace

Parsed parse(std::string_view text) {
  Parsed parsed;
  nlohmann::json value;
  BoundedBuilder builder(value);
  bool whole = false;
  try {
    whole = nlohmann::json::sax_parse(text.begin(), text.end(), &builder);
  } catch (const nlohmann::json::exception&) {
    whole = false;
  }
  if (whole) {
    parsed.outcome = Parsed::Outcome::Json;
    // The tree is handed over after a whole parse alone; a half-built one stays in the local and
    // is dropped.
    parsed.value = std::move(value);
  } else {
    parsed.outcome = builder.tooDeep() ? Parsed::Outcome::TooDeep : Parsed::Outcome::NotJson;
  }
  return parsed;
}

nlohmann::json parseOrDiscarded(std::string_view text) {
  auto parsed = parse(text);
  return parsed.ok() ? std::move(parsed.value) : nlohmann::json(nlohmann::json::value_t::discarded);
}

std::string refusal(Parsed::Outcome outcome) {
  switch (outcome) {
    case Parsed::Outcome::Json:
      return "";
    case Parsed::Outcome::NotJson:
      return "not JSON";
    case Parsed::Outcome::TooDeep:
      return "JSON nested deeper than " + std::to_string(kMostDepth) + " levels";
  }
  return "";
}

}  // namespace peerjson
