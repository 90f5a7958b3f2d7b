#include "platform/media/barcode_reader.h"

#include <vector>

#include "platform/foundation/device.h"
#include "platform/runloop/dispatch_queue.h"
#include "platform/runloop/main_loop.h"

namespace platform {

// State shared with the decoding queue and the deliveries posted to the main loop, which
// hold it weakly: a reader destroyed in between delivers nothing.
struct BarcodeReader::Core {
  mutable std::mutex mutex;
  BarcodeReader* owner = nullptr;  // cleared by the destructor, read on the main thread
  CameraPosition position = CameraPosition::Back;
  FocusMode focus = FocusMode::ContinuousAutoFocus;
  int rotation = 0;
  NormalizedRect area;
  std::weak_ptr<BarcodeReaderDelegate> delegate;
  bool running = false;
  // Grows at each start and stop, so codes of an earlier run are not delivered.
  std::uint64_t run = 0;
  std::uint64_t lastSerial = 0;  // the last frame queued in this run
};

BarcodeReader::BarcodeReader()
    : core_(std::make_shared<Core>()),
      preview_(std::make_shared<CameraPreviewLayer>()),
      queue_(std::make_unique<DispatchQueue>("BarcodeReader")) {
  core_->owner = this;
}

BarcodeReader::~BarcodeReader() {
  stop();
  std::lock_guard<std::mutex> lock(core_->mutex);
  core_->owner = nullptr;
}

BarcodeReader::CameraPosition BarcodeReader::cameraPosition() const {
  std::lock_guard<std::mutex> lock(core_->mutex);
  return core_->position;
}

void BarcodeReader::setCameraPosition(CameraPosition p) {
  std::lock_guard<std::mutex> lock(core_->mutex);
  core_->position = p;
}

BarcodeReader::FocusMode BarcodeReader::focusMode() const {
  std::lock_guard<std::mutex> lock(core_->mutex);
  return core_->focus;
}

void BarcodeReader::setFocusMode(FocusMode m) {
  std::lock_guard<std::mutex> lock(core_->mutex);
  core_->focus = m;
}

int BarcodeReader::rotation() const {
  std::lock_guard<std::mutex> lock(core_->mutex);
  return core_->rotation;
}

void BarcodeReader::setRotation(int degrees) {
  std::lock_guard<std::mutex> lock(core_->mutex);
  core_->rotation = degrees;
}

NormalizedRect BarcodeReader::scanArea() const {
  std::lock_guard<std::mutex> lock(core_->mutex);
  return core_->area;
}

void BarcodeReader::setScanArea(const NormalizedRect& area) {
  std::lock_guard<std::mutex> lock(core_->mutex);
  core_->area = area;
}

std::shared_ptr<BarcodeReaderDelegate> BarcodeReader::delegate() const {
  std::lock_guard<std::mutex> lock(core_->mutex);
  return core_->delegate.lock();
}

void BarcodeReader::setDelegate(const std::weak_ptr<BarcodeReaderDelegate>& d) {
  std::lock_guard<std::mutex> lock(core_->mutex);
  core_->delegate = d;
}

bool BarcodeReader::isRunning() const {
  std::lock_guard<std::mutex> lock(core_->mutex);
  return core_->running;
}

bool BarcodeReader::canCapture() const {
  // Only a back camera exists on the phone stand-in.
  return cameraPosition() == CameraPosition::Back && Device::current().hasBackCamera() &&
         CameraAuthorization::shared().status() == CameraAuthorizationStatus::Authorized;
}

void BarcodeReader::start() {
  {
    std::lock_guard<std::mutex> lock(core_->mutex);
    if (core_->running) return;
    core_->running = true;
    ++core_->run;
    core_->lastSerial = 0;
  }
  std::weak_ptr<Core> weak = core_;
  sceneToken_ = CameraScene::shared().addObserver([this, weak](const CameraScene::Frame& frame) {
    // The scene may call after removeObserver() returned (it calls a snapshot of its
    // observers); the weak core tells whether this reader still exists.
    auto core = weak.lock();
    if (!core) return;
    std::lock_guard<std::mutex> lock(core->mutex);
    if (core->owner != this) return;
    queueFrameLocked(frame);
  });
  auto frame = CameraScene::shared().current();
  std::lock_guard<std::mutex> lock(core_->mutex);
  queueFrameLocked(frame);
}

void BarcodeReader::stop() {
  {
    std::lock_guard<std::mutex> lock(core_->mutex);
    if (!core_->running) return;
    core_->running = false;
    ++core_->run;
  }
  CameraScene::shared().removeObserver(sceneToken_);
  sceneToken_ = 0;
}

void BarcodeReader::queueFrameLocked(const CameraScene::Frame& frame) {
  if (!core_->running || frame.serial <= core_->lastSerial) return;
  // A picture the camera may not take yet is not seen: it is read once access is granted.
  if (!frame.empty() && (core_->position != CameraPosition::Back || !Device::current().hasBackCamera() ||
                         CameraAuthorization::shared().status() != CameraAuthorizationStatus::Authorized)) {
    return;
  }
  core_->lastSerial = frame.serial;
  if (frame.empty()) return;
  const std::uint64_t run = core_->run;
  const NormalizedRect area = core_->area;
  std::weak_ptr<Core> weak = core_;
  queue_->async([weak, frame, run, area] {
    std::vector<std::string> codes;
    if (frame.text) codes.push_back(*frame.text);
    else if (frame.held) codes = QRCodeDecoder::decode(*frame.picture);
    else codes = QRCodeDecoder::decode(*frame.picture, area);
    if (codes.empty()) return;
    MainLoop::shared().post([weak, frame, run, codes = std::move(codes)] { deliver(weak, frame.serial, run, codes); });
  });
}

void BarcodeReader::deliver(const std::weak_ptr<Core>& weak, std::uint64_t serial, std::uint64_t run,
                            const std::vector<std::string>& codes) {
  bool read = false;
  for (const auto& code : codes) {
    auto core = weak.lock();
    if (!core) return;
    BarcodeReader* reader;
    std::shared_ptr<BarcodeReaderDelegate> delegate;
    {
      std::lock_guard<std::mutex> lock(core->mutex);
      reader = core->owner;
      delegate = core->delegate.lock();
      // Stopped, restarted, or delegate removed since the frame was decoded.
      if (!reader || !core->running || core->run != run || !delegate) break;
    }
    if (!reader->canCapture()) break;
    read = true;
    delegate->barcodeReaderDidRead(*reader, code);  // may stop or destroy the reader
  }
  if (read) CameraScene::shared().frameWasRead(serial);
}

void BarcodeReader::waitForPendingReads() {
  queue_->sync([] {});
}

}  // namespace platform
