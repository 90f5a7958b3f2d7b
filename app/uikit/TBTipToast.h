#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/geometry.h"

class UIButtonEnlargeEdge;

namespace platform {
class View;
}

// The box screens' queued-tip strip: takes the oldest queued text, shows it with the
// "info_yellow" picture for 3 s (a one-shot timer re-armed per text) and goes on until the
// queue is empty, then removes the strip. A start while a sequence runs changes nothing.
// Every sequence makes a fresh strip, added to the view `parent` answers at that moment.
// Made with make_shared (its timer holds it weakly). Main thread only; the timer runs on
// the main loop and is cancelled when the toast goes.
class TBTipToast : public std::enable_shared_from_this<TBTipToast> {
 public:
  static constexpr double kTipSeconds = 3.0;

  using TipSource = std::function<std::optional<std::string>()>;
  using Parent = std::function<std::shared_ptr<platform::View>()>;

  TBTipToast(Parent parent, TipSource source);
  ~TBTipToast();
  TBTipToast(const TBTipToast&) = delete;
  TBTipToast& operator=(const TBTipToast&) = delete;

  void beginTipDelayToast(const platform::Rect& frame);
  void exitTipDelayToast();
  void setTipDelayToastText(const std::string& text);
  void showNextTipDelayToast();
  // The strip, made (and added to the parent) on first use; none without a parent.
  std::shared_ptr<UIButtonEnlargeEdge> messageLabel();

  bool isRunning() const { return running_; }
  bool hasPendingTimer() const { return timer_ != 0; }
  std::shared_ptr<UIButtonEnlargeEdge> currentMessageLabel() const { return strip_; }

 private:
  void armTimer();
  void cancelTimer();

  Parent parent_;
  TipSource source_;
  std::shared_ptr<UIButtonEnlargeEdge> strip_;
  std::uint64_t timer_ = 0;
  bool running_ = false;
};
