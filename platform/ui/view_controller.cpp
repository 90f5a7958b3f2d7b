/*
 * Runs a screen's life: loading its view on first use, reporting appearance, holding child
 * controllers, and presenting or dismissing others over it. Appearance changes come in begin and
 * end pairs tracked by appearance_, with finishTransition given the ending step of a presentation
 * or dismissal. Parents and presenters own what they hold through children_ and presented_, while
 * the links back are weak, so both sides of a link must be updated together. The controller must
 * be owned by a shared_ptr for these links to work.
 */
#include "platform/ui/view_controller.h"

#include <algorithm>

#include "platform/foundation/device.h"
#include "platform/ui/animation.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/screen.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"

namespace platform {

ViewController::ViewController() = default;

ViewController::~ViewController() {
  for (auto& c : children_) c->parent_.reset();
}

std::shared_ptr<View> ViewController::view() {
  // While loadView runs, loading_ makes a nested view() answer the current view, perhaps null,
  // instead of recursing. It is cleared before viewDidLoad, where view_ is set and a nested call
  // simply returns it.
  if (!view_ && !loading_) {
    loading_ = true;
    loadView();
    if (!view_) setView(std::make_shared<View>(Screen::mainScreen().bounds()));
    loading_ = false;
    viewDidLoad();
  }
  return view_;
}

void ViewController::setView(std::shared_ptr<View> v) {
  if (view_) view_->setOwningViewController({});
  view_ = std::move(v);
  // Before a shared_ptr owns the controller, as in a constructor, weak_from_this is empty and the
  // view would not learn its controller.
  if (view_) view_->setOwningViewController(weak_from_this());
}

void ViewController::loadView() {
  auto v = std::make_shared<View>(Screen::mainScreen().bounds());
  v->setBackgroundColor(Color::whiteColor());
  setView(v);
}

void ViewController::setTitle(std::string t) {
  title_ = t;
  navigationItem_.setTitle(std::move(t));
}

void ViewController::beginAppearanceTransition(bool appearing, bool animated) {
  if (appearing) {
    // Repeating the current direction is ignored, so the hooks do not run twice. Turning round
    // halfway is allowed: from Appearing, a call with false goes straight to Disappearing.
    if (appearance_ == Appearance::Appearing || appearance_ == Appearance::Appeared) return;
    // Loads the view first, so viewDidLoad comes before viewWillAppear.
    view();
    appearance_ = Appearance::Appearing;
    appearingAnimated_ = animated;
    viewWillAppear(animated);
  } else {
    if (appearance_ == Appearance::Disappearing || appearance_ == Appearance::Disappeared) return;
    appearance_ = Appearance::Disappearing;
    appearingAnimated_ = animated;
    viewWillDisappear(animated);
  }
  if (forwardsAppearanceToChildren()) {
    for (auto& c : children_) c->beginAppearanceTransition(appearing, animated);
  }
}

void ViewController::endAppearanceTransition() {
  if (appearance_ == Appearance::Appearing) {
    appearance_ = Appearance::Appeared;
    viewDidAppear(appearingAnimated_);
  } else if (appearance_ == Appearance::Disappearing) {
    appearance_ = Appearance::Disappeared;
    viewDidDisappear(appearingAnimated_);
  } else {
    // An end without a begin does nothing, and the children are not told either.
    return;
  }
  if (forwardsAppearanceToChildren()) {
    for (auto& c : children_) c->endAppearanceTransition();
  }
}

NavigationController* ViewController::navigationController() const {
  // The search starts at the parent, so a navigation controller does not find itself.
  for (auto p = parent_.lock(); p; p = p->parent_.lock()) {
    if (auto* nav = dynamic_cast<NavigationController*>(p.get())) return nav;
  }
  return nullptr;
}

void ViewController::addChildViewController(const std::shared_ptr<ViewController>& child) {
  if (!child || child.get() == this) return;
  if (child->parent_.lock().get() == this) return;
  // The former parent is left completely, with its didMove call carrying null, before the new one
  // is announced.
  child->removeFromParentViewController();
  child->willMoveToParentViewController(this);
  children_.push_back(child);
  child->parent_ = weak_from_this();
}

void ViewController::removeFromParentViewController() {
  auto p = parent_.lock();
  if (!p) return;
  // The parent's list may hold the last reference, and this object is still used after the erase.
  auto keep = shared_from_this();
  std::erase_if(p->children_, [this](const auto& c) { return c.get() == this; });
  parent_.reset();
  didMoveToParentViewController(nullptr);
}

// Decides whether the presenter goes through disappearance and leaves the window while this
// controller is shown. With other styles it stays in place beneath.
bool ViewController::coversPresenter() const {
  return modalStyle_ == ModalPresentationStyle::FullScreen || modalStyle_ == ModalPresentationStyle::PageSheet ||
         modalStyle_ == ModalPresentationStyle::FormSheet;
}

bool ViewController::presentViewController(const std::shared_ptr<ViewController>& vc, bool animated,
                                           std::function<void()> completion) {
  if (!vc || vc.get() == this) return false;
  // A child hands the presentation to its outermost parent, so that one holds presented_ and is
  // the one covered.
  std::shared_ptr<ViewController> presenter = shared_from_this();
  while (auto p = presenter->parent_.lock()) presenter = p;
  // Like the platform: one presentation at a time, and not of a controller shown elsewhere.
  if (presenter->presented_ || vc->presenting_.lock() || vc->parent_.lock()) return false;
  // Read before the views change, since the presenter's view may be taken off below. The
  // isViewLoaded check avoids loading a view merely to ask for its window.
  Window* window = presenter->isViewLoaded() ? presenter->view_->window() : nullptr;
  presenter->presented_ = vc;
  vc->presenting_ = presenter;
  // Loaded after the links are set, so viewDidLoad can already follow them.
  auto view = vc->view();
  bool covers = vc->coversPresenter();
  vc->beginAppearanceTransition(true, animated);
  if (covers) presenter->beginAppearanceTransition(false, animated);
  // Without a window no view is placed, but the appearance calls and the completion still go
  // ahead.
  if (window) {
    view->setFrame(window->bounds());
    window->addSubview(view);
    if (covers && presenter->view_) presenter->view_->removeFromSuperview();
  }
  finishTransition(animated, "present", kPresentDuration,
                   [vc, presenter, covers, completion = std::move(completion)] {
                     vc->endAppearanceTransition();
                     if (covers) presenter->endAppearanceTransition();
                     if (completion) completion();
                   });
  return true;
}

void ViewController::dismissViewController(bool animated, std::function<void()> completion) {
  std::shared_ptr<ViewController> presenter;
  // If A presents B and B presents C, a call on A dismisses B and C. A call on B dismisses C
  // alone, and so does a call on C, through its presenter. A child with neither link uses the
  // nearest presented ancestor.
  if (presented_) {
    presenter = shared_from_this();
  } else if (auto p = presenting_.lock()) {
    presenter = p;
  } else {
    for (auto q = parent_.lock(); q && !presenter; q = q->parent_.lock()) presenter = q->presenting_.lock();
  }
  if (!presenter || !presenter->presented_) {
    // With nothing to dismiss, the completion still runs, at once.
    if (completion) completion();
    return;
  }
  // Everything presented above goes with it, as on the phone, and the presenter shows again.
  std::vector<std::shared_ptr<ViewController>> gone;
  // Ordered from the lowest presentation up. The list also keeps the controllers alive once the
  // links between them are cut.
  for (auto p = presenter->presented_; p; p = p->presented_) gone.push_back(p);
  // A covering presentation above took the views below it off the window: the presenter goes
  // back just below the lowest dismissed view still on it (the one it presented may be off).
  View* lowestShown = nullptr;
  for (const auto& p : gone) {
    if (p->view_ && p->view_->window()) {
      lowestShown = p->view_.get();
      break;
    }
  }
  // The lowest presentation is the one lying directly over the presenter, so its style tells
  // whether the presenter had gone and must reappear.
  const bool covers = gone.front()->coversPresenter();
  // The topmost controller is told first.
  for (auto it = gone.rbegin(); it != gone.rend(); ++it) (*it)->beginAppearanceTransition(false, animated);
  if (covers) presenter->beginAppearanceTransition(true, animated);
  if (lowestShown && covers && presenter->view_ && !presenter->view_->superview()) {
    View* window = lowestShown->superview();
    presenter->view_->setFrame(window->bounds());
    window->insertSubviewBelowSubview(presenter->view_, lowestShown);
  }
  // The links are cut before the transition ends, so the presenter can present again without
  // waiting for the completion.
  for (const auto& p : gone) {
    if (p->view_) p->view_->removeFromSuperview();
    if (auto below = p->presenting_.lock()) below->presented_.reset();
    p->presenting_.reset();
  }
  finishTransition(animated, "dismiss", kPresentDuration,
                   [gone = std::move(gone), presenter, covers, completion = std::move(completion)] {
                     for (auto it = gone.rbegin(); it != gone.rend(); ++it) (*it)->endAppearanceTransition();
                     if (covers) presenter->endAppearanceTransition();
                     if (completion) completion();
                   });
}

void ViewController::setTopBarCoverage(double covered) {
  topCovered_ = covered;
  std::shared_ptr<ScrollView> scroll;
  if (adjustsInsets_ && view_) {
    // The scroll view to adjust is the root view itself or else its first subview; others are left
    // alone.
    scroll = std::dynamic_pointer_cast<ScrollView>(view_);
    if (!scroll && !view_->subviews().empty()) scroll = std::dynamic_pointer_cast<ScrollView>(view_->subviews().front());
  }
  // Take back what was given to a scroll view that is no longer the one.
  if (auto old = std::dynamic_pointer_cast<ScrollView>(insetView_.lock()); old && old != scroll && insetGiven_ != 0) {
    EdgeInsets in = old->contentInset();
    in.top -= insetGiven_;
    old->setContentInset(in);
    insetGiven_ = 0;
  }
  insetView_ = scroll;
  if (!scroll) {
    insetGiven_ = 0;
    return;
  }
  // insetGiven_ is the share of the top inset added here, so only the difference is applied and
  // the scroll view's own inset survives. With an own inset of 10, coverage 64 makes 74; coverage
  // 44 then changes it by -20 to 54.
  const double change = (adjustsInsets_ ? covered : 0) - insetGiven_;
  if (change == 0) return;
  EdgeInsets in = scroll->contentInset();
  // Content resting at its top stays at its (new) top.
  const bool atTop = scroll->contentOffset().y <= -in.top;
  in.top += change;
  scroll->setContentInset(in);
  insetGiven_ += change;
  // With no inset and offset 0, coverage 64 moves the offset to -64, so the first line starts just
  // below the bar. Content scrolled further down is not moved.
  if (atTop) scroll->setContentOffset({scroll->contentOffset().x, -in.top});
}

void ViewController::showViewController(const std::shared_ptr<ViewController>& vc) {
  if (!vc) return;
  if (auto* nav = navigationController()) {
    nav->pushViewController(vc, true);
  } else {
    presentViewController(vc, true);
  }
}

TraitCollection ViewController::traitCollection() const {
  TraitCollection t;
  t.forceTouchCapability =
      Device::current().isForceTouchAvailable() ? ForceTouchCapability::Available : ForceTouchCapability::Unavailable;
  return t;
}

std::shared_ptr<ViewControllerPreviewing> ViewController::registerForPreviewingWithDelegateSourceView(
    std::weak_ptr<ViewControllerPreviewingDelegate> delegate, const std::shared_ptr<View>& sourceView) {
  auto context = std::make_shared<ViewControllerPreviewing>(std::move(delegate), sourceView);
  // The list keeps the context alive until it is unregistered, where it is matched by its address.
  previewing_.push_back(context);
  return context;
}

void ViewController::unregisterForPreviewingWithContext(const ViewControllerPreviewing* context) {
  std::erase_if(previewing_, [context](const auto& c) { return c.get() == context; });
}

Responder* ViewController::nextResponder() const {
  // Events go first to the view around this controller's view, then to the parent, then to the
  // presenter. The last two serve while the view is unloaded or off the tree.
  if (view_ && view_->superview()) return view_->superview();
  if (auto p = parent_.lock()) return p.get();
  if (auto p = presenting_.lock()) return p.get();
  return nullptr;
}

}  // namespace platform
