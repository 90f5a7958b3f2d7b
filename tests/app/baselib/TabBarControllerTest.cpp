/*
 * Checks a tab bar controller and the factory that dresses its tabs from a list of descriptions.
 * The fixture writes two small PNG files and points the shared image store at them, so image names
 * in the descriptions resolve to real files. One test reads the look off the bar's items and
 * buttons; the other puts the controller in a window, taps a button and follows the swap of
 * screens through appearance counts and the view tree.
 */
#include "app/baselib/TabBarController.h"

#include <filesystem>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/media/png_codec.h"
#include "tests/app/baselib/baselib_fixture.h"

namespace fs = std::filesystem;

namespace {

// Counts appearance calls, so a test can tell a screen that was shown from one that is merely held
// by the controller.
class Tracked : public platform::ViewController {
 public:
  explicit Tracked(std::string t) { setTitle(std::move(t)); }
  void viewWillAppear(bool) override { ++appeared; }
  void viewWillDisappear(bool) override { ++disappeared; }
  int appeared = 0, disappeared = 0;
};

class TabBarTest : public BaselibTest {
 protected:
  void SetUp() override {
    BaselibTest::SetUp();
    dir = fs::temp_directory_path() / ("baselib-tabs-" + std::to_string(::getpid()));
    fs::create_directories(dir / "tabs");
    for (const char* name : {"home", "home_on"}) {
      ASSERT_TRUE(platform::png::writeFile(platform::image_ops::imageWithColor({1, 2, 3, 255}, 4, 4),
                                           (dir / "tabs" / (std::string(name) + ".png")).string()));
    }
    // The image store is shared by the whole process, so its root is remembered here and restored
    // in TearDown before the folder is deleted.
    oldRoot = platform::ImageStore::shared().root();
    platform::ImageStore::shared().setRoot(dir.string());
  }
  void TearDown() override {
    platform::ImageStore::shared().setRoot(oldRoot);
    fs::remove_all(dir);
    BaselibTest::TearDown();
  }
  fs::path dir;
  std::string oldRoot;
};

TEST_F(TabBarTest, CustomTabsTakeTheirLookFromTheDescriptions) {
  auto a = std::make_shared<Tracked>("A");
  auto b = std::make_shared<Tracked>("B");
  // Two screens but one description: the second tab has to fall back to its controller's title.
  auto tabs = UITabBarControllerCustom::customTabBarWithControllerArraryAndTitleImagesArray(
      {a, b}, {{{"title", "Home"}, {"imageNomal", "tabs/home"}, {"imageSelected", "tabs/home_on"}}});
  auto bar = tabs->bar();
  ASSERT_EQ(bar->items().size(), 2u);
  const TabBarItem& first = bar->items()[0];
  EXPECT_EQ(first.title, "Home");
  ASSERT_TRUE(first.image && first.selectedImage);
  EXPECT_EQ(first.image->pixel(0, 0), (platform::Image::Rgba{1, 2, 3, 255}));
  EXPECT_TRUE(first.imagesKeepOwnColours);
  EXPECT_EQ(first.titleColor, platform::Color::green());
  EXPECT_EQ(first.selectedTitleColor, platform::Color::gray());
  EXPECT_EQ(bar->items()[1].title, "B") << "no description: the screen's own title";
  EXPECT_EQ(bar->selectedImageTintColor(), platform::Color::green());

  const auto& buttons = bar->buttons();
  ASSERT_EQ(buttons.size(), 2u);
  EXPECT_TRUE(buttons[0]->isSelected());
  EXPECT_EQ(buttons[0]->currentTitleColor(), platform::Color::gray());
  EXPECT_EQ(buttons[1]->currentTitleColor(), platform::Color::green());
  EXPECT_EQ(buttons[0]->imageForState(platform::ControlState::Selected), first.selectedImage);
}

TEST_F(TabBarTest, TappingATabShowsItsScreenAboveTheBar) {
  auto a = std::make_shared<Tracked>("A");
  auto b = std::make_shared<Tracked>("B");
  auto tabs = std::make_shared<TabBarController>();
  tabs->setViewControllers({a, b});
  window->setRootViewController(tabs);
  // Once the window has settled, the first screen has appeared and the second stays unseen until
  // its tab is tapped.
  advance(1);
  EXPECT_EQ(a->appeared, 1);
  EXPECT_EQ(b->appeared, 0);
  EXPECT_EQ(a->view()->superview(), tabs->view().get());
  EXPECT_EQ(tabs->tabBar()->frame().maxY(), tabs->view()->bounds().maxY());
  // The screen ends where the bar begins, so the bar covers none of it.
  EXPECT_EQ(a->view()->frame().maxY(), tabs->tabBar()->frame().minY());

  ASSERT_TRUE(driver.tap(tabs->bar()->buttons()[1]));
  EXPECT_EQ(tabs->selectedIndex(), 1u);
  EXPECT_EQ(b->appeared, 1);
  EXPECT_EQ(a->disappeared, 1);
  // The old screen's view must leave the tree, or it would stay there beside the new one.
  EXPECT_EQ(a->view()->superview(), nullptr);
  EXPECT_EQ(b->view()->superview(), tabs->view().get());
  EXPECT_TRUE(tabs->bar()->buttons()[1]->isSelected());
  EXPECT_FALSE(tabs->bar()->buttons()[0]->isSelected());
}

}  // namespace
