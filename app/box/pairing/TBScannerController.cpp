/*
 * Runs the pairing of the phone with a box by QR code, and the page shown when the camera is
 * refused. Appearing registers with the pairing service, checks the camera permission and builds
 * the reader; a code read stops the reader, starts a one-second wait timer and asks the service to
 * connect. The service's answers, the timeout and a tap on the overlay each end that wait, either
 * by opening the box screens or by going back to scanning through restartCapture.
 * isScannerConnected_ is set from a read until the next startReader, and back is ignored
 * meanwhile. Callbacks that outlive a call hold the screen weakly, so a late one finds nothing to
 * act on.
 */
#include "app/box/pairing/TBScannerController.h"

#include <cstdlib>
#include <utility>

#include "app/baselib/ProgressHUDMoreExtensions.h"
#include "app/box/pairing/BoxView.h"
#include "app/box/pairing/TBSettingBaseViewController.h"
#include "app/box/services/TCTVBoxCache.h"
#include "app/infra/TCLog.h"
#include "app/infra/Tool.h"
#include "app/uikit/AlertController.h"
#include "app/uikit/TCAlertView.h"
#include "app/uikit/TCResourceImage.h"
#include "app/uikit/TCScreenRegistry.h"
#include "app/uikit/TCThemeHelper.h"
#include "app/uikit/UIButtonEnlargeEdge.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/device.h"
#include "platform/foundation/string_format.h"
#include "platform/foundation/system_services.h"
#include "platform/media/camera.h"
#include "platform/runloop/main_loop.h"
#include "platform/ui/animation.h"
#include "platform/ui/application.h"
#include "platform/ui/image_drawing.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/progress_hud.h"
#include "platform/ui/screen.h"
#include "platform/ui/sublayer.h"

using platform::Rect;

namespace {

// The phone system's version as a number ("10.3" -> 10.3); 0 when it is no number.
double systemVersion() { return std::strtod(platform::Device::current().systemVersion().c_str(), nullptr); }

// The camera picture beneath the overlay, filling the screen's view.
class CameraPreviewSublayer : public platform::Sublayer {
 public:
  explicit CameraPreviewSublayer(std::shared_ptr<platform::CameraPreviewLayer> camera) : camera_(std::move(camera)) {}
  std::string kind() const override { return "CameraPreview"; }

 protected:
  // Asks the camera for its picture at each drawing, and draws nothing while there is none. The
  // target rectangle starts at 0, 0 because drawing is in the layer's own coordinates, not its
  // parent's.
  void drawContent(cairo_t* cr) const override {
    auto picture = camera_ ? camera_->picture() : nullptr;
    if (!picture) return;
    const Rect f = frame();
    platform::drawImage(cr, *picture, Rect(0, 0, f.width(), f.height()), platform::ContentMode::ScaleAspectFill);
  }

 private:
  std::shared_ptr<platform::CameraPreviewLayer> camera_;
};

// The loading overlay holds its listener strongly: this one holds the screen weakly.
class HudTapRelay : public ProgressHUDExtensionsDelegate {
 public:
  explicit HudTapRelay(std::weak_ptr<TBScannerController> screen) : screen_(std::move(screen)) {}
  void hudViewWasTapped() override {
    if (auto screen = screen_.lock()) screen->hudViewWasTapped();
  }

