#include "tools/conf-server/number_as_written.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using confserver::numberAsWritten;
using confserver::quotedAsWritten;

// The number at a place of a text, as the text writes it, wherever the place lies and
// whatever surrounds it; none where the text is no JSON or holds no number there.
TEST(NumberAsWrittenTest, FindsTheNumberAtItsPlaceAsWritten) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> path;
    std::optional<std::string> found;
  };
  const std::string thirty = "123456789012345678901234567890";
  const std::vector<Case> cases = {
      {"30 digits in an account", R"({"users": [{"userId": 1}, {"userId": )" + thirty + "}]}", {"users", "1", "userId"},
       thirty},
      {"the other account", R"({"users": [{"userId": 1}, {"userId": )" + thirty + "}]}", {"users", "0", "userId"}, "1"},
      {"an exponent", R"({"a": 1.0002e4})", {"a"}, "1.0002e4"},
      {"a fraction", R"({"a": -0.50})", {"a"}, "-0.50"},
      {"a negative integer", R"({"a": -2})", {"a"}, "-2"},
      {"past the unsigned integers", R"({"a": 18446744073709551616})", {"a"}, "18446744073709551616"},
      {"the text alone", "  " + thirty + " ", {}, thirty},
      {"the last of a key given twice", R"({"a": 1, "a": 2.50})", {"a"}, "2.50"},
      {"deep in arrays", R"([[0, [1, 2]], [3, [4, 5e5]]])", {"1", "1", "1"}, "5e5"},
      {"after a nested object", R"({"a": {"b": 1}, "b": 7.0})", {"b"}, "7.0"},
      {"a key holding a slash", R"({"a/b": 3.0, "a": {"b": 4}})", {"a/b"}, "3.0"},
      {"a text, not a number", R"({"a": "12.0"})", {"a"}, std::nullopt},
      {"a place not there", R"({"a": 1})", {"b"}, std::nullopt},
      {"a place deeper than the number", R"({"a": 1})", {"a", "0"}, std::nullopt},
      {"an object where a number was looked for", R"({"a": {"b": 1}})", {"a"}, std::nullopt},
      {"no JSON", R"({"a": 1.5,)", {"a"}, std::nullopt},
      {"a number past what a real holds", R"({"a": 1e400})", {"a"}, std::nullopt},
      {"nothing", "", {}, std::nullopt},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(numberAsWritten(k.text, k.path), k.found);
  }
}

// A value is quoted as the file writes it when it is a number there, else as JSON.
TEST(NumberAsWrittenTest, QuotesANumberAsWrittenAndAnythingElseAsJson) {
  const std::string text = R"({"id": 123456789012345678901234567890, "name": "x"})";
  const auto parsed = nlohmann::json::parse(text);
  EXPECT_EQ(quotedAsWritten(parsed["id"], text, {"id"}), "123456789012345678901234567890");
  EXPECT_EQ(quotedAsWritten(parsed["name"], text, {"name"}), "\"x\"");
  EXPECT_EQ(quotedAsWritten(parsed["id"], "", {"id"}), parsed["id"].dump()) << "no text to quote from";
}

// Whatever a damaged store's text holds, reading it never throws, and where it still parses,
// every number of the document is found at its place, written as a number equal to the one the
// parse keeps. Random damage from a fixed seed, so that a failure comes again.
TEST(NumberAsWrittenTest, EveryNumberOfADamagedTextIsFoundWhereItsParseHasIt) {
  const std::string store = R"({"format": 1, "nextUserId": 10005, "nextConference": 6001.0, "nextPcode": 887774,
    "users": [{"userId": 10001, "pcode1": "887766"}, {"userId": 123456789012345678901234567890},
              {"userId": -2, "x": [1, 2.5, [3e2, {"y": 4}]]}],
    "meetings": {"10001": {"5001": {"conferenceId": 5001, "length": 1.0002e4}}}, "a": 1, "a": 2})";
  std::mt19937 random(20261217);
  const std::string bytes = "0123456789.eE+-\"{}[],: \\x";
  int parsed = 0, numbers = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string text = store;
    const int edits = 1 + static_cast<int>(random() % 3);
    for (int e = 0; e < edits && !text.empty(); ++e) {
      const std::size_t at = random() % text.size();
      const char c = bytes[random() % bytes.size()];
      switch (random() % 3) {
        case 0: text[at] = c; break;
        case 1: text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), c); break;
        default: text.erase(at, 1); break;
      }
    }
    const auto document = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (document.is_discarded()) {
      EXPECT_EQ(numberAsWritten(text, {"nextUserId"}), std::nullopt) << text;
      continue;
    }
    ++parsed;
    std::vector<std::string> path;
    const std::function<void(const nlohmann::json&)> visit = [&](const nlohmann::json& value) {
      if (value.is_number()) {
        ++numbers;
        const auto written = numberAsWritten(text, path);
        ASSERT_TRUE(written) << text;
        EXPECT_EQ(nlohmann::json::parse(*written), value) << *written << " in " << text;
        return;
      }
      if (value.is_object()) {
        for (const auto& [key, member] : value.items()) {
          path.push_back(key);
          visit(member);
          path.pop_back();
        }
      } else if (value.is_array()) {
        for (std::size_t i = 0; i < value.size(); ++i) {
          path.push_back(std::to_string(i));
          visit(value[i]);
          path.pop_back();
        }
      }
    };
    visit(document);
  }
  EXPECT_GT(parsed, 100);
  EXPECT_GT(numbers, 1000);
}

}  // namespace
