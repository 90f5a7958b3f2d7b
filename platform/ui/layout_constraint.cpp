/*
 * Builds layout constraints between views and solves them into frames. A maker collects
 * descriptions; installing it turns their attributes into constraints attached to the view they
 * constrain, and marks that view for layout. The solver later walks a view tree, reads the
 * constraints its views hold, writes them as linear rows over unknown positions and sizes, and
 * either sets the solved frames or only reports the root's fitting size. Nothing of a solve is
 * kept: a changed constant or priority counts the next time the tree is solved. Current frames
 * matter, since they settle whatever the constraints leave open.
 */
#include "platform/ui/layout_constraint.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <sstream>

#include "platform/ui/view.h"

namespace platform {

// The views are held weakly, so hasSecond_ records that there was a second item even after that
// view is gone; the solver then voids the constraint instead of reading it as a bare constant. A
// second view without an attribute, or the reverse, counts as no second item. Priorities are
// forced into 1..Required.
LayoutConstraint::LayoutConstraint(const std::shared_ptr<View>& first, LayoutAttribute a1, LayoutRelation rel,
                                   const std::shared_ptr<View>& second, LayoutAttribute a2, double multiplier,
                                   double constant, double priority)
    : first_(first),
      second_(second),
      hasSecond_(second != nullptr && a2 != LayoutAttribute::NotAnAttribute),
      a1_(a1),
      a2_(hasSecond_ ? a2 : LayoutAttribute::NotAnAttribute),
      rel_(rel),
      multiplier_(multiplier),
      constant_(constant),
      priority_(std::clamp(priority, 1.0, LayoutPriority::Required)) {}

void LayoutConstraint::setConstant(double c) {
  constant_ = c;
  if (auto f = first_.lock()) f->setNeedsLayout();
}

// Does nothing once the first view is gone or when the state is already right, so a constraint is
// not added twice. The constraint must be owned by a shared_ptr, as shared_from_this needs one.
// Deactivating does not turn autoresizing translation back on: the view stays an unknown of the
// solver.
void LayoutConstraint::setActive(bool active) {
  auto f = first_.lock();
  if (!f || active == active_) return;
  active_ = active;
  if (active) {
    f->setTranslatesAutoresizingMaskIntoConstraints(false);
    f->addConstraint(shared_from_this());
  } else {
    f->removeConstraint(this);
  }
}

// Leaves out constant and priority, since those are what an update rewrites on the match. The
// multiplier is compared exactly, so a changed multiplier makes a different constraint.
bool LayoutConstraint::sameShapeAs(const LayoutConstraint& o) const {
  return first_.lock() == o.first_.lock() && second_.lock() == o.second_.lock() && a1_ == o.a1_ && a2_ == o.a2_ &&
         rel_ == o.rel_ && multiplier_ == o.multiplier_;
}

std::string LayoutConstraint::description() const {
  // Indexed by the enum's value: the names must stay in the order of LayoutAttribute.
  static const char* names[] = {"left",  "right",   "top",     "bottom",  "leading", "trailing",
                                "width", "height",  "centerX", "centerY", "none"};
  std::ostringstream out;
  auto f = first_.lock();
  auto s = second_.lock();
  // A view that is gone prints as "?". A full line reads like "Label.left == View.left * 1 + 8
  // @750"; without a second item, the constant follows the relation directly.
  out << (f ? f->kind() : "?") << "." << names[static_cast<int>(a1_)]
      << (rel_ == LayoutRelation::Equal ? " == " : rel_ == LayoutRelation::LessThanOrEqual ? " <= " : " >= ");
  if (hasSecond_) out << (s ? s->kind() : "?") << "." << names[static_cast<int>(a2_)] << " * " << multiplier_ << " + ";
  out << constant_ << " @" << priority_;
  return out.str();
}

std::shared_ptr<LayoutConstraint> LayoutConstraint::activate(const std::shared_ptr<View>& first, LayoutAttribute a1,
                                                             LayoutRelation rel, const std::shared_ptr<View>& second,
                                                             LayoutAttribute a2, double multiplier, double constant,
                                                             double priority) {
  // Attaches directly and sets active_ itself, without setActive. With a null first view the
  // constraint comes back unattached and inactive.
  auto c = std::make_shared<LayoutConstraint>(first, a1, rel, second, a2, multiplier, constant, priority);
  if (first) {
    first->setTranslatesAutoresizingMaskIntoConstraints(false);
    first->addConstraint(c);
    c->active_ = true;
  }
  return c;
}

// ---- descriptions -------------------------------------------------------------------

static bool isSizeAttribute(LayoutAttribute a) { return a == LayoutAttribute::Width || a == LayoutAttribute::Height; }

// Without an attribute, build() relates each attribute to the same one of the other view.
// Constants already gathered are kept, so an offset may come before or after the relation.
ConstraintDescription& ConstraintDescription::relate(LayoutRelation r, const std::shared_ptr<View>& v,
                                                     std::optional<LayoutAttribute> a) {
  rel_ = r;
  other_ = v;
  otherAttr_ = a;
  constantOnly_ = false;
  return *this;
}

ConstraintDescription& ConstraintDescription::relateConstant(LayoutRelation r, double c) {
  rel_ = r;
  other_.reset();
  otherAttr_.reset();
  constantOnly_ = true;
  // Added, not assigned: offsets given earlier survive, and a second constant relation sums with
  // the first.
  for (auto& k : constants_) k += c;
  return *this;
}

ConstraintDescription& ConstraintDescription::equalTo(Size s) {
  // The zero only marks the description as a constant one; sizeOffset then gives width and height
  // their own numbers. Position attributes in the same description get no number from the size.
  relateConstant(LayoutRelation::Equal, 0);
  return sizeOffset(s);
}

ConstraintDescription& ConstraintDescription::offset(double d) {
  for (auto& k : constants_) k += d;
  return *this;
}

// Positive insets move every edge inwards, so the far edges subtract. A width loses both sides:
// insets of 10 left and 10 right add -20 to its constant. Centres are left as they are.
ConstraintDescription& ConstraintDescription::insets(const EdgeInsets& in) {
  for (size_t i = 0; i < attrs_.size(); ++i) {
    switch (attrs_[i]) {
      case LayoutAttribute::Top: constants_[i] += in.top; break;
      case LayoutAttribute::Left:
      case LayoutAttribute::Leading: constants_[i] += in.left; break;
      case LayoutAttribute::Bottom: constants_[i] -= in.bottom; break;
      case LayoutAttribute::Right:
      case LayoutAttribute::Trailing: constants_[i] -= in.right; break;
      case LayoutAttribute::Width: constants_[i] -= in.left + in.right; break;
      case LayoutAttribute::Height: constants_[i] -= in.top + in.bottom; break;
      default: break;
    }
  }
  return *this;
}

ConstraintDescription& ConstraintDescription::sizeOffset(Size s) {
  for (size_t i = 0; i < attrs_.size(); ++i) {
    if (attrs_[i] == LayoutAttribute::Width) constants_[i] += s.width;
    if (attrs_[i] == LayoutAttribute::Height) constants_[i] += s.height;
  }
  return *this;
}

ConstraintDescription& ConstraintDescription::centerOffset(Point p) {
  for (size_t i = 0; i < attrs_.size(); ++i) {
    if (attrs_[i] == LayoutAttribute::CenterX) constants_[i] += p.x;
    if (attrs_[i] == LayoutAttribute::CenterY) constants_[i] += p.y;
  }
  return *this;
}

// Replaces the earlier factor rather than compounding it. It scales the second item only: a
// constraint without one is solved as if there were no factor, though sameShapeAs still compares
// it.
ConstraintDescription& ConstraintDescription::multipliedBy(double m) {
  multiplier_ = m;
  return *this;
}

// Makes at most one constraint per attribute, not yet attached. A constant on a size stands alone
// (width == 44), while a constant on a position is measured from the superview: top with 20
// becomes top == superview.top + 20.
std::vector<std::shared_ptr<LayoutConstraint>> ConstraintDescription::build(const std::shared_ptr<View>& view) const {
  std::vector<std::shared_ptr<LayoutConstraint>> out;
  for (size_t i = 0; i < attrs_.size(); ++i) {
    LayoutAttribute a = attrs_[i];
    std::shared_ptr<View> other = other_;
    LayoutAttribute b = otherAttr_.value_or(a);
    if (constantOnly_ && isSizeAttribute(a)) {
      other.reset();
      b = LayoutAttribute::NotAnAttribute;
    } else if (!other) {
      // A bare number for a position (or no target at all) is relative to the superview.
      View* sv = view->superview();
      other = sv ? sv->sharedSelf() : nullptr;
      // A position with neither target nor superview has nothing to be relative to and is dropped,
      // so the view should be in its superview before this runs. A size falls back to its bare
      // constant.
      if (!other && !isSizeAttribute(a)) continue;
      if (!other) b = LayoutAttribute::NotAnAttribute;
    }
    out.push_back(std::make_shared<LayoutConstraint>(view, a, rel_, other, b, multiplier_, constants_[i], priority_));
  }
  return out;
}

ConstraintDescription& ConstraintMaker::add(std::vector<LayoutAttribute> attrs) {
  // Held by pointer so that the returned reference, on which calls are chained, stays valid when
  // later descriptions make the vector grow.
  descriptions_.push_back(std::make_unique<ConstraintDescription>(std::move(attrs)));
  return *descriptions_.back();
}

// With update, a constraint of the same shape already on the view gets the new constant and
// priority, and the freshly built one is thrown away. Whatever finds no match is added, and
// constraints not described again stay. Two descriptions of one shape in the same update end up as
// a single constraint with the later values.
std::vector<std::shared_ptr<LayoutConstraint>> ConstraintMaker::install(bool update) {
  std::vector<std::shared_ptr<LayoutConstraint>> installed;
  view_->setTranslatesAutoresizingMaskIntoConstraints(false);
  for (const auto& d : descriptions_) {
    for (auto& c : d->build(view_)) {
      if (update) {
        auto existing = std::find_if(view_->constraints().begin(), view_->constraints().end(),
                                     [&](const auto& e) { return e->sameShapeAs(*c); });
        if (existing != view_->constraints().end()) {
          (*existing)->setConstant(c->constant());
          (*existing)->setPriority(c->priority());
          installed.push_back(*existing);
          continue;
        }
      }
      installed.push_back(LayoutConstraint::activate(view_, c->firstAttribute(), c->relation(), c->secondItem(),
                                                     c->secondAttribute(), c->multiplier(), c->constant(),
                                                     c->priority()));
    }
  }
  view_->setNeedsLayout();
  return installed;
}

std::vector<std::shared_ptr<LayoutConstraint>> makeConstraints(const std::shared_ptr<View>& v,
                                                               const std::function<void(ConstraintMaker&)>& fn) {
  ConstraintMaker m(v);
  fn(m);
  return m.install(false);
}

std::vector<std::shared_ptr<LayoutConstraint>> remakeConstraints(const std::shared_ptr<View>& v,
                                                                 const std::function<void(ConstraintMaker&)>& fn) {
  // Cleared before fn runs, and whatever their origin: constraints that were not made by a maker
  // go too.
  v->removeAllConstraints();
  return makeConstraints(v, fn);
}

std::vector<std::shared_ptr<LayoutConstraint>> updateConstraints(const std::shared_ptr<View>& v,
                                                                 const std::function<void(ConstraintMaker&)>& fn) {
  ConstraintMaker m(v);
  fn(m);
  return m.install(true);
}

// ---- solver -------------------------------------------------------------------------
//
// Unknowns: x, y, width and height of every view laid out by constraints, in its
// superview's coordinates. Every constraint is one linear row; priority levels are solved
// one after the other, each in the least-squares sense without moving what a stronger
// level fixed, and "stay where you are" rows settle what nothing else decides.
// Inequalities join as equalities once violated, strongest first.

namespace {

using Real = long double;

// A linear sum: variable index to coefficient, plus a constant. Adding with a negative k
// subtracts. Terms that cancel stay in the map with coefficient zero, as when two siblings share a
// superview's position.
struct Expr {
  std::map<int, Real> terms;
  Real constant = 0;
  void add(const Expr& o, Real k) {
    for (auto [v, c] : o.terms) terms[v] += c * k;
    constant += o.constant * k;
  }
};

// Everything is moved to the left side: a >= m * b + c is kept as a - m * b - c >= 0.
struct Row {
  Expr e;  // e (relation) 0
  LayoutRelation rel;
  double priority;
};

// Used in order: construct, check empty(), solve(), then apply() or rootSize() with the result. A
// view laid out by constraints owns four consecutive variables starting at its index in vars_: x,
// y, width, height. Other views enter the rows as constants taken from their frames.
class System {
 public:
  // With an unknown root size the root takes variables 0 to 3, which rootSize() relies on, and a
  // fixedWidth of zero or less leaves its width open. Otherwise the root's bounds are constants.
  // The members must be set before collect() numbers the other views after them.
  System(View& root, bool rootSizeUnknown, double fixedWidth) : root_(root) {
    if (rootSizeUnknown) {
      rootVars_ = true;
      vars_[&root] = 0;
      count_ = 4;
      fixedWidth_ = fixedWidth;
    }
    collect(root);
  }

