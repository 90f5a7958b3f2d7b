/*
 * Shows the box's microphone and runs a record test on the box through TBSettingService. Pressing
 * the button asks the box to start; letting go, or leaving the page, asks it to stop if a stop is
 * still due. Three flags carry the test between calls: held_ for the press, bNeedStopRecord_ for a
 * start the box took, startRefused_ for one it did not. The due stop lapses when it is sent, when
 * the timer runs out or when the box reports its end of test. The device list follows the cached
 * configuration separately, through displayView.
 */
#include "app/box/pairing/TBMicInfoController.h"

#include "app/uikit/LeftImage_LRTextCell.h"
#include "app/box/services/TCTVBoxCache.h"
#include "app/infra/TCLog.h"
#include "app/uikit/TCResourceImage.h"
#include "app/uikit/TCThemeHelper.h"
#include "app/uikit/UIButtonEnlargeEdge.h"
#include "platform/foundation/bundle.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/screen.h"

using platform::ControlState::Normal;
using platform::Rect;

// Cancels a pending timer so that it does not stay queued in the main loop after the page is gone.
TBMicInfoController::~TBMicInfoController() { stopNeedStopRecordTimer(); }

void TBMicInfoController::viewDidLoad() {
  TBSettingController::viewDidLoad();
  navigationItem().setRightBarButtonItem(nullptr);
  view()->setBackgroundColor(platform::Color::whiteColor());
  setTitle(platform::localized("Mic"));
  setBackButton();
  auto& theme = TCThemeHelper::sharedGTThemeHelper();

  settingTableView_ = addSettingTableView(
      kCellIdentifier, [](const std::string& id) { return std::make_shared<LeftImage_LRTextCheckCell>(id); });
  settingTableView_->setScrollEnabled(false);

  txtTipSmall_ = std::make_shared<platform::Label>();
  txtTipSmall_->setNumberOfLines(2);
  txtTipSmall_->setText(platform::localized("MessageCheckMicrophoneOrSpeakers"));
  txtTipSmall_->setTextAlignment(platform::TextAlignment::Center);
  txtTipSmall_->setBackgroundColor(platform::Color::clear());
  txtTipSmall_->setTextColor(platform::Color::gray());
  txtTipSmall_->setFont(platform::Font::systemFontOfSize(16));
  view()->addSubview(txtTipSmall_);

  recordWavBtn_ = addGreyButton("MessageRecordSound");
  recordWavBtn_->setTitleColorForState(theme.getBackBtnColor(), platform::ControlState::Disabled);
  // While the box tests, the title is white: on a picture of its own, dark enough to read.
  recordWavBtn_->setBackgroundImageForState(stretchedImage("button_disabled"), platform::ControlState::Disabled);
  std::weak_ptr<platform::ViewController> weak = weak_from_this();
  // Wraps a member function as a button handler. The controller owns the button and the button
  // keeps the handler, so a strong pointer here would form a cycle and neither would be freed; the
  // weak one turns a late event into a no-op.
  auto on = [weak](void (TBMicInfoController::*action)()) {
    return [weak, action](platform::Control&) {
      if (auto self = std::dynamic_pointer_cast<TBMicInfoController>(weak.lock())) ((*self).*action)();
    };
  };
  recordWavBtn_->addTargetActionForControlEvents(on(&TBMicInfoController::recordWavActionDown),
                                                 platform::ControlEvent::TouchDown);
  // Whichever way the finger leaves, the box is told to stop.
  recordWavBtn_->addTargetActionForControlEvents(on(&TBMicInfoController::recordWavActionUp),
                                                 platform::ControlEvent::TouchUpInside |
                                                     platform::ControlEvent::TouchUpOutside |
                                                     platform::ControlEvent::TouchCancel);

  noMic_ = std::make_shared<TBNoDeviceView>("no_mic", "MessageNoMic", "MessageMicMeetToCommunication",
                                            platform::Size{301, 285});
  view()->addSubview(noMic_);

  // Created hidden and outside the view tree; the first press adds it to the page.
  recordingView_ = RecordingView::initWithState(0);
  recordingView_->setHidden(true);
  const Rect screen = platform::Screen::mainBounds();
  // Sits above the middle by 150/1334 of the screen height: on a screen 1334 high the centre is at
  // 667 - 150 = 517.
  recordingView_->setCenter({screen.width() * 0.5, screen.height() * 0.5 - screen.height() * 150 / 1334});
  bNeedStopRecord_ = false;
  // Must follow the creation of the button, the tip and the no-microphone view, all of which
  // layout uses unchecked.
  layout();
}

