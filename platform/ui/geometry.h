/*
 * Supplies the value types for layout and hit testing, all in doubles and compared exactly, with
 * no tolerance. A Rect may hold a negative size: the edge accessors sort its sides, and contains
 * and intersection build on those. Transform maps points forwards with apply and back with invert,
 * and concat chains two into one.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <iosfwd>
#include <string>

namespace platform {

struct Point {
  double x = 0;
  double y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  double width = 0;
  double height = 0;
  bool operator==(const Size&) const = default;
};

struct EdgeInsets {
  double top = 0;
  double left = 0;
  double bottom = 0;
  double right = 0;
  bool operator==(const EdgeInsets&) const = default;
};

struct Rect {
  Point origin;
  Size size;

  Rect() = default;
  Rect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}
  Rect(Point o, Size s) : origin(o), size(s) {}

  // With x 10 and width -4 this gives 6, and maxX gives 10.
  double minX() const { return std::min(origin.x, origin.x + size.width); }
  double maxX() const { return std::max(origin.x, origin.x + size.width); }
  double minY() const { return std::min(origin.y, origin.y + size.height); }
  double maxY() const { return std::max(origin.y, origin.y + size.height); }
  double midX() const { return origin.x + size.width / 2; }
  double midY() const { return origin.y + size.height / 2; }
  double width() const { return std::fabs(size.width); }
  double height() const { return std::fabs(size.height); }
  // Tests the signed size, so a rectangle of width -4 is empty although width() returns 4.
  bool isEmpty() const { return size.width <= 0 || size.height <= 0; }
  // Edges are half open, as on the phone: a point on the right or bottom edge is outside.
  bool contains(Point p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }
  Rect offsetBy(double dx, double dy) const { return Rect(origin.x + dx, origin.y + dy, size.width, size.height); }
  Rect insetBy(const EdgeInsets& in) const {
    // Nothing is clamped: insets of 6 on both sides of a width of 10 leave -2, which isEmpty
    // reports as empty.
    return Rect(origin.x + in.left, origin.y + in.top, size.width - in.left - in.right,
                size.height - in.top - in.bottom);
  }
  Rect intersection(const Rect& o) const {
    double x0 = std::max(minX(), o.minX()), y0 = std::max(minY(), o.minY());
    double x1 = std::min(maxX(), o.maxX()), y1 = std::min(maxY(), o.maxY());
    // Rectangles that only touch, such as 0 to 10 and 10 to 20, share nothing; the result is then
    // the zero Rect, not one placed at the shared edge.
    if (x1 <= x0 || y1 <= y0) return Rect();
    return Rect(x0, y0, x1 - x0, y1 - y0);
  }
  bool intersects(const Rect& o) const { return !intersection(o).isEmpty(); }
  bool operator==(const Rect&) const = default;
};

// Scale and translation only: the screens never skew a view, and a half turn is the scale
// (-1, -1).
struct Transform {
  double sx = 1;
  double sy = 1;
  double tx = 0;
  double ty = 0;

  static Transform identity() { return {}; }
  static Transform translation(double x, double y) { return {1, 1, x, y}; }
  static Transform scale(double x, double y) { return {x, y, 0, 0}; }
  bool isIdentity() const { return sx == 1 && sy == 1 && tx == 0 && ty == 0; }
  Point apply(Point p) const { return {p.x * sx + tx, p.y * sy + ty}; }
  Point invert(Point p) const {
    // Takes the translation off before dividing, the reverse of apply. A zero scale has no
    // inverse, so that coordinate becomes 0 instead of a division by zero.
    return {sx == 0 ? 0 : (p.x - tx) / sx, sy == 0 ? 0 : (p.y - ty) / sy};
  }
  // Applies this transform first, then `then`. Translation by 10 followed by scale 2 takes x = 1
  // to 22; the other order gives 12.
  Transform concat(const Transform& then) const {
    return {sx * then.sx, sy * then.sy, tx * then.sx + then.tx, ty * then.sy + then.ty};
  }
  bool operator==(const Transform&) const = default;
};

std::string toString(const Rect& r);
std::string toString(const Point& p);
std::string toString(const Size& s);
std::ostream& operator<<(std::ostream& out, const Rect& r);
std::ostream& operator<<(std::ostream& out, const Point& p);
std::ostream& operator<<(std::ostream& out, const Size& s);

}  // namespace platform
