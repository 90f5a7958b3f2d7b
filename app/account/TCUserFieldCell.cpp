#include "app/account/TCUserFieldCell.h"

#include "app/uikit/TCThemeHelper.h"
#include "platform/ui/layout_constraint.h"
#include "platform/ui/screen.h"

namespace {
constexpr int kHorizontal = 0;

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
  // A long value gives way: the name keeps its width (up to its cap) and the value is cut
  // with "…" in the room left between them.
  labelKey_->setContentCompressionResistancePriority(platform::LayoutPriority::Required - 1, kHorizontal);
  labelValue_ = std::make_shared<platform::Label>();
  labelValue_->setFont(platform::Font::systemFontOfSize(15));
  labelValue_->setLineBreakMode(platform::LineBreakMode::TruncateTail);
  labelValue_->setContentCompressionResistancePriority(platform::LayoutPriority::DefaultLow, kHorizontal);
  // The mark says what the value is ("(未验证)"): the value gives way to it, not it to the value.
  labelMark_ = std::make_shared<platform::Label>();
  labelMark_->setFont(platform::Font::systemFontOfSize(15));
  labelMark_->setContentCompressionResistancePriority(platform::LayoutPriority::Required - 1, kHorizontal);
  labelMark_->setHidden(true);
  content->addSubview(labelKey_);
  content->addSubview(labelValue_);
  content->addSubview(labelMark_);
  platform::makeConstraints(labelKey_, [&](platform::ConstraintMaker& m) {
    m.left().equalTo(content).offset(kKeyInset);
    m.centerY().equalTo(content);
    // One line: a longer name is cut at its preferred width.
    m.width().lessThanOrEqualTo(keyWidth);
  });
  defaultValueLayout();
}

void TCUserFieldCell::defaultValueLayout() {
  setAccessoryType(platform::TableViewCellAccessoryType::DisclosureIndicator);
  setValueColor(TCThemeHelper::sharedGTThemeHelper().getFontSectionColor());
  labelValue_->setTextAlignment(platform::TextAlignment::Right);
  setValueRightInset(0);
}

void TCUserFieldCell::setValueColor(platform::Color colour) {
  labelValue_->setTextColor(colour);
  labelMark_->setTextColor(colour);
}

void TCUserFieldCell::setValueRightInset(double inset) {
  auto content = contentView();
  // Without a mark the empty mark label takes no width, and the value stands at the edge.
  platform::remakeConstraints(labelMark_, [&](platform::ConstraintMaker& m) {
    m.right().equalTo(content).offset(-inset);
    m.centerY().equalTo(content);
  });
  platform::remakeConstraints(labelValue_, [&](platform::ConstraintMaker& m) {
    m.right().equalTo(platform::ViewAttribute{labelMark_, platform::LayoutAttribute::Left});
    m.centerY().equalTo(content);
    m.left().greaterThanOrEqualTo(platform::ViewAttribute{labelKey_, platform::LayoutAttribute::Right}).offset(kValueGap);
  });
}

void TCUserFieldCell::prepareForReuse() {
  TCTableViewCell::prepareForReuse();
  defaultValueLayout();
}

void TCUserFieldCell::setupCellWithData(const std::map<std::string, std::string>& data) {
  labelKey_->setText(valueOf(data, "label"));
  labelValue_->setText(valueOf(data, "labelValue"));
  labelMark_->setText(valueOf(data, "labelMark"));
  labelMark_->setHidden(labelMark_->text().empty());
  setNeedsLayout();
}
