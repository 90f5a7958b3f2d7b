/*
 * Checks behaviour that the account forms share: the keyboard and correction traits of their
 * fields, a confirm button that follows the clear button, and a first row that clears the
 * navigation bar. Each test walks a table of factories, pushes a new screen per case onto the
 * shared `nav`, and pops back to the root before the next one is pushed. The traits are read from
 * the driver's text outline, the other two from the view objects. The signed-in demo account is
 * stored before any screen is made, because some forms fill their fields from it.
 */
#include "app/account/TCAccountFormViewController.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/account/TCChangeEmailViewController.h"
#include "app/account/TCChangePhoneNumViewController.h"
#include "app/account/TCChangePwdViewController.h"
#include "app/account/TCChangeUserNameViewController.h"
#include "app/account/TCEnterpriseLoginViewController.h"
#include "app/account/TCLoginViewController.h"
#include "app/account/TCPhoneVerifyViewController.h"
#include "app/account/TCRegisterViewController.h"
#include "app/account/TCResetPWDByPhoneViewController.h"
#include "app/account/TCResetPWDViewController.h"
#include "app/account/TCVerifyEmailViewController.h"
#include "app/uikit/TCAppearance.h"
#include "app/uikit/TCThemeHelper.h"
#include "app/uikit/TCUITableView.h"
#include "platform/ui/table_view_cell.h"
#include "tests/app/account/account_screen_fixture.h"
#include "tests/support/clear_of_bar.h"

namespace accounttest {
namespace {

class TextEntryTraitsTest : public AccountScreenTest {};

// What the outline says of the field showing `text`: the end of its line, after the frame.
std::string outlineLineOf(const std::string& outline, const std::string& text) {
  // The quotes on both sides make the whole text match, so a field whose text merely starts the
  // same way is passed over.
  const auto at = outline.find("TextField \"" + text + "\"");
  if (at == std::string::npos) return {};
  // On a last line without a newline, find gives npos; the length is then larger than what is
  // left, and substr stops at the end of the outline. An empty result means that no such field was
  // found, which the caller asserts against.
  return outline.substr(at, outline.find('\n', at) - at);
}

TEST_F(TextEntryTraitsTest, EveryAccountFieldShowsItsKeyboardAndNeitherCapitalisesNorCorrects) {
  storeSignedInDemo();
  const std::string asIs = "capitalize=none autocorrect=no";
  struct Case {
    const char* screen;
    std::function<std::shared_ptr<platform::ViewController>()> make;
    std::string shows;  // the field's placeholder, or its text
    std::string notes;  // how its outline line ends
  };
  // Returns a factory, so the controller is made only when its case runs. The inner lambda copies
  // `kind` because it is called after the outer one has returned. The cases below use 1 for the
  // e-mail form and 0 for the phone form.
  auto resetBy = [](std::uint64_t kind) {
    return [kind] {
      auto s = std::make_shared<TCResetPWDViewController>();
      s->setResetBy(kind);
      return s;
    };
  };
  // The notes are matched against the end of the outline line. A case without `asIs`, such as
  // "手机号" at registration, therefore demands that nothing follows the keyboard note. The
  // change-name case gives only `asIs`, so whatever stands before it on the line is left
  // unchecked.
  const std::vector<Case> cases = {
      {"sign-in", [] { return std::make_shared<TCLoginViewController>(); }, "输入邮箱", "keyboard=email-address " + asIs},
      {"sign-in by phone", [] { return std::make_shared<TCLoginByPhoneViewController>(); }, "输入手机号",
       "keyboard=number-pad " + asIs},
      {"registration", [] { return std::make_shared<TCRegisterViewController>(); }, " 姓名", "keyboard=email-address " + asIs},
      {"registration", [] { return std::make_shared<TCRegisterViewController>(); }, "手机号", "keyboard=number-pad"},
      {"SMS code", [] { return std::make_shared<TCPhoneVerifyViewController>(); }, "请输入验证码",
       "keyboard=number-pad " + asIs},
      {"enterprise sign-in", [] { return std::make_shared<TCEnterpriseLoginViewController>(); }, "登录域名",
       "keyboard=email-address " + asIs},
      {"enterprise sign-in", [] { return std::make_shared<TCEnterpriseLoginViewController>(); }, "域账号",
       "keyboard=email-address " + asIs},
      {"password reset by e-mail", resetBy(1), "输入你账号绑定的邮箱", "keyboard=email-address " + asIs},
      {"password reset by phone", resetBy(0), "输入你账号绑定的手机号", "keyboard=number-pad"},
      // The name field opens with the stored name in it.
      {"change name", [] { return std::make_shared<TCChangeUserNameViewController>(); }, account.selfName, asIs},
      {"e-mail verification", [] { return std::make_shared<TCVerifyEmailViewController>(); }, "请输入验证码",
       "keyboard=number-pad " + asIs},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.screen) + ": " + c.shows);
    auto screen = c.make();
    nav->pushViewController(screen, false);
    // Layout and half a second of time come before the dump, so the outline describes the screen
    // once it has settled.
    window->layoutIfNeeded();
    advance(0.5);
    const std::string outline = driver.dump();
    const std::string line = outlineLineOf(outline, c.shows);
    ASSERT_FALSE(line.empty()) << outline;
    // The added space makes the notes start at a word of their own instead of matching the tail of
    // a longer one.
    EXPECT_TRUE(line.ends_with(" " + c.notes)) << line;
    // Focus is given up before the pop, so that no field of this screen is still being edited when
    // the next case opens.
    if (auto* f = platform::Responder::currentFirstResponder()) f->forceResignFirstResponder();
    nav->popToRootViewController(false);
    advance(0.5);
  }
}

