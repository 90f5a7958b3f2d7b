/*
 * Checks that the application's entry call wires separately built features together: screens by
 * class name, the push sign-in hook, and the contact and sharing services behind meeting
 * invitations. Each test makes that call first or right after resetting the share kit, then
 * reaches the features through the registry or the invitation interface. This wiring is
 * process-wide, so the tests that use the invitation services uninstall them at the end. The base
 * fixture supplies the window and the clock that the side menu test needs.
 */
#include "app/main/TVBoxApp.h"

#include <gtest/gtest.h>

#include <string>

#include "app/account/TCChoseServerViewController.h"
#include "app/account/TCLoginViewController.h"
#include "app/account/TCRegisterViewController.h"
#include "app/account/TCUserProfileViewController.h"
#include "app/box/conference/TBSideViewController.h"
#include "app/box/pairing/TBScannerController.h"
#include "app/contacts/TCContactPresenterView.h"
#include "app/infra/TCPushSignInHook.h"
#include "app/invite/TCContactInviteViewController.h"
#include "app/account/TCEnterpriseLoginViewController.h"
#include "app/invite/TCDialPhoneViewController.h"
#include "app/invite/TCInviteMainViewController.h"
#include "app/invite/TCQRCodeViewController.h"
#include "app/shell/TCAppAboutViewController.h"
#include "app/shell/TCFeedbackViewController.h"
#include "app/shell/TCSettingViewController.h"
#include "app/shell/TCMessageViewController.h"
#include "app/uikit/TCChangeThemeViewController.h"
#include "app/meetings/TCArrangeViewController.h"
#include "app/meetings/TCConfRecordListViewController.h"
#include "app/meetings/TCMeetingArrangeMentViewController.h"
#include "app/meetings/TCPCodeViewController.h"
#include "app/meetings/TCMeetingInvitation.h"
#include "app/shell/TCSideViewController.h"
#include "app/uikit/TCScreenRegistry.h"
#include "platform/foundation/settings_store.h"
#include "platform/services/share_kits.h"
#include "tests/app/uikit/uikit_fixture.h"

