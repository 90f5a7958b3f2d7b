/*
 * Drives a container of two views, the menu at the back and the home navigation stack in front, by
 * moving and scaling only the front one. A drag adds up in scalef_, and on release that sum
 * decides whether showLeftView opens the menu or showMainView puts the front view back and clears
 * the sum. Taps, menu rows and the scan action close the menu through showMainViewAnimated, and
 * the rows then act on the home stack. Whether the menu is open is not stored: isShowMain reads it
 * from the front view's centre.
 */
#include "app/shell/TCSideViewController.h"

#include <mutex>

#include "app/shell/TCMainViewController.h"
#include "app/shell/TCSettingViewController.h"
#include "app/uikit/TCNavigation.h"
#include "app/uikit/TCScreenRegistry.h"
#include "app/uikit/TCThemeHelper.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/device.h"
#include "platform/ui/application.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/screen.h"
#include "platform/ui/view.h"

namespace {

// The mutex and the slot are function-local statics, built on first use, so setWxInvite also works
// when called during static initialisation.
std::mutex& inviteMutex() {
  static std::mutex m;
  return m;
}
std::function<void()>& wxInviteSlot() {
  static std::function<void()> invite;
  return invite;
}

void setStatusStyle(int style) { platform::Application::shared().setStatusBarStyle(style); }

}  // namespace

// Replaces an earlier invitation. An empty function clears it, and menu row 1 then does nothing
// beyond closing the menu.
void TCSideViewController::setWxInvite(std::function<void()> invite) {
  std::lock_guard lock(inviteMutex());
  wxInviteSlot() = std::move(invite);
}

TCSideViewController::TCSideViewController()
    : homeViewController_(std::make_shared<TCMainViewController>()),
      menuViewController_(std::make_shared<TCMenuViewController>()) {
  // Assigned in the body on purpose: the header declares naviHomeController_ before
  // homeViewController_, and members are initialised in declaration order, so in the initialiser
  // list it would be given a home screen that is still null.
  naviHomeController_ = std::make_shared<platform::NavigationController>(homeViewController_);
}

void TCSideViewController::viewDidLoad() {
  ViewController::viewDidLoad();
  // The delegate and the recognizers need the container's own shared pointer, which the
  // constructor does not have yet.
  menuViewController_->setDelegate(std::dynamic_pointer_cast<TCMenuProtocol>(shared_from_this()));
  initWithLeftViewAndMainView(menuViewController_, naviHomeController_);
}

void TCSideViewController::initWithLeftViewAndMainView(const std::shared_ptr<platform::ViewController>& left,
                                                       const std::shared_ptr<platform::ViewController>& main) {
  leftControl_ = left;
  mainControl_ = main;
  addChildViewController(left);
  addChildViewController(main);
  // The order sets the depth: the view added last lies on top, so the menu has to go in before the
  // front view that covers it.
  view()->addSubview(left->view());
  view()->addSubview(main->view());

  // The recognizers reach the container weakly: a replaced container is never called.
  std::weak_ptr<TCSideViewController> weak =
      std::static_pointer_cast<TCSideViewController>(shared_from_this());
  auto gestureView = homeViewController_->viewForGesture();
  pan_ = std::make_shared<platform::PanGestureRecognizer>([weak](platform::GestureRecognizer& g) {
    if (auto self = weak.lock()) self->handlePan(static_cast<platform::PanGestureRecognizer&>(g));
  });
  auto tap = std::make_shared<platform::TapGestureRecognizer>([weak](platform::GestureRecognizer& g) {
    if (auto self = weak.lock()) self->handeTap(g);
  });
  // Without a gesture view the recognizers are attached to nothing. pan() still returns one, and
  // the menu can still be opened by calling the show and toggle methods.
  if (gestureView) {
    gestureView->addGestureRecognizer(pan_);
    gestureView->addGestureRecognizer(tap);
  }
}

void TCSideViewController::viewDidAppear(bool animated) {
  ViewController::viewDidAppear(animated);
  auto& device = platform::Device::current();
  device.setOrientation(platform::Device::kOrientationPortrait);
  device.endGeneratingDeviceOrientationNotifications();
}

// Follows the finger at half speed. With dx = 20 the front view's centre moves 10 points right,
// scalef_ grows by 10 and, starting from 0, the scale becomes 1 - 10/1000 = 0.99.
void TCSideViewController::handlePan(platform::PanGestureRecognizer& pan) {
  auto front = mainControl_->view();
  const double dx = pan.translationInView(view().get()).x;
  scalef_ += dx * 0.5;
  if (dx > 0) {
    const platform::Point c = front->center();
    front->setCenter({c.x + dx * 0.5, c.y});
    const double scale = 1 - scalef_ / 1000;
    front->setTransform(platform::Transform::scale(scale, scale));
    // Zeroing the translation makes the next dx the step since this call. Otherwise each call
    // would add the whole drag again to scalef_ and to the centre.
    pan.setTranslation({0, 0}, view().get());
  } else if (dx < 0) {
    // A leftward step closes at once. The animation block has already set scalef_ to 0 on return,
    // so a gesture that ends in this same call also settles on the main view below.
    showMainViewAnimated(true);
  }
  const auto state = pan.state();
  if (state == platform::GestureState::Ended || state == platform::GestureState::Cancelled ||
      state == platform::GestureState::Failed) {
    // Strictly above 70, which is more than 140 points of rightward travel at half speed, opens
    // the menu; at that point the scale is about 0.93. A final event with dx = 0 moves nothing but
    // is still settled here.
    if (scalef_ > 70) {
      showLeftView();
    } else {
      showMainViewAnimated(true);
    }
  }
}

