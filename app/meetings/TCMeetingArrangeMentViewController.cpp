/*
 * Hosts the list of scheduled meetings and opens the screens reached from it. A tap on a row
 * pushes the meeting's details, the button in the navigation bar pushes the form for a new
 * meeting, and a firm press previews the details where the device supports it. Tap and preview
 * share peekViewController_, which holds the details screen made last. A newly arranged meeting
 * only raises reloadWhenShown_, and the list is requested again when this screen next appears.
 */
#include "app/meetings/TCMeetingArrangeMentViewController.h"

#include <cstdlib>

#include "app/meetings/TCArrangeViewController.h"
#include "app/meetings/TCMeetingInfoViewController.h"
#include "app/uikit/TCResourceImage.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/device.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/button.h"
#include "platform/ui/layout_constraint.h"
#include "platform/ui/navigation_controller.h"

namespace {
// The leading decimal number of a system version ("10.3" -> 10.3, "9" -> 9); 0 when none.
double versionNumber(const std::string& version) { return std::strtod(version.c_str(), nullptr); }
}  // namespace

void TCMeetingArrangeMentViewController::viewDidLoad() {
  TCBaseViewController::viewDidLoad();
  setTitle(platform::localized("会议"));
  auto button = platform::Button::buttonWithType(platform::ButtonType::Custom);
  const auto image = TCResourceImage::imageNamed("arrange");
  button->setImageForState(image, platform::ControlState::Normal);
  button->setImageForState(image, platform::ControlState::Highlighted);
  button->setAccessibilityIdentifier("arrange");
  // Takes the button's size from its image before it is handed over as a custom bar view.
  button->sizeToFit();
  // The screen holds the button through its navigation item, so a strong capture in the action
  // would keep the screen alive for good.
  std::weak_ptr<platform::ViewController> weak = weak_from_this();
  button->addTargetActionForControlEvents(
      [weak](platform::Control&) {
        if (auto self = std::static_pointer_cast<TCMeetingArrangeMentViewController>(weak.lock())) {
          self->actionMeetArrange();
        }
      },
      platform::ControlEvent::TouchUpInside);
  navigationItem().setRightBarButtonItem(platform::BarButtonItem::withCustomView(button));
}

void TCMeetingArrangeMentViewController::initViews() {
  TCBaseViewController::initViews();
  scheduleListView_ = BaseView::make<TCScheduleListView>();
  scheduleListView_->setDelegate(std::static_pointer_cast<TCMeetingArrangeMentViewController>(shared_from_this()));
  view()->addSubview(scheduleListView_);
  // Comes last because the constraints need the list view created and placed in the view.
  setUpContraint();
}

void TCMeetingArrangeMentViewController::setUpContraint() {
  platform::makeConstraints(scheduleListView_, [&](platform::ConstraintMaker& m) { m.edges().equalTo(view()); });
}

void TCMeetingArrangeMentViewController::initService() {
  TCBaseViewController::initService();
  // The preview registration uses the list's table, so initViews must have run before this.
  check3DTouch();
}

void TCMeetingArrangeMentViewController::viewWillAppear(bool animated) {
  TCBaseViewController::viewWillAppear(animated);
  if (!reloadWhenShown_) return;
  // Cleared before the request, so one arranged meeting causes one reload and later appearances
  // cause none.
  reloadWhenShown_ = false;
  scheduleListView_->requestData();
}

void TCMeetingArrangeMentViewController::actionMeetArrange() {
  auto arrange = std::make_shared<TCArrangeViewController>();
  arrange->setHidesBottomBarWhenPushed(true);
  std::weak_ptr<platform::ViewController> weak = weak_from_this();
  // The form is still on top when a meeting is arranged, so the block just sets the flag and
  // viewWillAppear does the loading.
  arrange->setArrangedBlock([weak] {
    if (auto self = std::static_pointer_cast<TCMeetingArrangeMentViewController>(weak.lock())) {
      self->reloadWhenShown_ = true;
    }
  });
  if (auto* nav = navigationController()) nav->pushViewController(arrange, true);
}

void TCMeetingArrangeMentViewController::didSelectMeetingInfo(const TCMeetingInfo& info) {
  // A fresh details screen for every tap, replacing any left from an earlier tap or preview.
  peekViewController_ = std::make_shared<TCMeetingInfoViewController>();
  peekViewController_->setHidesBottomBarWhenPushed(true);
  peekViewController_->setMeetingInfo(info);
  if (auto* nav = navigationController()) nav->pushViewController(peekViewController_, true);
}

void TCMeetingArrangeMentViewController::check3DTouch() {
  // Compared as numbers because as text "10.3" would sort before "9". "8.4" stops here, and so
  // does a version without a leading number, which reads as 0.
  if (versionNumber(platform::Device::current().systemVersion()) < 9) return;
  if (traitCollection().forceTouchCapability != platform::ForceTouchCapability::Available) return;
  // The table is the source view, so the location passed to the preview callback can be used
  // directly to look up a row, and the row's rectangle can be returned as it is.
  registerForPreviewingWithDelegateSourceView(
      std::static_pointer_cast<TCMeetingArrangeMentViewController>(shared_from_this()),
      scheduleListView_->tableViewMain());
}

std::shared_ptr<platform::ViewController> TCMeetingArrangeMentViewController::previewingContextViewControllerForLocation(
    platform::ViewControllerPreviewing& context, platform::Point location) {
  // What this screen presents is presented by the top of its parent chain.
  for (const platform::ViewController* vc = this; vc; vc = vc->parentViewController()) {
    // A details screen already presented anywhere up the chain means no second preview; returning
    // null declines it.
    if (dynamic_cast<TCMeetingInfoViewController*>(vc->presentedViewController())) return nullptr;
  }
  const auto ip = scheduleListView_->tableViewMain()->indexPathForRowAtPoint(location);
  const auto& meetings = scheduleListView_->arrDataSource();
  // Declines a press outside the rows, before any meetings are loaded, or on a row past the end of
  // the data: with five meetings, row 5 is refused.
  if (!ip || !meetings || ip->row >= static_cast<int>(meetings->size())) return nullptr;
  peekViewController_ = std::make_shared<TCMeetingInfoViewController>();
  peekViewController_->setMeetingInfo((*meetings)[static_cast<size_t>(ip->row)]);
  // Names the pressed row as the origin of the preview.
  context.setSourceRect(scheduleListView_->tableViewMain()->rectForRowAtIndexPath(*ip));
  return peekViewController_;
}

void TCMeetingArrangeMentViewController::previewingContextCommitViewController(
    platform::ViewControllerPreviewing&, const std::shared_ptr<platform::ViewController>&) {
  // The commit shows the stored screen and not the one passed in, so it relies on the preview
  // callback having set peekViewController_.
  if (!peekViewController_) return;
  // The preview step leaves this unset; it matters only now that the screen is shown in full, and
  // it matches what a tap does.
  peekViewController_->setHidesBottomBarWhenPushed(true);
  showViewController(peekViewController_);
}
