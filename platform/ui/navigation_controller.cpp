/*
 * Keeps a stack of screens under one bar and shows the top one. Pushing, popping and replacing
 * change the stack first and then call transition, which swaps the views, fits the new screen to
 * the bar and rebuilds the bar from the top screen's navigation item. A later change to that item
 * runs updateBar alone. The bar reuses its buttons between rebuilds, and all bars share one
 * appearance hook and one set of title attributes.
 */
#include "platform/ui/navigation_controller.h"

#include <algorithm>

#include "platform/foundation/bundle.h"
#include "platform/ui/animation.h"
#include "platform/ui/button.h"
#include "platform/ui/image_drawing.h"
#include "platform/ui/label.h"
#include "platform/ui/screen.h"

namespace platform {

// ---- bar ----

namespace {
std::function<void(NavigationBar&)>& appearanceHook() {
  static std::function<void(NavigationBar&)> hook;
  return hook;
}
}  // namespace

NavigationBar::NavigationBar() {
  setBackgroundColor(barTint_);
  title_ = std::make_shared<Label>();
  title_->setFont(Font::boldSystemFontOfSize(17));
  title_->setTextAlignment(TextAlignment::Center);
  addSubview(title_);
  // Runs last, so the hook can override the defaults set above. The title's font and text colour
  // are set again by each show, so a hook changes the colour through setTitleColor, not on the
  // label.
  if (const auto& hook = appearanceHook()) hook(*this);
}

void NavigationBar::setAppearance(std::function<void(NavigationBar&)> apply) { appearanceHook() = std::move(apply); }

NavigationBar::ItemView NavigationBar::viewFor(const std::shared_ptr<BarButtonItem>& item, std::function<void()> action,
                                              std::vector<ItemView>& before) {
  // A custom view is used as it is: `action` is not attached to it, and the false flag keeps it
  // out of the reuse search on the next show.
  if (item->customView()) return {item->customView(), item, false};
  // The item's own button first, else one showing the same title and picture: a screen that
  // sets its items anew (to show one enabled) keeps the buttons a person has seen.
  auto same = std::find_if(before.begin(), before.end(), [&](const ItemView& v) { return v.made && v.item.lock() == item; });
  if (same == before.end()) {
    same = std::find_if(before.begin(), before.end(), [&](const ItemView& v) {
      auto* b = dynamic_cast<const Button*>(v.view.get());
      // An item without a title leaves its button with no title at all, so a missing title has to
      // compare equal to an empty one.
      return v.made && b && b->titleForState(ControlState::Normal).value_or("") == item->title() &&
             b->imageForState(ControlState::Normal) == item->image();
    });
  }
  std::shared_ptr<Button> b;
  if (same != before.end()) {
    b = std::static_pointer_cast<Button>(same->view);
    // Taken out of the list so that no two items share a button. With one old "Edit" button and
    // two new "Edit" items without pictures, the first item takes it and the second gets a new
    // one.
    before.erase(same);
  } else {
    b = Button::buttonWithType(ButtonType::System);
    b->titleLabel()->setFont(Font::systemFontOfSize(17));
  }
  b->setTitleForState(item->title().empty() ? std::nullopt : std::optional(item->title()), ControlState::Normal);
  b->setImageForState(item->image(), ControlState::Normal);
  b->setEnabled(item->isEnabled());
  // A reused button still carries the action of the last show; without this a tap would run both.
  b->removeAllTargetsForControlEvents(ControlEvent::TouchUpInside);
  b->addTargetActionForControlEvents([action](Control&) { action(); }, ControlEvent::TouchUpInside);
  // Comes after the title and picture are set, because layoutSubviews takes the button's size from
  // its frame and never measures it.
  b->sizeToFit();
  return {b, item, true};
}

namespace {
NavigationBar::TitleTextAttributes& sharedTitleAttributes() {
  static NavigationBar::TitleTextAttributes attributes;
  return attributes;
}
}  // namespace

const NavigationBar::TitleTextAttributes& NavigationBar::appearanceTitleTextAttributes() {
  return sharedTitleAttributes();
}

void NavigationBar::setAppearanceTitleTextAttributes(TitleTextAttributes attributes) {
  sharedTitleAttributes() = std::move(attributes);
}

void NavigationBar::show(NavigationItem& item, const std::shared_ptr<BarButtonItem>& back, std::function<void()> onBack) {
  for (auto& v : left_) v.view->removeFromSuperview();
  for (auto& v : right_) v.view->removeFromSuperview();
  if (titleView_) titleView_->removeFromSuperview();
  auto leftBefore = std::move(left_), rightBefore = std::move(right_);
  // A moved-from vector has unspecified contents, so both sides are cleared before they are filled
  // again.
  left_.clear();
  right_.clear();
  titleView_ = item.titleView();
  title_->setText(item.title());
  const auto& shared = sharedTitleAttributes();
  title_->setTextColor(shared.color.value_or(titleColor_));
  title_->setFont(shared.font.value_or(Font::boldSystemFontOfSize(17)));
  title_->setHidden(titleView_ != nullptr);
  if (titleView_) addSubview(titleView_);

  // The button's action holds its item weakly: the button does not keep the item alive, and a tap
  // after the item has gone does nothing.
  auto triggers = [](const std::shared_ptr<BarButtonItem>& i) {
    return [weak = std::weak_ptr<BarButtonItem>(i)] {
      if (auto s = weak.lock()) s->trigger();
    };
  };
  // A screen's own left items replace the back button; hidesBackButton counts only when there are
  // none.
  if (!item.leftBarButtonItems().empty()) {
    for (auto& i : item.leftBarButtonItems()) left_.push_back(viewFor(i, triggers(i), leftBefore));
  } else if (back && !item.hidesBackButton()) {
    left_.push_back(viewFor(back, onBack, leftBefore));
  }
  for (auto& i : item.rightBarButtonItems()) right_.push_back(viewFor(i, triggers(i), rightBefore));
  for (auto& v : left_) addSubview(v.view);
  for (auto& v : right_) addSubview(v.view);
  setNeedsLayout();
  layoutSubviews();
}

void NavigationBar::layoutSubviews() {
  const double margin = 8, h = bounds().size.height;
  double x = margin;
  for (auto& shown : left_) {
    View* v = shown.view.get();
    Size s = v->frame().size;
    v->setFrame(Rect(x, (h - s.height) / 2, s.width, s.height));
    x += s.width + margin;
  }
  // Right buttons are placed from the edge inwards, so the first item ends up outermost.
  double rx = bounds().size.width - margin;
  for (auto& shown : right_) {
    View* v = shown.view.get();
    Size s = v->frame().size;
    rx -= s.width;
    v->setFrame(Rect(rx, (h - s.height) / 2, s.width, s.height));
    rx -= margin;
  }
  // The title stays centred on the bar while it clears the buttons.
  double side = std::max(x, bounds().size.width - rx);
  // The wider side is reserved on both sides to keep the title centred. On a 320 wide bar with a
  // 60 wide left button and a 40 wide right one, x is 76 and the right side takes 56, so the title
  // starts at 76 and is 168 wide. When the buttons leave no room the width is 0, not negative.
  double w = std::max(0.0, bounds().size.width - 2 * side);
  // A title view keeps its own size and is centred whatever the buttons take; only the label is
  // narrowed.
  if (titleView_) {
    Size s = titleView_->frame().size;
    titleView_->setFrame(Rect((bounds().size.width - s.width) / 2, (h - s.height) / 2, s.width, s.height));
  }
  Size t = title_->intrinsicContentSize();
  title_->setFrame(Rect(side, (h - t.height) / 2, w, t.height));
}

void NavigationBar::drawRect(cairo_t* cr, const Rect& rect) const {
  View::drawRect(cr, rect);
  if (!showsShadowLine()) return;
  const Rect b = bounds();
  if (shadowImage_) {
    // The check above has already returned for a picture that is set but null or empty, so both
    // dereferences are valid here.
    const Image& picture = **shadowImage_;
    const double h = std::min(picture.height(), b.height());
    drawImage(cr, picture, Rect(b.minX(), b.maxY() - h, b.width(), h));
    return;
  }
  // The line lies inside the bar: at a height of 44 it covers y from 43.5 to 44.
  cairo_rectangle(cr, b.minX(), b.maxY() - kShadowLineHeight, b.width(), kShadowLineHeight);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.3);
  cairo_fill(cr);
}