 private:
  std::weak_ptr<TBScannerController> screen_;
};

// One enter answer: the code the box gives, the key of its localized text, and the kind that
// onShowEnterConferenceFailed switches on.
struct EnterFailureRow {
  std::int64_t code;
  const char* key;
  int kind;
};

// What the box's enter answers mean to the user.
constexpr EnterFailureRow kEnterFailures[] = {
    {1, "unknowError", 0},
    {2, "versionError", 0},
    {3, "paramError", 0},
    {4, "logicError", 0},
    {5, "networkError", 0},
    {6, "statusError", 0},
    {7, "userNotExistOrPasswordErr", 0},
    {8, "privilegeError", 0},
    {9, "sdkApiError", 0},
    {1000, "commonCodeGetCallStringError", 0},
    {1001, "commonCodeGetCallStringInvalidError", 0},
    {1002, "commonCodeRescanNotInConferenceError", 1},
    {1003, "boxIsInUse", 1},
    {1004, "boxIsUsingConnectOther", 2},
    {1005, "enterConferenceTimeOut", 0},
    {1006, "accountNotActiveError", 0},
    {1007, "sameAccountLoginError", 0},
    {1008, "accountDisabledError", 0},
    {1009, "accountHasExpiredError", 0},
    {1010, "accountHasArrearageError", 0},
    {1011, "accountSimpleLoginError", 0},
    {1012, "uniformLoginError", 0},
    {1013, "unregisterError", 0},
    {1014, "masterConnotReenterError", 0},
    {1015, "commonCodeEnterConferenceError", 0},
    {1016, "conferenceOverdueError", 0},
    {1017, "conferenceUnexistError", 0},
    {1018, "conferenceEndedError", 0},
    {1019, "conferenceEnterEarlyError", 0},
    {1020, "masterExistedError", 0},
    {1021, "confUserExistedError", 0},
    {1022, "conferenceLockedError", 0},
    {1023, "confUserOverFlowError", 0},
    {1024, "websiteDisableError", 0},
    {1025, "websiteError", 0},
    {1026, "materEmailPWError", 0},
    {1027, "authCodeError", 0},
    {1028, "conferenceCancelError", 0},
    {1029, "conferenceNotStartError", 0},
    {1030, "conferenceUnlockedFailed", 0},
    {1031, "cmsError", 0},
    {1032, "billingCodeError", 0},
    {1033, "conferenceLockedError", 0},
    {1034, "conferenceRecordUnexistError", 0},
    {1035, "tempConfidError", 0},
    {1036, "confTableUnexistError", 0},
    {1037, "unregConfUserError", 0},
    {1038, "unregConfUserError", 0},
    {1100, "networkConnectFailedError", 0},
    {1101, "networkAuthFailedError", 0},
    {1102, "getConfinfoFailedError", 0},
    {1103, "getUserInfoFailedError", 0},
};

}  // namespace

// Takes the first row with this code, so a second row for the same code would never be reached.
// 1003 gives kind 1 with the text of "boxIsInUse"; 2000 is in no row and gives kind 0 with the
// general text, into which the code is formatted.
TBScannerController::EnterFailure TBScannerController::enterFailure(std::int64_t code) {
  for (const auto& row : kEnterFailures) {
    if (row.code == code) return {row.kind, platform::localized(row.key)};
  }
  return {0, platform::format(platform::localized("enterConferenceFailError"), code)};
}

void TBScannerController::getEnterConferenceErrorCodeCompletionHandler(
    std::int64_t code, const std::function<void(int kind, const std::string&)>& done) {
  // An empty callback is allowed and simply skipped.
  const EnterFailure failure = enterFailure(code);
  if (done) done(failure.kind, failure.text);
}

TBScannerController::TBScannerController() = default;

// Cancels the timer and the observer directly, without weakSelf(): shared_from_this() can no
// longer be used once destruction has begun.
TBScannerController::~TBScannerController() {
  stopScanEnterConferenceTimer();
  stopObservingForeground();
}

// shared_from_this() yields a pointer to a base class, hence the cast. The screen must already be
// owned by a shared_ptr, so this can't be called from the constructor.
std::weak_ptr<TBScannerController> TBScannerController::weakSelf() {
  return std::dynamic_pointer_cast<TBScannerController>(shared_from_this());
}

void TBScannerController::initViews() {
  TBBaseViewController::initViews();
  setTitle(platform::localized("ButtonScanQRCode"));
  isScannerConnected_ = false;
  // Makes the first appearance build the capture.
  isRefresh_ = true;
  bCancelScan_ = false;
  scanEnterConferenceTimer_ = 0;
  nTimerCount_ = 0;
  setBackButton();
}

void TBScannerController::initService() {
  TBBaseViewController::initService();
  TBScannerService::sharedInstance()->setDelegate(weakSelf());
}

void TBScannerController::viewWillAppear(bool animated) {
  TBBaseViewController::viewWillAppear(animated);
  // Registered before the capture is set up, so that the service can already report when the first
  // code is read. viewWillDisappear undoes both steps.
  TBScannerService::sharedInstance()->addDelegateToRemoteCltService();
  TC_FLOG << "scan delegate is start";
  setupCapture();
}

void TBScannerController::viewWillDisappear(bool animated) {
  TBBaseViewController::viewWillDisappear(animated);
  TBScannerService::sharedInstance()->removeDelegateFromRemoteCltService();
  TC_FLOG << "scan delegate is stop";
  tearDownCapture();
}

