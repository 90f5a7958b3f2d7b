/*
 * Turns a layout format string into constraint objects by reading it once from left to right.
 * White space is removed first, then the parser alternates between views and the connections
 * separating them, adding constraints to one list as it goes. A connection is read before the view
 * that follows it, so its predicates wait in a gap until both ends are known. Any failure gives up
 * the whole result, so a caller never receives part of a list.
 */
#include "app/baselib/VisualFormat.h"

#include <cctype>
#include <cstdlib>

#include "platform/ui/layout_constraint.h"
#include "platform/ui/view.h"

namespace VisualFormat {

namespace {

using platform::LayoutAttribute;
using platform::LayoutConstraint;
using platform::LayoutRelation;

// A predicate read from text has either a number or another view, not both. A constant left empty
// with no view stands for the standard space, whose size depends on what lies at the two ends.
struct Predicate {
  LayoutRelation relation = LayoutRelation::Equal;
  std::optional<double> constant;
  std::shared_ptr<platform::View> other;
  double priority = platform::LayoutPriority::Required;
};

// A recursive-descent reader over the format; every read answers false on a syntax error.
class Parser {
 public:
  Parser(const std::string& text, const Views& views) : s_(text), views_(views) {}

  // For "|-20-[a]-[b]|" this gives a.left = super.left + 20, then b.left = a.right + 8, then
  // super.right = b.right + 0.
  std::optional<std::vector<std::shared_ptr<LayoutConstraint>>> parse() {
    bool vertical = false;
    if (accept("V:")) {
      vertical = true;
    } else {
      accept("H:");
    }
    lead_ = vertical ? LayoutAttribute::Top : LayoutAttribute::Left;
    trail_ = vertical ? LayoutAttribute::Bottom : LayoutAttribute::Right;
    size_ = vertical ? LayoutAttribute::Height : LayoutAttribute::Width;

    bool edgeFirst = accept("|");
    std::optional<std::vector<Predicate>> gap;
    if (edgeFirst && !readConnection(gap)) return std::nullopt;
    std::shared_ptr<platform::View> previous;
    for (bool first = true;; first = false) {
      auto view = readView();
      if (!view) return std::nullopt;
      if (first && edgeFirst) {
        if (!edge(*view, lead_, gap)) return std::nullopt;
      } else if (!first) {
        // The gap is filled here, because the loop gets round again only after readConnection()
        // has succeeded.
        for (const auto& p : *gap) add(view, lead_, p.relation, previous, trail_, p.constant, p.priority);
      }
      previous = view;
      // Ending on a view is allowed and leaves its trailing edge unconstrained.
      if (at_ == s_.size()) return out_;
      if (!readConnection(gap)) return std::nullopt;
      if (accept("|")) {
        // The closing "|" must be the last character, so "[a]|[b]" is refused.
        if (at_ != s_.size() || !edge(*previous, trail_, gap)) return std::nullopt;
        return out_;
      }
    }
  }

 private:
  // Moves on only when the whole token matches, so a caller can try one alternative after another
  // from the same position.
  bool accept(const char* token) {
    const std::string t(token);
    if (s_.compare(at_, t.size(), t) != 0) return false;
    at_ += t.size();
    return true;
  }

  std::optional<double> readNumber() {
    const char* start = s_.c_str() + at_;
    char* end = nullptr;
    // The first character is checked because strtod would also take words such as "inf" or "nan",
    // which may be view names here.
    if (at_ >= s_.size() || !(std::isdigit(static_cast<unsigned char>(s_[at_])) || s_[at_] == '.' || s_[at_] == '-')) {
      return std::nullopt;
    }
    // Reading stops at the first character that cannot belong to the number: from "20-[a]" it
    // takes 20 and leaves the hyphen to close the connection.
    const double v = std::strtod(start, &end);
    if (end == start) return std::nullopt;
    at_ += static_cast<size_t>(end - start);
    return v;
  }

