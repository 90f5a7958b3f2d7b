/*
 * Writes points, sizes and rectangles as short text; the stream operators go through the same
 * toString overloads.
 */
#include "platform/ui/geometry.h"

#include <cstdio>
#include <ostream>

namespace platform {
namespace {
std::string num(double v) {
  char buf[32];
  // Values within 1e-9 of zero print as 0, so rounding residue like -1e-17 stays hidden; %g keeps
  // six significant digits.
  std::snprintf(buf, sizeof buf, "%g", std::fabs(v) < 1e-9 ? 0.0 : v);
  return buf;
}
}  // namespace

std::string toString(const Point& p) { return "(" + num(p.x) + "," + num(p.y) + ")"; }
std::string toString(const Size& s) { return num(s.width) + "x" + num(s.height); }
std::string toString(const Rect& r) {
  return "(" + num(r.origin.x) + "," + num(r.origin.y) + " " + toString(r.size) + ")";
}

std::ostream& operator<<(std::ostream& out, const Rect& r) { return out << toString(r); }
std::ostream& operator<<(std::ostream& out, const Point& p) { return out << toString(p); }
std::ostream& operator<<(std::ostream& out, const Size& s) { return out << toString(s); }

}  // namespace platform
