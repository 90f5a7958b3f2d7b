/*
 * Finds a view's controller by walking up the responder chain, and lays a view out once directly
 * and once inside an animation.
 */
#include "app/uikit/UIViewAddition.h"

#include "platform/ui/view.h"
#include "platform/ui/view_controller.h"

namespace UIViewAddition {

std::shared_ptr<platform::ViewController> viewController(const platform::View& view) {
  for (platform::Responder* r = view.nextResponder(); r; r = r->nextResponder()) {
    // The chain holds raw pointers; locking yields a shared one, or null if nothing owns the
    // controller.
    if (auto* vc = dynamic_cast<platform::ViewController*>(r)) return vc->weak_from_this().lock();
  }
  return nullptr;
}

}  // namespace UIViewAddition

namespace UIViewAutoLayoutAnimation {

void autoLayoutAnimation(platform::View& view) {
  view.setNeedsLayout();
  view.layoutIfNeeded();
  platform::View::animateWithDuration(0.3, [&view] {
    view.setNeedsLayout();
    view.layoutIfNeeded();
  });
}

}  // namespace UIViewAutoLayoutAnimation
