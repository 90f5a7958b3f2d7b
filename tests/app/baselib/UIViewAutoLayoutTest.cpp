/*
 * Checks the layout helpers, which place a view by visual formats, and the parser that turns such
 * formats into constraints. A scene gives every layout the same superview, neighbour and view; the
 * layout function installs its constraints, and the frame is read after a layout pass. The parser
 * tests look at the constraints themselves, or at the missing result when a format can't be used.
 */
#include "app/baselib/UIViewAutoLayout.h"

#include <functional>

#include <gtest/gtest.h>

#include "app/baselib/VisualFormat.h"
#include "platform/ui/layout_constraint.h"
#include "platform/ui/view.h"

namespace {

using platform::Rect;
using platform::Size;

// A view that would rather be 10 x 10, so that what the formats leave open is decided.
struct Box : platform::View {
  Size intrinsicContentSize() const override { return {10, 10}; }
};

// A 300 x 400 superview with a fixed neighbour at (0, 0, 100, 60) and the view to lay out.
struct Scene {
  std::shared_ptr<platform::View> super = std::make_shared<platform::View>(Rect(0, 0, 300, 400));
  std::shared_ptr<platform::View> other = std::make_shared<platform::View>(Rect(0, 0, 100, 60));
  std::shared_ptr<platform::View> self = std::make_shared<Box>();
  // Both views need their superview before a layout runs, because the constraints are installed on
  // it and refer to its edges.
  Scene() {
    super->addSubview(other);
    super->addSubview(self);
  }
  // The frame is stale until the superview has laid out, so the pass comes first.
  Rect solved() {
    super->layoutIfNeeded();
    return self->frame();
  }
};

TEST(UIViewAutoLayoutTest, EachLayoutPlacesTheViewByItsFormats) {
  using namespace UIViewAutoLayout;
  // Zero has a meaning of its own: a margin of 0 gives the standard 20, and below the neighbour a
  // height of 0 lets the view run down to the bottom margin. There the top is 60 + 8 = 68 and the
  // height is 400 - 68 - 20 = 312.
  struct Case {
    const char* name;
    std::function<Constraints(platform::View&, platform::View&)> layout;
    // Side margins count twice: a margin of 15 leaves 300 - 2 * 15 = 270. From the bottom, a
    // margin of 25 and a height of 53 give y = 400 - 25 - 53 = 322.
    Rect frame;
  };
  // The standard space is 20 to the superview's edge and 8 between views; sizes left free
  // are the view's own 10 x 10.
  const std::vector<Case> cases = {
      {"top with size", [](auto& v, auto&) { return layoutTopInSuperwithSize(v, {100, 40}); }, Rect(20, 20, 100, 40)},
      {"top with margins", [](auto& v, auto&) { return layoutTopInSuperwithMarginSize(v, {15, 30}); },
       Rect(15, 30, 270, 53)},
      {"top, standard margins", [](auto& v, auto&) { return layoutTopInSuperwithMarginSize(v, {0, 0}); },
       Rect(20, 20, 260, 10)},
      {"bottom with margins", [](auto& v, auto&) { return layoutBottomInSuperwithMarginSize(v, {10, 25}); },
       Rect(10, 322, 280, 53)},
      {"full", [](auto& v, auto&) { return layoutFullInSuper(v); }, Rect(0, 0, 300, 400)},
      {"centre", [](auto& v, auto&) { return layoutCenter(v); }, Rect(145, 95, 10, 10)},
      {"below", [](auto& v, auto& o) { return layoutVerticalNextTo(v, o); }, Rect(20, 68, 260, 10)},
      {"below with height", [](auto& v, auto& o) { return layoutVerticalNextToOfSize(v, o, {0, 50}); },
       Rect(20, 68, 260, 50)},
      {"below to the bottom", [](auto& v, auto& o) { return layoutVerticalNextToOfSize(v, o, {0, 0}); },
       Rect(20, 68, 260, 312)},
      {"below with margins", [](auto& v, auto& o) { return layoutVerticalNextToOfMarginSize(v, o, {30, 99}); },
       Rect(30, 68, 240, 53)},
      {"beside", [](auto& v, auto& o) { return layoutHorizontalNextTo(v, o); }, Rect(100, 0, 200, 400)},
      {"beside with width", [](auto& v, auto& o) { return layoutHorizontalNextToOfSize(v, o, {50, 0}); },
       Rect(108, 20, 50, 380)},
      {"left with width", [](auto& v, auto&) { return layoutLeftInSuperwithSize(v, {70, 0}); }, Rect(0, 0, 70, 400)},
      {"right with width", [](auto& v, auto&) { return layoutRightInSuperwithSize(v, {70, 0}); },
       Rect(230, 0, 70, 400)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new scene for each case keeps the constraints of one layout from reaching the next.
    Scene s;
    const auto made = c.layout(*s.self, *s.other);
    EXPECT_FALSE(made.empty());
    // With the translation left on, the old frame would act as constraints of its own and fight
    // the installed ones.
    EXPECT_FALSE(s.self->translatesAutoresizingMaskIntoConstraints());
    // The scene adds no constraints itself, so an equal count means that the returned ones were
    // installed there.
    EXPECT_EQ(s.super->constraints().size(), made.size()) << "installed on the superview";
    const Rect f = s.solved();
    EXPECT_NEAR(f.origin.x, c.frame.origin.x, 0.01);
    EXPECT_NEAR(f.origin.y, c.frame.origin.y, 0.01);
    EXPECT_NEAR(f.size.width, c.frame.size.width, 0.01);
    EXPECT_NEAR(f.size.height, c.frame.size.height, 0.01);
  }
}

TEST(UIViewAutoLayoutTest, ViewWithoutSuperviewGetsNothing) {
  // With no superview there is nothing to pin to, so the result is an empty list and not a
  // failure.
  platform::View lonely(Rect(0, 0, 5, 5));
  EXPECT_TRUE(UIViewAutoLayout::layoutFullInSuper(lonely).empty());
}

TEST(VisualFormatTest, BadFormatsAndUnknownNamesGiveNothing) {
  Scene s;
  const VisualFormat::Views views{{"a", s.self}, {"b", s.other}};
  // Among these are a name that isn't in the map, an unclosed view, a relation without a value, a
  // gap that is no number and an edge with no view.
  for (const char* bad : {"H:[c]", "H:[a", "H:[a(==)]", "H:|-x-[a]", "H:[a]-|-", "H:[a][b]x", "", "H:|"}) {
    EXPECT_FALSE(VisualFormat::constraintsWithVisualFormat(bad, views)) << bad;
  }
  auto loose = std::make_shared<platform::View>();
  EXPECT_FALSE(VisualFormat::constraintsWithVisualFormat("H:|[x]", {{"x", loose}})) << "no superview for the edge";
}

TEST(VisualFormatTest, PredicatesRelationsAndPrioritiesAreKept) {
  Scene s;
  const auto made =
      VisualFormat::constraintsWithVisualFormat("H:[b]-(>=12@750)-[a(<=40,==b@500)]", {{"a", s.self}, {"b", s.other}});
  ASSERT_TRUE(made);
  // The format gives three constraints: the two on a's width in written order, then the gap before
  // it.
  ASSERT_EQ(made->size(), 3u);
  const auto& width = *(*made)[0];
  EXPECT_EQ(width.firstAttribute(), platform::LayoutAttribute::Width);
  EXPECT_EQ(width.relation(), platform::LayoutRelation::LessThanOrEqual);
  EXPECT_EQ(width.constant(), 40);
  const auto& same = *(*made)[1];
  EXPECT_EQ(same.secondItem(), s.other);
  EXPECT_EQ(same.priority(), 500);
  // This reads as left of a >= right of b + 12, with the later view as the first item.
  const auto& gap = *(*made)[2];
  EXPECT_EQ(gap.firstItem(), s.self);
  EXPECT_EQ(gap.firstAttribute(), platform::LayoutAttribute::Left);
  EXPECT_EQ(gap.secondAttribute(), platform::LayoutAttribute::Right);
  EXPECT_EQ(gap.relation(), platform::LayoutRelation::GreaterThanOrEqual);
  EXPECT_EQ(gap.constant(), 12);
  EXPECT_EQ(gap.priority(), 750);
}

}  // namespace
