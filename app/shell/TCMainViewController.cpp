/*
 * Builds the home screen and keeps it in step with the stored profile, the network status and the
 * user's taps. loadView makes the root and the gesture view, viewDidLoad the bar items, initViews
 * the controls with their constraints, and initService fills them and subscribes to notifications.
 * initService must therefore follow initViews, since resetData writes to the controls without
 * checking them. Joining runs from the passcode field through actionEnterMeeting to the scanner
 * service, and then NaviManager shows the scanner. Button and notification callbacks hold the
 * controller weakly, so they do nothing once it is gone.
 */
#include "app/shell/TCMainViewController.h"

#include <any>

#include "app/baselib/UIButtonAddition.h"
#include "app/box/services/TBScannerService.h"
#include "app/infra/TCHttpUtil.h"
#include "app/infra/TCLog.h"
#include "app/meetings/TCMainService.h"
#include "app/shell/NaviManager.h"
#include "app/shell/TCMainScrollView.h"
#include "app/uikit/GridChoseView.h"
#include "app/uikit/TCNameText.h"
#include "app/uikit/TCResourceImage.h"
#include "app/uikit/TCScreenRegistry.h"
#include "app/uikit/TCThemeHelper.h"
#include "app/uikit/UIButtonTCButton.h"
#include "app/uikit/UIViewAddition.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/reachability.h"
#include "platform/foundation/settings_store.h"
#include "platform/services/image_loader.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/label.h"
#include "platform/ui/layout_constraint.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/screen.h"

namespace {

using platform::LayoutAttribute;
using platform::ViewAttribute;

// Taken off the screen's height for the root view: a screen 667 high leaves 603.
constexpr double kNavigationAndStatusBars = 44 + 20;
constexpr double kTabWidth = 120;
constexpr double kTabHeight = 32;
constexpr double kTabCenterAboveBottom = 16;
constexpr double kChooserSeconds = 0.3;

// A passcode is a secret: the log tells only whether one was given.
std::string maskedPcode(const std::string& pcode) { return pcode.empty() ? std::string() : "******"; }

}  // namespace

TCMainViewController::TCMainViewController() = default;

// Both observers in initService are registered under this pointer, so one call drops them
// together.
TCMainViewController::~TCMainViewController() { platform::NotificationCenter::defaultCenter().removeObserver(this); }

void TCMainViewController::loadView() {
  TCBaseViewController::loadView();
  const platform::Rect screen = platform::Screen::mainBounds();
  scrollRoot_ = std::make_shared<TCMainScrollView>(
      platform::Rect(0, 0, screen.width(), screen.height() - kNavigationAndStatusBars));
  // The content is the full screen, 64 higher than the view itself; with scrolling off, the page
  // stays still despite the difference.
  scrollRoot_->setContentSize(screen.size);
  scrollRoot_->setScrollEnabled(false);
  scrollRoot_->setBackgroundColor(platform::Color::whiteColor());
  setView(scrollRoot_);

  auto gesture = std::make_shared<platform::View>(scrollRoot_->bounds());
  gesture->setBackgroundColor(platform::Color::clear());
  gesture->setUserInteractionEnabled(true);
  // Placed at index 0 so that the controls initViews adds lie above it and get their touches
  // first; only touches on bare background reach this view.
  scrollRoot_->insertSubviewAtIndex(gesture, 0);
  setViewForGesture(gesture);
}

