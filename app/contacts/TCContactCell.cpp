/*
 * Lays out a field row as a fixed label column with the value to its right, both centred
 * vertically, and fills it from a label and value pair.
 */
#include "app/contacts/TCContactCell.h"

#include "platform/ui/layout_constraint.h"
#include "platform/ui/screen.h"

TCContactCell::TCContactCell(platform::TableViewCellStyle style, std::string reuseIdentifier)
    : TCTableViewCell(style, std::move(reuseIdentifier)),
      labelName_(std::make_shared<platform::Label>()),
      labelValue_(std::make_shared<platform::Label>()) {
  // The 100 is what stands left of the value: 15 margin, 70 label column, 15 gap. On a screen 375
  // wide the value wraps at 275.
  const double maxWidth = platform::Screen::mainScreen().bounds().width() - 100;
  labelName_->setFont(platform::Font::boldSystemFontOfSize(18));
  labelName_->setNumberOfLines(0);
  labelValue_->setFont(platform::Font::systemFontOfSize(14));
  labelValue_->setNumberOfLines(0);
  for (const auto& l : {labelName_, labelValue_}) {
    l->setPreferredMaxLayoutWidth(maxWidth);
    l->setContentCompressionResistancePriority(platform::LayoutPriority::Required, 1);
    contentView()->addSubview(l);
  }
  const auto content = contentView();
  platform::makeConstraints(labelName_, [&](platform::ConstraintMaker& m) {
    m.centerY().equalTo(content);
    m.left().equalTo(content).offset(15);
    m.width().equalTo(kContactFieldLabelWidth);
  });
  platform::makeConstraints(labelValue_, [&](platform::ConstraintMaker& m) {
    m.centerY().equalTo(content);
    m.left().equalTo(platform::ViewAttribute{labelName_, platform::LayoutAttribute::Right}).offset(15);
  });
}

// Both texts are replaced on each call, so a reused row keeps nothing of its previous field.
void TCContactCell::setupCellWithData(const Field& field) {
  labelName_->setText(field.first);
  labelValue_->setText(field.second);
}