  std::optional<std::string> readName() {
    const size_t start = at_;
    while (at_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[at_])) || s_[at_] == '_')) ++at_;
    if (at_ == start || std::isdigit(static_cast<unsigned char>(s_[start]))) {
      // A name may not begin with a digit; the position is put back so that a failed read consumes
      // nothing.
      at_ = start;
      return std::nullopt;
    }
    return s_.substr(start, at_ - start);
  }

  std::optional<Predicate> readPredicate() {
    Predicate p;
    if (accept("==")) {
      p.relation = LayoutRelation::Equal;
    } else if (accept(">=")) {
      p.relation = LayoutRelation::GreaterThanOrEqual;
    } else if (accept("<=")) {
      p.relation = LayoutRelation::LessThanOrEqual;
    }
    // With no sign before it the relation stays Equal. Trying the number first is unambiguous,
    // since names cannot start with a digit.
    if (auto n = readNumber()) {
      p.constant = n;
    } else if (auto name = readName()) {
      auto it = views_.find(*name);
      if (it == views_.end() || !it->second) return std::nullopt;
      p.other = it->second;
    } else {
      return std::nullopt;
    }
    if (accept("@")) {
      auto priority = readNumber();
      if (!priority) return std::nullopt;
      p.priority = *priority;
    }
    return p;
  }

  std::optional<std::vector<Predicate>> readPredicateList() {
    std::vector<Predicate> list;
    do {
      auto p = readPredicate();
      if (!p) return std::nullopt;
      list.push_back(std::move(*p));
    } while (accept(","));
    return list;
  }

  // "" (adjacent), "-" (standard), "-N-" or "-(predicates)-". Standard spaces are only
  // known once the other end is: an empty constant marks them.
  bool readConnection(std::optional<std::vector<Predicate>>& gap) {
    // Starts as a single equality of 0, the adjacent case. A bare "-" empties the constant, "-N-"
    // overwrites it, and a list in parentheses replaces the whole vector.
    gap = std::vector<Predicate>{Predicate{}};
    (*gap)[0].constant = 0;
    if (!accept("-")) return true;
    // Looking ahead without consuming tells the standard space from "-N-", and leaves the bracket
    // or bar for parse() to read.
    if (at_ < s_.size() && (s_[at_] == '[' || s_[at_] == '|')) {
      (*gap)[0].constant.reset();
      return true;
    }
    if (accept("(")) {
      gap = readPredicateList();
      if (!gap || !accept(")")) return false;
      for (const auto& p : *gap) {
        if (p.other) return false;  // spaces are numbers
      }
    } else {
      auto n = readNumber();
      if (!n) return false;
      (*gap)[0].constant = n;
    }
    return accept("-");
  }

  std::shared_ptr<platform::View> readView() {
    if (!accept("[")) return nullptr;
    auto name = readName();
    if (!name) return nullptr;
    auto it = views_.find(*name);
    if (it == views_.end() || !it->second) return nullptr;
    auto view = it->second;
    if (accept("(")) {
      auto sizes = readPredicateList();
      if (!sizes || !accept(")")) return nullptr;
      // Size constraints enter the list as the view is read, so in "[a]-[b(50)]" the width of b
      // precedes the spacing between a and b.
      for (const auto& p : *sizes) {
        if (p.other) {
          // The 0 is passed explicitly, because add() would turn an empty constant into the
          // sibling space.
          add(view, size_, p.relation, p.other, size_, 0, p.priority);
        } else {
          add(view, size_, p.relation, nullptr, LayoutAttribute::NotAnAttribute, *p.constant, p.priority);
        }
      }
    }
    if (!accept("]")) return nullptr;
    return view;
  }

  // The view's edge against its superview's same edge, `gap` inside it.
  bool edge(platform::View& view, LayoutAttribute a, const std::optional<std::vector<Predicate>>& gap) {
    platform::View* parent = view.superview();
    if (!parent) return false;
    auto super = parent->sharedSelf();
    auto self = view.sharedSelf();
    for (const auto& p : *gap) {
      const double space = p.constant.value_or(kEdgeSpace);
      // The trailing case swaps the two sides so that a positive space points inward at both ends.
      // With ">=20" in a superview 320 wide, the view's left edge is at least 20 and its right
      // edge at most 300.
      if (a == lead_) {
        add(self, a, p.relation, super, a, space, p.priority);
      } else {
        // super.trail - view.trail (relation) space
        add(super, a, p.relation, self, a, space, p.priority);
      }
    }
    return true;
  }

  void add(const std::shared_ptr<platform::View>& first, LayoutAttribute a1, LayoutRelation rel,
           const std::shared_ptr<platform::View>& second, LayoutAttribute a2, std::optional<double> constant,
           double priority) {
    // An empty constant reaches this point only from a connection between two views, as edge() has
    // already put in its own default.
    const double c = constant.value_or(kSiblingSpace);
    out_.push_back(std::make_shared<LayoutConstraint>(first, a1, rel, second, a2, 1, c, priority));
  }

  // Both are references, so the text and the map must outlive the parser;
  // constraintsWithVisualFormat() keeps them alive through the call.
  const std::string& s_;
  const Views& views_;
  size_t at_ = 0;
  LayoutAttribute lead_ = LayoutAttribute::Left;
  LayoutAttribute trail_ = LayoutAttribute::Right;
  LayoutAttribute size_ = LayoutAttribute::Width;
  std::vector<std::shared_ptr<LayoutConstraint>> out_;
};

}  // namespace

std::optional<std::vector<std::shared_ptr<LayoutConstraint>>> constraintsWithVisualFormat(const std::string& format,
                                                                                           const Views& views) {
  // With the spaces gone the parser needs no skipping, and "| - [a]" reads the same as "|-[a]".
  std::string compact;
  for (const char c : format) {
    if (!std::isspace(static_cast<unsigned char>(c))) compact += c;
  }
  return Parser(compact, views).parse();
}

}  // namespace VisualFormat
