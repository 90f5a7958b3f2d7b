/*
 * Shows the box's loudspeaker from the cached box configuration. Views are created once on load;
 * each later refresh goes through displayView, which rereads the cache into speakerList_, switches
 * between the row with its button and the empty page, and reloads the table. The table callbacks
 * read speakerList_, not the cache, so the list has to be refilled before a reload.
 */
#include "app/box/pairing/TBSpeakerInfoController.h"

#include "app/uikit/LeftImage_LRTextCell.h"
#include "app/box/services/TCTVBoxCache.h"
#include "app/uikit/TCThemeHelper.h"
#include "app/uikit/UIButtonEnlargeEdge.h"
#include "platform/foundation/bundle.h"
#include "platform/ui/screen.h"

using platform::Rect;

void TBSpeakerInfoController::viewDidLoad() {
  TBSettingController::viewDidLoad();
  navigationItem().setRightBarButtonItem(nullptr);
  setTitle(platform::localized("Speaker"));
  setBackButton();
  settingTableView_ = addSettingTableView(
      kCellIdentifier, [](const std::string& id) { return std::make_shared<LeftImage_LRTextCheckCell>(id); });
  playWavBtn_ = addGreyButton("MessagePlayingSoundMeasurement");
  // The page owns the button and the button owns this closure, so a strong capture would be a
  // cycle that keeps the page alive.
  std::weak_ptr<platform::ViewController> weak = weak_from_this();
  playWavBtn_->addTargetActionForControlEvents(
      [weak](platform::Control&) {
        if (auto self = std::dynamic_pointer_cast<TBSpeakerInfoController>(weak.lock())) self->playWavAction();
      },
      platform::ControlEvent::TouchUpInside);
  noSpeaker_ = std::make_shared<TBNoDeviceView>("no_speaker", "MessageNoSpeaker", "MessageSpeakerHearSound",
                                                platform::Size{304, 256});
  view()->addSubview(noSpeaker_);
  layout();
}

void TBSpeakerInfoController::layout() {
  const double H = platform::Screen::mainScreen().bounds().height();
  // The top of the button scales with the screen: at a height of 844 points it sits 844 * 210 /
  // 1921, about 92 points, above the page's bottom.
  pinAboveBottom(playWavBtn_, H * 210 / 1921, 40);
  noSpeaker_->layoutInPage(contentFrame());
}

void TBSpeakerInfoController::viewWillAppear(bool animated) {
  TBSettingController::viewWillAppear(animated);
  // contentFrame depends on how the navigation bar lies over the page, which may differ from what
  // layout saw during viewDidLoad, so the positions are computed again.
  layout();
  displayView();
}

void TBSpeakerInfoController::displayView() {
  initData();
  settingTableView_->reloadData();
}

void TBSpeakerInfoController::initData() {
  speakerList_.clear();
  const auto& config = TCTVBoxCache::sharedVideoCache().pclBoxConfigInfo();
  // A missing configuration, a missing name and an empty name all leave the list empty, which
  // brings up the empty page below.
  if (config && config->AudioOutput() && !config->AudioOutput()->empty()) speakerList_.push_back(*config->AudioOutput());
  noSpeaker_->setHidden(!speakerList_.empty());
  settingTableView_->setHidden(speakerList_.empty());
  playWavBtn_->setHidden(speakerList_.empty());
}

void TBSpeakerInfoController::playWavAction() { TBSettingService::sharedInstance()->playTestTone(); }

void TBSpeakerInfoController::onBoxConfigInfoSyncNotifyRedisplayVideoRedisplayAudioInputRedisplayAudioOutput(
    const std::shared_ptr<CBoxConfigInfo>&, bool, bool, bool audioOutput) {
  // The configuration passed in is not used: displayView reads the cache, so the cache must
  // already hold the new one when this is called.
  if (audioOutput) displayView();
}

void TBSpeakerInfoController::dismissSelf() {
  TBSettingController::dismissSelf();
  popSelf();
}

int TBSpeakerInfoController::tableViewNumberOfRowsInSection(platform::TableView&, int) {
  return static_cast<int>(speakerList_.size());
}

std::shared_ptr<platform::TableViewCell> TBSpeakerInfoController::tableViewCellForRowAtIndexPath(
    platform::TableView& table, platform::IndexPath ip) {
  // The row is checked while still signed; after the cast to size_t a negative row would be a huge
  // index.
  if (ip.row < 0 || ip.row >= static_cast<int>(speakerList_.size())) return nullptr;
  return checkedRow(table, ip, kCellIdentifier, speakerList_[static_cast<std::size_t>(ip.row)]);
}

double TBSpeakerInfoController::tableViewHeightForRowAtIndexPath(platform::TableView&, platform::IndexPath) {
  return LeftImage_LRTextCell::cellHeight();
}

double TBSpeakerInfoController::tableViewHeightForHeaderInSection(platform::TableView&, int) { return 10; }

std::shared_ptr<platform::View> TBSpeakerInfoController::tableViewViewForFooterInSection(platform::TableView& table,
                                                                                       int section) {
  // Sections count from 0, so with one section, section 0 is the last and gets the empty footer
  // view.
  return section + 1 == table.numberOfSections() ? std::make_shared<platform::View>() : nullptr;
}

void TBSpeakerInfoController::tableViewDidSelectRowAtIndexPath(platform::TableView& table, platform::IndexPath ip) {
  table.deselectRowAtIndexPath(ip, true);
}
