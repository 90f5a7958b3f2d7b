/*
 * Lays out settings rows whose offsets scale with the main screen's width and whose height scales
 * with the screen's height. The constructors create the labels, marker and check mark once, and
 * each layout pass places them again from the row's type, picture size and accessory. The check
 * row runs the base layout first and then changes only where the title starts.
 */
#include "app/uikit/LeftImage_LRTextCell.h"

#include "app/uikit/TCResourceImage.h"
#include "app/uikit/TCThemeHelper.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/screen.h"
#include "platform/ui/text_layout.h"

using platform::Rect;

namespace {

std::shared_ptr<platform::Label> makeLabel(const platform::Font& font, platform::Color color,
                                           platform::TextAlignment alignment) {
  auto label = std::make_shared<platform::Label>();
  label->setFont(font);
  // A long text shrinks to at most half its font size, from 16 to 8 points, to fit the label.
  label->setAdjustsFontSizeToFitWidth(true);
  label->setMinimumScaleFactor(0.5);
  label->setTextColor(color);
  label->setTextAlignment(alignment);
  return label;
}

}  // namespace

// A screen 667 points high gives rows of 55.
double LeftImage_LRTextCell::cellHeight() { return platform::Screen::mainBounds().height() * 110 / 1334; }

platform::Color LeftImage_LRTextCell::getDefaultRightTextColor() {
  return TCThemeHelper::sharedGTThemeHelper().getTvBoxSettingTextRightColor();
}

LeftImage_LRTextCell::LeftImage_LRTextCell(platform::TableViewCellStyle style, const std::string& reuseIdentifier)
    : platform::TableViewCell(style, reuseIdentifier), font_(platform::Font::systemFontOfSize(16)) {
  auto& theme = TCThemeHelper::sharedGTThemeHelper();
  // The height is set already here because the check row's constructor centres its mark by these
  // bounds.
  setFrame(Rect(0, 0, frame().width(), cellHeight()));
  setAccessoryType(platform::TableViewCellAccessoryType::None);
  setBackgroundColor(platform::Color::whiteColor());
  imageView()->setBackgroundColor(platform::Color::clear());
  leftLabel_ = makeLabel(font_, theme.getTvBoxSettingTextLeftColor(), platform::TextAlignment::Left);
  rightLabel_ = makeLabel(font_, theme.getTvBoxSettingTextRightColor(), platform::TextAlignment::Right);
  alertView_ = std::make_shared<platform::ImageView>();
  // The size is kept, while the origin is replaced during layout once the marker has an image.
  alertView_->setFrame(Rect(0, 10, kAlertSide, kAlertSide));
  alertView_->setContentMode(platform::ContentMode::ScaleAspectFit);
  contentView()->addSubview(leftLabel_);
  contentView()->addSubview(rightLabel_);
  contentView()->addSubview(alertView_);
}

void LeftImage_LRTextCell::layoutSubviews() {
  platform::TableViewCell::layoutSubviews();
  const Rect screen = platform::Screen::mainBounds();
  const double W = screen.width(), Hc = cellHeight();
  auto picture = imageView();
  picture->setContentMode(platform::ContentMode::ScaleAspectFit);
  picture->setFrame(Rect(leftImageWidth_, Hc / 2 - imageSize_.height / 2, imageSize_.width, imageSize_.height));

  // The gap is 20 points on a width of 375. A picture 24 wide placed at 15 puts the title at 15 +
  // 24 + 20 = 59; with no picture size set, the title starts 20 after the left offset.
  const double titleX = picture->frame().maxX() + W * 40 / 750;
  leftLabel_->setFrame(Rect(titleX, 0, type_ == kTitleOnly ? W - W * 40 / 750 : W / 2, Hc));
  const bool accessory = accessoryType() != platform::TableViewCellAccessoryType::None;
  // On a width of 1080 the value ends at 1035, or at 995 when an accessory needs room at the right
  // edge.
  rightLabel_->setFrame(Rect(W / 2 - W * (accessory ? 85.0 / 1080 : 45.0 / 1080), 0, W / 2, Hc));

  if (alertView_->image()) {
    const Rect value = rightLabel_->frame();
    const double textWidth = platform::measureText(rightLabel_->text(), font_, value.width(), 0).width;
    Rect marker = alertView_->frame();
    // The value is right-aligned, so its first character is one text width left of the label's
    // right edge. On a width of 750 without an accessory that edge is 718.75; a text 100 wide puts
    // the marker at 718.75 - 100 - 23 - 16 = 579.75.
    marker.origin.x = value.maxX() - textWidth - marker.width() - W * 16 / 750;
    marker.origin.y = bounds().height() / 2 - marker.height() / 2;
    alertView_->setFrame(marker);
  }
  alertView_->setHidden(false);
  leftLabel_->setHidden(false);
  // Set both ways on every pass, so a row that changes from type 4 shows its value again.
  rightLabel_->setHidden(type_ == kTitleOnly);
}

LeftImage_LRTextCheckCell::LeftImage_LRTextCheckCell(platform::TableViewCellStyle style,
                                                     const std::string& reuseIdentifier)
    : LeftImage_LRTextCell(style, reuseIdentifier) {
  setAccessoryType(platform::TableViewCellAccessoryType::DisclosureIndicator);
  setBackgroundColor(platform::Color::whiteColor());
  checkImage_ = std::make_shared<platform::ImageView>();
  Rect mark(10, 7, 30, 30);
  // Replaces the y given above: a row 55 high puts the mark at 12.5.
  mark.origin.y = bounds().height() / 2 - mark.height() / 2;
  checkImage_->setFrame(mark);
  checkImage_->setContentMode(platform::ContentMode::ScaleAspectFit);
  contentView()->addSubview(checkImage_);
}

void LeftImage_LRTextCheckCell::setCheck(bool check) {
  // Clearing the image hides the mark but leaves its frame. No new layout is requested, as the
  // title starts at the same x in both states.
  checkImage_->setImage(check ? TCResourceImage::tvboxImageNamed("checked") : nullptr);
  checkState_ = check;
}

void LeftImage_LRTextCheckCell::layoutSubviews() {
  LeftImage_LRTextCell::layoutSubviews();
  Rect title = leftLabel()->frame();
  // The mark ends at 10 + 30 = 40, and 10 more gives 50, the same as kTitleX. Changing the mark's
  // frame or kTitleX alone would make titles jump when a row is checked.
  title.origin.x = checkState_ ? checkImage_->frame().maxX() + 10 : kTitleX;
  leftLabel()->setFrame(title);
}
