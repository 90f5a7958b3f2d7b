/*
 * Builds a timeline row in code and fills it from a meeting record. The constructor makes the
 * views and then their constraints, so later calls to setupCellWithData change only the texts, the
 * dot and the stored record. A tap on the button runs actionEnterMeeting, which hands that stored
 * record to the block set by the owner. Row height follows from the title and name labels, which
 * are chained from the top of the content to its bottom.
 */
#include "app/meetings/TCScheduleTableViewCell.h"

#include "app/infra/NSDateTCDateFormat.h"
#include "app/uikit/TCNameText.h"
#include "app/uikit/TCThemeHelper.h"
#include "platform/foundation/bundle.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/layout_constraint.h"

using platform::LayoutAttribute;
using platform::ViewAttribute;

namespace {
std::shared_ptr<platform::Label> oneLineOfSize(double size) {
  // The empty frame is enough because setupConstraint places each label.
  auto label = std::make_shared<platform::Label>(platform::Rect());
  label->setFont(platform::Font::systemFontOfSize(size));
  label->setNumberOfLines(1);
  return label;
}
}  // namespace

TCScheduleTableViewCell::TCScheduleTableViewCell(platform::TableViewCellStyle style, std::string reuseIdentifier)
    : TCTableViewCell(style, std::move(reuseIdentifier)) {
  // setupConstraint refers to the views made by setupView, so this order must stay.
  setupView();
  setupConstraint();
}

void TCScheduleTableViewCell::setupView() {
  const auto main = TCThemeHelper::sharedGTThemeHelper().getAppMainColor();
  auto content = contentView();
  labelStartTime_ = oneLineOfSize(11);
  labelEndTIme_ = oneLineOfSize(11);
  viewStatus_ = std::make_shared<platform::View>();
  viewStatus_->setBackgroundColor(main);
  viewCircle_ = std::make_shared<platform::View>();
  viewCircle_->setBackgroundColor(platform::Color::whiteColor());
  viewCircle_->setClipsToBounds(true);
  viewCircle_->layer().borderWidth = 1;
  viewCircle_->layer().borderColor = main;
  viewPotInCircle_ = std::make_shared<platform::View>();
  viewPotInCircle_->setBackgroundColor(main);
  viewPotInCircle_->setClipsToBounds(true);
  labelTitle_ = oneLineOfSize(14);
  labelDesc_ = oneLineOfSize(11);
  btnEnter_ = platform::Button::buttonWithType(platform::ButtonType::Custom);
  btnEnter_->setTitleForState(platform::localized("入会"), platform::ControlState::Normal);
  btnEnter_->setTitleForState(platform::localized("入会"), platform::ControlState::Highlighted);
  btnEnter_->setTitleColorForState(main, platform::ControlState::Normal);
  btnEnter_->setTitleColorForState(TCThemeHelper::sharedGTThemeHelper().getBlackGray(),
                                   platform::ControlState::Highlighted);
  btnEnter_->titleLabel()->setFont(platform::Font::systemFontOfSize(14));
  btnEnter_->setBackgroundColor(platform::Color::whiteColor());
  btnEnter_->setClipsToBounds(true);
  btnEnter_->layer().borderWidth = 1;
  btnEnter_->layer().borderColor = main;
  // Built in the constructor, where the cell has no shared owner yet: the action checks the
  // cell's own token instead.
  std::weak_ptr<const bool> alive = alive_;
  // btnEnter() hands out shared ownership, so the button may outlive the cell. alive_ is released
  // with the cell; from then on the lock fails and the captured this is not touched.
  btnEnter_->addTargetActionForControlEvents(
      [alive, this](platform::Control&) {
        if (alive.lock()) actionEnterMeeting();
      },
      platform::ControlEvent::TouchUpInside);
  // The order is also the stacking order: the ring's white fill covers the line behind it, and the
  // dot lies on top of the ring.
  for (const auto& v : std::vector<std::shared_ptr<platform::View>>{labelStartTime_, labelEndTIme_, viewStatus_,
                                                                    viewCircle_, viewPotInCircle_, labelTitle_,
                                                                    labelDesc_, btnEnter_}) {
    content->addSubview(v);
  }
}

