#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/box/conference/AttendeeListCell.h"
#include "app/box/conference/TBMeetingMgrViewController.h"
#include "app/box/services/TBAttendeeListService.h"
#include "app/uikit/TBBaseViewController.h"
#include "platform/runloop/main_loop.h"
#include "platform/ui/table_view.h"

class SidebarController;
class TBConfInfoViewController;

namespace platform {
class Button;
class Control;
class ImageView;
class Label;
class ProgressHUD;
class View;
}  // namespace platform

// The side panel of the box screens: the television layout editor. The user edits a local
// copy of the box's layout in the box-side cache (which pictures, at most four, in which
// order, amplified or averaged); a publish bar shows while the copy differs from the box's
// and sends it as a layout command, then waits for the answer on 1 s ticks (time-out at
// the 30th). Its bottom bar slides the meeting manager in over the panel and presents the
// box settings and the conference information over the container. Box events arrive only
// while the panel is open (the attendee-list service is subscribed then); each opening
// rebuilds the copy from the box's layout. Main thread only.
class TBAttendeeListController : public TBBaseViewController,
                                 public TBAttendeeListServiceDelegete,
                                 public AttendeeListCellDelegate,
                                 public TBMeetingMgrViewControllerDelegate,
                                 public platform::TableViewDataSource,
                                 public platform::TableViewDelegate {
 public:
  static constexpr std::size_t kMaxShown = 4;
  static constexpr double kCapacityTipSeconds = 2.0;
  static constexpr double kDumpSeconds = 3.0;
  static constexpr double kFirstTipDelay = 0.8;
  static constexpr double kPulishSlideSeconds = 0.5;
  static constexpr int kPulishTimeoutTicks = 30;
  static constexpr int kPulishCancelTick = 5;
  static constexpr double kMgrShowSeconds = 0.2;
  static constexpr double kMgrHideSeconds = 0.3;

  ~TBAttendeeListController() override;
  std::string className() const override { return "TBAttendeeListController"; }

  // The panel's frame: (0, status bar, W x 665 / 750, the view's height).
  platform::Rect getViewFrame();
  platform::Rect getTableViewFrame();

  // Held weakly: the container owns the panel.
  std::shared_ptr<SidebarController> sidebarController() const { return sidebarController_.lock(); }
  void setSidebarController(std::weak_ptr<SidebarController> container) { sidebarController_ = std::move(container); }

  void initViews() override;
  void initService() override;

  // The container's calls.
  void onShowSideBar();
  void onHideSideBar();

  // Filling: the box's layout into the local copy (asked of the box when none is known).
  void loadData(bool hideHud);
  void refreshWithLoadData() { loadData(true); }
  void refresh();
  void refreshViewWithInfo(const std::shared_ptr<CBoxPreviewInfo>& preview);
  void refreshView();
  void refreshPreviewLayoutView();
  void refreshAttendeeListCount();

  // Edits of the local copy.
  void changeViewStatus();
  // True when the local copy was changed.
  bool changeVideoDiplayStatusAction(const std::shared_ptr<CConfUserPreviewInfo>& entry);
  void tipViews();
  // Rows of one change of a section's list, as one table update: `rows` are the new rows
  // (inserted) or the old ones (deleted); a section that turns from or into its placeholder
  // row reloads row 0 instead.
  void insertRowsWith(const std::vector<int>& rows, int section, std::size_t countBefore);
  void deleteRowWith(int row, int section);
  platform::EdgeInsets getSeparatorInset(platform::IndexPath ip);
  void printAttendeeListLog();

  // Queued tips.
  bool isVisible();
  void showTipDelayToastOnView();
  void exitTipDelayToastOnView();
  void onShowTipDelayToast() { showTipDelayToastOnView(); }

  // Publishing.
  void setPulishViewState(bool hide);
  void pulishButtonClicked();
  void cancelButtonClicked();
  std::shared_ptr<CBoxPreviewInfo> getLocalCachePreviewInfo() const;
  void startPulishButtonClickedTimer();
  void stopPulishButtonClickedTimer();
  void onPulishButtonClickedTimer();
  void pulishButtonClickedTimeOut();
  static platform::Font pulishViewsFont();
  static double cornerRadiusPulishV();

  // Bottom bar and sub-screens.
  void displayButtomView(bool force);
  void confMgr();
  void confSet();
  void confInfo();
  void setMeetingMgrViewControllerState(bool hide);
  void showMeetingMgrViewController();
  void hideMeetingMgrViewController();
  void refreshMeetingMgrDataAndView(bool reloadBoxLists);
  platform::Rect getMeetingMgrOriginalFrame();

  // AttendeeListCellDelegate.
  void changeVideoDiplayStatus(const std::shared_ptr<CConfUserPreviewInfo>& entry) override;
  void amplifyDisplay(const std::shared_ptr<CConfUserPreviewInfo>& entry) override;

  // TBMeetingMgrViewControllerDelegate.
  void backTo() override;
  void refreshAllAttendeeListData() override;
  void hideAttendeeListView() override;

  // TBAttendeeListServiceDelegete.
  void onConfUserInfoUpdateNotify(const ConfUserInfoPtr& user) override;
  void onQueryBoxPreviewInfoCommandRltWith(std::int64_t result, const std::shared_ptr<CBoxPreviewInfo>& preview) override;
  void onAdjustBoxPreviewInfoCommandRltWith(std::int64_t result,
                                            const std::shared_ptr<CBoxPreviewInfo>& preview) override;
  void onConfUserEnterNotify(const ConfUserInfoList& users) override;
  void onConfUserQuitNotifyUserName(std::int64_t userID, const std::optional<std::string>& userName) override;
  void onBoxPreviewInfoSyncNotify(const std::shared_ptr<CBoxPreviewInfo>& preview) override;
  void onBoxSMEventNotify(const std::shared_ptr<CBoxSMEvent>& event) override;
  void onConferenceRoomInfoNotify(const std::shared_ptr<CConfRoomInfo>& room) override;

  // Table data source and delegate.
  int numberOfSectionsInTableView(platform::TableView&) override;
  int tableViewNumberOfRowsInSection(platform::TableView&, int section) override;
  std::shared_ptr<platform::TableViewCell> tableViewCellForRowAtIndexPath(platform::TableView&,
                                                                          platform::IndexPath ip) override;
  double tableViewHeightForRowAtIndexPath(platform::TableView&, platform::IndexPath ip) override;
  double tableViewHeightForHeaderInSection(platform::TableView&, int section) override;
  std::shared_ptr<platform::View> tableViewViewForHeaderInSection(platform::TableView&, int section) override;
  void tableViewWillDisplayCellForRowAtIndexPath(platform::TableView&, platform::TableViewCell& cell,
                                                 platform::IndexPath ip) override;
  void tableViewDidSelectRowAtIndexPath(platform::TableView&, platform::IndexPath ip) override;

  // What a person sees, for the tests.
  std::shared_ptr<platform::Label> userCountLabel() const { return userCountLabel_; }
  std::shared_ptr<platform::Button> viewStatusMgrBtn() const { return viewStatusMgrBtn_; }
  std::shared_ptr<platform::Button> viewStatusBtn() const { return viewStatusBtn_; }
  std::shared_ptr<platform::TableView> attendeeListTableView() const { return attendeeListTableView_; }
  platform::Rect rcTip() const { return rcTip_; }
  bool bPrintAttendeeListLog() const { return bPrintAttendeeListLog_; }
  std::shared_ptr<platform::View> capacityTip() const { return capacityTip_.lock(); }
  std::shared_ptr<platform::ImageView> pulishView() const { return pulishView_; }
  std::shared_ptr<platform::Button> pulishButton() const { return pulishButton_; }
  std::shared_ptr<platform::Button> cancelButton() const { return cancelButton_; }
  platform::Rect rcPulishViewsNormal() const { return rcPulishViewsNormal_; }
  platform::Rect rcPulishViewsHide() const { return rcPulishViewsHide_; }
  bool isWaiting() const { return pulishButtonClickedTimer_ != 0; }
  int nTimerCount() const { return nTimerCount_; }
  bool bCancelScan() const { return bCancelScan_; }
  std::shared_ptr<platform::ImageView> confMgrImg() const { return confMgrImg_; }
  std::shared_ptr<platform::Button> confMgrBtn() const { return confMgrBtn_; }
  std::shared_ptr<platform::ImageView> confSetImg() const { return confSetImg_; }
  std::shared_ptr<platform::Button> confSetBtn() const { return confSetBtn_; }
  std::shared_ptr<platform::ImageView> confInfoImg() const { return confInfoImg_; }
  std::shared_ptr<platform::Button> confInfoBtn() const { return confInfoBtn_; }
  std::int32_t nDisplayButtonFlag() const { return nDisplayButtonFlag_; }
  std::shared_ptr<TBMeetingMgrViewController> meetingMgrViewController() const { return meetingMgrViewController_; }
  std::shared_ptr<platform::ViewController> settingBaseController() const { return settingBaseController_; }
  std::shared_ptr<TBConfInfoViewController> confInfoViewController() const { return confInfoViewController_; }

 protected:
  std::shared_ptr<platform::View> toastParent() override;

 private:
  std::weak_ptr<TBAttendeeListController> weakSelf();
  void displayView();
  void pulishViews();
  void createButtomView();
  void addAction(platform::Control& control, void (TBAttendeeListController::*action)());
  const TCTVBoxCache::PreviewListPtr* sectionList(int section) const;
  std::shared_ptr<CConfUserPreviewInfo> entryAt(platform::IndexPath ip) const;
  bool isShown() const;
  // Shows the publish bar while the local copy differs from the box's, puts it away otherwise.
  void updatePulishView();
  void showAttendeeAdded(const std::shared_ptr<CConfUserPreviewInfo>& entry);
  void ensureMeetingMgr();
  void hudWasHidden(const platform::ProgressHUD* hud);
  void presentSubScreen(const std::shared_ptr<platform::ViewController>& screen);

  std::weak_ptr<SidebarController> sidebarController_;
  std::shared_ptr<platform::Label> userCountLabel_;
  std::shared_ptr<platform::Button> viewStatusMgrBtn_;
  std::shared_ptr<platform::Button> viewStatusBtn_;
  std::shared_ptr<platform::TableView> attendeeListTableView_;
  platform::Rect rcTip_;
  bool bPrintAttendeeListLog_ = false;
  std::uint64_t dumpTimer_ = 0;
  std::uint64_t firstTip_ = 0;
  std::weak_ptr<platform::View> capacityTip_;

  std::shared_ptr<platform::ImageView> pulishView_;
  std::shared_ptr<platform::Button> pulishButton_;
  std::shared_ptr<platform::Button> cancelButton_;
  platform::Rect rcPulishViewsNormal_;
  platform::Rect rcPulishViewsHide_;
  platform::MainLoop::TimerId pulishButtonClickedTimer_ = 0;
  int nTimerCount_ = 0;
  bool bCancelScan_ = false;
  std::shared_ptr<ProgressHUDMoreExtensions> hudNeedCloseAfterDisplay_;
  // Counts the bar's slides, so that only the last one's completion hides it.
  std::uint64_t pulishSlide_ = 0;

  std::shared_ptr<platform::ImageView> confMgrImg_;
  std::shared_ptr<platform::Button> confMgrBtn_;
  std::shared_ptr<platform::ImageView> confSetImg_;
  std::shared_ptr<platform::Button> confSetBtn_;
  std::shared_ptr<platform::ImageView> confInfoImg_;
  std::shared_ptr<platform::Button> confInfoBtn_;
  std::int32_t nDisplayButtonFlag_ = 0;
  std::shared_ptr<TBMeetingMgrViewController> meetingMgrViewController_;
  std::uint64_t hideMeetingMgrDelay_ = 0;
  std::shared_ptr<platform::ViewController> settingBaseController_;
  std::shared_ptr<TBConfInfoViewController> confInfoViewController_;
};
