/*
 * Shows the conference title in a single label, made once in the constructor from the row's top
 * edge and 100 / 1334 of the screen height tall, then refilled by showInfo.
 */
#include "app/box/conference/ConfTitleCell.h"

#include "app/uikit/TCThemeHelper.h"
#include "platform/ui/label.h"
#include "platform/ui/screen.h"

ConfTitleCell::ConfTitleCell(platform::TableViewCellStyle style, const std::string& reuseIdentifier)
    : TBConfInfoCell(style, reuseIdentifier) {
  const double H = platform::Screen::mainScreen().bounds().height();
  confTitleLabel_ = addInfoLabel(0, H * 100 / 1334, 18, TCThemeHelper::sharedGTThemeHelper().getTvBoxTextDeepGrayColor());
}

void ConfTitleCell::showInfo(const TBConfInfo& info) { confTitleLabel_->setText(info.strTitle); }