namespace {

class TVBoxAppTest : public UikitTest {};

TEST_F(TVBoxAppTest, EntryRegistersTheLandedScreensByClassName) {
  registerApplicationScreens();
  registerApplicationScreens();  // twice is harmless
  const auto login = TCScreenRegistry::makeScreen("TCLoginViewController");
  // The cast to the concrete type is the real check. An unregistered name still yields a non-null
  // placeholder screen, so testing the pointer alone would pass with a registration missing.
  EXPECT_TRUE(std::dynamic_pointer_cast<TCLoginViewController>(login));
  EXPECT_TRUE(std::dynamic_pointer_cast<TCRegisterViewController>(TCScreenRegistry::makeScreen("TCRegisterViewController")));
  EXPECT_TRUE(std::dynamic_pointer_cast<TCChoseServerViewController>(
      TCScreenRegistry::makeScreen("TCChoseServerViewController")));
  EXPECT_TRUE(std::dynamic_pointer_cast<TCUserProfileViewController>(
      TCScreenRegistry::makeScreen("TCUserProfileViewController")));
  EXPECT_TRUE(std::dynamic_pointer_cast<TCMeetingArrangeMentViewController>(
      TCScreenRegistry::makeScreen("TCMeetingArrangeMentViewController")));
  EXPECT_TRUE(std::dynamic_pointer_cast<TCPCodeViewController>(TCScreenRegistry::makeScreen("TCPCodeViewController")));
  EXPECT_TRUE(std::dynamic_pointer_cast<TCConfRecordListViewController>(
      TCScreenRegistry::makeScreen("TCConfRecordListViewController")));
  EXPECT_TRUE(std::dynamic_pointer_cast<TBScannerController>(TCScreenRegistry::makeScreen("TBScannerController")));
  EXPECT_TRUE(std::dynamic_pointer_cast<TBSideViewController>(TCScreenRegistry::makeScreen("TBSideViewController")));
  EXPECT_TRUE(std::dynamic_pointer_cast<TCContactInviteViewController>(
      TCScreenRegistry::makeScreen("TCContactInviteViewController")));
  EXPECT_TRUE(std::dynamic_pointer_cast<TCQRCodeViewController>(TCScreenRegistry::makeScreen("TCQRCodeViewController")));
  EXPECT_TRUE(std::dynamic_pointer_cast<TCInviteMainViewController>(
      TCScreenRegistry::makeScreen("TCInviteMainViewController")));
  EXPECT_TRUE(std::dynamic_pointer_cast<TCMessageViewController>(TCScreenRegistry::makeScreen("TCMessageViewController")));
  // The screens nothing opens by name are registered too, so the console can open them.
  EXPECT_TRUE(std::dynamic_pointer_cast<TCArrangeViewController>(TCScreenRegistry::makeScreen("TCArrangeViewController")));
  EXPECT_TRUE(
      std::dynamic_pointer_cast<TCDialPhoneViewController>(TCScreenRegistry::makeScreen("TCDialPhoneViewController")));
  EXPECT_TRUE(
      std::dynamic_pointer_cast<TCFeedbackViewController>(TCScreenRegistry::makeScreen("TCFeedbackViewController")));
  EXPECT_TRUE(std::dynamic_pointer_cast<TCChangeThemeViewController>(
      TCScreenRegistry::makeScreen("TCChangeThemeViewController")));
  EXPECT_TRUE(std::dynamic_pointer_cast<TCEnterpriseLoginViewController>(
      TCScreenRegistry::makeScreen("TCEnterpriseLoginViewController")));
  EXPECT_TRUE(
      std::dynamic_pointer_cast<TCAppAboutViewController>(TCScreenRegistry::makeScreen("TCAppAboutViewController")));
  EXPECT_TRUE(std::dynamic_pointer_cast<TCSettingViewController>(TCScreenRegistry::makeScreen("TCSettingViewController")));
  // A screen whose feature has not landed is still a placeholder of that name.
  const auto other = TCScreenRegistry::makeScreen("TCNoSuchViewController");
  // The placeholder is a real object, so a caller opening an unknown name gets a screen and not
  // null.
  EXPECT_TRUE(std::dynamic_pointer_cast<TCPlaceholderViewController>(other));
}

TEST_F(TVBoxAppTest, EntryInstallsThePushSignInAndTheMeetingStrip) {
  registerApplicationScreens();
  EXPECT_TRUE(TCPushSignInHook::installed());
  // The fields are name, phone and email in that order. The second contact has only a name, which
  // shows that a contact without phone or email still gets its place in the strip.
  const auto strip = std::dynamic_pointer_cast<TCContactPresenterView>(TCMeetingInvitation::contactStrip(
      {{std::string("张三"), std::string("13800000001"), std::nullopt}, {std::string("李四"), std::nullopt, std::nullopt}}));
  ASSERT_TRUE(strip);
  // Asserted, not expected, because the lines below index both entries.
  ASSERT_EQ(strip->arrDataSource().size(), 2u);
  EXPECT_EQ(strip->arrDataSource()[0]->compositeName(), "张三");
  EXPECT_EQ(strip->arrDataSource()[0]->prePhone(), "13800000001");
  EXPECT_EQ(strip->arrDataSource()[1]->compositeName(), "李四");
  // The installed services are static state and would otherwise stay in place for whichever test
  // runs next in this process.
  TCMeetingInvitation::uninstall();
}

TEST_F(TVBoxAppTest, MeetingContactPickerIsTheInviteScreenSeededAndCommittingMeetingContacts) {
  registerApplicationScreens();
  // The commit callback writes here by reference, so this is declared before the picker and
  // outlives it.
  std::vector<MeetingContact> committed;
  const std::vector<MeetingContact> seed = {{std::string("张三"), std::string("13800000001"), std::nullopt}};
  auto picker = std::dynamic_pointer_cast<TCContactInviteViewController>(
      TCMeetingInvitation::contactPicker(seed, [&](const std::vector<MeetingContact>& c) { committed = c; }));
  ASSERT_TRUE(picker);
  // The seed arrives as an existing selection: one meeting contact in, one selected person card
  // out.
  ASSERT_EQ(picker->selectedPeople().size(), 1u);
  EXPECT_EQ(picker->selectedPeople()[0]->compositeName(), "张三");
  // Opened in its default mode: choosing, with the other ways ("其他邀请": QQ, dialling) offered.
  EXPECT_TRUE(picker->showOther());
  EXPECT_TRUE(picker->showCheck());
  // Asserted because calling an empty std::function below would throw.
  ASSERT_TRUE(picker->contactInviteBlock());
  auto card = std::make_shared<PersonCard>();
  card->setCompositeName(std::string("李四"));
  card->setPreEmail(std::string("li@tvbox.cn"));
  // Stands in for the user's confirmation by calling the block the screen would call, with person
  // cards that the wiring must turn back into meeting contacts.
  picker->contactInviteBlock()({card});
  // Only the card handed over is expected. The seeded person is not merged in, so a commit
  // replaces the earlier choice, and the phone the card never had stays nullopt and does not
  // become an empty string.
  const std::vector<MeetingContact> expected = {{std::string("李四"), std::nullopt, std::string("li@tvbox.cn")}};
  EXPECT_EQ(committed, expected);
  // An opener that asks hears the ticks too, as meeting contacts; one that does not is not told.
  EXPECT_FALSE(picker->choiceChangedBlock());
  std::vector<MeetingContact> ticked;
  // Here the commit callback is left empty and only the change callback is given, so the two can
  // be asked for independently.
  auto following = std::dynamic_pointer_cast<TCContactInviteViewController>(TCMeetingInvitation::contactPicker(
      seed, {}, [&](const std::vector<MeetingContact>& c) { ticked = c; }));
  ASSERT_TRUE(following && following->choiceChangedBlock());
  // The same card goes through the change path and must give the same converted contact as the
  // commit did.
  following->choiceChangedBlock()({card});
  EXPECT_EQ(ticked, expected);
  TCMeetingInvitation::uninstall();
}

TEST_F(TVBoxAppTest, EntryConnectsTheSharersToTheMeetingSideAndTheSideMenu) {
  auto& kit = platform::WeChatKit::shared();
  // The kit is a shared object, so it is reset before use; otherwise an installed flag or a
  // message left from earlier would upset the checks below.
  kit.reset();
  registerApplicationScreens();
  EXPECT_FALSE(TCMeetingInvitation::isWXInstalled());
  // Changed after the entry call on purpose: the answer must follow the kit's present state and
  // not a value taken when the services were installed.
  kit.setAppInstalled(true);
  EXPECT_TRUE(TCMeetingInvitation::isWXInstalled());

  // Row 1 of the side menu: the invitation to the user's own room goes to WeChat.
  auto& store = platform::SettingsStore::standard();
  // The user's name and room code are stored before the menu is built and the row chosen, so the
  // invitation has them to draw on.
  store.set("name", platform::PlistValue("演示用户"));
  store.set("pcode2", platform::PlistValue("112233"));
  auto side = std::make_shared<TCSideViewController>();
  window->setRootViewController(side);
  side->didSelectMenuItem(1);
  // The loop gets time to run before the count is read, so a send that is queued and not made at
  // once is still seen.
  advance(1);
  // Exactly one message, so choosing the row once must not send twice; the assertion also guards
  // the index below.
  ASSERT_EQ(kit.sent().size(), 1u);
  // In WeChat's request a false bText marks a media message, such as a link card, as opposed to
  // plain text.
  EXPECT_FALSE(kit.sent()[0].bText);
  // The settings store is shared as well, so both values are removed to keep them from other
  // tests.
  store.remove("pcode2");
  store.remove("name");
  kit.reset();
  TCMeetingInvitation::uninstall();
}

}  // namespace
