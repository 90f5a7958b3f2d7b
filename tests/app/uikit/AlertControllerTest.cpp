/*
 * Drives alerts and action sheets as a user would and checks which callback runs, what is
 * displayed and when nothing may appear. A test builds an alert over a screen, adds labelled
 * choices, shows it and taps a title through driver; choices made by the fixture append their
 * label to a log that is compared as a whole. Where a test expects the alert to be gone after a
 * tap, it advances time first. The last test follows the same path through TCAlertView, which
 * reports through one callback taking a bool.
 */
#include "app/uikit/AlertController.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/uikit/TCAlertView.h"
#include "platform/ui/button.h"
#include "tests/app/uikit/uikit_fixture.h"

namespace {

using platform::AlertActionStyle;

class AlertTest : public UikitTest {
 protected:
  // Gives the titles in display order, from shownActions(), which can differ from the order of
  // actions(); the list is empty when no alert is up.
  std::vector<std::string> shownTitles() const {
    std::vector<std::string> out;
    if (auto a = driver.alert()) {
      for (const auto& act : a->shownActions()) out.push_back(act->title());
    }
    return out;
  }
  std::vector<std::string> log;
  // The lambda copies label, so the text outlasts the caller's string, and reaches log through
  // this, so it must not run after the fixture has ended.
  std::shared_ptr<AlertChoice> choice(const std::string& label) {
    return AlertChoice::itemWithLabelAction(label, [this, label] { log.push_back(label); });
  }
};

TEST_F(AlertTest, EachButtonRunsItsOwnActionOnce) {
  for (const std::string tapped : {"Call", "Later", "Delete", "Cancel"}) {
    log.clear();
    auto alert = AlertController::initWithTitleMessageViewController("Renew", "Call us?", screen);
    alert->addButtonType(choice("Cancel"), AlertChoiceType_Cancel);
    alert->addButtonType(choice("Delete"), AlertChoiceType_Destructive);
    alert->addButtonType(choice("Call"), AlertChoiceType_Other);
    alert->addButtonType(choice("Later"), AlertChoiceType_Other);
    ASSERT_TRUE(alert->show());
    EXPECT_EQ(driver.alert()->alertTitle(), "Renew");
    EXPECT_EQ(driver.alert()->preferredStyle(), platform::AlertControllerStyle::Alert);
    ASSERT_TRUE(driver.choose(tapped)) << tapped;
    advance(1);
    // Comparing the whole vector proves three things at once: the tapped action ran, it ran a
    // single time, and the other three did not run.
    EXPECT_EQ(log, std::vector<std::string>{tapped});
    EXPECT_EQ(driver.alert(), nullptr) << "closes after " << tapped;
  }
}

// Nine calls leave five actions: the second cancel and second destructive choices take the place
// of the first ones, while type 4 and the null choice add nothing.
TEST_F(AlertTest, ActionSheetGivesEachKindItsStyleAndKeepsOtherOrder) {
  auto sheet = AlertController::initWithTitleMessageViewController("Leave", std::nullopt, screen);
  sheet->addButtonType(choice("Stay"), AlertChoiceType_Cancel);
  sheet->addButtonType(choice("Cancel"), AlertChoiceType_Cancel);  // replaces the first
  sheet->addButtonType(choice("End for all"), AlertChoiceType_Destructive);
  sheet->addButtonType(choice("End"), AlertChoiceType_Destructive);  // replaces the first
  for (const char* label : {"One", "Two", "Three"}) sheet->addButtonType(choice(label), AlertChoiceType_Other);
  sheet->addButtonType(choice("Ignored"), 4);
  sheet->addButtonType(nullptr, AlertChoiceType_Other);

  auto shown = sheet->showInView(screen->view().get());
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->preferredStyle(), platform::AlertControllerStyle::ActionSheet);
  struct Want {
    std::string title;
    AlertActionStyle style;
  };
  const std::vector<Want> want = {{"Cancel", AlertActionStyle::Cancel},
                                  {"End", AlertActionStyle::Destructive},
                                  {"One", AlertActionStyle::Default},
                                  {"Two", AlertActionStyle::Default},
                                  {"Three", AlertActionStyle::Default}};
  // Stops the test on a wrong count, because the loop indexes actions() by the size of want.
  ASSERT_EQ(shown->actions().size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(shown->actions()[i]->title(), want[i].title);
    EXPECT_EQ(shown->actions()[i]->style(), want[i].style) << want[i].title;
  }
  // A sheet shows its cancel button last.
  EXPECT_EQ(shownTitles().back(), "Cancel");
  ASSERT_TRUE(driver.choose("Cancel"));
  // No time is advanced before this check, so the action must already have run when choose
  // returns.
  EXPECT_EQ(log, std::vector<std::string>{"Cancel"});
}

