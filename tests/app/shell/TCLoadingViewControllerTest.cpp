/*
 * Presents the joining screen over the fixture's screen and checks what it shows, where it places
 * it, how it is drawn and that cancelling closes it. The screen takes its icon, disc colour and
 * text from the stored "MeetSpeakMethod", and for one method also from "phoneNumber", so the tests
 * write these settings before calling present(). The drawing test reads pixels from a rendered
 * image, since frames alone cannot tell which layer covers which.
 */
#include "app/shell/TCLoadingViewController.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/uikit/TCResourceImage.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/property_list.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/renderer.h"
#include "platform/ui/ring_pulse_layer.h"
#include "tests/app/uikit/uikit_fixture.h"

namespace {

class JoiningScreenTest : public UikitTest {
 protected:
  void TearDown() override {
    auto& store = platform::SettingsStore::standard();
    // Both keys live in the shared store and would otherwise choose the look of the screen in the
    // next test.
    store.remove("MeetSpeakMethod");
    store.remove("phoneNumber");
    UikitTest::TearDown();
  }
  std::shared_ptr<TCLoadingViewController> present() {
    auto joining = std::make_shared<TCLoadingViewController>();
    // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function
    // returning void.
    EXPECT_TRUE(screen->presentViewController(joining, false));
    window->layoutIfNeeded();
    return joining;
  }
};

TEST_F(JoiningScreenTest, JoiningMethodChoosesIconDiscColourAndText) {
  auto& store = platform::SettingsStore::standard();
  // The number is stored for every case, so the cases with an empty text show that it appears for
  // method 2 alone.
  store.set("phoneNumber", platform::PlistValue(std::string("13800000000")));
  struct Case {
    // Empty means that the key is absent, which is tested apart from a stored 0.
    std::optional<int> method;
    const char* icon;
    platform::Color disc;
    std::string text;
  };
  // Methods 1 and 2 have a look of their own; no method, 0 and the unlisted 7 all fall back to the
  // microphone on blue without a text.
  const std::vector<Case> cases = {
      {std::nullopt, "enter_meet_mike", platform::Color::blue(), ""},
      {0, "enter_meet_mike", platform::Color::blue(), ""},
      {1, "enter_meet_mike", platform::Color::rgb(51, 166, 252), platform::localized("正在使用网络语音")},
      {2, "enter_meet_phone", platform::Color::rgb(131, 202, 116), "正在拨打:13800000000"},
      {7, "enter_meet_mike", platform::Color::blue(), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method ? std::to_string(*c.method) : "none");
    if (c.method) {
      store.set("MeetSpeakMethod", platform::PlistValue(*c.method));
    } else {
      // The value of an earlier round would otherwise still be stored.
      store.remove("MeetSpeakMethod");
    }
    auto joining = present();
    ASSERT_NE(joining->icon()->image(), nullptr);
    EXPECT_EQ(joining->icon()->image()->name(), TCResourceImage::imageNamed(c.icon)->name());
    EXPECT_EQ(joining->disc()->backgroundColor(), c.disc);
    EXPECT_EQ(joining->labelStatusType()->text(), c.text);
    EXPECT_EQ(joining->labelStatus()->text(), "入会中");
    // Frees the fixture's screen to present the next case.
    joining->dismissViewController(false);
  }
}

TEST_F(JoiningScreenTest, LayoutOfTheDiscTheLinesAndTheCancelButton) {
  platform::SettingsStore::standard().set("MeetSpeakMethod", platform::PlistValue(1));
  auto joining = present();
  const double W = 375, H = 667;
  auto disc = joining->disc();
  EXPECT_EQ(disc->frame().size, (platform::Size{90, 90}));
  // On the 375 by 667 screen this is the point (187.5, 208.5).
  EXPECT_EQ(disc->center(), (platform::Point{W / 2, H / 2 - 125}));
  // Half of the 90-point side, which makes the square a circle.
  EXPECT_DOUBLE_EQ(disc->layer().cornerRadius, 45);
  EXPECT_EQ(joining->icon()->center(), disc->center());
  EXPECT_DOUBLE_EQ(joining->labelStatus()->frame().minY(), joining->icon()->frame().maxY() + 48);
  EXPECT_DOUBLE_EQ(joining->labelStatus()->frame().midX(), W / 2);
  EXPECT_DOUBLE_EQ(joining->labelStatusType()->frame().minY(), joining->labelStatus()->frame().maxY() + 18);
  EXPECT_DOUBLE_EQ(joining->labelStatusType()->frame().midX(), W / 2);
  EXPECT_EQ(joining->labelStatusType()->font(), platform::Font::systemFontOfSize(23));

  auto rings = joining->rings();
  EXPECT_EQ(rings->center(), disc->center());
  EXPECT_DOUBLE_EQ(rings->radius(), 130);
  EXPECT_EQ(rings->numberOfRings(), 6);
  EXPECT_DOUBLE_EQ(rings->animationDuration(), 2);
  EXPECT_DOUBLE_EQ(rings->pulseInterval(), 1);
  EXPECT_TRUE(rings->isAnimating());

  auto cancel = joining->btnCancel();
  // Works out to x 37.5, y 573, width 300 and height 44, which leaves 50 points below the button.
  EXPECT_EQ(cancel->frame(), (platform::Rect{W / 10, H - 50 - 44, W - W / 5, 44}));
  EXPECT_EQ(cancel->backgroundColor(), platform::Color::rgb(255, 172, 154));
  EXPECT_EQ(cancel->currentTitle(), platform::localized("取消"));
}

TEST_F(JoiningScreenTest, RingsAreDrawnUnderTheDisc) {
  platform::SettingsStore::standard().set("MeetSpeakMethod", platform::PlistValue(1));
  auto joining = present();
  // Red sets the rings apart from the blue disc: the scan below looks for pixels with more red
  // than green.
  joining->rings()->setRingColor(platform::Color::rgb(255, 0, 0));
  // At scale 1 a pixel equals a point, so view coordinates can index the image directly.
  platform::Image shot = platform::render(*joining->view(), 1);
  const platform::Point c = joining->disc()->center();
  // Taken 182.5 points left of the centre, beyond the rings' radius of 130, so no ring can colour
  // it.
  const auto background = shot.pixel(5, int(c.y));
  // Inside the disc (away from the icon) the disc's own colour covers the rings.
  const auto inDisc = shot.pixel(int(c.x + 35), int(c.y));
  EXPECT_NEAR(inDisc.r, 51, 3);
  EXPECT_NEAR(inDisc.g, 166, 3);
  EXPECT_NEAR(inDisc.b, 252, 3);
  // Beyond the disc, along the radius, the rings show over the background.
  bool ringSeen = false;
  // Starts outside the disc's radius of 45 and stays within the rings' 130. It scans a span
  // instead of one fixed pixel because the rings are animated, and stops at the first hit.
  for (int x = int(c.x + 50); x < int(c.x + 130) && !ringSeen; ++x) {
    const auto p = shot.pixel(x, int(c.y));
    ringSeen = p != background && p.r > p.g;
  }
  EXPECT_TRUE(ringSeen);
}

TEST_F(JoiningScreenTest, CancelDismissesTheScreen) {
  auto joining = present();
  EXPECT_EQ(screen->presentedViewController(), joining.get());
  ASSERT_TRUE(driver.tap(joining->btnCancel()));
  // Gives the dismissal time to finish before the presenting screen is asked again.
  advance(1);
  EXPECT_EQ(screen->presentedViewController(), nullptr);
}

}  // namespace