void TCMainViewController::viewDidLoad() {
  TCBaseViewController::viewDidLoad();
  // The button actions below are stored in objects this controller owns, so they capture it weakly
  // to avoid a cycle that would keep the screen alive.
  std::weak_ptr<TCMainViewController> weak = std::static_pointer_cast<TCMainViewController>(shared_from_this());
  auto more = TCResourceImage::imageNamed("more");
  auto left = UIButtonAddition::buttonWithNImagePImageDelegateSelector(more, more, [weak](platform::Control&) {
    if (auto self = weak.lock()) self->actionNaviLeft();
  });
  leftItem_ = platform::BarButtonItem::withCustomView(left);
  navigationItem().setLeftBarButtonItem(leftItem_);
  setTitle(platform::localized("朗越云会议"));

  const platform::Color titleColor = TCThemeHelper::sharedGTThemeHelper().getNavigationBarTitleColor();
  btnRight_ = std::make_shared<platform::Button>();
  for (unsigned state : {platform::ControlState::Normal, platform::ControlState::Highlighted}) {
    btnRight_->setTitleForState(platform::localized("多方通话"), state);
    btnRight_->setTitleColorForState(titleColor, state);
  }
  btnRight_->titleLabel()->setFont(platform::Font::systemFontOfSize(18));
  // Comes after the titles and the font, since the button is measured from both.
  btnRight_->sizeToFit();
  btnRight_->addTargetActionForControlEvents(
      [weak](platform::Control&) {
        if (auto self = weak.lock()) self->actionNaviRight();
      },
      platform::ControlEvent::TouchUpInside);
  auto cancel = TCResourceImage::imageNamed("cancel");
  // Made here but not put in the bar: showInvite swaps it in for the usual right item.
  btnRight2_ = UIButtonAddition::buttonWithNImagePImageDelegateSelector(cancel, cancel, [weak](platform::Control&) {
    if (auto self = weak.lock()) self->actionDismissInvite();
  });
  // Kept as a member because dismissChoseViewWithDurationCompletion puts this same item back after
  // the swap.
  rightItem_ = platform::BarButtonItem::withCustomView(btnRight_);
  navigationItem().setRightBarButtonItem(rightItem_);
  btnRight_->setHidden(true);
}

void TCMainViewController::initViews() {
  TCBaseViewController::initViews();
  auto root = view();
  root->setBackgroundColor(platform::Color::whiteColor());
  std::weak_ptr<TCMainViewController> weak = std::static_pointer_cast<TCMainViewController>(shared_from_this());

  avatorImgView_ = std::make_shared<platform::ImageView>(TCResourceImage::imageNamed("avatar_01"));
  avatorImgView_->setUserInteractionEnabled(true);
  avatorImgView_->addGestureRecognizer(std::make_shared<platform::TapGestureRecognizer>([weak](platform::GestureRecognizer& g) {
    // A recognizer can report several states for one touch; acting on the end alone opens the
    // profile once per tap.
    if (g.state() != platform::GestureState::Ended) return;
    if (auto self = weak.lock()) self->actionGotoProfile();
  }));
  root->addSubview(avatorImgView_);

  labelHiMessage_ = makeLabelHiMessage();
  root->addSubview(labelHiMessage_);

  autoCompleteField_ = std::make_shared<TCAutoCompleteTextField>();
  autoCompleteField_->init();
  autoCompleteField_->setDelegate(std::static_pointer_cast<TCAutoCompleteTextFieldDelegate>(weak.lock()));
  root->addSubview(autoCompleteField_);

  btnEnterMeeting_ = makeBtnEnterMeeting();
  root->addSubview(btnEnterMeeting_);

  tabView_ = std::make_shared<TCTabView>(platform::Rect(0, 0, kTabWidth, kTabHeight), "会议列表");
  tabView_->setDelegate(std::static_pointer_cast<TCTabViewDelegate>(weak.lock()));
  const platform::Rect b = root->bounds();
  // The centre is half the tab's height above the bottom, so the tab sits flush with it: in a root
  // 603 high it spans 571 to 603.
  tabView_->setCenter({b.midX(), b.maxY() - kTabCenterAboveBottom});
  root->addSubview(tabView_);

  // Must come after every addSubview above: the constraints tie the controls to the root and to
  // each other, so all of them have to exist in one view tree.
  setUpContraint();
  tabView_->setHidden(true);
}

std::shared_ptr<platform::Label> TCMainViewController::makeLabelHiMessage() const {
  auto label = std::make_shared<platform::Label>();
  label->setTextColor(platform::Color::gray());
  label->setFont(platform::Font::systemFontOfSize(18));
  return label;
}

std::shared_ptr<platform::Button> TCMainViewController::makeBtnEnterMeeting() {
  std::weak_ptr<TCMainViewController> weak = std::static_pointer_cast<TCMainViewController>(shared_from_this());
  // The title starts empty; setViewEnabledExceptEnterMeeting supplies it, along with the title
  // colour, when initService first runs resetData.
  auto button = UIButtonTCButton::tcButtonWithStr("");
  button->addTargetActionForControlEvents(
      [weak](platform::Control&) {
        if (auto self = weak.lock()) self->actionEnterMeeting();
      },
      platform::ControlEvent::TouchUpInside);
  button->setBackgroundColor(TCThemeHelper::sharedGTThemeHelper().getAppMainColor());
  button->titleLabel()->setFont(platform::Font::systemFontOfSize(18));
  return button;
}

