#pragma once

#include <cairo.h>

#include <vector>

#include "platform/ui/geometry.h"

namespace platform {

// A drawing path kept as values (moves, lines, curves, arcs, closes) so that it can be
// stored on a layer, compared and replayed into any cairo context.
class Path {
 public:
  static Path rect(const Rect& r);
  static Path roundedRect(const Rect& r, double radius);
  static Path ellipseInRect(const Rect& r);
  static Path arc(Point center, double radius, double startAngle, double endAngle, bool clockwise);

  void moveTo(Point p);
  void lineTo(Point p);
  void curveTo(Point end, Point control1, Point control2);
  // Angles in radians; clockwise as seen on screen (y grows downwards).
  void addArc(Point center, double radius, double startAngle, double endAngle, bool clockwise);
  void addRect(const Rect& r);
  void close();
  void append(const Path& other);

  bool isEmpty() const { return elements_.empty(); }
  // Where each move, line and curve ends, in order (arcs and closes add none).
  std::vector<Point> endPoints() const;
  // Replaces the context's current path with this one.
  void apply(cairo_t* cr) const;
  // The smallest rectangle holding every point the path passes through.
  Rect bounds() const;
  bool contains(Point p) const;

 private:
  struct Element {
    enum Kind { Move, Line, Curve, Arc, Close } kind;
    Point a, b, c;  // move/line: a; curve: a end, b and c controls; arc: a centre
    double radius = 0, start = 0, end = 0;
    bool clockwise = true;
  };
  std::vector<Element> elements_;
};

}  // namespace platform
