#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/box/pairing/RecordingView.h"
#include "app/box/pairing/TBNoDeviceView.h"
#include "app/box/pairing/TBSettingController.h"
#include "platform/runloop/main_loop.h"

class UIButtonEnlargeEdge;

namespace platform {
class Label;
}  // namespace platform

// The box's microphone: one checked row with its name and the record test (hold the
// button to have the box record, let go to have it play back), or the no-microphone page.
// The button stays disabled from the press until the box reports the end of its test
// (device event 6). A stop is due for 10.0 s after a start the box took; a release outside
// the button, a cancelled touch and leaving the page send it as the release does.
// Main thread only; the 10 s timer runs on the main loop.
class TBMicInfoController : public TBSettingController,
                            public platform::TableViewDataSource,
                            public platform::TableViewDelegate {
 public:
  static constexpr const char* kCellIdentifier = "MicInfoCell";
  static constexpr double kStopWindow = 10.0;
  static constexpr std::int64_t kTestEndEvent = 6;

  ~TBMicInfoController() override;
  std::string className() const override { return "TBMicInfoController"; }

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void dismissSelf() override;

  void displayView();
  void initData();
  void recordWavActionDown();
  void recordWavActionUp();
  void startNeedStopRecordTimer();
  void stopNeedStopRecordTimer();
  void closeNeedStopRecordTimer();

  void onBoxConfigInfoSyncNotifyRedisplayVideoRedisplayAudioInputRedisplayAudioOutput(
      const std::shared_ptr<CBoxConfigInfo>& config, bool video, bool audioInput, bool audioOutput) override;
  // Only the end of the box's test counts here; no device event starts the tips.
  void onBoxSMEventNotify(const std::shared_ptr<CBoxSMEvent>& event) override;

  int tableViewNumberOfRowsInSection(platform::TableView& table, int section) override;
  std::shared_ptr<platform::TableViewCell> tableViewCellForRowAtIndexPath(platform::TableView& table,
                                                                          platform::IndexPath ip) override;
  double tableViewHeightForRowAtIndexPath(platform::TableView& table, platform::IndexPath ip) override;
  double tableViewHeightForHeaderInSection(platform::TableView& table, int section) override;
  std::shared_ptr<platform::View> tableViewViewForHeaderInSection(platform::TableView& table, int section) override;
  double tableViewHeightForFooterInSection(platform::TableView& table, int section) override;
  std::shared_ptr<platform::View> tableViewViewForFooterInSection(platform::TableView& table, int section) override;
  void tableViewDidSelectRowAtIndexPath(platform::TableView& table, platform::IndexPath ip) override;

  const std::vector<std::string>& micList() const { return micList_; }
  std::shared_ptr<platform::TableView> settingTableView() const { return settingTableView_; }
  std::shared_ptr<UIButtonEnlargeEdge> recordWavBtn() const { return recordWavBtn_; }
  std::shared_ptr<platform::Label> txtTipSmall() const { return txtTipSmall_; }
  std::shared_ptr<TBNoDeviceView> noMic() const { return noMic_; }
  std::shared_ptr<RecordingView> recordingView() const { return recordingView_; }
  bool bNeedStopRecord() const { return bNeedStopRecord_; }

 private:
  void layout();

  std::vector<std::string> micList_;
  std::shared_ptr<platform::TableView> settingTableView_;
  std::shared_ptr<UIButtonEnlargeEdge> recordWavBtn_;
  std::shared_ptr<platform::Label> txtTipSmall_;
  std::shared_ptr<TBNoDeviceView> noMic_;
  std::shared_ptr<RecordingView> recordingView_;
  bool bNeedStopRecord_ = false;
  bool held_ = false;
  bool startRefused_ = false;
  platform::MainLoop::TimerId needStopRecordTimer_ = 0;
};
