/*
 * Keeps a row of tab buttons in step with a container that shows one child screen at a time. A tap
 * marks the button, then passes its index through the bar's callback to the controller, which
 * swaps the screens' views in showSelected. The controller passes appearance calls on to the
 * selected screen by hand, since it turns automatic forwarding off. The factory at the end builds
 * such a controller first and then restyles the items it made from the screens' titles.
 */
#include "app/baselib/TabBarController.h"

#include <algorithm>

#include "platform/media/png_codec.h"
#include "platform/ui/control.h"
#include "platform/ui/screen.h"

void TabBar::setItems(std::vector<TabBarItem> items) {
  items_ = std::move(items);
  // A selection that still fits the new list is kept; one past its end falls back to the first
  // tab.
  if (selected_ >= items_.size()) selected_ = 0;
  rebuild();
}

void TabBar::setItem(size_t index, TabBarItem item) {
  if (index >= items_.size()) return;
  items_[index] = std::move(item);
  // rebuild makes one button per item in the same order, so the check against items_ covers
  // buttons_ too.
  dress(*buttons_[index], items_[index]);
}

void TabBar::setSelectedIndex(size_t index) {
  if (index >= items_.size()) return;
  selected_ = index;
  for (size_t i = 0; i < buttons_.size(); ++i) buttons_[i]->setSelected(i == selected_);
}

void TabBar::dress(platform::Button& button, const TabBarItem& item) const {
  button.setTitleForState(item.title, platform::ControlState::Normal);
  button.setTitleColorForState(item.titleColor, platform::ControlState::Normal);
  button.setTitleColorForState(item.selectedTitleColor, platform::ControlState::Selected);
  button.setImageForState(item.image, platform::ControlState::Normal);
  button.setImageForState(item.selectedImage, platform::ControlState::Selected);
}

// Replaces the buttons outright, since each action captures the index of its own tab. The old ones
// must leave the view first, because clearing the list alone would not take them off the bar.
void TabBar::rebuild() {
  for (const auto& b : buttons_) b->removeFromSuperview();
  buttons_.clear();
  for (size_t i = 0; i < items_.size(); ++i) {
    auto button = platform::Button::buttonWithType(platform::ButtonType::Custom);
    dress(*button, items_[i]);
    button->setTag(static_cast<int>(i));
    button->addTargetActionForControlEvents(
        [this, i](platform::Control&) {
          // The bar marks the tab before telling the listener. A tap on the tab already selected
          // is reported as well; TabBarController ignores the repeat.
          setSelectedIndex(i);
          if (onSelect_) onSelect_(i);
        },
        platform::ControlEvent::TouchUpInside);
    addSubview(button);
    buttons_.push_back(button);
  }
  // The new buttons have not been given a selected state yet, so the current index is applied to
  // them again.
  setSelectedIndex(selected_);
  layoutSubviews();
}

void TabBar::layoutSubviews() {
  // With no buttons the width below would be divided by zero. Four tabs on a 320-wide bar get 80
  // each, the third starting at 160.
  if (buttons_.empty()) return;
  const platform::Rect b = bounds();
  const double w = b.size.width / static_cast<double>(buttons_.size());
  for (size_t i = 0; i < buttons_.size(); ++i) {
    buttons_[i]->setFrame(platform::Rect(w * static_cast<double>(i), 0, w, b.size.height));
  }
}

void TabBarController::loadView() {
  const platform::Rect screen = platform::Screen::mainScreen().bounds();
  auto root = std::make_shared<platform::View>(screen);
  root->setBackgroundColor(platform::Color::whiteColor());
  bar_->setFrame(platform::Rect(0, screen.size.height - TabBar::kHeight, screen.size.width, TabBar::kHeight));
  bar_->setBackgroundColor(platform::Color::white(0.97));
  root->addSubview(bar_);
  setView(root);
  // The controller owns the bar and the bar owns this callback, so a strong pointer here would
  // keep both alive for good. After the controller is gone, lock() gives null and a tap changes no
  // screen.
  std::weak_ptr<platform::ViewController> weak = weak_from_this();
  bar_->setOnSelect([weak](size_t index) {
    if (auto self = std::static_pointer_cast<TabBarController>(weak.lock())) self->setSelectedIndex(index);
  });
  // Comes last because showSelected asks for view() and inserts the screen below the bar, so the
  // root must be set and already hold the bar.
  showSelected();
}

// This and the next three methods form begin/end pairs for the selected screen: "will" opens a
// transition and "did" closes it.
void TabBarController::viewWillAppear(bool animated) {
  if (auto s = selectedViewController()) s->beginAppearanceTransition(true, animated);
}

void TabBarController::viewDidAppear(bool) {
  if (auto s = selectedViewController()) s->endAppearanceTransition();
}

