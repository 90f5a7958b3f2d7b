#include "platform/ui/test_driver.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <optional>
#include <sstream>
#include <string_view>
#include <vector>

#include "platform/runloop/main_loop.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/application.h"
#include "platform/ui/button.h"
#include "platform/ui/collection_view.h"
#include "platform/ui/control.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/menu_controller.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/sublayer.h"
#include "platform/ui/table_view.h"
#include "platform/ui/text_field.h"
#include "platform/ui/text_layout.h"
#include "platform/ui/text_view.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

namespace platform {

bool isActionable(const View& v) {
  if (!v.isUserInteractionEnabled()) return false;
  // Rows and items are chosen by a tap, which their table or grid takes.
  if (dynamic_cast<const TableViewCell*>(&v) || dynamic_cast<const CollectionViewCell*>(&v)) return true;
  if (auto* c = dynamic_cast<const Control*>(&v)) return c->isEnabled();
  return !v.gestureRecognizers().empty() && dynamic_cast<const ScrollView*>(&v) == nullptr;
}

namespace {

// Views that get a number in the outline: those a person could act on, enabled or not, so
// that a control becoming enabled or disabled does not renumber the rest of the screen.
bool isNumbered(const View& v) {
  if (!v.isUserInteractionEnabled()) return false;
  if (dynamic_cast<const Control*>(&v)) return true;
  return isActionable(v);
}

// Plain containers and empty views say nothing to a person: their children stand in.
bool silent(const View& v) {
  for (const auto& l : v.layer().sublayers) {
    if (!l->isHidden()) return false;
  }
  if (v.frame().isEmpty() && v.displayText().empty()) return true;
  return v.kind() == "View" && v.gestureRecognizers().empty() && v.tag() == 0 && v.accessibilityIdentifier().empty() &&
         v.backgroundColor().isClear() && v.superview() && v.superview()->superview();
}

void collect(const std::shared_ptr<View>& v, int depth, std::vector<OutlineEntry>& out, int& counter) {
  if (v->isHidden() || v->alpha() <= 0.01) return;
  int childDepth = depth;
  if (!silent(*v)) {
    OutlineEntry e{v, depth, 0, nullptr};
    if (isNumbered(*v)) e.number = ++counter;
    out.push_back(e);
    childDepth = depth + 1;
  }
  for (const auto& l : v->layer().sublayers) {
    if (!l->isHidden()) out.push_back(OutlineEntry{v, childDepth, 0, l});
  }
  if (dynamic_cast<const Button*>(v.get())) return;  // its label and image are the button
  for (auto& s : v->subviews()) collect(s, childDepth, out, counter);
}

std::string quote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '\n') out += "\\n";
    else if (c == '"') out += "\\\"";
    else out += c;
  }
  return out + "\"";
}

// The part of a view that can show: its frame cut by the ancestors that clip and by the
// window.
Rect shownRect(const View& v, Rect r) {
  for (const View* p = v.superview(); p; p = p->superview()) {
    if (p->clipsToBounds() || !p->superview()) r = r.intersection(p->frameInWindow());
  }
  return r;
}
Rect shownRect(const View& v) { return shownRect(v, v.frameInWindow()); }

// Whether nothing behind the view shows through it: an opaque background at full alpha, its
// own and its ancestors'. Rounded corners let what is behind show there, so only the part
// inside them counts.
std::optional<Rect> opaqueRect(const View& v) {
  if (v.backgroundColor().a < 1) return std::nullopt;
  for (const View* p = &v; p; p = p->superview()) {
    if (p->alpha() < 1) return std::nullopt;
  }
  const double r = std::max(0.0, v.layer().cornerRadius);
  const Rect shown = shownRect(v, v.frameInWindow().insetBy(EdgeInsets{r, r, r, r}));
  if (shown.isEmpty()) return std::nullopt;
  return shown;
}

