#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/geometry.h"

namespace platform {

class View;

enum class LayoutAttribute { Left, Right, Top, Bottom, Leading, Trailing, Width, Height, CenterX, CenterY, NotAnAttribute };
enum class LayoutRelation { LessThanOrEqual, Equal, GreaterThanOrEqual };

namespace LayoutPriority {
constexpr double Required = 1000;
constexpr double DefaultHigh = 750;
constexpr double DefaultLow = 250;
constexpr double FittingSizeLevel = 50;
}  // namespace LayoutPriority

// first.attr1 (relation) second.attr2 * multiplier + constant.
// Installed on its first view; refers to both views weakly.
class LayoutConstraint : public std::enable_shared_from_this<LayoutConstraint> {
 public:
  LayoutConstraint(const std::shared_ptr<View>& first, LayoutAttribute a1, LayoutRelation rel,
                   const std::shared_ptr<View>& second, LayoutAttribute a2, double multiplier, double constant,
                   double priority = LayoutPriority::Required);

  std::shared_ptr<View> firstItem() const { return first_.lock(); }
  std::shared_ptr<View> secondItem() const { return second_.lock(); }
  bool hasSecondItem() const { return hasSecond_; }
  LayoutAttribute firstAttribute() const { return a1_; }
  LayoutAttribute secondAttribute() const { return a2_; }
  LayoutRelation relation() const { return rel_; }
  double multiplier() const { return multiplier_; }
  double constant() const { return constant_; }
  void setConstant(double c);
  double priority() const { return priority_; }
  void setPriority(double p) { priority_ = p; }
  bool isActive() const { return active_; }
  // Installs the constraint on its first view, or removes it from there.
  void setActive(bool active);
  // Same views, attributes, relation and multiplier: an update changes only the constant.
  bool sameShapeAs(const LayoutConstraint& o) const;
  std::string description() const;

  // Installs a constraint between two views.
  static std::shared_ptr<LayoutConstraint> activate(const std::shared_ptr<View>& first, LayoutAttribute a1,
                                                    LayoutRelation rel, const std::shared_ptr<View>& second,
                                                    LayoutAttribute a2, double multiplier = 1, double constant = 0,
                                                    double priority = LayoutPriority::Required);

 private:
  std::weak_ptr<View> first_;
  std::weak_ptr<View> second_;
  bool hasSecond_;
  LayoutAttribute a1_;
  LayoutAttribute a2_;
  LayoutRelation rel_;
  double multiplier_;
  double constant_;
  double priority_;
  bool active_ = false;
};

// A view's attribute as the other side of a constraint.
struct ViewAttribute {
  std::shared_ptr<View> view;
  LayoutAttribute attribute;
};

// One chained description in a maker: `make.left().equalTo(other).offset(15)`.
class ConstraintDescription {
 public:
  explicit ConstraintDescription(std::vector<LayoutAttribute> attrs)
      : attrs_(std::move(attrs)), constants_(attrs_.size(), 0.0) {}

  ConstraintDescription& equalTo(const std::shared_ptr<View>& v) { return relate(LayoutRelation::Equal, v, {}); }
  ConstraintDescription& equalTo(const ViewAttribute& a) { return relate(LayoutRelation::Equal, a.view, a.attribute); }
  ConstraintDescription& equalTo(double c) { return relateConstant(LayoutRelation::Equal, c); }
  ConstraintDescription& equalTo(Size s);
  ConstraintDescription& greaterThanOrEqualTo(const std::shared_ptr<View>& v) {
    return relate(LayoutRelation::GreaterThanOrEqual, v, {});
  }
  ConstraintDescription& greaterThanOrEqualTo(const ViewAttribute& a) {
    return relate(LayoutRelation::GreaterThanOrEqual, a.view, a.attribute);
  }
  ConstraintDescription& greaterThanOrEqualTo(double c) { return relateConstant(LayoutRelation::GreaterThanOrEqual, c); }
  ConstraintDescription& lessThanOrEqualTo(const std::shared_ptr<View>& v) {
    return relate(LayoutRelation::LessThanOrEqual, v, {});
  }
  ConstraintDescription& lessThanOrEqualTo(const ViewAttribute& a) {
    return relate(LayoutRelation::LessThanOrEqual, a.view, a.attribute);
  }
  ConstraintDescription& lessThanOrEqualTo(double c) { return relateConstant(LayoutRelation::LessThanOrEqual, c); }

  // Chains more attributes onto the same relation: `make.left().right().equalTo(v)`.
  ConstraintDescription& left() { return also(LayoutAttribute::Left); }
  ConstraintDescription& right() { return also(LayoutAttribute::Right); }
  ConstraintDescription& top() { return also(LayoutAttribute::Top); }
  ConstraintDescription& bottom() { return also(LayoutAttribute::Bottom); }
  ConstraintDescription& leading() { return also(LayoutAttribute::Leading); }
  ConstraintDescription& trailing() { return also(LayoutAttribute::Trailing); }
  ConstraintDescription& width() { return also(LayoutAttribute::Width); }
  ConstraintDescription& height() { return also(LayoutAttribute::Height); }
  ConstraintDescription& centerX() { return also(LayoutAttribute::CenterX); }
  ConstraintDescription& centerY() { return also(LayoutAttribute::CenterY); }

