/*
 * Lays out and styles a single-line table row, then refits it for each item it is given. The
 * constructor creates the icon and label before constraining them, because the constraints refer
 * to both views. After that setupCellWithData may run any number of times on the same cell, and it
 * sets text, constraints, font and colour each time.
 */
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
  // On a screen 375 wide this gives 275.
  labelName_->setPreferredMaxLayoutWidth(platform::Screen::mainScreen().bounds().width() - 100);
  contentView()->addSubview(labelName_);
  styleLabel(false);
}

void TCMeetingInfoCell::styleLabel(bool title) {
  labelName_->setFont(platform::Font::systemFontOfSize(title ? 18 : 14));
  auto& theme = TCThemeHelper::sharedGTThemeHelper();
  labelName_->setTextColor(title ? theme.getFontColorBlack() : theme.getFontValueColor());
}

void TCMeetingInfoCell::setupConstraint() {
  auto content = contentView();
  platform::makeConstraints(imgViewAvatar_, [&](platform::ConstraintMaker& m) {
    m.centerY().equalTo(content);
    // The centre lies 32.5 from the left edge and the width is at most 35, so the icon spans at
    // most 15 to 50.
    m.centerX().equalTo(platform::ViewAttribute{content, platform::LayoutAttribute::Left}).offset(32.5);
    m.width().lessThanOrEqualTo(35);
    m.height().lessThanOrEqualTo(35);
  });
  platform::makeConstraints(labelName_, [&](platform::ConstraintMaker& m) { labelConstraints(m); });
}

// The hidden icon still takes part in layout: the label takes its vertical centre from it, and so
// from the content view.
void TCMeetingInfoCell::labelConstraints(platform::ConstraintMaker& m) {
  auto content = contentView();
  m.centerY().equalTo(imgViewAvatar_);
  m.left().equalTo(content).offset(30);
  m.right().equalTo(content);
}

void TCMeetingInfoCell::setupCellWithData(const MenuItem& item) {
  imgViewAvatar_->setImage(item.iconImage);
  labelName_->setText(item.strName);
  // A reused cell takes its new row's look: only the title row is large and black.
  const bool title = item.cellId == 0;
  // Remaking replaces the label's former constraints, so reuse does not pile them up. A cell that
  // showed item 0 and now gets item 3 goes back to the icon-based centre, 14 pt and the value
  // colour.
  if (title) {
    auto content = contentView();
    platform::remakeConstraints(labelName_, [&](platform::ConstraintMaker& m) {
      m.centerY().equalTo(content);
      m.left().equalTo(content).offset(30);
      m.right().equalTo(content);
    });
  } else {
    platform::remakeConstraints(labelName_, [&](platform::ConstraintMaker& m) { labelConstraints(m); });
  }
  styleLabel(title);
}