bool holds(const Rect& outer, const Rect& inner) {
  constexpr double kSlack = 0.01;  // frames computed through transforms
  return inner.minX() >= outer.minX() - kSlack && inner.minY() >= outer.minY() - kSlack &&
         inner.maxX() <= outer.maxX() + kSlack && inner.maxY() <= outer.maxY() + kSlack;
}

// Views nobody can see or touch do not belong to what a person is shown:
// - a view wholly covered by an opaque view in front of it (the menu that the home screen
//   lies over) is left out, unless a view inside it still shows; then it stays, unnumbered;
// - the views beneath a screen presented in the same window (an action sheet, an alert over
//   the dimmed screen) take no number: the presented screen takes every touch, as an alert
//   in a window of its own does.
// A view's own subviews lie over it, but never cover it: they are part of it.
void leaveOutWhatIsHidden(Window& window, std::vector<OutlineEntry>& entries) {
  std::map<const View*, size_t> entryOf;  // the view's own line, not its layers'
  std::vector<std::pair<size_t, Rect>> opaque;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].layer) continue;
    entryOf[entries[i].view.get()] = i;
    if (auto r = opaqueRect(*entries[i].view)) opaque.emplace_back(i, *r);
  }
  std::vector<bool> covered(entries.size(), false);
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].layer) continue;
    const View& v = *entries[i].view;
    const Rect shown = shownRect(v);
    if (shown.isEmpty()) continue;
    // Later lines are drawn later: those not inside the view lie in front of it.
    covered[i] = std::any_of(opaque.begin(), opaque.end(), [&](const auto& o) {
      return o.first > i && !entries[o.first].view->isDescendantOfView(&v) && holds(o.second, shown);
    });
  }
  std::vector<bool> kept(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) kept[i] = !covered[i];
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!kept[i] || entries[i].layer) continue;
    for (const View* p = entries[i].view->superview(); p; p = p->superview()) {
      if (auto it = entryOf.find(p); it != entryOf.end()) kept[it->second] = true;
    }
  }
  // A layer's line goes with its view's.
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].layer) kept[i] = kept[entryOf.at(entries[i].view.get())];
  }
  // The screen presented on top, when it takes touches: everything drawn before it is beneath.
  std::optional<size_t> presentedAt;
  ViewController* top = window.topViewController();
  if (top && top != window.rootViewController().get() && top->isViewLoaded() &&
      top->view()->isUserInteractionEnabled()) {
    if (auto it = entryOf.find(top->view().get()); it != entryOf.end()) presentedAt = it->second;
  }
  std::vector<OutlineEntry> out;
  int counter = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!kept[i]) continue;
    OutlineEntry e = std::move(entries[i]);
    const bool beneath = presentedAt && i < *presentedAt && !top->view()->isDescendantOfView(e.view.get());
    if (e.number) e.number = covered[i] || beneath ? 0 : ++counter;
    out.push_back(std::move(e));
  }
  entries = std::move(out);
}

}  // namespace

std::vector<OutlineEntry> screenOutline(Window& window) {
  window.layoutIfNeeded();
  std::vector<OutlineEntry> out;
  int counter = 0;
  for (auto& s : window.subviews()) collect(s, 0, out, counter);
  leaveOutWhatIsHidden(window, out);
  return out;
}

std::string describeView(const View& v) {
  std::string out = v.kind();
  if (const std::string text = v.displayText(); !text.empty()) out += " " + quote(text);
  return out + " " + toString(v.frameInWindow());
}