void TBMicInfoController::layout() {
  const double H = platform::Screen::mainBounds().height();
  // Distances are shares of a 1921-high design: at that height the button gets 290 and the tip
  // 590, while their heights stay 40 and 80 on any screen.
  pinAboveBottom(recordWavBtn_, H * 290 / 1921, 40);
  pinAboveBottom(txtTipSmall_, H * 590 / 1921, 80);
  noMic_->layoutInPage(contentFrame());
}

void TBMicInfoController::viewWillAppear(bool animated) {
  TBSettingController::viewWillAppear(animated);
  layout();
  displayView();
}

// Runs the normal release path, which checks by itself whether a stop is due. After a refused
// start held_ alone leads there, so the button is enabled again and no stop is sent.
void TBMicInfoController::viewWillDisappear(bool animated) {
  // Leaving with the button held or a stop still due would leave the box recording.
  if (held_ || bNeedStopRecord_) recordWavActionUp();
  TBSettingController::viewWillDisappear(animated);
}

void TBMicInfoController::displayView() {
  initData();
  settingTableView_->reloadData();
}

void TBMicInfoController::initData() {
  micList_.clear();
  const auto& config = TCTVBoxCache::sharedVideoCache().pclBoxConfigInfo();
  // Null configuration, absent name and empty name all end as an empty list. It is cleared first,
  // so it never holds more than one entry.
  if (config && config->AudioInput() && !config->AudioInput()->empty()) micList_.push_back(*config->AudioInput());
  // One flag drives all four views, so the test button and its tip cannot show without a
  // microphone row.
  const bool none = micList_.empty();
  noMic_->setHidden(!none);
  settingTableView_->setHidden(none);
  recordWavBtn_->setHidden(none);
  txtTipSmall_->setHidden(none);
}

void TBMicInfoController::recordWavActionDown() {
  held_ = true;
  // Forgets a refusal from an earlier press, which would otherwise show its failure tip again on
  // this release.
  startRefused_ = false;
  recordWavBtn_->setTitleForState(platform::localized("MessageReleaseHandPlayRecording"), Normal);
  // The view stays on the page after the first press, so later presses skip adding it.
  if (recordingView_->superview() != view().get()) view()->addSubview(recordingView_);
  // Disabled before the box is asked, so a second test cannot begin while this one runs. It is
  // enabled again by the end-of-test event or, after a refused start, by the release.
  recordWavBtn_->setEnabled(false);
  recordingView_->show();
  if (TBSettingService::sharedInstance()->startPlayRecord()) {
    bNeedStopRecord_ = true;
    startNeedStopRecordTimer();
  } else {
    // Only noted here; the failure tip waits for the release, when the title and the recording
    // view have been reset.
    startRefused_ = true;
  }
}

void TBMicInfoController::recordWavActionUp() {
  held_ = false;
  recordWavBtn_->setTitleForState(platform::localized("MessageRecordSound"), Normal);
  recordingView_->hide();
  // False when the start was refused, the 10 seconds have passed or the box already ended the
  // test. In those cases the release resets the page and sends no stop.
  if (bNeedStopRecord_) {
    TBSettingService::sharedInstance()->stopPlayRecord();
    // One stop per start.
    closeNeedStopRecordTimer();
  }
  if (startRefused_) {
    // The box never started: no end of test will come to enable the button.
    startRefused_ = false;
    recordWavBtn_->setEnabled(true);
    showTipMessage(platform::localized("recordTestFailed"));
  }
}

void TBMicInfoController::startNeedStopRecordTimer() {
  // A timer left from an earlier start would otherwise fire inside the new window and clear the
  // stop that is now due.
  stopNeedStopRecordTimer();
  std::weak_ptr<platform::ViewController> weak = weak_from_this();
  needStopRecordTimer_ = platform::MainLoop::shared().postDelayed(
      std::chrono::duration_cast<platform::MainLoop::Duration>(std::chrono::duration<double>(kStopWindow)), [weak] {
        if (auto self = std::dynamic_pointer_cast<TBMicInfoController>(weak.lock())) {
          // This timer has already fired, so its id is dropped first; the close below then finds 0
          // and does not try to cancel it.
          self->needStopRecordTimer_ = 0;
          self->closeNeedStopRecordTimer();
        }
      });
}

