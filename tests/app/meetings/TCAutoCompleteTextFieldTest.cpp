/*
 * Drives the passcode field and its drop-down list of recent meetings by taps, typing, row picks
 * and keyboard notifications, then checks the text shown, the passcode it stands for and the rows
 * offered. The fixture stores an own passcode and three history entries before a test calls
 * build(), because the preselected text is settled when the field is made. The history is looked
 * up again when the list opens, so a test may also change it later. While the user types, rows are
 * filtered from what was already read, and the delegate hears when the field becomes active or
 * inactive.
 */
#include "app/meetings/TCAutoCompleteTextField.h"

#include "app/infra/TCReplyTextLimits.h"
#include "app/meetings/TCMainService.h"
#include "app/uikit/TCThemeHelper.h"
#include "platform/ui/animation.h"
#include "platform/ui/button.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/label.h"
#include "platform/ui/table_view_cell.h"
#include "tests/app/meetings/MeetingBackend.h"
#include "tests/app/meetings/MeetingScreenFixture.h"

namespace {

using platform::PlistValue;

// Keeps the calls in order rather than just the latest state, so a test can tell "opened, then
// closed" from "never opened".
class Activity : public TCAutoCompleteTextFieldDelegate {
 public:
  void becomeActive(bool active) override { told.push_back(active); }
  std::vector<bool> told;
};

// One stored history entry. The list shows it as the passcode followed by the host in brackets,
// for example 112233(张三的会议).
PlistValue entryPlist(const std::string& host, const std::string& pcode2) {
  return PlistValue(PlistValue::Dictionary{{"hostName", PlistValue(host)}, {"pcode2", PlistValue(pcode2)},
                                           {"email", PlistValue("")}});
}

class TCAutoCompleteTextFieldTest : public MeetingScreenFixture, protected meetingtest::MeetingBackend {
 protected:
  void SetUp() override {
    MeetingScreenFixture::SetUp();
    start({});
    store().set("pcode1", PlistValue("887766"));
    store().set("confListHistory", PlistValue(PlistValue::Array{entryPlist("张三", "112233"), entryPlist("李四", "551299"),
                                                                entryPlist("王五", "120000")}));
  }
  // Takes things down in the reverse order of SetUp: the test's own reference to the field goes
  // before the backend stops and the base fixture ends.
  void TearDown() override {
    field.reset();
    stop();
    MeetingScreenFixture::TearDown();
  }
  // Makes a fresh field from whatever the store holds at that moment. A field from an earlier call
  // leaves the window first, so a loop over cases never has two fields answering the same
  // notifications on screen.
  std::shared_ptr<TCAutoCompleteTextField> build() {
    if (field) field->removeFromSuperview();
    field = BaseView::make<TCAutoCompleteTextField>(platform::Rect(0, 100, 375, 45));
    screen->view()->addSubview(field);
    window->layoutIfNeeded();
    return field;
  }
  // Reads the rows after a layout pass, so that a filter change just made is visible in the cells.
  // A row without a cell yields "?", which keeps the size of the result equal to the row count.
  std::vector<std::string> rowTexts() {
    std::vector<std::string> out;
    auto table = field->tableViewMain();
    table->layoutIfNeeded();
    for (int r = 0; r < table->numberOfRowsInSection(0); ++r) {
      auto cell = table->cellForRowAtIndexPath({0, r});
      out.push_back(cell ? cell->textLabel()->displayText() : "?");
    }
    return out;
  }
  // Counts the arrow's turns by their kind and 0.2 second length; a matching record adds 1. The
  // log is shared, so a test clears it before the steps it wants counted.
  int turns() const {
    int n = 0;
    for (const auto& r : platform::AnimationLog::shared().records()) n += r.kind == "clockwiseAnimation" && r.duration == 0.2;
    return n;
  }