std::string formatOutline(const std::vector<OutlineEntry>& entries) {
  std::ostringstream out;
  for (const auto& e : entries) {
    const View& v = *e.view;
    out << std::string(static_cast<size_t>(e.depth) * 2, ' ');
    if (e.layer) {
      out << e.layer->kind() << " " << toString(v.convertRectToView(e.layer->frame(), nullptr)) << "\n";
      continue;
    }
    if (e.number) out << "[" << e.number << "] ";
    out << describeView(v);
    if (!v.accessibilityIdentifier().empty()) out << " id=" << v.accessibilityIdentifier();
    if (v.tag() != 0) out << " tag=" << v.tag();
    if (auto* c = dynamic_cast<const Control*>(&v)) {
      if (!c->isEnabled()) out << " disabled";
      if (c->isSelected()) out << " selected";
    }
    if (v.isFirstResponder()) out << " editing";
    if (const std::string notes = v.outlineNotes(); !notes.empty()) out << " " << notes;
    out << "\n";
  }
  return out.str();
}

TestDriver::TestDriver(std::shared_ptr<Window> window) : window_(std::move(window)) {}

std::shared_ptr<Window> TestDriver::window() const {
  if (window_) return window_;
  if (auto front = Application::shared().frontWindow()) return front;
  return Application::shared().keyWindow();
}

// Screen and window points coincide for windows at the screen's origin; touch() takes
// screen points, so points in a window are moved by its origin first.
static Point onScreen(const Window& w, Point p) { return {p.x + w.frame().origin.x, p.y + w.frame().origin.y}; }

std::shared_ptr<Window> TestDriver::windowAt(Point p) const {
  if (window_) return window_;
  if (auto w = Application::shared().frontWindowAt(p)) return w;
  return nullptr;
}

bool TestDriver::touchPoint(const View& v, std::shared_ptr<Window>& target, Point& windowPoint) const {
  Window* own = v.window();
  if (!own) return false;
  const Point inOwn = centerInWindow(v);
  const Point onScreen{inOwn.x + own->frame().origin.x, inOwn.y + own->frame().origin.y};
  target = windowAt(onScreen);
  windowPoint = inOwn;
  return target.get() == own;
}

std::vector<std::shared_ptr<View>> TestDriver::findAll(const std::function<bool(const View&)>& match) const {
  std::vector<std::shared_ptr<View>> out;
  auto w = window();
  if (!w) return out;
  w->layoutIfNeeded();
  // Front to back: later siblings cover earlier ones.
  std::function<void(const std::shared_ptr<View>&)> walk = [&](const std::shared_ptr<View>& v) {
    if (v->isHidden() || v->alpha() <= 0.01) return;
    const auto& subs = v->subviews();
    for (auto it = subs.rbegin(); it != subs.rend(); ++it) walk(*it);
    if (match(*v)) out.push_back(v);
  };
  walk(w);
  return out;
}

std::vector<std::shared_ptr<View>> TestDriver::findAllByText(const std::string& text) const {
  return findAll([&](const View& v) {
    // A button's label is found as the button.
    if (v.superview() && dynamic_cast<const Button*>(v.superview())) return false;
    return v.displayText() == text;
  });
}

std::shared_ptr<View> TestDriver::findByText(const std::string& text) const {
  auto all = findAllByText(text);
  return all.empty() ? nullptr : all.front();
}

std::shared_ptr<View> TestDriver::findByIdentifier(const std::string& id) const {
  auto all = findAll([&](const View& v) { return v.accessibilityIdentifier() == id; });
  return all.empty() ? nullptr : all.front();
}

std::shared_ptr<View> TestDriver::findByTag(int tag) const {
  auto all = findAll([&](const View& v) { return v.tag() == tag; });
  return all.empty() ? nullptr : all.front();
}

std::shared_ptr<View> TestDriver::findByKind(const std::string& kind) const {
  auto all = findAll([&](const View& v) { return v.kind() == kind; });
  return all.empty() ? nullptr : all.front();
}

Point TestDriver::centerInWindow(const View& v) const {
  // Clipping ancestors and the window cut what can be touched.
  const Rect r = shownRect(v);
  return {r.midX(), r.midY()};
}

