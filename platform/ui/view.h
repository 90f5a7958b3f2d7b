#pragma once

#include <cairo.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/color.h"
#include "platform/ui/geometry.h"
#include "platform/ui/layer_animation.h"
#include "platform/ui/responder.h"

namespace platform {

class GestureRecognizer;
class LayoutConstraint;
class Sublayer;
class ViewController;
class Window;

// The drawing properties the phone keeps on a view's layer.
struct Layer {
  struct AttachedAnimation {
    std::uint64_t id = 0;
    std::string key;  // empty: added without a key
    LayerAnimation animation;
  };

  double cornerRadius = 0;
  double borderWidth = 0;
  Color borderColor = Color::black();
  Color shadowColor = Color::black();
  double shadowOpacity = 0;
  Size shadowOffset{0, -3};
  double shadowRadius = 3;
  bool masksToBounds = false;
  bool shouldRasterize = false;
  double rasterizationScale = 1;
  // The layer's own clock: its time is (parent time - beginTime) * speed + timeOffset, so a
  // speed of 0 holds it still.
  double speed = 1;
  double timeOffset = 0;
  double beginTime = 0;
  // Attached animations in the order added.
  std::vector<AttachedAnimation> animations;
  std::uint64_t nextAnimationId = 1;
  // Layers drawn beneath the view's subviews, first to last (index 0 beneath everything).
  std::vector<std::shared_ptr<Sublayer>> sublayers;

  // Inserting a layer already present moves it; an index past the end appends.
  void insertSublayer(const std::shared_ptr<Sublayer>& layer, std::size_t index) {
    if (!layer) return;
    removeSublayer(layer.get());
    sublayers.insert(sublayers.begin() + static_cast<std::ptrdiff_t>(std::min(index, sublayers.size())), layer);
  }
  void addSublayer(const std::shared_ptr<Sublayer>& layer) { insertSublayer(layer, sublayers.size()); }
  void removeSublayer(const Sublayer* layer) {
    std::erase_if(sublayers, [layer](const std::shared_ptr<Sublayer>& s) { return s.get() == layer; });
  }

  double convertTimeFromParent(double parentTime) const { return (parentTime - beginTime) * speed + timeOffset; }
  // Adding under a key already in use replaces that animation. Answers the new one's id.
  std::uint64_t addAnimation(LayerAnimation animation, const std::string& key = {}) {
    if (!key.empty()) removeAnimationForKey(key);
    animations.push_back({nextAnimationId, key, std::move(animation)});
    return nextAnimationId++;
  }
  const LayerAnimation* animationForKey(const std::string& key) const {
    for (const auto& a : animations) {
      if (!key.empty() && a.key == key) return &a.animation;
    }
    return nullptr;
  }
  void removeAnimationForKey(const std::string& key) {
    std::erase_if(animations, [&](const AttachedAnimation& a) { return !key.empty() && a.key == key; });
  }
  void removeAnimationWithId(std::uint64_t id) {
    std::erase_if(animations, [id](const AttachedAnimation& a) { return a.id == id; });
  }
  void removeAllAnimations() { animations.clear(); }
};

enum class ContentMode { ScaleToFill, ScaleAspectFit, ScaleAspectFill, Center, Top, Bottom, Left, Right };

// Size a view reports when it has no natural size along an axis.
constexpr double kNoIntrinsicMetric = -1;

// A rectangle in the retained view tree. Views are always owned through shared_ptr
// (make them with std::make_shared); a superview owns its subviews. Main thread only.
class View : public Responder, public std::enable_shared_from_this<View> {
 public:
  View();
  explicit View(const Rect& frame);
  ~View() override;
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  // The name of the view's kind in outlines and driver queries ("Label", "Button"...).
  virtual std::string kind() const { return "View"; }
  // The text a person reads on the view; empty for views that show none.
  virtual std::string displayText() const { return {}; }
  // Further state a person would notice, for the outline (blank-separated "key=value"
  // notes); empty for most views.
  virtual std::string outlineNotes() const { return {}; }