// The controls form a chain from top to bottom: avatar to root, greeting to avatar, field to
// greeting, button to field. Moving one carries along those after it, which is how the join button
// follows the field when layoutFieldOpen changes only the field's constraints.
void TCMainViewController::setUpContraint() {
  auto root = view();
  platform::remakeConstraints(avatorImgView_, [&](platform::ConstraintMaker& m) {
    m.top().equalTo(root).offset(kAvatarTop);
    m.centerX().equalTo(root);
    m.width().height().equalTo(kAvatarSide);
  });
  avatorImgView_->layer().cornerRadius = kAvatarSide / 2;
  avatorImgView_->setClipsToBounds(true);
  avatorImgView_->layer().borderWidth = 3;
  avatorImgView_->layer().borderColor = TCThemeHelper::sharedGTThemeHelper().getAppMainColor();

  platform::remakeConstraints(labelHiMessage_, [&](platform::ConstraintMaker& m) {
    // The avatar spans 70 to 180 from the root's top, so the greeting starts at 196.
    m.top().equalTo(ViewAttribute{avatorImgView_, LayoutAttribute::Bottom}).offset(kGreetingGap);
    m.centerX().equalTo(avatorImgView_);
    // A long name is cut at the field's margins rather than run off the screen's edges.
    m.left().greaterThanOrEqualTo(root).offset(kFieldSideInset);
    m.right().lessThanOrEqualTo(root).offset(-kFieldSideInset);
  });

  layoutFieldOpen(false);

  platform::remakeConstraints(btnEnterMeeting_, [&](platform::ConstraintMaker& m) {
    m.left().right().equalTo(autoCompleteField_);
    m.top().equalTo(ViewAttribute{autoCompleteField_, LayoutAttribute::Bottom}).offset(kButtonGap);
    m.height().equalTo(kButtonHeight);
  });
  btnEnterMeeting_->layer().cornerRadius = kButtonHeight / 2;
}

// Moves the passcode field between its two places. Closed, its bottom is 106 below the greeting's
// bottom; open, its top is 20 below the root's top, which leaves the space underneath for the
// drop-down. The constraints are remade, not added to, so the top and bottom rules are never in
// force together. The avatar and greeting are hidden but keep their constraints, so the field can
// still be centred on the avatar.
void TCMainViewController::layoutFieldOpen(bool open) {
  auto root = view();
  platform::remakeConstraints(autoCompleteField_, [&](platform::ConstraintMaker& m) {
    if (open) {
      m.top().equalTo(root).offset(kFieldTopWhileOpen);
    } else {
      m.bottom().equalTo(ViewAttribute{labelHiMessage_, LayoutAttribute::Bottom}).offset(kFieldBottomBelowGreeting);
    }
    m.centerX().equalTo(avatorImgView_);
    m.left().equalTo(root).offset(kFieldSideInset);
    m.right().equalTo(root).offset(-kFieldSideInset);
  });
  avatorImgView_->setHidden(open);
  labelHiMessage_->setHidden(open);
}

void TCMainViewController::initService() {
  TCBaseViewController::initService();
  resetData();
  std::weak_ptr<TCMainViewController> weak = std::static_pointer_cast<TCMainViewController>(shared_from_this());
  auto& center = platform::NotificationCenter::defaultCenter();
  center.addObserver(this, kUserPropertyChangeNotification, [weak](const platform::Notification&) {
    if (auto self = weak.lock()) self->resetData();
  });
  // Registered before the first refreshHistory, so a report of the network that follows a refused
  // request is not missed.
  center.addObserver(this, platform::Reachability::kChangedNotification, [weak](const platform::Notification& note) {
    if (auto self = weak.lock()) self->networkingReachabilityDidChangeNotification(note);
  });
  platform::KeyboardManager::shared().setToolbarDisabledInClass(className(), true);
  refreshHistory();
}

