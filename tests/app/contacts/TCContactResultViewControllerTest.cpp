/*
 * Checks the result list that shows matches from the phone's contacts in section 0 and from the
 * company directory in section 1. Phone matches are handed in directly, while directory matches
 * come from a request to a test server, so each test has to wait for the reply before it looks at
 * rows. Taps on a row and on its check box reach the host by different calls, which a recording
 * delegate keeps apart. The last test makes two replies arrive in the wrong order to show that an
 * outdated one is ignored.
 */
#include "app/contacts/TCContactResultViewController.h"

#include <gtest/gtest.h>

#include "app/contacts/TCSearchedContactTableViewCell.h"
#include "tests/app/contacts/contacts_fixture.h"
#include "tests/app/uikit/uikit_fixture.h"
#include "tests/support/hang_deadline.h"

namespace {

using confserver::Reply;
using nlohmann::json;

// Each callback has its own list, so a tap reported through the wrong one shows up as a wrong
// size.
class Host : public TCContactResultViewDelegate {
 public:
  void addSeletcedContact(const PersonCardPtr& c) override { ticked.push_back(c); }
  void didSelectContact(const PersonCardPtr& c) override { contacts.push_back(c); }
  void didSelectEnterpriseContact(const EnterpriseContactPtr& p) override { people.push_back(p); }
  std::vector<PersonCardPtr> ticked, contacts;
  std::vector<EnterpriseContactPtr> people;
};

// Builds the card by way of an address-book person, so it carries real phone entries, unlike a
// card converted from the directory.
PersonCardPtr phoneContact(const std::string& name, const std::string& phone) {
  platform::AddressBookPerson p;
  p.firstName = name;
  p.phones = {{platform::AddressBookLabel::kMobile, phone}};
  return PersonCard::initWithRecordRefFieldMask(p, PersonCard::kAddressBookMask);
}

class TCContactResultViewControllerTest : public UikitTest, public ContactServiceFixture {
 protected:
  void SetUp() override {
    UikitTest::SetUp();
    // The user id is stored before any search runs, as it is sent along as user_id.
    store.set("userId", 123);
    results = std::make_shared<TCContactResultViewController>(*service, store);
    results->setDelegate(host);
    results->setShowCheck(true);
    // The controller becomes the window's root and is laid out, so its table can produce cells and
    // receive taps.
    window->setRootViewController(results);
    window->layoutIfNeeded();
  }
  // The host's calls on a change of the text; waits until the directory's reply was handed over.
  void type(const std::string& text, PersonCardList phoneMatches) {
    // Counting the earlier searches lets the wait below end on this call's request and not on one
    // from a previous call.
    const auto before = server.requestsTo(kSearchPath).size();
    results->setSelectedPeople(selection);
    results->setContactDataSource(std::move(phoneMatches));
    results->searchEnterpriseContactKeyWord(text);
    EXPECT_TRUE(pumpUntil([&] { return server.requestsTo(kSearchPath).size() > before; }));
    EXPECT_TRUE(pumpUntilHandedBack());
    window->layoutIfNeeded();
  }
  std::shared_ptr<TCSearchedContactTableViewCell> row(int section, int r) {
    return std::dynamic_pointer_cast<TCSearchedContactTableViewCell>(results->tableView()->cellForRowAtIndexPath({section, r}));
  }
  std::vector<std::string> directoryNames() {
    std::vector<std::string> names;
    // A list that has not arrived is read as an empty one, so the caller sees no names in both
    // cases.
    for (const auto& p : results->enterpriseContacts().value_or(std::vector<EnterpriseContactPtr>{})) {
      names.push_back(p->name().value_or("?"));
    }
    return names;
  }

