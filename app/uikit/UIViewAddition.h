#pragma once

#include <memory>

namespace platform {
class View;
class ViewController;
}  // namespace platform

namespace UIViewAddition {
// The screen of the view: the first controller along its responder chain; null when the
// view is in no screen's tree.
std::shared_ptr<platform::ViewController> viewController(const platform::View& view);
}  // namespace UIViewAddition

namespace UIViewAutoLayoutAnimation {
// After changing constraints: solves them and moves the views there within 0.3 s.
void autoLayoutAnimation(platform::View& view);
}  // namespace UIViewAutoLayoutAnimation
