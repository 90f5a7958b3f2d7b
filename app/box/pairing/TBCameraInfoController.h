/*
 * Keeps a small list of camera names and two views that take turns on the page, the table and the
 * no-camera view. The cached configuration is the source, initData copies from it into the list,
 * and the table callbacks read only the list. Box notifications and page appearances both go
 * through displayView, so list, visibility and rows change together.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/box/pairing/TBNoDeviceView.h"
#include "app/box/pairing/TBSettingController.h"

// The box's camera: one checked row with the name from the cached configuration, or the
// no-camera page when the box reports none. Rebuilt when the box reports a camera change
// while shown. Main thread only.
class TBCameraInfoController : public TBSettingController,
                               public platform::TableViewDataSource,
                               public platform::TableViewDelegate {
 public:
  static constexpr const char* kCellIdentifier = "CameraInfoCell";

  std::string className() const override { return "TBCameraInfoController"; }

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void dismissSelf() override;

  void displayView();
  // Updates the list and the visibility of both views but does not reload the table; call
  // displayView when the rows must follow.
  void initData();
  // Acts on the video flag alone and ignores the configuration passed in, because initData reads
  // the cached one.
  void onBoxConfigInfoSyncNotifyRedisplayVideoRedisplayAudioInputRedisplayAudioOutput(
      const std::shared_ptr<CBoxConfigInfo>& config, bool video, bool audioInput, bool audioOutput) override;

  int tableViewNumberOfRowsInSection(platform::TableView& table, int section) override;
  std::shared_ptr<platform::TableViewCell> tableViewCellForRowAtIndexPath(platform::TableView& table,
                                                                          platform::IndexPath ip) override;
  double tableViewHeightForRowAtIndexPath(platform::TableView& table, platform::IndexPath ip) override;
  double tableViewHeightForHeaderInSection(platform::TableView& table, int section) override;
  void tableViewDidSelectRowAtIndexPath(platform::TableView& table, platform::IndexPath ip) override;

  const std::vector<std::string>& cameraList() const { return cameraList_; }
  std::shared_ptr<platform::TableView> settingTableView() const { return settingTableView_; }
  std::shared_ptr<TBNoDeviceView> noCamera() const { return noCamera_; }

 private:
  // Holds at most one name; empty means the no-camera view is showing.
  std::vector<std::string> cameraList_;
  std::shared_ptr<platform::TableView> settingTableView_;
  std::shared_ptr<TBNoDeviceView> noCamera_;
};
