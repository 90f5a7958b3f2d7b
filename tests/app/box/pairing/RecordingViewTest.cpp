/*
 * Checks that the recording overlay can be shown and hidden repeatedly without piling up subviews,
 * and that its rounded corners really appear in a rendered picture.
 */
#include "app/box/pairing/RecordingView.h"

#include <gtest/gtest.h>

#include "platform/ui/label.h"
#include "platform/ui/renderer.h"
#include "tests/app/uikit/uikit_fixture.h"

namespace {

class RecordingViewTest : public UikitTest {};

TEST_F(RecordingViewTest, ShowingKeepsThreeSubviewsAndTheCornersAreRounded) {
  auto overlay = RecordingView::initWithState(0);
  overlay->hide();
  overlay->hide();
  EXPECT_TRUE(overlay->isHidden());
  // Ten showings in a row would leave extra subviews if each one added its parts anew.
  for (int i = 0; i < 10; ++i) overlay->show();
  EXPECT_FALSE(overlay->isHidden());
  ASSERT_EQ(overlay->subviews().size(), 3u);
  EXPECT_EQ(overlay->subviews()[0]->tag(), RecordingView::kBackingTag);
  EXPECT_EQ(overlay->frame(), platform::Rect(0, 0, 176, 176));
  auto label = std::dynamic_pointer_cast<platform::Label>(overlay->subviews()[2]);
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text(), platform::localized("MessageRecording"));

  auto host = std::make_shared<platform::View>(platform::Rect(0, 0, 176, 176));
  // White behind the overlay shows through where the corner is cut. At scale 2 pixel (1, 1) lies
  // in the corner, and (1, 176) halfway down the left edge.
  host->setBackgroundColor(platform::Color::whiteColor());
  host->addSubview(overlay);
  const platform::Image shot = platform::render(*host, 2);
  // The corner lies outside the rounded square; a point inside its edge is dark.
  EXPECT_GT(shot.pixel(1, 1).r, 240);
  EXPECT_LT(shot.pixel(30, 30).r, 100);
  EXPECT_LT(shot.pixel(1, 176).r, 100);
}

}  // namespace