  bool empty() const { return rows_.empty(); }

  // Starts from the equalities alone and re-solves as violated inequalities join; a row that has
  // joined never leaves. A view 0 wide with content 80 wide first stays at 0, which breaks width
  // >= 80; that row joins, the width becomes 80 and width <= 80 already holds. Each further round
  // adds at least one row, so the row count bounds the rounds.
  std::vector<Real> solve() {
    std::vector<bool> active(rows_.size());
    for (size_t i = 0; i < rows_.size(); ++i) active[i] = rows_[i].rel == LayoutRelation::Equal;
    std::vector<Real> x = solveActive(active);
    for (size_t round = 0; round < rows_.size(); ++round) {
      double strongest = -1;
      for (size_t i = 0; i < rows_.size(); ++i) {
        if (!active[i] && violated(rows_[i], x)) strongest = std::max(strongest, rows_[i].priority);
      }
      if (strongest < 0) break;
      for (size_t i = 0; i < rows_.size(); ++i) {
        // Only the strongest violated level joins in a round: meeting it may cure weaker
        // violations, or cause others, so those are judged again on the new solution.
        if (!active[i] && rows_[i].priority == strongest && violated(rows_[i], x)) active[i] = true;
      }
      x = solveActive(active);
    }
    return x;
  }

  void apply(const std::vector<Real>& x) {
    for (const auto& var : vars_) {
      View* view = var.first;
      const auto base = var.second;
      if (view == &root_) continue;
      // Rounded to thousandths to drop numerical noise, so that an edge at 99.9999999 lands on
      // 100.
      auto r = [&](int i) { return static_cast<double>(std::round(x[base + i] * 1000) / 1000); };
      view->setFrame(Rect(r(0), r(1), std::max(0.0, r(2)), std::max(0.0, r(3))));
    }
  }

