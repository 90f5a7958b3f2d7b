#include "platform/ui/console.h"

#include <cstdio>
#include <sstream>

#include "platform/media/png_codec.h"

#include "platform/ui/navigation_controller.h"
#include "tests/platform/ui/sample_screen.h"
#include "tests/platform/ui/ui_fixture.h"

namespace platform::testing {
namespace {

class ConsoleTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    home = std::make_shared<SampleScreen>();
    nav = std::make_shared<NavigationController>(home);
    window->setRootViewController(nav);
  }
  int runScript(const std::string& script) {
    std::istringstream in(script);
    Console console(in, out);
    console.addCommand("open", [this](Console&, const std::string& args) {
      auto next = std::make_shared<SampleScreen>();
      next->view();
      next->status->setText(args);
      nav->pushViewController(next, true);
      return true;
    });
    return console.run();
  }
  std::shared_ptr<SampleScreen> home;
  std::shared_ptr<NavigationController> nav;
  std::ostringstream out;
};

TEST_F(ConsoleTest, ScriptDrivesTheSampleScreen) {
  int failures = runScript(
      "tap Go\n"
      "# comments and blank lines are skipped\n"
      "\n"
      "tap 1\n"
      "type 2 Ad\n"
      "type a Lovelace\n"
      "open second\n"
      "wait 0.5\n"
      "tap Go\n"
      "back\n"
      "quit\n"
      "tap Go\n");
  EXPECT_EQ(failures, 0) << out.str();
  EXPECT_EQ(home->taps, 2);  // the tap after quit never ran
  EXPECT_EQ(home->name->text(), "Ada Lovelace");
  EXPECT_EQ(nav->viewControllers().size(), 1u);
  // The outline after each command shows the screen as it is then.
  const std::string text = out.str();
  EXPECT_NE(text.find("Label \"went 2\""), std::string::npos);
  EXPECT_NE(text.find("Label \"second\""), std::string::npos);
  EXPECT_NE(text.find("Label \"went 1\""), std::string::npos);  // the tap on the second screen
  EXPECT_NE(text.find("TextField \"Ada Lovelace\""), std::string::npos);
}

TEST_F(ConsoleTest, BadCommandsAreReportedAndChangeNothing) {
  struct Case {
    const char* line;
    const char* message;
  };
  const Case cases[] = {
      {"tap Nowhere", "nothing on screen is Nowhere"},
      {"tap 99", "nothing on screen is 99"},
      {"tap Off", "Off cannot be tapped"},
      {"tap", "tap what?"},
      {"wait soon", "wait needs a number of seconds"},
      {"wait -1", "wait needs a number of seconds"},
      {"back", "nowhere to go back to"},
      {"fly away", "unknown command: fly"},
      {"type 42 text", "nothing on screen is 42"},
      {"shot", "shot needs a file name"},
      {"shot /nonexistent-dir/screen.png", "cannot write /nonexistent-dir/screen.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    out.str("");
    EXPECT_EQ(runScript(std::string(c.line) + "\n"), 1);
    EXPECT_NE(out.str().find(std::string("! ") + c.message), std::string::npos) << out.str();
  }
  EXPECT_EQ(home->status->text(), "idle");
}

TEST_F(ConsoleTest, ShotSavesTheScreenAtTheScreensScale) {
  std::string path = ::testing::TempDir() + "/console_shot.png";
  std::remove(path.c_str());
  EXPECT_EQ(runScript("shot " + path + "\n"), 0) << out.str();
  auto img = png::readFile(path);
  ASSERT_TRUE(img.has_value());
  EXPECT_EQ(img->pixelWidth(), 375 * 2);
  EXPECT_EQ(img->pixelHeight(), 667 * 2);
}

}  // namespace
}  // namespace platform::testing
