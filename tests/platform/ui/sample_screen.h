/*
 * Builds a screen of labelled controls whose reactions can be read back as text, positions and
 * counts. Its views are made when the view loads and are null until then. Button actions write to
 * one status label, a drag moves the card by its centre, and the appearance callbacks count their
 * calls. The controls hang from one another in a column by constraints, while the card has a fixed
 * frame outside that column.
 */
#pragma once

#include <memory>

#include "platform/ui/button.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/label.h"
#include "platform/ui/layout_constraint.h"
#include "platform/ui/text_field.h"
#include "platform/ui/view_controller.h"

namespace platform::testing {

// A small screen like the application's: a status label, an enabled, a disabled and a
// hidden button, a name field and a card that follows a drag.
class SampleScreen : public ViewController {
 public:
  std::string className() const override { return "SampleScreen"; }

  void viewDidLoad() override {
    setTitle("Sample");
    auto root = view();
    status = std::make_shared<Label>();
    status->setText("idle");
    status->setAccessibilityIdentifier("status");
    root->addSubview(status);

    go = Button::buttonWithType(ButtonType::System);
    go->setTitleForState("Go", ControlState::Normal);
    // The count goes up before it is written, so the first tap reads "went 1". The actions here
    // hold a plain `this`, so they may run only while the screen is alive.
    go->addTargetActionForControlEvents([this](Control&) { status->setText("went " + std::to_string(++taps)); },
                                        ControlEvent::TouchUpInside);
    root->addSubview(go);

    off = Button::buttonWithType(ButtonType::System);
    off->setTitleForState("Off", ControlState::Normal);
    off->setEnabled(false);
    // The action has a text of its own, so a tap that got through to the disabled button would
    // show in the status; the hidden button does the same.
    off->addTargetActionForControlEvents([this](Control&) { status->setText("off tapped"); }, ControlEvent::TouchUpInside);
    root->addSubview(off);

    ghost = Button::buttonWithType(ButtonType::System);
    ghost->setTitleForState("Ghost", ControlState::Normal);
    ghost->setHidden(true);
    ghost->addTargetActionForControlEvents([this](Control&) { status->setText("ghost tapped"); }, ControlEvent::TouchUpInside);
    root->addSubview(ghost);

    name = std::make_shared<TextField>();
    name->setPlaceholder("Name");
    root->addSubview(name);

    card = std::make_shared<View>(Rect(20, 400, 100, 100));
    card->setTag(7);
    card->addGestureRecognizer(std::make_shared<PanGestureRecognizer>([this](GestureRecognizer& g) {
      auto& pan = static_cast<PanGestureRecognizer&>(g);
      // The translation counts from where the drag began, so it is added to the centre kept at
      // that moment, not to the current one, which would add earlier movement again. From the
      // first centre (70, 450), a translation of (30, -20) puts the card at (100, 430).
      if (pan.state() == GestureState::Began) start = card->center();
      Point t = pan.translationInView(view().get());
      card->setCenter({start.x + t.x, start.y + t.y});
    }));
    root->addSubview(card);

    makeConstraints(status, [&](ConstraintMaker& m) {
      m.top().equalTo(root).offset(80);
      m.left().equalTo(root).offset(15);
      m.right().equalTo(root).offset(-15);
    });
    makeConstraints(go, [&](ConstraintMaker& m) {
      // The edge is named because a plain view would stand for its own top: this button starts 10
      // points below the label's bottom.
      m.top().equalTo(ViewAttribute{status, LayoutAttribute::Bottom}).offset(10);
      m.centerX().equalTo(root);
      m.size().equalTo(Size{120, 44});
    });
    makeConstraints(off, [&](ConstraintMaker& m) {
      m.top().equalTo(ViewAttribute{go, LayoutAttribute::Bottom}).offset(10);
      m.centerX().equalTo(root);
      m.size().equalTo(Size{120, 44});
    });
    makeConstraints(ghost, [&](ConstraintMaker& m) {
      m.edges().equalTo(off);  // under the disabled button, but hidden
    });
    makeConstraints(name, [&](ConstraintMaker& m) {
      m.top().equalTo(ViewAttribute{off, LayoutAttribute::Bottom}).offset(10);
      // The inset moves both edges inwards, which the status label above spells out as offsets of
      // 15 and -15.
      m.left().right().equalTo(root).inset(15);
      m.height().equalTo(40.0);
    });
  }

  void viewWillAppear(bool) override { ++willAppear; }
  void viewDidAppear(bool) override { ++didAppear; }
  void viewWillDisappear(bool) override { ++willDisappear; }
  void viewDidDisappear(bool) override { ++didDisappear; }

  std::shared_ptr<Label> status;
  std::shared_ptr<Button> go, off, ghost;
  std::shared_ptr<TextField> name;
  std::shared_ptr<View> card;
  // The card's centre when the current drag began; it has no meaning before the first drag.
  Point start;
  int taps = 0;
  int willAppear = 0, didAppear = 0, willDisappear = 0, didDisappear = 0;
};

}  // namespace platform::testing
