/*
 * Builds shared bar button items around a title, an image or a view; the image form has an empty
 * title, and the view form has no action, so trigger() does nothing until one is set.
 */
#include "platform/ui/bar_button_item.h"

namespace platform {

std::shared_ptr<BarButtonItem> BarButtonItem::withTitle(std::string title, Action action) {
  return std::make_shared<BarButtonItem>(std::move(title), std::move(action));
}

std::shared_ptr<BarButtonItem> BarButtonItem::withImage(std::shared_ptr<const Image> image, Action action) {
  auto item = std::make_shared<BarButtonItem>(std::string(), std::move(action));
  item->setImage(std::move(image));
  return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withCustomView(std::shared_ptr<View> view) {
  auto item = std::make_shared<BarButtonItem>();
  item->setCustomView(std::move(view));
  return item;
}

}  // namespace platform
