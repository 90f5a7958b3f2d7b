#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/bar_button_item.h"
#include "platform/ui/previewing.h"
#include "platform/ui/responder.h"

namespace platform {

class View;
class NavigationController;

// The edges of a screen's view that may lie under bars, as a mask.
enum RectEdge { kRectEdgeNone = 0, kRectEdgeTop = 1, kRectEdgeLeft = 2, kRectEdgeBottom = 4, kRectEdgeRight = 8, kRectEdgeAll = 15 };

enum class ModalPresentationStyle { FullScreen, OverFullScreen, OverCurrentContext, PageSheet, FormSheet, Custom };

enum InterfaceOrientationMask {
  kOrientationPortrait = 1 << 1,
  kOrientationLandscapeLeft = 1 << 4,
  kOrientationLandscapeRight = 1 << 3,
  kOrientationAll = kOrientationPortrait | kOrientationLandscapeLeft | kOrientationLandscapeRight,
};

// A screen: owns a root view built on first use and goes through the platform's life
// cycle (load, will/did appear, will/did disappear). Controllers are owned through
// shared_ptr (make them with std::make_shared). Main thread only.
class ViewController : public Responder, public std::enable_shared_from_this<ViewController> {
 public:
  // How long the animated transitions take, in seconds.
  static constexpr double kPresentDuration = 0.4;
  static constexpr double kPushDuration = 0.35;

  ViewController();
  ~ViewController() override;
  ViewController(const ViewController&) = delete;
  ViewController& operator=(const ViewController&) = delete;

  // The class name shown in outlines.
  virtual std::string className() const { return "ViewController"; }

  // The root view, loaded on first use (loadView, then viewDidLoad).
  std::shared_ptr<View> view();
  bool isViewLoaded() const { return view_ != nullptr; }
  void setView(std::shared_ptr<View> v);
  // Makes the root view: a plain white view of the screen's size.
  virtual void loadView();
  virtual void viewDidLoad() {}
  virtual void viewWillAppear(bool) {}
  virtual void viewDidAppear(bool) {}
  virtual void viewWillDisappear(bool) {}
  virtual void viewDidDisappear(bool) {}
  virtual void viewWillLayoutSubviews() {}
  virtual void viewDidLayoutSubviews() {}
  virtual void didReceiveMemoryWarning() {}
  virtual int supportedInterfaceOrientations() const { return kOrientationPortrait; }
  virtual bool shouldAutorotate() const { return true; }
  virtual bool prefersStatusBarHidden() const { return false; }

  // Appearance, driven by containers, windows and presentations. Nested calls with the
  // same direction are ignored, so a screen gets each call once per transition.
  void beginAppearanceTransition(bool appearing, bool animated);
  void endAppearanceTransition();
  bool isVisible() const { return appearance_ == Appearance::Appeared; }

  const std::string& title() const { return title_; }
  void setTitle(std::string t);
  NavigationItem& navigationItem() { return navigationItem_; }
  // The navigation controller this screen is in, through its parents.
  NavigationController* navigationController() const;
  bool hidesBottomBarWhenPushed() const { return hidesBottomBar_; }
  void setHidesBottomBarWhenPushed(bool h) { hidesBottomBar_ = h; }
  int edgesForExtendedLayout() const { return edges_; }
  void setEdgesForExtendedLayout(int e) { edges_ = e; }
  // Whether the view lies under an opaque top bar too (it always may under a translucent one).
  bool extendedLayoutIncludesOpaqueBars() const { return underOpaqueBars_; }
  void setExtendedLayoutIncludesOpaqueBars(bool e) { underOpaqueBars_ = e; }
  // Whether the screen's scroll view (its view, or that view's first subview) is inset by
  // the height of a top bar it lies under, as the phone does by itself.
  bool automaticallyAdjustsScrollViewInsets() const { return adjustsInsets_; }
  void setAutomaticallyAdjustsScrollViewInsets(bool a) { adjustsInsets_ = a; }
  // How far a top bar covers the top of the view (0 when the view starts below the bar).
  double topLayoutGuideLength() const { return topCovered_; }
  // The containers call it as they lay the view out: records the covered height and moves
  // the scroll view's top inset (and a resting offset) by the change.
  void setTopBarCoverage(double covered);

  // Children.
  ViewController* parentViewController() const { return parent_.lock().get(); }
  const std::vector<std::shared_ptr<ViewController>>& childViewControllers() const { return children_; }
  void addChildViewController(const std::shared_ptr<ViewController>& child);
  void removeFromParentViewController();
  virtual void willMoveToParentViewController(ViewController*) {}
  virtual void didMoveToParentViewController(ViewController*) {}

  // Modal presentation. The presenting controller is the top of this screen's parent
  // chain; it may present one controller at a time (a second request is refused).
  bool presentViewController(const std::shared_ptr<ViewController>& vc, bool animated,
                             std::function<void()> completion = {});
  // Dismisses the controller presented by this one, or this one if it was presented (a child
  // ends the presentation of the nearest parent that was presented), together with whatever
  // that controller presents in turn; the presenter shows again.
  void dismissViewController(bool animated, std::function<void()> completion = {});
  ViewController* presentedViewController() const { return presented_.get(); }
  ViewController* presentingViewController() const { return presenting_.lock().get(); }
  ModalPresentationStyle modalPresentationStyle() const { return modalStyle_; }
  void setModalPresentationStyle(ModalPresentationStyle s) { modalStyle_ = s; }

  // Shows `vc` from this screen: pushed on its navigation controller, else presented.
  void showViewController(const std::shared_ptr<ViewController>& vc);

  // Traits of the phone (force touch as the device reports it).
  TraitCollection traitCollection() const;
  // Firm presses on `sourceView` go to `delegate` (the test driver makes them).
  std::shared_ptr<ViewControllerPreviewing> registerForPreviewingWithDelegateSourceView(
      std::weak_ptr<ViewControllerPreviewingDelegate> delegate, const std::shared_ptr<View>& sourceView);
  void unregisterForPreviewingWithContext(const ViewControllerPreviewing* context);
  const std::vector<std::shared_ptr<ViewControllerPreviewing>>& previewingContexts() const { return previewing_; }

  Responder* nextResponder() const override;

 protected:
  // Containers tell their visible children about appearance themselves.
  virtual bool forwardsAppearanceToChildren() const { return true; }

 private:
  enum class Appearance { Disappeared, Appearing, Appeared, Disappearing };
  bool coversPresenter() const;

  std::shared_ptr<View> view_;
  bool loading_ = false;
  std::string title_;
  NavigationItem navigationItem_;
  bool hidesBottomBar_ = false;
  int edges_ = kRectEdgeAll;
  bool underOpaqueBars_ = false;
  bool adjustsInsets_ = true;
  double topCovered_ = 0;
  // The scroll view whose inset holds topCovered_, and the part of its inset that is ours.
  std::weak_ptr<View> insetView_;
  double insetGiven_ = 0;
  std::weak_ptr<ViewController> parent_;
  std::vector<std::shared_ptr<ViewController>> children_;
  std::shared_ptr<ViewController> presented_;
  std::weak_ptr<ViewController> presenting_;
  ModalPresentationStyle modalStyle_ = ModalPresentationStyle::FullScreen;
  Appearance appearance_ = Appearance::Disappeared;
  bool appearingAnimated_ = false;
  std::vector<std::shared_ptr<ViewControllerPreviewing>> previewing_;
};

}  // namespace platform
