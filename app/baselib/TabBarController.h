#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/baselib/BaseViewController.h"
#include "platform/media/image.h"
#include "platform/ui/button.h"
#include "platform/ui/view.h"
#include "platform/ui/view_controller.h"

// One tab's look: a title, a picture for each state, and the title colour per state.
// Pictures are tinted with the bar's tint unless they keep their own colours.
struct TabBarItem {
  std::string title;
  std::shared_ptr<const platform::Image> image;
  std::shared_ptr<const platform::Image> selectedImage;
  bool imagesKeepOwnColours = false;
  platform::Color titleColor = platform::Color::gray();
  platform::Color selectedTitleColor = platform::Color::blue();
};

// The bar of tabs along the bottom of a tab-bar controller: one button per item, equally
// wide; a tap selects the tab. Main thread only.
class TabBar : public platform::View {
 public:
  static constexpr double kHeight = 49;
  using platform::View::View;
  std::string kind() const override { return "TabBar"; }

  const std::vector<TabBarItem>& items() const { return items_; }
  void setItems(std::vector<TabBarItem> items);
  // Changes the look of one item in place; an index past the end does nothing.
  void setItem(size_t index, TabBarItem item);
  size_t selectedIndex() const { return selected_; }
  void setSelectedIndex(size_t index);
  platform::Color selectedImageTintColor() const { return selectedTint_; }
  void setSelectedImageTintColor(platform::Color c) { selectedTint_ = c; }
  const std::vector<std::shared_ptr<platform::Button>>& buttons() const { return buttons_; }
  void setOnSelect(std::function<void(size_t)> fn) { onSelect_ = std::move(fn); }
  void layoutSubviews() override;

 private:
  void rebuild();
  void dress(platform::Button& button, const TabBarItem& item) const;
  std::vector<TabBarItem> items_;
  std::vector<std::shared_ptr<platform::Button>> buttons_;
  size_t selected_ = 0;
  platform::Color selectedTint_ = platform::Color::blue();
  std::function<void(size_t)> onSelect_;
};

// A container that shows one of its screens above a tab bar. Each screen gets a plain item
// titled after it; the first screen shows first. Main thread only.
class TabBarController : public platform::ViewController, public TabBarHost {
 public:
  std::string className() const override { return "TabBarController"; }
  void loadView() override;
  // The screen shown hears of the container's appearance; the others do not.
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewDidDisappear(bool animated) override;

  const std::vector<std::shared_ptr<platform::ViewController>>& viewControllers() const { return screens_; }
  void setViewControllers(std::vector<std::shared_ptr<platform::ViewController>> screens);
  size_t selectedIndex() const { return selected_; }
  void setSelectedIndex(size_t index);
  std::shared_ptr<platform::ViewController> selectedViewController() const;

  std::shared_ptr<platform::View> tabBar() const override;
  std::shared_ptr<TabBar> bar() const;

 protected:
  bool forwardsAppearanceToChildren() const override { return false; }

 private:
  void showSelected();
  std::vector<std::shared_ptr<platform::ViewController>> screens_;
  size_t selected_ = 0;
  std::shared_ptr<TabBar> bar_ = std::make_shared<TabBar>();
};

// The class library's tab-bar factory.
namespace UITabBarControllerCustom {
// A tab-bar controller holding the screens; item i takes "title", "imageSelected" and
// "imageNomal" (image names) from description i, its pictures in their own colours, its
// title green, gray when selected; the bar tints selected pictures green.
std::shared_ptr<TabBarController> customTabBarWithControllerArraryAndTitleImagesArray(
    std::vector<std::shared_ptr<platform::ViewController>> controllers,
    const std::vector<std::map<std::string, std::string>>& titleImages);
}  // namespace UITabBarControllerCustom
