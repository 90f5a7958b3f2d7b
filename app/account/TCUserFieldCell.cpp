#include "app/account/TCUserFieldCell.h"

#include "app/uikit/TCThemeHelper.h"
#include "platform/ui/layout_constraint.h"
#include "platform/ui/screen.h"

namespace {
std::string valueOf(const std::map<std::string, std::string>& data, const char* key) {
  const auto it = data.find(key);
  return it == data.end() ? std::string() : it->second;
}
}  // namespace

TCUserFieldCell::TCUserFieldCell(platform::TableViewCellStyle style, std::string reuseIdentifier)
    : TCTableViewCell(style, std::move(reuseIdentifier)) {
  setBackgroundColor(platform::Color::whiteColor());
  auto content = contentView();
  const double keyWidth = platform::Screen::mainScreen().bounds().width() - kKeyWidthReserve;
  labelKey_ = std::make_shared<platform::Label>();
  labelKey_->setNumberOfLines(1);
  labelKey_->setPreferredMaxLayoutWidth(keyWidth);
  labelKey_->setFont(platform::Font::systemFontOfSize(15));
  labelKey_->setTextColor(TCThemeHelper::sharedGTThemeHelper().getFontColorBlack());
  labelValue_ = std::make_shared<platform::Label>();
  labelValue_->setFont(platform::Font::systemFontOfSize(15));
  content->addSubview(labelKey_);
  content->addSubview(labelValue_);
  platform::makeConstraints(labelKey_, [&](platform::ConstraintMaker& m) {
    m.left().equalTo(content).offset(kKeyInset);
    m.centerY().equalTo(content);
    // One line: a longer name is cut at its preferred width.
    m.width().lessThanOrEqualTo(keyWidth);
  });
  defaultValueLayout();
}

void TCUserFieldCell::defaultValueLayout() {
  auto content = contentView();
  setAccessoryType(platform::TableViewCellAccessoryType::DisclosureIndicator);
  labelValue_->setTextColor(TCThemeHelper::sharedGTThemeHelper().getFontSectionColor());
  labelValue_->setTextAlignment(platform::TextAlignment::Right);
  platform::remakeConstraints(labelValue_, [&](platform::ConstraintMaker& m) {
    m.right().equalTo(content);
    m.centerY().equalTo(content);
    m.left().greaterThanOrEqualTo(platform::ViewAttribute{labelKey_, platform::LayoutAttribute::Right}).offset(10);
  });
}

void TCUserFieldCell::prepareForReuse() {
  TCTableViewCell::prepareForReuse();
  defaultValueLayout();
}

void TCUserFieldCell::setupCellWithData(const std::map<std::string, std::string>& data) {
  labelKey_->setText(valueOf(data, "label"));
  labelValue_->setText(valueOf(data, "labelValue"));
  setNeedsLayout();
}
