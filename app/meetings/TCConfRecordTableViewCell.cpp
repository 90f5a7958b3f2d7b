/*
 * Lays out and fills a table row made of a round icon, a name and two small labels on the line
 * below. The constructor creates the views once and then constrains them; setupCellWithData later
 * changes only the label texts. The constraints form an unbroken chain from the top of the content
 * view through the name and time labels to its bottom, and the row's height follows from that
 * chain.
 */
#include "app/meetings/TCConfRecordTableViewCell.h"

#include "app/uikit/TCResourceImage.h"
#include "app/uikit/TCThemeHelper.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/layout_constraint.h"
#include "platform/ui/screen.h"

using platform::LayoutAttribute;
using platform::ViewAttribute;

namespace {
// The width limit leaves 100 points of the screen for the rest of the row: on a screen 375 wide a
// label prefers at most 275.
std::shared_ptr<platform::Label> oneLineWithinScreen(platform::Font font) {
  auto label = std::make_shared<platform::Label>(platform::Rect());
  label->setFont(std::move(font));
  label->setNumberOfLines(1);
  label->setPreferredMaxLayoutWidth(platform::Screen::mainScreen().bounds().width() - 100);
  return label;
}

// A missing key and a value that is not a string both give an empty text, so callers need no check
// of their own.
std::string textOf(const platform::PlistValue& entry, const char* key) {
  const auto* v = entry.find(key);
  const auto* s = v ? v->string() : nullptr;
  return s ? *s : std::string();
}
}  // namespace

TCConfRecordTableViewCell::TCConfRecordTableViewCell(platform::TableViewCellStyle style, std::string reuseIdentifier)
    : TCTableViewCell(style, std::move(reuseIdentifier)) {
  // The constraints refer to the views and to their place in the content view, so setupView must
  // come first.
  setupView();
  setupConstraint();
}

void TCConfRecordTableViewCell::setupView() {
  const auto& theme = TCThemeHelper::sharedGTThemeHelper();
  auto content = contentView();
  btnViewAvatar_ = platform::Button::buttonWithType(platform::ButtonType::Custom);
  const auto video = TCResourceImage::imageNamed("ConfRecord_Cell_video");
  // The same image serves both states, so a press does not swap the picture.
  btnViewAvatar_->setImageForState(video, platform::ControlState::Normal);
  btnViewAvatar_->setImageForState(video, platform::ControlState::Highlighted);
  btnViewAvatar_->setBackgroundColor(platform::Color::rgb(229, 229, 229));
  // Clipping is what makes the corner radius set in setupConstraint cut the image as well as the
  // background.
  btnViewAvatar_->setClipsToBounds(true);
  btnViewAvatar_->titleLabel()->setFont(platform::Font::systemFontOfSize(14));
  btnViewAvatar_->setTitleColorForState(theme.getAppMainColor(), platform::ControlState::Normal);
  btnViewAvatar_->setTitleColorForState(theme.getFontColorBlack(), platform::ControlState::Highlighted);
  labelName_ = oneLineWithinScreen(platform::Font::boldSystemFontOfSize(18));
  labelTime_ = oneLineWithinScreen(platform::Font::systemFontOfSize(11));
  labelTime_->setTextColor(platform::Color::lightGray());
  labelRecordType_ = oneLineWithinScreen(platform::Font::systemFontOfSize(11));
  labelRecordType_->setTextColor(platform::Color::lightGray());
  labelRecordType_->setUserInteractionEnabled(true);
  for (const auto& v : std::vector<std::shared_ptr<platform::View>>{btnViewAvatar_, labelName_, labelTime_,
                                                                    labelRecordType_}) {
    content->addSubview(v);
  }
  setAccessoryType(platform::TableViewCellAccessoryType::DisclosureIndicator);
}

void TCConfRecordTableViewCell::setupConstraint() {
  auto content = contentView();
  platform::makeConstraints(btnViewAvatar_, [&](platform::ConstraintMaker& m) {
    m.top().equalTo(content).offset(10);
    m.left().equalTo(content).offset(15);
    m.width().height().equalTo(40);
  });
  // Half of the 40 point side turns the square button into a circle; a new size needs a new
  // radius.
  btnViewAvatar_->layer().cornerRadius = 20;
  // The name starts 70 points from the left: 15 of margin, 40 of icon and 15 of gap.
  platform::makeConstraints(labelName_, [&](platform::ConstraintMaker& m) {
    m.top().equalTo(btnViewAvatar_);
    m.left().equalTo(ViewAttribute{btnViewAvatar_, LayoutAttribute::Right}).offset(15);
    // A long name takes the row's width and is cut at its end, not under the indicator.
    m.right().lessThanOrEqualTo(content).offset(-15);
  });
  // The bottom constraint closes the chain that gives the row its height: 10 + name + 2 + time +
  // 12. With labels 22 and 14 high that makes 60. The icon is not tied to the bottom; it needs 50
  // and does not stretch the row.
  platform::makeConstraints(labelTime_, [&](platform::ConstraintMaker& m) {
    m.top().equalTo(ViewAttribute{labelName_, LayoutAttribute::Bottom}).offset(2);
    m.left().equalTo(labelName_);
    m.width().equalTo(80);
    m.bottom().equalTo(content).offset(-12);
  });
  // Follows the time directly, so with both widths fixed at 80 it spans 150 to 230 from the left.
  platform::makeConstraints(labelRecordType_, [&](platform::ConstraintMaker& m) {
    m.left().equalTo(ViewAttribute{labelTime_, LayoutAttribute::Right});
    m.width().equalTo(80);
    m.centerY().equalTo(labelTime_);
  });
}

// All three labels are written on every call, even with an empty text, so a reused cell keeps
// nothing of its former row.
void TCConfRecordTableViewCell::setupCellWithData(const platform::PlistValue& entry) {
  labelName_->setText(textOf(entry, "sampleName"));
  labelTime_->setText(textOf(entry, "receiveTime"));
  labelRecordType_->setText(textOf(entry, "sampleBio"));
}
