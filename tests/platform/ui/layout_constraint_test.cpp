/*
 * Lays out small view trees through the constraint makers and compares the resulting frames with
 * values worked out by hand. The first test runs a table: a builder adds views to a 375 x 667 root
 * and constrains them, one layout pass solves them, and the frames are compared in the order the
 * builder returned them. The later tests cover sizes that come from content, updating or replacing
 * constraints, and the smallest height a cell needs. Frames are relative to the direct superview,
 * which matters for the nested case.
 */
#include "platform/ui/layout_constraint.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/view.h"

namespace platform {
namespace {

struct Arrangement {
  const char* name;
  // Builds subviews of a 375 x 667 root; returns the views whose frames are checked.
  std::function<std::vector<std::shared_ptr<View>>(const std::shared_ptr<View>&)> build;
  std::vector<Rect> expected;
};

std::shared_ptr<View> child(const std::shared_ptr<View>& parent) {
  auto v = std::make_shared<View>();
  parent->addSubview(v);
  return v;
}

std::vector<Arrangement> arrangements() {
  return {
      {"edges with insets fill the parent less the insets",
       [](const std::shared_ptr<View>& root) {
         auto v = child(root);
         // Insets run top, left, bottom, right: width 375 - 10 - 20 = 345, height 667 - 64 - 49 =
         // 554.
         makeConstraints(v, [&](ConstraintMaker& m) { m.edges().equalTo(root).insets({64, 10, 49, 20}); });
         return std::vector{v};
       },
       {Rect(10, 64, 345, 554)}},
      {"centred box of fixed size",
       [](const std::shared_ptr<View>& root) {
         auto v = child(root);
         makeConstraints(v, [&](ConstraintMaker& m) {
           m.center().equalTo(root);
           m.size().equalTo(Size{200, 100});
         });
         return std::vector{v};
       },
       {Rect(87.5, 283.5, 200, 100)}},
      {"row of two halves with a gap, stacked under a header",
       [](const std::shared_ptr<View>& root) {
         auto header = child(root), a = child(root), b = child(root);
         makeConstraints(header, [&](ConstraintMaker& m) {
           m.top().left().right().equalTo(root);
           m.height().equalTo(64.0);
         });
         makeConstraints(a, [&](ConstraintMaker& m) {
           m.top().equalTo(ViewAttribute{header, LayoutAttribute::Bottom}).offset(10);
           m.left().equalTo(root).offset(15);
           m.height().equalTo(44.0);
         });
         // No width is given for a; it follows from b, which is as wide and ends 15 before the
         // root's right edge. So 15 + w + 15 + w + 15 = 375 gives w = 165, and b starts at 15 +
         // 165 + 15 = 195. Both tops are 64 + 10 = 74.
         makeConstraints(b, [&](ConstraintMaker& m) {
           m.top().height().equalTo(a);
           m.left().equalTo(ViewAttribute{a, LayoutAttribute::Right}).offset(15);
           m.right().equalTo(root).offset(-15);
           m.width().equalTo(a);
         });
         return std::vector{header, a, b};
       },
       {Rect(0, 0, 375, 64), Rect(15, 74, 165, 44), Rect(195, 74, 165, 44)}},
      {"width as a fraction of the parent, bottom-anchored",
       [](const std::shared_ptr<View>& root) {
         auto v = child(root);
         // Width 0.8 x 375 = 300 leaves 37.5 on either side. Height is tied to the view's own
         // width, 300 x 0.25 = 75, and the bottom at 667 - 30 = 637 puts the top at 562.
         makeConstraints(v, [&](ConstraintMaker& m) {
           m.width().equalTo(root).multipliedBy(0.8);
           m.centerX().equalTo(root);
           m.bottom().equalTo(root).offset(-30);
           m.height().equalTo(ViewAttribute{v, LayoutAttribute::Width}).multipliedBy(0.25);
         });
         return std::vector{v};
       },
       {Rect(37.5, 562, 300, 75)}},
      {"nested: a card in the parent and a badge in the card's corner",
       [](const std::shared_ptr<View>& root) {
         auto card = child(root), badge = child(card);
         makeConstraints(card, [&](ConstraintMaker& m) {
           m.top().equalTo(root).offset(100);
           m.left().right().equalTo(root).inset(20);
           m.height().equalTo(200.0);
         });
         // The card is 375 - 2 x 20 = 335 wide, so the badge's right edge is at 335 - 8 = 327 and
         // its x is 297, measured in the card and not in the root.
         makeConstraints(badge, [&](ConstraintMaker& m) {
           m.top().right().equalTo(card).insets({8, 0, 0, 8});
           m.size().equalTo(Size{30, 20});
         });
         return std::vector{card, badge};
       },
       {Rect(20, 100, 335, 200), Rect(297, 8, 30, 20)}},
      {"a weak constraint gives way to a required one; an inequality caps a width",
       [](const std::shared_ptr<View>& root) {
         auto a = child(root), b = child(root);
         makeConstraints(a, [&](ConstraintMaker& m) {
           m.left().top().equalTo(root);
           // The two widths can't both hold; the one without a stated priority wins and a is 150
           // wide.
           m.width().equalTo(100.0).priorityLow();
           m.width().equalTo(150.0);
           m.height().equalTo(10.0);
         });
         makeConstraints(b, [&](ConstraintMaker& m) {
           m.left().equalTo(root).offset(10);
           m.top().equalTo(root).offset(20);
           // 500 is wanted, but the cap is 375 - 20 = 355 and has the stronger claim, so the width
           // settles there. The height has just a lower bound and comes out at it, 30.
           m.width().equalTo(500.0).priorityHigh();
           m.width().lessThanOrEqualTo(root).offset(-20);
           m.height().greaterThanOrEqualTo(30.0);
         });
         return std::vector{a, b};
       },
       {Rect(0, 0, 150, 10), Rect(10, 20, 355, 30)}},
  };
}

TEST(LayoutConstraintTest, ScreenLikeArrangementsGiveTheExpectedFrames) {
  for (const auto& a : arrangements()) {
    SCOPED_TRACE(a.name);
    auto root = std::make_shared<View>(Rect(0, 0, 375, 667));
    auto views = a.build(root);
    root->layoutIfNeeded();
    ASSERT_EQ(views.size(), a.expected.size());
    for (size_t i = 0; i < views.size(); ++i) EXPECT_EQ(views[i]->frame(), a.expected[i]) << "view " << i;
  }
}

TEST(LayoutConstraintTest, LabelTakesItsTextSizeAndAButtonFollowsItsRightEdge) {
  // The warning bar of the screens: a label 15 points in, a link button after it.
  auto bar = std::make_shared<View>(Rect(0, 0, 375, 44));
  auto label = std::make_shared<Label>();
  label->setText("Network is down");
  label->setFont(Font::systemFontOfSize(12));
  auto link = Button::buttonWithType(ButtonType::Custom);
  link->setTitleForState("Retry", ControlState::Normal);
  bar->addSubview(label);
  bar->addSubview(link);
  // Neither view gets a width or height here, so both take their intrinsic size; the button's x
  // then depends on how wide the label's text measures.
  makeConstraints(label, [&](ConstraintMaker& m) {
    m.centerY().equalTo(bar);
    m.left().equalTo(bar).offset(15);
  });
  makeConstraints(link, [&](ConstraintMaker& m) {
    m.left().equalTo(ViewAttribute{label, LayoutAttribute::Right});
    m.centerY().equalTo(label);
  });
  bar->layoutIfNeeded();
  Size text = label->intrinsicContentSize();
  Size button = link->intrinsicContentSize();
  EXPECT_GT(text.width, 0);
  EXPECT_EQ(label->frame(), Rect(15, (44 - text.height) / 2, text.width, text.height));
  EXPECT_EQ(link->frame().origin.x, 15 + text.width);
  EXPECT_EQ(link->frame().size, button);
  EXPECT_DOUBLE_EQ(link->frame().midY(), 22);
}

TEST(LayoutConstraintTest, RemakeReplacesAndUpdateChangesOnlyTheConstant) {
  auto root = std::make_shared<View>(Rect(0, 0, 300, 300));
  auto v = child(root);
  makeConstraints(v, [&](ConstraintMaker& m) {
    m.left().top().equalTo(root).offset(10);
    m.size().equalTo(Size{50, 50});
  });
  // Finds the existing left constraint and moves its constant from 10 to 40. The count stays at
  // four (left, top, width, height), and top keeps its 10.
  auto updated = updateConstraints(v, [&](ConstraintMaker& m) { m.left().equalTo(root).offset(40); });
  EXPECT_EQ(v->constraints().size(), 4u);
  root->layoutIfNeeded();
  EXPECT_EQ(v->frame(), Rect(40, 10, 50, 50));

  // The old left and top must go, or they would compete with the new right and bottom. The origin
  // becomes 300 - 20 = 280 and 300 - 30 = 270.
  remakeConstraints(v, [&](ConstraintMaker& m) {
    m.right().bottom().equalTo(root);
    m.size().equalTo(Size{20, 30});
  });
  EXPECT_EQ(v->constraints().size(), 4u);
  root->layoutIfNeeded();
  EXPECT_EQ(v->frame(), Rect(280, 270, 20, 30));

  // Deactivating a constraint frees its attribute: the view keeps where it was.
  v->constraints().front()->setActive(false);
  root->layoutIfNeeded();
  EXPECT_EQ(v->frame(), Rect(280, 270, 20, 30));
}

TEST(LayoutConstraintTest, FittingSizeIsTheSmallestTheContentAllows) {
  auto cell = std::make_shared<View>(Rect(0, 0, 320, 985));
  auto title = std::make_shared<Label>();
  title->setText("Weekly meeting");
  auto body = std::make_shared<Label>();
  body->setNumberOfLines(0);
  // The room left by 15-point margins on both sides, 320 - 15 - 15. The body has no right
  // constraint, so this is what makes it wrap.
  body->setPreferredMaxLayoutWidth(290);
  body->setText("A longer text that wraps over more than one line inside the cell of the list");
  cell->addSubview(title);
  cell->addSubview(body);
  makeConstraints(title, [&](ConstraintMaker& m) {
    m.top().left().equalTo(cell).offset(15);
  });
  makeConstraints(body, [&](ConstraintMaker& m) {
    m.top().equalTo(ViewAttribute{title, LayoutAttribute::Bottom}).offset(8);
    m.left().equalTo(cell).offset(15);
    // Closes the chain from the cell's top to its bottom, so that the content fixes the height and
    // the cell's present 985 doesn't count.
    m.bottom().equalTo(cell).offset(-15);
  });
  Size fit = fittingSize(*cell, 320);
  double expected = 15 + title->intrinsicContentSize().height + 8 + body->intrinsicContentSize().height + 15;
  EXPECT_GT(body->intrinsicContentSize().height, title->intrinsicContentSize().height);  // it wrapped
  EXPECT_EQ(fit.width, 320);
  EXPECT_EQ(fit.height, std::ceil(expected));
}

}  // namespace
}  // namespace platform
