#pragma once

#include <memory>

#include "platform/ui/geometry.h"

namespace platform {

class View;
class ViewController;

enum class ForceTouchCapability { Unknown, Unavailable, Available };

// What a screen knows of the phone it is shown on.
struct TraitCollection {
  ForceTouchCapability forceTouchCapability = ForceTouchCapability::Unknown;
};

class ViewControllerPreviewing;

// Answers firm presses on a registered source view: the screen to preview at a point, and
// what to do when the press deepens into a commit.
class ViewControllerPreviewingDelegate {
 public:
  virtual ~ViewControllerPreviewingDelegate() = default;
  // `location` is in the source view's coordinates; null gives no preview.
  virtual std::shared_ptr<ViewController> previewingContextViewControllerForLocation(ViewControllerPreviewing& context,
                                                                                      Point location) = 0;
  virtual void previewingContextCommitViewController(ViewControllerPreviewing& context,
                                                     const std::shared_ptr<ViewController>& viewController) = 0;
};

// One registration of a screen for previewing; the screen keeps it until it unregisters it
// or goes. The source view and delegate are held weakly. Main thread only.
class ViewControllerPreviewing {
 public:
  ViewControllerPreviewing(std::weak_ptr<ViewControllerPreviewingDelegate> delegate, std::weak_ptr<View> sourceView)
      : delegate_(std::move(delegate)), sourceView_(std::move(sourceView)) {}
  std::shared_ptr<ViewControllerPreviewingDelegate> delegate() const { return delegate_.lock(); }
  std::shared_ptr<View> sourceView() const { return sourceView_.lock(); }
  // The part of the source view kept sharp around the preview (the pressed row, say).
  Rect sourceRect() const { return sourceRect_; }
  void setSourceRect(const Rect& r) { sourceRect_ = r; }

 private:
  std::weak_ptr<ViewControllerPreviewingDelegate> delegate_;
  std::weak_ptr<View> sourceView_;
  Rect sourceRect_;
};

}  // namespace platform
