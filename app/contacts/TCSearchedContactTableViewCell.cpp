/*
 * Adds a grey second line to the contact row and stacks both labels from the top. Each setup step
 * calls the base version first, because the layout here hangs on the avatar and name label that
 * the base provides. showContact then fills the row in one call.
 */
#include "app/contacts/TCSearchedContactTableViewCell.h"

#include "app/uikit/TCNameText.h"
#include "platform/ui/layout_constraint.h"

void TCSearchedContactTableViewCell::setupView() {
  TCContactTableViewCell::setupView();
  labelPosition_ = std::make_shared<platform::Label>();
  labelPosition_->setNumberOfLines(1);
  labelPosition_->setFont(platform::Font::systemFontOfSize(14));
  labelPosition_->setTextColor(platform::Color::gray());
  contentView()->addSubview(labelPosition_);
}

void TCSearchedContactTableViewCell::setupConstraint() {
  TCContactTableViewCell::setupConstraint();
  const auto content = contentView();
  const platform::ViewAttribute avatarRight{imgViewAvatar(), platform::LayoutAttribute::Right};
  // remake drops the constraints already on the name label, so they cannot conflict with these.
  platform::remakeConstraints(labelName(), [&](platform::ConstraintMaker& m) {
    m.left().equalTo(avatarRight).offset(15);
    m.top().equalTo(content).offset(5);
    m.right().lessThanOrEqualTo(content).offset(-15);
  });
  platform::makeConstraints(labelPosition_, [&](platform::ConstraintMaker& m) {
    m.left().equalTo(avatarRight).offset(15);
    m.top().equalTo(platform::ViewAttribute{labelName(), platform::LayoutAttribute::Bottom}).offset(5);
    m.right().lessThanOrEqualTo(content).offset(-15);
  });
}

void TCSearchedContactTableViewCell::showContact(const PersonCardPtr& contact, const std::string& secondLine,
                                                 const PersonCardList& selection) {
  setupCellWithData(contact);
  labelPosition_->setText(TCNameText::shown(secondLine));
  // Set here because setupCellWithData leaves the box as it was; a null contact means off.
  checkBox()->setOnAnimated(contact && PersonCardListOps::contains(selection, *contact), false);
}
