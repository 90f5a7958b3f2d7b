/*
 * Holds what the conference detail rows have in common: refreshInfoCell stores the record and
 * hands it to the subclass's showInfo, which fills labels made with addInfoLabel.
 */
#include "app/box/conference/TBConfInfoCell.h"

#include "app/uikit/TCThemeHelper.h"
#include "platform/ui/font.h"
#include "platform/ui/label.h"
#include "platform/ui/screen.h"

TBConfInfoCell::TBConfInfoCell(platform::TableViewCellStyle style, const std::string& reuseIdentifier)
    : platform::TableViewCell(style, reuseIdentifier) {
  setBackgroundColor(platform::Color::whiteColor());
}

void TBConfInfoCell::refreshInfoCell(const std::shared_ptr<TBConfInfo>& info, platform::IndexPath) {
  confInfo_ = info;
  // A null record is stored too, but the labels then keep the texts they had.
  if (confInfo_) showInfo(*confInfo_);
}

std::shared_ptr<platform::Label> TBConfInfoCell::addInfoLabel(double y, double height, double fontSize,
                                                              platform::Color color) {
  const double W = platform::Screen::mainScreen().bounds().width();
  auto label = std::make_shared<platform::Label>();
  // On a screen 375 wide the label starts at 15 and is 360 wide, so it ends at the screen's right
  // edge.
  label->setFrame(platform::Rect(W * 30 / 750, y, W - W * 30 / 750, height));
  label->setFont(platform::Font::systemFontOfSize(fontSize));
  label->setTextAlignment(platform::TextAlignment::Left);
  label->setTextColor(color);
  contentView()->addSubview(label);
  return label;
}

std::shared_ptr<platform::View> TBConfInfoCell::sectionHeader(double height) {
  // Callers pass 0 for sections they do not know, and no view is made for those.
  if (height <= 0) return nullptr;
  auto header = std::make_shared<platform::View>(platform::Rect(0, 0, platform::Screen::mainScreen().bounds().width(), height));
  header->setBackgroundColor(TCThemeHelper::sharedGTThemeHelper().getTvBoxDeepBgColor());
  return header;
}
