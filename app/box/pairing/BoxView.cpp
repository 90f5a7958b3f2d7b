/*
 * Lays out the scan overlay and keeps its line moving. The constructor fixes the window's
 * rectangle, and the instruction lines, the sweep and the dimming all take their positions from
 * it. Each finished sweep puts the line back at the top and starts the next one, until the stop
 * flag ends the chain.
 */
#include "app/box/pairing/BoxView.h"

#include "app/uikit/TCResourceImage.h"
#include "app/uikit/TCThemeHelper.h"
#include "platform/foundation/bundle.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/screen.h"

using platform::Rect;

std::shared_ptr<platform::ImageView> UIImageViewExtension::imageViewWithFrameImageNameTag(const Rect& frame,
                                                                                        const std::string& imageName,
                                                                                        int tag) {
  auto view = std::make_shared<platform::ImageView>(TCResourceImage::tvboxImageNamed(imageName));
  view->setFrame(frame);
  view->setTag(tag);
  return view;
}

std::shared_ptr<platform::Label> UILabelExtension::labelWithFrameTextFontTextColorAlignmentTag(
    const Rect& frame, const std::string& text, const platform::Font& font, platform::Color textColor,
    platform::TextAlignment alignment, int tag) {
  auto label = std::make_shared<platform::Label>();
  label->setFrame(frame);
  label->setText(text);
  label->setFont(font);
  label->setTextColor(textColor);
  label->setTextAlignment(alignment);
  label->setTag(tag);
  label->setBackgroundColor(platform::Color::clear());
  return label;
}

// The test is strict: with a width of 320, a screen 568 high gives 250, while one exactly 480 high
// gives 180.
double BoxView::scanWindowSide(double width, double screenHeight) {
  return screenHeight > 480 ? width * 250 / 320 : width * 180 / 320;
}

BoxView::BoxView(const Rect& frame) : platform::View(frame) {
  const double w = frame.width(), h = frame.height();
  const double S = platform::Screen::mainScreen().bounds().height();
  const double K = scanWindowSide(w, S);
  // Centred across, but raised by a third of its side from the vertical centre to leave room for
  // the text below. For a 320 by 568 overlay with a side of 250, x is 35 and y is 159 - 83.3,
  // about 75.7.
  rimView_ = std::make_shared<platform::View>(Rect((w - K) / 2, (h - K) / 2 - K / 3, K, K));
  addSubview(rimView_);
  // The yellow frame lies 3 points outside the window, behind the line.
  rimView_->insertSubviewAtIndex(UIImageViewExtension::imageViewWithFrameImageNameTag(Rect(-3, -3, K + 6, K + 6),
                                                                                     "yellow", 0),
                                 0);
  scanImageView_ = UIImageViewExtension::imageViewWithFrameImageNameTag(Rect(0, 0, K, S * 477 / 1921),
                                                                        "scan_code_line", 0);
  rimView_->addSubview(scanImageView_);

  const platform::Color color = TCThemeHelper::sharedGTThemeHelper().getScanExplainColor();
  const platform::Font font = platform::Font::systemFontOfSize(18);
  auto first = UILabelExtension::labelWithFrameTextFontTextColorAlignmentTag(
      Rect(0, rimView_->frame().maxY() + S * 144 / 1921, w, 14), platform::localized("MessageScanScreenQRCode1"), font,
      color, platform::TextAlignment::Center, 0);
  first->setMinimumScaleFactor(0.6);
  addSubview(first);
  auto second = UILabelExtension::labelWithFrameTextFontTextColorAlignmentTag(
      Rect(0, first->frame().maxY() + S * 50 / 1921, w, 14), platform::localized("MessageStartControlBox1"), font, color,
      platform::TextAlignment::Center, 1);
  second->setMinimumScaleFactor(0.6);
  addSubview(second);
}

void BoxView::scanAnimate(const std::shared_ptr<platform::ImageView>& line) {
  // Cleared before the null check, so a call after cancelAnimate can sweep again, and a call
  // without a line resets the flag but moves nothing.
  isStop_ = false;
  if (!line) return;
  const Rect rim = rimView_->frame();
  // The same share of the screen height as the line's picture got in the constructor. On a 568
  // high screen it is about 141, so in a window of 250 the line stops at y 109 with its lower edge
  // on the window's.
  const double L = platform::Screen::mainScreen().bounds().height() * 477 / 1921;
  // Weak references keep a pending sweep from holding the overlay alive. They work only if a
  // shared_ptr owns the view; otherwise the lock fails and the line stops after one sweep.
  std::weak_ptr<platform::View> weakSelf = weak_from_this();
  std::weak_ptr<platform::ImageView> weakLine = line;
  platform::View::animateWithDuration(
      kSweepSeconds, [&] { line->setFrame(Rect(0, rim.height() - L, rim.width(), L)); },
      [weakSelf, weakLine](bool) {
        auto self = std::static_pointer_cast<BoxView>(weakSelf.lock());
        auto l = weakLine.lock();
        if (!self || !l || self->isStop_) return;
        const Rect r = self->rimView_->frame();
        // Later sweeps start from a strip 10 high, so the line grows to its full height as it
        // moves down.
        l->setFrame(Rect(0, 0, r.width(), 10));
        self->scanAnimate(l);
      });
}

void BoxView::cancelAnimate() {
  layer().removeAllAnimations();
  for (const auto& sub : subviews()) sub->layer().removeAllAnimations();
  // The line sits inside the window view, not directly in this one, so the loop above does not
  // reach it.
  if (scanImageView_) scanImageView_->layer().removeAllAnimations();
  isStop_ = true;
}

void BoxView::drawRect(cairo_t* cr, const Rect& rect) const {
  platform::View::drawRect(cr, rect);
  const Rect b = bounds();
  const Rect rim = rimView_->frame();
  // A cairo clip can only shrink until it is restored, so the save and restore keep this one from
  // cutting off later drawing.
  cairo_save(cr);
  // Only the four areas around the window: above and below across the full width, left
  // and right of it at its height.
  cairo_rectangle(cr, 0, 0, b.width(), rim.minY());
  cairo_rectangle(cr, 0, rim.minY(), rim.minX(), rim.height());
  cairo_rectangle(cr, rim.maxX(), rim.minY(), b.width() - rim.maxX(), rim.height());
  cairo_rectangle(cr, 0, rim.maxY(), b.width(), b.height() - rim.maxY());
  // Clipping also empties the current path, so the outline's rectangle below is not joined to
  // these four.
  cairo_clip(cr);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.5);
  cairo_paint(cr);
  // The outline: the clip leaves its outer half.
  cairo_set_source_rgba(cr, 0.8, 0.8, 0.8, 0.5);
  cairo_set_line_width(cr, 3);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  // A dash count of zero gives a solid line, whatever pattern was set before.
  cairo_set_dash(cr, nullptr, 0, 0);
  cairo_rectangle(cr, rim.minX(), rim.minY(), rim.width(), rim.height());
  cairo_stroke(cr);
  cairo_restore(cr);
}