// ---- controller ----

NavigationController::NavigationController() = default;

NavigationController::NavigationController(const std::shared_ptr<ViewController>& root) {
  if (root) stack_.push_back(root);
}

namespace {
// The stack's own view: lays the shown screen out again on every layout pass, so a bar
// shown, hidden or made translucent in the meantime places the screen as the phone does.
class NavigationView : public View {
 public:
  NavigationView(const Rect& frame, std::function<void()> layout) : View(frame), layout_(std::move(layout)) {}
  void layoutSubviews() override { layout_(); }

 private:
  std::function<void()> layout_;
};
}  // namespace

void NavigationController::loadView() {
  // Weak because the controller's own view keeps this callback; a strong capture would let the
  // controller keep itself alive.
  std::weak_ptr<ViewController> self = weak_from_this();
  auto root = std::make_shared<NavigationView>(Screen::mainScreen().bounds(), [self] {
    if (auto s = self.lock()) static_cast<NavigationController*>(s.get())->layoutContent();
  });
  root->setBackgroundColor(Color::whiteColor());
  setView(root);
  bar_ = std::make_shared<NavigationBar>();
  auto v = view();
  bar_->setFrame(Rect(0, Screen::kStatusBarHeight, v->bounds().size.width, NavigationBar::kHeight));
  v->addSubview(bar_);
  // The root given at construction joins once there is a shared owner.
  auto initial = stack_;
  // Emptied and refilled so that each screen becomes a child before it is on the stack, the order
  // pushViewController uses.
  stack_.clear();
  for (auto& vc : initial) {
    addChildViewController(vc);
    stack_.push_back(vc);
  }
  // A null `from` differs from the top screen, so transition attaches it instead of taking its
  // same-screen path.
  if (!stack_.empty()) transition(nullptr, false, "push");
}

