/*
 * Checks the envelopes that carry a command identifier and its data, as a request or as an answer
 * with a result. Writing turns identifiers and numbers into decimal texts and nests records and
 * lists as JSON. Reading works from a prototype: the value already held in CommandData decides
 * which JSON type is accepted and where it lands. The last tests turn an envelope's dictionary
 * into text and check which texts the parser refuses.
 */
#include "app/rcmodel/CRCCommandWrapper.h"

#include <gtest/gtest.h>

#include "app/rcmodel/CConfUserInfo.h"
#include "app/rcmodel/CRCCommandRespWrapper.h"
#include "app/rcmodel/RCJSONText.h"
#include "platform/foundation/json_util.h"
#include "tests/support/nested_json.h"

using nlohmann::json;

namespace {

std::shared_ptr<CConfUserInfo> attendee(std::int64_t id, std::optional<std::string> name) {
    auto info = std::make_shared<CConfUserInfo>();
    info->setUserID(id);
    info->setUserName(std::move(name));
    return info;
}

struct WriteCase {
    const char* name;
    std::int32_t id;
    RCCommandValue data;
    json expected;
};

// Absent data and empty data differ on the wire: std::monostate and a null record leave out
// CommandData, while an empty string writes "" and an empty list writes []. A null element in a
// list is dropped, so three entries with one null give an array of two.
TEST(CRCCommandWrapperTest, WritesIdentifierAndDataAsTexts) {
    const std::vector<WriteCase> cases = {
        {"mute one attendee", 12, std::int64_t{1001}, {{"CommandID", "12"}, {"CommandData", "1001"}}},
        {"no argument", 4, std::string(), {{"CommandID", "4"}, {"CommandData", ""}}},
        {"identifier zero, no data", 0, std::monostate{}, {{"CommandID", "0"}}},
        {"number", 5, std::int64_t{42}, {{"CommandID", "5"}, {"CommandData", "42"}}},
        {"record", 9, PRCCommandDataPtr(attendee(7, "ann")),
         {{"CommandID", "9"}, {"CommandData", attendee(7, "ann")->serializeToDictionary()}}},
        {"list skips missing elements", 11, RCCommandList{attendee(1, "a"), nullptr, attendee(2, "")},
         {{"CommandID", "11"},
          {"CommandData", json::array({attendee(1, "a")->serializeToDictionary(),
                                       attendee(2, "")->serializeToDictionary()})}}},
        {"empty list", 11, RCCommandList{}, {{"CommandID", "11"}, {"CommandData", json::array()}}},
        {"null record", 11, PRCCommandDataPtr(), {{"CommandID", "11"}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CRCCommandWrapper(c.id, c.data).serializeToDictionary(), c.expected) << c.name;
        // The answer envelope must write the same members as the request plus the result as text,
        // so one table serves both classes.
        auto answer = c.expected;
        answer["Rlt"] = "0";
        EXPECT_EQ(CRCCommandRespWrapper(c.id, 0, c.data).serializeToDictionary(), answer) << c.name;
    }
}

// A negative identifier gives JSON null, not an empty object. Zero is still a valid identifier, as
// the table above shows.
TEST(CRCCommandWrapperTest, NegativeIdentifierWritesNothing) {
    EXPECT_TRUE(CRCCommandWrapper(-1, std::string("x")).serializeToDictionary().is_null());
    EXPECT_TRUE(CRCCommandRespWrapper(-1, 0, std::monostate{}).serializeToDictionary().is_null());
}

// The kind of value put in CommandData before reading. Both list kinds start from the same empty
// list and differ only in whether the element class is set on the envelope.
enum class Proto { None, Text, Number, Record, ListWithClass, ListWithoutClass };

struct ReadCase {
    const char* name;
    json input;
    Proto prototype;
    bool ok;
    std::int32_t id;           // when ok
    // 0 is no data, 1 a record, 2 a list, 3 a text and 4 a number.
    std::size_t alternative;   // variant index of CommandData afterwards
};

// Sets the record argument only for Proto::Record, sharing the object with the returned value so
// that the caller's pointer keeps it reachable.
RCCommandValue makePrototype(Proto p, std::shared_ptr<CConfUserInfo>& record) {
    switch (p) {
    case Proto::None: return std::monostate{};
    case Proto::Text: return std::string("proto");
    case Proto::Number: return std::int64_t{-1};
    case Proto::Record: record = std::make_shared<CConfUserInfo>(); return PRCCommandDataPtr(record);
    default: return RCCommandList{};
    }
}

// Only a missing or unusable identifier makes the read fail. Data that does not match the
// prototype resets CommandData to index 0 and the read still succeeds: 5 against a text prototype
// gives true, identifier 2, no data.
TEST(CRCCommandWrapperTest, ReadsDataByItsPrototype) {
    const json user = {{"UserID", 1001}, {"UserName", "bo"}};
    const std::vector<ReadCase> cases = {
        {"not an object", json::array(), Proto::Text, false, 0, 3},
        {"missing identifier", {{"CommandData", "x"}}, Proto::Text, false, 0, 3},
        {"identifier of wrong type", {{"CommandID", json::object()}}, Proto::Text, false, 0, 3},
        {"text identifier", {{"CommandID", "1005"}, {"CommandData", "x"}}, Proto::Text, true, 1005, 3},
        {"no prototype ignores data", {{"CommandID", 2}, {"CommandData", "x"}}, Proto::None, true, 2, 0},
        {"number where text expected", {{"CommandID", 2}, {"CommandData", 5}}, Proto::Text, true, 2, 0},
        {"text where number expected", {{"CommandID", 2}, {"CommandData", "5"}}, Proto::Number, true, 2, 0},
        {"number", {{"CommandID", 2}, {"CommandData", 5}}, Proto::Number, true, 2, 4},
        {"missing data", {{"CommandID", 2}}, Proto::Record, true, 2, 0},
        {"record", {{"CommandID", 1001}, {"CommandData", user}}, Proto::Record, true, 1001, 1},
        {"invalid record still kept", {{"CommandID", 1001}, {"CommandData", {{"UserID", 3}}}}, Proto::Record,
         true, 1001, 1},
        {"array into record", {{"CommandID", 1001}, {"CommandData", json::array({user})}}, Proto::Record, true,
         1001, 0},
        {"list", {{"CommandID", 1000}, {"CommandData", json::array({5, user, {{"UserID", 4}}})}},
         Proto::ListWithClass, true, 1000, 2},
        {"list without element type keeps prototype",
         {{"CommandID", 1000}, {"CommandData", json::array({user})}}, Proto::ListWithoutClass, true, 1000, 2},
        {"object into list", {{"CommandID", 1000}, {"CommandData", user}}, Proto::ListWithClass, true, 1000, 0},
    };
    for (const auto& c : cases) {
        std::shared_ptr<CConfUserInfo> record;
        CRCCommandWrapper envelope;
        envelope.setCommandData(makePrototype(c.prototype, record));
        // The list elements need a class to be built from. Without one the array is not read, but
        // the value stays a list, index 2, instead of being reset.
        if (c.prototype == Proto::ListWithClass) {
            envelope.setClazzData(RCRecordClassOf<CConfUserInfo>());
        }
        ASSERT_EQ(envelope.deserializeFromDictionary(c.input), c.ok) << c.name;
        if (!c.ok) {
            EXPECT_EQ(envelope.CommandID(), 0) << c.name;
            continue;
        }
        EXPECT_EQ(envelope.CommandID(), c.id) << c.name;
        EXPECT_EQ(envelope.CommandData().index(), c.alternative) << c.name;
    }
}

// The caller's own object is filled, not replaced, so a pointer kept from before the read sees the
// new values. With UserID 77 and no name the record is invalid, yet the envelope still reports
// success.
TEST(CRCCommandWrapperTest, RecordPrototypeIsFilledInPlace) {
    auto record = std::make_shared<CConfUserInfo>();
    CRCCommandWrapper envelope(0, PRCCommandDataPtr(record));
    ASSERT_TRUE(envelope.deserializeFromDictionary({{"CommandID", 1001}, {"CommandData", {{"UserID", 77}}}}));
    EXPECT_EQ(std::get<PRCCommandDataPtr>(envelope.CommandData()).get(), record.get());
    EXPECT_EQ(record->UserID(), 77);
    EXPECT_FALSE(record->isValid());
}

// Unlike a single record, an invalid list element is dropped. Of the five elements, "x" and the
// inner array are not objects and attendee 2 has no name, which leaves 1 and 3. The empty name of
// 3 counts as present.
TEST(CRCCommandWrapperTest, ListKeepsOnlyValidObjectElementsInOrder) {
    CRCCommandWrapper envelope(1010, RCCommandList{}, RCRecordClassOf<CConfUserInfo>());
    const json input = {{"CommandID", "1010"},
                        {"CommandData", json::array({"x", {{"UserID", 1}, {"UserName", "a"}}, {{"UserID", 2}},
                                                     json::array(), {{"UserID", 3}, {"UserName", ""}}})}};
    ASSERT_TRUE(envelope.deserializeFromDictionary(input));
    const auto& list = std::get<RCCommandList>(envelope.CommandData());
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(std::dynamic_pointer_cast<CConfUserInfo>(list[0])->UserID(), 1);
    EXPECT_EQ(std::dynamic_pointer_cast<CConfUserInfo>(list[1])->UserID(), 3);
}

// The result starts at 1 and changes only for a JSON number, whereas the identifier may be text. A
// read that fails for want of a result has already stored the identifier: the second row returns
// false with 22 set.
TEST(CRCCommandRespWrapperTest, ReadsResultOnlyFromANumber) {
    struct Case {
        const char* name;
        json input;
        bool ok;
        std::int32_t id;
        std::int64_t result;
    };
    const std::vector<Case> cases = {
        {"fresh answer", json(nullptr), false, 0, 1},
        {"missing result keeps default", {{"CommandID", "22"}}, false, 22, 1},
        {"text result refused", {{"CommandID", 22}, {"Rlt", "0"}}, false, 22, 1},
        {"success", {{"CommandID", 22}, {"Rlt", 0}}, true, 22, 0},
        {"64-bit failure", {{"CommandID", "3"}, {"Rlt", 5000000000LL}}, true, 3, 5000000000LL},
    };
    for (const auto& c : cases) {
        CRCCommandRespWrapper answer;
        EXPECT_EQ(answer.deserializeFromDictionary(c.input), c.ok) << c.name;
        EXPECT_EQ(answer.CommandID(), c.id) << c.name;
        EXPECT_EQ(answer.Result(), c.result) << c.name;
    }
    // The same answer read with a request envelope succeeds: it has no result.
    EXPECT_TRUE(CRCCommandWrapper().deserializeFromDictionary({{"CommandID", "22"}}));
}

TEST(CRCCommandWrapperTest, TextSentToTheBoxIsPrettyPrintedAndReadsBack) {
    const auto dictionary = CRCCommandWrapper(12, std::int64_t{1001}).serializeToDictionary();
    const auto text = rcjson::prettyText(dictionary);
    // The default nlohmann object keeps its keys sorted, so CommandData comes before CommandID
    // whatever the order of insertion.
    EXPECT_EQ(text, "{\n  \"CommandData\": \"1001\",\n  \"CommandID\": \"12\"\n}");
    EXPECT_EQ(rcjson::parseText(text), dictionary);
}

TEST(CRCCommandWrapperTest, InvalidUtf8IsReplacedNotThrown) {
    // The literal is split because a hex escape takes as many hex digits as follow, and b is one
    // of them. Byte 0xff can never occur in valid UTF-8.
    const auto dictionary = CRCCommandWrapper(4, std::string("a\xff" "b")).serializeToDictionary();
    std::string text;
    EXPECT_NO_THROW(text = rcjson::prettyText(dictionary));
    EXPECT_NE(text.find("\"CommandData\""), std::string::npos);
}

TEST(CRCCommandWrapperTest, ParsingRefusesMalformedAndDeepTexts) {
    EXPECT_TRUE(rcjson::parseText("{\"CommandID\": ").is_null());
    EXPECT_TRUE(rcjson::parseText("").is_null());
    // The brackets balance, so it is the depth alone that gets this text refused.
    EXPECT_TRUE(rcjson::parseText(std::string(100000, '[') + std::string(100000, ']')).is_null());
    const std::string shallow = std::string(10, '[') + std::string(10, ']');
    EXPECT_TRUE(rcjson::parseText(shallow).is_array());
    // The box's texts are held to the bound of every JSON text read from outside.
    using duvtest::Nesting;
    EXPECT_TRUE(rcjson::parseText(duvtest::nestedJson(platform::kJsonMostDepth, Nesting::Arrays)).is_array());
    EXPECT_TRUE(rcjson::parseText(duvtest::nestedJson(platform::kJsonMostDepth, Nesting::Objects)).is_object());
    EXPECT_TRUE(rcjson::parseText(duvtest::nestedJson(platform::kJsonMostDepth + 1, Nesting::Arrays)).is_null());
    EXPECT_TRUE(rcjson::parseText(duvtest::nestedJson(platform::kJsonMostDepth + 1, Nesting::Objects)).is_null());
}

}  // namespace