void TCScheduleTableViewCell::setupConstraint() {
  auto content = contentView();
  platform::makeConstraints(labelStartTime_, [&](platform::ConstraintMaker& m) {
    m.top().equalTo(content).offset(15);
    m.left().equalTo(content).offset(15);
    // The left margin of 15 plus this width of 65 puts the label's right edge, and so the vertical
    // line, at 80, the value the list uses for its separators.
    m.width().equalTo(80 - 15);
  });
  platform::makeConstraints(labelEndTIme_, [&](platform::ConstraintMaker& m) {
    // Nothing ties this label to the bottom of the content, so the times do not set the row's
    // height.
    m.top().equalTo(ViewAttribute{labelStartTime_, LayoutAttribute::Bottom});
    m.left().right().equalTo(labelStartTime_);
  });
  platform::makeConstraints(viewStatus_, [&](platform::ConstraintMaker& m) {
    // Runs the full height of the content, so the lines of neighbouring rows meet and read as one
    // timeline.
    m.top().bottom().equalTo(content);
    m.left().equalTo(ViewAttribute{labelStartTime_, LayoutAttribute::Right});
    m.width().equalTo(1);
  });
  platform::makeConstraints(viewCircle_, [&](platform::ConstraintMaker& m) {
    m.centerX().equalTo(viewStatus_);
    m.centerY().equalTo(labelStartTime_);
    m.width().height().equalTo(14);
  });
  // Half of the 14 point side, which makes the view a circle; the radii of the dot (5 of 10) and
  // the button (20 of 40) follow the same rule, so size and radius must change together. The dot
  // sits 2 inside the ring's edge: 1 of border and 1 of white.
  viewCircle_->layer().cornerRadius = 7;
  platform::makeConstraints(viewPotInCircle_, [&](platform::ConstraintMaker& m) {
    m.center().equalTo(viewCircle_);
    m.width().height().equalTo(10);
  });
  viewPotInCircle_->layer().cornerRadius = 5;
  // The texts end 15 before "入会": a longer subject or name is cut with "…" rather than
  // running under the button and off the row.
  const ViewAttribute beforeEnter{btnEnter_, LayoutAttribute::Left};
  // The text starts at 80 + 1 + 15 = 96. In a content 375 wide the button spans 320 to 360, so the
  // title may reach 305 and be at most 209 wide; a shorter one keeps its own width.
  platform::makeConstraints(labelTitle_, [&](platform::ConstraintMaker& m) {
    m.left().equalTo(ViewAttribute{viewStatus_, LayoutAttribute::Right}).offset(15);
    m.top().equalTo(content).offset(15);
    m.right().lessThanOrEqualTo(beforeEnter).offset(-15);
  });
  platform::makeConstraints(labelDesc_, [&](platform::ConstraintMaker& m) {
    m.top().equalTo(ViewAttribute{labelTitle_, LayoutAttribute::Bottom});
    m.left().equalTo(labelTitle_);
    // Closes the vertical chain that gives the cell its height: with a title 17 high and a name 14
    // high, 15 + 17 + 14 + 15 = 61. Without it the row could not size itself.
    m.bottom().equalTo(content).offset(-15);
    m.right().lessThanOrEqualTo(beforeEnter).offset(-15);
  });
  platform::makeConstraints(btnEnter_, [&](platform::ConstraintMaker& m) {
    m.right().equalTo(content).offset(-15);
    m.centerY().equalTo(content);
    m.width().height().equalTo(40);
  });
  btnEnter_->layer().cornerRadius = 20;
}

void TCScheduleTableViewCell::setupCellWithData(const TCMeetingInfo& info) {
  // The whole record is kept, since the button's tap comes later and passes it on. setData
  // replaces it without touching the labels.
  data_ = info;
  labelStartTime_->setText(NSDateTCDateFormat::strDateToHHmm(info.startTime().str()).value_or(""));
  labelEndTIme_->setText(NSDateTCDateFormat::strDateToHHmm(info.endTime().str()).value_or(""));
  labelDesc_->setText(TCNameText::shown(info.userName().str()));
  labelTitle_->setText(TCNameText::shown(info.conferenceTitle().str()));
  // Each fill hides the dot, leaving the ring alone; code that wants it shown must do so through
  // viewPotInCircle() after this call.
  viewPotInCircle_->setHidden(true);
}

void TCScheduleTableViewCell::actionEnterMeeting() {
  if (tapedBlock_) tapedBlock_(data_);
}
