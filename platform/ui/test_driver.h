#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/geometry.h"

namespace platform {

class View;
class Window;
class ViewController;
class NavigationController;
class TableView;
class AlertController;

class Sublayer;
class ViewControllerPreviewing;

// One line of a screen's outline; actionable views carry a number for the console.
// A line for a layer beneath a view's subviews names the layer and its view.
struct OutlineEntry {
  std::shared_ptr<View> view;
  int depth = 0;
  int number = 0;  // 0: not actionable
  std::shared_ptr<Sublayer> layer;
};

// Whether a person would take the view for something to touch: a row, an enabled control,
// or a view with gesture recognizers (a scroll view's own pan aside).
bool isActionable(const View& v);

// The visible views of a window in the order they are drawn, skipping hidden and transparent
// subtrees and the insides of buttons. A view wholly covered by an opaque view in front of
// it is left out (or kept unnumbered while a view inside it still shows), and the views
// beneath a screen presented in the window take no number: nobody can touch them.
std::vector<OutlineEntry> screenOutline(Window& window);
// One line per entry: indent, kind, text, frame in the window, marks.
std::string formatOutline(const std::vector<OutlineEntry>& entries);
// A view as its outline line names it: kind, text in quotes, frame in the window.
std::string describeView(const View& v);

// Drives the headless screen as a person would, and reads what a person would see.
// Main thread only.
class TestDriver {
 public:
  // A null window means, at each call, the front-most visible window as a person sees it
  // (touches then go to the front-most visible window under the finger).
  explicit TestDriver(std::shared_ptr<Window> window = nullptr);

  std::shared_ptr<Window> window() const;

  // Finding, among the views a person can see; the front-most match first.
  std::shared_ptr<View> findByText(const std::string& text) const;
  std::vector<std::shared_ptr<View>> findAllByText(const std::string& text) const;
  std::shared_ptr<View> findByIdentifier(const std::string& id) const;
  std::shared_ptr<View> findByTag(int tag) const;
  std::shared_ptr<View> findByKind(const std::string& kind) const;
  std::vector<std::shared_ptr<View>> findAll(const std::function<bool(const View&)>& match) const;
  template <typename T>
  std::shared_ptr<T> find() const {
    for (auto& v : findAll([](const View& x) { return dynamic_cast<const T*>(&x) != nullptr; })) {
      return std::dynamic_pointer_cast<T>(v);
    }
    return nullptr;
  }