  // Valid only when the root has variables. Rounds up so that content is not cut, with a small
  // allowance for noise: 100.0004 gives 100, 100.2 gives 101.
  Size rootSize(const std::vector<Real>& x) const {
    return {static_cast<double>(std::ceil(x[2] - 1e-3L)), static_cast<double>(std::ceil(x[3] - 1e-3L))};
  }

 private:
  void collect(View& root) {
    std::vector<View*> all;
    gather(root, all);
    for (View* v : all) {
      if (v != &root && !v->translatesAutoresizingMaskIntoConstraints()) {
        vars_[v] = count_;
        count_ += 4;
      }
    }
    // Comes after all variables are numbered: a view not yet in vars_ would be read as fixed at
    // its current frame.
    for (View* v : all) {
      for (const auto& c : v->constraints()) addConstraint(*c);
    }
    // Tested before the rows for content and root size are added, so empty() means that no
    // constraint in the tree gave a row, and the callers then leave the layout alone.
    if (rows_.empty()) return;
    for (auto [view, base] : vars_) {
      if (view == &root_) {
        // The root's origin is pinned because only its size is asked for, and positions are
        // measured from it.
        rows_.push_back(fixed(base + 0, 0, LayoutPriority::Required));
        rows_.push_back(fixed(base + 1, 0, LayoutPriority::Required));
        if (fixedWidth_ > 0) rows_.push_back(fixed(base + 2, fixedWidth_, LayoutPriority::Required));
        // Compressed fitting: as small as the constraints allow.
        rows_.push_back(fixed(base + 2, 0, LayoutPriority::FittingSizeLevel));
        rows_.push_back(fixed(base + 3, 0, LayoutPriority::FittingSizeLevel));
        continue;
      }
      Rect f = view->frame();
      Size intrinsic = view->intrinsicContentSize();
      for (int axis = 0; axis < 2; ++axis) {
        double size = axis == 0 ? intrinsic.width : intrinsic.height;
        // A negative intrinsic size means the view has none along this axis, so nothing holds it
        // to its content there.
        if (size < 0) continue;
        // Content 80 wide gives width >= 80 at the compression resistance and width <= 80 at the
        // hugging priority, so either can yield to a stronger constraint independently of the
        // other.
        Row grow = fixed(base + 2 + axis, size, view->compressionResistancePriority(axis));
        grow.rel = LayoutRelation::GreaterThanOrEqual;
        rows_.push_back(grow);
        Row hug = fixed(base + 2 + axis, size, view->huggingPriority(axis));
        hug.rel = LayoutRelation::LessThanOrEqual;
        rows_.push_back(hug);
      }
      stays_.push_back({base + 0, f.origin.x});
      stays_.push_back({base + 1, f.origin.y});
      stays_.push_back({base + 2, f.size.width});
      stays_.push_back({base + 3, f.size.height});
    }
  }