void TBScannerController::setupCapture() {
  // Reads the flag and clears it in one step, so it counts for this one appearance and a later one
  // is judged afresh.
  const bool backFromCameraPage = std::exchange(cameraPageOver_, false);
  // Below version 7.0 no permission is asked for and the capture is built straight away. A version
  // that can't be read counts as 0 and goes the same way.
  if (systemVersion() >= 7.0) {
    switch (platform::CameraAuthorization::shared().status()) {
      case platform::CameraAuthorizationStatus::Restricted:
      case platform::CameraAuthorizationStatus::Denied: {
        TC_FLOG << " video denied";
        std::weak_ptr<TBScannerController> weak = weakSelf();
        if (backFromCameraPage) {
          // Still refused, and the person has gone back from the page: pushing it again would
          // leave no way out but allowing the camera. Back goes on to where pairing began.
          platform::ui_clock::soon([weak] {
            if (auto self = weak.lock()) self->returnToOpener();
          });
          // Leaves before the capture is built and the foreground observer added, as this screen
          // is about to be popped.
          return;
        }
        // After the navigation has put this screen in place: a push from inside its
        // appearance would land beneath it.
        platform::ui_clock::soon([weak] {
          if (auto self = weak.lock()) self->openCameraPermissionPage();
        });
        break;
      }
      case platform::CameraAuthorizationStatus::NotDetermined: {
        std::weak_ptr<TBScannerController> weak = weakSelf();
        // The answer may come long after this call, so it is posted to the main loop and looks the
        // screen up again there. A granted answer needs no work: the capture has been built below
        // in the meantime.
        platform::CameraAuthorization::shared().requestAccess([weak](bool granted) {
          platform::MainLoop::shared().post([weak, granted] {
            auto self = weak.lock();
            if (self && !granted) self->openCameraPermissionPage();
          });
        });
        break;
      }
      case platform::CameraAuthorizationStatus::Authorized:
        break;
    }
  }
  // The capture is built even while the permission page opens.
  if (isRefresh_) {
    // tearDownCapture has stopped the reader and taken the preview out, and an appearance brings
    // them back only through this rebuild. A page that returns here must therefore call
    // setIsRefresh(true) first, as TBCameraNoPermissions does.
    buildCapture();
    isRefresh_ = false;
  }
  observeForeground();
}

void TBScannerController::openCameraPermissionPage() {
  auto* navi = navigationController();
  if (!navi) return;
  auto page = std::make_shared<TBCameraNoPermissions>();
  navi->pushViewController(page, true);
  // Set only if the page really ended up on top. Otherwise the next appearance would be mistaken
  // for a return from it, and a refused camera would send the user back to the opener.
  cameraPageOver_ = navi->topViewController() == page;
}

void TBScannerController::returnToOpener() {
  auto* navi = navigationController();
  // Only while this screen is still the one shown: it may have been left another way meanwhile.
  if (!navi || navi->topViewController().get() != this) return;
  const auto& stack = navi->viewControllers();
  // With fewer than two screens there is nothing to go back to, and the index size() - 2 below
  // would wrap round.
  if (stack.size() < 2) return;
  TC_FLOG << "camera refused, back to " << stack[stack.size() - 2]->className();
  navi->popViewController(true);
}

