#pragma once

#include <functional>
#include <memory>

#include "platform/ui/label.h"
#include "platform/ui/scroll_view.h"

namespace platform {

// The pull-to-refresh header of a scroll view: it sits just above the content; a drag that
// pulls the content down by at least its height and lets go starts refreshing, which keeps
// the header in view (top inset grown by its height) and runs the action once. The owner
// ends it with endRefreshing. With automaticallyChangeAlpha, its alpha follows the pull
// (0 at rest, 1 once pulled its full height or while refreshing). Main thread only.
class RefreshHeader : public View, public ScrollViewDelegate {
 public:
  enum class State { Idle, Pulling, Refreshing };
  static constexpr double kHeight = 54;

  // A header that runs `action` each time refreshing starts.
  static std::shared_ptr<RefreshHeader> headerWithRefreshingBlock(std::function<void()> action);
  explicit RefreshHeader(std::function<void()> action);
  std::string kind() const override { return "RefreshHeader"; }

  // Puts the header on `scrollView` (replacing one it already carries) and lets drags pull
  // the content even when it fits.
  void attachTo(const std::shared_ptr<ScrollView>& scrollView);
  // The header attached to a scroll view, if any.
  static std::shared_ptr<RefreshHeader> headerOf(const ScrollView& scrollView);

  State state() const { return state_; }
  bool isRefreshing() const { return state_ == State::Refreshing; }
  // Starts refreshing as a pull would; nothing when already refreshing.
  void beginRefreshing();
  // Gives the inset back and rests; nothing when not refreshing.
  void endRefreshing();
  bool automaticallyChangeAlpha() const { return autoAlpha_; }
  void setAutomaticallyChangeAlpha(bool a);
  // How far the content is pulled, as a part of the header's height.
  double pullingPercent() const { return percent_; }
  std::shared_ptr<Label> stateLabel() const { return stateLabel_; }

  void scrollViewDidScroll(ScrollView& scrollView) override;

 private:
  void setState(State s);

  std::function<void()> action_;
  std::weak_ptr<ScrollView> scrollView_;
  std::shared_ptr<Label> stateLabel_;
  State state_ = State::Idle;
  bool autoAlpha_ = false;
  double percent_ = 0;
};

}  // namespace platform
