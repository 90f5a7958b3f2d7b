/*
 * Drives the contact search screen with simulated typing, taps and drags while its searches go
 * over HTTP to a loopback server, then checks the rows, the selection and what the screen hands
 * back. open() has to come first in a test: it creates the picker, presents it inside a navigation
 * controller and records each call of its invite block in handedBack. typeAndWait() then types and
 * pumps the main loop until the replies are in, and row() and rows() read the results from table
 * section 1. Section 0 is expected to stay empty.
 */
#include "app/contacts/TCUnshowContactSearchViewController.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/contacts/TCEnterpriseContactViewController.h"
#include "app/contacts/TCSearchedContactTableViewCell.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/navigation_controller.h"
#include "tests/support/clear_of_bar.h"
#include "tests/app/contacts/contacts_fixture.h"
#include "tests/app/uikit/uikit_fixture.h"

namespace {

using confserver::Reply;
using nlohmann::json;

// The number goes into both name and phone, so invitee(1) is "p1" with phone "1001". Two calls
// with the same number give separate objects with equal texts. The e-mail is set to an empty text,
// not left absent, because card equality tells the two apart.
PersonCardPtr invitee(int i) {
  auto c = std::make_shared<PersonCard>();
  c->setCompositeName("p" + std::to_string(i));
  c->setPrePhone(std::to_string(1000 + i));
  c->setPreEmail("");
  return c;
}

// The service half is built in its base constructor, so store and source already exist when SetUp
// fills them.
class TCUnshowContactSearchViewControllerTest : public UikitTest, public ContactServiceFixture {
 protected:
  void SetUp() override {
    UikitTest::SetUp();
    store.set("userId", 123);
    platform::AddressBookPerson p;
    // This person matches both "wang" and "139", so a search that did look into the phone's
    // address book would have something to show. With an empty book the checks on section 0 would
    // prove little.
    p.firstName = "Wang";
    p.phones = {{platform::AddressBookLabel::kMobile, "13900000003"}};
    source->setPeople({p});
  }
  void TearDown() override {
    // The keyboard manager is shared by the whole process, so a field left active here would still
    // be active in the next test.
    if (auto* f = platform::KeyboardManager::shared().activeField()) f->resignFirstResponder();
    UikitTest::TearDown();
  }
  void open(PersonCardList selection = {}) {
    // Kept as a member so that a test can compare the opener's own list after the picker's
    // selection has changed.
    openerList = selection;
    picker = std::make_shared<TCUnshowContactSearchViewController>(*service, store);
    picker->setSelectedPeople(openerList);
    // Each call adds one entry, so tests can check how often the block ran as well as its
    // argument. An empty optional is a cancel, a list is a commit.
    picker->setContactInviteBlock([this](std::optional<PersonCardList> chosen) { handedBack.push_back(chosen); });
    nav = std::make_shared<platform::NavigationController>(picker);
    screen->presentViewController(nav, false);
    advance(1);
    window->layoutIfNeeded();
  }
  // Types into the search bar and waits until the reply to each search it made was handed to
  // the screen, but for the `held` ones the service holds.
  void typeAndWait(const std::string& text, std::size_t held = 0) {
    // Counted before typing, so that requests from an earlier call in the same test don't end the
    // wait. The character count below skips UTF-8 continuation bytes: "李" has three bytes but
    // counts as 1, "wang" counts as 4. A failed ASSERT in this helper leaves the helper, not the
    // calling test.
    const auto before = server.requestsTo(kSearchPath).size();
    // One search per typed character.
    const auto characters = static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
    ASSERT_TRUE(driver.type(picker->searchBar()->textField(), text));
    // The requests must have reached the server before the outstanding count is looked at. That
    // count could match too early, while a search has yet to go out.
    ASSERT_TRUE(pumpUntil([&] { return server.requestsTo(kSearchPath).size() >= before + characters; }));
    ASSERT_TRUE(pumpUntilHandedBack(held));
    window->layoutIfNeeded();
  }
  // Looks the cell up afresh after a layout pass, so a test doesn't go on using a cell that a
  // reload has replaced. The result is null when there is no such cell or it has another type,
  // which is why tests assert it before tapping.
  std::shared_ptr<TCSearchedContactTableViewCell> row(int r) {
    window->layoutIfNeeded();
    return std::dynamic_pointer_cast<TCSearchedContactTableViewCell>(picker->tableViewMain()->cellForRowAtIndexPath({1, r}));
  }
  int rows() { return picker->tableViewMain()->numberOfRowsInSection(1); }