// Makes a new reader, scan view and preview in place of the old ones. The reader starts last, once
// its delegate, preview and scan area are set.
void TBScannerController::buildCapture() {
  capture_ = std::make_shared<platform::BarcodeReader>();
  capture_->setCameraPosition(platform::BarcodeReader::CameraPosition::Back);
  capture_->setFocusMode(platform::BarcodeReader::FocusMode::ContinuousAutoFocus);
  capture_->setRotation(90);

  auto root = view();
  // The old scan view has to leave the view tree first, or each rebuild would lay another one over
  // it.
  if (boxView_) {
    boxView_->cancelAnimate();
    boxView_->removeFromSuperview();
  }
  const Rect screen = platform::Screen::mainScreen().bounds();
  boxView_ = std::make_shared<BoxView>(Rect(0, 0, screen.width(), screen.height()));
  boxView_->setBackgroundColor(platform::Color::clear());
  boxView_->scanAnimate(boxView_->scanImageView());
  root->addSubview(boxView_);

  capture_->setDelegate(weakSelf());
  if (preview_) root->layer().removeSublayer(preview_.get());
  preview_ = std::make_shared<CameraPreviewSublayer>(capture_->previewLayer());
  preview_->setFrame(root->bounds());
  // Index 0 puts the camera picture beneath the scan view, whose clear background lets it show
  // through.
  root->layer().insertSublayer(preview_, 0);

  // Codes are read inside the scan window only: its frame in the camera picture, which
  // fills the screen's view.
  const Rect rim = boxView_->rimView()->frame();
  const Rect bounds = root->bounds();
  // Each edge is a fraction of the view's size: in a view 360 wide, a window at x 60 and 240 wide
  // gives 0.167 and 0.667. The rim view's frame must be final by now, as the area is not worked
  // out again until the next rebuild.
  capture_->setScanArea(platform::NormalizedRect{rim.origin.x / bounds.width(), rim.origin.y / bounds.height(),
                                                 rim.width() / bounds.width(), rim.height() / bounds.height()});
  startReader();
}

// Stops the parts but keeps the objects, so capture_ and boxView_ still point to the old ones
// until buildCapture replaces them. The view is touched only if it has been loaded.
void TBScannerController::tearDownCapture() {
  if (capture_) capture_->stop();
  if (boxView_) boxView_->cancelAnimate();
  if (preview_ && isViewLoaded()) view()->layer().removeSublayer(preview_.get());
  stopObservingForeground();
}

void TBScannerController::observeForeground() {
  // Appearing twice must not leave two observers, which would show the no-network alert twice.
  stopObservingForeground();
  std::weak_ptr<TBScannerController> weak = weakSelf();
  foregroundObserver_ = platform::Application::shared().addObserver(
      platform::app_notification::kWillEnterForeground, [weak](const std::string&) {
        auto self = weak.lock();
        if (!self) return;
        if (!Tool::haveNetworkAvailable()) {
          self->showNoNetworkAlert();
          return;
        }
        // Set by showNoNetworkAlert. Someone who went to the Wi-Fi settings and comes back with a
        // network gets the reader started here, since that button of the alert doesn't start it
        // itself.
        if (self->isReStartCapture_) {
          self->startReader();
          self->isReStartCapture_ = false;
        }
      });
}

void TBScannerController::stopObservingForeground() {
  // 0 means no observer, which lets this run any number of times: before adding, on disappearing
  // and in the destructor.
  if (!foregroundObserver_) return;
  platform::Application::shared().removeObserver(foregroundObserver_);
  foregroundObserver_ = 0;
}

void TBScannerController::startReader() {
  if (!capture_) return;
  // barcodeReaderDidRead takes the delegate away, so it must be put back before each start or the
  // next code would go unheard.
  capture_->setDelegate(weakSelf());
  capture_->start();
  // Scanning again means no pairing is under way, so dismissSelf works once more.
  isScannerConnected_ = false;
}

void TBScannerController::barcodeReaderDidRead(platform::BarcodeReader&, const std::string& text) {
  if (!capture_) return;
  // Cut off first, so that a second picture of the same code can't begin another connection while
  // this one is being handled.
  capture_->setDelegate({});
  // From here back does nothing until startReader clears the flag.
  isScannerConnected_ = true;
  TC_FLOG << " 扫描结果 =" << TBScannerService::printable(text);
  Tool::vibrate();
  capture_->stop();
  TC_FLOG << "capture stop.";
  bCancelScan_ = false;
  // The timer and the overlay are in place before the service is called. An answer given during
  // the call itself would otherwise find nothing to stop, and the wait would then start after its
  // own end.
  startScanEnterConferenceTimer();
  showLoading();
  auto service = TBScannerService::sharedInstance();
  // Drops a binding left from an earlier attempt before the new one is made.
  service->unBindFromBox();
  service->connectBoxEnterType(text, TCTVBoxCache::sharedVideoCache().lEnterType());
}

void TBScannerController::showLoading() {
  auto hud = showLoadingProgressWithMsg(*view(), platform::localized("MessageLoading"));
  // The relay stands between the overlay and the screen, so that the overlay's strong hold on its
  // listener doesn't keep the screen alive.
  if (hud) hud->setDelegateExtension(std::make_shared<HudTapRelay>(weakSelf()));
}