void TCSideViewController::handeTap(platform::GestureRecognizer& tap) {
  if (tap.state() != platform::GestureState::Ended) return;
  showMainViewAnimated(true);
  // Also closes the keyboard if a field on the home screen was being edited.
  homeViewController_->endEditing(true);
}

// The resting state. It has to undo all that a drag or showLeftView changed: the transform, the
// centre, the status bar style and the drag sum. If scalef_ were kept, the next drag would start
// part-way to the opening threshold.
void TCSideViewController::showMainView() {
  auto front = mainControl_->view();
  const platform::Rect b = platform::Screen::mainBounds();
  front->setTransform(platform::Transform::identity());
  front->setCenter({b.width() / 2, b.height() / 2});
  scalef_ = 0;
  setStatusStyle(TCThemeHelper::sharedGTThemeHelper().getStatusBarStyle());
}

void TCSideViewController::showMainViewAnimated(bool animated) {
  if (!animated) {
    showMainView();
    return;
  }
  // The block runs at once (its final state applies immediately); only the timing is deferred.
  platform::View::animateWithDuration(kDefaultAnimationSeconds, [this] { showMainView(); });
}

// Both scale factors come to 0.8, since 1 - 2 * (0.1 * H) / H is 0.8 for a non-zero height. With W
// = 400 the centre goes to 400 + 30 = 430 and the scaled width is 320, so the left edge stands at
// 270 and 130 points of the front view stay visible to tap. The locals may be captured by
// reference because the block runs before the call returns.
void TCSideViewController::showLeftView() {
  auto front = mainControl_->view();
  const platform::Rect b = platform::Screen::mainBounds();
  const double W = b.width(), H = b.height();
  platform::View::animateWithDuration(kDefaultAnimationSeconds, [&] {
    front->setTransform(platform::Transform::scale(kOpenScale, 1 - 2 * (0.1 * H) / H));
    front->setCenter({W + W * 0.375 * 0.2, H / 2});
    setStatusStyle(TCThemeHelper::sharedGTThemeHelper().getStatusStyleMenu());
  });
  front->endEditing(true);
}

// The direction is chosen when the block runs, from the front view's position. Opening goes
// through showLeftView, which starts its own animation for either value of the argument.
void TCSideViewController::togleMainViewAnimated(bool animated) {
  auto toggle = [this] {
    if (isShowMain()) {
      showLeftView();
    } else {
      showMainView();
    }
  };
  if (animated) {
    platform::View::animateWithDuration(kDefaultAnimationSeconds, toggle);
  } else {
    toggle();
  }
}

// An exact comparison of doubles, which holds because showMainView sets the centre with the same
// expressions. Change both together. A front view dragged part-way counts as not showing main, so
// a toggle then brings it back.
bool TCSideViewController::isShowMain() const {
  const platform::Rect b = platform::Screen::mainBounds();
  const platform::Point c = mainControl_->view()->center();
  return c.x == b.width() / 2 && c.y == b.height() / 2;
}

void TCSideViewController::push(const std::shared_ptr<platform::ViewController>& screen) {
  naviHomeController_->pushViewController(screen, true);
}

void TCSideViewController::didSelectMenuItem(std::uint64_t menuId) {
  // The front view returns first, so that the chosen screen is pushed onto a stack at its full
  // size and place.
  showMainViewAnimated(true);
  switch (menuId) {
    case 0: push(TCScreenRegistry::makeScreen("TCUserProfileViewController")); break;
    case 1: {
      std::function<void()> invite;
      {
        // The invitation is copied under the lock and called after it is released. The mutex is
        // not recursive, so an invitation that called setWxInvite would otherwise deadlock.
        std::lock_guard lock(inviteMutex());
        invite = wxInviteSlot();
      }
      if (invite) invite();
      break;
    }
    case 2: push(TCScreenRegistry::makeScreen("TCConfRecordListViewController")); break;
    case 3: {
      auto contacts = TCScreenRegistry::makeScreen("TCContactInviteViewController");
      const std::string title = platform::localized("通讯录");
      // The registry hands back a general view controller, so the contact options are set only if
      // the screen really has that interface. Any other screen just gets the title.
      if (auto* book = dynamic_cast<TCContactInviteScreen*>(contacts.get())) {
        book->setStrTitle(title);
        book->setShowOther(false);
        book->setShowCheck(false);
      } else {
        contacts->setTitle(title);
      }
      push(contacts);
      break;
    }
    case 4: push(TCScreenRegistry::makeScreen("TCQRCodeViewController")); break;
    case 5: push(TCScreenRegistry::makeScreen("TCMessageViewController")); break;
    case 6: push(std::make_shared<TCSettingViewController>()); break;
    // Unknown ids are ignored, though the menu has already been closed by then.
    default: break;
  }
}

void TCSideViewController::didScanReEnterMeetingAction() {
  showMainViewAnimated(true);
  // The scanner is given a plain pointer to the home stack; ownership stays with this container.
  TCNavigation::shared()->showScannerControllerWithNaviEnterType(naviHomeController_.get(), 1);
}
