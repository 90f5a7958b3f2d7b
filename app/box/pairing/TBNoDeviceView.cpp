/*
 * Shows a picture with a title and a detail line beneath it when there is no device to list. The
 * constructor creates the three subviews without frames, so nothing has a place until layoutInPage
 * runs, and it must run again whenever the page's bounds change.
 */
#include "app/box/pairing/TBNoDeviceView.h"

#include <algorithm>

#include "app/uikit/TCResourceImage.h"
#include "platform/foundation/bundle.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/screen.h"

using platform::Rect;

namespace {

// A minimum scale of 0.5 lets a long translation shrink before it is cut: the 22-point title may
// go down to 11.
std::shared_ptr<platform::Label> makeLabel(const std::string& key, platform::Color color, double size) {
  auto label = std::make_shared<platform::Label>();
  label->setText(platform::localized(key));
  label->setTextColor(color);
  label->setFont(platform::Font::systemFontOfSize(size));
  label->setTextAlignment(platform::TextAlignment::Center);
  label->setMinimumScaleFactor(0.5);
  label->setBackgroundColor(platform::Color::clear());
  return label;
}

}  // namespace

TBNoDeviceView::TBNoDeviceView(const std::string& picture, const std::string& titleKey, const std::string& detailKey,
                               platform::Size pictureSize)
    : pictureSize_(pictureSize) {
  setBackgroundColor(platform::Color::clear());
  picture_ = std::make_shared<platform::ImageView>(TCResourceImage::tvboxImageNamed(picture));
  title_ = makeLabel(titleKey, platform::Color::black(), 22);
  detail_ = makeLabel(detailKey, platform::Color::darkGray(), 15);
  addSubview(picture_);
  addSubview(title_);
  addSubview(detail_);
}

void TBNoDeviceView::layoutInPage(const Rect& page) {
  const Rect screen = platform::Screen::mainScreen().bounds();
  const double W = screen.width(), H = screen.height();
  const double margin = H * 280 / 1921;
  // On a screen 1921 high the margin is 280, so a page 1700 high leaves 1140; a page shorter than
  // two margins gets height 0, not a negative one.
  setFrame(Rect(page.minX(), page.minY() + margin, page.width(), std::max(0.0, page.height() - 2 * margin)));
  const double width = W * pictureSize_.width / 1080, height = H * pictureSize_.height / 1921;
  picture_->setFrame(Rect(page.width() / 2 - width / 2, 10, width, height));
  title_->setFrame(Rect(0, picture_->frame().maxY() + 30, page.width(), 30));
  detail_->setFrame(Rect(0, title_->frame().maxY() + 3, page.width(), 30));
}
