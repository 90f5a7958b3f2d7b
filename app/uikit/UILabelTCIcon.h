#pragma once

#include <memory>
#include <string>

#include "platform/media/image.h"
#include "platform/ui/geometry.h"

namespace platform {
class Label;
class ImageView;
}  // namespace platform

namespace UILabelTCIcon {
// Tag of the icon view the label carries before its text.
constexpr int kIconTag = 0x1C0;
// Bounds of the icon beside the first line: x -15, y -4.5 and the image's size, rounded
// outwards to whole points.
platform::Rect iconBounds(const platform::Image& image);
// Shows the icon before the text (a null image: the text alone).
void setImageIconWithText(platform::Label& label, std::shared_ptr<const platform::Image> image,
                          const std::string& text);
std::shared_ptr<platform::ImageView> iconView(const platform::Label& label);
}  // namespace UILabelTCIcon
