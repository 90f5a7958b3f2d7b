#pragma once

#include <memory>
#include <string>

#include "platform/foundation/bundle.h"
#include "platform/ui/view_controller.h"
#include "tests/platform/ui/ui_fixture.h"
#include "tests/support/test_paths.h"

namespace platform::testing {

// The system's own screens as a person sees them: their texts in Chinese from the shipped
// tables, over a plain screen at the window's root that presents them.
class SystemTextsUiTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    resources_ = Bundle::main().resourcePath();
    Bundle::main().setResourcePath(std::string(duvtest::sourceDir()) + "/resources");
    page = std::make_shared<ViewController>();
    window->setRootViewController(page);
  }
  void TearDown() override {
    Bundle::main().setResourcePath(resources_);
    UiTest::TearDown();
  }

  std::shared_ptr<ViewController> page;

 private:
  std::string resources_;
};

}  // namespace platform::testing
