/*
 * Checks what a failure record puts on screen, both when a whole screen shows it and when a
 * composite view inside that screen does. A table pairs each record code with one expected
 * presentation per place, and expectShown turns that expectation into checks of text, position,
 * timing and link behaviour. Further tests follow banners through replacement and hiding, and look
 * at how a screen builds itself, its back title and its turn to portrait. Tests that loop over
 * cases call SetUp again for each, so the counters, the window and the animation log start afresh.
 */
#include "app/uikit/TCBaseViewController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/baselib/BaseView.h"
#include "app/uikit/TCBaseView.h"
#include "app/uikit/TCThemeHelper.h"
#include "app/uikit/UILabelTCIcon.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/device.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/animation.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/progress_hud.h"
#include "tests/app/uikit/uikit_fixture.h"

namespace {

using platform::AnimationLog;

// What a person sees after a failure record is shown.
enum class Shown {
  // Neither an alert nor any change in the outline of the window.
  Nothing,
  BannerWithIcon,   // stays until hideError
  BannerText,       // leaves by itself after 15 s
  ErrorOverlay,     // gone after 3 s
  AlertWithLink,    // confirm and link; the link runs the action
  AlertPlain,       // confirm only; nothing runs
  WarningWithLink,  // underlined link that runs the action
};

// One row of the table: what the record carries, and what it must look like on a screen and on a
// composite view.
struct FailureCase {
  int code;
  bool withTitle;
  bool withLink;
  Shown onScreen;
  Shown onView;
};

// Holds one screen in a navigation controller with one composite view inside it, so the same
// record can be shown in either place.
class FailurePresentationTest : public UikitTest {
 protected:
  void SetUp() override {
    UikitTest::SetUp();
    // Reset here as well as in its declaration, because tests call SetUp several times on the same
    // fixture object.
    actionRuns = 0;
    page = std::make_shared<TCBaseViewController>();
    nav = std::make_shared<platform::NavigationController>(page);
    // The banner and the bar sit at the top of the root view, where a shown navigation bar
    // would cover them; the account screens that use them hide the bar.
    nav->setNavigationBarHidden(true);
    window->setRootViewController(nav);
    panel = BaseView::make<TCBaseView>(platform::Rect(0, 100, 375, 300));
    page->view()->addSubview(panel);
    // The log is shared and building the screen may add to it; cleared last, it holds only what a
    // test itself causes.
    AnimationLog::shared().clear();
  }

  // Puts the code into message and title, so a text found on screen can only come from the record
  // of this case. Title and link stay unset unless the case asks for them, and the action is set
  // only together with a link.
  FailureRecord record(const FailureCase& c) {
    auto r = FailureRecord::make(c.code, "Something went wrong " + std::to_string(c.code));
    if (c.withTitle) r.title = "Title " + std::to_string(c.code);
    if (c.withLink) {
      r.link = "Open help";
      r.action = [this] { ++actionRuns; };
    }
    return r;
  }

  // Everything a person sees, to tell "nothing changed" apart from a change.
  std::string screenText() const { return platform::formatOutline(platform::screenOutline(*window)); }

