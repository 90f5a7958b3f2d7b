/*
 * Builds custom buttons by setting their look per state, attaching the action if there is one, and
 * settling the frame. buttonWithStr is the base of the reverse and login styles, which keep its
 * size and replace its colours and border. Those three take no action, so the caller attaches one.
 * The bar-item factory wraps its finished button as a custom view.
 */
#include "app/baselib/UIButtonAddition.h"

#include <cmath>

#include "platform/ui/bar_button_item.h"
#include "platform/ui/label.h"

namespace UIButtonAddition {

using platform::Button;
using platform::ButtonType;
using platform::Color;
using platform::ControlEvent::TouchUpInside;
using platform::ControlState::Highlighted;
using platform::ControlState::Normal;

std::shared_ptr<Button> buttonWithNImagePImageDelegateSelector(std::shared_ptr<const platform::Image> normal,
                                                               std::shared_ptr<const platform::Image> pressed,
                                                               Action action) {
  auto b = Button::buttonWithType(ButtonType::Custom);
  b->setImageForState(std::move(normal), Normal);
  b->setImageForState(std::move(pressed), Highlighted);
  // An empty action is not registered, so a touch has nothing uncallable to run.
  if (action) b->addTargetActionForControlEvents(std::move(action), TouchUpInside);
  b->sizeToFit();
  return b;
}

std::shared_ptr<Button> buttonWithNormalImageAndTitleWidthHeightTargetSelector(
    std::shared_ptr<const platform::Image> background, const std::string& title, double width, double height,
    Action action) {
  auto b = Button::buttonWithType(ButtonType::Custom);
  // Without a background the button still gets its title and size. Otherwise the caps are half the
  // picture, rounded down: one 31 by 21 has caps of 15 and 10, which leaves a middle strip to
  // stretch while the corners keep their shape.
  if (background) {
    b->setBackgroundImageForState(
        std::make_shared<const platform::Image>(background->stretchableImageWithLeftCapWidthTopCapHeight(
            std::floor(background->width() / 2), std::floor(background->height() / 2))),
        Normal);
  }
  b->setTitleForState(title, Normal);
  b->setTitleColorForState(Color::whiteColor(), Normal);
  b->titleLabel()->setFont(platform::Font::boldSystemFontOfSize(13));
  b->setFrame(platform::Rect(0, 0, width, height));
  if (action) b->addTargetActionForControlEvents(std::move(action), TouchUpInside);
  return b;
}

std::shared_ptr<Button> buttonWithStr(const std::string& title) {
  auto b = Button::buttonWithType(ButtonType::Custom);
  b->setTitleForState(title, Normal);
  b->setTitleForState(title, Highlighted);
  b->setTitleColorForState(Color::lightGray(), Highlighted);
  b->titleLabel()->setFont(platform::Font::boldSystemFontOfSize(15));
  b->setBackgroundColor(Color::gray());
  b->layer().cornerRadius = 5;
  b->sizeToFit();
  // The padding goes on after sizeToFit, which would otherwise overwrite it. A fitted width of 40
  // becomes 49.27, while the fitted height is replaced by kStrHeight, whatever the font needed.
  platform::Rect f = b->frame();
  b->setFrame(platform::Rect(f.origin.x, f.origin.y, f.size.width + kStrExtraWidth, kStrHeight));
  return b;
}

std::shared_ptr<Button> buttonReverseColorWithStr(const std::string& title) {
  auto b = buttonWithStr(title);
  // The base sets no normal title colour, so this style has to give one that shows on white.
  b->setTitleColorForState(Color::gray(), Normal);
  b->setTitleColorForState(Color::lightGray(), Highlighted);
  b->setBackgroundColor(Color::whiteColor());
  b->layer().cornerRadius = 5;
  b->layer().borderColor = Color::gray();
  b->layer().borderWidth = 1;
  return b;
}

std::shared_ptr<Button> buttonLoginWithStr(const std::string& title) {
  auto b = buttonWithStr(title);
  const Color text = Color::rgb(131, 6, 30);
  b->setTitleColorForState(text, Normal);
  b->setTitleColorForState(Color::lightGray(), Highlighted);
  b->setBackgroundColor(Color::rgb(219, 156, 168));
  // The height stays 24.27, so a radius of 10 is still under half of it and the sides keep a short
  // straight part.
  b->layer().cornerRadius = 10;
  b->layer().borderColor = text;
  b->layer().borderWidth = 2;
  return b;
}

std::shared_ptr<platform::BarButtonItem> barButtonItemWithTitleTargetAction(const std::string& title, Action action) {
  auto b = Button::buttonWithType(ButtonType::Custom);
  b->setTitleForState(title, Normal);
  b->setTitleColorForState(Color::whiteColor(), Normal);
  // The same white as in the normal state, so the title does not change colour while pressed.
  b->setTitleColorForState(Color::whiteColor(), Highlighted);
  b->titleLabel()->setFont(platform::Font::boldSystemFontOfSize(15));
  if (action) b->addTargetActionForControlEvents(std::move(action), TouchUpInside);
  // Size the button before wrapping it: TCToolbar places a custom view by its frame and does not
  // measure it.
  b->sizeToFit();
  return platform::BarButtonItem::withCustomView(b);
}

}  // namespace UIButtonAddition
