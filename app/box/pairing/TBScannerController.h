#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/box/services/TBScannerService.h"
#include "app/uikit/TBBaseViewController.h"
#include "app/uikit/TCNavigation.h"
#include "platform/media/barcode_reader.h"

class BoxView;

namespace platform {
class Sublayer;
}

// The pairing screen: reads the box's QR code with the back camera, hands the text to the
// pairing service and waits (one-second ticks, cancellable from the fifth, given up at the
// sixtieth) for the box to enter its conference, then opens the box screens; on failure it
// says why and scans again. Main thread only: the reader, the service and the camera
// permission answer all reach it on the main loop.
class TBScannerController : public TBBaseViewController,
                            public TBScannerServiceDelegete,
                            public platform::BarcodeReaderDelegate,
                            public TCScannerScreen {
 public:
  static constexpr int kCancelTick = 5;
  static constexpr int kTimeoutTick = 60;
  static constexpr double kRestartDelay = 2.0;

  // What an enter failure does: 0 a tip and a new scan 2 s later, 1 an alert to acknowledge,
  // 2 the question whether to take the box over.
  struct EnterFailure {
    int kind = 0;
    std::string text;
  };

  TBScannerController();
  ~TBScannerController() override;
  std::string className() const override { return "TBScannerController"; }

  void initViews() override;
  void initService() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void dismissSelf() override;

  bool isRefresh() const { return isRefresh_; }
  void setIsRefresh(bool refresh) override { isRefresh_ = refresh; }
  bool isScannerConnected() const { return isScannerConnected_; }
  bool bCancelScan() const { return bCancelScan_; }
  int nTimerCount() const { return nTimerCount_; }
  bool hasWaitTimer() const { return scanEnterConferenceTimer_ != 0; }
  std::shared_ptr<platform::BarcodeReader> capture() const { return capture_; }
  std::shared_ptr<BoxView> boxView() const { return boxView_; }

  // The reader.
  void barcodeReaderDidRead(platform::BarcodeReader& reader, const std::string& text) override;
  // The pairing service.
  void onInvalidNetwork() override;
  void onShowErrorMessage(const std::string& text) override;
  void onEnterConference() override;
  void onShowEnterConferenceFailed(std::int64_t code) override;
  // A tap on the loading overlay.
  void hudViewWasTapped();

  // The enter-failure table; the callback runs at once.
  static void getEnterConferenceErrorCodeCompletionHandler(std::int64_t code,
                                                           const std::function<void(int kind, const std::string&)>& done);
  static EnterFailure enterFailure(std::int64_t code);

 private:
  void setupCapture();
  void buildCapture();
  void tearDownCapture();
  void openCameraPermissionPage();
  void returnToOpener();
  void observeForeground();
  void stopObservingForeground();
  void startScanEnterConferenceTimer();
  void stopScanEnterConferenceTimer();
  void scanEnterConferenceTick();
  void restartCapture();
  void startReader();
  void hideLoading();
  void showLoading();
  void showNoNetworkAlert();
  void showErrorAndRestart(const std::string& text);
  std::weak_ptr<TBScannerController> weakSelf();

  std::shared_ptr<platform::BarcodeReader> capture_;
  std::shared_ptr<BoxView> boxView_;
  std::shared_ptr<platform::Sublayer> preview_;
  bool isRefresh_ = true;
  bool isScannerConnected_ = false;
  bool isReStartCapture_ = false;
  bool bCancelScan_ = false;
  std::uint64_t scanEnterConferenceTimer_ = 0;
  int nTimerCount_ = 0;
  std::uint64_t foregroundObserver_ = 0;
  // The camera-permission page this screen pushed lies over it: the next appearance is the
  // way back from that page.
  bool cameraPageOver_ = false;
};

// Tells the user the camera may not be used and opens the system settings; back returns to
// the pairing screen and has it rebuild its capture (the pairing screen goes back on to where
// it was opened from while the camera is still refused). Main thread only.
class TBCameraNoPermissions : public TBBaseViewController {
 public:
  std::string className() const override { return "TBCameraNoPermissions"; }
  void initViews() override;
  void dismissSelf() override;
  // The button's action.
  void setting();
  // The first pairing screen in the stack, marked for a rebuild.
  std::shared_ptr<TBScannerController> getScannerController();
};

// Registers the pairing screen with the screen registry; the application's entry calls it at
// start-up.
void registerBoxPairingScreens();
