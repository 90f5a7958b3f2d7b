#include "tools/conf-server/identifiers_on_file.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using confserver::IdentifiersOnFile;
using confserver::kLargestIdentifier;

struct Counted {
  long long nextUserId, nextConference, nextPcode;
  bool past;
  bool operator==(const Counted&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Counted& c) {
  return out << "{" << c.nextUserId << ", " << c.nextConference << ", " << c.nextPcode << (c.past ? ", past" : "") << "}";
}

Counted countedOf(const IdentifiersOnFile& onFile) {
  return {onFile.nextUserId(), onFile.nextConference(), onFile.nextPcode(), !onFile.past().empty()};
}

// A store as the service writes it (keys in order, one blank of indent a level), cut short
// before its accounts' ids.
const std::string kStoreCutShort = R"({
 "format": 1,
 "meetings": {
  "10001": {
   "5001": {
    "conferenceId": 5001,
    "conferenceTitle": "项目周会 \"userId\": 99999999",
    "pcode1": "887766",
    "pcode2": "112233"
   }
  },
  "10004": {
   "6001": {
    "conferenceId": 6001,
    "pcode1": "887773",
    "pcode2": "887774"
   }
  }
 },
 "nextConference": 6001,
 "nextPcode": 887774,
 "nextUserId": 10005,
 "pendingAddresses": {},
 "pendingNames": {
  "13955550007": "等码的人"
 },
 "users": [
  {
   "email": "",
   "mobile": "13955550003",
   "pcode1": "887771",
   "pcode2": "887772",
   "userId": 10)";

// What a text of the store's or the mark's shape that no longer parses still shows: the
// numbers after the keys of identifiers, as numbers or as text, the ids that key objects, and
// counters past what identifiers can be. Numbers elsewhere (a name's text, a pending number)
// are no identifier.
TEST(IdentifiersOnFileTest, ATextThatNoLongerParsesShowsTheIdentifiersAfterItsKeys) {
  const std::string top = std::to_string(kLargestIdentifier);
  struct Case {
    const char* what;
    std::string text;
    Counted counted;
  };
  const std::vector<Case> cases = {
      {"a store cut short", kStoreCutShort, {10005, 10004, 887774, false}},
      {"a mark cut short", "{\n \"nextConference\": 6002,\n \"nextPcode\": 300008,\n \"nextUserId\": 10005\n", {10005, 6002, 300008, false}},
      {"a mark cut within a number", "{\"nextConference\": 6002, \"nextPcode\": 3000", {0, 6002, 0, false}},
      {"keys whose values are text, with blanks", "\"userId\" :\t\"10007\" ,\"pcode2\":\r\n \"300011\"", {10008, 0, 300011, false}},
      {"an id keying an object", "{\"10009\" : {\"6100\":{", {10010, 10009, 0, false}},
      {"an id keying a text is no identifier", "{\"13955550007\": \"等码的人\"", {0, 0, 0, false}},
      {"a quoted key within a text is none", R"({"name": "\"userId\": 4242", "userId": 7)", {8, 0, 0, false}},
      {"a number as a real, rounded up", "\"nextConference\": 6001.5, \"pcode1\": 3.0e5", {0, 6002, 300000, false}},
      {"the largest id leaves no id to hand out", "\"userId\": " + top + ", \"conferenceId\": " + top, {kLargestIdentifier, kLargestIdentifier, 0, false}},
      {"an id past the largest is none of the service's", "\"userId\": 9223372036854775808, \"pcode1\": \"-5\"", {0, 0, 0, false}},
      {"a counter past the largest", "\"nextUserId\": 9223372036854775808", {0, 0, 0, true}},
      {"a counter of more digits than any number", "\"nextPcode\": " + std::string(80, '9'), {0, 0, 0, true}},
      {"a counter below nought", "\"nextConference\": -1", {0, 0, 0, true}},
      {"a counter as a real past the largest", "\"nextUserId\": 1e19", {0, 0, 0, true}},
      {"no text", "", {0, 0, 0, false}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    IdentifiersOnFile onFile;
    onFile.countText(k.text, "/f/store.json.bad");
    EXPECT_EQ(countedOf(onFile), k.counted);
    if (k.counted.past) {
      EXPECT_EQ(onFile.past().rfind("/f/store.json.bad holds ", 0), 0u) << onFile.past();
    }
  }
}

// A number that runs to the end of a text that no longer parses was cut there: its digits show
// less than it held ("1" of 10004), so it is no counter's value, whichever way it was written,
// and the text then does not tell where that counter stood. A number something follows is
// whole; an identifier's digits cut short are still a floor, and a counter already past the
// largest is past.
TEST(IdentifiersOnFileTest, ACounterCutAtTheEndOfTheTextIsNoCountersValue) {
  const std::string before = "{\"nextConference\": 6002, \"nextPcode\": 300008, ";
  struct Case {
    const char* what;
    std::string text;
    Counted counted;
    bool everyCounter;
  };
  const std::vector<Case> cases = {
      {"cut within its digits", before + "\"nextUserId\": 1", {0, 6002, 300008, false}, false},
      {"cut within its text", before + "\"nextUserId\": \"1", {0, 6002, 300008, false}, false},
      {"cut after its point", before + "\"nextUserId\": 10004.", {0, 6002, 300008, false}, false},
      {"cut after its exponent's letter", before + "\"nextUserId\": 1e", {0, 6002, 300008, false}, false},
      {"cut after its exponent's sign", before + "\"nextUserId\": 1e+", {0, 6002, 300008, false}, false},
      {"followed by a comma", before + "\"nextUserId\": 10004,", {10004, 6002, 300008, false}, true},
      {"followed by a brace", before + "\"nextUserId\": 10004}", {10004, 6002, 300008, false}, true},
      {"followed by a line break", before + "\"nextUserId\": 10004\n", {10004, 6002, 300008, false}, true},
      {"as text with its closing quote", before + "\"nextUserId\": \"10004\"", {10004, 6002, 300008, false}, true},
      {"the first counter cut", "{\"nextConference\": 60", {0, 0, 0, false}, false},
      {"an identifier cut is a floor", before + "\"nextUserId\": 5, \"userId\": 20", {21, 6002, 300008, false}, true},
      {"a counter cut past the largest", before + "\"nextUserId\": 92233720368547758070", {0, 6002, 300008, true}, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    IdentifiersOnFile onFile;
    onFile.countText(k.text, "/f/store.json");
    EXPECT_EQ(countedOf(onFile), k.counted);
    EXPECT_EQ(onFile.holdsEveryCounter(), k.everyCounter);
  }
}

// A text handed over in pieces, however it is cut, counts as the whole text does: no key is
// missed or misread where a piece ends.
TEST(IdentifiersOnFileTest, ATextInPiecesCountsAsAWhole) {
  // Far longer than any key's reach, so that pieces end inside keys and numbers.
  std::string text;
  for (int n = 0; n < 40; ++n) {
    text += "{\"userId\": " + std::to_string(10002 + n * 7) + ", \"pcode1\": \"" + std::to_string(300000 + n * 11) +
            "\", \"name\": \"" + std::string(static_cast<std::size_t>(n * 13 % 200), ' ') + "\"},\n";
  }
  text += "\"nextConference\":   6042}";
  IdentifiersOnFile whole;
  whole.countText(text, "text");
  ASSERT_EQ(countedOf(whole), (Counted{10002 + 39 * 7 + 1, 6042, 300000 + 39 * 11, false}));
  for (const std::size_t size : {std::size_t{1}, std::size_t{3}, std::size_t{64}, std::size_t{255}, std::size_t{1000}}) {
    SCOPED_TRACE(size);
    IdentifiersOnFile pieces;
    IdentifiersOnFile::TextCount count(pieces, "text");
    for (std::size_t at = 0; at < text.size(); at += size) count.feed(std::string_view(text).substr(at, size));
    count.finish();
    EXPECT_EQ(countedOf(pieces), countedOf(whole));
  }
}

// Damaged texts of any kind (bytes changed, dropped or doubled anywhere) are counted without
// fault, and alike whole or in pieces.
TEST(IdentifiersOnFileTest, RandomlyDamagedTextsCountAlikeWholeOrInPieces) {
  std::mt19937 random(20261217);
  const std::string quoteAndDigits = "\"0123456789:{}-.e \n";
  for (int round = 0; round < 3000; ++round) {
    std::string text = kStoreCutShort;
    const int changes = 1 + static_cast<int>(random() % 12);
    for (int c = 0; c < changes && !text.empty(); ++c) {
      const std::size_t at = random() % text.size();
      switch (random() % 4) {
        case 0: text[at] = static_cast<char>(random() % 256); break;
        case 1: text[at] = quoteAndDigits[random() % quoteAndDigits.size()]; break;
        case 2: text.erase(at, 1 + random() % 8); break;
        default: text.insert(at, text.substr(at, 1 + random() % 40)); break;
      }
    }
    IdentifiersOnFile whole;
    whole.countText(text, "text");
    IdentifiersOnFile pieces;
    IdentifiersOnFile::TextCount count(pieces, "text");
    const std::size_t size = 1 + random() % 300;
    for (std::size_t at = 0; at < text.size(); at += size) count.feed(std::string_view(text).substr(at, size));
    count.finish();
    ASSERT_EQ(countedOf(pieces), countedOf(whole)) << "round " << round << ", pieces of " << size << ":\n" << text;
    ASSERT_GE(whole.nextUserId(), 0);
    ASSERT_GE(whole.nextConference(), 0);
    ASSERT_GE(whole.nextPcode(), 0);
  }
}

// A document of the store's shape counts its counters, its accounts' ids and passcodes and its
// meetings' ids and passcodes; counters past what identifiers can be are named with the file.
TEST(IdentifiersOnFileTest, ADocumentShowsItsCountersAccountsAndMeetings) {
  using nlohmann::json;
  struct Case {
    const char* what;
    json document;
    Counted counted;
  };
  const std::vector<Case> cases = {
      {"counters alone", json::parse(R"({"nextUserId": 10005, "nextConference": 6002, "nextPcode": 300008})"),
       {10005, 6002, 300008, false}},
      {"accounts and meetings past the counters",
       json::parse(R"({"nextUserId": 10002, "nextConference": 6000, "nextPcode": 300000,
                       "users": [{"userId": 10006, "pcode1": "300020", "pcode2": "300021"}],
                       "meetings": {"10007": {"6010": {"conferenceId": 6011, "pcode1": "300030", "pcode2": "300031"}}},
                       "pendingAddresses": {"ab12": {"userId": 10009}}})"),
       {10010, 6011, 300031, false}},
      {"a counter past the largest", json::parse(R"({"nextPcode": 18446744073709551615})"), {0, 0, 0, true}},
      {"a negative counter", json::parse(R"({"nextUserId": -3})"), {0, 0, 0, true}},
      {"no object", json::parse("[10005]"), {0, 0, 0, false}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    IdentifiersOnFile onFile;
    onFile.countDocument(k.document, "/f/identifiers.json");
    EXPECT_EQ(countedOf(onFile), k.counted);
    if (k.counted.past) {
      EXPECT_EQ(onFile.past().rfind("/f/identifiers.json holds ", 0), 0u) << onFile.past();
    }
  }
}

// A counter past the largest is named as the file writes it: the digits of one too long for
// a 64-bit integer, which a parse keeps only as a rounded real, and an exponent as written.
TEST(IdentifiersOnFileTest, ACounterPastTheLargestIsQuotedAsTheFileWritesIt) {
  struct Case {
    std::string text;
    std::string named;
  };
  const std::vector<Case> cases = {
      {R"({"nextUserId": 123456789012345678901234567890})", "nextUserId 123456789012345678901234567890"},
      {R"({"nextPcode": 1e30})", "nextPcode 1e30"},
      {R"({"nextConference": -0.5E1})", "nextConference -0.5E1"},
      {R"({"nextUserId": 18446744073709551615})", "nextUserId 18446744073709551615"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.text);
    IdentifiersOnFile onFile;
    onFile.countDocument(nlohmann::json::parse(k.text), "/f/identifiers.json", k.text);
    EXPECT_EQ(onFile.past().rfind("/f/identifiers.json holds " + k.named + ", past", 0), 0u) << onFile.past();
  }
}

}  // namespace
