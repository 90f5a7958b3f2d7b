#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/view.h"

namespace platform {

class ScrollView;
class PanGestureRecognizer;

class ScrollViewDelegate {
 public:
  virtual ~ScrollViewDelegate() = default;
  virtual void scrollViewDidScroll(ScrollView&) {}
  virtual void scrollViewWillBeginDragging(ScrollView&) {}
  virtual void scrollViewDidEndDraggingWillDecelerate(ScrollView&, bool) {}
  virtual void scrollViewDidEndDecelerating(ScrollView&) {}
  virtual void scrollViewDidEndScrollingAnimation(ScrollView&) {}
  virtual void scrollViewDidZoom(ScrollView&) {}
};

// A view whose bounds origin (the content offset) moves with a pan. Main thread only.
class ScrollView : public View {
 public:
  ScrollView();
  explicit ScrollView(const Rect& frame);
  std::string kind() const override { return "ScrollView"; }

  Size contentSize() const { return contentSize_; }
  void setContentSize(Size s) { contentSize_ = s; }
  Point contentOffset() const { return bounds().origin; }
  void setContentOffset(Point p);
  void setContentOffsetAnimated(Point p, bool animated);
  EdgeInsets contentInset() const { return inset_; }
  void setContentInset(EdgeInsets e) { inset_ = e; }
  // The offsets the content can rest at, from the content size, insets and bounds.
  Point minimumContentOffset() const { return {-inset_.left, -inset_.top}; }
  Point maximumContentOffset() const;
  void scrollRectToVisible(const Rect& r, bool animated);

  bool isScrollEnabled() const { return scrollEnabled_; }
  void setScrollEnabled(bool e);
  bool isPagingEnabled() const { return paging_; }
  void setPagingEnabled(bool p) { paging_ = p; }
  bool bounces() const { return bounces_; }
  void setBounces(bool b) { bounces_ = b; }
  // A drag moves the content vertically even when it fits (as pull-to-refresh needs).
  bool alwaysBounceVertical() const { return alwaysBounceV_; }
  void setAlwaysBounceVertical(bool b) { alwaysBounceV_ = b; }
  bool showsVerticalScrollIndicator() const { return showsV_; }
  void setShowsVerticalScrollIndicator(bool s) { showsV_ = s; }
  bool showsHorizontalScrollIndicator() const { return showsH_; }
  void setShowsHorizontalScrollIndicator(bool s) { showsH_ = s; }
  bool delaysContentTouches() const { return delaysTouches_; }
  void setDelaysContentTouches(bool d) { delaysTouches_ = d; }
  bool canCancelContentTouches() const { return canCancel_; }
  void setCanCancelContentTouches(bool c);
  // Whether a drag that starts on `view` may take the touch from it.
  virtual bool touchesShouldCancelInContentView(const View* view) const;
  double zoomScale() const { return zoom_; }
  void setZoomScale(double z);
  void setMinimumZoomScale(double z) { minZoom_ = z; }
  void setMaximumZoomScale(double z) { maxZoom_ = z; }
  bool isDragging() const { return dragging_; }
  std::shared_ptr<PanGestureRecognizer> panGestureRecognizer() const { return pan_; }

  void setScrollDelegate(std::weak_ptr<ScrollViewDelegate> d) { scrollDelegate_ = std::move(d); }
  std::shared_ptr<ScrollViewDelegate> scrollDelegate() const { return scrollDelegate_.lock(); }
  // Attachments (refresh headers) that follow the scrolling beside the delegate; told after
  // it, over a snapshot. Held weakly; gone observers are dropped.
  void addScrollObserver(std::weak_ptr<ScrollViewDelegate> o);
  void removeScrollObserver(const ScrollViewDelegate* o);

 protected:
  virtual void contentOffsetDidChange() {}

 private:
  void onPan();
  Point clamp(Point p) const;
  // The delegate, then every live observer.
  void notify(const std::function<void(ScrollViewDelegate&)>& call);

  Size contentSize_;
  EdgeInsets inset_;
  bool scrollEnabled_ = true;
  bool paging_ = false;
  bool bounces_ = true;
  bool alwaysBounceV_ = false;
  bool showsV_ = true;
  bool showsH_ = true;
  bool delaysTouches_ = true;
  bool canCancel_ = true;
  bool dragging_ = false;
  double zoom_ = 1, minZoom_ = 1, maxZoom_ = 1;
  Point dragStart_;
  std::shared_ptr<PanGestureRecognizer> pan_;
  std::weak_ptr<ScrollViewDelegate> scrollDelegate_;
  std::vector<std::weak_ptr<ScrollViewDelegate>> observers_;
};

}  // namespace platform