  // Checks one presentation from the moment it appears until it leaves, and moves time forward
  // while doing so. The before text must be taken ahead of showMessage, and only the Nothing case
  // reads it.
  void expectShown(Shown what, const FailureRecord& r, const std::string& before, const std::string& where) {
    SCOPED_TRACE(where);
    switch (what) {
      case Shown::Nothing:
        EXPECT_EQ(driver.alert(), nullptr);
        EXPECT_EQ(screenText(), before);
        break;
      case Shown::BannerWithIcon: {
        auto banner = std::dynamic_pointer_cast<platform::Label>(driver.findByText(r.message));
        ASSERT_NE(banner, nullptr);
        // The icon view is what tells the staying banner from the timed one, as both are labels
        // with the record's message.
        EXPECT_NE(UILabelTCIcon::iconView(*banner), nullptr);
        EXPECT_EQ(banner->frame().origin.y, 0);
        EXPECT_EQ(banner->frame().height(), 44);
        driver.wait(60);
        EXPECT_NE(driver.findByText(r.message), nullptr) << "a banner of this kind stays";
        break;
      }
      case Shown::BannerText: {
        auto banner = std::dynamic_pointer_cast<platform::Label>(driver.findByText(r.message));
        ASSERT_NE(banner, nullptr);
        EXPECT_EQ(UILabelTCIcon::iconView(*banner), nullptr);
        // 0.3 s for the slide-in and 14.9 s of waiting make 15.2 s, just before the end at 15.3 s.
        // The next wait reaches 15.6 s, which leaves room for the slide-out.
        driver.wait(0.3 + 14.9);
        EXPECT_NE(driver.findByText(r.message), nullptr);
        driver.wait(0.4);
        EXPECT_EQ(driver.findByText(r.message), nullptr) << "slides out 15 s after sliding in";
        break;
      }
      case Shown::ErrorOverlay: {
        auto hud = std::dynamic_pointer_cast<platform::ProgressHUD>(driver.findByKind("ProgressHUD"));
        ASSERT_NE(hud, nullptr);
        EXPECT_EQ(hud->detailsLabelText(), r.message);
        EXPECT_EQ(hud->mode(), platform::ProgressHUDMode::CustomView);
        // The overlay is still there at 2.9 s and gone at 3.1 s.
        driver.wait(2.9);
        EXPECT_NE(driver.findByKind("ProgressHUD"), nullptr);
        driver.wait(0.2);
        EXPECT_EQ(driver.findByKind("ProgressHUD"), nullptr) << "hidden after 3 s";
        break;
      }
      case Shown::AlertWithLink:
      case Shown::AlertPlain: {
        auto alert = driver.alert();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->alertTitle(), r.title);
        EXPECT_EQ(alert->message(), std::optional(r.message));
        std::vector<std::string> titles;
        // Gathers the titles in the order shown, so the comparison below also fixes that confirm
        // comes before the link.
        for (const auto& a : alert->shownActions()) titles.push_back(a->title());
        if (what == Shown::AlertWithLink) {
          EXPECT_EQ(titles, (std::vector<std::string>{platform::localized("确定"), *r.link}));
          EXPECT_TRUE(driver.choose(*r.link));
          EXPECT_EQ(actionRuns, 1);
        } else {
          // Also reached for a record that does carry a link, on a composite view: there the link
          // must not be offered and the action must not run.
          EXPECT_EQ(titles, std::vector<std::string>{"确定"});
          EXPECT_TRUE(driver.choose("确定"));
          EXPECT_EQ(actionRuns, 0);
        }
        // Gives the alert time to go away after the choice, before checking that none is left.
        driver.wait(1);
        EXPECT_EQ(driver.alert(), nullptr);
        break;
      }
      case Shown::WarningWithLink: {
        ASSERT_NE(driver.findByText(r.message), nullptr);
        // The link must be a real button and not just text, as it is tapped further down.
        auto link = std::dynamic_pointer_cast<platform::Button>(driver.findByText(*r.link));
        ASSERT_NE(link, nullptr);
        auto title = link->attributedTitleForState(platform::ControlState::Normal);
        ASSERT_TRUE(title.has_value());
        EXPECT_EQ(title->styleAt(0).underline, platform::UnderlineStyle::Single);
        EXPECT_EQ(title->styleAt(0).color, TCThemeHelper::sharedGTThemeHelper().getAppMainColor());
        // The text starts 15 points in, the link right after it on the same middle line.
        auto text = driver.findByText(r.message);
        EXPECT_EQ(text->frame().origin.x, 15);
        EXPECT_EQ(link->frame().origin.x, text->frame().maxX());
        EXPECT_DOUBLE_EQ(link->frame().midY(), text->frame().midY());
        EXPECT_TRUE(driver.tap(link));
        EXPECT_EQ(actionRuns, 1);
        break;
      }
    }
  }

  std::shared_ptr<TCBaseViewController> page;
  std::shared_ptr<platform::NavigationController> nav;
  std::shared_ptr<TCBaseView> panel;
  int actionRuns = 0;
};

// Runs nine kinds of record in two places, 18 rounds in all, each on a newly built screen.
TEST_F(FailurePresentationTest, EachCodeShowsItsPresentationOnScreensAndCompositeViews) {
  // Code 1000 shows only on a screen, and the link of 1003 is offered only there. 1003 is listed
  // with and without title and link because it stays an alert in each form. 1005 and 0 show
  // nothing even with a title and a link.
  const std::vector<FailureCase> cases = {
      {1000, false, false, Shown::BannerWithIcon, Shown::Nothing},
      {1001, false, false, Shown::BannerText, Shown::BannerText},
      {1002, false, false, Shown::ErrorOverlay, Shown::ErrorOverlay},
      {1003, true, true, Shown::AlertWithLink, Shown::AlertPlain},
      {1003, true, false, Shown::AlertPlain, Shown::AlertPlain},
      {1003, false, false, Shown::AlertPlain, Shown::AlertPlain},
      {1004, false, true, Shown::WarningWithLink, Shown::WarningWithLink},
      {1005, true, true, Shown::Nothing, Shown::Nothing},
      {0, true, true, Shown::Nothing, Shown::Nothing},
  };
  for (const auto& c : cases) {
    for (bool onView : {false, true}) {
      SetUp();  // a fresh window, screen and panel for every case
      const auto r = record(c);
      // Taken before the record is shown, so that Nothing can be proved by an equal outline
      // afterwards.
      const std::string before = screenText();
      if (onView) {
        panel->showMessage(r);
      } else {
        page->showMessage(r);
      }
      expectShown(onView ? c.onView : c.onScreen, r, before,
                  "code " + std::to_string(c.code) + (onView ? " on a composite view" : " on a screen"));
    }
  }
}

