/*
 * Lays out a contact row as tick box, round letter avatar and name, and fills it from a card.
 * setupView() creates the subviews and must run before setupConstraint(), which ties them together
 * from left to right; filling the cell and showing or hiding the box rely on both. The card last
 * set is kept and handed to the tap block, so a reused cell reports the person it now shows.
 */
#include "app/contacts/TCContactTableViewCell.h"

#include "app/contacts/AvatorUtil.h"
#include "app/uikit/TCNameText.h"
#include "app/uikit/TCThemeHelper.h"
#include "platform/ui/layout_constraint.h"

using platform::ConstraintMaker;

namespace {
constexpr double kEdge = 15;
constexpr double kBox = 17;
constexpr double kAvatar = 40;
}  // namespace

TCContactTableViewCell::TCContactTableViewCell(platform::TableViewCellStyle style, std::string reuseIdentifier)
    : platform::TableViewCell(style, std::move(reuseIdentifier)) {}

void TCContactTableViewCell::setupView() {
  setSelectionStyle(platform::TableViewCellSelectionStyle::Gray);
  setAccessoryType(platform::TableViewCellAccessoryType::DisclosureIndicator);

  imgViewAvatar_ = platform::Button::buttonWithType(platform::ButtonType::Custom);
  imgViewAvatar_->setTitleColorForState(platform::Color::whiteColor(), platform::ControlState::Normal);
  imgViewAvatar_->setTitleColorForState(platform::Color::whiteColor(), platform::ControlState::Highlighted);
  imgViewAvatar_->titleLabel()->setFont(platform::Font::fontWithNameSize("Helvetica-Bold", 14));
  imgViewAvatar_->setClipsToBounds(true);
  // The button serves as a coloured disc with a caption, so it is disabled and takes no taps of
  // its own.
  imgViewAvatar_->setEnabled(false);

  labelName_ = std::make_shared<platform::Label>();
  labelName_->setNumberOfLines(1);
  labelName_->setFont(platform::Font::systemFontOfSize(15));

  checkBox_ = std::make_shared<platform::CheckBox>();
  checkBox_->setBoxType(platform::CheckBoxType::Circle);
  checkBox_->setLineWidth(1);
  checkBox_->setOn(false);
  checkBox_->setTintColor(platform::Color::lightGray());
  const auto main = TCThemeHelper::sharedGTThemeHelper().getAppMainColor();
  checkBox_->setOnTintColor(main);
  checkBox_->setOnCheckColor(main);
  // Registering as the box's delegate needs a shared pointer to this cell, so the views are built
  // here and not in the constructor.
  checkBox_->setDelegate(std::static_pointer_cast<TCContactTableViewCell>(sharedSelf()));

  contentView()->addSubview(imgViewAvatar_);
  contentView()->addSubview(labelName_);
  contentView()->addSubview(checkBox_);
}

void TCContactTableViewCell::setupConstraint() {
  // Positions chain from the box: it spans 15 to 32, the avatar 47 to 87, and the name starts at
  // 102. Moving or resizing the box therefore shifts everything after it.
  const auto content = contentView();
  platform::makeConstraints(checkBox_, [&](ConstraintMaker& m) {
    m.left().equalTo(content).offset(kEdge);
    m.centerY().equalTo(content);
    m.width().equalTo(kBox);
    m.height().equalTo(kBox);
  });
  platform::makeConstraints(imgViewAvatar_, [&](ConstraintMaker& m) {
    m.left().equalTo(platform::ViewAttribute{checkBox_, platform::LayoutAttribute::Right}).offset(kEdge);
    m.centerY().equalTo(checkBox_);
    m.width().equalTo(kAvatar);
    m.height().equalTo(kAvatar);
  });
  // Half the side, 20 of 40, makes the square a circle; it must follow kAvatar, and clipping to
  // bounds is already on.
  imgViewAvatar_->layer().cornerRadius = kAvatar / 2;
  platform::makeConstraints(labelName_, [&](ConstraintMaker& m) {
    m.left().equalTo(platform::ViewAttribute{imgViewAvatar_, platform::LayoutAttribute::Right}).offset(kEdge);
    m.centerY().equalTo(checkBox_);
    // An upper bound, not a fixed edge: short names keep their own width and long ones stop 15
    // before the right side.
    m.right().lessThanOrEqualTo(content).offset(-kEdge);
  });
}

void TCContactTableViewCell::setupCellWithData(const PersonCardPtr& contact) {
  userInfo_ = contact;
  // The conditional yields a temporary optional, which the const reference keeps alive to the end
  // of the method. A null contact takes the path of an absent name.
  const auto& name = contact ? contact->compositeName() : std::optional<std::string>();
  labelName_->setText(TCNameText::shown(name.value_or("")));
  const auto& theme = TCThemeHelper::sharedGTThemeHelper();
  // Both branches set all three properties, because a reused cell still has the look of its
  // previous contact. A null contact gets the disabled look.
  if (contact && shouldEnableCellforContact(*contact)) {
    checkBox_->setUserInteractionEnabled(true);
    checkBox_->setTintColor(theme.getFontGray());
    labelName_->setTextColor(platform::Color::black());
  } else {
    checkBox_->setUserInteractionEnabled(false);
    checkBox_->setTintColor(theme.getCellLineColor());
    labelName_->setTextColor(theme.getFontGray());
  }
  imgViewAvatar_->setBackgroundColor(AvatorUtil::getRandomColor(name));
  const auto caption = AvatorUtil::getAvatarName(name);
  imgViewAvatar_->setTitleForState(caption, platform::ControlState::Normal);
  // The caption is set for both states, so a highlighted cell does not show an earlier person's
  // letters.
  imgViewAvatar_->setTitleForState(caption, platform::ControlState::Highlighted);
}

// With another mask, a contact is refused only when phone and e-mail are both present but empty. A
// phone of "" with an absent e-mail is still accepted.
bool TCContactTableViewCell::shouldEnableCellforContact(const PersonCard& contact) const {
  if (filedMask_ == kChooseAnyMask) return true;
  // An absent value counts as not empty.
  return contact.prePhone() != std::optional<std::string>("") || contact.preEmail() != std::optional<std::string>("");
}

void TCContactTableViewCell::setBtnCheckShow(bool show) {
  btnCheckShow_ = show;
  // Hiding alone would leave the box's space empty, so the constraints are changed as well.
  checkBox_->setHidden(!show);
  updateCheckBoxConstraints();
}

void TCContactTableViewCell::updateCheckBoxConstraints() {
  const auto content = contentView();
  // Without the box its offset and size drop to 0, so the avatar starts at 0 + 0 + 15 = 15 and the
  // name at 70, instead of 47 and 102.
  const double edge = btnCheckShow_ ? kEdge : 0;
  const double side = btnCheckShow_ ? kBox : 0;
  // Changes constraints made in setupConstraint(), which must have run; the vertical centring is
  // left as it was.
  platform::updateConstraints(checkBox_, [&](ConstraintMaker& m) {
    m.left().equalTo(content).offset(edge);
    m.width().equalTo(side);
    m.height().equalTo(side);
  });
  setNeedsLayout();
}

void TCContactTableViewCell::didTapCheckBox(platform::CheckBox&) {
  // Passes the card from the latest setupCellWithData(), which may be null; without a block the
  // tap does nothing here.
  if (didTapCheckBlock_) didTapCheckBlock_(userInfo_);
}
