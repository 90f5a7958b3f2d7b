#pragma once

#include <memory>
#include <utility>

#include "platform/ui/view.h"

// The base of the composite views: construction runs initViews then initService, the most
// derived versions, exactly once. Make them with BaseView::make<T>(frame, ...), which runs
// the template after construction (a constructor cannot reach a subclass's overrides).
// Main thread only.
class BaseView : public platform::View {
 public:
  using platform::View::View;
  std::string kind() const override { return "BaseView"; }

  // A white background.
  virtual void initViews();
  virtual void initService() {}

  template <typename T, typename... Args>
  static std::shared_ptr<T> make(const platform::Rect& frame, Args&&... args) {
    auto v = std::make_shared<T>(std::forward<Args>(args)...);
    v->initWithFrame(frame);
    return v;
  }
  template <typename T>
  static std::shared_ptr<T> make() {
    return make<T>(platform::Rect());
  }

  // Sets the frame and runs the template, once.
  void initWithFrame(const platform::Rect& frame);

 private:
  bool initialized_ = false;
};