void TBScannerController::hideLoading() {
  if (boxView_) hideHUDProgress(*boxView_->rimView());
  hideHUDProgress(*view());
}

void TBScannerController::startScanEnterConferenceTimer() {
  // One wait at a time: a running timer is cancelled and its count goes back to 0, so each wait
  // has its full sixty ticks.
  stopScanEnterConferenceTimer();
  std::weak_ptr<TBScannerController> weak = weakSelf();
  scanEnterConferenceTimer_ = platform::MainLoop::shared().postRepeating(std::chrono::seconds(1), [weak] {
    if (auto self = weak.lock()) self->scanEnterConferenceTick();
  });
}

void TBScannerController::stopScanEnterConferenceTimer() {
  // 0 means no wait is running. The count rises only while a timer runs, so it is already 0 in
  // that case, and callers may stop the wait twice.
  if (!scanEnterConferenceTimer_) return;
  TC_FLOG << "stopScanEnterConferenceTimer！";
  platform::MainLoop::shared().cancel(scanEnterConferenceTimer_);
  scanEnterConferenceTimer_ = 0;
  nTimerCount_ = 0;
}

// Ticks 1 to 4 only count; tick 5 lets a tap on the overlay cancel; tick 60 ends the wait. The
// count rises by one each time, so the test for equality can't step over kCancelTick.
void TBScannerController::scanEnterConferenceTick() {
  ++nTimerCount_;
  if (nTimerCount_ == kCancelTick) bCancelScan_ = true;
  if (nTimerCount_ < kTimeoutTick) return;
  // The timer repeats, so it must be stopped before either way out, or tick 61 would run this
  // ending again.
  stopScanEnterConferenceTimer();
  if (TCTVBoxCache::sharedVideoCache().isEnterConference()) {
    // Entered although the answer never reached this screen: open the box screens rather
    // than leave the overlay up and back ignored.
    TC_FLOG << "scanEnterConference timeout, already entered";
    onEnterConference();
    return;
  }
  TC_FLOG << "scanEnterConference timeout";
  TBScannerService::sharedInstance()->unBindFromBox();
  restartCapture();
  showTipMessage(platform::localized("scanEnterConferenceTimeout"));
}

void TBScannerController::hudViewWasTapped() {
  // Taps in the first seconds are ignored, to give the box time to answer. After the fifth tick a
  // tap drops the binding and scans again.
  if (!bCancelScan_) return;
  TC_FLOG << "hudViewWasTapped cancel";
  TBScannerService::sharedInstance()->unBindFromBox();
  restartCapture();
}

// The common way back to scanning: it ends the wait, removes the overlay and starts the existing
// reader without rebuilding it. The first two steps do no harm when already done, so handlers that
// have ended the wait themselves can still call it.
void TBScannerController::restartCapture() {
  stopScanEnterConferenceTimer();
  hideLoading();
  startReader();
  TC_FLOG << "startCapture.";
}

void TBScannerController::showNoNetworkAlert() {
  // Tells the foreground observer to start the reader when the user comes back with a network.
  isReStartCapture_ = true;
  auto alert = AlertController::initWithTitleMessageViewController("", platform::localized("MessageNoNetWrok"),
                                                                   weakSelf());
  std::weak_ptr<TBScannerController> weak = weakSelf();
  alert->addButtonType(AlertChoice::itemWithLabelAction(platform::localized("Cancel"),
                                                        [weak] {
                                                          // Cancel opens no settings, so no return to the
                                                          // foreground will follow from it; the reader is
                                                          // started here instead.
                                                          if (auto self = weak.lock()) self->startReader();
                                                        }),
                       AlertChoiceType_Cancel);
  alert->addButtonType(AlertChoice::itemWithLabelAction(platform::localized("ButtonGoToSetting"), [] { Tool::openSettingWifi(); }),
                       AlertChoiceType_Destructive);
  alert->show();
}

void TBScannerController::onInvalidNetwork() {
  stopScanEnterConferenceTimer();
  hideLoading();
  showNoNetworkAlert();
  // Puts the reader back on while the alert is up, and clears isScannerConnected_ so that back
  // works again.
  restartCapture();
}

