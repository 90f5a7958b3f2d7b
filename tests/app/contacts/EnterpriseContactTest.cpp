/*
 * Checks how records of the company directory are read from JSON and turned into contact cards. A
 * dictionary goes in, and each member comes out as text, as an empty string or as absent; the
 * tests pin down which of the three applies. That difference is carried on into the converted
 * card, where an absent mail stays absent.
 */
#include "app/contacts/EnterpriseContact.h"

#include <gtest/gtest.h>

#include "app/contacts/Nodes.h"

namespace {

using nlohmann::json;

TEST(EnterpriseContactTest, IdentifierAndPhoneTakeTheirSecondKeyAndFallBackToEmpty) {
  struct Case {
    const char* name;
    json person;
    std::optional<std::string> recordId, phone;
  };
  // A missing first key leads to the second and then to an empty string, whereas a first key
  // holding null ends the search and leaves the value absent. So a null id hides user_id 42, and
  // numbers such as 42 come out as the text "42".
  const std::vector<Case> cases = {
      {"user_id only", {{"user_id", 42}}, "42", ""},
      {"id wins", {{"id", "7"}, {"user_id", 42}}, "7", ""},
      {"neither", json::object(), "", ""},
      {"id null", {{"id", nullptr}, {"user_id", 42}}, std::nullopt, ""},
      {"mobile only", {{"mobile", "139"}}, "", "139"},
      {"phone wins", {{"phone", "010"}, {"mobile", "139"}}, "", "010"},
      {"phone as a number", {{"phone", 13900000001LL}}, "", "13900000001"},
      {"phone null", {{"phone", nullptr}}, "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto e = EnterpriseContact::initWithDictionary(c.person);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->recordId(), c.recordId);
    EXPECT_EQ(e->phone(), c.phone);
  }
}

TEST(EnterpriseContactTest, TextMembersNullMissingOrOddAreAbsent) {
  const auto e = EnterpriseContact::initWithDictionary(
      {{"name", "张三"}, {"email", nullptr}, {"organization", 12}, {"position", json::array()}, {"avatar", true}});
  ASSERT_TRUE(e);
  EXPECT_EQ(e->name(), "张三");
  EXPECT_FALSE(e->email());
  // A number is turned into text, while the list and the boolean in the same record count as
  // absent.
  EXPECT_EQ(e->organization(), "12");
  EXPECT_FALSE(e->position());
  EXPECT_FALSE(e->avatar());
  for (const json& notObject : {json("x"), json::array(), json(nullptr), json(3)}) {
    EXPECT_FALSE(EnterpriseContact::initWithDictionary(notObject));
  }
}

TEST(EnterpriseContactTest, ConversionMakesAFreshEqualContactUnlessTextsAreAbsent) {
  const auto e = EnterpriseContact::initWithDictionary({{"name", "李四"}, {"mobile", "139"}, {"email", "l@x"}});
  const auto a = e->contactObjectValue();
  const auto b = e->contactObjectValue();
  // Two conversions give two objects, which match by isEqual and not by pointer.
  EXPECT_NE(a, b);
  EXPECT_TRUE(a->isEqual(*b));
  EXPECT_EQ(a->compositeName(), "李四");
  EXPECT_EQ(a->prePhone(), "139");
  EXPECT_EQ(a->preEmail(), "l@x");
  EXPECT_FALSE(a->phones());
  // The converted card has no address-book phones and an empty mask; its phone and mail are in
  // prePhone and preEmail.
  EXPECT_EQ(a->fieldMask(), 0u);

  const auto noPhone = EnterpriseContact::initWithDictionary({{"name", "王"}, {"email", nullptr}})->contactObjectValue();
  // The missing phone had already become an empty string when the record was read, but the null
  // mail stays absent through the conversion.
  EXPECT_EQ(noPhone->prePhone(), "");
  EXPECT_FALSE(noPhone->preEmail());
}

TEST(NodesTest, ReadsNameIdAndNumberIgnoringOtherMembers) {
  const auto n = Nodes::fromDictionary({{"name", "研发部"}, {"node_id", 10}, {"number", 5}, {"extra", "x"}});
  ASSERT_TRUE(n);
  EXPECT_EQ(n->name(), "研发部");
  EXPECT_EQ(n->node_id(), "10");
  EXPECT_EQ(n->number(), 5);
  // A number member that is not numeric is dropped without making the whole record fail.
  const auto bare = Nodes::fromDictionary({{"name", nullptr}, {"number", "many"}});
  EXPECT_FALSE(bare->name());
  EXPECT_FALSE(bare->node_id());
  EXPECT_FALSE(bare->number());
  EXPECT_FALSE(Nodes::fromDictionary(json::array()));
}

}  // namespace