  static void gather(View& v, std::vector<View*>& out) {
    out.push_back(&v);
    for (const auto& s : v.subviews()) gather(*s, out);
  }

  static Row fixed(int var, double value, double priority) {
    Row r{Expr{}, LayoutRelation::Equal, priority};
    r.e.terms[var] = 1;
    r.e.constant = -value;
    return r;
  }

  int var(const View* v) const {
    auto it = vars_.find(const_cast<View*>(v));
    return it == vars_.end() ? -1 : it->second;
  }

  bool inTree(const View* v) const { return v->isDescendantOfView(&root_); }

  // Position of the view's origin along an axis in the root's coordinates.
  Expr origin(const View* v, int axis) const {
    Expr e;
    if (!inTree(v)) {
      // A second item may lie outside the solved tree; its place is then converted into the root's
      // coordinates and taken as fixed.
      Point p = v->convertPointToView({v->bounds().origin.x, v->bounds().origin.y}, &root_);
      e.constant = axis == 0 ? p.x : p.y;
      return e;
    }
    // Sums the way up to the root, so views in different superviews can be compared. A view at a
    // fixed x of 10 inside a box whose variables start at 4 gives x[4] + 10.
    for (const View* n = v; n && n != &root_; n = n->superview()) {
      int k = var(n);
      if (k >= 0) {
        e.terms[k + axis] += 1;
      } else {
        Rect f = n->frame();
        e.constant += axis == 0 ? f.origin.x : f.origin.y;
      }
    }
    if (v == &root_ && rootVars_) e.terms[axis] += 1;
    return e;
  }

