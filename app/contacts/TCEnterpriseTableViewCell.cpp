/*
 * Draws one directory unit as a single-line name. The constructor builds the label and its
 * constraints once; setupCellWithData then swaps just the unit and its text, so a reused cell
 * needs no new constraints.
 */
#include "app/contacts/TCEnterpriseTableViewCell.h"

#include "app/uikit/TCNameText.h"
#include "platform/ui/layout_constraint.h"

TCEnterpriseTableViewCell::TCEnterpriseTableViewCell(platform::TableViewCellStyle style, std::string reuseIdentifier)
    : platform::TableViewCell(style, std::move(reuseIdentifier)), labelName_(std::make_shared<platform::Label>()) {
  setSelectionStyle(platform::TableViewCellSelectionStyle::Gray);
  setAccessoryType(platform::TableViewCellAccessoryType::DisclosureIndicator);
  labelName_->setNumberOfLines(1);
  labelName_->setFont(platform::Font::systemFontOfSize(15));
  contentView()->addSubview(labelName_);
  const auto content = contentView();
  platform::makeConstraints(labelName_, [&](platform::ConstraintMaker& m) {
    m.left().equalTo(content).offset(20);
    m.centerY().equalTo(content);
    // An upper bound, so a long name stops 15 short of the edge.
    m.right().lessThanOrEqualTo(content).offset(-15);
  });
}

void TCEnterpriseTableViewCell::setupCellWithData(const NodesPtr& node) {
  userInfo_ = node;
  // A null unit and a missing name are treated alike, as empty text.
  labelName_->setText(TCNameText::shown(node ? node->name().value_or("") : std::string()));
  labelName_->setTextColor(platform::Color::black());
}
