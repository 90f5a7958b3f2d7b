#include "app/meetings/TCArrangeView.h"

#include <sstream>

#include "platform/ui/console.h"
#include "platform/ui/label.h"
#include "platform/ui/table_view_cell.h"
#include "platform/ui/text_field.h"
#include "tests/app/meetings/MeetingScreenFixture.h"

namespace {

using platform::IndexPath;

class FooterHost : public TCArrangeViewDelegate {
 public:
  std::shared_ptr<platform::View> viewForFooter() override {
    ++asked;
    button = std::make_shared<platform::View>(platform::Rect(0, 0, 10, 10));
    return button;
  }
  int asked = 0;
  std::shared_ptr<platform::View> button;
};

class TCArrangeViewTest : public MeetingScreenFixture {
 protected:
  void SetUp() override {
    MeetingScreenFixture::SetUp();
    form = BaseView::make<TCArrangeView>(platform::Rect(0, 0, 375, 667));
    screen->view()->addSubview(form);
    form->layoutIfNeeded();
    form->tableViewMain()->layoutIfNeeded();
  }
  std::vector<std::int64_t> timeRows() const { return form->arrArrangeTimeCell(); }
  std::shared_ptr<TCArrangeView> form;
};

TEST_F(TCArrangeViewTest, NewFormShowsItsDefaults) {
  EXPECT_EQ(form->textFieldID()->placeholder(), "请输入主题");
  EXPECT_FALSE(form->title().has_value());
  EXPECT_EQ(form->startTime(), at("2017-03-01 08:05:00"));
  EXPECT_EQ(form->labelStartTime()->text(), "2017年03月01日 星期三 08:05");
  EXPECT_EQ(form->timeDuration(), 3600);
  EXPECT_EQ(form->labelDuration()->text(), "1小时0分钟");
  EXPECT_EQ(form->labelMemberCount()->text(), "共0人");
  EXPECT_EQ(form->tableViewMain()->numberOfSections(), 3);  // invitee row until the host says otherwise
  form->setChosedCount(3);
  EXPECT_EQ(form->labelMemberCount()->text(), "共3人");
}

TEST_F(TCArrangeViewTest, TimeRowsOpenOnePickerAtATime) {
  auto table = form->tableViewMain();
  using K = TCArrangeView::TimeRowKind;
  struct Step {
    int row;  // tapped row of the time section
    std::vector<std::int64_t> rows;
  };
  const std::vector<Step> steps = {
      {0, {K::kStartRow, K::kStartPicker, K::kLengthRow}},  // start row opens its picker
      {1, {K::kStartRow, K::kStartPicker, K::kLengthRow}},  // a picker row changes nothing
      {2, {K::kStartRow, K::kLengthRow, K::kLengthPicker}}, // length row: start picker closes
      {0, {K::kStartRow, K::kStartPicker, K::kLengthRow}},
      {0, {K::kStartRow, K::kLengthRow}},                   // again: closes
      {1, {K::kStartRow, K::kLengthRow, K::kLengthPicker}},
      {1, {K::kStartRow, K::kLengthRow}},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    table->layoutIfNeeded();
    ASSERT_TRUE(driver.select(table, 1, steps[i].row));
    EXPECT_EQ(timeRows(), steps[i].rows);
    ASSERT_EQ(table->numberOfRowsInSection(1), static_cast<int>(steps[i].rows.size()));
    for (int r = 0; r < table->numberOfRowsInSection(1); ++r) {
      const bool picker = steps[i].rows[r] == K::kStartPicker || steps[i].rows[r] == K::kLengthPicker;
      EXPECT_EQ(table->rectForRowAtIndexPath({1, r}).height(), picker ? 150 : 54);
    }
    EXPECT_EQ(table->rectForRowAtIndexPath({0, 0}).height(), 54);
  }
}

TEST_F(TCArrangeViewTest, PickersAndSettersKeepLabelsAndValuesTogether) {
  auto table = form->tableViewMain();
  ASSERT_TRUE(driver.select(table, 1, 0));
  form->pickerTimeStart()->chooseDate(at("2017-03-02 09:05:00"));
  EXPECT_EQ(form->labelStartTime()->text(), "2017年03月02日 星期四 09:05");
  table->layoutIfNeeded();
  ASSERT_TRUE(driver.select(table, 1, 2));
  form->pickerTimeDuration()->chooseCountDownDuration(5400);
  EXPECT_EQ(form->labelDuration()->text(), "1小时30分钟");
  EXPECT_EQ(form->timeDuration(), 5400);

  form->setStartTimePicker(at("2017-04-01 10:00:00"));
  form->setDuringTimePicker(1800);
  EXPECT_EQ(form->startTime(), at("2017-04-01 10:00:00"));
  EXPECT_EQ(form->labelStartTime()->text(), "2017年04月01日 星期六 10:00");
  EXPECT_EQ(form->timeDuration(), 1800);
  EXPECT_EQ(form->labelDuration()->text(), "0小时30分钟");
}

// Where the form shows them, the pickers take a person's taps and typed values, and the
// labels and the values the hosts send follow.
TEST_F(TCArrangeViewTest, PickersInTheirRowsTakeTapsAndTypedValues) {
  auto table = form->tableViewMain();
  ASSERT_TRUE(driver.select(table, 1, 0));
  table->layoutIfNeeded();
  auto start = form->pickerTimeStart();
  ASSERT_EQ(start->frameInWindow().height(), 150);
  // One row below the band of the hour wheel (the second of day, hour and minute).
  auto below = [](const platform::DatePicker& p, double share, int rows) {
    const auto f = p.frameInWindow();
    return platform::Point{f.minX() + f.width() * share, f.midY() + rows * platform::DatePicker::kRowHeight};
  };
  ASSERT_TRUE(driver.tapAt(below(*start, 0.625, 1)));
  EXPECT_EQ(form->startTime(), at("2017-03-01 09:05:00"));
  EXPECT_EQ(form->labelStartTime()->text(), "2017年03月01日 星期三 09:05");
  std::string why;
  ASSERT_TRUE(driver.replaceText(start, "2017-03-02 14:30", &why)) << why;
  EXPECT_EQ(form->startTime(), at("2017-03-02 14:30:00"));
  EXPECT_EQ(form->labelStartTime()->text(), "2017年03月02日 星期四 14:30");

  ASSERT_TRUE(driver.select(table, 1, 2));
  table->layoutIfNeeded();
  auto length = form->pickerTimeDuration();
  ASSERT_TRUE(driver.replaceText(length, "1:30", &why)) << why;
  EXPECT_EQ(form->timeDuration(), 5400);
  EXPECT_EQ(form->labelDuration()->text(), "1小时30分钟");
  ASSERT_TRUE(driver.tapAt(below(*length, 0.75, -2)));  // the minute wheel, two rows above
  EXPECT_EQ(form->timeDuration(), 88 * 60);
  EXPECT_EQ(form->labelDuration()->text(), "1小时28分钟");
  EXPECT_FALSE(driver.replaceText(length, "ninety", &why));
  EXPECT_EQ(form->labelDuration()->text(), "1小时28分钟");
}

// A person at the console sets the meeting's start and length by dragging the wheels alone:
// the day wheel a row up for tomorrow, the hour two rows up, the minute 25; then the length
// picker's minutes 45 rows up and its hours one down. The labels and the values the hosts
// send follow.
TEST_F(TCArrangeViewTest, TheConsoleSetsStartAndLengthByDraggingTheWheels) {
  // The start picker opens as [6], the length picker in its place as [8].
  std::istringstream in(
      "tap 时间\n"
      "drag 6 wheel 1 1\n"
      "drag 6 wheel 2 2\n"
      "drag 6 wheel 3 25\n"
      "expect 2017年03月02日 星期四 10:30\n"
      "tap 时长\n"
      "drag 8 wheel 2 45\n"
      "drag 8 wheel 1 -1\n"
      "expect 0小时45分钟\n");
  std::ostringstream out;
  platform::Console console(in, out);
  EXPECT_EQ(console.run(), 0) << out.str();
  EXPECT_EQ(form->startTime(), at("2017-03-02 10:30:00"));
  EXPECT_EQ(form->timeDuration(), 45 * 60);
  // Each drag shows the screen after it: the label beside the time row moved with the wheels.
  const std::string text = out.str();
  for (const char* shown : {"2017年03月02日 星期四 08:05", "2017年03月02日 星期四 10:05", "1小时45分钟", "0小时45分钟"}) {
    EXPECT_NE(text.find(std::string("Label \"") + shown + "\""), std::string::npos) << shown << "\n" << text;
  }
}

TEST_F(TCArrangeViewTest, InviteeRowCanBeRemovedAndItsTapRunsTheCallback) {
  int taps = 0;
  form->setDidTapMenmberChose([&] { ++taps; });
  auto table = form->tableViewMain();
  ASSERT_TRUE(driver.select(table, 2, 0));
  EXPECT_EQ(taps, 1);
  EXPECT_EQ(table->cellForRowAtIndexPath({2, 0})->textLabel()->text(), "邀请参会人");
  form->setShowMemberSelect(false);
  EXPECT_EQ(table->numberOfSections(), 2);
  form->setShowMemberSelect(true);
  EXPECT_EQ(table->numberOfSections(), 3);
}

TEST_F(TCArrangeViewTest, ALateDelegateGetsItsFooterPlacedAndCentred) {
  EXPECT_EQ(form->tableViewMain()->tableFooterView()->subviews().size(), 0u);
  auto host = std::make_shared<FooterHost>();
  form->setDelegate(host);
  EXPECT_EQ(host->asked, 1);
  auto footer = form->tableViewMain()->tableFooterView();
  EXPECT_EQ(footer->frame().height(), 100);
  EXPECT_EQ(footer->frame().width(), 375);
  EXPECT_EQ(host->button->superview(), footer.get());
  EXPECT_EQ(host->button->frame(), platform::Rect(30, 28, 315, 44));
}

TEST_F(TCArrangeViewTest, SubjectCallbackRunsOnTypingOnly) {
  std::vector<std::string> seen;
  form->setThemeChangeBlock([&](const std::string& text) { seen.push_back(text); });
  form->setThemeTextField("周会");
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(form->title(), "周会");
  ASSERT_TRUE(driver.type(form->textFieldID(), "ab\b"));
  EXPECT_EQ(seen, (std::vector<std::string>{"周会a", "周会ab", "周会a"}));
  EXPECT_EQ(form->title(), "周会a");
}

}  // namespace
