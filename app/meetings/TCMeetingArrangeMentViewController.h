#pragma once

#include <memory>
#include <string>

#include "app/meetings/TCScheduleListView.h"
#include "app/uikit/TCBaseViewController.h"
#include "platform/ui/previewing.h"

class TCMeetingInfoViewController;

// The meeting schedule screen "会议": the schedule list over the whole screen; a tapped
// meeting opens its information screen, a firm press on a meeting previews it (where the
// phone senses force touch, from system version 9), and "arrange" opens the scheduling
// screen. A meeting created there makes the list load again (as a pull does) when the
// schedule shows again; coming back without one does not. Main thread only.
class TCMeetingArrangeMentViewController : public TCBaseViewController,
                                           public TCScheduleListViewDelegate,
                                           public platform::ViewControllerPreviewingDelegate {
 public:
  std::string className() const override { return "TCMeetingArrangeMentViewController"; }

  void viewDidLoad() override;
  void initViews() override;
  void setUpContraint() override;
  void initService() override;
  void viewWillAppear(bool animated) override;

  void actionMeetArrange();
  void didSelectMeetingInfo(const TCMeetingInfo& info) override;
  void check3DTouch();
  std::shared_ptr<platform::ViewController> previewingContextViewControllerForLocation(
      platform::ViewControllerPreviewing& context, platform::Point location) override;
  void previewingContextCommitViewController(platform::ViewControllerPreviewing& context,
                                             const std::shared_ptr<platform::ViewController>& viewController) override;

  std::shared_ptr<TCScheduleListView> scheduleListView() const { return scheduleListView_; }
  std::shared_ptr<TCMeetingInfoViewController> peekViewController() const { return peekViewController_; }

 private:
  std::shared_ptr<TCScheduleListView> scheduleListView_;
  std::shared_ptr<TCMeetingInfoViewController> peekViewController_;
  bool reloadWhenShown_ = false;
};
