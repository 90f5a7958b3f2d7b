/*
 * Builds a table row with one left-aligned label on its content view. The label is made and framed
 * once in the constructor; refreshInfoCell later changes just its text, so a reused row keeps its
 * look.
 */
#include "app/box/control/DailHistoryNumCell.h"

#include "app/uikit/TCThemeHelper.h"
#include "platform/ui/screen.h"

DailHistoryNumCell::DailHistoryNumCell(const std::string& reuseIdentifier)
    : platform::TableViewCell(platform::TableViewCellStyle::Subtitle, reuseIdentifier) {
  setBackgroundColor(platform::Color::clear());
  dailNumLabel_ = std::make_shared<platform::Label>();
  dailNumLabel_->setFrame(platform::Rect(0, 0, getCellWidth(), getCellHeight()));
  dailNumLabel_->setFont(platform::Font::systemFontOfSize(21));
  dailNumLabel_->setTextAlignment(platform::TextAlignment::Left);
  dailNumLabel_->setTextColor(TCThemeHelper::sharedGTThemeHelper().getTvBoxTextDeepGrayColor());
  contentView()->addSubview(dailNumLabel_);
}

// On a screen 667 high this gives 667 * 110 / 1334 = 55.
double DailHistoryNumCell::getCellHeight() { return platform::Screen::mainScreen().bounds().height() * 110 / 1334; }

void DailHistoryNumCell::refreshInfoCell(const std::string& number) { dailNumLabel_->setText(number); }
