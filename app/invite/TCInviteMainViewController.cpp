/*
 * Switches one screen between a chooser grid and the panel of the stored invite way. The setting
 * is the link between them: a tile writes it, then setUpLastChoice reads it back, empties the
 * loader view and builds the matching panel, or uncovers the chooser when the value is no known
 * way. The "other" bar button goes away as the chooser slides in and returns when the chooser is
 * dismissed or a tile is picked.
 */
#include "app/invite/TCInviteMainViewController.h"

#include "app/infra/NSUserDefaultsTCUserDefaults.h"
#include "app/invite/TCContactInviteView.h"
#include "app/invite/TCWXQQMailInvite.h"
#include "app/uikit/GridChoseView.h"
#include "app/uikit/TCAction.h"
#include "app/uikit/TCResourceImage.h"
#include "platform/foundation/bundle.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/button.h"
#include "platform/ui/layout_constraint.h"

namespace {

std::string text(const char* key) { return platform::Bundle::main().localizedString(key, ""); }

// The navigation title of a stored way.
std::string wayTitle(std::int64_t type) {
  switch (type) {
    case 0: return text("通讯录");
    case 1: return text("电话");
    case 2: return text("QQ");
    case 3: return text("微信");
    case 4: return text("邮件");
    default: return text("选择邀请方式");
  }
}

}  // namespace

// The order matters: the loader must be in the view before it is constrained, and both loader and
// chooser must exist before setUpLastChoice touches them. The chooser is added after the loader,
// so it lies above the panels.
void TCInviteMainViewController::initViews() {
  TCBaseViewController::initViews();
  loaderView_ = std::make_shared<platform::View>();
  loaderView_->setBackgroundColor(platform::Color::clear());
  view()->addSubview(loaderView_);
  setChoseView();
  setUpContraint();
  setUpLastChoice();
}

void TCInviteMainViewController::setUpContraint() {
  const auto root = view();
  platform::makeConstraints(loaderView_, [&](platform::ConstraintMaker& m) { m.edges().equalTo(root); });
}

void TCInviteMainViewController::setChoseView() {
  choseView_ = BaseView::make<GridChoseView>(view()->bounds());
  choseView_->setTitle(text("请选择从哪里邀请您的好友创建会议"));
  std::weak_ptr<platform::ViewController> weak = weak_from_this();
  // The chooser belongs to this controller and keeps these blocks, so they hold the controller
  // weakly; a strong capture would keep both alive for good.
  auto me = [weak] { return std::static_pointer_cast<TCInviteMainViewController>(weak.lock()); };
  choseView_->setDissmissBlock([me] {
    if (auto self = me()) {
      self->choseView_->setHidden(true);
      self->showOtherInvite();
    }
  });
  struct Tile {
    const char* title;
    const char* image;
    std::int64_t stores;
  };
  // Way 3 has no tile, yet a stored 3 still opens its panel through setUpLastChoice.
  for (const Tile t : {Tile{"通讯录", "inv_address", 0}, Tile{"电话", "inv_phone", 1}, Tile{"QQ", "inv_qq", 2},
                       Tile{"邮件", "inv_email", 4}}) {
    choseView_->addAction(TCAction::actionWithTitleImgIconHandler(
        text(t.title), TCResourceImage::imageNamed(t.image), [me, t](TCAction& action) {
          auto self = me();
          if (!self) return;
          self->setTitle(action.title());
          // Must be stored before setUpLastChoice, which takes the way from the setting and not
          // from the tile.
          NSUserDefaultsTCUserDefaults().setInviteType(t.stores);
          self->setUpLastChoice();
        }));
  }
  choseView_->setHidden(true);
  view()->addSubview(choseView_);
}

void TCInviteMainViewController::setUpLastChoice() {
  // Puts the bar button up first for all ways; the chooser branch below takes it down again.
  showOtherInvite();
  // A new panel is built on each call, so the old one has to leave the loader or they would pile
  // up.
  for (const auto& sub : loaderView_->subviews()) sub->removeFromSuperview();
  const auto type = NSUserDefaultsTCUserDefaults().inviteType();
  // Read as unsigned: negative values are no way either.
  if (static_cast<std::uint64_t>(type) > 4) {
    // For example, -1 turns into 18446744073709551615, which is above 4, and lands here.
    choseView_->setHidden(false);
    setTitle(wayTitle(type));
    hideOtherInvite();
    return;
  }
  choseView_->setHidden(true);
  switch (type) {
    case 0:
      contactInviteView_ = BaseView::make<TCContactInviteView>();
      showPanel(contactInviteView_, wayTitle(type));
      break;
    case 1:
      mutiCallInvite_ = BaseView::make<TCMutiCallInvite>();
      showPanel(mutiCallInvite_, wayTitle(type));
      break;
    // The range check above leaves just 2, 3 and 4 for this case; one panel class serves them all.
    default: setInviteWXQQMail(); break;
  }
}

void TCInviteMainViewController::setInviteWXQQMail() {
  const auto type = NSUserDefaultsTCUserDefaults().inviteType();
  wxQQMailInvite_ = BaseView::make<TCWXQQMailInvite>();
  wxQQMailInvite_->setInviteType(type);
  showPanel(wxQQMailInvite_, wayTitle(type));
}

// The panel joins the loader before the constraints are made, since they tie it to the loader's
// edges.
void TCInviteMainViewController::showPanel(const std::shared_ptr<platform::View>& panel, const std::string& title) {
  loaderView_->addSubview(panel);
  const auto loader = loaderView_;
  platform::makeConstraints(panel, [&](platform::ConstraintMaker& m) { m.edges().equalTo(loader); });
  setTitle(title);
}

// Builds a new button on each call, which replaces the earlier one both in the bar and in
// btnOther_.
void TCInviteMainViewController::showOtherInvite() {
  btnOther_ = platform::Button::buttonWithType(platform::ButtonType::System);
  const std::string title = text("其他邀请");
  btnOther_->setTitleForState(title, platform::ControlState::Normal);
  btnOther_->setTitleForState(title, platform::ControlState::Highlighted);
  btnOther_->sizeToFit();
  std::weak_ptr<platform::ViewController> weak = weak_from_this();
  btnOther_->addTargetActionForControlEvents(
      [weak](platform::Control&) {
        if (auto self = std::static_pointer_cast<TCInviteMainViewController>(weak.lock())) self->actionShowOtherInvite();
      },
      platform::ControlEvent::TouchUpInside);
  navigationItem().setRightBarButtonItem(platform::BarButtonItem::withCustomView(btnOther_));
}

void TCInviteMainViewController::hideOtherInvite() {
  navigationItem().setRightBarButtonItem(nullptr);
  // Dropped together with the bar item, so btnOther() is null while no button is shown.
  btnOther_.reset();
}

void TCInviteMainViewController::actionShowOtherInvite() {
  choseView_->setHidden(false);
  setTitle(text("选择邀请方式"));
  // Shifted down by the full view height before the animation starts: in a view 600 high the
  // chooser begins at offset 600 and slides to 0.
  choseView_->setTransform(platform::Transform::translation(0, view()->bounds().height()));
  std::weak_ptr<platform::ViewController> weak = weak_from_this();
  platform::View::animateWithDuration(kSlideSeconds, [weak] {
    auto self = std::static_pointer_cast<TCInviteMainViewController>(weak.lock());
    if (!self) return;
    self->choseView_->setTransform(platform::Transform::identity());
    self->hideOtherInvite();
  });
}
