/*
 * Builds the welcome page and leads from it to registration, sign-in and the server chooser. The
 * buttons, the logo's double tap and the shortcut for a stored identifier all end in the action
 * methods, which make the target by name through the screen registry and hand it to push(). The
 * look of the navigation bar is changed when the page has appeared and given back when it is about
 * to disappear, so those two methods must stay a pair.
 */
#include "app/shell/TCHomeViewController.h"

#include "app/infra/NSUserDefaultsTCUserDefaults.h"
#include "app/uikit/TCResourceImage.h"
#include "app/uikit/TCScreenRegistry.h"
#include "app/uikit/UIButtonTCButton.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/device.h"
#include "platform/ui/button.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/layout_constraint.h"
#include "platform/ui/navigation_controller.h"

namespace {
using platform::LayoutAttribute;
using platform::ViewAttribute;
constexpr double kLabelBelowLogo = 10;
// Each button stops this far from the row's centre, so the visible gap is twice the value, 1
// point.
constexpr double kHalfGap = 0.5;
}  // namespace

void TCHomeViewController::viewDidLoad() {
  TCBaseViewController::viewDidLoad();
  const auto loginId = NSUserDefaultsTCUserDefaults().loginId();
  // A missing identifier and an empty one both count as none. The sign-in screen is pushed on top
  // of this page, so going back from it leads here. The navigation controller must already be
  // attached when the view loads, or push() does nothing.
  if (loginId && !loginId->empty()) actionLogin();
  auto& device = platform::Device::current();
  device.endGeneratingDeviceOrientationNotifications();
  // Done when the view loads and not on each appearance, so returning from a pushed screen does
  // not set the orientation again.
  device.setOrientation(platform::Device::kOrientationPortrait);
}

void TCHomeViewController::viewDidAppear(bool animated) {
  TCBaseViewController::viewDidAppear(animated);
  // The background picture shows through: no bar colour and no hairline.
  if (auto* navi = navigationController()) {
    auto bar = navi->navigationBar();
    bar->setCustomBackgroundColor(platform::Color::clear());
    bar->setShadowImage(std::make_shared<platform::Image>());
  }
}

void TCHomeViewController::viewWillDisappear(bool animated) {
  TCBaseViewController::viewWillDisappear(animated);
  // The bar belongs to the navigation controller and is shared with the screens pushed after this
  // one, so the clear background must be taken off before they show.
  if (auto* navi = navigationController()) navi->navigationBar()->resetCustomBackground();
}

void TCHomeViewController::initViews() {
  TCBaseViewController::initViews();
  auto root = view();
  // The handler below is kept by a view that this screen owns; a strong pointer in it would keep
  // the screen alive for good.
  std::weak_ptr<TCHomeViewController> weak = std::static_pointer_cast<TCHomeViewController>(shared_from_this());
  background_ = std::make_shared<platform::ImageView>(TCResourceImage::imageNamed("main_bg"));
  // Added first so that it lies beneath everything else. Its frame is copied from the view once,
  // as it gets no constraints in setUpContraint().
  background_->setFrame(root->bounds());
  root->addSubview(background_);

  logoImgView_ = std::make_shared<platform::ImageView>(TCResourceImage::imageNamed("logo"));
  logoImgView_->sizeToFit();
  // The logo has to accept touches for the recognizer attached to it to receive the double tap.
  logoImgView_->setUserInteractionEnabled(true);
  auto doubleTap = std::make_shared<platform::TapGestureRecognizer>([weak](platform::GestureRecognizer& g) {
    // Only the finished gesture counts, so a report of another state does not open the chooser.
    if (g.state() != platform::GestureState::Ended) return;
    if (auto self = weak.lock()) self->actionChoseServer();
  });
  doubleTap->setNumberOfTapsRequired(2);
  logoImgView_->addGestureRecognizer(doubleTap);
  root->addSubview(logoImgView_);

  labelLogo_ = makeLabelLogo();
  root->addSubview(labelLogo_);
  viewBtn_ = viewBtnLogin();
  root->addSubview(viewBtn_);
  // Runs last because the constraints refer to the logo, the label and the button row, which must
  // all be in the view by then.
  setUpContraint();
}

