#pragma once

#include "platform/ui/scroll_view.h"

// The home screen's root view: a plain scroll view of its own class.
class TCMainScrollView : public platform::ScrollView {
 public:
  using platform::ScrollView::ScrollView;
  std::string kind() const override { return "MainScrollView"; }
};