void TestDriver::touch(int phase, Point p, int taps) {
  if (static_cast<TouchPhase>(phase) == TouchPhase::Began) touchWindow_ = windowAt(p);
  auto w = touchWindow_;
  if (!w) return;
  Touch t;
  t.phase = static_cast<TouchPhase>(phase);
  t.location = {p.x - w->frame().origin.x, p.y - w->frame().origin.y};
  t.tapCount = taps;
  w->sendTouch(t);
  if (t.phase == TouchPhase::Ended || t.phase == TouchPhase::Cancelled) touchWindow_.reset();
}

bool TestDriver::landsOn(const std::shared_ptr<View>& view, Point windowPoint) const {
  Window& own = *view->window();
  return windowAt(onScreen(own, windowPoint)).get() == &own &&
         reaches(own.hitTest(own.convertPointFromView(windowPoint, nullptr)), view);
}

bool TestDriver::reaches(const std::shared_ptr<View>& hit, const std::shared_ptr<View>& target) const {
  if (!hit || !target) return false;
  if (hit == target || hit->isDescendantOfView(target.get())) return true;
  // A non-interactive view (a label in a cell) is touched through the view that holds it.
  return !target->isUserInteractionEnabled() && target->isDescendantOfView(hit.get());
}

std::optional<Point> TestDriver::aim(const std::shared_ptr<View>& view, bool& reached) const {
  reached = false;
  if (!view || !view->isVisibleOnScreen() || !view->window()) return std::nullopt;
  if (window_ && view->window() != window_.get()) return std::nullopt;
  Window& own = *view->window();
  own.layoutIfNeeded();
  std::shared_ptr<Window> target;
  Point p;
  // A window lying over the view's own takes the touch: the finger lands there.
  reached = touchPoint(*view, target, p) && reaches(own.hitTest(own.convertPointFromView(p, nullptr)), view);
  if (!reached) {
    if (auto uncovered = uncoveredPoint(*view)) {
      p = *uncovered;
      reached = true;
    }
  }
  return onScreen(own, p);
}

std::optional<Point> TestDriver::uncoveredPoint(const View& v) const {
  Window& own = *v.window();
  const Point centre = centerInWindow(v);
  const Rect r = shownRect(v);
  if (r.isEmpty()) return std::nullopt;
  // The middles of a grid of cells over the view, nearest to its centre first: where a
  // finger goes when something covers the middle (the dimmed band beside a side panel).
  constexpr int kCells = 12;
  std::vector<Point> spots;
  for (int i = 0; i < kCells; ++i) {
    for (int j = 0; j < kCells; ++j) {
      spots.push_back({r.minX() + r.width() * (i + 0.5) / kCells, r.minY() + r.height() * (j + 0.5) / kCells});
    }
  }
  auto distance = [&](Point a) { return std::hypot(a.x - centre.x, a.y - centre.y); };
  std::stable_sort(spots.begin(), spots.end(), [&](Point a, Point b) { return distance(a) < distance(b); });
  const auto self = const_cast<View&>(v).sharedSelf();
  for (const Point spot : spots) {
    if (windowAt(onScreen(own, spot)).get() != &own) continue;
    if (reaches(own.hitTest(own.convertPointFromView(spot, nullptr)), self)) return spot;
  }
  return std::nullopt;
}

namespace {

// Whether `a` is drawn over `b`, both in one window: after it, and not one of its ancestors.
bool drawnOver(const View& a, const View& b) {
  if (&a == &b || b.isDescendantOfView(&a)) return false;
  if (a.isDescendantOfView(&b)) return true;
  std::vector<const View*> upA, upB;
  for (const View* p = &a; p; p = p->superview()) upA.push_back(p);
  for (const View* p = &b; p; p = p->superview()) upB.push_back(p);
  // Below their nearest common ancestor the later of the two branches is drawn over the other.
  auto ia = upA.rbegin(), ib = upB.rbegin();
  if (*ia != *ib) return false;  // not in one tree
  while (*ia == *ib) ++ia, ++ib;
  const auto& siblings = (*ia)->superview()->subviews();
  const auto at = [&](const View* v) {
    return std::find_if(siblings.begin(), siblings.end(), [v](const auto& s) { return s.get() == v; });
  };
  return at(*ia) > at(*ib);
}

// The view as the outline shows it: a button for its label or image, the nearest view that
// says something for a plain container.
std::shared_ptr<View> shownAs(std::shared_ptr<View> v) {
  for (View* p = v->superview(); p; p = p->superview()) {
    if (dynamic_cast<Button*>(p)) v = p->sharedSelf();
  }
  while (silent(*v) && v->superview()) v = v->superview()->sharedSelf();
  return v;
}

}  // namespace

