#pragma once

#include <memory>
#include <string>

#include "app/box/pairing/TBSettingController.h"

namespace platform {
class ImageView;
class Label;
}  // namespace platform

// The download address of the scanned box code (never the box id) as a QR code that
// another phone can scan from this screen. Nothing shows before a code was scanned or when
// the address does not fit a QR code. Main thread only.
class TBMakeQtCodeController : public TBSettingController {
 public:
  static constexpr int kSide = 250;

  std::string className() const override { return "TBMakeQtCodeController"; }

  void viewDidLoad() override;
  void dismissSelf() override;

  std::shared_ptr<platform::ImageView> imageView() const { return imageView_; }
  std::shared_ptr<platform::ImageView> frameView() const { return frameView_; }
  std::shared_ptr<platform::Label> caption() const { return caption_; }

 private:
  std::shared_ptr<platform::ImageView> imageView_;
  std::shared_ptr<platform::ImageView> frameView_;
  std::shared_ptr<platform::Label> caption_;
};