void TCMainViewController::refreshHistory() {
  // The service stores the history the passcode field offers; a drop-down already open
  // (typed into while the reply was on its way) shows it at once.
  ++appDataRefreshes_;
  // Worked out anew on each call: a retry made with the gate open clears the flag, and later
  // network reports then ask for nothing. The request below is made in either case.
  historyAwaitsNetwork_ = !TCHttpUtil::sharedHttpUtil().gateOpen();
  std::weak_ptr<TCAutoCompleteTextField> field = autoCompleteField_;
  // The reply reaches the field through a weak pointer, so it may arrive after the screen is gone.
  // A failure shows no message and leaves the field as it is.
  TCMainService::sharedMainService()->initAppDataNgBlock(
      [field](const nlohmann::json&) {
        if (auto f = field.lock()) f->historyDidChange();
      },
      [](const FailureRecord&) {});
}

// Runs at start and on each profile change. It ends by enabling the controls, so a profile change
// also returns the greeting and the join button to their normal look, whatever state they were in.
void TCMainViewController::resetData() {
  const std::string avatar = platform::SettingsStore::standard().string("icon_url").value_or("");
  platform::ImageLoader::shared().loadInto(avatorImgView_, avatar, TCResourceImage::imageNamed("avatar_01"), {},
                                           platform::ImageFit::covering({kAvatarSide, kAvatarSide}));
  setViewEnabledExceptEnterMeeting(true);
}

// Switches the screen between ready and joining. The join button changes its text and colours but
// is never disabled, so it can still be tapped while everything around it is locked. The controls
// must exist by now; the gesture view and the bar items are checked because they may not.
void TCMainViewController::setViewEnabledExceptEnterMeeting(bool enabled) {
  auto& theme = TCThemeHelper::sharedGTThemeHelper();
  const unsigned states[] = {platform::ControlState::Normal, platform::ControlState::Highlighted};
  if (enabled) {
    const std::string name = platform::SettingsStore::standard().string("name").value_or("");
    labelHiMessage_->setText(TCNameText::shown(name) + "," + platform::localized("你好"));
    btnEnterMeeting_->setBackgroundColor(theme.getAppMainColor());
    btnEnterMeeting_->setTitleColorForState(theme.getBtnEnabledTextColor(), platform::ControlState::Normal);
    for (unsigned s : states) btnEnterMeeting_->setTitleForState(platform::localized("立即入会"), s);
  } else {
    labelHiMessage_->setText(platform::localized("正在入会中"));
    btnEnterMeeting_->setBackgroundColor(theme.getBtnDisabledColor());
    btnEnterMeeting_->setTitleColorForState(platform::Color::rgb(144, 144, 144), platform::ControlState::Normal);
    // Set for the highlighted state too, so that the old title does not show while the button is
    // pressed.
    for (unsigned s : states) btnEnterMeeting_->setTitleForState(platform::localized("取消"), s);
  }
  if (auto gesture = viewForGesture()) gesture->setUserInteractionEnabled(enabled);
  avatorImgView_->setUserInteractionEnabled(enabled);
  autoCompleteField_->setUserInteractionEnabled(enabled);
  if (leftItem_) leftItem_->setEnabled(enabled);
  if (rightItem_) rightItem_->setEnabled(enabled);
}

void TCMainViewController::networkingReachabilityDidChangeNotification(const platform::Notification& note) {
  const auto it = note.userInfo.find("status");
  if (it == note.userInfo.end()) return;
  // The pointer form of any_cast gives null for a value of another type instead of throwing, so an
  // unexpected payload is ignored just as a missing one is.
  const int* status = std::any_cast<int>(&it->second);
  if (!status) return;
  if (*status == static_cast<int>(platform::ReachabilityStatus::NotReachable)) {
    showMessage(FailureRecord::make(FailureRecord::kBanner, platform::localized("网络已断开，请检查您的网络设置后重试")));
  } else {
    hideError();
    // Only a positive status counts as reachable here. A status that is neither positive nor
    // NotReachable takes the banner away but leaves the history waiting. Example: the request at
    // launch finds the gate closed and sets the flag; a report of 1 then calls refreshHistory,
    // which sets the flag again from the gate.
    if (*status > 0 && historyAwaitsNetwork_) refreshHistory();
  }
}

