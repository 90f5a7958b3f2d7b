/*
 * Holds a main pane and a side panel, with a dimming view that lies between them while the panel
 * is open. Both panes are requested from the delegate in viewDidLoad, so the delegate has to be
 * set before the view loads. Opening and closing each run one layout method that restacks, hides
 * and moves the views, and isShow_ records the outcome for flipStatus and the tap.
 */
#include "app/box/control/SidebarController.h"

#include "app/uikit/TCThemeHelper.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/image_view.h"
#include "platform/ui/screen.h"
#include "platform/ui/view.h"

namespace {
constexpr int kSidePanel = 0;
constexpr int kMainPane = 1;
}  // namespace

SidebarController::SidebarController() = default;
SidebarController::~SidebarController() = default;

std::shared_ptr<platform::ViewController> SidebarController::addPane(int position) {
  auto d = delegate();
  // No delegate, or no container from it, gives an empty pane, which the layout methods skip.
  auto pane = d ? d->addContainer(position) : nullptr;
  // A child, so that what a pane presents goes up to the window's stack.
  if (pane) addChildViewController(pane);
  return pane;
}

void SidebarController::viewDidLoad() {
  platform::ViewController::viewDidLoad();
  // On a screen 375 wide the open panel is 375 * 665 / 750 = 332.5 wide.
  maxOffset_ = platform::Screen::mainScreen().bounds().width() * 665 / 750;
  auto root = view();
  aGrayBgImageV_ = std::make_shared<platform::ImageView>();
  aGrayBgImageV_->setFrame(root->frame());
  aGrayBgImageV_->setBackgroundColor(TCThemeHelper::sharedGTThemeHelper().popAttendeeListTransparentColor());
  root->addSubview(aGrayBgImageV_);
  if (delegate()) {
    sidebar_ = addPane(kSidePanel);
    if (sidebar_) {
      root->addSubview(sidebar_->view());
      // The main pane does not exist yet, so this just hides the dimming view and parks the panel.
      resetSidebarView();
    }
    right_ = addPane(kMainPane);
    if (right_) {
      root->addSubview(right_->view());
      right_->view()->setBounds(root->bounds());
      root->bringSubviewToFront(right_->view().get());
    }
  }
  // The dimming view keeps the recognizer and this controller keeps the view, so a strong capture
  // would form a cycle.
  std::weak_ptr<platform::ViewController> weak = weak_from_this();
  auto tap = std::make_shared<platform::TapGestureRecognizer>([weak](platform::GestureRecognizer& g) {
    if (auto self = std::static_pointer_cast<SidebarController>(weak.lock())) self->tapped(g);
  });
  aGrayBgImageV_->addGestureRecognizer(tap);
  aGrayBgImageV_->setUserInteractionEnabled(true);
  if (auto d = delegate()) d->onLoadFinish(kMainPane);
}

void SidebarController::setSidebarView() {
  auto root = view();
  platform::View::animateWithDuration(kSlideSeconds, [&] {
    // Order matters: the dimming view rises above the main pane first, then the panel above the
    // dimming view, or the panel would be dimmed too.
    root->bringSubviewToFront(aGrayBgImageV_.get());
    aGrayBgImageV_->setHidden(false);
    if (!sidebar_) return;
    auto panel = sidebar_->view();
    root->bringSubviewToFront(panel.get());
    const platform::Rect frame = panel->frame();
    // On a 375-wide screen the panel goes from x -375 to 0 and leaves a strip of 42.5 on the right
    // to tap.
    panel->setFrame(platform::Rect(0, frame.origin.y, maxOffset_, frame.height()));
    panel->setHidden(false);
  });
}

void SidebarController::resetSidebarView() {
  auto root = view();
  platform::View::animateWithDuration(kSlideSeconds, [&] {
    if (right_) root->bringSubviewToFront(right_->view().get());
    aGrayBgImageV_->setHidden(true);
    if (!sidebar_) return;
    auto panel = sidebar_->view();
    panel->setHidden(true);
    const platform::Rect bounds = root->bounds();
    // Parked its full width off the left edge.
    panel->setFrame(platform::Rect(-bounds.width(), 0, bounds.width(), bounds.height()));
  });
}

void SidebarController::showSideBar() {
  // When opening, the delegate hears before the layout changes and before isShow_ is true; when
  // closing, it hears after both.
  if (auto d = delegate()) {
    d->onShowSideBar(kSidePanel);
    d->onShowSideBar(kMainPane);
  }
  setSidebarView();
  isShow_ = true;
  if (sidebar_) {
    auto& layer = sidebar_->view()->layer();
    layer.shadowColor = platform::Color::black();
    layer.shadowOffset = platform::Size{1, 1};
    layer.shadowOpacity = 1.0;
    layer.shadowRadius = 2.5;
  }
}

void SidebarController::hideSideBar() {
  resetSidebarView();
  isShow_ = false;
  if (auto d = delegate()) {
    d->onHideSideBar(kSidePanel);
    d->onHideSideBar(kMainPane);
  }
}

bool SidebarController::flipStatus() {
  if (isShow_) {
    hideSideBar();
  } else {
    showSideBar();
  }
  // Read after the switch, so this is the new state.
  return isShow_;
}

void SidebarController::tapped(platform::GestureRecognizer&) {
  // hideSideBar itself does not check the state, so this test keeps a closed panel from being
  // reported as hidden again.
  if (isShow_) hideSideBar();
}
