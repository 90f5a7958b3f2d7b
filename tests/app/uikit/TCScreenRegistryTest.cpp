/*
 * Checks two pieces of static state: the table from screen class names to factories, and the
 * navigation object that screens call. The registry tests register factories under test names,
 * make screens by name and inspect the type and class name of the result. A name with no usable
 * factory gives a placeholder that carries the requested name. Registrations outlast a single
 * test, so the fixture removes the test names after each one. The navigation test installs a
 * recorder, calls it through the shared accessor, then uninstalls it.
 */
#include "app/uikit/TCScreenRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/uikit/TCNavigation.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "tests/app/uikit/uikit_fixture.h"

namespace {

class RegisteredScreen : public TCBaseViewController {
 public:
  std::string className() const override { return "RegistryTestScreen"; }
};

class ScreenRegistryTest : public UikitTest {
 protected:
  // Registering an empty factory removes the name. This has to happen even after a failed
  // assertion, because the first test's factory captures a local counter by reference and would
  // dangle if it stayed registered.
  void TearDown() override {
    TCScreenRegistry::registerScreen("RegistryTestScreen", {});
    TCScreenRegistry::registerScreen("RegistryTestNull", {});
    UikitTest::TearDown();
  }
};

TEST_F(ScreenRegistryTest, MakesRegisteredScreensAndPlaceholdersForTheRest) {
  int made = 0;
  TCScreenRegistry::registerScreen("RegistryTestScreen", [&made] {
    ++made;
    return std::make_shared<RegisteredScreen>();
  });
  ASSERT_TRUE(TCScreenRegistry::isRegistered("RegistryTestScreen"));
  auto first = TCScreenRegistry::makeScreen("RegistryTestScreen");
  auto second = TCScreenRegistry::makeScreen("RegistryTestScreen");
  EXPECT_EQ(made, 2);
  EXPECT_NE(first, second) << "each call makes a new screen";
  EXPECT_NE(std::dynamic_pointer_cast<RegisteredScreen>(first), nullptr);

  auto placeholder = TCScreenRegistry::makeScreen("TBScannerController");
  ASSERT_NE(std::dynamic_pointer_cast<TCPlaceholderViewController>(placeholder), nullptr);
  EXPECT_EQ(placeholder->className(), "TBScannerController");
  // Pushed, it shows its class name as the title, as a person would see it.
  auto nav = std::make_shared<platform::NavigationController>(placeholder);
  window->setRootViewController(nav);
  EXPECT_EQ(nav->navigationBar()->titleLabel()->text(), "TBScannerController");
}

TEST_F(ScreenRegistryTest, RemovedOrEmptyFactoriesFallBackToThePlaceholder) {
  TCScreenRegistry::registerScreen("RegistryTestScreen", [] { return std::make_shared<RegisteredScreen>(); });
  TCScreenRegistry::registerScreen("RegistryTestScreen", {});
  EXPECT_FALSE(TCScreenRegistry::isRegistered("RegistryTestScreen"));
  EXPECT_NE(std::dynamic_pointer_cast<TCPlaceholderViewController>(TCScreenRegistry::makeScreen("RegistryTestScreen")),
            nullptr);

  // A factory that is present but returns null still yields a screen from makeScreen: the
  // placeholder named after the request.
  TCScreenRegistry::registerScreen("RegistryTestNull", [] { return std::shared_ptr<platform::ViewController>(); });
  auto screen = TCScreenRegistry::makeScreen("RegistryTestNull");
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->className(), "RegistryTestNull");
}

TEST_F(ScreenRegistryTest, ListsTheRegisteredClassNamesInOrder) {
  auto listed = [](const std::string& name) {
    const auto names = TCScreenRegistry::registeredScreens();
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    // Counting, rather than searching, also catches a name listed twice, which would give 2.
    return std::count(names.begin(), names.end(), name);
  };
  TCScreenRegistry::registerScreen("RegistryTestScreen", [] { return std::make_shared<RegisteredScreen>(); });
  TCScreenRegistry::registerScreen("RegistryTestNull", [] { return std::make_shared<RegisteredScreen>(); });
  EXPECT_EQ(listed("RegistryTestScreen"), 1);
  EXPECT_EQ(listed("RegistryTestNull"), 1);
  TCScreenRegistry::registerScreen("RegistryTestScreen", {});
  EXPECT_EQ(listed("RegistryTestScreen"), 0) << "a removed factory is no longer listed";
  EXPECT_EQ(listed("TCNoSuchViewController"), 0) << "placeholders are not listed";
}

// Records what a screen asked of the navigation.
class RecordingNavigation : public TCNavigation {
 public:
  std::vector<std::string> calls;
  void loginStatusChange() override { calls.push_back("login"); }
  void showScannerControllerEnterType(platform::ViewController* current, std::int64_t type) override {
    // The entry combines the calling screen's class name and the type, so type 1 from the test
    // screen reads "scanner RegistryTestScreen 1".
    calls.push_back("scanner " + current->className() + " " + std::to_string(type));
  }
};

TEST(NavigationTest, CallsReachTheInstalledNavigationAndNothingOnceUninstalled) {
  auto idle = TCNavigation::shared();
  ASSERT_NE(idle, nullptr);
  auto screen = std::make_shared<RegisteredScreen>();
  idle->showScannerControllerEnterType(screen.get(), 0);  // does nothing, safely

  auto recording = std::make_shared<RecordingNavigation>();
  TCNavigation::install(recording);
  TCNavigation::shared()->loginStatusChange();
  TCNavigation::shared()->showScannerControllerEnterType(screen.get(), 1);
  // Installing null brings back the same idle object seen at the start. The login call that
  // follows goes there, so the recorder still holds just two entries.
  TCNavigation::install(nullptr);
  TCNavigation::shared()->loginStatusChange();

  EXPECT_EQ(recording->calls, (std::vector<std::string>{"login", "scanner RegistryTestScreen 1"}));
  EXPECT_EQ(TCNavigation::shared(), idle);
}

}  // namespace