// A screen action gets the screen itself, even when a view inside that screen shows the record.
TEST_F(FailurePresentationTest, ScreenActionsReceiveTheScreenThatShowsTheRecord) {
  struct Case {
    int code;
    bool onView;
  };
  // 1003 on a composite view is left out, because its alert offers no link there that could be
  // chosen.
  for (const auto& c : std::vector<Case>{{1003, false}, {1004, false}, {1004, true}}) {
    SetUp();
    SCOPED_TRACE("code " + std::to_string(c.code) + (c.onView ? " on a composite view" : " on a screen"));
    // Made anew in each round, so the comparison with a single entry also proves that the action
    // ran exactly once.
    std::vector<platform::ViewController*> seen;
    auto r = FailureRecord::make(c.code, "Account disabled");
    r.link = "Call us";
    r.screenAction = [&seen](platform::ViewController* screen) { seen.push_back(screen); };
    if (c.onView) {
      panel->showMessage(r);
    } else {
      page->showMessage(r);
    }
    if (c.code == 1003) {
      ASSERT_TRUE(driver.choose("Call us"));
    } else {
      ASSERT_TRUE(driver.tap(driver.findByText("Call us")));
    }
    EXPECT_EQ(seen, std::vector<platform::ViewController*>{page.get()});
  }
}

TEST_F(FailurePresentationTest, ConfirmButtonOfALinkAlertRunsNothing) {
  FailureCase c{1003, true, true, Shown::AlertWithLink, Shown::AlertPlain};
  page->showMessage(record(c));
  ASSERT_TRUE(driver.choose(platform::localized("确定")));
  EXPECT_EQ(actionRuns, 0);
  // The page still has its alert right after the choice, as no time has passed since.
  EXPECT_NE(page->alert(), nullptr);
}

TEST_F(FailurePresentationTest, SecondBannerOnlyReplacesTextAndHideErrorSlidesItOut) {
  page->showMessage(FailureRecord::make(1000, "Network lost"));
  // The log tells a slide-in from a mere change of text: one record after the first banner, still
  // one after the second, two after hideError and three once a banner slides in again.
  ASSERT_EQ(AnimationLog::shared().records().size(), 1u);
  EXPECT_EQ(AnimationLog::shared().records()[0].duration, 0.3);
  page->showMessage(FailureRecord::make(1000, "Still lost"));
  EXPECT_EQ(AnimationLog::shared().records().size(), 1u) << "no second slide-in";
  EXPECT_EQ(driver.findByText("Network lost"), nullptr);
  EXPECT_NE(driver.findByText("Still lost"), nullptr);

  page->hideError();
  ASSERT_EQ(AnimationLog::shared().records().size(), 2u);
  EXPECT_EQ(AnimationLog::shared().records()[1].duration, 0.2);
  driver.wait(0.2);
  EXPECT_EQ(driver.findByText("Still lost"), nullptr);

  // Hidden again: the next record slides it in once more.
  page->showMessage(FailureRecord::make(1000, "Lost again"));
  EXPECT_NE(driver.findByText("Lost again"), nullptr);
  EXPECT_EQ(AnimationLog::shared().records().size(), 3u);
}

TEST_F(FailurePresentationTest, HideErrorCancelsTheTimedSlideOutOfAnEarlierBanner) {
  page->showMessage(FailureRecord::make(1001, "Saved offline"));
  // The timed banner would leave by itself at about 15.3 s. It is hidden at 5 s, the new one comes
  // at 6 s, and the wait of 30 s runs well past the old end.
  driver.wait(5);
  page->hideError();
  driver.wait(1);
  page->showMessage(FailureRecord::make(1000, "Network lost"));
  driver.wait(30);
  EXPECT_NE(driver.findByText("Network lost"), nullptr) << "the old 15 s wait must not take the new banner";
}

// hideError may be called with no banner or bar showing, and must then leave the window as it was.
TEST_F(FailurePresentationTest, HideErrorOnAQuietScreenChangesNothing) {
  const std::string before = screenText();
  page->hideError();
  driver.wait(1);
  EXPECT_EQ(screenText(), before);
}

