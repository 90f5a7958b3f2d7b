#include "app/box/control/Rocker.h"

#include "app/uikit/TCResourceImage.h"
#include "platform/ui/image_view.h"
#include "platform/ui/screen.h"
#include "platform/ui/shape_button.h"

using platform::ControlEvent::TouchDown;
using platform::ControlEvent::TouchUpInside;
using platform::ControlEvent::TouchUpOutside;
using platform::Rect;

Rocker::Rocker(const Rect& frame) : platform::View(frame) {
  bg_ = std::make_shared<platform::ImageView>(TCResourceImage::tvboxImageNamed("rocker_bg_normal"));
  bg_->setContentMode(platform::ContentMode::ScaleAspectFit);
  addSubview(bg_);
  // Later arrows lie above earlier ones.
  upBtn_ = makeArrow(kUp, "direction_up");
  rightBtn_ = makeArrow(kRight, "direction_right");
  downBtn_ = makeArrow(kDown, "direction_down");
  leftBtn_ = makeArrow(kLeft, "direction_left");
  setNeedsLayout();
}

std::shared_ptr<platform::ShapeButton> Rocker::makeArrow(std::int64_t direction, const std::string& image) {
  auto arrow = platform::ShapeButton::buttonWithType();
  arrow->setTag(static_cast<int>(direction));
  // The arrow's picture fills the arrow, so its shape is the touch area.
  arrow->setBackgroundImageForState(TCResourceImage::tvboxImageNamed(image), platform::ControlState::Normal);
  arrow->setBackgroundImageForState(TCResourceImage::tvboxImageNamed(image + "_press"),
                                    platform::ControlState::Highlighted);
  arrow->setAccessibilityIdentifier(image);
  // Handlers hold the pad weakly: the pad owns its arrows.
  auto* self = this;
  arrow->addTargetActionForControlEvents([self, direction](platform::Control&) { self->touchDown(direction); },
                                         TouchDown);
  // Up outside counts as up: a finger that slid off the arrow must still stop the camera.
  arrow->addTargetActionForControlEvents([self, direction](platform::Control&) { self->touchUp(direction); },
                                         TouchUpInside | TouchUpOutside);
  addSubview(arrow);
  return arrow;
}

void Rocker::touchDown(std::int64_t direction) {
  direction_ = direction;
  if (auto d = delegate()) d->rockerTouchDown(*this);
}

void Rocker::touchUp(std::int64_t direction) {
  direction_ = direction;
  if (auto d = delegate()) d->rockerTouchUp(*this);
}

void Rocker::setEnabled(bool enabled) {
  for (const auto& arrow : {upBtn_, rightBtn_, downBtn_, leftBtn_}) arrow->setEnabled(enabled);
}

void Rocker::layoutSubviews() {
  platform::View::layoutSubviews();
  bg_->setFrame(bounds());
  const Rect screen = platform::Screen::mainScreen().bounds();
  const double W = screen.width(), H = screen.height();
  // Design units of a 1080-unit-wide design; shorter screens get the pad at 0.7 and the
  // offsets at 0.82.
  const bool tall = static_cast<std::int64_t>(H) > 567;
  const double D = tall ? H * 256 / 1921 : H * 256 / 1921 * 0.82;
  const double L = (tall ? 486 : 340.2) * W / 1080, S = (tall ? 222 : 155.4) * W / 1080;
  const platform::Point c{bg_->frame().midX(), bg_->frame().midY()};
  auto centred = [](double x, double y, double w, double h) { return Rect(x - w / 2, y - h / 2, w, h); };
  upBtn_->setFrame(centred(c.x, c.y - D, L, S));
  downBtn_->setFrame(centred(c.x, c.y + D, L, S));
  leftBtn_->setFrame(centred(c.x - D, c.y, S, L));
  rightBtn_->setFrame(centred(c.x + D, c.y, S, L));
}
