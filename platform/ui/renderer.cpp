/*
 * Paints view trees with cairo. render and renderScreen each create a bitmap, set up a context
 * scaled to points and go through renderInto, which lays the tree out before drawView walks it
 * recursively. Each view is painted as shadow, background, own content, sublayers, subviews,
 * overlay and border, in that order, and each level expects the context's user space to be that
 * view's bounds. GradientView plugs into the walk through drawRect.
 */
#include "platform/ui/renderer.h"

#include <algorithm>
#include <cmath>

#include "platform/media/png_codec.h"
#include "platform/ui/application.h"
#include "platform/ui/image_drawing.h"
#include "platform/ui/screen.h"
#include "platform/ui/sublayer.h"
#include "platform/ui/window.h"

namespace platform {

void roundedRectPath(cairo_t* cr, const Rect& r, double radius) {
  // A radius of 30 on a 100 x 20 box becomes 10, so opposite corner arcs meet without overlapping.
  double rad = std::clamp(radius, 0.0, std::min(r.width(), r.height()) / 2);
  cairo_new_path(cr);
  if (rad <= 0) {
    cairo_rectangle(cr, r.minX(), r.minY(), r.width(), r.height());
    return;
  }
  double x0 = r.minX(), y0 = r.minY(), x1 = r.maxX(), y1 = r.maxY();
  // With y pointing down, cairo_arc runs clockwise here, from the top right corner round to the
  // top left; cairo joins the arcs with the straight edges.
  cairo_arc(cr, x1 - rad, y0 + rad, rad, -M_PI / 2, 0);
  cairo_arc(cr, x1 - rad, y1 - rad, rad, 0, M_PI / 2);
  cairo_arc(cr, x0 + rad, y1 - rad, rad, M_PI / 2, M_PI);
  cairo_arc(cr, x0 + rad, y0 + rad, rad, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

namespace {

void setColor(cairo_t* cr, const Color& c, double alpha = 1) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a * alpha); }

void drawShadow(cairo_t* cr, const View& v) {
  const Layer& l = v.layer();
  if (l.shadowOpacity <= 0) return;
  Rect b = v.bounds().offsetBy(l.shadowOffset.width, l.shadowOffset.height);
  // A soft edge from a few widening, fainter copies of the shape.
  int steps = std::max(1, static_cast<int>(std::ceil(l.shadowRadius)));
  for (int i = steps; i >= 0; --i) {
    double grow = i;
    roundedRectPath(cr, Rect(b.origin.x - grow, b.origin.y - grow, b.size.width + 2 * grow, b.size.height + 2 * grow),
                    l.cornerRadius + grow);
    setColor(cr, l.shadowColor, l.shadowOpacity / (steps + 1));
    cairo_fill(cr);
  }
}

void drawView(cairo_t* cr, View& v) {
  const Layer& l = v.layer();
  Rect b = v.bounds();
  bool group = v.alpha() < 1;
  // The whole view is drawn into a group and faded once at the end; fading each part by itself
  // would let overlapping parts show through one another.
  if (group) cairo_push_group(cr);
  drawShadow(cr, v);
  if (!v.backgroundColor().isClear()) {
    roundedRectPath(cr, b, l.cornerRadius);
    setColor(cr, v.backgroundColor());
    cairo_fill(cr);
  }
  // Holds the clip for content and subviews only. The shadow is painted before it and the border
  // after its restore, so neither is cut off.
  cairo_save(cr);
  if (l.masksToBounds) {
    roundedRectPath(cr, b, l.cornerRadius);
    cairo_clip(cr);
  }
  cairo_save(cr);
  v.drawRect(cr, b);
  cairo_restore(cr);
  for (const auto& layer : l.sublayers) {
    if (layer->isHidden()) continue;
    cairo_save(cr);
    cairo_translate(cr, layer->frame().origin.x, layer->frame().origin.y);
    layer->draw(cr);
    cairo_restore(cr);
  }
  for (auto& s : v.subviews()) {
    if (s->isHidden() || s->alpha() <= 0.01) continue;
    cairo_save(cr);
    Transform t = s->transform();
    Rect sb = s->bounds();
    // Puts the middle of the subview's bounds on its centre, so scaling happens about the centre.
    // A bounds origin shifts the content: with centre (50, 50) and bounds (0, 100, 100, 100),
    // content at y = 100 lands at 50 + (100 - 150) = 0.
    cairo_translate(cr, s->center().x + t.tx, s->center().y + t.ty);
    // A zero factor would make the matrix singular and put the context in an error state, which
    // stops all later drawing.
    if (t.sx != 0 && t.sy != 0) cairo_scale(cr, t.sx, t.sy);
    cairo_translate(cr, -sb.midX() + 0, -sb.midY() + 0);
    drawView(cr, *s);
    cairo_restore(cr);
  }
  cairo_save(cr);
  v.drawOverSubviews(cr, b);
  cairo_restore(cr);
  cairo_restore(cr);
  if (l.borderWidth > 0) {
    // A stroke straddles its path, so the path moves in by half the width to keep the border
    // inside the bounds: a 2 point border on a 100 point wide box follows a 98 point path, and a
    // radius of 8 becomes 7.
    double half = l.borderWidth / 2;
    roundedRectPath(cr, Rect(b.origin.x + half, b.origin.y + half, b.size.width - l.borderWidth, b.size.height - l.borderWidth),
                    std::max(0.0, l.cornerRadius - half));
    cairo_set_line_width(cr, l.borderWidth);
    setColor(cr, l.borderColor);
    cairo_stroke(cr);
  }
  if (group) {
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, v.alpha());
  }
}

}  // namespace

