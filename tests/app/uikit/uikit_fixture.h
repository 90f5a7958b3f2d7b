#pragma once

#include "tests/support/test_paths.h"

#include <unistd.h>

#include <filesystem>
#include <string>

#include "app/uikit/TCThemeHelper.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/settings_store.h"
#include "platform/foundation/system_folders.h"
#include "tests/support/headless_screen_test.h"

// The headless screen with the repository's resources, a settings home of this test process
// and the day theme in force.
class UikitTest : public HeadlessScreenTest {
 protected:
  void SetUp() override {
    HeadlessScreenTest::SetUp();
    static const bool homeSet = [] {
      const auto home = std::filesystem::temp_directory_path() / ("uikit-tests-" + std::to_string(::getpid()));
      std::filesystem::create_directories(home);
      platform::SystemFolders::setHome(home.string());
      return true;
    }();
    (void)homeSet;
    platform::Bundle::main().setResourcePath(std::string(duvtest::sourceDir()) + "/resources");
    platform::SettingsStore::standard().remove(TCThemeHelper::kThemeFileKey);
    TCThemeHelper::sharedGTThemeHelper().initTheme();
  }
};
