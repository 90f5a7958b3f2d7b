#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class LayoutConstraint;
class View;
}  // namespace platform

// Constraints from the layout visual format language, e.g. "H:|-20-[a(>=50)]-[b(==a)]|":
// an optional orientation, "|" for the common superview's edge, connections ("-" the
// standard space, "-N-" or "-(>=N)-" a given one, nothing for adjacent), and views in
// brackets with optional size predicates ("==N", ">=N", "<=N", "N", another view's name,
// each with an optional "@priority"). Constraints are made, not installed. Main thread only.
namespace VisualFormat {

// Standard spaces: between two views, and between a view and its superview's edge.
constexpr double kSiblingSpace = 8;
constexpr double kEdgeSpace = 20;

using Views = std::map<std::string, std::shared_ptr<platform::View>>;

// Nothing when the format does not parse, names a view not given, or uses "|" for a view
// without a superview.
std::optional<std::vector<std::shared_ptr<platform::LayoutConstraint>>> constraintsWithVisualFormat(
    const std::string& format, const Views& views);

}  // namespace VisualFormat
