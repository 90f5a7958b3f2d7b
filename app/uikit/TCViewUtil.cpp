/*
 * Replaces the modal animation with a push on the window's layer: each entry point records the
 * transition in the animation log, then presents or dismisses with the platform's own animation
 * off. The recording needs a loaded view inside a window; without one the screen still changes,
 * just with no transition.
 */
#include "app/uikit/TCViewUtil.h"

#include "platform/ui/animation.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/view.h"
#include "platform/ui/view_controller.h"

std::string toString(TCTransitionSubtype subtype) {
  switch (subtype) {
    case TCTransitionSubtype::FromLeft:
      return "fromLeft";
    case TCTransitionSubtype::FromRight:
      return "fromRight";
    case TCTransitionSubtype::FromTop:
      return "fromTop";
    case TCTransitionSubtype::FromBottom:
      return "fromBottom";
  }
  // Reached only by a value outside the four enumerators, which reads as a push from the left.
  return "fromLeft";
}

std::string TCViewUtil::transitionKind(TCTransitionSubtype subtype, const std::string& timing) {
  return "layer push " + toString(subtype) + " " + timing;
}

namespace {
// The transition plays on the window's layer; a screen outside any window has none.
void addWindowTransition(platform::ViewController& vc, TCTransitionSubtype subtype, const std::string& timing) {
  // Checking isViewLoaded first keeps view() from being asked of a screen whose view is not
  // loaded.
  if (!vc.isViewLoaded() || !vc.view()->window()) return;
  platform::AnimationLog::shared().record(TCViewUtil::transitionKind(subtype, timing), TCViewUtil::kPushDuration);
}
}  // namespace

void TCViewUtil::showViewControllerAndWithCurrentAndWithSubType(
    const std::shared_ptr<platform::ViewController>& current, const std::shared_ptr<platform::ViewController>& shown,
    TCTransitionSubtype subtype) {
  if (!current || !shown) return;
  addWindowTransition(*current, subtype, "easeIn");
  auto nav = std::make_shared<platform::NavigationController>(shown);
  current->presentViewController(nav, false);
}

void TCViewUtil::dismissViewWithSubType(const std::shared_ptr<platform::ViewController>& view,
                                        TCTransitionSubtype subtype) {
  if (!view) return;
  // Recorded before the dismissal, while the screen can still be in its window.
  addWindowTransition(*view, subtype, "easeInEaseOut");
  view->dismissViewController(false);
}