// A field emptied by its clear button is emptied: every form's confirm button goes disabled,
// as it does when the text is deleted key by key.
TEST_F(TextEntryTraitsTest, AFieldClearedByItsButtonDisablesTheFormsConfirmButton) {
  // The factories return the common base class, because the loop needs its confirmButton and
  // formFields.
  struct Form {
    const char* name;
    std::function<std::shared_ptr<TCAccountFormViewController>()> make;
  };
  auto resetBy = [](std::uint64_t kind) {
    return [kind] {
      auto s = std::make_shared<TCResetPWDViewController>();
      s->setResetBy(kind);
      return s;
    };
  };
  const Form forms[] = {
      {"register", [] { return std::make_shared<TCRegisterViewController>(); }},
      {"reset password by phone", resetBy(0)},
      {"reset password by e-mail", resetBy(1)},
      {"new password", [] { return std::make_shared<TCResetPWDByPhoneViewController>(); }},
      {"enterprise sign-in", [] { return std::make_shared<TCEnterpriseLoginViewController>(); }},
      {"change password", [] { return std::make_shared<TCChangePwdViewController>(); }},
      {"change e-mail", [] { return std::make_shared<TCChangeEmailViewController>(); }},
      {"change mobile number", [] { return std::make_shared<TCChangePhoneNumViewController>(); }},
  };
  storeSignedInDemo();
  for (const auto& form : forms) {
    auto screen = form.make();
    nav->pushViewController(screen, false);
    window->layoutIfNeeded();
    advance(0.5);
    const auto confirm = screen->confirmButton();
    // Counts the fields that were really tried; without it a form whose fields all lacked a clear
    // button would pass unchecked.
    int clearable = 0;
    // Each field with a clear button has its turn as the one emptied while the others stay filled,
    // so a disabled confirm button can only come from that field.
    for (const auto& target : screen->formFields()) {
      if (target->clearButtonMode() == platform::TextFieldViewMode::Never) continue;
      ++clearable;
      SCOPED_TRACE(std::string(form.name) + ": " + target->placeholder());
      // All fields are refilled on each turn, since the turn before left one empty. The button
      // must be enabled at this point, or the final check would also pass on a form that was
      // disabled all along.
      for (const auto& f : screen->formFields()) ASSERT_TRUE(driver.replaceText(f, "123456"));
      ASSERT_TRUE(confirm->isEnabled());
      // The clear button is looked for while the target is being edited, and filling the form may
      // have left the focus on another field.
      if (!target->isEditing()) {
        ASSERT_TRUE(driver.tap(target));
      }
      ASSERT_TRUE(target->isClearButtonVisible());
      ASSERT_TRUE(tapClearButton(target));
      EXPECT_EQ(target->text(), "");
      EXPECT_FALSE(confirm->isEnabled());
    }
    EXPECT_GT(clearable, 0) << form.name;
    if (auto* f = platform::Responder::currentFirstResponder()) f->forceResignFirstResponder();
    nav->popToRootViewController(false);
    advance(0.5);
  }
}

// The forms' first rows show below the bar, whether the stack's bar is the theme's opaque
// one (the signed-in side) or translucent (the sign-in window's, which shows its header
// through it).
class AccountFormPictureTest : public AccountScreenTest {
 protected:
  // The appearance settings are shared by the whole process and would outlast this fixture, so
  // they are put back here for the tests that follow.
  void TearDown() override {
    TCAppearance::shared().reset();
    platform::NavigationBar::setAppearance({});
    AccountScreenTest::TearDown();
  }
};

TEST_F(AccountFormPictureTest, FirstRowOfEveryFormShowsBelowTheBar) {
  struct Form {
    const char* name;
    std::function<std::shared_ptr<TCAccountFormViewController>()> make;
  };
  const Form forms[] = {
      {"register", [] { return std::make_shared<TCRegisterViewController>(); }},
      {"reset password", [] { return std::make_shared<TCResetPWDViewController>(); }},
      {"reset password by phone", [] { return std::make_shared<TCResetPWDByPhoneViewController>(); }},
      {"enterprise sign-in", [] { return std::make_shared<TCEnterpriseLoginViewController>(); }},
      {"change password", [] { return std::make_shared<TCChangePwdViewController>(); }},
      {"change e-mail", [] { return std::make_shared<TCChangeEmailViewController>(); }},
      {"change mobile number", [] { return std::make_shared<TCChangePhoneNumViewController>(); }},
  };
  storeSignedInDemo();
  TCThemeHelper::sharedGTThemeHelper().updateSysTheme();
  for (const bool translucent : {false, true}) {
    for (const auto& form : forms) {
      SCOPED_TRACE(std::string(form.name) + (translucent ? ", translucent bar" : ", the theme's bar"));
      // The pop stands at the start of a pass, so each form is pushed straight onto the root; on
      // the first pass there is nothing to pop. The last form is left on the stack for the
      // teardown.
      nav->popToRootViewController(false);
      TCAppearance::shared().applyTo(*nav->navigationBar());
      // Set after the theme has been applied, so that the case's value has the last word on the
      // bar.
      nav->navigationBar()->setTranslucent(translucent);
      auto screen = pushFromProfile(form.make());
      auto row = screen->tableViewMain()->cellForRowAtIndexPath({0, 0});
      ASSERT_NE(row, nullptr);
      EXPECT_TRUE(showsBelowTheBar(*window, *nav->navigationBar(), *row));
      // front() on an empty vector is undefined, so an empty form has to stop the test here.
      ASSERT_FALSE(screen->formFields().empty());
      // The field is checked apart from its row, because a row that shows below the bar does not
      // prove that the field does.
      EXPECT_TRUE(showsBelowTheBar(*window, *nav->navigationBar(), *screen->formFields().front()));
    }
  }
}

}  // namespace
}  // namespace accounttest