  Expr extent(const View* v, int axis) const {
    Expr e;
    int k = var(v);
    if (k >= 0) {
      e.terms[k + 2 + axis] = 1;
    } else {
      e.constant = axis == 0 ? v->frame().size.width : v->frame().size.height;
      if (v == &root_) e.constant = axis == 0 ? v->bounds().size.width : v->bounds().size.height;
    }
    return e;
  }

  // Writes an attribute as position plus none, half or all of the size along its axis. Leading is
  // treated as left and trailing as right, whatever the writing direction.
  Expr attribute(const View* v, LayoutAttribute a) const {
    int axis = (a == LayoutAttribute::Top || a == LayoutAttribute::Bottom || a == LayoutAttribute::Height ||
                a == LayoutAttribute::CenterY)
                   ? 1
                   : 0;
    if (a == LayoutAttribute::Width || a == LayoutAttribute::Height) return extent(v, axis);
    Expr e = origin(v, axis);
    if (a == LayoutAttribute::Right || a == LayoutAttribute::Trailing || a == LayoutAttribute::Bottom) {
      e.add(extent(v, axis), 1);
    } else if (a == LayoutAttribute::CenterX || a == LayoutAttribute::CenterY) {
      e.add(extent(v, axis), 0.5L);
    }
    return e;
  }

