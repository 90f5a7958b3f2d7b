#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/box/pairing/TBSettingController.h"
#include "app/uikit/TCScreenRegistry.h"
#include "platform/runloop/main_loop.h"
#include "platform/ui/table_view.h"

class ProgressHUDMoreExtensions;

namespace platform {
class ProgressHUD;
}  // namespace platform

// The box settings root list: seven rows in four groups (box, account; loudspeaker,
// microphone, camera; resolution; handbook), each opening its page on the list's own
// navigation controller. Each opening with `refresh` set asks the box for its configuration
// under a loading message that only the answer or the 30-second time-out ends; the time-out
// closes the list once its message has gone. The rows read the configuration from the
// box-side cache. Main thread only; the wait ticks on the main loop.
class TBSettingBaseViewController : public TBSettingController,
                                    public TBSidePanelScreen,
                                    public platform::TableViewDataSource,
                                    public platform::TableViewDelegate {
 public:
  static constexpr const char* kCellIdentifier = "SettingBaseCell";
  static constexpr int kTimeoutTicks = 30;
  static constexpr int kCancelTick = 5;

  std::string className() const override { return "TBSettingBaseViewController"; }

  void setRefresh(bool refresh) override { refresh_ = refresh; }
  bool refresh() const { return refresh_; }
  void setSidebarController(std::shared_ptr<platform::ViewController> container) override {
    sidebarController_ = std::move(container);
  }

  void initViews() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void dismissSelf() override;
  std::shared_ptr<UIButtonEnlargeEdge> backButton() override;
  // Closes the list when it was ever shown.
  void dismissAllViewControllers() override;

  void onQueryBoxConfigInfoCommandRltWithConfigInfo(std::int64_t rlt,
                                                    const std::shared_ptr<CBoxConfigInfo>& config) override;
  void onBoxConfigInfoSyncNotifyRedisplayVideoRedisplayAudioInputRedisplayAudioOutput(
      const std::shared_ptr<CBoxConfigInfo>& config, bool video, bool audioInput, bool audioOutput) override;

  // The rows.
  int numberOfSectionsInTableView(platform::TableView& table) override;
  int tableViewNumberOfRowsInSection(platform::TableView& table, int section) override;
  std::shared_ptr<platform::TableViewCell> tableViewCellForRowAtIndexPath(platform::TableView& table,
                                                                          platform::IndexPath ip) override;
  double tableViewHeightForRowAtIndexPath(platform::TableView& table, platform::IndexPath ip) override;
  double tableViewHeightForHeaderInSection(platform::TableView& table, int section) override;
  std::shared_ptr<platform::View> tableViewViewForHeaderInSection(platform::TableView& table, int section) override;
  std::shared_ptr<platform::View> tableViewViewForFooterInSection(platform::TableView& table, int section) override;
  void tableViewWillDisplayCellForRowAtIndexPath(platform::TableView& table, platform::TableViewCell& cell,
                                                 platform::IndexPath ip) override;
  void tableViewDidSelectRowAtIndexPath(platform::TableView& table, platform::IndexPath ip) override;

  std::shared_ptr<platform::TableView> settingTableView() const { return settingTableView_; }
  bool isWaiting() const { return getSettingInfoTimer_ != 0; }
  int nTimerCount() const { return nTimerCount_; }
  bool bCancelScan() const { return bCancelScan_; }

 private:
  void displayView();
  void drawBarControlsDark();
  static platform::Color barControlColor();
  void queryConfig();
  void startGetSettingInfoTimer();
  void stopGetSettingInfoTimer();
  void onTick();
  void hudWasHidden(const platform::ProgressHUD* hud);

  bool refresh_ = false;
  // Weak: the container keeps the panel, which keeps this screen once made.
  std::weak_ptr<platform::ViewController> sidebarController_;
  std::shared_ptr<platform::TableView> settingTableView_;
  platform::MainLoop::TimerId getSettingInfoTimer_ = 0;
  int nTimerCount_ = 0;
  bool bCancelScan_ = false;
  std::shared_ptr<ProgressHUDMoreExtensions> hudNeedCloseAfterDisplay_;
};
