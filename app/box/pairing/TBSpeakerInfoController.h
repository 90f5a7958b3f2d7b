/*
 * Declares a settings page that serves as its table's data source and delegate. Appearing and an
 * audio output change both end in displayView, while a tap on the button ends in playWavAction.
 * viewDidLoad has to come first, because the other steps use the views it creates without checking
 * them.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/box/pairing/TBNoDeviceView.h"
#include "app/box/pairing/TBSettingController.h"

class UIButtonEnlargeEdge;

// The box's loudspeaker: one checked row with its name and the test-tone button, or the
// no-loudspeaker page. The settings service spaces the test tones 5 s apart. Main thread only.
class TBSpeakerInfoController : public TBSettingController,
                                public platform::TableViewDataSource,
                                public platform::TableViewDelegate {
 public:
  // Registers the cell factory and is passed again for each row, so both uses must keep the same
  // text.
  static constexpr const char* kCellIdentifier = "SpeakerInfoCell";

  std::string className() const override { return "TBSpeakerInfoController"; }

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void dismissSelf() override;

  void displayView();
  // Refills the list and sets which views are hidden, but does not reload the table; displayView
  // does both in the needed order.
  void initData();
  void playWavAction();
  void onBoxConfigInfoSyncNotifyRedisplayVideoRedisplayAudioInputRedisplayAudioOutput(
      const std::shared_ptr<CBoxConfigInfo>& config, bool video, bool audioInput, bool audioOutput) override;

  int tableViewNumberOfRowsInSection(platform::TableView& table, int section) override;
  std::shared_ptr<platform::TableViewCell> tableViewCellForRowAtIndexPath(platform::TableView& table,
                                                                          platform::IndexPath ip) override;
  double tableViewHeightForRowAtIndexPath(platform::TableView& table, platform::IndexPath ip) override;
  double tableViewHeightForHeaderInSection(platform::TableView& table, int section) override;
  std::shared_ptr<platform::View> tableViewViewForFooterInSection(platform::TableView& table, int section) override;
  void tableViewDidSelectRowAtIndexPath(platform::TableView& table, platform::IndexPath ip) override;

  const std::vector<std::string>& speakerList() const { return speakerList_; }
  std::shared_ptr<platform::TableView> settingTableView() const { return settingTableView_; }
  std::shared_ptr<UIButtonEnlargeEdge> playWavBtn() const { return playWavBtn_; }
  std::shared_ptr<TBNoDeviceView> noSpeaker() const { return noSpeaker_; }

 private:
  void layout();

  // Holds no entry or one, and its size alone decides between the row and the empty page.
  std::vector<std::string> speakerList_;
  // This and the two views below are null until viewDidLoad, and so are their accessors' results.
  std::shared_ptr<platform::TableView> settingTableView_;
  std::shared_ptr<UIButtonEnlargeEdge> playWavBtn_;
  std::shared_ptr<TBNoDeviceView> noSpeaker_;
};