  // Acting. Each returns whether the touch reached the view (or its inside); a view a
  // person cannot see is not touched at all.
  bool tap(const std::shared_ptr<View>& view, int taps = 1);
  bool tapText(const std::string& text) { return tap(findByText(text)); }
  // What a tap on the view would work: the view itself when it is actionable, or the
  // actionable view holding it (the button or row a label lies in) that the finger lands
  // on; null when the tap would land on something else or on nothing that acts.
  std::shared_ptr<View> tapTaker(const std::shared_ptr<View>& view) const;
  // What lies over the view's middle and takes a touch aimed there instead: the view that
  // acts on it, else the one hit as the outline names it (a button rather than its label);
  // null when the touch would reach the view, or go through it to what lies behind (a
  // disabled control).
  std::shared_ptr<View> coverOf(const std::shared_ptr<View>& view) const;
  bool tapAt(Point windowPoint, int taps = 1);
  // A tap at a point of the view (its own coordinates): true when the finger lands on it, or
  // on what it holds. A point outside it touches what lies there.
  bool tapAt(const std::shared_ptr<View>& view, Point inView);
  bool press(const std::shared_ptr<View>& view);
  // Ends the touch begun by press(); outside: the finger slides off the view first.
  bool release(const std::shared_ptr<View>& view, bool inside = true);
  // Types into a field or text view: focuses it (a tap on its middle, which puts a text
  // field's caret there, unless it is being edited already), then one keystroke per whole
  // character at the caret (one for a flag, a family or a letter with its accent, as a
  // phone's key types them); "\n" is the return key and "\b" the delete key.
  bool type(const std::shared_ptr<View>& field, const std::string& text);
  // Replaces the field's text as a person would: deletes it character by character, then
  // types the new text. A control that takes a typed value (a date picker) takes the value
  // the text names instead, as a person's choice, when a finger can reach it. False when the
  // field cannot be typed into, with the reason in `why` when there is one to give.
  bool replaceText(const std::shared_ptr<View>& field, const std::string& text, std::string* why = nullptr);
  // A drag from `from` to `to` (the view's coordinates) in `steps` moves.
  // The keyboard: up while a text field is the first responder; Done of its bar (or the
  // keyboard closed when the field has no bar). False when the keyboard is down.
  bool isKeyboardUp() const;
  bool tapKeyboardDone();
  bool pan(const std::shared_ptr<View>& view, Point from, Point to, int steps = 5);
  bool longPress(const std::shared_ptr<View>& view, double seconds = 1.0);
  // A firm press at `at` in `view`'s coordinates (its centre when not given). Where a
  // screen registered the view under the finger (or one of its ancestors) for previewing,
  // its delegate is asked for a preview, which the driver holds as the shown preview
  // (null: none given). Where nothing is registered the press is an ordinary tap.
  std::shared_ptr<ViewController> forcePress(const std::shared_ptr<View>& view, std::optional<Point> at = {});
  // The preview shown by the last firm press, if any.
  std::shared_ptr<ViewController> shownPreview() const { return preview_; }
  // Presses deeper into the shown preview: its delegate commits it. False with no preview.
  bool commitPreview();
  // Lifts the finger off the shown preview without committing.
  void cancelPreview();
  // Selects a row of a table as a person would: scrolls it into view, then taps it.
  bool select(const std::shared_ptr<TableView>& table, int section, int row);
  // Chooses the item of the shown edit menu with that title; false when none is shown.
  bool chooseMenuItem(const std::string& title);
  // The alert or action sheet on top, if one is shown.
  std::shared_ptr<AlertController> alert() const;
  // Taps the button of the shown alert with that title.
  bool choose(const std::string& title);
  // Lets `seconds` pass on the main loop's clock (manual: advanced; real: pumped).
  void wait(double seconds);

  // Reading.
  ViewController* topController() const;
  // The navigation controller of the screen on top, if any.
  NavigationController* navigationController() const;
  std::vector<std::shared_ptr<ViewController>> navigationStack() const;
  ViewController* presentedController() const;
  std::string dump() const;

 private:
  Point centerInWindow(const View& v) const;
  bool reaches(const std::shared_ptr<View>& hit, const std::shared_ptr<View>& target) const;
  // Whether a finger at a point of the view's window lands on the view (or what it holds).
  bool landsOn(const std::shared_ptr<View>& view, Point windowPoint) const;
  // The window a touch at a point of the screen lands in.
  std::shared_ptr<Window> windowAt(Point screenPoint) const;
  // Where a view's centre lies in the window that would take a touch there; false when a
  // window lying over the view's own takes it.
  bool touchPoint(const View& v, std::shared_ptr<Window>& target, Point& windowPoint) const;
  // The screen point a finger aims at for a view's centre, and whether a touch there
  // reaches it; nothing when the view cannot be touched at all.
  std::optional<Point> aim(const std::shared_ptr<View>& view, bool& reached) const;
  // A point of the view (in its window) that a touch reaches when its centre is covered.
  std::optional<Point> uncoveredPoint(const View& v) const;
  void touch(int phase, Point screenPoint, int taps);
  std::shared_ptr<Window> window_;
  std::shared_ptr<Window> touchWindow_;  // the window of the touch under way
  std::shared_ptr<ViewController> preview_;
  std::weak_ptr<ViewControllerPreviewing> previewContext_;
};

}  // namespace platform
