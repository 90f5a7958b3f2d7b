/*
 * Positions a view in its superview through constraints written mostly as visual format strings. A
 * sized layout picks a format for each axis with pick, which also writes the number into it;
 * install parses the two strings, and installOnSuperview adds the result to the parent. The
 * centred and full-size layouts skip the strings and tie attributes directly. Nothing here removes
 * constraints from an earlier call, so a caller that changes layout must take off the returned
 * ones first.
 */
#include "app/baselib/UIViewAutoLayout.h"

#include <cstdio>
#include <functional>
#include <string>

#include "app/baselib/VisualFormat.h"
#include "platform/ui/layout_constraint.h"
#include "platform/ui/view.h"

namespace UIViewAutoLayout {

namespace {

using platform::LayoutAttribute;
using platform::LayoutRelation;

// The pattern's "%f" (every one of them) filled with the value, as printf writes it.
std::string fill(const std::string& pattern, double value) {
  char number[64];
  std::snprintf(number, sizeof(number), "%f", value);
  std::string out;
  // With 20, "H:|-%f-[self]-%f-|" becomes "H:|-20.000000-[self]-20.000000-|". The inner increment
  // steps over the "f", and compare near the end of the pattern simply sees a shorter piece.
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern.compare(i, 2, "%f") == 0) {
      out += number;
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

// The fallback is returned as it stands, without filling, so it must not contain "%f".
std::string pick(double value, const char* positive, const char* otherwise) {
  return value > 0 ? fill(positive, value) : std::string(otherwise);
}

// Switches the view to constraints and installs on its superview what `make` builds.
Constraints installOnSuperview(platform::View& view, const std::function<Constraints(platform::View& parent)>& make) {
  platform::View* parent = view.superview();
  // Checked before anything is changed, so a view without a superview keeps its autoresizing
  // setting.
  if (!parent) return {};
  // Left on, the autoresizing mask would yield constraints of its own that compete with those
  // added below.
  view.setTranslatesAutoresizingMaskIntoConstraints(false);
  Constraints all = make(*parent);
  for (const auto& c : all) parent->addConstraint(c);
  parent->setNeedsLayout();
  return all;
}

Constraints install(platform::View& view, platform::View* other, const std::string& horizontal,
                    const std::string& vertical) {
  return installOnSuperview(view, [&](platform::View&) {
    VisualFormat::Views names{{"self", view.sharedSelf()}};
    // Formats naming "controller" need this entry, so layouts that use it must pass the other
    // view. As the constraints go on the view's superview, the other view has to lie within that
    // same superview.
    if (other) names["controller"] = other->sharedSelf();
    Constraints all;
    for (const auto& format : {horizontal, vertical}) {
      // A format that yields nothing is passed over and the other axis is still installed, so the
      // result may cover one axis only.
      if (auto made = VisualFormat::constraintsWithVisualFormat(format, names)) {
        all.insert(all.end(), made->begin(), made->end());
      }
    }
    return all;
  });
}

// The formats of a sized layout: each axis's form for a positive value and its fallback.
struct SizedFormats {
  const char* horizontal;
  const char* horizontalOtherwise;
  const char* vertical;
  const char* verticalOtherwise;
};

Constraints installSized(platform::View& view, platform::View* other, platform::Size size, const SizedFormats& f) {
  return install(view, other, pick(size.width, f.horizontal, f.horizontalOtherwise),
                 pick(size.height, f.vertical, f.verticalOtherwise));
}

// Attributes equal to the superview's, plus a constant.
Constraints installAttributes(platform::View& view, const std::vector<std::pair<LayoutAttribute, double>>& attrs) {
  return installOnSuperview(view, [&](platform::View& parent) {
    Constraints all;
    for (const auto& [attribute, constant] : attrs) {
      all.push_back(std::make_shared<platform::LayoutConstraint>(view.sharedSelf(), attribute, LayoutRelation::Equal,
                                                                 parent.sharedSelf(), attribute, 1, constant));
    }
    return all;
  });
}

}  // namespace

// The axes choose separately: size {120, 0} gives "H:|-[self(==120.000000)]" with
// "V:|-[self(>=45)]", a fixed width and a minimum height.
Constraints layoutTopInSuperwithSize(platform::View& view, platform::Size size) {
  return installSized(view, nullptr, size,
                      {"H:|-[self(==%f)]", "H:|-[self(>=45)]", "V:|-[self(==%f)]", "V:|-[self(>=45)]"});
}

// The size carries margins here, not dimensions: width is the gap on both left and right, height
// the gap at the top. {20, 10} gives 20 on each side, 10 above and a height of at least 53.
Constraints layoutTopInSuperwithMarginSize(platform::View& view, platform::Size margins) {
  return installSized(view, nullptr, margins,
                      {"H:|-%f-[self]-%f-|", "H:|-[self]-|", "V:|-%f-[self(>=53)]", "V:|-[self]"});
}

Constraints layoutBottomInSuperwithMarginSize(platform::View& view, platform::Size margins) {
  return installSized(view, nullptr, margins,
                      {"H:|-%f-[self]-%f-|", "H:|-[self]-|", "V:[self(>=53)]-%f-|", "V:|-[self]"});
}

Constraints layoutFullInSuper(platform::View& view) {
  return installAttributes(view, {{LayoutAttribute::CenterX, 0},
                                  {LayoutAttribute::CenterY, 0},
                                  {LayoutAttribute::Width, 0},
                                  {LayoutAttribute::Height, 0}});
}

Constraints layoutCenter(platform::View& view) {
  // Y grows downwards, so in a superview 568 high the centre lands at 284 - 100 = 184.
  return installAttributes(view, {{LayoutAttribute::CenterX, 0}, {LayoutAttribute::CenterY, -100}});
}

Constraints layoutVerticalNextTo(platform::View& view, platform::View& other) {
  return install(view, &other, "H:|-[self(>=50)]-|", "V:[controller]-[self]");
}

// A given width is a minimum but a given height is exact. Without a height the view stretches from
// below the other view to the superview's bottom margin.
Constraints layoutVerticalNextToOfSize(platform::View& view, platform::View& other, platform::Size size) {
  return installSized(view, &other, size,
                      {"H:|-[self(>=%f)]-|", "H:|-[self]-|", "V:[controller]-[self(==%f)]", "V:[controller]-[self]-|"});
}

Constraints layoutVerticalNextToOfMarginSize(platform::View& view, platform::View& other, platform::Size margins) {
  // A positive vertical margin only selects the taller form; its value is not used.
  return install(view, &other, pick(margins.width, "H:|-%f-[self]-%f-|", "H:|-[self]-|"),
                 margins.height > 0 ? "V:[controller]-[self(>=53)]" : "V:[controller]-[self]");
}

Constraints layoutHorizontalNextTo(platform::View& view, platform::View& other) {
  // There is no dash between the two views, so they touch, and the view fills the superview's
  // height edge to edge.
  return install(view, &other, "H:[controller][self]|", "V:|[self]|");
}

// The reverse of the vertical version: here the width is exact and the height a minimum. Without a
// width the view runs to the superview's right edge.
Constraints layoutHorizontalNextToOfSize(platform::View& view, platform::View& other, platform::Size size) {
  return installSized(view, &other, size,
                      {"H:[controller]-[self(==%f)]", "H:[controller]-[self]|", "V:|-[self(>=%f)]", "V:|-[self]|"});
}

// The vertical format ties both edges and also sets a minimum, so a positive height demands a
// superview at least that tall.
Constraints layoutLeftInSuperwithSize(platform::View& view, platform::Size size) {
  return installSized(view, nullptr, size, {"H:|[self(==%f)]", "H:|[self(>=50)]", "V:|[self(>=%f)]|", "V:|[self]|"});
}

// A positive width hangs the view on the right edge alone; otherwise it spans both edges and is at
// least 50 wide.
Constraints layoutRightInSuperwithSize(platform::View& view, platform::Size size) {
  return installSized(view, nullptr, size, {"H:[self(==%f)]|", "H:|[self(>=50)]|", "V:|[self(>=%f)]|", "V:|[self]|"});
}

}  // namespace UIViewAutoLayout