ViewController* NavigationController::visibleViewController() const {
  if (ViewController* p = presentedViewController()) return p;
  return stack_.empty() ? nullptr : stack_.back().get();
}

void NavigationController::setNavigationBarHidden(bool hidden, bool animated) {
  // Set before view(), since loading the view lays the first screen out by this flag.
  barHidden_ = hidden;
  if (animated) AnimationLog::shared().record("navigationBar", 0.2);
  view();
  bar_->setHidden(hidden);
  layoutContent();
}

bool NavigationController::liesUnderBar(const ViewController& vc) const {
  // Under a shown bar when the screen extends at the top and the bar lets it (translucent,
  // or the screen asks to go under opaque bars too); else it starts below the bar.
  return !barHidden_ && (vc.edgesForExtendedLayout() & kRectEdgeTop) &&
         (bar_->isTranslucent() || vc.extendedLayoutIncludesOpaqueBars());
}

void NavigationController::layoutContent() {
  // The stack's view exists before the bar and the first screen do, so a layout pass may find
  // either one absent.
  if (!shown_ || !bar_) return;
  const Rect all = view()->bounds();
  const double barBottom = barHidden_ ? 0 : bar_->frame().maxY();
  const bool under = liesUnderBar(*shown_);
  // In a 320 x 568 view with the bar ending at y = 64, a screen that goes under the bar gets the
  // full frame and a coverage of 64; any other starts at y = 64, is 504 high and has no coverage.
  // A hidden bar gives the full frame and no coverage, as liesUnderBar is then false.
  const Rect frame = barHidden_ || under ? all : Rect(0, barBottom, all.width(), std::max(0.0, all.height() - barBottom));
  // Known before the screen loads its view, so it can lay itself out by the guide.
  if (!shown_->isViewLoaded()) shown_->setTopBarCoverage(under ? barBottom : 0);
  auto v = shown_->view();
  if (v->frame() != frame) v->setFrame(frame);
  // Repeated for a screen whose view was loaded earlier, because the bar may have been hidden,
  // shown or made translucent since.
  shown_->setTopBarCoverage(under ? barBottom : 0);
}

void NavigationController::updateBar() {
  if (!bar_ || stack_.empty()) return;
  auto top = stack_.back();
  std::shared_ptr<BarButtonItem> back;
  // The back button is described by the screen below: its back item if it has one, else its title,
  // else the system's word. With "Inbox" under "Message", the button shown on "Message" reads
  // "Inbox".
  if (stack_.size() > 1) {
    auto& below = stack_[stack_.size() - 2];
    back = below->navigationItem().backBarButtonItem();
    if (!back) back = BarButtonItem::withTitle(below->title().empty() ? systemText("Back") : below->title());
  }
  std::weak_ptr<ViewController> self = weak_from_this();
  bar_->show(top->navigationItem(), back, [self] {
    if (auto s = self.lock()) static_cast<NavigationController*>(s.get())->popViewController(true);
  });
  // Of the screens on the stack only the top one may refresh the bar; a change to a covered
  // screen's item shows when the bar is next built from it.
  for (auto& vc : stack_) vc->navigationItem().setOnChange({});
  top->navigationItem().setOnChange([self] {
    if (auto s = self.lock()) static_cast<NavigationController*>(s.get())->updateBar();
  });
}