void TBScannerController::showErrorAndRestart(const std::string& text) {
  showTipMessage(text);
  std::weak_ptr<TBScannerController> weak = weakSelf();
  // Leaves the tip up for 2 s before the next scan, so that the same code, still in front of the
  // camera, doesn't bring the same error at once. After a read, back stays ignored until the
  // restart. The screen may be gone by then, hence the weak pointer.
  platform::ui_clock::after(kRestartDelay, [weak] {
    if (auto self = weak.lock()) self->restartCapture();
  });
}

void TBScannerController::onShowErrorMessage(const std::string& text) {
  stopScanEnterConferenceTimer();
  hideLoading();
  TC_FLOG << "onShowErrorMessage:" << text;
  // The failed attempt's binding is dropped now, not after the delay, so the box is released while
  // the tip is showing.
  TBScannerService::sharedInstance()->unBindFromBox();
  showErrorAndRestart(text);
}

// Reached from the service's answer and also from the sixtieth tick, when the cache says the
// conference was entered but no answer came. The overlay is taken down before the box screens open
// over this one.
void TBScannerController::onEnterConference() {
  stopScanEnterConferenceTimer();
  hideLoading();
  TCNavigation::shared()->showTvBoxMainWithCurrent(this);
}

// Ends the wait first, whatever the code, so that the timeout can't fire while an alert waits for
// the user. The kind then decides how scanning resumes: by itself after a delay, after the alert
// is acknowledged, or according to the user's choice.
void TBScannerController::onShowEnterConferenceFailed(std::int64_t code) {
  stopScanEnterConferenceTimer();
  hideLoading();
  const EnterFailure failure = enterFailure(code);
  TC_FLOG << "onShowEnterConferenceFailed:" << code << " kind:" << failure.kind;
  auto service = TBScannerService::sharedInstance();
  std::weak_ptr<TBScannerController> weak = weakSelf();
  switch (failure.kind) {
    // Code 5, for example, is kind 0: its text appears as a tip and scanning restarts 2 s later.
    case 0:
      service->unBindFromBox();
      onShowErrorMessage(failure.text);
      return;
    case 1: {
      service->unBindFromBox();
      auto alert = TCAlertView::titleMessageCancelButtonTitleOtherButtonTitles("", failure.text,
                                                                               platform::localized("MessageIKnow"),
                                                                               std::nullopt);
      // There is one button, so the answer's value doesn't matter. Scanning waits for it, because
      // a box in use would just be read again behind the alert.
      alert->setAlertBlock([weak](bool) {
        if (auto self = weak.lock()) self->restartCapture();
      });
      alert->show();
      return;
    }
    // Kind 2, which the table gives to code 1004. The binding is kept here, unlike in the other
    // two cases, because taking control goes on with the same box through enterConference. The
    // message is fixed: a new kind 2 row would show this text and not its own.
    default: {
      auto alert = TCAlertView::titleMessageCancelButtonTitleOtherButtonTitles(
          "", platform::localized("boxIsUsingConnectOther"), platform::localized("tmpNotControl"),
          platform::localized("getControlPermission"));
      alert->setAlertBlock([weak](bool takeControl) {
        auto self = weak.lock();
        if (!self) return;
        if (takeControl) {
          // The second attempt waits as the first does, so a silent box cannot leave the
          // screen stuck with back ignored.
          self->bCancelScan_ = false;
          self->startScanEnterConferenceTimer();
          self->showLoading();
          TBScannerService::sharedInstance()->enterConference(1);
          return;
        }
        TC_FLOG << "tmpNotControl";
        // Refusing control gives up the box, so the binding kept for the question is dropped now.
        TBScannerService::sharedInstance()->unBindFromBox();
        self->restartCapture();
      });
      alert->show();
      return;
    }
  }
}

// Does nothing between a read and the next startReader: leaving then would abandon a connection
// half made. The way out in that time is a tap on the overlay after the fifth tick, or the
// timeout.
void TBScannerController::dismissSelf() {
  if (isScannerConnected_) return;
  TC_FLOG << "scan dismissSelf";
  TBScannerService::sharedInstance()->unBindFromBox();
  TBBaseViewController::dismissSelf();
  TCNavigation::shared()->showMainViewController(this);
}

