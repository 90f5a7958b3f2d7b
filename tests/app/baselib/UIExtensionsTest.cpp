/*
 * Checks small additions to buttons, views, text fields and alerts. The base fixture supplies a
 * screen to add views to and a driver that taps, types and answers alerts, so handlers run through
 * simulated input and not by direct calls. Buttons and round views are also checked by their
 * geometry and layer settings, with expected sizes taken from a plain button, the image or the
 * view itself.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/baselib/UIAlertViewAddition.h"
#include "app/baselib/UIButtonAddition.h"
#include "app/baselib/UITextFieldLimitLength.h"
#include "app/baselib/UIViewLayer.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/label.h"
#include "platform/ui/text_field.h"
#include "tests/app/baselib/baselib_fixture.h"

namespace {

class UIExtensionsTest : public BaselibTest {};

TEST_F(UIExtensionsTest, TextButtonIsPaddedToFixedHeight) {
  for (const std::string title : {"OK", "Sign in", "发送验证码"}) {
    auto b = UIButtonAddition::buttonWithStr(title);
    // The same title in the same font, fitted without the padding.
    auto plain = platform::Button::buttonWithType(platform::ButtonType::Custom);
    plain->setTitleForState(title, platform::ControlState::Normal);
    plain->titleLabel()->setFont(platform::Font::boldSystemFontOfSize(15));
    plain->sizeToFit();
    EXPECT_DOUBLE_EQ(b->frame().height(), UIButtonAddition::kStrHeight) << title;
    // The width is the fitted width plus a fixed extra, so it is compared with the plain button
    // and not with a number that depends on the font.
    EXPECT_DOUBLE_EQ(b->frame().width(), plain->frame().width() + UIButtonAddition::kStrExtraWidth) << title;
    EXPECT_EQ(b->layer().cornerRadius, 5);
    EXPECT_EQ(b->titleColorForState(platform::ControlState::Highlighted), platform::Color::lightGray());
  }
}

TEST_F(UIExtensionsTest, ImageButtonFiresOnTouchUpInside) {
  auto normal = std::make_shared<const platform::Image>(platform::image_ops::imageWithColor({0, 0, 0, 255}, 30, 20));
  auto pressed = std::make_shared<const platform::Image>(platform::image_ops::imageWithColor({9, 9, 9, 255}, 30, 20));
  int taps = 0;
  auto b = UIButtonAddition::buttonWithNImagePImageDelegateSelector(normal, pressed, [&](platform::Control&) { ++taps; });
  EXPECT_EQ(b->imageForState(platform::ControlState::Highlighted), pressed);
  // Without a frame being set, the button takes the size of its image.
  EXPECT_EQ(b->frame().size, (platform::Size{30, 20}));
  b->setFrame(platform::Rect(100, 100, 30, 20));
  screen->view()->addSubview(b);
  ASSERT_TRUE(driver.tap(b));
  EXPECT_EQ(taps, 1);
}

TEST_F(UIExtensionsTest, RoundViewsAndDirectTagSearch) {
  auto v = std::make_shared<platform::View>(platform::Rect(0, 0, 40, 30));
  UIViewLayer::setRound(*v);
  // The radius is half of the shorter side, 30 / 2, so the short ends become half circles.
  EXPECT_EQ(v->layer().cornerRadius, 15);
  EXPECT_TRUE(v->clipsToBounds());
  EXPECT_EQ(v->layer().borderWidth, 0.5);

  auto a = std::make_shared<platform::View>();
  auto b = std::make_shared<platform::View>();
  auto deep = std::make_shared<platform::View>();
  a->setTag(3);
  b->setTag(3);
  deep->setTag(4);
  v->addSubview(a);
  v->addSubview(b);
  a->addSubview(deep);
  // Both a and b carry tag 3; the first one added is returned.
  EXPECT_EQ(UIViewAddition::subViewWithTag(*v, 3), a);
  EXPECT_EQ(UIViewAddition::subViewWithTag(*v, 4), nullptr) << "only direct subviews";
  UIViewAddition::setRadius(*b, 6);
  EXPECT_EQ(UIViewAddition::radius(*b), 6);
  EXPECT_TRUE(b->clipsToBounds());
}

// The limit counts UTF-16 units: each of these Chinese characters is one, the face is two. With
// limit 3, ab leaves room for one unit, so the face is refused and the c after it still fits; with
// limit 4 the face fills the room and c is dropped.
TEST_F(UIExtensionsTest, LengthLimitCutsInUtf16UnitsOnEveryEdit) {
  struct Case {
    int limit;
    std::string typed;
    std::string want;
  };
  const std::vector<Case> cases = {
      {4, "abcdef", "abcd"},
      {4, "abc", "abc"},
      {2, "会议室号", "会议"},
      {3, "ab😀c", "abc"},  // the face would make four units: it goes, never half of it
      {4, "ab😀c", "ab😀"},
  };
  for (const auto& c : cases) {
    auto field = UITextFieldAddition::textFieldWithPlaceholder("Code");
    field->setFrame(platform::Rect(10, 100, 200, 30));
    screen->view()->addSubview(field);
    UITextFieldLimitLength::limitTextLength(*field, 99);
    UITextFieldLimitLength::limitTextLength(*field, c.limit);  // replaces the first limit
    ASSERT_TRUE(driver.type(field, c.typed)) << c.typed;
    EXPECT_EQ(field->text(), c.want) << c.typed << " limit " << c.limit;
    EXPECT_EQ(field->placeholder(), "Code");
    // Each field uses the same frame, so the old one is taken away before the next is added.
    field->removeFromSuperview();
  }
}

TEST_F(UIExtensionsTest, PlainAlertHasOneConfirmButton) {
  auto alert = UIAlertViewAddition::showAlertViewWithTitleMessage("Title", "Body");
  ASSERT_TRUE(alert);
  // The driver must find the alert too, not just the caller; the lines below read its actions
  // through the driver.
  ASSERT_TRUE(driver.alert());
  ASSERT_EQ(driver.alert()->actions().size(), 1u);
  EXPECT_EQ(driver.alert()->actions()[0]->title(), "确定");
  EXPECT_TRUE(driver.choose("确定"));
}

}  // namespace
