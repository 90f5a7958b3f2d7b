#pragma once

#include <memory>

#include "platform/ui/view_controller.h"

namespace platform {
class Button;
class ImageView;
class Label;
class RingPulseLayer;
class View;
}  // namespace platform

// The joining screen: a disc with the joining method's icon inside expanding rings, "入会中",
// the joining method, and a cancel button that dismisses the screen. It neither starts nor
// watches the joining. Main thread only.
class TCLoadingViewController : public platform::ViewController {
 public:
  static constexpr double kDiscSide = 90;
  static constexpr double kDiscAboveCenter = 45 + 80;
  static constexpr double kRingRadius = 130;
  static constexpr int kRings = 6;
  static constexpr double kSecondsPerRing = 2;
  static constexpr double kRingInterval = 1;

  std::string className() const override { return "TCLoadingViewController"; }
  void viewDidLoad() override;
  void actionCancel();

  std::shared_ptr<platform::Label> labelStatus() const { return labelStatus_; }
  std::shared_ptr<platform::Label> labelStatusType() const { return labelStatusType_; }
  std::shared_ptr<platform::View> disc() const { return disc_; }
  std::shared_ptr<platform::ImageView> icon() const { return icon_; }
  std::shared_ptr<platform::RingPulseLayer> rings() const { return rings_; }
  std::shared_ptr<platform::Button> btnCancel() const { return btnCancel_; }

 private:
  std::shared_ptr<platform::Label> labelStatus_;
  std::shared_ptr<platform::Label> labelStatusType_;
  std::shared_ptr<platform::View> disc_;
  std::shared_ptr<platform::ImageView> icon_;
  std::shared_ptr<platform::RingPulseLayer> rings_;
  std::shared_ptr<platform::Button> btnCancel_;
};