void TBCameraNoPermissions::initViews() {
  TBBaseViewController::initViews();
  const Rect screen = platform::Screen::mainScreen().bounds();
  const double S = screen.height();
  // Where the top layout guide ends in the view: the bar's bottom when the view lies under
  // it, its own top when the stack places it below an opaque bar.
  const double guide = topLayoutGuideLength();
  auto label = std::make_shared<platform::Label>();
  label->setText(platform::localized("MessageSetCameraPermissions"));
  label->setBackgroundColor(platform::Color::clear());
  label->setTextColor(platform::Color::black());
  label->setFont(platform::Font::systemFontOfSize(18));
  label->setTextAlignment(platform::TextAlignment::Left);
  label->setNumberOfLines(4);
  label->setMinimumScaleFactor(0.5);
  // Offsets scale with the screen's height while the label's own height stays 80. With a height of
  // 640 and a guide of 64 the label starts at about 160 and ends at 240, and the button below
  // starts at about 290.
  label->setFrame(Rect(20, guide + S * 288 / 1921, screen.width() - 40, 80));
  view()->addSubview(label);

  auto button = UIButtonEnlargeEdge::buttonWithType();
  button->setTitleForState(platform::localized("ButtonGoToSetting"), platform::ControlState::Normal);
  button->setTitleColorForState(TCThemeHelper::sharedGTThemeHelper().getTvBoxSettingBtnColor(),
                                platform::ControlState::Normal);
  button->titleLabel()->setMinimumScaleFactor(0.6);
  // A picture that can't be found gives a null image instead of being dereferenced; the button
  // then has no background for that state but keeps its title and action.
  auto stretchable = [](const char* name) -> std::shared_ptr<const platform::Image> {
    auto image = TCResourceImage::tvboxImageNamed(name);
    if (!image) return nullptr;
    return std::make_shared<const platform::Image>(image->stretchableImageWithLeftCapWidthTopCapHeight(0, 2));
  };
  button->setBackgroundImageForState(stretchable("button_normal"), platform::ControlState::Normal);
  button->setBackgroundImageForState(stretchable("button_press"), platform::ControlState::Highlighted);
  button->setFrame(Rect(20, label->frame().maxY() + S * 150 / 1921, screen.width() - 40, 40));
  // The view holds the button and the button holds this handler, so a strong pointer here would
  // keep the page alive in a circle. weak_from_this() gives the base type, hence the cast in the
  // handler.
  std::weak_ptr<platform::ViewController> weak = weak_from_this();
  button->addTargetActionForControlEvents(
      [weak](platform::Control&) {
        if (auto self = std::dynamic_pointer_cast<TBCameraNoPermissions>(weak.lock())) self->setting();
      },
      platform::ControlEvent::TouchUpInside);
  view()->addSubview(button);
}

void TBCameraNoPermissions::setting() {
  platform::SystemUrlOpener::shared().openUrl(systemVersion() >= 8.0 ? platform::SystemUrlOpener::kOpenSettingsURL
                                                                    : "prefs:root=WIFI");
}

// More than a lookup: it also marks the screen it finds, so its next appearance rebuilds the
// capture. The search runs from the bottom of the stack and gives null without a navigation
// controller or a pairing screen.
std::shared_ptr<TBScannerController> TBCameraNoPermissions::getScannerController() {
  auto* navi = navigationController();
  if (!navi) return nullptr;
  for (const auto& vc : navi->viewControllers()) {
    if (auto scanner = std::dynamic_pointer_cast<TBScannerController>(vc)) {
      scanner->setIsRefresh(true);
      return scanner;
    }
  }
  return nullptr;
}

void TBCameraNoPermissions::dismissSelf() {
  TBBaseViewController::dismissSelf();
  TC_FLOG << " go to ScanViewController:";
  // Called for its side effect, and before the pop: the pairing screen reads isRefresh_ as it
  // appears. It then rebuilds its capture or, if the camera is still refused, goes back to its
  // opener.
  getScannerController();
  dismissViewController(true);
  if (auto* navi = navigationController()) navi->popViewController(true);
}

// Stores a factory under each name, so a screen is built when the registry calls for it and not at
// start-up. The strings are the lookup keys: renaming one breaks whoever opens the screen by that
// name.
void registerBoxPairingScreens() {
  TCScreenRegistry::registerScreen("TBScannerController", [] { return std::make_shared<TBScannerController>(); });
  TCScreenRegistry::registerScreen("TBSettingBaseViewController",
                                   [] { return std::make_shared<TBSettingBaseViewController>(); });
}
