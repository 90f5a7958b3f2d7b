/*
 * Turns the camera name in the cached box configuration into either a one-row table or the
 * no-camera view. displayView is the single way to refresh: initData rebuilds cameraList_ and
 * switches the two views, then the table reloads from that list. It runs at each appearance and
 * when the box reports a video change, and needs the views that viewDidLoad creates.
 */
#include "app/box/pairing/TBCameraInfoController.h"

#include "app/uikit/LeftImage_LRTextCell.h"
#include "app/box/services/TCTVBoxCache.h"
#include "platform/foundation/bundle.h"
#include "platform/ui/label.h"

void TBCameraInfoController::viewDidLoad() {
  TBSettingController::viewDidLoad();
  navigationItem().setRightBarButtonItem(nullptr);
  setTitle(platform::localized("Camera"));
  setBackButton();
  settingTableView_ = addSettingTableView(
      kCellIdentifier, [](const std::string& id) { return std::make_shared<LeftImage_LRTextCheckCell>(id); });

  noCamera_ = std::make_shared<TBNoDeviceView>("no_camera", "MessageNotConnectedCamera", "MessageCameraMeetToSeeYou",
                                               platform::Size{412, 382});
  noCamera_->setAccessibilityIdentifier("noCamera");
  view()->addSubview(noCamera_);
  noCamera_->layoutInPage(contentFrame());
}

void TBCameraInfoController::viewWillAppear(bool animated) {
  TBSettingController::viewWillAppear(animated);
  // Laid out again because the content frame may differ from the one seen in viewDidLoad.
  noCamera_->layoutInPage(contentFrame());
  displayView();
}

void TBCameraInfoController::displayView() {
  // The list has to be rebuilt before the reload, since the row count and the cells are read from
  // cameraList_.
  initData();
  settingTableView_->reloadData();
}

void TBCameraInfoController::initData() {
  cameraList_.clear();
  const auto& config = TCTVBoxCache::sharedVideoCache().pclBoxConfigInfo();
  // A missing configuration, a missing camera and an empty name all count as no camera. The list
  // therefore holds zero or one name, and clearing it first keeps a second call from adding the
  // same camera twice.
  if (config && config->Camera() && !config->Camera()->empty()) cameraList_.push_back(*config->Camera());
  // Exactly one of the two views is visible: with one name the no-camera view is hidden and the
  // table shown, with none it is the reverse.
  noCamera_->setHidden(!cameraList_.empty());
  settingTableView_->setHidden(cameraList_.empty());
}

void TBCameraInfoController::onBoxConfigInfoSyncNotifyRedisplayVideoRedisplayAudioInputRedisplayAudioOutput(
    const std::shared_ptr<CBoxConfigInfo>&, bool video, bool, bool) {
  if (video) displayView();
}

void TBCameraInfoController::dismissSelf() {
  TBSettingController::dismissSelf();
  popSelf();
}

int TBCameraInfoController::tableViewNumberOfRowsInSection(platform::TableView&, int) {
  return static_cast<int>(cameraList_.size());
}

std::shared_ptr<platform::TableViewCell> TBCameraInfoController::tableViewCellForRowAtIndexPath(
    platform::TableView& table, platform::IndexPath ip) {
  if (ip.row < 0 || ip.row >= static_cast<int>(cameraList_.size())) return nullptr;
  return checkedRow(table, ip, kCellIdentifier, cameraList_[static_cast<std::size_t>(ip.row)]);
}

double TBCameraInfoController::tableViewHeightForRowAtIndexPath(platform::TableView&, platform::IndexPath) {
  return LeftImage_LRTextCell::cellHeight();
}

double TBCameraInfoController::tableViewHeightForHeaderInSection(platform::TableView&, int) { return 10; }

void TBCameraInfoController::tableViewDidSelectRowAtIndexPath(platform::TableView& table, platform::IndexPath ip) {
  table.deselectRowAtIndexPath(ip, true);
}
