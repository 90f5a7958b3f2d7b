#include "app/baselib/UIViewLayer.h"

#include <algorithm>

#include "platform/ui/renderer.h"
#include "platform/ui/view.h"

namespace UIViewLayer {

void setRound(platform::View& view) {
  const platform::Rect b = view.bounds();
  view.layer().cornerRadius = std::min(b.size.width, b.size.height) / 2;
  view.setClipsToBounds(true);
  view.layer().borderColor = platform::Color::gray();
  view.layer().borderWidth = 0.5;
}

platform::Image getLayerImage(platform::View& view) { return platform::render(view, 2); }

}  // namespace UIViewLayer

namespace UIViewAddition {

std::shared_ptr<platform::View> subViewWithTag(const platform::View& view, int tag) {
  for (const auto& sub : view.subviews()) {
    if (sub->tag() == tag) return sub;
  }
  return nullptr;
}

double radius(const platform::View& view) { return view.layer().cornerRadius; }

void setRadius(platform::View& view, double radius) {
  view.layer().cornerRadius = radius;
  view.setClipsToBounds(true);
}

}  // namespace UIViewAddition
