/*
 * Stacks four equally high text lines below a small top margin and fills them from one conference
 * record; the constructor creates the labels, so showInfo can write to them without checks.
 */
#include "app/box/conference/ConfInfoCell.h"

#include "app/uikit/TCThemeHelper.h"
#include "platform/ui/label.h"
#include "platform/ui/screen.h"

ConfInfoCell::ConfInfoCell(platform::TableViewCellStyle style, const std::string& reuseIdentifier)
    : TBConfInfoCell(style, reuseIdentifier) {
  const double H = platform::Screen::mainScreen().bounds().height();
  // At a screen height of 667 the lines start at 17.5, 47.5, 77.5 and 107.5, and the last ends at
  // 137.5.
  const double y0 = H * 35 / 1334, h = H * 60 / 1334;
  const platform::Color color = TCThemeHelper::sharedGTThemeHelper().getTvBoxTextLigthGrayColor();
  confHostLabel_ = addInfoLabel(y0, h, 17, color);
  confTimeLabel_ = addInfoLabel(y0 + h, h, 17, color);
  hostPassCodeLabel_ = addInfoLabel(y0 + 2 * h, h, 17, color);
  menberPassCodeLabel_ = addInfoLabel(y0 + 3 * h, h, 17, color);
}

void ConfInfoCell::showInfo(const TBConfInfo& info) {
  confHostLabel_->setText(info.strHost);
  confTimeLabel_->setText(info.strTime);
  hostPassCodeLabel_->setText(info.hostPassCode);
  menberPassCodeLabel_->setText(info.menberPassCode);
}