std::shared_ptr<View> TestDriver::coverOf(const std::shared_ptr<View>& view) const {
  if (!view || !view->isVisibleOnScreen() || !view->window()) return nullptr;
  Window& own = *view->window();
  own.layoutIfNeeded();
  const Point at = onScreen(own, centerInWindow(*view));
  const auto target = windowAt(at);
  if (!target) return nullptr;
  const Point inTarget{at.x - target->frame().origin.x, at.y - target->frame().origin.y};
  const auto hit = target->hitTest(target->convertPointFromView(inTarget, nullptr));
  if (!hit || reaches(hit, view)) return nullptr;
  // In the view's own window the touch may have gone through it to what lies behind.
  const bool sameWindow = target.get() == &own;
  if (sameWindow && !drawnOver(*hit, *view)) return nullptr;
  // What acts on the touch (a sheet's gesture, for the picture it is drawn with), while it
  // still lies over the view rather than holding it.
  for (auto v = hit; v; v = v->superview() ? v->superview()->sharedSelf() : nullptr) {
    if (sameWindow && !drawnOver(*v, *view)) break;
    if (isActionable(*v)) return v;
  }
  return shownAs(hit);
}

std::shared_ptr<View> TestDriver::tapTaker(const std::shared_ptr<View>& view) const {
  bool reached = false;
  const auto aimed = aim(view, reached);
  if (!aimed || !reached) return nullptr;
  Window& own = *view->window();
  const Point at{aimed->x - own.frame().origin.x, aimed->y - own.frame().origin.y};
  auto hit = own.hitTest(own.convertPointFromView(at, nullptr));
  for (auto v = hit; v; v = v->superview() ? v->superview()->sharedSelf() : nullptr) {
    if (!isActionable(*v)) continue;
    // The first view under the finger that acts takes the tap; it counts when it is the
    // view, lies in it, or holds it.
    const bool related = v == view || v->isDescendantOfView(view.get()) || view->isDescendantOfView(v.get());
    return related ? v : nullptr;
  }
  return nullptr;
}

bool TestDriver::tap(const std::shared_ptr<View>& view, int taps) {
  bool reached = false;
  auto p = aim(view, reached);
  if (!p) return false;
  for (int i = 1; i <= taps; ++i) {
    touch(static_cast<int>(TouchPhase::Began), *p, i);
    touch(static_cast<int>(TouchPhase::Ended), *p, i);
  }
  return reached;
}

bool TestDriver::isKeyboardUp() const { return KeyboardManager::shared().isKeyboardUp(); }

bool TestDriver::tapKeyboardDone() { return KeyboardManager::shared().tapDone(); }

bool TestDriver::tapAt(Point p, int taps) {
  auto w = windowAt(p);
  if (!w) return false;
  bool hit = w->hitTest(w->convertPointFromView(Point{p.x - w->frame().origin.x, p.y - w->frame().origin.y}, nullptr)) != nullptr;
  for (int i = 1; i <= taps; ++i) {
    touch(static_cast<int>(TouchPhase::Began), p, i);
    touch(static_cast<int>(TouchPhase::Ended), p, i);
  }
  return hit;
}

