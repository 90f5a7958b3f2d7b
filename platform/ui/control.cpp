/*
 * Keeps a list of actions, each with a mask of events, and runs the matching ones as a touch moves
 * through the control. touchesBegan turns tracking on, and the moved, ended and cancelled handlers
 * do nothing without it. Changes to the enabled, highlighted and selected flags are reported
 * through stateDidChange when the value differs.
 */
#include "platform/ui/control.h"

#include <algorithm>

namespace platform {

uint64_t Control::addTargetActionForControlEvents(Action action, unsigned events) {
  uint64_t id = nextId_++;
  targets_.push_back({id, events, std::move(action)});
  return id;
}

void Control::removeTarget(uint64_t id) {
  std::erase_if(targets_, [id](const Target& t) { return t.id == id; });
}

void Control::removeAllTargetsForControlEvents(unsigned events) {
  // A target registered for several events loses just the bits named: one with TouchDown and
  // TouchCancel stays for TouchCancel. It is erased once no bit is left.
  for (auto& t : targets_) t.events &= ~events;
  std::erase_if(targets_, [](const Target& t) { return t.events == 0; });
}

bool Control::hasActionsForControlEvents(unsigned events) const {
  return std::any_of(targets_.begin(), targets_.end(), [events](const Target& t) { return t.events & events; });
}

void Control::sendActionsForControlEvents(unsigned events) {
  auto keep = shared_from_this();  // an action may remove the control from the screen
  // Actions may add or remove targets while this runs, so the loop walks a copy; a target removed
  // midway still gets this round.
  auto snapshot = targets_;
  for (auto& t : snapshot) {
    if ((t.events & events) && t.action) t.action(*this);
  }
}

void Control::setEnabled(bool e) {
  if (enabled_ == e) return;
  enabled_ = e;
  if (!e) highlighted_ = false;
  stateDidChange();
}

void Control::setHighlighted(bool h) {
  if (highlighted_ == h) return;
  highlighted_ = h;
  stateDidChange();
}

void Control::setSelected(bool s) {
  if (selected_ == s) return;
  selected_ = s;
  stateDidChange();
}

unsigned Control::state() const {
  unsigned s = ControlState::Normal;
  if (highlighted_) s |= ControlState::Highlighted;
  if (!enabled_) s |= ControlState::Disabled;
  if (selected_) s |= ControlState::Selected;
  return s;
}

bool Control::typeValue(const std::string&, std::string& refusal) {
  refusal = "cannot type there";
  return false;
}

std::shared_ptr<View> Control::hitTest(Point p) {
  if (!enabled_) return nullptr;
  return View::hitTest(p);
}

void Control::touchesBegan(const Touch& t) {
  tracking_ = true;
  // A touch starts as inside, so a first move outside already counts as an exit.
  wasInside_ = true;
  setHighlighted(true);
  sendActionsForControlEvents(t.tapCount > 1 ? (ControlEvent::TouchDown | ControlEvent::TouchDownRepeat)
                                             : ControlEvent::TouchDown);
}

void Control::touchesMoved(const Touch& t) {
  if (!tracking_) return;
  bool inside = touchInside(t);
  setHighlighted(inside);
  unsigned events = inside ? ControlEvent::TouchDragInside : ControlEvent::TouchDragOutside;
  // Crossing the edge adds a bit to the drag event, so a target registered for both runs once per
  // move.
  if (inside != wasInside_) events |= inside ? ControlEvent::TouchDragEnter : ControlEvent::TouchDragExit;
  wasInside_ = inside;
  sendActionsForControlEvents(events);
}

void Control::touchesEnded(const Touch& t) {
  if (!tracking_) return;
  tracking_ = false;
  setHighlighted(false);
  sendActionsForControlEvents(touchInside(t) ? ControlEvent::TouchUpInside : ControlEvent::TouchUpOutside);
}

void Control::touchesCancelled(const Touch&) {
  if (!tracking_) return;
  tracking_ = false;
  setHighlighted(false);
  sendActionsForControlEvents(ControlEvent::TouchCancel);
}

}  // namespace platform
