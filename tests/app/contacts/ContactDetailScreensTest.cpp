/*
 * Checks the rows a person sees on two contact detail screens, one filled from an address book
 * record and one from a directory JSON object. Each case sets the contact on a new page, pushes
 * that page inside a window and reads label and value back from the laid-out cells, not from the
 * model. Whole row lists are compared, so a missing, extra or misplaced row fails. The common look
 * is checked afterwards, because it reads frames that the layout sets.
 */
#include "app/contacts/TCContactViewController.h"

#include <gtest/gtest.h>

#include "app/contacts/TCEnterpriseContactViewController.h"
#include "platform/ui/navigation_controller.h"
#include "tests/app/uikit/uikit_fixture.h"
#include "tests/support/drawn_order.h"

namespace {

using Rows = std::vector<TCContactCell::Field>;
using platform::AddressBookLabeled;

class ContactDetailScreensTest : public UikitTest {
 protected:
  // Pushes the screen as the openers do and returns the rows a person sees.
  Rows open(const std::shared_ptr<TCContactDetailViewController>& page, bool callFlag) {
    // A new stack for each call, so no page from an earlier case lies beneath the one under test.
    nav = std::make_shared<platform::NavigationController>(std::make_shared<platform::ViewController>());
    window->setRootViewController(nav);
    page->setShowViopBtn(callFlag);
    nav->pushViewController(page, true);
    advance(1);
    window->layoutIfNeeded();
    Rows rows;
    const auto table = page->tableViewMain();
    for (int r = 0; r < table->numberOfRowsInSection(0); ++r) {
      auto cell = std::dynamic_pointer_cast<TCContactCell>(table->cellForRowAtIndexPath({0, r}));
      // ADD_FAILURE records the miss without returning, since ASSERT macros need a void function.
      // Skipping the row avoids a null cell and still lets the rest be compared.
      if (!cell) {
        ADD_FAILURE() << "row " << r << " not shown";
        continue;
      }
      rows.emplace_back(cell->labelName()->text(), cell->labelValue()->text());
      // Whatever the address book or the directory holds, a value reads in order, unbroken.
      EXPECT_TRUE(duvtest::drawnInOrderOnOneLine(*cell->labelValue()));
    }
    return rows;
  }
  // Call it after open. The call button must stay hidden whatever the flag: the phone cases open
  // with true, the directory cases with false. A missing cell ends only this helper, and the
  // caller's next case still runs.
  static void expectCommonLook(TCContactDetailViewController& page) {
    EXPECT_EQ(page.title(), "个人信息");
    EXPECT_TRUE(page.callButton()->isHidden());
    const auto table = page.tableViewMain();
    const auto root = page.view()->bounds();
    EXPECT_DOUBLE_EQ(table->frame().origin.y + table->frame().height(), root.height() - 90);
    for (int r = 0; r < table->numberOfRowsInSection(0); ++r) {
      EXPECT_DOUBLE_EQ(table->rectForRowAtIndexPath({0, r}).height(), 54);
      auto cell = table->cellForRowAtIndexPath({0, r});
      ASSERT_TRUE(cell);
      EXPECT_DOUBLE_EQ(cell->separatorInset().left, 85);
    }
  }