bool TestDriver::tapAt(const std::shared_ptr<View>& view, Point inView) {
  if (!view || !view->isVisibleOnScreen() || !view->window()) return false;
  if (window_ && view->window() != window_.get()) return false;
  Window& own = *view->window();
  own.layoutIfNeeded();
  const Point p = view->convertPointToView(inView, nullptr);
  const bool reached = landsOn(view, p);
  touch(static_cast<int>(TouchPhase::Began), onScreen(own, p), 1);
  touch(static_cast<int>(TouchPhase::Ended), onScreen(own, p), 1);
  return reached;
}

namespace {
// Every screen shown in a window: the root, its children and what each presents.
void collectControllers(ViewController* vc, std::vector<ViewController*>& out) {
  if (!vc) return;
  out.push_back(vc);
  for (const auto& c : vc->childViewControllers()) collectControllers(c.get(), out);
  collectControllers(vc->presentedViewController(), out);
}
}  // namespace

std::shared_ptr<ViewController> TestDriver::forcePress(const std::shared_ptr<View>& view, std::optional<Point> at) {
  preview_.reset();
  previewContext_.reset();
  if (!view || !view->isVisibleOnScreen() || !view->window()) return nullptr;
  Window& own = *view->window();
  const Point inView = at ? *at : Point{view->bounds().midX(), view->bounds().midY()};
  const Point inWindow = view->convertPointToView(inView, nullptr);
  auto hit = own.hitTest(own.convertPointFromView(inWindow, nullptr));
  std::vector<ViewController*> controllers;
  collectControllers(own.rootViewController().get(), controllers);
  // The front-most registration whose source view lies under the finger.
  std::shared_ptr<ViewControllerPreviewing> context;
  for (auto* vc : controllers) {
    for (const auto& c : vc->previewingContexts()) {
      auto source = c->sourceView();
      if (source && hit && (hit == source || hit->isDescendantOfView(source.get()))) context = c;
    }
  }
  if (!context) {
    tapAt(onScreen(own, inWindow));
    return nullptr;
  }
  auto delegate = context->delegate();
  if (!delegate) return nullptr;
  auto source = context->sourceView();
  preview_ = delegate->previewingContextViewControllerForLocation(*context, source->convertPointFromView(inWindow, nullptr));
  if (preview_) previewContext_ = context;
  return preview_;
}

bool TestDriver::chooseMenuItem(const std::string& title) {
  return MenuController::sharedMenuController().chooseItem(title);
}

bool TestDriver::commitPreview() {
  auto context = previewContext_.lock();
  auto preview = std::move(preview_);
  previewContext_.reset();
  if (!context || !preview) return false;
  auto delegate = context->delegate();
  if (!delegate) return false;
  delegate->previewingContextCommitViewController(*context, preview);
  return true;
}

void TestDriver::cancelPreview() {
  preview_.reset();
  previewContext_.reset();
}

bool TestDriver::press(const std::shared_ptr<View>& view) {
  bool reached = false;
  auto p = aim(view, reached);
  if (!p) return false;
  touch(static_cast<int>(TouchPhase::Began), *p, 1);
  return reached;
}

bool TestDriver::release(const std::shared_ptr<View>& view, bool inside) {
  auto w = touchWindow_;
  if (!view || !w || !w->touchedView()) return false;
  Point p = onScreen(*w, centerInWindow(*view));
  if (!inside) {
    // Off the view by more than its size and the slack a finger gets.
    Rect r = view->frameInWindow();
    p = {r.maxX() + r.size.width + 100, r.maxY() + r.size.height + 100};
    touch(static_cast<int>(TouchPhase::Moved), p, 1);
  }
  touch(static_cast<int>(TouchPhase::Ended), p, 1);
  return true;
}