void TabBarController::viewWillDisappear(bool animated) {
  if (auto s = selectedViewController()) s->beginAppearanceTransition(false, animated);
}

void TabBarController::viewDidDisappear(bool) {
  if (auto s = selectedViewController()) s->endAppearanceTransition();
}

// Lets go of the old screens before taking the new ones, with the first selected. The pointers are
// used unchecked, so none may be null. An old screen whose view was not loaded is not asked for
// it.
void TabBarController::setViewControllers(std::vector<std::shared_ptr<platform::ViewController>> screens) {
  for (const auto& s : screens_) {
    if (s->isViewLoaded()) s->view()->removeFromSuperview();
    s->removeFromParentViewController();
  }
  screens_ = std::move(screens);
  std::vector<TabBarItem> items;
  for (const auto& s : screens_) {
    addChildViewController(s);
    items.push_back(TabBarItem{s->title(), nullptr, nullptr});
  }
  selected_ = 0;
  bar_->setItems(std::move(items));
  if (isViewLoaded()) showSelected();
}

void TabBarController::setSelectedIndex(size_t index) {
  // Besides refusing an index past the end, this stops a repeated selection from swapping views.
  // The bar's setSelectedIndex does not call back, so a tap cannot loop between the two.
  if (index >= screens_.size() || index == selected_) return;
  selected_ = index;
  bar_->setSelectedIndex(index);
  if (isViewLoaded()) showSelected();
}

std::shared_ptr<platform::ViewController> TabBarController::selectedViewController() const {
  return selected_ < screens_.size() ? screens_[selected_] : nullptr;
}

std::shared_ptr<platform::View> TabBarController::tabBar() const { return bar_; }
std::shared_ptr<TabBar> TabBarController::bar() const { return bar_; }

// Brings the view tree in line with selected_: other screens' views come out first, then the
// chosen one goes in. Appearance calls are sent here just while the container is visible; before
// that, viewWillAppear and viewDidAppear tell the selected screen. A screen taken out keeps its
// loaded view for the next time.
void TabBarController::showSelected() {
  auto root = view();
  const bool visible = isVisible();
  for (size_t i = 0; i < screens_.size(); ++i) {
    if (i == selected_ || !screens_[i]->isViewLoaded() || !screens_[i]->view()->superview()) continue;
    if (visible) screens_[i]->beginAppearanceTransition(false, false);
    screens_[i]->view()->removeFromSuperview();
    if (visible) screens_[i]->endAppearanceTransition();
  }
  auto shown = selectedViewController();
  if (!shown) return;
  auto content = shown->view();
  // Already on screen, so a second pair of appearance calls is avoided.
  if (content->superview() == root.get()) return;
  const platform::Rect b = root->bounds();
  // Leaves the bar's 49 points free: a root 568 high gives the screen 519.
  content->setFrame(platform::Rect(0, 0, b.size.width, b.size.height - TabBar::kHeight));
  if (visible) shown->beginAppearanceTransition(true, false);
  root->insertSubviewBelowSubview(content, bar_.get());
  if (visible) shown->endAppearanceTransition();
}

namespace UITabBarControllerCustom {

std::shared_ptr<TabBarController> customTabBarWithControllerArraryAndTitleImagesArray(
    std::vector<std::shared_ptr<platform::ViewController>> controllers,
    const std::vector<std::map<std::string, std::string>>& titleImages) {
  auto tabs = std::make_shared<TabBarController>();
  tabs->setViewControllers(std::move(controllers));
  auto bar = tabs->bar();
  auto value = [](const std::map<std::string, std::string>& d, const char* key) {
    auto it = d.find(key);
    return it == d.end() ? std::string() : it->second;
  };
  auto image = [](const std::string& name) -> std::shared_ptr<const platform::Image> {
    return name.empty() ? nullptr : platform::ImageStore::shared().imageNamed(name);
  };
  for (size_t i = 0; i < bar->items().size(); ++i) {
    // items() is read-only, so a copy is changed and handed back through setItem, which also
    // redresses the button. Screens without a description keep their own title and have no
    // pictures, but still get the colours. A description lacking "title" blanks the title.
    TabBarItem item = bar->items()[i];
    if (i < titleImages.size()) {
      // Every system this runs on has the per-state pictures drawn in their own colours.
      item.title = value(titleImages[i], "title");
      item.image = image(value(titleImages[i], "imageNomal"));
      item.selectedImage = image(value(titleImages[i], "imageSelected"));
      item.imagesKeepOwnColours = true;
    }
    item.titleColor = platform::Color::green();
    item.selectedTitleColor = platform::Color::gray();
    bar->setItem(i, std::move(item));
  }
  bar->setSelectedImageTintColor(platform::Color::green());
  return tabs;
}

}  // namespace UITabBarControllerCustom
