/*
 * Records drawing commands as a list of elements and replays them into cairo. The shape builders
 * only append elements; no geometry is worked out until apply() walks the list in order. Bounds
 * and hit tests replay the path into a small throwaway context and let cairo answer, so they agree
 * with what a fill of the same path covers.
 */
#include "platform/ui/path.h"

#include <algorithm>
#include <cmath>

namespace platform {

Path Path::rect(const Rect& r) {
  Path p;
  p.addRect(r);
  return p;
}

Path Path::roundedRect(const Rect& r, double radius) {
  // The radius is held to half the shorter side so that opposite corners never overlap: a 100 by
  // 40 rectangle asked for 50 gets 20.
  double rad = std::clamp(radius, 0.0, std::min(r.width(), r.height()) / 2);
  if (rad <= 0) return rect(r);
  Path p;
  double x0 = r.minX(), y0 = r.minY(), x1 = r.maxX(), y1 = r.maxY();
  // Corners run clockwise from the top right. Only the arcs are stored: cairo joins the end of one
  // to the start of the next with a straight line, which makes the right, bottom and left edges,
  // and close() makes the top one. Reordering the arcs would draw lines across the shape.
  p.addArc({x1 - rad, y0 + rad}, rad, -M_PI / 2, 0, true);
  p.addArc({x1 - rad, y1 - rad}, rad, 0, M_PI / 2, true);
  p.addArc({x0 + rad, y1 - rad}, rad, M_PI / 2, M_PI, true);
  p.addArc({x0 + rad, y0 + rad}, rad, M_PI, 3 * M_PI / 2, true);
  p.close();
  return p;
}

Path Path::ellipseInRect(const Rect& r) {
  // A circle arc scaled is not a value we keep; four cubic quarters approximate the ellipse.
  constexpr double k = 0.5522847498;
  double cx = r.midX(), cy = r.midY(), rx = r.width() / 2, ry = r.height() / 2;
  Path p;
  // Starts at the rightmost point and goes by the bottom, left and top, clockwise on screen like
  // roundedRect.
  p.moveTo({cx + rx, cy});
  p.curveTo({cx, cy + ry}, {cx + rx, cy + k * ry}, {cx + k * rx, cy + ry});
  p.curveTo({cx - rx, cy}, {cx - k * rx, cy + ry}, {cx - rx, cy + k * ry});
  p.curveTo({cx, cy - ry}, {cx - rx, cy - k * ry}, {cx - k * rx, cy - ry});
  p.curveTo({cx + rx, cy}, {cx + k * rx, cy - ry}, {cx + rx, cy - k * ry});
  p.close();
  return p;
}

Path Path::arc(Point center, double radius, double startAngle, double endAngle, bool clockwise) {
  Path p;
  p.addArc(center, radius, startAngle, endAngle, clockwise);
  return p;
}

void Path::moveTo(Point p) { elements_.push_back({Element::Move, p, {}, {}}); }
void Path::lineTo(Point p) { elements_.push_back({Element::Line, p, {}, {}}); }
void Path::curveTo(Point end, Point control1, Point control2) {
  elements_.push_back({Element::Curve, end, control1, control2});
}
void Path::addArc(Point center, double radius, double startAngle, double endAngle, bool clockwise) {
  // For an arc the first point is the centre, not a point on the path, which is why endPoints()
  // leaves arcs out.
  Element e{Element::Arc, center, {}, {}};
  e.radius = radius;
  e.start = startAngle;
  e.end = endAngle;
  e.clockwise = clockwise;
  elements_.push_back(e);
}
void Path::addRect(const Rect& r) {
  moveTo({r.minX(), r.minY()});
  lineTo({r.maxX(), r.minY()});
  lineTo({r.maxX(), r.maxY()});
  lineTo({r.minX(), r.maxY()});
  close();
}
void Path::close() { elements_.push_back({Element::Close, {}, {}, {}}); }
void Path::append(const Path& other) { elements_.insert(elements_.end(), other.elements_.begin(), other.elements_.end()); }

std::vector<Point> Path::endPoints() const {
  std::vector<Point> out;
  for (const auto& e : elements_) {
    if (e.kind == Element::Move || e.kind == Element::Line || e.kind == Element::Curve) out.push_back(e.a);
  }
  return out;
}

void Path::apply(cairo_t* cr) const {
  // Without this the elements would be added to whatever path the context already holds.
  cairo_new_path(cr);
  for (const auto& e : elements_) {
    switch (e.kind) {
      case Element::Move: cairo_move_to(cr, e.a.x, e.a.y); break;
      case Element::Line: cairo_line_to(cr, e.a.x, e.a.y); break;
      // Elements store the end point first, while cairo takes both controls before it, hence b, c,
      // a.
      case Element::Curve: cairo_curve_to(cr, e.b.x, e.b.y, e.c.x, e.c.y, e.a.x, e.a.y); break;
      case Element::Arc:
        // Screen y grows downwards, so the screen's clockwise is cairo's positive direction.
        if (e.clockwise) {
          cairo_arc(cr, e.a.x, e.a.y, e.radius, e.start, e.end);
        } else {
          cairo_arc_negative(cr, e.a.x, e.a.y, e.radius, e.start, e.end);
        }
        break;
      case Element::Close: cairo_close_path(cr); break;
    }
  }
}

namespace {
// A scratch context for path queries.
struct Scratch {
  // One pixel is enough: cairo's path extents and fill tests ignore the surface size and clip. The
  // surface must stay declared before the context, whose initialiser uses it.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
  cairo_t* cr = cairo_create(surface);
  ~Scratch() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
};
}  // namespace

Rect Path::bounds() const {
  if (elements_.empty()) return {};
  Scratch s;
  apply(s.cr);
  double x0, y0, x1, y1;
  // Measures the bare path, so the width of a stroke is not included.
  cairo_path_extents(s.cr, &x0, &y0, &x1, &y1);
  return Rect(x0, y0, x1 - x0, y1 - y0);
}

bool Path::contains(Point p) const {
  Scratch s;
  apply(s.cr);
  // Cairo tests against the fill, treating open subpaths as closed, so a point inside an unclosed
  // outline counts too.
  return cairo_in_fill(s.cr, p.x, p.y);
}

}  // namespace platform
