#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/media/camera.h"
#include "platform/media/qr_code.h"

namespace platform {

class BarcodeReader;
class DispatchQueue;

// Hears the codes a reader finds. Called on the main loop.
class BarcodeReaderDelegate {
 public:
  virtual ~BarcodeReaderDelegate() = default;
  virtual void barcodeReaderDidRead(BarcodeReader& reader, const std::string& text) = 0;
};

// The camera picture a screen shows beneath its overlay: a frame in its view and what the
// camera sees. Main thread only.
struct CameraPreviewLayer {
  double x = 0, y = 0, width = 0, height = 0;
  // What is in front of the camera now; nothing while the camera shows nothing.
  std::shared_ptr<const Image> picture() const { return CameraScene::shared().current().picture; }
};

// The capture object of a scanning screen: the back camera with a barcode decoder.
// While it runs with a camera and the permission, each new frame in front of the camera is
// decoded on the reader's own queue, and each code found inside the scan area is handed
// once, on the main loop, to the delegate. Nothing arrives after stop(), once the delegate
// is removed or gone, without a camera or without permission.
// The setters and start/stop belong to the main thread; the decoding queue only reads a
// snapshot taken when a frame arrives (guarded by Core::mutex).
class BarcodeReader {
 public:
  enum class CameraPosition { Back, Front };
  enum class FocusMode { Locked, AutoFocus, ContinuousAutoFocus };

  BarcodeReader();
  // Stops; decoding already under way is dropped on its way to the main loop.
  ~BarcodeReader();
  BarcodeReader(const BarcodeReader&) = delete;
  BarcodeReader& operator=(const BarcodeReader&) = delete;

  CameraPosition cameraPosition() const;
  void setCameraPosition(CameraPosition p);
  FocusMode focusMode() const;
  void setFocusMode(FocusMode m);
  // Degrees the picture is turned before display.
  int rotation() const;
  void setRotation(int degrees);
  // Where codes are read, normalised to the camera picture; the whole picture by default.
  NormalizedRect scanArea() const;
  void setScanArea(const NormalizedRect& area);
  std::shared_ptr<CameraPreviewLayer> previewLayer() const { return preview_; }

  std::shared_ptr<BarcodeReaderDelegate> delegate() const;
  void setDelegate(const std::weak_ptr<BarcodeReaderDelegate>& d);

  // Starting reads the frame already in front of the camera, then each new one.
  void start();
  void stop();
  bool isRunning() const;
  // Whether a started reader sees anything: the camera exists and may be used.
  bool canCapture() const;

  // Waits until the frames handed to the decoder so far are decoded and their codes
  // posted to the main loop (tests; call from the main thread, then pump the loop).
  void waitForPendingReads();

 private:
  struct Core;
  // Hands a frame to the decoding queue when the reader runs and sees. Under core_->mutex.
  void queueFrameLocked(const CameraScene::Frame& frame);
  static void deliver(const std::weak_ptr<Core>& weak, std::uint64_t serial, std::uint64_t run,
                      const std::vector<std::string>& codes);

  std::shared_ptr<Core> core_;
  std::shared_ptr<CameraPreviewLayer> preview_;
  std::unique_ptr<DispatchQueue> queue_;
  std::uint64_t sceneToken_ = 0;
};

}  // namespace platform
