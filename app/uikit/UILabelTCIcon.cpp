#include "app/uikit/UILabelTCIcon.h"

#include <cmath>

#include "platform/ui/image_view.h"
#include "platform/ui/label.h"

namespace UILabelTCIcon {

platform::Rect iconBounds(const platform::Image& image) {
  const double x = -15, y = -4.5;
  const double x0 = std::floor(x), y0 = std::floor(y);
  const double x1 = std::ceil(x + image.width()), y1 = std::ceil(y + image.height());
  return platform::Rect(x0, y0, x1 - x0, y1 - y0);
}

std::shared_ptr<platform::ImageView> iconView(const platform::Label& label) {
  for (const auto& sub : label.subviews()) {
    if (sub->tag() == kIconTag) return std::dynamic_pointer_cast<platform::ImageView>(sub);
  }
  return nullptr;
}

void setImageIconWithText(platform::Label& label, std::shared_ptr<const platform::Image> image,
                          const std::string& text) {
  if (auto old = iconView(label)) old->removeFromSuperview();
  // The text carries no attributes of its own: the label's font and colour apply.
  label.setAttributedText(platform::AttributedString(text));
  if (!image) return;
  platform::Rect b = iconBounds(*image);
  // The icon sits on the first line; its y offset is below the line's middle.
  double lineMiddle = label.font().lineHeight() / 2;
  auto icon = std::make_shared<platform::ImageView>(image);
  icon->setTag(kIconTag);
  icon->setFrame(platform::Rect(b.origin.x, lineMiddle - b.size.height / 2 - b.origin.y, b.size.width,
                                b.size.height));
  label.addSubview(icon);
}

}  // namespace UILabelTCIcon