  std::shared_ptr<platform::NavigationController> nav;
};

TEST_F(ContactDetailScreensTest, PhoneContactRowsEachUnderItsCondition) {
  struct Case {
    const char* name;
    std::optional<std::string> first, last, company;
    std::vector<std::string> phones, emails;
    Rows rows;
  };
  // Only the first phone and e-mail are shown, each with a space after it. An absent field gives
  // no row, yet an empty first name does. One Han part is enough to put the family name first,
  // hence Zhang晓明. A direction control vanishes, U+2028 or a NUL inside a text becomes a space,
  // and a NUL next to a space shows as one space. The length 6 keeps the bytes after the NUL,
  // where a plain literal would stop.
  const std::vector<Case> cases = {
      {"everything", "晓明", "张", "示例", {"139-1", "010"}, {"a@x", "b@x"},
       {{"姓名", "张晓明"}, {"电话", "139-1 "}, {"邮箱", "a@x "}, {"公司", "示例"}}},
      // Family name first in the East Asian scripts, given name first (nothing between) else.
      {"Latin name", "Anna", "Berg", std::nullopt, {}, {}, {{"姓名", "AnnaBerg"}}},
      {"Japanese name", "はなこ", "山田", std::nullopt, {}, {}, {{"姓名", "山田はなこ"}}},
      {"Korean name", "민준", "김", std::nullopt, {}, {}, {{"姓名", "김민준"}}},
      {"Chinese given name only in Han", "晓明", "Zhang", std::nullopt, {}, {}, {{"姓名", "Zhang晓明"}}},
      {"last name only", std::nullopt, "张", std::nullopt, {"1"}, {}, {{"姓名", "张"}, {"电话", "1 "}}},
      {"empty first name counts", "", std::nullopt, std::nullopt, {}, {"e@x"}, {{"姓名", ""}, {"邮箱", "e@x "}}},
      {"no name", std::nullopt, std::nullopt, "Org", {}, {}, {{"公司", "Org"}}},
      {"nothing", std::nullopt, std::nullopt, std::nullopt, {}, {}, {}},
      // A direction control, a separator or a NUL turns or breaks no row.
      {"controls in the fields", "晓\u202E明", "张", "示\u2028例", {std::string("139\0 1", 6)}, {"a\u202Eb@x"},
       {{"姓名", "张晓明"}, {"电话", "139 1 "}, {"邮箱", "ab@x "}, {"公司", "示 例"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::AddressBookPerson p;
    p.firstName = c.first;
    p.lastName = c.last;
    p.organization = c.company;
    for (const auto& n : c.phones) p.phones.push_back({platform::AddressBookLabel::kHome, n});
    for (const auto& e : c.emails) p.emails.push_back({std::nullopt, e});
    auto page = std::make_shared<TCContactViewController>();
    page->setContact(PersonCard::initWithRecordRefFieldMask(p, PersonCard::kAddressBookMask));
    EXPECT_EQ(open(page, true), c.rows);
    expectCommonLook(*page);
  }
}

TEST_F(ContactDetailScreensTest, DirectoryPersonRowsInOrderWithoutEmptyOnes) {
  struct Case {
    const char* name;
    nlohmann::json person;
    Rows rows;
  };
  // An empty position or a null e-mail gives no row, and either mobile or phone fills the 电话 row.
  // The case without fields needs json::object(), as bare braces would make a null. Length 10 is
  // three characters of 3 bytes plus the NUL.
  const std::vector<Case> cases = {
      {"all", {{"name", "王五"}, {"mobile", "139"}, {"email", "w@x"}, {"position", "经理"}, {"organization", "市场部"}},
       {{"姓名", "王五"}, {"电话", "139 "}, {"邮箱", "w@x "}, {"职位", "经理"}, {"部门", "市场部"}}},
      {"empty position, null e-mail", {{"name", "李四"}, {"phone", "1"}, {"email", nullptr}, {"position", ""}, {"organization", "研发部"}},
       {{"姓名", "李四"}, {"电话", "1 "}, {"部门", "研发部"}}},
      {"no fields", nlohmann::json::object(), {}},
      {"controls in the fields",
       {{"name", "王\u202E五六"}, {"mobile", "139"}, {"position", "经\n理"}, {"organization", std::string("市\0场部", 10)}},
       {{"姓名", "王五六"}, {"电话", "139 "}, {"职位", "经 理"}, {"部门", "市 场部"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto page = std::make_shared<TCEnterpriseContactViewController>();
    page->setContact(EnterpriseContact::initWithDictionary(c.person));
    EXPECT_EQ(open(page, false), c.rows);
    expectCommonLook(*page);
  }
}

}  // namespace