  std::shared_ptr<TCUnshowContactSearchViewController> picker;
  std::shared_ptr<platform::NavigationController> nav;
  PersonCardList openerList;
  std::vector<std::optional<PersonCardList>> handedBack;
};

TEST_F(TCUnshowContactSearchViewControllerTest, OpensWithTheKeyboardUpTheHeaderAndTheHintAndNoRows) {
  // Nothing is typed here, so this is the state before a first reply: header and hint are both
  // showing. The tests that type expect both to be gone.
  open();
  EXPECT_TRUE(driver.isKeyboardUp());
  EXPECT_TRUE(picker->tableViewMain()->tableHeaderView());
  EXPECT_DOUBLE_EQ(picker->tableViewMain()->tableHeaderView()->frame().height(), 54);
  EXPECT_FALSE(picker->viewNull()->isHidden());
  EXPECT_TRUE(driver.findByText("搜索联系人姓名添加到参会人"));
  EXPECT_EQ(picker->tableViewMain()->numberOfRowsInSection(0), 0);
  EXPECT_EQ(picker->navigationItem().titleView(), picker->searchBar());
  EXPECT_TRUE(driver.findByText("取消"));
  // The phone's address book is neither read nor asked for.
  EXPECT_EQ(book.accessRequestCount(), 0);
  EXPECT_EQ(source->readCount(), 0);
}

TEST_F(TCUnshowContactSearchViewControllerTest, TypingListsDirectoryPeopleWithTheirOrganisation) {
  open();
  typeAndWait("wang");
  const auto reqs = server.requestsTo(kSearchPath);
  ASSERT_EQ(reqs.size(), 4u);  // one per typed character
  for (const auto& r : reqs) EXPECT_EQ(r.params.find("limit")->second, "60");
  // The keyword travels inside single quotes. Looking for the full text among all requests keeps
  // the check free of the order in which they arrived.
  EXPECT_TRUE(std::any_of(reqs.begin(), reqs.end(), [](const auto& r) { return r.params.find("keyword")->second == "'wang'"; }));
  ASSERT_EQ(rows(), 1);
  EXPECT_EQ(row(0)->labelName()->text(), "王五");
  EXPECT_EQ(row(0)->labelPosition()->text(), "市场部");
  EXPECT_EQ(picker->tableViewTitleForHeaderInSection(*picker->tableViewMain(), 1), "企业通讯录");
  EXPECT_FALSE(picker->tableViewMain()->tableHeaderView());
  EXPECT_TRUE(picker->viewNull()->isHidden());

  // Clearing the text keeps the results.
  picker->searchBar()->setText("");
  EXPECT_EQ(rows(), 1);
  // Digits never list phone contacts (the address book holds a match).
  typeAndWait("139");
  EXPECT_EQ(picker->tableViewMain()->numberOfRowsInSection(0), 0);
  EXPECT_EQ(source->readCount(), 0);
}

// The results start right below the bar, opaque or translucent: the stack places the view
// or insets the table, the screen adds no gap of its own.
TEST_F(TCUnshowContactSearchViewControllerTest, ResultsStartRightBelowTheBar) {
  for (const bool translucent : {false, true}) {
    SCOPED_TRACE(translucent ? "translucent" : "opaque");
    open();
    nav->navigationBar()->setTranslucent(translucent);
    typeAndWait("wang");
    ASSERT_EQ(rows(), 1);
    const auto table = picker->tableViewMain();
    // Subtracting the offset covers both ways of placing the content. If the bar ended at 64, a
    // table starting at 64 with offset 0 and a table starting at 0 with offset -64 would both give
    // 64.
    const double contentTop = table->frameInWindow().minY() - table->contentOffset().y;
    EXPECT_EQ(contentTop, nav->navigationBar()->frameInWindow().maxY());
    EXPECT_TRUE(showsBelowTheBar(*window, *nav->navigationBar(), *row(0)));
    // The next pass presents a new picker on the same screen, so this one has to be gone first.
    picker->searchBar()->textField()->resignFirstResponder();
    screen->dismissViewController(false);
    advance(1);
  }
}

// The reply to an earlier text that comes back after the later text's never replaces the
// later text's people.
TEST_F(TCUnshowContactSearchViewControllerTest, AnEarlierTextsLateReplyLeavesTheLaterTextsPeople) {
  // The quotes make the hold match the whole text, so the replies for "w", "wa" and "wan" still
  // come through and exactly one stays back.
  server.holdReplies(kSearchPath, "keyword='wang'");
  open();
  ASSERT_TRUE(driver.type(picker->searchBar()->textField(), "wang"));
  // With answered false a request counts as soon as the server has it; with true it must also have
  // been answered.
  const auto asked = [&](const char* keyword, bool answered) {
    const auto reqs = server.requestsTo(kSearchPath);
    return std::any_of(reqs.begin(), reqs.end(), [&](const confserver::RecordedRequest& r) {
      return r.params.find("keyword")->second == keyword && (!answered || r.answered());
    });
  };
  // The search for "wang" has to be at the server before the text changes, or it would not be the
  // earlier of the two.
  ASSERT_TRUE(pumpUntil([&] { return asked("'wang'", false); }));
  picker->searchBar()->setText("");
  // One request, the held one for "wang", may stay outstanding while the replies for "zhang" are
  // waited for.
  typeAndWait("zhang", 1);
  ASSERT_FALSE(asked("'wang'", true)) << "the earlier text's reply is still held";
  ASSERT_EQ(rows(), 1);
  EXPECT_EQ(row(0)->labelName()->text(), "张三");

  server.releaseHeldReplies();
  // Waits until nothing is outstanding, so the late reply has really been handed to the screen.
  // Without this the unchanged row below could just mean that the reply had not come yet.
  ASSERT_TRUE(pumpUntilHandedBack());
  ASSERT_TRUE(asked("'wang'", true));
  window->layoutIfNeeded();
  ASSERT_EQ(rows(), 1);
  EXPECT_EQ(row(0)->labelName()->text(), "张三");
}

TEST_F(TCUnshowContactSearchViewControllerTest, AFirstReplyWithoutPeopleLeavesAnEmptyTableWithoutHeaders) {
  // Set before the first search goes out. An empty result still counts as a reply, so header and
  // hint disappear, and the section without rows has no title either.
  server.reply("GET", kSearchPath, Reply::json({{"status", 0}, {"result", {{"contacts", json::array()}}}}));
  open();
  typeAndWait("x");
  EXPECT_FALSE(picker->tableViewMain()->tableHeaderView());
  EXPECT_TRUE(picker->viewNull()->isHidden());
  EXPECT_EQ(rows(), 0);
  EXPECT_FALSE(picker->tableViewTitleForHeaderInSection(*picker->tableViewMain(), 1));
}

TEST_F(TCUnshowContactSearchViewControllerTest, TicksToggleEvenWithoutEMailAndAvatarTapsRemove) {
  open();
  typeAndWait("李");  // 李四 has a null e-mail
  ASSERT_EQ(rows(), 1);
  ASSERT_TRUE(row(0));
  ASSERT_TRUE(driver.tap(row(0)->checkBox()));
  EXPECT_EQ(picker->selectedPeople().size(), 1u);
  ASSERT_TRUE(row(0));
  EXPECT_EQ(picker->chosedContactView()->btnInvite()->currentTitle(), "邀请(1)");
  // To untick, the person has to be found again in the selection although the e-mail is null.
  ASSERT_TRUE(driver.tap(row(0)->checkBox()));
  EXPECT_TRUE(picker->selectedPeople().empty());
  EXPECT_FALSE(row(0)->checkBox()->on());

  ASSERT_TRUE(driver.tap(row(0)->checkBox()));
  // Added after 李四 was ticked, so the avatar at index 0 belongs to 李四. Tapping it must leave "p1"
  // as the one person selected, and clear the tick in the row too.
  picker->addSeletcedContact(invitee(1));
  window->layoutIfNeeded();
  ASSERT_EQ(picker->selectedPeople().size(), 2u);
  auto avatar = picker->chosedContactView()->userlistView()->cellForItemAtIndexPath({0, 0});
  ASSERT_TRUE(avatar);
  ASSERT_TRUE(driver.tap(avatar));
  ASSERT_EQ(picker->selectedPeople().size(), 1u);
  EXPECT_EQ(picker->selectedPeople()[0]->compositeName(), "p1");
  EXPECT_EQ(picker->chosedContactView()->btnInvite()->currentTitle(), "邀请(1)");
  EXPECT_FALSE(row(0)->checkBox()->on());
}

TEST_F(TCUnshowContactSearchViewControllerTest, AGreyedPersonsRowStillOpensItsDetailsWithoutTheCallButton) {
  open();
  typeAndWait("赵");
  ASSERT_EQ(rows(), 1);
  EXPECT_FALSE(row(0)->checkBox()->isUserInteractionEnabled());
  // Selects the row itself, not its check box. The box takes no touches for this person, yet the
  // row still pushes the details, which are then the last controller on the stack.
  ASSERT_TRUE(driver.select(picker->tableViewMain(), 1, 0));
  advance(1);
  EXPECT_FALSE(driver.isKeyboardUp());
  auto details = std::dynamic_pointer_cast<TCEnterpriseContactViewController>(nav->viewControllers().back());
  ASSERT_TRUE(details);
  EXPECT_EQ(details->contact()->name(), "赵六");
  EXPECT_FALSE(details->showViopBtn());
}

TEST_F(TCUnshowContactSearchViewControllerTest, ThirtyCommitAndThirtyOneShowTheAlert) {
  // Tries both sides of the limit: 31 is refused and 30 goes through. Each pass opens a new
  // picker, so the pass before it must have left the screen free.
  for (const int count : {31, 30}) {
    SCOPED_TRACE(count);
    PersonCardList chosen;
    for (int i = 0; i < count; ++i) chosen.push_back(invitee(i));
    handedBack.clear();
    open(chosen);
    ASSERT_TRUE(driver.tap(picker->chosedContactView()->btnInvite()));
    advance(1);
    if (count == 31) {
      auto alert = driver.alert();
      ASSERT_TRUE(alert);
      EXPECT_EQ(alert->alertTitle(), "邀请已超过30人");
      EXPECT_EQ(alert->message(), "一下呼叫这么多人好累啊，先减少一些，稍后再呼叫其他人吧~");
      ASSERT_TRUE(driver.choose("确定"));
      advance(1);
      // A refusal loses nothing: the block has not run, all 31 people are still selected and the
      // picker stays up, so the selection can be reduced.
      EXPECT_TRUE(handedBack.empty());
      EXPECT_EQ(picker->selectedPeople().size(), 31u);
      EXPECT_EQ(screen->presentedViewController(), nav.get());
      // The refused commit did not close the picker, so the test does it before the next pass.
      screen->dismissViewController(false);
      advance(1);
    } else {
      ASSERT_EQ(handedBack.size(), 1u);
      ASSERT_TRUE(handedBack[0]);
      EXPECT_EQ(handedBack[0]->size(), 30u);
      EXPECT_FALSE(screen->presentedViewController());
    }
  }
}

TEST_F(TCUnshowContactSearchViewControllerTest, CancelHandsBackNothingAndLeavesTheOpenersList) {
  open({invitee(1)});
  // One new person and one equal to somebody already chosen, so that a change reaching the
  // opener's list by either way would show in its size or its first name.
  picker->addSeletcedContact(invitee(2));
  picker->addSeletcedContact(invitee(1));
  ASSERT_TRUE(driver.tapText("取消"));
  advance(1);
  ASSERT_EQ(handedBack.size(), 1u);
  EXPECT_FALSE(handedBack[0]);
  ASSERT_EQ(openerList.size(), 1u);
  EXPECT_EQ(openerList[0]->compositeName(), "p1");
  EXPECT_FALSE(screen->presentedViewController());
}

TEST_F(TCUnshowContactSearchViewControllerTest, StripRidesOnTheKeyboard) {
  open();
  // Opening raised the keyboard: the strip sits on it.
  EXPECT_DOUBLE_EQ(picker->stripBottomOffset(), -platform::KeyboardManager::kKeyboardHeight);
  // Layout has to run before the frame is read, so that the frame reflects the current offset.
  window->layoutIfNeeded();
  const auto strip = picker->chosedContactView()->frameInWindow();
  EXPECT_DOUBLE_EQ(strip.origin.y + strip.height(), 667 - platform::KeyboardManager::kKeyboardHeight);

  // The log is shared and may hold records from opening the screen. Clearing it makes the 0.3
  // second animation found below one that dropping the keyboard started.
  platform::AnimationLog::shared().clear();
  picker->searchBar()->textField()->resignFirstResponder();
  EXPECT_DOUBLE_EQ(picker->stripBottomOffset(), 0);
  const auto& records = platform::AnimationLog::shared().records();
  EXPECT_TRUE(std::any_of(records.begin(), records.end(), [](const auto& r) { return r.duration == 0.3; }));

  // Raises the keyboard again so that the drag has something to drop. The drag handler is then
  // called directly, without a simulated gesture.
  picker->searchBar()->textField()->becomeFirstResponder();
  EXPECT_DOUBLE_EQ(picker->stripBottomOffset(), -platform::KeyboardManager::kKeyboardHeight);
  // The start of a drag of the table drops the keyboard.
  picker->scrollViewWillBeginDragging(*picker->tableViewMain());
  EXPECT_FALSE(driver.isKeyboardUp());
  EXPECT_DOUBLE_EQ(picker->stripBottomOffset(), 0);
}

}  // namespace