  std::shared_ptr<Host> host = std::make_shared<Host>();
  std::shared_ptr<TCContactResultViewController> results;
  PersonCardList selection;
};

TEST_F(TCContactResultViewControllerTest, SectionsAppearAsTheirListsArriveAndEmptyOnesHaveNoHeader) {
  const auto table = results->tableView();
  results->setContactDataSource({phoneContact("Wang", "139-0000-0009")});
  // No directory reply has come yet, so the second section does not exist at all; after an empty
  // reply it exists with zero rows and no title.
  EXPECT_EQ(table->numberOfSections(), 1);
  type("nobody matches this", {phoneContact("Wang", "139-0000-0009")});
  ASSERT_EQ(table->numberOfSections(), 2);
  EXPECT_EQ(table->numberOfRowsInSection(1), 0);
  EXPECT_EQ(results->tableViewTitleForHeaderInSection(*table, 0), "个人通讯录");
  EXPECT_FALSE(results->tableViewTitleForHeaderInSection(*table, 1));

  const auto req = server.requestsTo(kSearchPath).back();
  // The keyword travels inside single quotes, which are part of the value.
  EXPECT_EQ(req.params.find("keyword")->second, "'nobody matches this'");
  EXPECT_EQ(req.params.find("limit")->second, "10");
  EXPECT_EQ(req.params.find("user_id")->second, "123");
}

TEST_F(TCContactResultViewControllerTest, SecondLinesTicksAndTapsCarryTheirRowsRecords) {
  server.reply("GET", kSearchPath,
               Reply::json({{"status", 0},
                            {"result",
                             {{"contacts", json::array({{{"name", "王五"}, {"mobile", "1"}, {"email", "w@x"}, {"position", "经理"}},
                                                        {{"name", "赵六"}, {"phone", "2"}, {"email", "z@x"}}})}}}}));
  const auto li = phoneContact("Li", "139-0000-0009");
  // This card is built apart from the reply but has the same name, phone and mail as its second
  // person, so that row must start ticked.
  selection = {EnterpriseContact::initWithDictionary({{"name", "赵六"}, {"phone", "2"}, {"email", "z@x"}})->contactObjectValue()};
  type("x", {li});
  ASSERT_EQ(results->tableView()->numberOfRowsInSection(1), 2);
  EXPECT_EQ(results->tableViewTitleForHeaderInSection(*results->tableView(), 1), "企业通讯录");
  // For a phone contact the second line is the number without its dashes; for a directory person
  // it is the position, or empty if there is none.
  EXPECT_EQ(row(0, 0)->labelPosition()->text(), "13900000009");
  EXPECT_EQ(row(1, 0)->labelPosition()->text(), "经理");
  EXPECT_EQ(row(1, 1)->labelPosition()->text(), "");
  EXPECT_FALSE(row(1, 0)->checkBox()->on());
  EXPECT_TRUE(row(1, 1)->checkBox()->on());
  // The second line sits under the name, both from the top.
  EXPECT_DOUBLE_EQ(row(1, 0)->labelName()->frame().origin.y, 5);
  EXPECT_GT(row(1, 0)->labelPosition()->frame().origin.y, row(1, 0)->labelName()->frame().origin.y);

  ASSERT_TRUE(driver.tap(row(0, 0)->checkBox()));
  ASSERT_TRUE(driver.tap(row(1, 0)->checkBox()));
  ASSERT_EQ(host->ticked.size(), 2u);
  // A phone contact is handed over as the same object, whereas a directory person is turned into a
  // card first and so can be matched by name or isEqual alone.
  EXPECT_EQ(host->ticked[0], li);
  EXPECT_EQ(host->ticked[1]->compositeName(), "王五");
  EXPECT_NE(host->ticked[1], row(1, 0)->userInfo());  // converted afresh
  EXPECT_TRUE(host->ticked[1]->isEqual(*row(1, 0)->userInfo()));

  // A row is tapped away from its box.
  ASSERT_TRUE(driver.tap(row(0, 0)->labelName()));
  ASSERT_TRUE(driver.tap(row(1, 1)->labelName()));
  ASSERT_EQ(host->contacts.size(), 1u);
  EXPECT_EQ(host->contacts[0], li);
  ASSERT_EQ(host->people.size(), 1u);
  EXPECT_EQ(host->people[0]->name(), "赵六");
}

TEST_F(TCContactResultViewControllerTest, OnlyTheReplyToTheLatestTextIsApplied) {
  // The reply to "old" is held back until the reply to "new" was applied.
  server.route("GET", kSearchPath, [](const confserver::RecordedRequest& r) {
    const auto it = r.params.find("keyword");
    const bool old = it != r.params.end() && it->second == "'old'";
    return Reply::json({{"status", 0}, {"result", {{"contacts", json::array({{{"name", old ? "旧" : "新"}}})}}}});
  });
  server.holdReplies(kSearchPath, "keyword='old'");
  results->setContactDataSource({});
  results->searchEnterpriseContactKeyWord("old");
  // The first request must have reached the server before the second is sent, so that "old" is
  // surely the earlier of the two.
  ASSERT_TRUE(server.waitForRequests(1, duvtest::kHangDeadline));
  results->searchEnterpriseContactKeyWord("new");
  ASSERT_TRUE(pumpUntilHandedBack(1));
  EXPECT_EQ(directoryNames(), (std::vector<std::string>{"新"}));
  server.releaseHeldReplies();
  ASSERT_TRUE(pumpUntilHandedBack());
  // Both requests were received, so the unchanged list means the late reply was ignored, not that
  // the first search was never sent.
  EXPECT_EQ(server.requestsTo(kSearchPath).size(), 2u);
  EXPECT_EQ(directoryNames(), (std::vector<std::string>{"新"}));
}

}  // namespace
