/*
 * Implements a search bar built from a text field and a cancel button, and a controller that turns
 * editing in that bar into an active search. Begin, change and cancel events go first to the bar's
 * weakly held delegate and then to the listener the controller installed, which calls setActive or
 * update. Going active attaches a child controller that hides the navigation bar, moves the search
 * bar clear of the status bar if needed, and then places the results below it. Going inactive
 * undoes those steps.
 */
#include "platform/ui/search_bar.h"

#include <algorithm>

#include "platform/foundation/bundle.h"
#include "platform/ui/animation.h"
#include "platform/ui/application.h"
#include "platform/ui/button.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/screen.h"

namespace platform {

// Passes the field's events on as events of the bar. The pointer back is raw because the bar holds
// this object, and a shared one would keep both alive for good.
class SearchBar::FieldDelegate : public TextFieldDelegate {
 public:
  explicit FieldDelegate(SearchBar* bar) : bar_(bar) {}
  bool textFieldShouldBeginEditing(TextField&) override {
    auto d = bar_->delegate_.lock();
    return !d || d->searchBarShouldBeginEditing(*bar_);
  }
  // The delegate is told before the listener runs, so it is called before this event turns a
  // search active.
  void textFieldDidBeginEditing(TextField&) override {
    if (auto d = bar_->delegate_.lock()) d->searchBarTextDidBeginEditing(*bar_);
    if (bar_->onBegin_) bar_->onBegin_();
  }
  void textFieldDidEndEditing(TextField&) override {
    if (auto d = bar_->delegate_.lock()) d->searchBarTextDidEndEditing(*bar_);
  }
  bool textFieldShouldReturn(TextField&) override {
    if (auto d = bar_->delegate_.lock()) d->searchBarSearchButtonClicked(*bar_);
    return false;
  }

 private:
  SearchBar* bar_;  // owns this delegate
};

SearchBar::SearchBar() {
  setFrame(Rect(0, 0, 320, 44));
  setBackgroundColor(barTint_);
  field_ = std::make_shared<TextField>();
  field_->setBorderStyle(TextBorderStyle::RoundedRect);
  field_->setBackgroundColor(Color::whiteColor());
  field_->setReturnKeyType(ReturnKeyType::Search);
  field_->setClearButtonMode(TextFieldViewMode::WhileEditing);
  field_->setFont(Font::systemFontOfSize(14));
  fieldDelegate_ = std::make_shared<FieldDelegate>(this);
  field_->setDelegate(fieldDelegate_);
  field_->addTargetActionForControlEvents([this](Control&) { changed(); }, ControlEvent::EditingChanged);
  addSubview(field_);
  cancel_ = Button::buttonWithType(ButtonType::System);
  cancel_->setTitleForState(systemText("Cancel"), ControlState::Normal);
  cancel_->setHidden(true);
  cancel_->addTargetActionForControlEvents(
      [this](Control&) {
        // Keeps the bar alive to the end of the handler, since either callback may drop the last
        // other reference to it.
        auto keep = shared_from_this();
        if (auto d = delegate_.lock()) d->searchBarCancelButtonClicked(*this);
        if (onCancel_) onCancel_();
      },
      ControlEvent::TouchUpInside);
  addSubview(cancel_);
}

SearchBar::SearchBar(const Rect& frame) : SearchBar() { setFrame(frame); }

// Typed edits and setText both end here. The bar must be owned by a shared_ptr by then, or
// shared_from_this throws.
void SearchBar::changed() {
  auto keep = shared_from_this();
  if (auto d = delegate_.lock()) d->searchBarTextDidChange(*this, field_->text());
  if (onChange_) onChange_();
}

void SearchBar::setText(const std::string& t) {
  // Equal text reports nothing, so a change callback that sets the same text again does not
  // recurse.
  if (t == field_->text()) return;
  field_->setText(t);
  changed();
}

void SearchBar::setShowsCancelButtonAnimated(bool shows, bool animated) {
  if (animated && shows != showsCancel_) AnimationLog::shared().record("searchCancel", 0.25);
  showsCancel_ = shows;
  cancel_->setHidden(!shows);
  setNeedsLayout();
}

// A 320 by 44 bar with a 50 wide cancel button puts the button at x 262 and makes right 66, so the
// field is 320 - 8 - 66 = 246 wide and ends 8 before the button. Without the button the field is
// 304 wide.
void SearchBar::layoutSubviews() {
  Rect b = bounds();
  double right = 8;
  if (showsCancel_) {
    Size s = cancel_->sizeThatFits({});
    cancel_->setFrame(Rect(b.size.width - s.width - 8, (b.size.height - s.height) / 2, s.width, s.height));
    right += s.width + 8;
  }
  field_->setFrame(Rect(8, 8, std::max(0.0, b.size.width - 8 - right), std::max(0.0, b.size.height - 16)));
}

// ---- controller ----

// The active search as a child of the searching screen: the screen's appearance reaches it,
// so the navigation bar is hidden exactly while the searching screen shows.
class SearchController::Presentation : public ViewController {
 public:
  explicit Presentation(SearchController* owner) : owner_(owner) {}
  std::string className() const override { return "SearchPresentation"; }
  void loadView() override { setView(std::make_shared<View>(Rect())); }
  void viewWillAppear(bool animated) override { hideBar(true, animated); }
  void viewWillDisappear(bool animated) override { hideBar(false, animated); }
  // Called by the controller's destructor, so an appearance callback that comes later does not
  // reach a destroyed owner.
  void forget() { owner_ = nullptr; }

