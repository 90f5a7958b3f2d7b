/*
 * Drives the invitation screen on a navigation stack against the fake REST service: choosing a way
 * to invite, filling in the form, creating the meeting and, for the sharing ways, handing its link
 * on. A typical test calls open() with a stored inviteType, types a subject through the driver,
 * sends, and then waits for a recorded request or an overlay before it checks anything. Progress
 * and success are overlays on the window, while refusals are overlays on the panel itself, so the
 * two are looked up separately. The clock is manual, so timed steps such as the pop after a
 * success need advance(), whereas network replies need waitFor(), or settle() when nothing should
 * come.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include "app/invite/TCContactInviteView.h"
#include "app/invite/TCContactInviteViewController.h"
#include "app/invite/TCInviteMainViewController.h"
#include "app/invite/TCWXQQMailInvite.h"
#include "app/uikit/GridChoseView.h"
#include "app/uikit/TCScreenRegistry.h"
#include "app/uikit/TCBaseViewController.h"
#include "app/uikit/TCThemeHelper.h"
#include "platform/foundation/date_format.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/progress_hud.h"
#include "platform/ui/text_field.h"
#include "tests/app/invite/InviteBackend.h"
#include "tests/tools/conf-server/loopback_client.h"

namespace {

using confserver::Reply;
using nlohmann::json;

// The mail address is derived from the name, so two calls with the same name and phone give cards
// with equal details but different identity. The toggling checks in the contacts test rely on
// that.
PersonCardPtr cardWithMail(const std::string& name, const std::string& phone) {
  auto c = std::make_shared<PersonCard>();
  c->setCompositeName(name);
  c->setPrePhone(phone);
  c->setPreEmail(name + "@tvbox.example");
  return c;
}

// Keeps the list's order, so comparisons check order as well as membership. A null card shows as
// "(none)" and a card without a name as an empty string, so neither crashes the test.
std::vector<std::string> names(const PersonCardList& list) {
  std::vector<std::string> found;
  for (const auto& c : list) found.push_back(c ? c->compositeName().value_or("") : "(none)");
  return found;
}

// Puts the invitation screen above an empty root controller, so that a successful send has
// something to pop back to. Tests tell the outcomes apart by the top of the stack: opener after a
// success, the screen itself after a refusal.
class InviteChooserTest : public InviteBackendTest {
 protected:
  void SetUp() override {
    // Goes first because it empties the settings and starts the server, and because the window
    // used below belongs to the base fixtures.
    InviteBackendTest::SetUp();
    opener = std::make_shared<platform::ViewController>();
    nav = std::make_shared<platform::NavigationController>(opener);
    window->setRootViewController(nav);
    window->layoutIfNeeded();
  }
  // Opens the screen as a user would find it with the given way stored; nullopt means that no way
  // was ever stored, which is a different case from a stored 0. The setting is written before the
  // screen is made, so it is in place whenever the screen reads it.
  std::shared_ptr<TCInviteMainViewController> open(std::optional<std::int64_t> stored) {
    if (stored) {
      store().set("inviteType", platform::PlistValue(*stored));
    } else {
      // A test may open the screen more than once, so a value left by an earlier round has to go.
      store().remove("inviteType");
    }
    auto screen = std::make_shared<TCInviteMainViewController>();
    nav->pushViewController(screen, false);
    window->layoutIfNeeded();
    return screen;
  }
  // Types through the driver, so the form reacts as it does to a user's input. ASSERT_TRUE leaves
  // only this helper, which must therefore return void; the calling test carries on with the
  // failure recorded.
  void typeSubject(TCArrangeView& form, const std::string& text) {
    ASSERT_TRUE(driver.type(form.textFieldID(), text));
    window->layoutIfNeeded();
  }
  // Finds the overlay on the window, or null when there is none. Refusals are not found here,
  // since they are attached to the panel.
  std::shared_ptr<platform::ProgressHUD> hud() { return platform::ProgressHUD::HUDForView(*window); }

  std::shared_ptr<platform::ViewController> opener;
  // Also what open() pushes on; a test that needs another root replaces this member before it
  // calls open().
  std::shared_ptr<platform::NavigationController> nav;
};

// Covers the button's two inputs, the subject and the channel, on one live panel, without sending
// anything.
TEST_F(InviteChooserTest, SendButtonFollowsTheSubjectAndTheChannel) {
  auto screen = open(3);
  auto panel = screen->wxQQMailInvite();
  ASSERT_TRUE(panel);
  EXPECT_EQ(panel->inviteType(), 3);
  EXPECT_EQ(screen->title(), "微信");
  auto button = panel->btnMeetingInvite();
  ASSERT_TRUE(button);
  const auto& theme = TCThemeHelper::sharedGTThemeHelper();
  EXPECT_FALSE(button->isEnabled());
  EXPECT_EQ(button->backgroundColor(), platform::Color::rgb(207, 215, 227));
  EXPECT_EQ(button->titleColorForState(platform::ControlState::Normal), theme.getBlackGray());
  // Two spaces already count as a subject: the text is not trimmed before the button is enabled.
  typeSubject(*panel->arrangeView(), "  ");
  EXPECT_TRUE(button->isEnabled());
  EXPECT_EQ(button->backgroundColor(), theme.getAppMainColor());
  EXPECT_EQ(button->titleColorForState(platform::ControlState::Normal), platform::Color::whiteColor());

  struct Case {
    std::int64_t type;
    std::string title, icon;
  };
  // WeChat comes after mail, so its title and icon must be set again and cannot be left over from
  // opening with 3. Types 2 and 7 look the same here and differ only on sending, where 7 shares
  // nothing.
  for (const auto& c : std::vector<Case>{{4, "发送邮箱邀请", "icon_yj"}, {3, "发送微信邀请", "icon_wex"},
                                         {2, "发送QQ邀请", "icon_qq"}, {7, "发送QQ邀请", "icon_qq"}}) {
    SCOPED_TRACE(c.type);
    panel->setInviteType(c.type);
    EXPECT_EQ(panel->inviteType(), c.type);
    EXPECT_EQ(button->currentTitle(), c.title);
    ASSERT_TRUE(button->imageForState(platform::ControlState::Normal));
    // Looks for a part of the name, so the image's full name may carry more around it.
    EXPECT_NE(button->imageForState(platform::ControlState::Normal)->name().find(c.icon), std::string::npos);
  }
}

// Sends three times from one panel: without invitees, with a refusal from the service, and with
// success. The second and third share the same form contents, which shows that a refusal loses
// nothing.
TEST_F(InviteChooserTest, ContactsPanelNeedsInviteesAndCreatesTheMeetingWithThem) {
  auto screen = open(std::nullopt);
  EXPECT_EQ(screen->title(), "通讯录");
  ASSERT_TRUE(screen->btnOther());
  auto panel = screen->contactInviteView();
  ASSERT_TRUE(panel);
  EXPECT_TRUE(panel->arrangeView()->showMemberSelect());
  typeSubject(*panel->arrangeView(), "周会");
  // The button is enabled without invitees; their absence is only noticed on sending, by the alert
  // below.
  ASSERT_TRUE(panel->btnMeetingInvite()->isEnabled());

  ASSERT_TRUE(driver.tap(panel->btnMeetingInvite()));
  auto alert = driver.alert();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->alertTitle(), "提示");
  EXPECT_EQ(alert->message(), "请输入参会人信息");
  ASSERT_TRUE(driver.choose("确定"));
  // Gives a request that should not have been sent time to reach the server, without which an
  // empty list would prove little.
  settle();
  EXPECT_TRUE(server->requests().empty());

  // A refused reply keeps the panel and its invitees.
  server->reply("POST", "/rest/conference/conference/reservConference", Reply::json({{"status", 50502}}));
  panel->setSelectedContacts({cardWithMail("张三", "13900000001"), cardWithMail("李四", "13900000002")});
  // The picker takes seconds and the request carries minutes as text: 5400 / 60 gives the "90"
  // checked in the body below.
  panel->arrangeView()->setDuringTimePicker(5400);
  panel->actionMeetingInvite();
  ASSERT_TRUE(hud());
  EXPECT_EQ(hud()->labelText(), "提交中");
  ASSERT_TRUE(waitFor([&] { return !requestsTo("reservConference").empty(); }));
  // The recorded request only proves that the form was sent. The reply is handled later, so the
  // refusal needs a wait of its own.
  ASSERT_TRUE(waitFor([&] { return platform::ProgressHUD::HUDForView(*panel) != nullptr; }));
  EXPECT_EQ(platform::ProgressHUD::HUDForView(*panel)->detailsLabelText(), "预约会议开始时间小于当前时间");
  advance(3);
  // Passes when the window's overlay is gone, hidden or shows another text; only a visible "提交中"
  // left behind after the refusal fails.
  EXPECT_FALSE(hud() && !hud()->isHidden() && hud()->labelText() == "提交中");
  EXPECT_EQ(panel->selectedContacts().size(), 2u);
  EXPECT_EQ(nav->topViewController(), screen);

  // From here on the same path answers with success, so the unchanged form can be sent again.
  server->reply("POST", "/rest/conference/conference/reservConference",
                Reply::json({{"status", 0}, {"result", {{"conferenceId", 77}, {"pcode2", "1234"}}}}));
  panel->actionMeetingInvite();
  // Waits for the detail text and not just for an overlay, because the "提交中" overlay is already up
  // when the send begins.
  ASSERT_TRUE(waitFor([&] { return hud() && hud()->detailsLabelText() == "会议安排成功"; }));
  EXPECT_EQ(hud()->labelText(), "提交中") << "the success is the detail under the label";
  EXPECT_EQ(hud()->mode(), platform::ProgressHUDMode::CustomView);
  // The refused attempt is recorded too, so back() is needed to pick the accepted one.
  const auto body = requestsTo("reservConference").back().json();
  EXPECT_EQ(body["length"], "90");
  // The date and time must be joined by a T with no space between them.
  EXPECT_NE(body["starttime"].get<std::string>().find('T'), std::string::npos);
  EXPECT_EQ(body["starttime"].get<std::string>().find(' '), std::string::npos);
  // The contacts panel sends an empty action where the sharing panels send "1".
  EXPECT_EQ(body["action"], "");
  EXPECT_EQ(body["joinType"], "1");
  EXPECT_EQ(body["title"], "周会");
  EXPECT_EQ(body["inviteeList"].size(), 2u);
  EXPECT_EQ(body["inviteeList"][0]["name"], "张三");
  // The screen stays for a second after the success, then pops back to the opener.
  advance(1.0);
  EXPECT_EQ(nav->topViewController(), opener);
}

// The form sends its start as the phone's region writes dates. Where that region writes digits
// of its own (Eastern Arabic here), the conferencing service cannot read the start: it refuses
// the meeting, the form says the reservation failed and keeps its invitees, and the user's
// schedule is as before. With Western digits the same form creates the meeting.
TEST_F(InviteChooserTest, AStartTheServiceCannotReadIsRefusedOnTheFormAndNothingIsScheduled) {
  struct Case {
    std::string region;
    bool created;
    std::string shown;  // the text the panel's overlay ends on
  };
  // A client of its own, beside the application's REST layer, so the schedule is read from the
  // service and not from anything the form believes.
  httplib::Client service = confservertest::client(*server);
  // Fetches the host's meetings afresh on each call, so that lists from before and after a send
  // can be compared whole. No response gives a null value.
  const auto schedule = [&service] {
    auto res = service.Post("/rest/conference/business/getConferenceList", R"({"userId":"10001"})", "application/json");
    return res ? json::parse(res->body, nullptr, false)["result"]["list"] : json();
  };
  // The refused region runs first, while no meeting has been made; the second region then adds
  // one.
  for (const Case& c : {Case{"ar_EG", false, "预约会议失败"}, Case{"zh_CN", true, "会议安排成功"}}) {
    SCOPED_TRACE(c.region);
    // Set before the screen is made, so the form is built and its start written under this region.
    platform::setDefaultLocale(c.region);
    // Without this the second round's wait would be met at once by the first round's reservation,
    // and the start read below would be the old one. The schedule() call that follows is recorded
    // under another path and does not disturb requestsTo("reservConference").
    server->clearRequests();
    const json before = schedule();
    auto screen = open(std::nullopt);
    auto panel = screen->contactInviteView();
    ASSERT_TRUE(panel);
    typeSubject(*panel->arrangeView(), "区域会议");
    panel->setSelectedContacts({cardWithMail("张三", "13900000001")});
    ASSERT_TRUE(driver.tap(panel->btnMeetingInvite()));
    ASSERT_TRUE(waitFor([&] { return !requestsTo("reservConference").empty(); }));
    const std::string start = requestsTo("reservConference").back().json().value("starttime", "");
    if (c.created) {
      // Success is looked for on the window, the refusal in the other branch on the panel.
      ASSERT_TRUE(waitFor([&] { return hud() && hud()->detailsLabelText() == c.shown; })) << start;
      EXPECT_NE(schedule(), before) << start;
      EXPECT_NE(schedule().dump().find("区域会议"), std::string::npos);
      advance(1.0);
      EXPECT_EQ(nav->topViewController(), opener);
    } else {
      ASSERT_TRUE(waitFor([&] { return platform::ProgressHUD::HUDForView(*panel) != nullptr; })) << start;
      EXPECT_EQ(platform::ProgressHUD::HUDForView(*panel)->detailsLabelText(), c.shown) << start;
      EXPECT_EQ(schedule(), before) << "scheduled from a start the service could not read: " << start;
      advance(3);
      EXPECT_EQ(nav->topViewController(), screen);
      EXPECT_EQ(names(panel->selectedContacts()), std::vector<std::string>{"张三"});
      // The button must be usable again, so that the user can send the kept form once more.
      EXPECT_TRUE(panel->btnMeetingInvite()->isEnabled());
    }
    // After a refusal the screen is still on the stack and has to go before the next round opens
    // another.
    nav->popToRootViewController(false);
  }
  // The teardown in InviteBackendTest does not touch the region, so the test resets it itself.
  platform::setDefaultLocale("");
}

// Ticks on the contacts screen are the panel's invitees at once, also after Back; the count
// shown follows commits only.
TEST_F(InviteChooserTest, ContactsPanelKeepsTicksAfterBackAndCountsOnlyCommits) {
  auto screen = open(0);
  auto panel = screen->contactInviteView();
  panel->setSelectedContacts({cardWithMail("甲", "1")});
  // The panel's invitee row opens the contacts screen.
  const auto openContacts = [&] {
    // The push is animated, so the clock moves on before the top controller is read. The cast
    // gives null if another screen is on top, hence the ASSERT after the calls.
    panel->actionChooseMembers();
    advance(1);
    return std::dynamic_pointer_cast<TCContactInviteViewController>(nav->topViewController());
  };
  auto contacts = openContacts();
  ASSERT_TRUE(contacts);
  EXPECT_FALSE(contacts->showOther());
  contacts->addSeletcedContact(cardWithMail("乙", "2"));
  nav->popViewController(false);  // Back
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(names(panel->selectedContacts()), (std::vector<std::string>{"甲", "乙"}));
  // Still zero with two invitees chosen: neither setSelectedContacts() nor a tick moves the count.
  EXPECT_EQ(panel->arrangeView()->chosedCount(), 0);

  // Opened again on the ticks: unticking one there drops it here too.
  contacts = openContacts();
  ASSERT_TRUE(contacts);
  EXPECT_EQ(names(contacts->selectedPeople()), (std::vector<std::string>{"甲", "乙"}));
  // Adding a contact that is already chosen removes it. The card is a new object with the same
  // details, so the match goes by content and not by identity.
  contacts->addSeletcedContact(cardWithMail("甲", "1"));
  EXPECT_EQ(names(panel->selectedContacts()), (std::vector<std::string>{"乙"}));
  contacts->addSeletcedContact(cardWithMail("丙", "3"));
  contacts->didCommitChose();
  advance(1);
  EXPECT_EQ(names(panel->selectedContacts()), (std::vector<std::string>{"乙", "丙"}));
  EXPECT_EQ(panel->arrangeView()->chosedCount(), 2);

  // A send after a Back carries the ticks, whatever count is shown.
  contacts = openContacts();
  ASSERT_TRUE(contacts);
  contacts->addSeletcedContact(cardWithMail("丁", "4"));
  nav->popViewController(false);
  // Three invitees are chosen by now, but the last commit had two, and the count stays with that.
  EXPECT_EQ(panel->arrangeView()->chosedCount(), 2);
  typeSubject(*panel->arrangeView(), "周会");
  panel->actionMeetingInvite();
  ASSERT_TRUE(waitFor([&] { return !requestsTo("reservConference").empty(); }));
  std::vector<std::string> sent;
  const json body = requestsTo("reservConference").back().json();
  for (const auto& invitee : body["inviteeList"]) {
    sent.push_back(invitee.value("name", ""));
  }
  EXPECT_EQ(sent, (std::vector<std::string>{"乙", "丙", "丁"}));
}

// Runs one sending per channel; the numbers in a case say how many messages WeChat and QQ must
// receive and whether the mail composer opens. Type 7 creates the meeting and hands nothing on.
TEST_F(InviteChooserTest, SharePanelCreatesTheMeetingForTheUserAloneThenShares) {
  platform::WeChatKit::shared().setAppInstalled(true);
  platform::QQKit::shared().setAppInstalled(true);
  // With no phone number and a mail address stored, the sole invitee in the request must have an
  // empty mobile and a filled email.
  store().remove("phoneNumber");
  store().set("email", platform::PlistValue("me@tvbox.example"));
  struct Case {
    std::int64_t type;
    std::size_t wechat, qq, mail;
  };
  // Raised before use in the start below, so the four rounds begin 2, 4, 6 and 8 hours after the
  // current time.
  int round = 0;
  for (const Case c : {Case{3, 1, 0, 0}, Case{2, 0, 1, 0}, Case{4, 0, 0, 1}, Case{7, 0, 0, 0}}) {
    SCOPED_TRACE(c.type);
    // Each meeting two hours after the last: the service keeps a host to one at a time.
    const auto start = platform::currentDate() + std::chrono::hours(2 * ++round);
    // Empties the record of sent messages so that the counts are per round. It also forgets the
    // installed application, which is why that is set again after it.
    platform::WeChatKit::shared().reset();
    platform::WeChatKit::shared().setAppInstalled(true);
    platform::QQKit::shared().reset();
    platform::QQKit::shared().setAppInstalled(true);
    server->clearRequests();
    // Type 7 is reached by opening the WeChat panel and switching it, not through the stored
    // setting.
    auto screen = open(c.type == 7 ? 3 : c.type);
    auto panel = screen->wxQQMailInvite();
    ASSERT_TRUE(panel);
    panel->setInviteType(c.type);
    EXPECT_FALSE(panel->arrangeView()->showMemberSelect());
    typeSubject(*panel->arrangeView(), "周会");
    panel->arrangeView()->setStartTimePicker(start);
    ASSERT_TRUE(driver.tap(panel->btnMeetingInvite()));
    // Here the success text is the label; on the contacts panel the same words are the detail
    // under "提交中".
    ASSERT_TRUE(waitFor([&] { return hud() && hud()->labelText() == "会议安排成功"; }));
    EXPECT_EQ(hud()->detailsLabelText(), "") << "the success replaces the label";
    EXPECT_EQ(hud()->mode(), platform::ProgressHUDMode::CustomView);
    // What the link's reply hands on, however long a busy machine takes over it.
    const auto handedOn = [&] {
      // Mail adds nothing to the two kits' lists, so an open composer counts as one message handed
      // on.
      const bool composing = dynamic_cast<platform::MailComposeViewController*>(driver.presentedController()) != nullptr;
      return platform::WeChatKit::shared().sent().size() + platform::QQKit::shared().sent().size() + (composing ? 1u : 0u);
    };
    // Type 7 asks for no link, so waiting for one would only run into the deadline.
    if (c.type != 7) {
      ASSERT_TRUE(waitFor([&] { return !requestsTo("getConfLinkToUC").empty(); }));
      ASSERT_TRUE(waitFor([&] { return handedOn() > 0; }));
    }
    settle();  // and nothing more
    const auto body = requestsTo("reservConference").at(0).json();
    EXPECT_EQ(body["action"], "1");
    EXPECT_EQ(body["inviteeList"], (json::array({{{"mobile", ""}, {"name", "演示用户"}, {"email", "me@tvbox.example"}}})));
    EXPECT_EQ(platform::WeChatKit::shared().sent().size(), c.wechat);
    EXPECT_EQ(platform::QQKit::shared().sent().size(), c.qq);
    const bool composing = dynamic_cast<platform::MailComposeViewController*>(driver.presentedController()) != nullptr;
    EXPECT_EQ(composing ? 1u : 0u, c.mail);
    if (c.type == 7) {
      EXPECT_TRUE(requestsTo("getConfLinkToUC").empty());
    }
    if (c.wechat) {
      EXPECT_EQ(platform::WeChatKit::shared().sent()[0].message.title, "邀请您参加:演示用户的会议");
      // The numeric id of the reply travels as its decimal text.
      const auto id = requestsTo("getConfLinkToUC").at(0).json()["conferenceId"];
      ASSERT_TRUE(id.is_string());
      EXPECT_FALSE(id.get<std::string>().empty());
      EXPECT_EQ(id.get<std::string>().find_first_not_of("0123456789"), std::string::npos);
    }
    // A composer left open would still be counted in the next round, where type 7 expects none.
    if (composing) {
      auto* composer = dynamic_cast<platform::MailComposeViewController*>(driver.presentedController());
      composer->finish(platform::MailComposeResult::Cancelled);
    }
    advance(1.0);
    nav->popToRootViewController(false);
  }
}

// Creating and sharing are separate steps: the reservation goes out although QQ is missing, and
// only then does the share report its failure, over the panel.
TEST_F(InviteChooserTest, ShareThatFailsAfterCreationIsShown) {
  auto screen = open(2);  // QQ, not installed
  auto panel = screen->wxQQMailInvite();
  typeSubject(*panel->arrangeView(), "周会");
  ASSERT_TRUE(driver.tap(panel->btnMeetingInvite()));
  ASSERT_TRUE(waitFor([&] { return !requestsTo("reservConference").empty(); }));
  ASSERT_TRUE(waitFor([&] { return platform::ProgressHUD::HUDForView(*panel) != nullptr; }));
  EXPECT_EQ(platform::ProgressHUD::HUDForView(*panel)->detailsLabelText(), "您还没有安装QQ");
  EXPECT_TRUE(platform::QQKit::shared().sent().empty());
}

TEST_F(InviteChooserTest, ShareFailingAfterThePanelWentIsShownOnTheScreenBeneath) {
  platform::WeChatKit::shared().setAppInstalled(true);
  // The failure is expected as an alert on the screen beneath, so the root must be a
  // TCBaseViewController, whose alert() can be asked; the fixture's plain opener is replaced.
  auto home = std::make_shared<TCBaseViewController>();
  nav = std::make_shared<platform::NavigationController>(home);
  window->setRootViewController(nav);
  window->layoutIfNeeded();
  server->reply("POST", "/rest/conference/conference/getConfLinkToUC", Reply::json({{"status", 1}}));
  // The link's reply waits until the panel has gone.
  server->holdReplies("/rest/conference/conference/getConfLinkToUC");
  auto screen = open(3);
  auto panel = screen->wxQQMailInvite();
  typeSubject(*panel->arrangeView(), "周会");
  ASSERT_TRUE(driver.tap(panel->btnMeetingInvite()));
  ASSERT_TRUE(waitFor([&] { return hud() && hud()->labelText() == "会议安排成功"; }));
  advance(2.0);  // the pop after 1 s and its animation
  // Both checks come before the reply is released: the panel must be gone and no alert up yet, so
  // the alert that follows can only stem from the held reply.
  ASSERT_EQ(nav->topViewController(), home);
  ASSERT_EQ(home->alert(), nullptr);
  // The link request's failure is an alert (1003) on the screen beneath.
  server->releaseHeldReplies();
  ASSERT_TRUE(waitFor([&] { return home->alert() != nullptr; }));
  advance(0.5);
  ASSERT_TRUE(driver.alert());
  EXPECT_EQ(driver.alert()->message(), "朗越服务器出了小问题，等等再试…");
  // The failed link request is not repeated.
  EXPECT_EQ(requestsTo("getConfLinkToUC").size(), 1u);
  EXPECT_TRUE(platform::WeChatKit::shared().sent().empty());
}

TEST_F(InviteChooserTest, ChooserStoresTheWayAndShowsItsPanel) {
  // These stored values lead to no panel, so the chooser is shown at once, with nothing loaded and
  // no bar button to bring it up.
  for (std::int64_t stored : {5, -1}) {
    SCOPED_TRACE(stored);
    auto screen = open(stored);
    EXPECT_EQ(screen->title(), "选择邀请方式");
    EXPECT_FALSE(screen->choseView()->isHidden());
    EXPECT_FALSE(screen->navigationItem().rightBarButtonItem());
    EXPECT_TRUE(screen->loaderView()->subviews().empty());
    nav->popToRootViewController(false);
  }

  auto screen = open(0);
  // An ASSERT, because the tiles are indexed further down.
  ASSERT_EQ(screen->choseView()->actions().size(), 4u);
  std::vector<std::string> tiles;
  for (const auto& a : screen->choseView()->actions()) tiles.push_back(a->title());
  EXPECT_EQ(tiles, (std::vector<std::string>{"通讯录", "电话", "QQ", "邮件"}));

  // The bar button slides the chooser up and goes.
  ASSERT_TRUE(driver.tap(screen->btnOther()));
  EXPECT_FALSE(screen->choseView()->isHidden());
  // Read without advancing the clock, so this is the transform as the tap leaves it.
  EXPECT_EQ(screen->choseView()->transform(), platform::Transform::identity());
  EXPECT_FALSE(screen->navigationItem().rightBarButtonItem());
  EXPECT_EQ(screen->title(), "选择邀请方式");

  // "电话": the green panel, stored.
  screen->choseView()->actions()[1]->perform();
  EXPECT_EQ(store().integer("inviteType"), 1);
  EXPECT_EQ(screen->title(), "电话");
  ASSERT_TRUE(screen->mutiCallInvite());
  EXPECT_EQ(screen->mutiCallInvite()->backgroundColor(), platform::Color::green());
  // The contacts panel that open(0) loaded has been replaced, not covered.
  EXPECT_EQ(screen->loaderView()->subviews().size(), 1u);
  EXPECT_TRUE(screen->choseView()->isHidden());
  ASSERT_TRUE(screen->navigationItem().rightBarButtonItem());

  // The same way again rebuilds its panel.
  const auto first = screen->mutiCallInvite();
  screen->choseView()->actions()[1]->perform();
  // Holding the first panel in a shared pointer keeps it alive, so the new one cannot have the
  // same address by chance.
  EXPECT_NE(screen->mutiCallInvite(), first);
  EXPECT_EQ(screen->loaderView()->subviews().size(), 1u);

  // A tap beside the grid hides the chooser and restores the button; the title stays.
  screen->actionShowOtherInvite();
  advance(0.3);
  screen->choseView()->dismiss();
  EXPECT_TRUE(screen->choseView()->isHidden());
  ASSERT_TRUE(screen->navigationItem().rightBarButtonItem());
  // Showing the chooser changed the title, and dismissing it does not change it back, though the
  // phone panel is still loaded.
  EXPECT_EQ(screen->title(), "选择邀请方式");
  EXPECT_TRUE(screen->mutiCallInvite());
}

TEST_F(InviteChooserTest, HomeScreenOpensTheChooserByName) {
  // What the application's entry registers, and how the home screen makes the screen.
  TCScreenRegistry::registerScreen("TCInviteMainViewController",
                                   [] { return std::make_shared<TCInviteMainViewController>(); });
  auto made = TCScreenRegistry::makeScreen("TCInviteMainViewController");
  // The registry is reached through static calls and outlives the test, so the entry is emptied
  // again; the screen already made is not affected.
  TCScreenRegistry::registerScreen("TCInviteMainViewController", {});
  store().remove("inviteType");
  nav->pushViewController(made, true);
  advance(1);
  auto screen = std::dynamic_pointer_cast<TCInviteMainViewController>(nav->topViewController());
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->title(), "通讯录");
  EXPECT_TRUE(screen->contactInviteView());
}

}  // namespace
