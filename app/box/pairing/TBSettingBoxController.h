#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/box/pairing/TBSettingController.h"
#include "app/box/services/TVBoxLogUploadService.h"

class UIButtonEnlargeEdge;

// The box page of the settings: the download-link QR row, the network row, the log upload
// (the box's log and the phone's own in one tap, the button showing their combined state)
// and the two versions. Main thread only.
class TBSettingBoxController : public TBSettingController,
                               public TBSettingServiceUploadBoxLogListener,
                               public LogUploadDelegate,
                               public platform::TableViewDataSource,
                               public platform::TableViewDelegate {
 public:
  static constexpr const char* kCellIdentifier = "SettingBoxCell";
  enum DisplayState { kUploading = 0, kSucceeded = 1, kFailed = 2, kReady = 3 };

  std::string className() const override { return "TBSettingBoxController"; }

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void dismissSelf() override;

  void uploadLogAction();
  void refreshUploadLogActionsDisplay();
  void updateUploadLogState(int state);
  // The display state of the box's and the phone's upload flags (0 idle, 1 running, 2 done,
  // 3 failed).
  static int displayStateFor(long box, long local);

  void uploadLogStateChangeNotify() override;
  void onQueryRecentUploadBoxLogCommandRlt(std::int64_t rlt) override;
  void onUploadBoxLogCommandRlt(std::int64_t rlt) override;

  int numberOfSectionsInTableView(platform::TableView& table) override;
  int tableViewNumberOfRowsInSection(platform::TableView& table, int section) override;
  std::shared_ptr<platform::TableViewCell> tableViewCellForRowAtIndexPath(platform::TableView& table,
                                                                          platform::IndexPath ip) override;
  double tableViewHeightForRowAtIndexPath(platform::TableView& table, platform::IndexPath ip) override;
  double tableViewHeightForHeaderInSection(platform::TableView& table, int section) override;
  std::shared_ptr<platform::View> tableViewViewForFooterInSection(platform::TableView& table, int section) override;
  void tableViewDidSelectRowAtIndexPath(platform::TableView& table, platform::IndexPath ip) override;

  std::shared_ptr<platform::TableView> settingTableView() const { return settingTableView_; }
  std::shared_ptr<UIButtonEnlargeEdge> uploadLog() const { return uploadLog_; }

 private:
  std::shared_ptr<platform::TableView> settingTableView_;
  std::shared_ptr<UIButtonEnlargeEdge> uploadLog_;
};
