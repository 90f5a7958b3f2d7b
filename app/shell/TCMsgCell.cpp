/*
 * Builds the row's views once, in the constructor, and refills only their texts for each new row.
 * setupView comes before setupConstraint because the constraints refer to the labels and to their
 * shared parent. Name and message form an unbroken chain from the content's top to its bottom,
 * which lets the wrapped text set the row's height.
 */
#include "app/shell/TCMsgCell.h"

#include "app/uikit/TCResourceImage.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/layout_constraint.h"
#include "platform/ui/screen.h"

namespace {

using platform::LayoutAttribute;
using platform::ViewAttribute;

// Gives an empty text in three cases: the value is not a dictionary, the key is absent, or the
// entry is not a string.
std::string textOf(const platform::PlistValue& data, const char* key) {
  const auto* dict = data.dictionary();
  if (!dict) return {};
  const auto it = dict->find(key);
  if (it == dict->end()) return {};
  const std::string* text = it->second.string();
  return text ? *text : std::string();
}

}  // namespace

TCMsgCell::TCMsgCell(platform::TableViewCellStyle style, std::string reuseIdentifier)
    : TCTableViewCell(style, std::move(reuseIdentifier)) {
  setupView();
  setupConstraint();
}

void TCMsgCell::setupView() {
  // On a screen 375 wide this gives 275. The name and message start at 15 + 40 + 15 = 70, so text
  // of that width ends at 345, 30 short of the edge.
  const double maxWidth = platform::Screen::mainScreen().bounds().width() - 100;
  imgViewAvatar_ = std::make_shared<platform::ImageView>(TCResourceImage::imageNamed("login_type_email"));
  // A radius of 15 on a side of 40 rounds the corners without making a circle, which would take
  // 20. Clipping makes the image follow them.
  imgViewAvatar_->layer().cornerRadius = 15;
  imgViewAvatar_->setClipsToBounds(true);
  labelName_ = std::make_shared<platform::Label>();
  labelName_->setFont(platform::Font::boldSystemFontOfSize(18));
  labelName_->setNumberOfLines(1);
  labelName_->setPreferredMaxLayoutWidth(maxWidth);
  labelTime_ = std::make_shared<platform::Label>();
  labelTime_->setFont(platform::Font::systemFontOfSize(11));
  labelTime_->setTextColor(platform::Color::lightGray());
  labelTime_->setNumberOfLines(1);
  labelTime_->setPreferredMaxLayoutWidth(maxWidth);
  labelMessage_ = std::make_shared<platform::Label>();
  labelMessage_->setFont(platform::Font::systemFontOfSize(14));
  // Zero means no limit on lines, so a long message wraps in full.
  labelMessage_->setNumberOfLines(0);
  labelMessage_->setPreferredMaxLayoutWidth(maxWidth);
  labelMessage_->setUserInteractionEnabled(true);
  labelMessage_->setContentCompressionResistancePriority(platform::LayoutPriority::Required, 1);
  for (const auto& v : std::vector<std::shared_ptr<platform::View>>{imgViewAvatar_, labelName_, labelTime_, labelMessage_}) {
    contentView()->addSubview(v);
  }
}

void TCMsgCell::setupConstraint() {
  auto content = contentView();
  platform::makeConstraints(imgViewAvatar_, [&](platform::ConstraintMaker& m) {
    m.top().equalTo(content).offset(10);
    m.left().equalTo(content).offset(15);
    m.width().height().equalTo(40);
  });
  platform::makeConstraints(labelName_, [&](platform::ConstraintMaker& m) {
    m.top().equalTo(imgViewAvatar_);
    m.left().equalTo(ViewAttribute{imgViewAvatar_, LayoutAttribute::Right}).offset(15);
  });
  platform::makeConstraints(labelTime_, [&](platform::ConstraintMaker& m) {
    // Sharing the name's top and bottom keeps the smaller time text on the name's line.
    m.top().bottom().equalTo(labelName_);
    m.right().equalTo(content).offset(-12);
  });
  platform::makeConstraints(labelMessage_, [&](platform::ConstraintMaker& m) {
    m.top().equalTo(ViewAttribute{labelName_, LayoutAttribute::Bottom}).offset(2);
    m.left().right().equalTo(labelName_);
    // Closes the vertical chain; the offset is negative because the edge lies 12 inside the
    // content. A name 22 high and a message 51 high give 10 + 22 + 2 + 51 + 12 = 97. The avatar is
    // tied only to the top and adds nothing to this sum.
    m.bottom().equalTo(content).offset(-12);
  });
}

// Sets all three labels every time, so a reused cell keeps no text from its former row.
void TCMsgCell::setupCellWithData(const platform::PlistValue& data) {
  labelName_->setText(textOf(data, "sampleName"));
  labelTime_->setText(textOf(data, "receiveTime"));
  labelMessage_->setText(textOf(data, "sampleBio"));
  setNeedsLayout();
}