namespace {

// One key for each whole character, as a phone's keyboard types a flag, a family or a letter
// with its accent with one key: a flag typed one regional indicator at a time before another
// flag would pair its first indicator with that flag's. The delete and return keys, and a
// NUL, are keys of their own.
std::vector<std::string> keystrokesOf(std::string_view text) {
  std::vector<std::string> keys;
  for (;;) {
    const std::string_view drawn = drawnText(text);
    const std::vector<size_t> boundaries = characterBoundaries(drawn);
    for (size_t k = 1; k < boundaries.size(); ++k) {
      const std::string_view key = drawn.substr(boundaries[k - 1], boundaries[k] - boundaries[k - 1]);
      if (key == "\r\n") {
        keys.insert(keys.end(), {"\r", "\n"});
      } else {
        keys.emplace_back(key);
      }
    }
    if (drawn.size() == text.size()) return keys;
    keys.emplace_back(1, '\0');
    text.remove_prefix(drawn.size() + 1);
  }
}

}  // namespace

bool TestDriver::type(const std::shared_ptr<View>& field, const std::string& text) {
  if (!field || !field->isVisibleOnScreen()) return false;
  if (!field->isFirstResponder()) {
    tap(field);
    if (!field->isFirstResponder() && !field->becomeFirstResponder()) return false;
  }
  auto* tf = dynamic_cast<TextField*>(field.get());
  auto* tv = dynamic_cast<TextView*>(field.get());
  if (!tf && !tv) return false;
  for (const std::string& ch : keystrokesOf(text)) {
    if (ch == "\b") {
      tf ? tf->deleteBackward() : tv->deleteBackward();
    } else if (ch == "\n" && tf) {
      tf->pressReturn();
    } else {
      tf ? tf->insertText(ch) : tv->insertText(ch);
    }
  }
  return true;
}

bool TestDriver::replaceText(const std::shared_ptr<View>& field, const std::string& text, std::string* why) {
  auto* tf = dynamic_cast<TextField*>(field.get());
  auto* tv = dynamic_cast<TextView*>(field.get());
  if (!tf && !tv) {
    auto* control = dynamic_cast<Control*>(field.get());
    if (!control || !control->takesTypedValue()) return false;
    // What a finger cannot turn takes no value either.
    if (tapTaker(field) != field) {
      if (why) *why = field->kind() + " cannot be reached: " + (control->isEnabled() ? "something covers it" : "it is disabled");
      return false;
    }
    std::string refusal;
    if (control->typeValue(text, refusal)) return true;
    if (why) *why = refusal;
    return false;
  }
  if (!type(field, "")) return false;  // takes the focus
  // All of it goes: from the end, wherever the focusing tap put the caret.
  if (tf) tf->setCaretOffset(tf->text().size());
  // A field that refuses a deletion, or puts text back, keeps what is left.
  auto length = [&] { return (tf ? tf->text() : tv->text()).size(); };
  for (size_t before = length(); before > 0; before = length()) {
    if (!(tf ? tf->deleteBackward() : tv->deleteBackward()) || length() >= before) break;
  }
  return type(field, text);
}

bool TestDriver::pan(const std::shared_ptr<View>& view, Point from, Point to, int steps) {
  if (!view || !view->isVisibleOnScreen() || !view->window()) return false;
  Window& own = *view->window();
  own.layoutIfNeeded();
  Point a = view->convertPointToView(from, nullptr), b = view->convertPointToView(to, nullptr);
  bool reached = landsOn(view, a);
  a = onScreen(own, a);
  b = onScreen(own, b);
  touch(static_cast<int>(TouchPhase::Began), a, 1);
  steps = std::max(1, steps);
  for (int i = 1; i <= steps; ++i) {
    wait(0.016);
    touch(static_cast<int>(TouchPhase::Moved), {a.x + (b.x - a.x) * i / steps, a.y + (b.y - a.y) * i / steps}, 1);
  }
  touch(static_cast<int>(TouchPhase::Ended), b, 1);
  return reached;
}

