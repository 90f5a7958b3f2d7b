#pragma once

#include <memory>
#include <vector>

#include "platform/ui/bar_button_item.h"
#include "platform/ui/view.h"

// A bar of items along the bottom of a screen: custom-view items left to right, a flexible
// space taking what is left. Main thread only.
class TCToolbar : public platform::View {
 public:
  static constexpr double kHeight = 44;
  using platform::View::View;
  std::string kind() const override { return "Toolbar"; }

  // An item with no view of its own: it only takes up the free width.
  static std::shared_ptr<platform::BarButtonItem> flexibleSpace();
  static bool isFlexibleSpace(const platform::BarButtonItem& item);

  const std::vector<std::shared_ptr<platform::BarButtonItem>>& items() const { return items_; }
  void setItems(std::vector<std::shared_ptr<platform::BarButtonItem>> items);
  void layoutSubviews() override;

 private:
  std::vector<std::shared_ptr<platform::BarButtonItem>> items_;
};