TEST_F(AlertTest, ChoiceWithoutActionOnlyCloses) {
  auto alert = AlertController::initWithTitleMessageViewController("T", "M", screen);
  alert->addButtonType(AlertChoice::itemWithLabel("Close"), AlertChoiceType_Cancel);
  ASSERT_TRUE(alert->show());
  EXPECT_TRUE(driver.choose("Close"));
  advance(1);
  EXPECT_EQ(driver.alert(), nullptr);
}

TEST_F(AlertTest, NothingShowsOnceThePresentingScreenIsGone) {
  auto gone = std::make_shared<platform::ViewController>();
  auto alert = AlertController::initWithTitleMessageViewController("T", "M", gone);
  alert->addButtonType(choice("OK"), AlertChoiceType_Other);
  // Drops the test's owning pointer; the null checks below therefore also show that the alert does
  // not keep its presenter alive.
  gone.reset();
  EXPECT_EQ(alert->inViewController(), nullptr);
  EXPECT_EQ(alert->show(), nullptr);
  EXPECT_EQ(driver.alert(), nullptr);
}

TEST_F(AlertTest, LabelColourReachesTheButtonTitle) {
  auto alert = AlertController::initWithTitleMessageViewController("T", "M", screen);
  alert->addButtonType(AlertChoice::itemWithLabelAndLabelColor("Red", platform::Color::red()), AlertChoiceType_Other);
  alert->addButtonType(choice("Plain"), AlertChoiceType_Other);
  ASSERT_TRUE(alert->show());
  auto red = std::dynamic_pointer_cast<platform::Button>(driver.findByText("Red"));
  auto plain = std::dynamic_pointer_cast<platform::Button>(driver.findByText("Plain"));
  // A cast gives null when the text is not found or belongs to something other than a button, and
  // the lines below dereference both pointers.
  ASSERT_TRUE(red && plain);
  EXPECT_EQ(red->currentTitleColor(), platform::Color::red());
  EXPECT_NE(plain->currentTitleColor(), platform::Color::red());
}

TEST_F(AlertTest, HiddenDismissesAndForgetsTheScreen) {
  auto alert = AlertController::initWithTitleMessageViewController("T", "M", screen);
  alert->addButtonType(choice("OK"), AlertChoiceType_Other);
  ASSERT_TRUE(alert->show());
  alert->hidden();
  advance(1);
  EXPECT_EQ(driver.alert(), nullptr);
  // The fixture still holds screen here, so null means that hidden() itself let go of it, not that
  // the screen was destroyed.
  EXPECT_EQ(alert->inViewController(), nullptr);
  EXPECT_TRUE(log.empty());
}

TEST_F(AlertTest, AlertViewReportsWhetherTheOtherButtonWasChosen) {
  struct Case {
    std::optional<std::string> cancel;
    std::optional<std::string> other;
    std::string tapped;
    int buttons;
    std::optional<bool> result;  // none: no callback set
    bool setBlock;
  };
  // A missing title means one button fewer. In the last row "OK" is the sole button and still
  // reports true, so the result follows the button's role and not its position.
  const std::vector<Case> cases = {
      {"Cancel", "OK", "OK", 2, true, true},
      {"Cancel", "OK", "Cancel", 2, false, true},
      {"Cancel", std::nullopt, "Cancel", 1, false, true},
      {"Cancel", "OK", "OK", 2, std::nullopt, false},
      {std::nullopt, "OK", "OK", 1, true, true},
  };
  for (const auto& c : cases) {
    auto alert = TCAlertView::titleMessageCancelButtonTitleOtherButtonTitles("Leave?", "Sure", c.cancel, c.other);
    std::optional<bool> got;
    int calls = 0;
    if (c.setBlock) {
      alert->setAlertBlock([&](bool chosen) {
        got = chosen;
        ++calls;
      });
    }
    EXPECT_EQ(alert->numberOfButtons(), c.buttons);
    ASSERT_TRUE(alert->show());
    ASSERT_TRUE(driver.choose(c.tapped)) << c.tapped;
    advance(1);
    EXPECT_EQ(got, c.result) << c.tapped << " of " << c.buttons;
    // This asks whether result holds a value, not whether it is true: tapping "Cancel" expects
    // false and still one call, while the row without a callback expects none.
    EXPECT_EQ(calls, c.result ? 1 : 0);
    EXPECT_EQ(driver.alert(), nullptr);
  }
}

}  // namespace