bool TestDriver::longPress(const std::shared_ptr<View>& view, double seconds) {
  bool reached = press(view);
  auto w = touchWindow_;
  if (!w || !w->touchedView()) return false;
  wait(seconds);
  touch(static_cast<int>(TouchPhase::Ended), onScreen(*w, centerInWindow(*view)), 1);
  return reached;
}

bool TestDriver::select(const std::shared_ptr<TableView>& table, int section, int row) {
  if (!table || !table->isVisibleOnScreen()) return false;
  if (section < 0 || section >= table->numberOfSections() || row < 0 || row >= table->numberOfRowsInSection(section)) {
    return false;
  }
  table->scrollToRowAtIndexPath({section, row}, TableViewScrollPosition::None, false);
  table->layoutIfNeeded();
  auto cell = table->cellForRowAtIndexPath({section, row});
  if (!cell) return false;
  // The row's leading edge: the middle may hold a control of the cell's own.
  Rect r = cell->frameInWindow();
  Point p{r.minX() + std::min(20.0, r.size.width / 2), r.midY()};
  Window* w = cell->window();
  if (!w) return false;
  auto hit = w->hitTest(w->convertPointFromView(p, nullptr));
  if (!reaches(hit, cell) || windowAt(onScreen(*w, p)).get() != w) return false;
  touch(static_cast<int>(TouchPhase::Began), onScreen(*w, p), 1);
  touch(static_cast<int>(TouchPhase::Ended), onScreen(*w, p), 1);
  return true;
}

std::shared_ptr<AlertController> TestDriver::alert() const {
  ViewController* top = topController();
  auto* a = dynamic_cast<AlertController*>(top);
  return a ? std::static_pointer_cast<AlertController>(a->shared_from_this()) : nullptr;
}

bool TestDriver::choose(const std::string& title) {
  auto a = alert();
  if (!a) return false;
  auto found = findAll([&](const View& v) {
    return dynamic_cast<const Button*>(&v) && v.displayText() == title && v.isDescendantOfView(a->view().get());
  });
  return !found.empty() && tap(found.front());
}

void TestDriver::wait(double seconds) {
  auto d = std::chrono::duration_cast<MainLoop::Duration>(std::chrono::duration<double>(std::max(0.0, seconds)));
  MainLoop& loop = MainLoop::shared();
  if (loop.usesManualClock()) loop.advance(d);
  else loop.runFor(d);
}

ViewController* TestDriver::topController() const {
  auto w = window();
  return w ? w->topViewController() : nullptr;
}

namespace {
// The front-most navigation controller shown inside a container (the main screen of a side
// menu, say): its children are searched last added first, skipping those not on screen.
NavigationController* shownNavigationInside(ViewController* vc) {
  const auto& children = vc->childViewControllers();
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    ViewController* child = it->get();
    if (!child->isViewLoaded() || !child->view()->isVisibleOnScreen()) continue;
    if (auto* nav = dynamic_cast<NavigationController*>(child)) return nav;
    if (auto* nav = shownNavigationInside(child)) return nav;
  }
  return nullptr;
}
}  // namespace

NavigationController* TestDriver::navigationController() const {
  ViewController* top = topController();
  if (!top) return nullptr;
  if (auto* nav = dynamic_cast<NavigationController*>(top)) return nav;
  if (auto* nav = top->navigationController()) return nav;
  return shownNavigationInside(top);
}

std::vector<std::shared_ptr<ViewController>> TestDriver::navigationStack() const {
  auto* nav = navigationController();
  return nav ? nav->viewControllers() : std::vector<std::shared_ptr<ViewController>>{};
}

ViewController* TestDriver::presentedController() const {
  auto w = window();
  if (!w || !w->rootViewController()) return nullptr;
  ViewController* top = w->topViewController();
  return top == w->rootViewController().get() ? nullptr : top;
}

std::string TestDriver::dump() const {
  auto w = window();
  return w ? formatOutline(screenOutline(*w)) : std::string();
}

}  // namespace platform
