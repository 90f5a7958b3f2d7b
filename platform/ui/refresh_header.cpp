/*
 * Turns pulls on a scroll view into refreshes. attachTo places the header above the content and
 * registers it as a scroll observer, so offset changes reach scrollViewDidScroll, which measures
 * the pull and switches between Idle and Pulling. A release while Pulling calls beginRefreshing,
 * which grows the top inset and runs the action. Scrolling is then ignored until endRefreshing
 * gives the inset back.
 */
#include "platform/ui/refresh_header.h"

#include <algorithm>

#include "platform/foundation/bundle.h"

namespace platform {

namespace {
// The tag a header carries among its scroll view's subviews.
constexpr int kHeaderTag = 0x52465348;  // "RFSH"
}  // namespace

std::shared_ptr<RefreshHeader> RefreshHeader::headerWithRefreshingBlock(std::function<void()> action) {
  return std::make_shared<RefreshHeader>(std::move(action));
}

RefreshHeader::RefreshHeader(std::function<void()> action) : action_(std::move(action)) {
  setTag(kHeaderTag);
  stateLabel_ = std::make_shared<Label>(Rect(0, 0, 0, kHeight));
  stateLabel_->setFont(Font::boldSystemFontOfSize(14));
  stateLabel_->setTextColor(Color::rgb(90, 90, 90));
  stateLabel_->setTextAlignment(TextAlignment::Center);
  addSubview(stateLabel_);
  setState(State::Idle);
}

// Uses shared_from_this, so the header must already be owned by a shared_ptr.
void RefreshHeader::attachTo(const std::shared_ptr<ScrollView>& scrollView) {
  if (!scrollView) return;
  if (auto old = headerOf(*scrollView)) {
    scrollView->removeScrollObserver(old.get());
    old->removeFromSuperview();
  }
  scrollView_ = scrollView;
  const double width = scrollView->bounds().width();
  setFrame(Rect(0, -kHeight, width, kHeight));
  stateLabel_->setFrame(Rect(0, 0, width, kHeight));
  scrollView->addSubview(shared_from_this());
  scrollView->setAlwaysBounceVertical(true);
  scrollView->addScrollObserver(std::static_pointer_cast<RefreshHeader>(shared_from_this()));
}

std::shared_ptr<RefreshHeader> RefreshHeader::headerOf(const ScrollView& scrollView) {
  for (const auto& v : scrollView.subviews()) {
    if (v->tag() == kHeaderTag) {
      if (auto h = std::dynamic_pointer_cast<RefreshHeader>(v)) return h;
    }
  }
  return nullptr;
}

void RefreshHeader::setAutomaticallyChangeAlpha(bool a) {
  autoAlpha_ = a;
  if (state_ != State::Refreshing) setAlpha(autoAlpha_ ? percent_ : 1);
}

void RefreshHeader::setState(State s) {
  state_ = s;
  switch (s) {
    case State::Idle: stateLabel_->setText(localized("下拉可以刷新")); break;
    case State::Pulling: stateLabel_->setText(localized("松开立即刷新")); break;
    case State::Refreshing: stateLabel_->setText(localized("正在刷新数据中...")); break;
  }
}

void RefreshHeader::scrollViewDidScroll(ScrollView& scrollView) {
  if (state_ == State::Refreshing) return;
  // Keep the header as wide as the content it sits over.
  if (frame().width() != scrollView.bounds().width()) {
    setFrame(Rect(0, -kHeight, scrollView.bounds().width(), kHeight));
    stateLabel_->setFrame(Rect(0, 0, scrollView.bounds().width(), kHeight));
  }
  // With a top inset of 20, an offset of -47 is a pull of 27 and a percent of 0.5; an offset of
  // -74 gives 54 and reaches the threshold.
  const double pulled = -(scrollView.contentOffset().y + scrollView.contentInset().top);
  percent_ = std::clamp(pulled / kHeight, 0.0, 1.0);
  if (autoAlpha_) setAlpha(percent_);
  if (scrollView.isDragging()) {
    setState(pulled >= kHeight ? State::Pulling : State::Idle);
  } else if (state_ == State::Pulling) {
    // The scroll view clears its dragging flag before settling the offset, so this call comes with
    // the pull already back at 0; the remembered Pulling state is what marks the release.
    beginRefreshing();  // let go past the threshold
  }
}

void RefreshHeader::beginRefreshing() {
  if (state_ == State::Refreshing) return;
  // Set before the offset moves, because setContentOffset calls back into scrollViewDidScroll,
  // which must return early.
  setState(State::Refreshing);
  percent_ = 1;
  setAlpha(1);
  if (auto scroll = scrollView_.lock()) {
    auto inset = scroll->contentInset();
    inset.top += kHeight;
    scroll->setContentInset(inset);
    scroll->setContentOffset({scroll->contentOffset().x, -inset.top});
  }
  // The action may end refreshing at once, or drop the last owner of this header.
  auto keep = shared_from_this();
  if (action_) action_();
}

void RefreshHeader::endRefreshing() {
  if (state_ != State::Refreshing) return;
  setState(State::Idle);
  percent_ = 0;
  if (autoAlpha_) setAlpha(0);
  if (auto scroll = scrollView_.lock()) {
    auto inset = scroll->contentInset();
    // Worked out from the current inset, so changes the owner made while refreshing survive. An
    // inset of 54 with an offset of -54 both return to 0; content scrolled further down stays put.
    inset.top = std::max(0.0, inset.top - kHeight);
    scroll->setContentInset(inset);
    if (scroll->contentOffset().y < -inset.top) scroll->setContentOffset({scroll->contentOffset().x, -inset.top});
  }
}

}  // namespace platform