void TCMainViewController::actionGotoProfile() {
  if (auto* navi = navigationController()) {
    navi->pushViewController(TCScreenRegistry::makeScreen("TCUserProfileViewController"), true);
  }
}

void TCMainViewController::actionNaviLeft() { NaviManager::sharedNaviManager()->togleMainViewAnimated(); }

void TCMainViewController::actionEnterMeeting() {
  const std::optional<std::string> pcode = autoCompleteField_->selectedPcode();
  // No value and an empty value differ: without one the join stops here, while an empty passcode
  // goes on to the scanner.
  if (!pcode) {
    TC_FLOG << "actionEnterMeeting pcode is nil return";
    return;
  }
  // The mask is six characters whatever the passcode's length, so the log does not give the length
  // away either.
  TC_FLOG << "actionEnterMeeting pcode :" << maskedPcode(*pcode);
  auto navi = NaviManager::sharedNaviManager();
  // Stored before the scanner is shown, so the service already holds the passcode when that screen
  // starts.
  navi->scannerService()->setSelectedPcode(pcode);
  navi->showScannerControllerEnterType(this, 0);
}

void TCMainViewController::becomeActive(bool active) {
  // The constraints change first; the helper then animates the view towards the layout they
  // describe.
  layoutFieldOpen(active);
  UIViewAutoLayoutAnimation::autoLayoutAnimation(*view());
}

// Ends editing in the base class and then in the field itself, and returns true whatever the base
// class does.
bool TCMainViewController::endEditing(bool force) {
  TCBaseViewController::endEditing(force);
  autoCompleteField_->resignFirstResponder();
  return true;
}

void TCMainViewController::didTapTabView(TCTabView&) {
  // Each tap makes a new list screen and replaces the one kept from before. The member is set even
  // when there is no navigation controller to push it on.
  mainConfListViewController_ = TCScreenRegistry::makeScreen("TCMeetingArrangeMentViewController");
  if (auto* navi = navigationController()) navi->pushViewController(mainConfListViewController_, true);
}

void TCMainViewController::showInvite() {
  setChoseView();
  if (!choseView_) return;
  // The item's view is hidden and the item stays in the bar, so dismissing needs only to show it
  // again.
  if (leftItem_ && leftItem_->customView()) leftItem_->customView()->setHidden(true);
  // The side container spans the screen: its bottom edge is the screen's.
  choseView_->setTransform(platform::Transform::translation(0, platform::Screen::mainBounds().maxY()));
  // The chooser was moved down by the screen's height without animation, so returning to the
  // identity slides it up into place: on a screen 667 high, from 667 below to 0.
  platform::View::animateWithDuration(kChooserSeconds, [this] { choseView_->setTransform(platform::Transform::identity()); });
  navigationItem().setRightBarButtonItem(platform::BarButtonItem::withCustomView(btnRight2_));
}

void TCMainViewController::actionDismissInvite() { dismissChoseViewWithDurationCompletion(kChooserSeconds, [] {}); }

// Restores both bar items at once and then slides the chooser down. Without a chooser it returns
// early and completion is not called, so callers must not rely on it for work that always has to
// happen.
void TCMainViewController::dismissChoseViewWithDurationCompletion(double duration, std::function<void()> completion) {
  if (!choseView_) return;
  navigationItem().setRightBarButtonItem(rightItem_);
  if (leftItem_ && leftItem_->customView()) leftItem_->customView()->setHidden(false);
  // The animation gets its own owning pointer, so the chooser lives through the slide and the
  // block does not need the controller.
  auto chooser = choseView_;
  platform::View::animateWithDuration(
      duration, [chooser] { chooser->setTransform(platform::Transform::translation(0, platform::Screen::mainBounds().maxY())); },
      [completion = std::move(completion)](bool) {
        if (completion) completion();
      });
}

// The push does not wait for the slide: both are started one after the other, and the empty
// completion carries nothing over.
void TCMainViewController::startInviteViewController() {
  dismissChoseViewWithDurationCompletion(kChooserSeconds, [] {});
  if (auto* navi = navigationController()) {
    navi->pushViewController(TCScreenRegistry::makeScreen("TCInviteMainViewController"), true);
  }
}
