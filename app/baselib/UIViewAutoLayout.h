#pragma once

#include <memory>
#include <vector>

#include "platform/ui/geometry.h"

namespace platform {
class LayoutConstraint;
class View;
}  // namespace platform

// The class library's one-call layouts: each switches the view's autoresizing constraints
// off and installs on its superview the constraints of a horizontal and a vertical visual
// format, the view named "self" and the other view "controller". A size (or margin) of 0
// or less along an axis selects that axis's second format. Answers the constraints
// installed: none when the view has no superview. Main thread only.
namespace UIViewAutoLayout {

using Constraints = std::vector<std::shared_ptr<platform::LayoutConstraint>>;

Constraints layoutTopInSuperwithSize(platform::View& view, platform::Size size);
Constraints layoutTopInSuperwithMarginSize(platform::View& view, platform::Size margins);
Constraints layoutBottomInSuperwithMarginSize(platform::View& view, platform::Size margins);
// Same centre and size as the superview.
Constraints layoutFullInSuper(platform::View& view);
// Centred horizontally, 100 points above the centre vertically.
Constraints layoutCenter(platform::View& view);
Constraints layoutVerticalNextTo(platform::View& view, platform::View& other);
Constraints layoutVerticalNextToOfSize(platform::View& view, platform::View& other, platform::Size size);
Constraints layoutVerticalNextToOfMarginSize(platform::View& view, platform::View& other, platform::Size margins);
Constraints layoutHorizontalNextTo(platform::View& view, platform::View& other);
Constraints layoutHorizontalNextToOfSize(platform::View& view, platform::View& other, platform::Size size);
Constraints layoutLeftInSuperwithSize(platform::View& view, platform::Size size);
Constraints layoutRightInSuperwithSize(platform::View& view, platform::Size size);

}  // namespace UIViewAutoLayout
