/*
 * Drives the voice choice popup in a headless window and checks its layout, its closing on a touch
 * outside the sheet and the passing on of a choice. Each test puts the popup up through one
 * helper, touches it, then reads two results: what the delegate recorded and whether the popup
 * still hangs in a window. Two delegates are used, one that takes choices and one that leaves the
 * choice handler as inherited.
 */
#include "app/box/control/ChangeConfVoice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/bundle.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/window.h"
#include "tests/app/box/control/control_fixture.h"

namespace {

using platform::Rect;

// Both events go into one list, so comparing the whole list also proves that no other event came.
class Chooser : public ChangeConfVoiceDelegate {
 public:
  void OnAfterCloseView() override { heard.push_back("closed"); }
  // With true returned, a tap on a choice closes the popup; under CloseOnly, which does not
  // override this, the popup stays.
  bool OnChooseConfVoice(std::int32_t choice) override {
    heard.push_back("chose " + std::to_string(choice));
    return true;
  }
  std::vector<std::string> heard;
};

// Hears the close only, as a delegate that takes no choices.
class CloseOnly : public ChangeConfVoiceDelegate {
 public:
  void OnAfterCloseView() override { ++closes; }
  int closes = 0;
};

class ChangeConfVoiceTest : public BoxControlTest {
 protected:
  // The delegate is passed weakly, so the test must hold it in a shared pointer for as long as
  // events are expected. Layout is forced here so that frames can be read at once.
  std::shared_ptr<ChangeConfVoice> show(std::weak_ptr<ChangeConfVoiceDelegate> delegate) {
    auto popup = std::make_shared<ChangeConfVoice>();
    popup->loadViewWithDelegate(std::move(delegate));
    window->addSubview(popup);
    window->layoutIfNeeded();
    return popup;
  }
  bool shown(const std::shared_ptr<ChangeConfVoice>& popup) { return popup->window() != nullptr; }
  // A point of the sheet, in the window.
  platform::Point onSheet(const std::shared_ptr<ChangeConfVoice>& popup, double x, double y) {
    // A null target view means window coordinates: with the sheet's top at 467, the point (20,
    // 100) becomes (20, 567).
    return popup->imageBgV()->convertPointToView({x, y}, nullptr);
  }
  std::shared_ptr<Chooser> chooser = std::make_shared<Chooser>();
};

TEST_F(ChangeConfVoiceTest, SheetAtTheBottomWithTwoChoicesAndTheirCaptions) {
  auto popup = show(chooser);
  EXPECT_EQ(popup->frame(), Rect(0, 0, 375, 667));
  EXPECT_EQ(popup->imageBgV()->frameInWindow(), Rect(0, 467, 375, 200));
  EXPECT_EQ(popup->btnNetVoice()->tag(), 1);
  EXPECT_EQ(popup->btnTelVoice()->tag(), 2);
  // The button centres lie at x 115 and 260, equally far from the middle at 187.5, and at y 100,
  // half the sheet's height.
  EXPECT_EQ(popup->btnNetVoice()->frame(), Rect(77.5, 62.5, 75, 75));
  EXPECT_EQ(popup->btnTelVoice()->frame(), Rect(222.5, 62.5, 75, 75));
  EXPECT_NEAR(popup->netVoiceLabel()->frame().midX(), popup->btnNetVoice()->frame().midX(), 1e-9);
  EXPECT_NEAR(popup->telVoiceLabel()->frame().origin.y, popup->btnTelVoice()->frame().maxY() + 12.5, 1e-9);
  EXPECT_NEAR(popup->telVoiceLabelMore()->frame().maxY(), 200 - 17.5, 1e-9);
  EXPECT_NEAR(popup->telVoiceLabelMore()->frame().width(), 375 + 50, 1e-9);
  EXPECT_EQ(popup->titleLabel()->text(), platform::localized("PleaseChooseConfVoice"));
  EXPECT_TRUE(driver.findByText(platform::localized("TelConfVoiceMore")));
}

TEST_F(ChangeConfVoiceTest, ATouchOutsideTheSheetClosesItAndItsEdgesCountAsInside) {
  auto popup = show(chooser);
  const Rect sheet = popup->imageBgV()->bounds();
  struct Case {
    const char* where;
    platform::Point point;
  };
  // The right edge is x = 375 and the bottom edge y = 200, values that a half-open bounds test
  // would count as outside.
  for (const Case& c : std::vector<Case>{{"the right edge", {sheet.width(), 100}},
                                         {"the bottom edge", {100, sheet.height()}},
                                         {"the middle", {187.5, 20}},
                                         {"the top edge", {100, 0}}}) {
    SCOPED_TRACE(c.where);
    // The sheet's edges lie on the screen's own edges: the touch is handed in directly.
    popup->tapped(popup->convertPointFromView(popup->imageBgV()->convertPointToView(c.point, nullptr), nullptr));
    EXPECT_TRUE(shown(popup));
  }
  driver.tapAt(onSheet(popup, 20, 100));  // beside the choices
  EXPECT_TRUE(shown(popup));
  EXPECT_TRUE(chooser->heard.empty());
  driver.tapAt({187, 300});
  EXPECT_FALSE(shown(popup));
  EXPECT_EQ(chooser->heard, std::vector<std::string>{"closed"});
  // Shown again, the same view; closing needs no delegate.
  window->addSubview(popup);
  // The popup was given only a weak pointer, so dropping this one leaves it without a live
  // delegate.
  chooser.reset();
  driver.tapAt({187, 1});
  EXPECT_FALSE(shown(popup));
}

TEST_F(ChangeConfVoiceTest, AChoiceGoesToTheDelegateAndClosesWithoutTheCloseEvent) {
  auto popup = show(chooser);
  ASSERT_TRUE(driver.tap(popup->btnTelVoice()));
  EXPECT_EQ(chooser->heard, std::vector<std::string>{"chose 2"});
  EXPECT_FALSE(shown(popup));
  window->addSubview(popup);
  ASSERT_TRUE(driver.tap(popup->btnNetVoice()));
  // The list was not cleared between the two showings, so the first choice still stands in front.
  EXPECT_EQ(chooser->heard, (std::vector<std::string>{"chose 2", "chose 1"}));
  EXPECT_FALSE(shown(popup));
}

TEST_F(ChangeConfVoiceTest, WithADelegateThatTakesNoChoicesTheButtonsDoNothing) {
  auto closeOnly = std::make_shared<CloseOnly>();
  auto popup = show(closeOnly);
  ASSERT_TRUE(driver.tap(popup->btnNetVoice()));
  ASSERT_TRUE(driver.tap(popup->btnTelVoice()));
  EXPECT_TRUE(shown(popup));
  EXPECT_EQ(closeOnly->closes, 0);
  popup->ChooseConfVoice(nullptr);
  EXPECT_TRUE(shown(popup));
  // This close reaches the delegate, so the zero count above did not come from a lost connection.
  driver.tapAt({10, 10});
  EXPECT_EQ(closeOnly->closes, 1);
}

}  // namespace