  // Turns one constraint into a row: first.right == second.left - 8 becomes x1 + w1 - x2 + 8 = 0.
  void addConstraint(const LayoutConstraint& c) {
    auto first = c.firstItem();
    if (!first || c.firstAttribute() == LayoutAttribute::NotAnAttribute) return;
    if (!inTree(first.get())) return;
    Row row{attribute(first.get(), c.firstAttribute()), c.relation(), c.priority()};
    if (c.hasSecondItem()) {
      auto second = c.secondItem();
      if (!second) return;  // the other view is gone: the constraint is void
      row.e.add(attribute(second.get(), c.secondAttribute()), -c.multiplier());
    }
    row.e.constant -= c.constant();
    if (row.e.terms.empty()) return;  // fixed views only: nothing to solve
    rows_.push_back(std::move(row));
  }

  static Real value(const Expr& e, const std::vector<Real>& x) {
    Real v = e.constant;
    for (auto [k, c] : e.terms) v += c * x[k];
    return v;
  }

  // The tolerance keeps rounding noise from activating rows that in truth hold. Equalities are
  // active from the start and need no test.
  static bool violated(const Row& r, const std::vector<Real>& x) {
    Real v = value(r.e, x);
    if (r.rel == LayoutRelation::GreaterThanOrEqual) return v < -1e-4L;
    if (r.rel == LayoutRelation::LessThanOrEqual) return v > 1e-4L;
    return false;
  }

  // Lexicographic least squares: each priority level is solved as well as it can be
  // without disturbing the levels above it (x = x0 + N z keeps what they fixed); the
  // "stay" rows come last and settle whatever is still free.
  std::vector<Real> solveActive(const std::vector<bool>& active) const {
    const int n = count_;
    std::vector<Real> x0(n, 0);
    std::vector<std::vector<Real>> basis(n, std::vector<Real>(n, 0));  // n x d
    for (int i = 0; i < n; ++i) basis[i][i] = 1;
    // Sorted strongest first. Rows of equal priority share a level and compromise when they
    // conflict, while a weaker level only gets what the stronger ones left free.
    std::map<double, std::vector<const Expr*>, std::greater<>> levels;
    for (size_t i = 0; i < rows_.size(); ++i) {
      if (active[i]) levels[rows_[i].priority].push_back(&rows_[i].e);
    }
    std::vector<Expr> stays;
    for (auto [k, v] : stays_) {
      Expr e;
      e.terms[k] = 1;
      e.constant = -v;
      stays.push_back(std::move(e));
    }
    std::vector<const Expr*> stayRows;
    // The pointers are taken once stays is complete, since growing the vector would move its
    // elements.
    for (auto& e : stays) stayRows.push_back(&e);
    for (auto& [priority, level] : levels) applyLevel(level, x0, basis);
    applyLevel(stayRows, x0, basis);
    return x0;
  }

