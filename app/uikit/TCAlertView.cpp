/*
 * Turns a click on a platform alert into one yes or no callback. The click goes from the platform
 * to the relay, then to the alert that owns it, then to the block. RelayHolder is the first base,
 * so the relay exists before the platform alert's constructor receives it.
 */
#include "app/uikit/TCAlertView.h"

namespace tc_alert_detail {
void Relay::alertViewClickedButtonAtIndex(platform::AlertView&, int index) {
  if (owner) owner->alertViewClickedButtonAtIndex(index);
}
}  // namespace tc_alert_detail

namespace {
std::vector<std::string> otherTitles(const std::optional<std::string>& other) {
  return other ? std::vector<std::string>{*other} : std::vector<std::string>{};
}
}  // namespace

TCAlertView::TCAlertView(std::string title, std::string message, std::optional<std::string> cancelButtonTitle,
                         std::optional<std::string> otherButtonTitle)
    : platform::AlertView(std::move(title), std::move(message), relay, std::move(cancelButtonTitle),
                          otherTitles(otherButtonTitle)) {
  // Until this line runs the owner is null, and the relay drops any click.
  relay->owner = this;
}

std::shared_ptr<TCAlertView> TCAlertView::titleMessageCancelButtonTitleOtherButtonTitles(
    std::string title, std::string message, std::optional<std::string> cancelButtonTitle,
    std::optional<std::string> otherButtonTitle) {
  return std::make_shared<TCAlertView>(std::move(title), std::move(message), std::move(cancelButtonTitle),
                                       std::move(otherButtonTitle));
}

void TCAlertView::alertViewClickedButtonAtIndex(int index) {
  if (!alertBlock_) return;
  // Without a cancel button the only button is the other one, and it means yes.
  alertBlock_(index != cancelButtonIndex());
}
