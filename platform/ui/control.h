#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/view.h"

namespace platform {

namespace ControlEvent {
constexpr unsigned TouchDown = 1u << 0;
constexpr unsigned TouchDownRepeat = 1u << 1;
constexpr unsigned TouchDragInside = 1u << 2;
constexpr unsigned TouchDragOutside = 1u << 3;
constexpr unsigned TouchDragEnter = 1u << 4;
constexpr unsigned TouchDragExit = 1u << 5;
constexpr unsigned TouchUpInside = 1u << 6;
constexpr unsigned TouchUpOutside = 1u << 7;
constexpr unsigned TouchCancel = 1u << 8;
constexpr unsigned ValueChanged = 1u << 12;
constexpr unsigned EditingDidBegin = 1u << 16;
constexpr unsigned EditingChanged = 1u << 17;
constexpr unsigned EditingDidEnd = 1u << 18;
constexpr unsigned EditingDidEndOnExit = 1u << 19;
constexpr unsigned AllTouchEvents = 0x0FFFu;
constexpr unsigned AllEditingEvents = 0x000F0000u;
constexpr unsigned AllEvents = 0xFFFFFFFFu;
}  // namespace ControlEvent

namespace ControlState {
constexpr unsigned Normal = 0;
constexpr unsigned Highlighted = 1u << 0;
constexpr unsigned Disabled = 1u << 1;
constexpr unsigned Selected = 1u << 2;
}  // namespace ControlState

enum class ContentHorizontalAlignment { Center, Left, Right, Fill };
enum class ContentVerticalAlignment { Center, Top, Bottom, Fill };

// A view that turns touches into events and sends them to its targets. A disabled
// control is not hit by touches at all. Main thread only.
class Control : public View {
 public:
  using Action = std::function<void(Control& sender)>;
  using View::View;

  std::string kind() const override { return "Control"; }
  uint64_t addTargetActionForControlEvents(Action action, unsigned events);
  void removeTarget(uint64_t id);
  void removeAllTargetsForControlEvents(unsigned events);
  bool hasActionsForControlEvents(unsigned events) const;
  // Runs every action registered for any of the events, in registration order.
  void sendActionsForControlEvents(unsigned events);

  bool isEnabled() const { return enabled_; }
  void setEnabled(bool e);
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool h);
  bool isSelected() const { return selected_; }
  void setSelected(bool s);
  unsigned state() const;
  bool isTracking() const { return tracking_; }
  ContentHorizontalAlignment contentHorizontalAlignment() const { return hAlign_; }
  void setContentHorizontalAlignment(ContentHorizontalAlignment a) { hAlign_ = a; setNeedsLayout(); }
  ContentVerticalAlignment contentVerticalAlignment() const { return vAlign_; }
  void setContentVerticalAlignment(ContentVerticalAlignment a) { vAlign_ = a; setNeedsLayout(); }

  // A control without a keyboard that still takes a value typed as text (the console's
  // `type`): a date picker turns its wheels to the value the text names.
  virtual bool takesTypedValue() const { return false; }
  // Takes the value the text names as a person's choice; false with the reason, naming the
  // form of text it takes, when it names none.
  virtual bool typeValue(const std::string& text, std::string& refusal);

  std::shared_ptr<View> hitTest(Point p) override;
  void touchesBegan(const Touch& t) override;
  void touchesMoved(const Touch& t) override;
  void touchesEnded(const Touch& t) override;
  void touchesCancelled(const Touch& t) override;

 protected:
  virtual void stateDidChange() {}
  // Whether the touch still counts as inside (the hit area, in own coordinates).
  bool touchInside(const Touch& t) const { return pointInside(t.locationInView(this)); }

 private:
  struct Target {
    uint64_t id;
    unsigned events;
    Action action;
  };
  std::vector<Target> targets_;
  uint64_t nextId_ = 1;
  bool enabled_ = true;
  bool highlighted_ = false;
  bool selected_ = false;
  bool tracking_ = false;
  bool wasInside_ = false;
  ContentHorizontalAlignment hAlign_ = ContentHorizontalAlignment::Center;
  ContentVerticalAlignment vAlign_ = ContentVerticalAlignment::Center;
};

}  // namespace platform