void renderInto(cairo_t* cr, View& view) {
  view.layoutIfNeeded();
  if (view.isHidden()) return;
  drawView(cr, view);
}

Image render(View& view, double scale) {
  if (scale <= 0) scale = 1;
  Rect b = view.bounds();
  // Rounded up so a partly covered last pixel is kept: 10.3 points at scale 2 give 21 pixels.
  int w = std::max(1, static_cast<int>(std::ceil(b.width() * scale)));
  int h = std::max(1, static_cast<int>(std::ceil(b.height() * scale)));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, scale, scale);
  cairo_translate(cr, -b.origin.x, -b.origin.y);
  renderInto(cr, view);
  cairo_destroy(cr);
  Image out = imageFromSurface(surface, scale);
  cairo_surface_destroy(surface);
  return out;
}

bool saveScreenshot(View& view, double scale, const std::string& path, std::string* error) {
  return png::writeFile(render(view, scale), path, error);
}

Image renderScreen(double scale) {
  if (scale <= 0) scale = 1;
  const Size size = Screen::mainScreen().bounds().size;
  const int w = std::max(1, static_cast<int>(std::lround(size.width * scale)));
  const int h = std::max(1, static_cast<int>(std::lround(size.height * scale)));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, scale, scale);
  for (const auto& window : Application::shared().windows()) {
    const Point c = window->center();
    const Transform t = window->transform();
    const Rect b = window->bounds();
    cairo_save(cr);
    cairo_translate(cr, c.x, c.y);
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.sx, 0, 0, t.sy, t.tx, t.ty);
    cairo_transform(cr, &m);
    // The layer's anchor point is its centre.
    cairo_translate(cr, -b.size.width * 0.5, -b.size.height * 0.5);
    renderInto(cr, *window);
    cairo_restore(cr);
  }
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  Image image = imageFromSurface(surface, scale);
  cairo_surface_destroy(surface);
  return image;
}

void GradientView::setColors(std::vector<Color> colors, std::vector<double> locations) {
  colors_ = std::move(colors);
  locations_ = std::move(locations);
}

void GradientView::drawRect(cairo_t* cr, const Rect& rect) const {
  if (colors_.empty()) return;
  Rect b = bounds();
  cairo_pattern_t* p = cairo_pattern_create_linear(b.origin.x + start_.x * b.size.width, b.origin.y + start_.y * b.size.height,
                                                   b.origin.x + end_.x * b.size.width, b.origin.y + end_.y * b.size.height);
  for (size_t i = 0; i < colors_.size(); ++i) {
    // Three colours without locations fall at 0, 0.5 and 1. A lone colour sits at 0, which avoids
    // dividing by zero, and colours beyond a short location list use their evenly spread place.
    double at = i < locations_.size() ? locations_[i] : (colors_.size() == 1 ? 0 : double(i) / (colors_.size() - 1));
    cairo_pattern_add_color_stop_rgba(p, at, colors_[i].r, colors_[i].g, colors_[i].b, colors_[i].a);
  }
  // A plain rectangle: rounded corners show on the gradient only when the layer masks to its
  // bounds.
  cairo_rectangle(cr, b.origin.x, b.origin.y, b.size.width, b.size.height);
  cairo_set_source(cr, p);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
  View::drawRect(cr, rect);
}

}  // namespace platform