// The caller has already changed stack_, and `from` is the screen that was on top before.
void NavigationController::transition(const std::shared_ptr<ViewController>& from, bool animated, const char* kind) {
  auto to = stack_.empty() ? nullptr : stack_.back();
  // The top can stay while the screens below it change: going from A, B to C, B leaves B's view
  // alone, but the back button must now name C.
  if (from == to) {
    updateBar();
    return;
  }
  // Off screen, the views are swapped without appearance calls; viewWillAppear and viewDidAppear
  // pass them to shown_ later.
  bool visible = isVisible() || (view()->window() != nullptr);
  // Known before the screen loads its view, so it can lay itself out by the guide.
  if (to && bar_ && !to->isViewLoaded()) to->setTopBarCoverage(liesUnderBar(*to) ? bar_->frame().maxY() : 0);
  if (visible && from) from->beginAppearanceTransition(false, animated);
  if (visible && to) to->beginAppearanceTransition(true, animated);
  if (from && from->isViewLoaded()) from->view()->removeFromSuperview();
  // Must be set before layoutContent, which works on shown_ and not on the top of the stack.
  shown_ = to;
  if (to) {
    layoutContent();
    // Below the bar, or a screen that extends under it would cover it.
    view()->insertSubviewBelowSubview(to->view(), bar_.get());
  }
  updateBar();
  if (!visible) return;
  // The callback holds both screens strongly, so one taken off the stack lives until its
  // appearance call is ended.
  finishTransition(animated, kind, kPushDuration, [from, to] {
    if (from) from->endAppearanceTransition();
    if (to) to->endAppearanceTransition();
  });
}

void NavigationController::pushViewController(const std::shared_ptr<ViewController>& vc, bool animated) {
  if (!vc || std::find(stack_.begin(), stack_.end(), vc) != stack_.end()) return;  // a screen is on a stack once
  // Loads the view while the stack is still the old one. loadView attaches whatever it finds
  // there, so loading later would add and show the new screen ahead of the transition.
  view();
  auto from = topViewController();
  addChildViewController(vc);
  stack_.push_back(vc);
  vc->didMoveToParentViewController(this);
  transition(from, animated, "push");
}

std::shared_ptr<ViewController> NavigationController::popViewController(bool animated) {
  if (stack_.size() <= 1) return nullptr;
  auto popped = popToViewController(stack_[stack_.size() - 2].get(), animated);
  return popped.empty() ? nullptr : popped.back();
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToRootViewController(bool animated) {
  if (stack_.empty()) return {};
  return popToViewController(stack_.front().get(), animated);
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToViewController(const ViewController* vc,
                                                                                       bool animated) {
  auto it = std::find_if(stack_.begin(), stack_.end(), [vc](const auto& x) { return x.get() == vc; });
  // A screen that is not on the stack, or is already on top, changes nothing.
  if (it == stack_.end() || it + 1 == stack_.end()) return {};
  auto from = topViewController();
  // Copied before the erase, lowest screen first. Popping to B in A, B, C, D returns C, D and runs
  // one transition from D to B; C gets no appearance calls from it.
  std::vector<std::shared_ptr<ViewController>> popped(it + 1, stack_.end());
  stack_.erase(it + 1, stack_.end());
  transition(from, animated, "pop");
  // Detached only after the transition, so the old top is still a child when its disappearance
  // begins.
  for (auto& p : popped) {
    p->willMoveToParentViewController(nullptr);
    p->removeFromParentViewController();
  }
  return popped;
}

void NavigationController::setViewControllers(std::vector<std::shared_ptr<ViewController>> vcs, bool animated) {
  view();
  auto from = topViewController();
  for (auto& old : stack_) {
    if (std::find(vcs.begin(), vcs.end(), old) == vcs.end()) old->removeFromParentViewController();
  }
  stack_.clear();
  for (auto& vc : vcs) {
    // Nulls are skipped and the first of any duplicates counts: A, null, B, A becomes A, B. This
    // keeps the rule that a screen is on a stack once.
    if (!vc || std::find(stack_.begin(), stack_.end(), vc) != stack_.end()) continue;
    addChildViewController(vc);
    stack_.push_back(vc);
  }
  transition(from, animated, "push");
}

// Forwarding to children is switched off, so these four methods pass the controller's own
// appearance on to the shown screen alone; covered screens hear nothing. Each begin in a "will"
// method is matched by the end in its "did" method.
void NavigationController::viewWillAppear(bool animated) {
  if (shown_) shown_->beginAppearanceTransition(true, animated);
}
void NavigationController::viewDidAppear(bool) {
  if (shown_) shown_->endAppearanceTransition();
}
void NavigationController::viewWillDisappear(bool animated) {
  if (shown_) shown_->beginAppearanceTransition(false, animated);
}
void NavigationController::viewDidDisappear(bool) {
  if (shown_) shown_->endAppearanceTransition();
}

}  // namespace platform