 private:
  void hideBar(bool hidden, bool animated) {
    NavigationController* nav = navigationController();
    if (owner_ && owner_->hidesNavigationBarDuringPresentation() && nav) nav->setNavigationBarHidden(hidden, animated);
  }
  SearchController* owner_;  // owns this presentation
};

SearchController::SearchController(std::shared_ptr<ViewController> resultsController)
    : bar_(std::make_shared<SearchBar>()),
      presentation_(std::make_shared<Presentation>(this)),
      results_(std::move(resultsController)) {
  // These listeners hold the controller by raw pointer while the bar is shared and may outlive it,
  // so the destructor must clear them.
  bar_->setOnBegin([this] { setActive(true); });
  bar_->setOnChange([this] { update(); });
  bar_->setOnCancel([this] { setActive(false); });
}

SearchController::~SearchController() {
  putBarBack();
  bar_->setOnBegin({});
  bar_->setOnChange({});
  bar_->setOnCancel({});
  presentation_->forget();
  presentation_->removeFromParentViewController();
}

void SearchController::keepBarBelowStatusBar() {
  // With the navigation bar gone the searching screen reaches the top of the window, so a
  // bar at its top would lie under the status bar. As the phone's search does, the bar is
  // lifted out of its place (a table's header, say, whose rows would draw over it) onto the
  // searching screen, below the status bar, and its colour fills the strip above it.
  View* holder = bar_->superview();
  auto presenter = presenter_.lock();
  if (!holder || !bar_->window() || Application::shared().isStatusBarHidden()) return;
  // With a status bar 20 high and the bar's top at 5 in the window, drop is 15; a bar at 20 or
  // lower stays where it is.
  const double drop = Screen::kStatusBarHeight - bar_->frameInWindow().minY();
  if (drop <= 0) return;
  const std::shared_ptr<View> host = presenter ? presenter->view() : holder->shared_from_this();
  const auto& siblings = holder->subviews();
  const auto at = std::find(siblings.begin(), siblings.end(), bar_);
  // Taken before the bar leaves its holder, because the removal changes the sibling order. A
  // filled home_ also marks the bar as moved.
  home_ = Home{holder->weak_from_this(), static_cast<size_t>(at - siblings.begin()), bar_->frame()};
  const Rect place = bar_->convertRectToView(bar_->bounds(), host.get());
  statusStrip_ = std::make_shared<View>(Rect(place.minX(), place.minY(), place.width(), drop));
  statusStrip_->setBackgroundColor(bar_->backgroundColor());
  host->addSubview(statusStrip_);
  bar_->removeFromSuperview();
  bar_->setFrame(Rect(place.minX(), place.minY() + drop, place.width(), place.height()));
  host->addSubview(bar_);
}

void SearchController::putBarBack() {
  if (statusStrip_) statusStrip_->removeFromSuperview();
  statusStrip_.reset();
  if (!home_) return;
  // Copied and cleared before the views are touched, so a nested call finds nothing left to
  // restore.
  const Home home = *home_;
  home_.reset();
  bar_->removeFromSuperview();
  bar_->setFrame(home.frame);
  // The index is capped because the holder may have lost subviews during the search. If the holder
  // is gone, the bar stays without a superview.
  if (auto holder = home.holder.lock()) holder->insertSubviewAtIndex(bar_, std::min(home.index, holder->subviews().size()));
}

void SearchController::update() {
  if (auto u = updater_.lock()) u->updateSearchResultsForSearchController(*this);
}

void SearchController::setActive(bool active) {
  if (active == active_) return;
  // Set before any callback runs, so a nested call asking for the same state returns at once.
  active_ = active;
  bar_->setShowsCancelButtonAnimated(active, true);
  auto presenter = presenter_.lock();
  if (active && presenter) {
    presenter->addChildViewController(presentation_);
    // The navigation bar is hidden before keepBarBelowStatusBar measures, since hiding it can move
    // the searching screen up.
    presentation_->beginAppearanceTransition(true, true);
    presentation_->endAppearanceTransition();
  } else if (!active) {
    presentation_->beginAppearanceTransition(false, true);
    presentation_->endAppearanceTransition();
    presentation_->removeFromParentViewController();
  }
  if (active) {
    // Must come before the results are placed: it may change both the bar's frame and its
    // superview, and the results start at the bar's lower edge.
    keepBarBelowStatusBar();
    if (results_ && presenter) {
      auto v = results_->view();
      auto host = presenter->view();
      Rect below = bar_->frame();
      if (bar_->superview()) below = bar_->superview()->convertRectToView(below, host.get());
      v->setFrame(Rect(0, below.maxY(), host->bounds().size.width, std::max(0.0, host->bounds().size.height - below.maxY())));
      if (dims_) v->setBackgroundColor(Color::black().withAlpha(0.4));
      presenter->addChildViewController(results_);
      results_->beginAppearanceTransition(true, false);
      host->addSubview(v);
      results_->endAppearanceTransition();
      results_->didMoveToParentViewController(presenter.get());
    }
    update();
  } else {
    putBarBack();
    // If this changes the text, the updater is asked once more, with isActive() already false.
    bar_->setText("");
    bar_->textField()->resignFirstResponder();
    if (results_ && results_->isViewLoaded() && results_->view()->superview()) {
      results_->beginAppearanceTransition(false, false);
      results_->view()->removeFromSuperview();
      results_->endAppearanceTransition();
      results_->removeFromParentViewController();
    }
  }
}

}  // namespace platform