  // Geometry. The frame is in the superview's coordinates, with the transform applied.
  Rect frame() const;
  virtual void setFrame(const Rect& frame);
  Rect bounds() const { return bounds_; }
  void setBounds(const Rect& bounds);
  Point center() const { return center_; }
  void setCenter(Point c) { center_ = c; }
  Transform transform() const { return transform_; }
  void setTransform(const Transform& t) { transform_ = t; }
  Point convertPointToView(Point p, const View* other) const;    // other null: the window
  Point convertPointFromView(Point p, const View* other) const;  // other null: the window
  Rect convertRectToView(const Rect& r, const View* other) const;
  Rect frameInWindow() const { return convertRectToView(bounds_, nullptr); }

  // Appearance.
  bool isHidden() const { return hidden_; }
  virtual void setHidden(bool h) { hidden_ = h; }
  double alpha() const { return alpha_; }
  void setAlpha(double a) { alpha_ = a < 0 ? 0 : (a > 1 ? 1 : a); }
  Color backgroundColor() const { return background_; }
  void setBackgroundColor(Color c) { background_ = c; }
  Color tintColor() const;
  void setTintColor(Color c) { tint_ = c; hasTint_ = true; }
  bool clipsToBounds() const { return layer_.masksToBounds; }
  void setClipsToBounds(bool c) { layer_.masksToBounds = c; }
  Layer& layer() { return layer_; }
  const Layer& layer() const { return layer_; }
  ContentMode contentMode() const { return contentMode_; }
  void setContentMode(ContentMode m) { contentMode_ = m; }
  bool isOpaque() const { return opaque_; }
  void setOpaque(bool o) { opaque_ = o; }

  // Identity for tests and accessibility.
  int tag() const { return tag_; }
  void setTag(int t) { tag_ = t; }
  const std::string& accessibilityIdentifier() const { return accessibilityIdentifier_; }
  void setAccessibilityIdentifier(std::string id) { accessibilityIdentifier_ = std::move(id); }
  const std::string& accessibilityLabel() const { return accessibilityLabel_; }
  void setAccessibilityLabel(std::string l) { accessibilityLabel_ = std::move(l); }

  // Touches.
  bool isUserInteractionEnabled() const { return userInteraction_; }
  void setUserInteractionEnabled(bool e) { userInteraction_ = e; }
  bool isExclusiveTouch() const { return exclusiveTouch_; }
  void setExclusiveTouch(bool e) { exclusiveTouch_ = e; }
  // The deepest visible, interactive view under `p` (own coordinates); null when none.
  virtual std::shared_ptr<View> hitTest(Point p);
  virtual bool pointInside(Point p) const { return bounds_.contains(p); }
  // Whether the view and all its ancestors are shown (not hidden, not transparent).
  bool isVisibleOnScreen() const;

  // The tree.
  View* superview() const { return superview_; }
  const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
  void addSubview(const std::shared_ptr<View>& v);
  void insertSubviewAtIndex(const std::shared_ptr<View>& v, size_t index);
  void insertSubviewBelowSubview(const std::shared_ptr<View>& v, const View* sibling);
  void insertSubviewAboveSubview(const std::shared_ptr<View>& v, const View* sibling);
  void bringSubviewToFront(const View* v);
  void sendSubviewToBack(const View* v);
  void removeFromSuperview();
  bool isDescendantOfView(const View* v) const;
  // This view or the first descendant (depth first) with the tag.
  std::shared_ptr<View> viewWithTag(int tag);
  virtual Window* window() const;
  std::shared_ptr<View> sharedSelf() { return shared_from_this(); }

  // The controller whose root view this is, if any; it is the next responder.
  ViewController* owningViewController() const;
  void setOwningViewController(const std::weak_ptr<ViewController>& c) { controller_ = c; }
  Responder* nextResponder() const override;
  // Resigns the first responder inside this view. `force` ignores a refusal.
  bool endEditing(bool force);