  // On entry x0 + basis * z, for any z, runs through the points that serve the levels so far
  // equally well; a column of basis is one remaining freedom. Picks the z that suits these rows
  // best, moves x0 there and narrows basis to the freedoms still left. With no columns left,
  // weaker rows change nothing.
  static void applyLevel(const std::vector<const Expr*>& rows, std::vector<Real>& x0,
                         std::vector<std::vector<Real>>& basis) {
    const size_t n = x0.size();
    const size_t d = basis.empty() ? 0 : basis[0].size();
    if (d == 0 || rows.empty()) return;
    // M = A N, c = A x0 + k.
    std::vector<std::vector<Real>> m(rows.size(), std::vector<Real>(d, 0));
    std::vector<Real> c(rows.size(), 0);
    for (size_t r = 0; r < rows.size(); ++r) {
      c[r] = rows[r]->constant;
      for (auto [k, coef] : rows[r]->terms) {
        c[r] += coef * x0[k];
        for (size_t j = 0; j < d; ++j) m[r][j] += coef * basis[k][j];
      }
    }
    // Normal equations G z = h, G = M^T M, h = -M^T c.
    std::vector<std::vector<Real>> g(d, std::vector<Real>(d + 1, 0));
    // The last column of g holds h. Width == 100 and width == 120 at one priority give G = 2 and h
    // = 220, so the width becomes 110.
    for (size_t r = 0; r < rows.size(); ++r) {
      for (size_t i = 0; i < d; ++i) {
        if (m[r][i] == 0) continue;
        for (size_t j = 0; j < d; ++j) g[i][j] += m[r][i] * m[r][j];
        g[i][d] -= m[r][i] * c[r];
      }
    }
    // Reduced row echelon form with partial pivoting.
    Real scale = 0;
    for (auto& row : g) {
      for (size_t j = 0; j < d; ++j) scale = std::max(scale, std::fabs(row[j]));
    }
    // These rows touch only what is already decided: x0 and the freedoms stay as they are.
    if (scale == 0) return;
    // Relative to the largest entry, so that leftovers of elimination are not taken for pivots,
    // which would fix a coordinate by noise.
    const Real eps = scale * 1e-12L;
    std::vector<int> pivotOf(d, -1);  // column -> row
    size_t rank = 0;
    for (size_t col = 0; col < d && rank < d; ++col) {
      size_t best = rank;
      for (size_t r = rank + 1; r < d; ++r) {
        if (std::fabs(g[r][col]) > std::fabs(g[best][col])) best = r;
      }
      // No usable pivot: this coordinate stays free and is handed on to the weaker levels.
      if (std::fabs(g[best][col]) <= eps) continue;
      std::swap(g[best], g[rank]);
      Real p = g[rank][col];
      for (size_t j = 0; j <= d; ++j) g[rank][j] /= p;
      // Cleared above the pivot as well as below, so the solution can be read straight from the
      // last column without back substitution.
      for (size_t r = 0; r < d; ++r) {
        if (r == rank || g[r][col] == 0) continue;
        Real f = g[r][col];
        for (size_t j = 0; j <= d; ++j) g[r][j] -= f * g[rank][j];
      }
      pivotOf[col] = static_cast<int>(rank++);
    }
    // Particular solution with the free coordinates at zero.
    std::vector<Real> z(d, 0);
    for (size_t col = 0; col < d; ++col) {
      if (pivotOf[col] >= 0) z[col] = g[pivotOf[col]][d];
    }
    // Null space: one vector per free coordinate.
    std::vector<std::vector<Real>> nullVecs;
    // Moving along such a vector leaves this level's rows unchanged. For x1 == x2 - 10, x2 is the
    // free coordinate: the particular solution is (-10, 0) and the vector (1, 1), so both views
    // can still move together.
    for (size_t f = 0; f < d; ++f) {
      if (pivotOf[f] >= 0) continue;
      std::vector<Real> v(d, 0);
      v[f] = 1;
      for (size_t col = 0; col < d; ++col) {
        if (pivotOf[col] >= 0) v[col] = -g[pivotOf[col]][f];
      }
      nullVecs.push_back(std::move(v));
    }
    // Must use the old basis, since z is given in its coordinates; only afterwards is the basis
    // replaced by its product with the null vectors.
    for (size_t i = 0; i < n; ++i) {
      for (size_t j = 0; j < d; ++j) x0[i] += basis[i][j] * z[j];
    }
    std::vector<std::vector<Real>> next(n, std::vector<Real>(nullVecs.size(), 0));
    for (size_t i = 0; i < n; ++i) {
      for (size_t k = 0; k < nullVecs.size(); ++k) {
        Real sum = 0;
        for (size_t j = 0; j < d; ++j) sum += basis[i][j] * nullVecs[k][j];
        next[i][k] = sum;
      }
    }
    basis = std::move(next);
  }

  View& root_;
  std::map<View*, int> vars_;
  int count_ = 0;
  bool rootVars_ = false;
  double fixedWidth_ = 0;
  std::vector<Row> rows_;
  // Variable index and the value it has now, taken from the view's frame.
  std::vector<std::pair<int, double>> stays_;
};

}  // namespace

// The root keeps its own frame; only views below it that are laid out by constraints are moved.
// Without usable constraints no frame is touched.
void solveConstraintsInTree(View& root) {
  System system(root, false, 0);
  if (system.empty()) return;
  system.apply(system.solve());
}

// Measures without moving anything, as the solution is never applied. A targetWidth above zero
// fixes the width, so the height is that needed at this width; otherwise both are made as small as
// the constraints allow. Without usable constraints the current size is returned.
Size fittingSize(View& view, double targetWidth) {
  System system(view, true, targetWidth);
  if (system.empty()) return view.bounds().size;
  auto x = system.solve();
  return system.rootSize(x);
}

}  // namespace platform