std::shared_ptr<platform::Label> TCHomeViewController::makeLabelLogo() const {
  auto label = std::make_shared<platform::Label>();
  label->setText(platform::localized("朗越云会议"));
  label->setTextColor(platform::Color::whiteColor());
  label->setFont(platform::Font::boldSystemFontOfSize(20));
  return label;
}

std::shared_ptr<platform::View> TCHomeViewController::viewBtnLogin() {
  std::weak_ptr<TCHomeViewController> weak = std::static_pointer_cast<TCHomeViewController>(shared_from_this());
  auto row = std::make_shared<platform::View>();
  btnRegister_ = UIButtonTCButton::tcButtonWithStr(platform::localized("注册"));
  btnRegister_->setBackgroundColor(platform::Color::white(0.8, 0.3));
  btnRegister_->addTargetActionForControlEvents(
      [weak](platform::Control&) {
        if (auto self = weak.lock()) self->actionRegister();
      },
      platform::ControlEvent::TouchUpInside);
  btnLogin_ = UIButtonTCButton::tcButtonWithStr(platform::localized("登录"));
  btnLogin_->addTargetActionForControlEvents(
      [weak](platform::Control&) {
        if (auto self = weak.lock()) self->actionLogin();
      },
      platform::ControlEvent::TouchUpInside);
  row->addSubview(btnRegister_);
  row->addSubview(btnLogin_);
  // In a row 375 wide the centre is at 187.5, so this button ends at 187 and the sign-in button
  // starts at 188.
  platform::makeConstraints(btnRegister_, [&](platform::ConstraintMaker& m) {
    m.left().top().height().equalTo(row);
    m.right().equalTo(ViewAttribute{row, LayoutAttribute::CenterX}).offset(-kHalfGap);
  });
  platform::makeConstraints(btnLogin_, [&](platform::ConstraintMaker& m) {
    m.right().top().height().equalTo(row);
    m.left().equalTo(ViewAttribute{row, LayoutAttribute::CenterX}).offset(kHalfGap);
  });
  return row;
}

void TCHomeViewController::setUpContraint() {
  auto root = view();
  // The ratios become fixed offsets from the height at this moment and do not follow a later
  // change of size. With a height of 800 the logo starts at 216 and the button row runs from 544
  // to 598.
  const double H = root->bounds().height();
  platform::makeConstraints(logoImgView_, [&](platform::ConstraintMaker& m) {
    m.top().equalTo(root).offset(kLogoTopRatio * H);
    m.centerX().equalTo(root);
  });
  platform::makeConstraints(labelLogo_, [&](platform::ConstraintMaker& m) {
    m.top().equalTo(ViewAttribute{logoImgView_, LayoutAttribute::Bottom}).offset(kLabelBelowLogo);
    m.centerX().equalTo(logoImgView_);
  });
  platform::makeConstraints(viewBtn_, [&](platform::ConstraintMaker& m) {
    m.height().equalTo(kButtonRowHeight);
    m.top().equalTo(root).offset(kButtonRowTopRatio * H);
    m.left().right().equalTo(root);
  });
}

void TCHomeViewController::push(const std::shared_ptr<platform::ViewController>& screen) {
  // Without a navigation controller the request is dropped silently.
  if (auto* navi = navigationController()) navi->pushViewController(screen, true);
}

void TCHomeViewController::actionRegister() { push(TCScreenRegistry::makeScreen("TCRegisterViewController")); }

void TCHomeViewController::actionLogin() { push(TCScreenRegistry::makeScreen("TCLoginViewController")); }

void TCHomeViewController::actionChoseServer() {
  // Kept in a member so that the accessor can hand it out; each double tap makes a new chooser and
  // replaces the one held before.
  choseServerViewController_ = TCScreenRegistry::makeScreen("TCChoseServerViewController");
  push(choseServerViewController_);
}
