/*
 * Runs the view helpers on a headless screen: presenting and dismissing with a window transition,
 * animated constraint changes, an icon label, attribute edits over a character range, a
 * placeholder and the walk from a view to its controller. Animations are checked through the
 * shared AnimationLog, which holds a kind and a duration for each record. The log keeps growing
 * until it is cleared, so a test clears it before a step whose records must be told from earlier
 * ones. The other checks read the state of the views or the text after the call.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/uikit/NSMutableAttributedStringAttrbute.h"
#include "app/uikit/TCViewUtil.h"
#include "app/uikit/UILabelTCIcon.h"
#include "app/uikit/UIPlaceHolderTextView.h"
#include "app/uikit/UIViewAddition.h"
#include "platform/foundation/notification_center.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/layout_constraint.h"
#include "platform/ui/navigation_controller.h"
#include "tests/app/uikit/uikit_fixture.h"

namespace {

using platform::AnimationLog;
using platform::Rect;

class ViewHelpersTest : public UikitTest {
 protected:
  // Searches all records since the log was last cleared, so an older animation of the same kind
  // and duration also satisfies it. Durations are compared exactly: a value that is not the very
  // same double as the caller's 0.3 does not match.
  bool logged(const std::string& kind, double duration) const {
    const auto& r = AnimationLog::shared().records();
    return std::any_of(r.begin(), r.end(), [&](const auto& a) { return a.kind == kind && a.duration == duration; });
  }
};

TEST_F(ViewHelpersTest, PresentsInsideNavigationWithWindowPushAndDismissesTheSameWay) {
  auto dial = std::make_shared<platform::ViewController>();
  TCViewUtil::showViewControllerAndWithCurrentAndWithSubType(screen, dial, TCTransitionSubtype::FromLeft);
  // The presented controller is expected to be a navigation controller wrapped around dial, not
  // dial itself. The assertion stops the test before a failed cast is dereferenced.
  auto* nav = dynamic_cast<platform::NavigationController*>(screen->presentedViewController());
  ASSERT_NE(nav, nullptr);
  EXPECT_EQ(nav->topViewController(), dial);
  EXPECT_TRUE(logged(TCViewUtil::transitionKind(TCTransitionSubtype::FromLeft, "easeIn"), 0.3));
  // The platform's own upward animation is not used.
  const auto& r = AnimationLog::shared().records();
  EXPECT_TRUE(std::none_of(r.begin(), r.end(), [](const auto& a) { return a.kind == "present"; }));

  // Without this the presentation's records would still be there when the dismissal is checked.
  AnimationLog::shared().clear();
  TCViewUtil::dismissViewWithSubType(dial, TCTransitionSubtype::FromRight);
  // The screen is examined only after time has moved on, so the dismissal need not be complete
  // when the call returns.
  advance(1);
  EXPECT_EQ(screen->presentedViewController(), nullptr);
  EXPECT_TRUE(logged(TCViewUtil::transitionKind(TCTransitionSubtype::FromRight, "easeInEaseOut"), 0.3));
}

TEST_F(ViewHelpersTest, LayoutAnimationMovesViewsToChangedConstraintsIn300ms) {
  auto root = screen->view();
  auto box = std::make_shared<platform::View>();
  root->addSubview(box);
  platform::makeConstraints(box, [&](platform::ConstraintMaker& m) {
    m.top().equalTo(root).offset(10);
    m.left().equalTo(root).offset(10);
    m.size().equalTo(platform::Size{50, 50});
  });
  // The first pass turns the constraints into a frame: offsets of 10 and 10 from the root and a 50
  // by 50 size give (10, 10, 50, 50).
  UIViewAutoLayoutAnimation::autoLayoutAnimation(*root);
  EXPECT_EQ(box->frame(), Rect(10, 10, 50, 50));
  // No change: nothing moves and nothing fails.
  UIViewAutoLayoutAnimation::autoLayoutAnimation(*root);
  EXPECT_EQ(box->frame(), Rect(10, 10, 50, 50));

  // Only the top offset differs, 10 becoming 100, so the box must move down by 90 and keep its
  // left edge and size.
  platform::remakeConstraints(box, [&](platform::ConstraintMaker& m) {
    m.top().equalTo(root).offset(100);
    m.left().equalTo(root).offset(10);
    m.size().equalTo(platform::Size{50, 50});
  });
  // The two passes above may have logged animations too; from an empty log the 0.3 record can only
  // come from the next call.
  AnimationLog::shared().clear();
  UIViewAutoLayoutAnimation::autoLayoutAnimation(*root);
  EXPECT_EQ(box->frame(), Rect(10, 100, 50, 50));
  EXPECT_TRUE(logged("animate", 0.3));
}

TEST_F(ViewHelpersTest, IconLabelShowsIconBeforeTextAndReplacesIt) {
  auto label = std::make_shared<platform::Label>(Rect(20, 20, 300, 30));
  auto icon = std::make_shared<const platform::Image>(platform::image_ops::imageWithColor({255, 0, 0, 255}, 16, 16));
  struct Case {
    std::string text;
  };
  // Both texts go to the same label, so the second round tests replacement, and also that an empty
  // text still gets its icon.
  for (const Case& c : std::vector<Case>{{"Network error"}, {""}}) {
    UILabelTCIcon::setImageIconWithText(*label, icon, c.text);
    EXPECT_EQ(label->text(), c.text);
    ASSERT_TRUE(label->attributedText().has_value());
    EXPECT_TRUE(label->attributedText()->runs().empty()) << "the text has no attributes of its own";
    auto shown = UILabelTCIcon::iconView(*label);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->image(), icon);
    EXPECT_EQ(shown->frame().size, UILabelTCIcon::iconBounds(*icon).size);
    // Counting by tag catches an icon view left over from the previous round, which iconView alone
    // would not reveal.
    EXPECT_EQ(std::count_if(label->subviews().begin(), label->subviews().end(),
                            [](const auto& v) { return v->tag() == UILabelTCIcon::kIconTag; }),
              1);
  }
  // Whole points outward: -15 stays, -4.5 becomes -5 and the height grows by one.
  EXPECT_EQ(UILabelTCIcon::iconBounds(*icon), Rect(-15, -5, 16, 17));
}

TEST_F(ViewHelpersTest, AttributeSetterAddsReplacesRemovesOrIgnores) {
  namespace A = NSMutableAttributedStringAttrbute;
  platform::AttributedString text("Tap here to retry");
  // The last two arguments are a start and a length: 4, 4 covers "here", indexes 4 to 7, and 0, 8
  // covers "Tap here".
  A::setAttributeValueRange(text, A::kUnderlineStyle, A::Value{platform::UnderlineStyle::Single}, 4, 4);
  A::setAttributeValueRange(text, A::kForegroundColor, A::Value{platform::Color::blue()}, 0, 8);
  EXPECT_EQ(text.styleAt(5).underline, platform::UnderlineStyle::Single);
  EXPECT_EQ(text.styleAt(0).underline, platform::UnderlineStyle::None);

  // No name: nothing changes.
  A::setAttributeValueRange(text, std::nullopt, std::nullopt, 0, 17);
  EXPECT_EQ(text.styleAt(5).underline, platform::UnderlineStyle::Single);
  // No value: the underline goes, the colour stays.
  A::setAttributeValueRange(text, A::kUnderlineStyle, std::nullopt, 4, 4);
  for (size_t i = 0; i < text.length(); ++i) EXPECT_EQ(text.styleAt(i).underline, platform::UnderlineStyle::None) << i;
  EXPECT_EQ(text.styleAt(5).color, platform::Color::blue());
  // A new value replaces the old over its range only.
  A::setAttributeValueRange(text, A::kForegroundColor, A::Value{platform::Color::red()}, 4, 4);
  // Blue was set on 0 to 7 and red on 4 to 7, so index 2 stays blue and 5 turns red. Index 12 was
  // never coloured and reports no colour at all rather than a default one.
  EXPECT_EQ(text.styleAt(2).color, platform::Color::blue());
  EXPECT_EQ(text.styleAt(5).color, platform::Color::red());
  EXPECT_EQ(text.styleAt(12).color, std::nullopt);
  // A range beyond the text is clipped.
  A::setAttributeValueRange(text, A::kUnderlineStyle, A::Value{platform::UnderlineStyle::Double}, 15, 100);
  // The text has 17 characters, so a start of 15 leaves only indexes 15 and 16 to underline.
  EXPECT_EQ(text.styleAt(16).underline, platform::UnderlineStyle::Double);
}

TEST_F(ViewHelpersTest, PlaceholderShowsOnlyWhileEmpty) {
  auto field = std::make_shared<UIPlaceHolderTextView>(Rect(10, 100, 300, 120));
  screen->view()->addSubview(field);
  EXPECT_EQ(field->placeHolderLabel(), nullptr) << "an empty placeholder never makes a label";
  // Going from text back to empty is the moment a placeholder would appear; with none set, there
  // must still be no label.
  field->setText("abc");
  field->setText("");
  EXPECT_EQ(field->placeHolderLabel(), nullptr);

  field->setPlaceholder("Tell us more");
  field->layoutIfNeeded();
  auto label = field->placeHolderLabel();
  ASSERT_TRUE(label);
  EXPECT_EQ(label->tag(), UIPlaceHolderTextView::kPlaceholderTag);
  EXPECT_EQ(label->text(), "Tell us more");
  EXPECT_EQ(label->alpha(), 1);
  EXPECT_EQ(label->frame().origin, (platform::Point{8, 8}));
  EXPECT_EQ(label->textColor(), platform::Color::lightGray());

  // The label is hidden through its alpha and not removed, so the pointer taken above stays valid
  // for the checks that follow.
  ASSERT_TRUE(driver.type(field, "Hi"));
  EXPECT_EQ(field->text(), "Hi");
  EXPECT_EQ(label->alpha(), 0);
  field->setText("");
  EXPECT_EQ(label->alpha(), 1);
  // Another view's change notification refreshes it too.
  field->platform::TextView::setText("x");
  platform::NotificationCenter::defaultCenter().post(UIPlaceHolderTextView::kTextDidChangeNotification);
  EXPECT_EQ(label->alpha(), 0);
}

TEST_F(ViewHelpersTest, ViewControllerFollowsTheResponderChain) {
  auto inner = std::make_shared<platform::View>();
  auto outer = std::make_shared<platform::View>();
  outer->addSubview(inner);
  // Neither view is attached to a screen yet, so the walk runs out of responders and gives null.
  EXPECT_EQ(UIViewAddition::viewController(*inner), nullptr);
  screen->view()->addSubview(outer);
  EXPECT_EQ(UIViewAddition::viewController(*inner), screen);
  // The root view's own screen is its next responder.
  EXPECT_EQ(UIViewAddition::viewController(*screen->view()), screen);
}

}  // namespace
