#pragma once

#include <cairo.h>

#include <string>

#include "platform/ui/color.h"
#include "platform/ui/geometry.h"
#include "platform/ui/path.h"

namespace platform {

// A layer added beneath a view's subviews (see Layer::insertSublayer): a rectangle with a
// background colour, drawn in the view's bounds in the order of the view's sublayers.
// Owned through shared_ptr. Main thread only.
class Sublayer {
 public:
  virtual ~Sublayer() = default;
  // The name of the layer's kind in outlines.
  virtual std::string kind() const { return "Layer"; }

  Rect frame() const { return frame_; }
  void setFrame(const Rect& f) { frame_ = f; }
  Color backgroundColor() const { return background_; }
  void setBackgroundColor(Color c) { background_ = c; }
  bool isHidden() const { return hidden_; }
  void setHidden(bool h) { hidden_ = h; }

  // Draws the layer; the context's user space has the layer's frame origin at (0, 0).
  void draw(cairo_t* cr) const;

 protected:
  // The layer's own content over its background.
  virtual void drawContent(cairo_t*) const {}

 private:
  Rect frame_;
  Color background_ = Color::clear();
  bool hidden_ = false;
};

// A layer that fills a path (in the layer's own coordinates).
class ShapeLayer : public Sublayer {
 public:
  std::string kind() const override { return "ShapeLayer"; }
  const Path& path() const { return path_; }
  void setPath(Path p) { path_ = std::move(p); }
  Color fillColor() const { return fill_; }
  void setFillColor(Color c) { fill_ = c; }

 protected:
  void drawContent(cairo_t* cr) const override;

 private:
  Path path_;
  Color fill_ = Color::black();
};

}  // namespace platform