  // Adds to every constant.
  ConstraintDescription& offset(double d);
  // Moves edges inwards: left and top by +d, right and bottom by -d.
  ConstraintDescription& inset(double d) { return insets({d, d, d, d}); }
  ConstraintDescription& insets(const EdgeInsets& in);
  ConstraintDescription& sizeOffset(Size s);
  ConstraintDescription& centerOffset(Point p);
  ConstraintDescription& multipliedBy(double m);
  ConstraintDescription& dividedBy(double d) { return multipliedBy(d == 0 ? 1 : 1 / d); }
  ConstraintDescription& priority(double p) { priority_ = p; return *this; }
  ConstraintDescription& priorityLow() { return priority(LayoutPriority::DefaultLow); }
  ConstraintDescription& priorityHigh() { return priority(LayoutPriority::DefaultHigh); }

  // Builds the constraints for `view`.
  std::vector<std::shared_ptr<LayoutConstraint>> build(const std::shared_ptr<View>& view) const;

 private:
  ConstraintDescription& relate(LayoutRelation r, const std::shared_ptr<View>& v, std::optional<LayoutAttribute> a);
  ConstraintDescription& relateConstant(LayoutRelation r, double c);
  ConstraintDescription& also(LayoutAttribute a) {
    attrs_.push_back(a);
    constants_.push_back(0);
    return *this;
  }

  std::vector<LayoutAttribute> attrs_;
  LayoutRelation rel_ = LayoutRelation::Equal;
  std::shared_ptr<View> other_;
  std::optional<LayoutAttribute> otherAttr_;
  bool constantOnly_ = false;
  std::vector<double> constants_;  // one per attribute
  double multiplier_ = 1;
  double priority_ = LayoutPriority::Required;
};

// Collects descriptions for one view and installs them.
class ConstraintMaker {
 public:
  explicit ConstraintMaker(std::shared_ptr<View> view) : view_(std::move(view)) {}

  ConstraintDescription& left() { return add({LayoutAttribute::Left}); }
  ConstraintDescription& right() { return add({LayoutAttribute::Right}); }
  ConstraintDescription& top() { return add({LayoutAttribute::Top}); }
  ConstraintDescription& bottom() { return add({LayoutAttribute::Bottom}); }
  ConstraintDescription& leading() { return add({LayoutAttribute::Leading}); }
  ConstraintDescription& trailing() { return add({LayoutAttribute::Trailing}); }
  ConstraintDescription& width() { return add({LayoutAttribute::Width}); }
  ConstraintDescription& height() { return add({LayoutAttribute::Height}); }
  ConstraintDescription& centerX() { return add({LayoutAttribute::CenterX}); }
  ConstraintDescription& centerY() { return add({LayoutAttribute::CenterY}); }
  ConstraintDescription& edges() {
    return add({LayoutAttribute::Top, LayoutAttribute::Left, LayoutAttribute::Bottom, LayoutAttribute::Right});
  }
  ConstraintDescription& size() { return add({LayoutAttribute::Width, LayoutAttribute::Height}); }
  ConstraintDescription& center() { return add({LayoutAttribute::CenterX, LayoutAttribute::CenterY}); }
  ConstraintDescription& attributes(std::vector<LayoutAttribute> attrs) { return add(std::move(attrs)); }

  std::vector<std::shared_ptr<LayoutConstraint>> install(bool update);

 private:
  ConstraintDescription& add(std::vector<LayoutAttribute> attrs);
  std::shared_ptr<View> view_;
  std::vector<std::unique_ptr<ConstraintDescription>> descriptions_;
};

// The builder's three entry points. `remake` drops the view's own constraints first;
// `update` changes the constant of a constraint of the same shape instead of adding one.
std::vector<std::shared_ptr<LayoutConstraint>> makeConstraints(const std::shared_ptr<View>& v,
                                                               const std::function<void(ConstraintMaker&)>& fn);
std::vector<std::shared_ptr<LayoutConstraint>> remakeConstraints(const std::shared_ptr<View>& v,
                                                                 const std::function<void(ConstraintMaker&)>& fn);
std::vector<std::shared_ptr<LayoutConstraint>> updateConstraints(const std::shared_ptr<View>& v,
                                                                 const std::function<void(ConstraintMaker&)>& fn);

// Solves every constraint installed in the subtree of `root` (whose own frame stays) and
// sets the frames of the views laid out by constraints.
void solveConstraintsInTree(View& root);

// The smallest size of `view` that its constraints to its subviews allow (the fitting
// size used by self-sizing cells), keeping `targetWidth` when it is positive.
Size fittingSize(View& view, double targetWidth);

}  // namespace platform
