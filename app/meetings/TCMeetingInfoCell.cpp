#include "app/meetings/TCMeetingInfoCell.h"

#include "app/uikit/TCThemeHelper.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/layout_constraint.h"
#include "platform/ui/screen.h"

TCMeetingInfoCell::TCMeetingInfoCell(std::string reuseIdentifier)
    : TCTableViewCell(platform::TableViewCellStyle::Default, std::move(reuseIdentifier)) {
  setupView();
  setupConstraint();
}

void TCMeetingInfoCell::setupView() {
  setAccessoryType(platform::TableViewCellAccessoryType::None);
  // The rows' icons are set but never shown.
  imgViewAvatar_ = std::make_shared<platform::ImageView>();
  imgViewAvatar_->setHidden(true);
  contentView()->addSubview(imgViewAvatar_);
  labelName_ = std::make_shared<platform::Label>(platform::Rect());
  labelName_->setNumberOfLines(1);
  labelName_->setPreferredMaxLayoutWidth(platform::Screen::mainScreen().bounds().width() - 100);
  labelName_->setFont(platform::Font::systemFontOfSize(14));
  labelName_->setTextColor(TCThemeHelper::sharedGTThemeHelper().getFontValueColor());
  contentView()->addSubview(labelName_);
}

void TCMeetingInfoCell::setupConstraint() {
  auto content = contentView();
  platform::makeConstraints(imgViewAvatar_, [&](platform::ConstraintMaker& m) {
    m.centerY().equalTo(content);
    m.centerX().equalTo(platform::ViewAttribute{content, platform::LayoutAttribute::Left}).offset(32.5);
    m.width().lessThanOrEqualTo(35);
    m.height().lessThanOrEqualTo(35);
  });
  platform::makeConstraints(labelName_, [&](platform::ConstraintMaker& m) {
    m.centerY().equalTo(imgViewAvatar_);
    m.left().equalTo(content).offset(30);
    m.right().equalTo(content);
  });
}

void TCMeetingInfoCell::setupCellWithData(const MenuItem& item) {
  imgViewAvatar_->setImage(item.iconImage);
  labelName_->setText(item.strName);
  if (item.cellId == 0) {
    auto content = contentView();
    platform::remakeConstraints(labelName_, [&](platform::ConstraintMaker& m) {
      m.centerY().equalTo(content);
      m.left().equalTo(content).offset(30);
      m.right().equalTo(content);
    });
    labelName_->setFont(platform::Font::systemFontOfSize(18));
    labelName_->setTextColor(TCThemeHelper::sharedGTThemeHelper().getFontColorBlack());
  }
}