void TBMicInfoController::stopNeedStopRecordTimer() {
  // Zero means no timer is pending, which makes repeated calls harmless.
  if (!needStopRecordTimer_) return;
  platform::MainLoop::shared().cancel(needStopRecordTimer_);
  needStopRecordTimer_ = 0;
}

// Ends the window in which a stop is due by clearing timer and flag together. It sends nothing to
// the box and leaves the button as it is.
void TBMicInfoController::closeNeedStopRecordTimer() {
  stopNeedStopRecordTimer();
  bNeedStopRecord_ = false;
}

void TBMicInfoController::onBoxSMEventNotify(const std::shared_ptr<CBoxSMEvent>& event) {
  // Null events and other event numbers change nothing.
  if (!event || event->SMEvent() != kTestEndEvent) return;
  if (!recordingView_->isHidden()) recordingView_->hide();
  // The box has finished by itself, so a finger still on the button causes no stop when it lifts.
  closeNeedStopRecordTimer();
  recordWavBtn_->setEnabled(true);
}

void TBMicInfoController::onBoxConfigInfoSyncNotifyRedisplayVideoRedisplayAudioInputRedisplayAudioOutput(
    const std::shared_ptr<CBoxConfigInfo>&, bool, bool audioInput, bool) {
  // The flag tells that the audio input changed; the name itself is read again from the cache.
  if (audioInput) displayView();
}

void TBMicInfoController::dismissSelf() {
  TBSettingController::dismissSelf();
  popSelf();
}

int TBMicInfoController::tableViewNumberOfRowsInSection(platform::TableView&, int) {
  return static_cast<int>(micList_.size());
}

std::shared_ptr<platform::TableViewCell> TBMicInfoController::tableViewCellForRowAtIndexPath(
    platform::TableView& table, platform::IndexPath ip) {
  // Guards the index against a list that has shrunk, for example to zero rows after the microphone
  // was unplugged.
  if (ip.row < 0 || ip.row >= static_cast<int>(micList_.size())) return nullptr;
  return checkedRow(table, ip, kCellIdentifier, micList_[static_cast<std::size_t>(ip.row)]);
}

double TBMicInfoController::tableViewHeightForRowAtIndexPath(platform::TableView&, platform::IndexPath) {
  return LeftImage_LRTextCell::cellHeight();
}

double TBMicInfoController::tableViewHeightForHeaderInSection(platform::TableView&, int) { return 10; }

std::shared_ptr<platform::View> TBMicInfoController::tableViewViewForHeaderInSection(platform::TableView&, int) {
  auto header = std::make_shared<platform::View>();
  header->setBackgroundColor(TCThemeHelper::sharedGTThemeHelper().getTVboxBgColor());
  return header;
}

double TBMicInfoController::tableViewHeightForFooterInSection(platform::TableView&, int) {
  // Must stay equal to the height used for the footer view below, where the picture is centred
  // within that same share of the screen.
  return platform::Screen::mainBounds().height() * 900 / 1921;
}

std::shared_ptr<platform::View> TBMicInfoController::tableViewViewForFooterInSection(platform::TableView&, int) {
  const Rect screen = platform::Screen::mainBounds();
  const double W = screen.width(), H = screen.height();
  auto footer = std::make_shared<platform::View>(Rect(0, 0, W, H * 900 / 1921));
  footer->setBackgroundColor(platform::Color::clear());
  auto strip = std::make_shared<platform::View>(Rect(0, 0, W, 10));
  strip->setBackgroundColor(TCThemeHelper::sharedGTThemeHelper().getTVboxBgColor());
  footer->addSubview(strip);
  auto picture = std::make_shared<platform::ImageView>(TCResourceImage::tvboxImageNamed("mic_recording"));
  picture->setContentMode(platform::ContentMode::ScaleAspectFit);
  // Scales a 701 by 337 picture area from a 1080 by 1921 design and centres it in the footer. At
  // exactly that size x is (1080 - 701) / 2 = 189.5 and y is (900 - 337) / 2 = 281.5.
  picture->setFrame(Rect((W - W * 701 / 1080) * 0.5, (H * 900 / 1921 - H * 337 / 1921) * 0.5, W * 701 / 1080,
                         H * 337 / 1921));
  footer->addSubview(picture);
  return footer;
}

void TBMicInfoController::tableViewDidSelectRowAtIndexPath(platform::TableView& table, platform::IndexPath ip) {
  table.deselectRowAtIndexPath(ip, true);
}