  std::shared_ptr<TCAutoCompleteTextField> field;
};

TEST_F(TCAutoCompleteTextFieldTest, PreselectsFromTheRecentPasscodeTheOwnRoomAndTheHistory) {
  struct Case {
    std::optional<std::string> recent, pcode1;
    std::string text, selected;
  };
  // The recent passcode wins over the own room. 551299 is found in the history and shows its host,
  // 909090 is found nowhere and shows as typed, and 887766 equals the own passcode and shows as
  // the own room. With neither value stored, text and passcode stay empty.
  const std::vector<Case> cases = {
      {std::nullopt, "887766", "我的会议", "887766"},
      {std::string(""), "887766", "我的会议", "887766"},
      {std::nullopt, std::nullopt, "", ""},
      {std::string("551299"), "887766", "李四的会议", "551299"},
      {std::string("909090"), "887766", "909090", "909090"},
      {std::string("887766"), "887766", "我的会议", "887766"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The store outlives a single pass of the loop, so an absent value has to be removed or the
    // previous case's value would still be there.
    c.recent ? store().set("recentEnterConferecePcode", PlistValue(*c.recent)) : store().remove("recentEnterConferecePcode");
    c.pcode1 ? store().set("pcode1", PlistValue(*c.pcode1)) : store().remove("pcode1");
    build();
    EXPECT_EQ(field->getText(), c.text);
    EXPECT_EQ(field->selectedPcode(), c.selected);
    EXPECT_FALSE(field->isTableShow());
    EXPECT_TRUE(field->arrFilterDataSource().empty());
  }
}

TEST_F(TCAutoCompleteTextFieldTest, TypingFiltersTheRowsAndTheTextIsThePasscode) {
  build();
  auto activity = std::make_shared<Activity>();
  field->setDelegate(activity);
  ASSERT_TRUE(driver.tap(field->textField()));
  ASSERT_TRUE(field->isTableShow());  // the keyboard opened it
  EXPECT_EQ(activity->told, std::vector<bool>{true});
  EXPECT_EQ(field->tableViewMain()->frame().height(), 216);
  EXPECT_EQ(rowTexts().size(), 4u);

  // Removes the preselected room name, which would otherwise stand in front of the typed digits.
  field->textField()->setText("");
  ASSERT_TRUE(driver.type(field->textField(), "12"));
  EXPECT_EQ(field->selectedPcode(), "12");
  // The digits may match anywhere: 12 is found at the second place of 112233, the third of 551299
  // and the first of 120000. The own room's 887766 does not contain it and drops out.
  const std::vector<std::string> matches = {"112233(张三的会议)", "551299(李四的会议)", "120000(王五的会议)"};
  EXPECT_EQ(rowTexts(), matches);
  // The typed part in the theme's main colour.
  auto styled = field->tableViewMain()->cellForRowAtIndexPath({0, 0})->textLabel()->attributedText();
  ASSERT_TRUE(styled);
  bool coloured = false;
  for (const auto& run : styled->runs()) {
    coloured |= run.color && *run.color == TCThemeHelper::sharedGTThemeHelper().getAppMainColor() &&
                styled->string().substr(run.start, run.length) == "12";
  }
  EXPECT_TRUE(coloured);

  ASSERT_TRUE(driver.type(field->textField(), "a"));
  EXPECT_EQ(field->selectedPcode(), "12a");
  EXPECT_EQ(rowTexts(), matches);  // not digits: the rows stay
  ASSERT_TRUE(driver.type(field->textField(), "\b\b\b"));
  EXPECT_EQ(field->selectedPcode(), "");
  EXPECT_EQ(rowTexts().size(), 4u);

  // Opening again always offers everything, whatever was typed.
  ASSERT_TRUE(driver.type(field->textField(), "55"));
  EXPECT_EQ(rowTexts().size(), 1u);
  // Closing and reopening drops the filter while the typed 55 stays in the field.
  field->showTipsTable(false);
  field->showTipsTable(true);
  EXPECT_EQ(rowTexts().size(), 4u);
  EXPECT_EQ(field->tableViewMain()->frame().height(), 216);
}

// Typing filters the history read once: a keystroke converts none of the stored entries,
// however many an earlier version stored.
TEST_F(TCAutoCompleteTextFieldTest, TypingConvertsNoStoredEntry) {
  PlistValue::Array whole;
  for (int i = 0; i < 10'000; ++i) whole.push_back(entryPlist("h" + std::to_string(i), std::to_string(100000 + i)));
  store().set("confListHistory", PlistValue(whole));
  auto& service = *TCMainService::sharedMainService();
  // Taken before build(), so that reads made while building and while opening both count towards
  // the limit checked at the end.
  const auto before = service.storedEntriesRead();
  build();
  ASSERT_TRUE(driver.tap(field->textField()));
  field->textField()->setText("");
  const auto afterOpening = service.storedEntriesRead();
  std::string typed;
  for (const char digit : std::string("100012")) {
    typed += digit;
    SCOPED_TRACE(typed);
    ASSERT_TRUE(driver.type(field->textField(), std::string(1, digit)));
    EXPECT_FALSE(rowTexts().empty());
  }
  // Passcodes run from 100000 to 109999, so all six digits together leave one entry, the one made
  // with i = 12.
  EXPECT_EQ(rowTexts(), std::vector<std::string>{"100012(h12的会议)"});
  EXPECT_EQ(service.storedEntriesRead(), afterOpening);
  EXPECT_LE(afterOpening - before, TCReplyTextLimits::kRecentMeetings) << "read once, as far as it is kept";
}

// The clear button stands left of the arrow; a tap on it empties the passcode and offers
// every recent meeting again, and the arrow beside it still toggles the list.
TEST_F(TCAutoCompleteTextFieldTest, TheClearButtonLeftOfTheArrowEmptiesThePasscodeAndOffersEveryEntry) {
  build();
  auto text = field->textField();
  ASSERT_TRUE(driver.tap(text));
  text->setText("");
  ASSERT_TRUE(driver.type(text, "12"));
  ASSERT_EQ(rowTexts().size(), 3u);
  ASSERT_TRUE(text->isClearButtonVisible());
  const platform::Rect button = text->clearButtonRect();
  // The right edge of the clear button plus its margin meets the left edge of the arrow, so the
  // two touch areas do not overlap.
  EXPECT_DOUBLE_EQ(button.maxX() + platform::TextField::kClearButtonMargin, field->btnMarkDown()->frame().minX());

  ASSERT_TRUE(driver.tapAt(text, {button.midX(), button.midY()}));
  EXPECT_EQ(text->text(), "");
  EXPECT_EQ(field->selectedPcode(), "");
  EXPECT_EQ(rowTexts().size(), 4u);
  EXPECT_TRUE(field->isTableShow());

  // The new digit gives the clear button something to clear again. If that button took the tap
  // meant for the arrow, the 5 would be gone.
  ASSERT_TRUE(driver.type(text, "5"));
  ASSERT_TRUE(driver.tap(field->btnMarkDown()));
  EXPECT_FALSE(field->isTableShow()) << "the arrow took the tap";
  EXPECT_EQ(text->text(), "5");
}

TEST_F(TCAutoCompleteTextFieldTest, TheArrowTogglesAndTurnsAndTheListIsAlways216High) {
  store().remove("confListHistory");
  build();
  platform::AnimationLog::shared().clear();
  ASSERT_TRUE(driver.tap(field->btnMarkDown()));
  EXPECT_TRUE(field->isTableShow());
  EXPECT_EQ(field->tableViewMain()->frame().height(), 216);  // one row
  EXPECT_EQ(rowTexts(), std::vector<std::string>{"我的会议"});
  // Scaling by -1 on both axes is the same as half a turn, so the arrow points the other way while
  // the list is open.
  EXPECT_EQ(field->btnMarkDown()->transform(), platform::Transform::scale(-1, -1));
  ASSERT_TRUE(driver.tap(field->btnMarkDown()));
  EXPECT_FALSE(field->isTableShow());
  EXPECT_TRUE(field->btnMarkDown()->transform().isIdentity());
  EXPECT_EQ(turns(), 2);
}

TEST_F(TCAutoCompleteTextFieldTest, PickingARowChoosesItAndClosesListAndKeyboard) {
  build();
  auto activity = std::make_shared<Activity>();
  field->setDelegate(activity);
  ASSERT_TRUE(driver.tap(field->textField()));
  ASSERT_TRUE(field->isTableShow());
  // The own room is row 0 and the history follows in stored order, so row 2 is its second entry.
  ASSERT_TRUE(driver.select(field->tableViewMain(), 0, 2));
  EXPECT_EQ(field->getText(), "李四的会议");
  EXPECT_EQ(field->selectedPcode(), "551299");
  EXPECT_FALSE(field->isTableShow());
  EXPECT_FALSE(driver.isKeyboardUp());
  EXPECT_FALSE(field->isFirstResponderOrOpen());
  EXPECT_EQ(activity->told.front(), true);
  EXPECT_EQ(activity->told.back(), false);

  // A tap beside the rows closes the list; a row is not chosen.
  store().remove("confListHistory");
  field->showTipsTable(true);
  ASSERT_EQ(rowTexts().size(), 1u);
  const auto table = field->tableViewMain();
  ASSERT_TRUE(driver.tapAt(table->convertPointToView({100, 150}, nullptr)));
  EXPECT_FALSE(field->isTableShow());
  EXPECT_EQ(field->selectedPcode(), "551299");
}

TEST_F(TCAutoCompleteTextFieldTest, TheKeyboardOpensOnlyForTheFieldAndGoneObserversAreNotCalled) {
  build();
  auto activity = std::make_shared<Activity>();
  field->setDelegate(activity);
  // Posted by hand while the field is not being edited, so the field has to tell its own keyboard
  // from another's.
  platform::NotificationCenter::defaultCenter().post(platform::UIKeyboardWillShowNotification);
  EXPECT_FALSE(field->isTableShow());  // another field's keyboard
  EXPECT_TRUE(activity->told.empty());
  field->showTipsTable(true);
  platform::NotificationCenter::defaultCenter().post(platform::UIKeyboardWillHideNotification);
  EXPECT_FALSE(field->isTableShow());
  EXPECT_EQ(activity->told, (std::vector<bool>{true, false}));

  // A delegate that has gone is not called; a field that has gone gets no notification.
  activity.reset();
  field->showTipsTable(true);
  std::weak_ptr<TCAutoCompleteTextField> weak = field;
  // The superview holds a reference as well, so both must go before the weak pointer can show that
  // no observer or delegate link keeps the field alive.
  field->removeFromSuperview();
  field.reset();
  EXPECT_TRUE(weak.expired());
  platform::NotificationCenter::defaultCenter().post(platform::UIKeyboardWillHideNotification);
  platform::NotificationCenter::defaultCenter().post(platform::UIKeyboardWillShowNotification);
}

}  // namespace