  // Layout.
  virtual Size sizeThatFits(Size size) const;
  void sizeToFit();
  virtual Size intrinsicContentSize() const { return {kNoIntrinsicMetric, kNoIntrinsicMetric}; }
  void setNeedsLayout() { needsLayout_ = true; }
  bool needsLayout() const { return needsLayout_; }
  // Solves the constraints of the subtree and runs every layoutSubviews, top down.
  void layoutIfNeeded();
  virtual void layoutSubviews() {}
  void setNeedsDisplay() {}
  bool translatesAutoresizingMaskIntoConstraints() const { return translatesMask_; }
  void setTranslatesAutoresizingMaskIntoConstraints(bool t) { translatesMask_ = t; }
  const std::vector<std::shared_ptr<LayoutConstraint>>& constraints() const { return constraints_; }
  void addConstraint(const std::shared_ptr<LayoutConstraint>& c);
  void removeConstraint(const LayoutConstraint* c);
  void removeAllConstraints() { constraints_.clear(); }
  double huggingPriority(int axis) const { return hugging_[axis]; }
  void setContentHuggingPriority(double p, int axis) { hugging_[axis] = p; }
  double compressionResistancePriority(int axis) const { return compression_[axis]; }
  void setContentCompressionResistancePriority(double p, int axis) { compression_[axis] = p; }

  // Gestures.
  void addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& g);
  void removeGestureRecognizer(const GestureRecognizer* g);
  const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return gestures_; }

  // Drawing of the view's own content (text, image, custom paths) inside its bounds;
  // background, border and corners are drawn by the renderer.
  virtual void drawRect(cairo_t* cr, const Rect& rect) const;
  void setCustomDrawing(std::function<void(cairo_t*, const Rect&)> fn) { customDrawing_ = std::move(fn); }
  // Drawing over the subviews (a table's section index stays above its rows).
  virtual void drawOverSubviews(cairo_t*, const Rect&) const {}

  // Animations: the final state is applied at once; the completion runs on the main loop's
  // clock after delay + duration, with `finished` true.
  static void animateWithDuration(double duration, const std::function<void()>& animations,
                                  std::function<void(bool)> completion = {});
  static void animateWithDurationDelay(double duration, double delay, const std::function<void()>& animations,
                                       std::function<void(bool)> completion = {});
  static void transitionWithView(View* view, double duration, const std::function<void()>& animations,
                                 std::function<void(bool)> completion = {});

 protected:
  virtual void didMoveToSuperview() {}
  virtual void didAddSubview(View*) {}
  virtual void willRemoveSubview(View*) {}

 private:
  void detachChild(View* v);
  void layoutTree(bool solve);

  Point center_;
  Rect bounds_;
  Transform transform_;
  bool hidden_ = false;
  double alpha_ = 1;
  Color background_ = Color::clear();
  Color tint_;
  bool hasTint_ = false;
  Layer layer_;
  ContentMode contentMode_ = ContentMode::ScaleToFill;
  bool opaque_ = true;
  int tag_ = 0;
  std::string accessibilityIdentifier_;
  std::string accessibilityLabel_;
  bool userInteraction_ = true;
  bool exclusiveTouch_ = false;
  View* superview_ = nullptr;
  std::vector<std::shared_ptr<View>> subviews_;
  std::weak_ptr<ViewController> controller_;
  bool needsLayout_ = true;
  bool translatesMask_ = true;
  std::vector<std::shared_ptr<LayoutConstraint>> constraints_;
  double hugging_[2] = {250, 250};
  double compression_[2] = {750, 750};
  std::vector<std::shared_ptr<GestureRecognizer>> gestures_;
  std::function<void(cairo_t*, const Rect&)> customDrawing_;
};

}  // namespace platform
