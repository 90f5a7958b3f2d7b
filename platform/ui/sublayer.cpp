/*
 * Fills a layer's rectangle with its background, then paints the subclass's content between a save
 * and a restore, so that state such as the colour does not leak into later drawing.
 */
#include "platform/ui/sublayer.h"

namespace platform {

void Sublayer::draw(cairo_t* cr) const {
  if (!background_.isClear()) {
    cairo_rectangle(cr, 0, 0, frame_.width(), frame_.height());
    cairo_set_source_rgba(cr, background_.r, background_.g, background_.b, background_.a);
    cairo_fill(cr);
  }
  cairo_save(cr);
  drawContent(cr);
  cairo_restore(cr);
}

void ShapeLayer::drawContent(cairo_t* cr) const {
  if (path_.isEmpty() || fill_.isClear()) return;
  path_.apply(cr);
  cairo_set_source_rgba(cr, fill_.r, fill_.g, fill_.b, fill_.a);
  cairo_fill(cr);
}

}  // namespace platform