TEST_F(FailurePresentationTest, WarningBarLeavesOnHideError) {
  auto r = FailureRecord::make(1004, "Mail not confirmed");
  r.link = "Resend";
  page->showMessage(r);
  ASSERT_NE(driver.findByText("Resend"), nullptr);
  page->hideError();
  // As long as the slide-out of hideError, after which both the text and the link of the bar must
  // be gone.
  driver.wait(0.2);
  EXPECT_EQ(driver.findByText("Mail not confirmed"), nullptr);
  EXPECT_EQ(driver.findByText("Resend"), nullptr);
}

TEST_F(FailurePresentationTest, LinkWithoutActionDoesNothing) {
  auto r = FailureRecord::make(1004, "Mail not confirmed");
  r.link = "Resend";
  page->showMessage(r);
  // The tap arrives although the record has no action. The bar neither fails nor closes because of
  // it.
  EXPECT_TRUE(driver.tapText("Resend"));
  EXPECT_NE(driver.findByText("Mail not confirmed"), nullptr);
}

TEST_F(FailurePresentationTest, CompositeViewFindsItsScreenButNotWhenDetached) {
  EXPECT_EQ(panel->viewController(), page.get());
  // One level deeper than the panel, so the search for the screen has to climb through more than
  // one view. The loose view has no parent and ends with null.
  auto inner = BaseView::make<TCBaseView>(platform::Rect(0, 0, 100, 100));
  panel->addSubview(inner);
  EXPECT_EQ(inner->viewController(), page.get());
  auto loose = BaseView::make<TCBaseView>(platform::Rect(0, 0, 100, 100));
  EXPECT_EQ(loose->viewController(), nullptr);
}

TEST_F(FailurePresentationTest, ErrorOverlayOfACompositeViewCoversOnlyThatView) {
  panel->showMessage(FailureRecord::make(1002, "Refresh failed"));
  auto hud = driver.findByKind("ProgressHUD");
  ASSERT_NE(hud, nullptr);
  // Both the parent and the place in the window are compared, so an overlay put on the whole
  // screen would fail.
  EXPECT_EQ(hud->superview(), panel.get());
  EXPECT_EQ(hud->frameInWindow(), panel->frameInWindow());
}

// A screen that notes the order of its template steps.
class RecordingScreen : public TCBaseViewController {
 public:
  // Notes its step after the base class has run and calls setUpContraint itself. If the base class
  // called that too, the list would hold the step twice.
  void initViews() override {
    TCBaseViewController::initViews();
    steps.push_back("initViews");
    setUpContraint();
  }
  void setUpContraint() override { steps.push_back("setUpContraint"); }
  void initService() override {
    TCBaseViewController::initService();
    steps.push_back("initService");
  }
  std::vector<std::string> steps;
};

TEST_F(FailurePresentationTest, ScreensBuildInTemplateOrderOnTheThemeBackground) {
  auto screen = std::make_shared<RecordingScreen>();
  // Pushed without animation, so the steps can be compared at once with no waiting.
  nav->pushViewController(screen, false);
  EXPECT_EQ(screen->steps, (std::vector<std::string>{"initViews", "setUpContraint", "initService"}));
  EXPECT_EQ(screen->view()->backgroundColor(), TCThemeHelper::sharedGTThemeHelper().getAppMainBg());
  EXPECT_EQ(screen->supportedInterfaceOrientations(), platform::kOrientationPortrait);
  EXPECT_NE(screen->viewForGesture(), nullptr);
  EXPECT_EQ(panel->backgroundColor(), TCThemeHelper::sharedGTThemeHelper().getAppMainBg());
}

TEST_F(FailurePresentationTest, ScreenPushedAboveABaseScreenShowsTheLocalisedBackTitle) {
  // The fixture hides the bar, and a back title can only be seen with the bar showing.
  nav->setNavigationBarHidden(false);
  auto next = std::make_shared<TCBaseViewController>();
  nav->pushViewController(next, false);
  // The back button on the new screen takes its title from the item of the screen below, so the
  // page is checked here and not the pushed one.
  ASSERT_NE(page->navigationItem().backBarButtonItem(), nullptr);
  EXPECT_EQ(page->navigationItem().backBarButtonItem()->title(), platform::localized("返回"));
  EXPECT_NE(driver.findByText(platform::localized("返回")), nullptr);
}

TEST_F(FailurePresentationTest, AScreenComingIntoViewSidewaysTurnsThePhoneBackToPortrait) {
  auto& device = platform::Device::current();
  device.setOrientation(platform::Device::kOrientationLandscapeLeft);
  nav->pushViewController(std::make_shared<TCBaseViewController>(), false);
  // Lets work that is already due run, without moving time on, before the orientation is read.
  driver.wait(0);
  EXPECT_EQ(device.orientation(), platform::Device::kOrientationPortrait);
  // The device object is shared, so its orientation is put back for later tests. The check above
  // does not end the test when it fails, so this line is still reached.
  device.reset();
}

}  // namespace
