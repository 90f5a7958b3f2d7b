/*
 * Builds a small avatar cell from a disabled button, which carries the coloured background and
 * caption, and a one-line name label below it. The constructor does all styling and layout once;
 * setupCellWithData then changes just the texts and the colour, so a cell can be refilled for
 * another contact.
 */
#include "app/contacts/TCContactCollectionViewCell.h"

#include "app/contacts/AvatorUtil.h"
#include "app/uikit/TCNameText.h"
#include "app/uikit/TCThemeHelper.h"
#include "platform/ui/layout_constraint.h"

TCContactCollectionViewCell::TCContactCollectionViewCell(std::string reuseIdentifier)
    : platform::CollectionViewCell(std::move(reuseIdentifier)),
      imgViewAvatar_(platform::Button::buttonWithType(platform::ButtonType::Custom)),
      labelName_(std::make_shared<platform::Label>()) {
  imgViewAvatar_->setEnabled(false);
  imgViewAvatar_->setTitleColorForState(platform::Color::whiteColor(), platform::ControlState::Normal);
  imgViewAvatar_->setTitleColorForState(platform::Color::whiteColor(), platform::ControlState::Highlighted);
  imgViewAvatar_->titleLabel()->setFont(platform::Font::fontWithNameSize("Helvetica-Bold", 14));
  imgViewAvatar_->setClipsToBounds(true);
  // Just under half of the 35 side, so the clipped square looks round.
  imgViewAvatar_->layer().cornerRadius = 17;
  labelName_->setNumberOfLines(1);
  labelName_->setFont(platform::Font::systemFontOfSize(14));
  labelName_->setTextColor(TCThemeHelper::sharedGTThemeHelper().getFontGray());
  const auto content = contentView();
  content->addSubview(imgViewAvatar_);
  content->addSubview(labelName_);
  platform::makeConstraints(imgViewAvatar_, [&](platform::ConstraintMaker& m) {
    m.width().equalTo(35);
    m.height().equalTo(35);
    m.centerX().equalTo(content);
    m.top().equalTo(content).offset(10);
  });
  platform::makeConstraints(labelName_, [&](platform::ConstraintMaker& m) {
    m.centerX().equalTo(content);
    m.top().equalTo(platform::ViewAttribute{imgViewAvatar_, platform::LayoutAttribute::Bottom}).offset(5);
    // A longer name is held to 50 wide on its single line, so it can't spread the label further.
    m.width().lessThanOrEqualTo(50);
  });
}

// A null contact is treated like one without a name: empty label text, the colour of "(null)" and
// an absent caption. Each part is set on every call, so nothing of the previous contact stays.
void TCContactCollectionViewCell::setupCellWithData(const PersonCardPtr& contact) {
  const auto name = contact ? contact->compositeName() : std::optional<std::string>();
  labelName_->setText(TCNameText::shown(name.value_or("")));
  imgViewAvatar_->setBackgroundColor(AvatorUtil::getRandomColor(name));
  const auto caption = AvatorUtil::getAvatarName(name);
  imgViewAvatar_->setTitleForState(caption, platform::ControlState::Normal);
  imgViewAvatar_->setTitleForState(caption, platform::ControlState::Highlighted);
}
