#pragma once

#include <memory>
#include <string>

namespace platform {
class ViewController;
}  // namespace platform

// The side a push transition comes from.
enum class TCTransitionSubtype { FromLeft, FromRight, FromTop, FromBottom };
std::string toString(TCTransitionSubtype subtype);

// Presents and dismisses with a window-wide sideways push (0.3 s) instead of the
// platform's upward modal animation. Main thread only.
class TCViewUtil {
 public:
  static constexpr double kPushDuration = 0.3;

  // `current` presents `shown`, wrapped in a new navigation controller.
  static void showViewControllerAndWithCurrentAndWithSubType(const std::shared_ptr<platform::ViewController>& current,
                                                             const std::shared_ptr<platform::ViewController>& shown,
                                                             TCTransitionSubtype subtype);
  static void dismissViewWithSubType(const std::shared_ptr<platform::ViewController>& view,
                                     TCTransitionSubtype subtype);

  // The animation-log kind of a push on a window's layer, e.g. "layer push fromLeft easeIn".
  static std::string transitionKind(TCTransitionSubtype subtype, const std::string& timing);
};
