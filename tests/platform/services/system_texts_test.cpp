// The texts the platform shows by itself, read off the screen under the application's
// language: Chinese from the shipped "System" table, English (the tables' keys) in a
// language the bundle has no table for.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/foundation/bundle.h"
#include "platform/services/image_picker.h"
#include "platform/services/mail_composer.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/search_bar.h"
#include "platform/ui/text_field.h"
#include "tests/platform/ui/ui_fixture.h"
#include "tests/support/test_paths.h"

namespace platform {
namespace {

// Points the main bundle at the shipped tables for the length of a test. The bundle is shared by
// the whole process, so its path and language are saved first and put back at the end, or later
// tests would read other texts.
class SystemTextsTest : public testing::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    Bundle& bundle = Bundle::main();
    root_ = bundle.resourcePath();
    language_ = bundle.language();
    bundle.setResourcePath(std::string(duvtest::sourceDir()) + "/resources");
  }
  void TearDown() override {
    // A field that still has the focus gives it up before the windows are torn down; the pointer
    // is null when nothing has it.
    if (auto* f = Responder::currentFirstResponder()) f->resignFirstResponder();
    Bundle::main().setResourcePath(root_);
    Bundle::main().setLanguage(language_);
    UiTest::TearDown();
  }

  // A screen at the root of a fresh window (what an earlier case showed goes with the old
  // one), for a case to put its views on.
  std::shared_ptr<ViewController> freshScreen() {
    // Assigning the member drops the fixture's hold on the previous window, so texts from the case
    // before are not found by the next search.
    window = std::make_shared<Window>();
    window->makeKeyAndVisible();
    auto screen = std::make_shared<ViewController>();
    window->setRootViewController(screen);
    return screen;
  }

 private:
  std::string root_, language_;
};

TEST_F(SystemTextsTest, ShowInTheApplicationsLanguage) {
  // One system screen with the texts it must show in each language. The show function runs once
  // per language, so it builds its views anew on every call.
  struct Case {
    const char* where;
    std::function<void()> show;  // puts the texts on screen
    std::vector<std::string> zh, en;
  };
  const std::vector<Case> cases = {
      {"the back button over an untitled screen",
       [&] {
         // Called for the new window only; the navigation controller then takes the place of the
         // screen as root.
         freshScreen();
         // Neither controller is given a title, so the back button has no title of the previous
         // screen to show and uses the system's word.
         auto nav = std::make_shared<NavigationController>(std::make_shared<ViewController>());
         window->setRootViewController(nav);
         nav->pushViewController(std::make_shared<ViewController>(), false);
       },
       {"返回"},
       {"Back"}},
      {"the active search bar's cancel",
       [&] {
         auto bar = std::make_shared<SearchBar>(Rect(0, 20, 375, 44));
         freshScreen()->view()->addSubview(bar);
         bar->setShowsCancelButtonAnimated(true, false);
       },
       {"取消"},
       {"Cancel"}},
      {"the keyboard bar's done",
       [&] {
         auto screen = freshScreen();
         auto field = std::make_shared<TextField>(Rect(15, 100, 345, 40));
         screen->view()->addSubview(field);
         // The toolbar is put into the view by hand, so its text can be read without the field
         // having the focus.
         auto bar = KeyboardManager::shared().addToolbar(field, false, false);
         // Gives the bar a place inside the window, below the field, which ends at y 140.
         bar->setFrame(Rect(0, 400, 375, KeyboardToolbar::kHeight));
         screen->view()->addSubview(bar);
       },
       {"完成"},
       {"Done"}},
      {"the mail composer",
       [&] {
         auto mail = std::make_shared<MailComposeViewController>();
         // The subject comes from the caller and stays the same in both languages; only the label
         // before it changes, from "主题:" to "Subject:".
         mail->setSubject("周会");
         freshScreen()->presentViewController(mail, false);
       },
       {"新邮件", "收件人:", "抄送:", "主题: 周会", "取消", "发送"},
       {"New Message", "To:", "Cc:", "Subject: 周会", "Cancel", "Send"}},
      {"the album picker",
       [&] { freshScreen()->presentViewController(std::make_shared<ImagePickerController>(), false); },
       {"照片", "取消"},
       {"Photos", "Cancel"}},
      {"the camera picker",
       [&] {
         auto picker = std::make_shared<ImagePickerController>();
         // The same controller serves album and camera. The source type is set before presenting
         // and decides whether the title reads Photos or Camera.
         picker->setSourceType(ImagePickerSourceType::Camera);
         freshScreen()->presentViewController(picker, false);
       },
       {"相机", "取消"},
       {"Camera", "Cancel"}},
  };
  for (const char* language : {"zh-Hans", "en"}) {
    // The language is set before the views are built, so every text is looked up under it.
    Bundle::main().setLanguage(language);
    const bool chinese = std::string(language) == "zh-Hans";
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.where) + " in " + language);
      c.show();
      window->layoutIfNeeded();
      // Texts of the chosen language must be found and those of the other must be missing. In the
      // "en" pass "Back" has to be there and "返回" must not, which catches a screen that shows both
      // or ignores the switch.
      for (const auto& text : chinese ? c.zh : c.en) EXPECT_TRUE(driver.findByText(text)) << text << "\n" << driver.dump();
      for (const auto& text : chinese ? c.en : c.zh) EXPECT_FALSE(driver.findByText(text)) << text << "\n" << driver.dump();
    }
  }
}

}  // namespace
}  // namespace platform
