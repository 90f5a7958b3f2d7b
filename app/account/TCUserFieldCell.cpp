#include "app/account/TCUserFieldCell.h"

#include "app/uikit/TCThemeHelper.h"
#include "platform/ui/layout_constraint.h"

namespace {
std::string valueOf(const std::map<std::string, std::string>& data, const char* key) {
  const auto it = data.find(key);
  return it == data.end() ? std::string() : it->second;
}
}  // namespace

TCUserFieldCell::TCUserFieldCell(platform::TableViewCellStyle style, std::string reuseIdentifier)
    : platform::TableViewCell(style, std::move(reuseIdentifier)) {
  auto content = contentView();
  labelName_ = std::make_shared<platform::Label>();
  labelName_->setFont(platform::Font::systemFontOfSize(15));
  labelName_->setTextColor(TCThemeHelper::sharedGTThemeHelper().getFontColorBlack());
  labelValue_ = std::make_shared<platform::Label>();
  labelValue_->setFont(platform::Font::systemFontOfSize(15));
  content->addSubview(labelName_);
  content->addSubview(labelValue_);
  platform::makeConstraints(labelName_, [&](platform::ConstraintMaker& m) {
    m.left().equalTo(content).offset(kSideInset);
    m.centerY().equalTo(content);
  });
  defaultValueLayout();
}

void TCUserFieldCell::defaultValueLayout() {
  auto content = contentView();
  setAccessoryType(platform::TableViewCellAccessoryType::DisclosureIndicator);
  labelValue_->setTextColor(TCThemeHelper::sharedGTThemeHelper().getFontColorBlack());
  labelValue_->setTextAlignment(platform::TextAlignment::Right);
  platform::remakeConstraints(labelValue_, [&](platform::ConstraintMaker& m) {
    m.right().equalTo(content);
    m.centerY().equalTo(content);
    m.left().greaterThanOrEqualTo(platform::ViewAttribute{labelName_, platform::LayoutAttribute::Right}).offset(10);
  });
}

void TCUserFieldCell::prepareForReuse() {
  platform::TableViewCell::prepareForReuse();
  defaultValueLayout();
}

void TCUserFieldCell::setupCellWithData(const std::map<std::string, std::string>& data) {
  labelName_->setText(valueOf(data, "label"));
  labelValue_->setText(valueOf(data, "labelValue"));
  setNeedsLayout();
}
