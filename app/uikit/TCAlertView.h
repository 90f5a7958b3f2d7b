#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/alert_controller.h"

class TCAlertView;

namespace tc_alert_detail {
// Lets the alert be its own delegate: the platform alert takes its delegate at construction,
// before the alert itself can be referred to.
class Relay : public platform::AlertViewDelegate {
 public:
  void alertViewClickedButtonAtIndex(platform::AlertView& view, int index) override;
  TCAlertView* owner = nullptr;  // the alert that owns this relay
};
struct RelayHolder {
  std::shared_ptr<Relay> relay = std::make_shared<Relay>();
};
}  // namespace tc_alert_detail

// A platform alert with a cancel button, at most one other button and one completion
// callback: true when the user chose the other button. Make it with make_shared (the
// platform keeps it alive while it shows). Main thread only.
class TCAlertView : private tc_alert_detail::RelayHolder, public platform::AlertView {
 public:
  using AlertBlock = std::function<void(bool)>;

  TCAlertView(std::string title, std::string message, std::optional<std::string> cancelButtonTitle,
              std::optional<std::string> otherButtonTitle);
  static std::shared_ptr<TCAlertView> titleMessageCancelButtonTitleOtherButtonTitles(
      std::string title, std::string message, std::optional<std::string> cancelButtonTitle,
      std::optional<std::string> otherButtonTitle);

  const AlertBlock& alertBlock() const { return alertBlock_; }
  void setAlertBlock(AlertBlock block) { alertBlock_ = std::move(block); }

  // Runs the callback: false for the cancel button, true for any other.
  void alertViewClickedButtonAtIndex(int index);

 private:
  AlertBlock alertBlock_;
};
