#include "tools/peer-json/peer_json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/nested_json.h"

namespace {

using duvtest::nestedJson;
using duvtest::Nesting;
using Outcome = peerjson::Parsed::Outcome;

// What a peer takes as JSON: any value nested up to the application's bound; deeper nesting,
// however deep, is told apart from text that is not JSON, and nothing past the bound is built.
TEST(PeerJsonTest, ValuesUpToTheBoundAreTakenAndDeeperOnesToldApart) {
  struct Case {
    std::string name;
    std::string text;
    Outcome outcome;
  };
  const std::vector<Case> cases = {
      {"a number", "5", Outcome::Json},
      {"an object", R"({"CommandID":"2","CommandData":{"ConfCode":"887766"}})", Outcome::Json},
      {"arrays at the bound", nestedJson(peerjson::kMostDepth, Nesting::Arrays), Outcome::Json},
      {"objects at the bound", nestedJson(peerjson::kMostDepth, Nesting::Objects), Outcome::Json},
      {"arrays one past the bound", nestedJson(peerjson::kMostDepth + 1, Nesting::Arrays), Outcome::TooDeep},
      {"objects one past the bound", nestedJson(peerjson::kMostDepth + 1, Nesting::Objects), Outcome::TooDeep},
      {"arrays 100,000 deep", nestedJson(100000, Nesting::Arrays), Outcome::TooDeep},
      {"objects 100,000 deep", nestedJson(100000, Nesting::Objects), Outcome::TooDeep},
      {"deep and never closed", std::string(100000, '['), Outcome::TooDeep},
      {"side by side at the bound", "[" + nestedJson(63, Nesting::Arrays) + "," + nestedJson(63, Nesting::Objects) + "]",
       Outcome::Json},
      {"empty", "", Outcome::NotJson},
      {"cut short", R"({"a":[1,2)", Outcome::NotJson},
      {"bytes after the value", "{} {}", Outcome::NotJson},
      {"not UTF-8", "\"\xff\"", Outcome::NotJson},
      {"malformed within the bound", "[[[x]]]", Outcome::NotJson},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const auto parsed = peerjson::parse(k.text);
    EXPECT_EQ(parsed.outcome, k.outcome);
    EXPECT_EQ(parsed.ok(), k.outcome == Outcome::Json);
    const auto value = peerjson::parseOrDiscarded(k.text);
    EXPECT_EQ(value.is_discarded(), k.outcome != Outcome::Json);
    if (k.outcome == Outcome::Json) {
      // What the peers do with what they recorded: copy it, write it, read it back.
      const nlohmann::json copy = parsed.value;
      EXPECT_EQ(peerjson::parse(copy.dump()).value, parsed.value);
    } else {
      EXPECT_TRUE(parsed.value.is_null());
    }
  }
  EXPECT_EQ(peerjson::refusal(Outcome::TooDeep), "JSON nested deeper than 64 levels");
  EXPECT_EQ(peerjson::refusal(Outcome::NotJson), "not JSON");
}

}  // namespace
