#include "app/shell/TCMainViewController.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "app/infra/NSUserDefaultsTCUserDefaults.h"
#include "app/infra/TCHttpUtil.h"
#include "app/shell/TCSideViewController.h"
#include "app/uikit/TCScreenRegistry.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/reachability.h"
#include "platform/foundation/property_list.h"
#include "platform/runloop/main_loop.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/text_field.h"
#include "tests/app/box/services/LogCapture.h"
#include "tests/app/shell/shell_fixture.h"
#include "tests/support/drawn_order.h"
#include "tests/support/hang_deadline.h"
#include "tests/support/nested_json.h"
#include "tests/support/text_seen.h"
#include "tools/conf-server/conf_server.h"
#include "tools/conf-server/rest_routes.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kHistoryPath = "/rest/conference/business/getTimelyconfList";

// The home screen as the side container makes it, with the shared REST layer aimed at the
// fake service.
class HomeScreenTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    auto& store = platform::SettingsStore::standard();
    for (const char* key : {"recentEnterConferecePcode", "pcode1", "confListHistory"}) store.remove(key);
    store.set("userId", platform::PlistValue(std::string("10001")));
    confserver::installRestDefaults(server, {});
    store.set(TCHttpUtil::kBaseUrlSetting, platform::PlistValue(server.baseUrl() + "/rest"));
    TCHttpUtil::sharedHttpUtil().resetServer();
    TCHttpUtil::sharedHttpUtil().setNetworkReachabilityStatus(2);
    scanner->setSelectedPcode(std::nullopt);
  }
  void TearDown() override {
    home.reset();
    side.reset();
    TCHttpUtil::sharedHttpUtil().setNetworkReachabilityStatus(0);
    platform::SettingsStore::standard().remove(TCHttpUtil::kBaseUrlSetting);
    ShellTest::TearDown();
  }
  // Signs in, which makes a new side container with a new home screen.
  void show() {
    side.reset();
    home.reset();
    NSUserDefaultsTCUserDefaults().setIsLogin(true);
    advance(1);
    side = navi->sideViewController();
    ASSERT_NE(side, nullptr);
    window->layoutIfNeeded();
    home = side->homeViewController();
    home->view()->layoutIfNeeded();
  }
  // A point of the window where only the background shows: the left margin.
  platform::Point background() const { return home->viewForGesture()->convertPointToView({15, 300}, nullptr); }
  static bool runUntil(const std::function<bool()>& pred) { return platform::MainLoop::shared().runUntil(pred, duvtest::kHangDeadline); }
  void postReachability(int status) {
    platform::NotificationCenter::defaultCenter().post(platform::Reachability::kChangedNotification, nullptr,
                                                       {{"status", status}});
  }
  std::string hello() const { return platform::localized("你好"); }

  confserver::ConfServer server;
  std::shared_ptr<TCSideViewController> side;
  std::shared_ptr<TCMainViewController> home;
};

TEST_F(HomeScreenTest, LayoutFollowsTheDropDown) {
  show();
  auto avatar = home->avatorImgView();
  auto greeting = home->labelHiMessage();
  auto field = home->autoCompleteField();
  auto button = home->btnEnterMeeting();
  auto root = home->view();
  EXPECT_EQ(root->kind(), "MainScrollView");
  EXPECT_EQ(root->subviews().front(), home->viewForGesture()) << "the gesture view lies beneath everything";

  auto expectClosedLayout = [&] {
    EXPECT_FALSE(avatar->isHidden());
    EXPECT_FALSE(greeting->isHidden());
    EXPECT_EQ(avatar->frame(), (platform::Rect{(375 - 110) / 2.0, 70, 110, 110}));
    EXPECT_DOUBLE_EQ(greeting->frame().minY(), 70 + 110 + 16);
    EXPECT_DOUBLE_EQ(greeting->frame().midX(), 187.5);
    EXPECT_DOUBLE_EQ(field->frame().maxY(), greeting->frame().maxY() + 106);
    EXPECT_EQ(field->frame().height(), 44);
    EXPECT_DOUBLE_EQ(field->frame().minX(), 36);
    EXPECT_DOUBLE_EQ(field->frame().maxX(), 375 - 36);
    EXPECT_DOUBLE_EQ(button->frame().minY(), field->frame().maxY() + 32);
    EXPECT_DOUBLE_EQ(button->frame().height(), 44);
    EXPECT_DOUBLE_EQ(button->frame().minX(), 36);
    EXPECT_DOUBLE_EQ(button->frame().width(), 375 - 72);
  };
  expectClosedLayout();
  const platform::Rect closedField = field->frame();
  EXPECT_DOUBLE_EQ(avatar->layer().cornerRadius, 55);
  EXPECT_DOUBLE_EQ(avatar->layer().borderWidth, 3);
  EXPECT_DOUBLE_EQ(button->layer().cornerRadius, 22);

  // The toggle opens the drop-down: the field moves up to 20, the button follows its bottom.
  ASSERT_TRUE(driver.tap(field->toggleButton()));
  EXPECT_TRUE(field->isDropDownOpen());
  EXPECT_TRUE(avatar->isHidden());
  EXPECT_TRUE(greeting->isHidden());
  EXPECT_DOUBLE_EQ(field->frame().minY(), 20);
  EXPECT_DOUBLE_EQ(field->frame().height(), 44 + 216);
  EXPECT_DOUBLE_EQ(button->frame().minY(), 20 + 260 + 32);
  EXPECT_DOUBLE_EQ(field->frame().minX(), 36);

  ASSERT_TRUE(driver.tap(field->toggleButton()));
  expectClosedLayout();
  EXPECT_EQ(field->frame(), closedField);

  // Typing opens it too, and the side container's tap on the background closes both the
  // keyboard and the drop-down.
  ASSERT_TRUE(driver.type(field->textField(), "1"));
  EXPECT_TRUE(field->isDropDownOpen());
  EXPECT_DOUBLE_EQ(field->frame().minY(), 20);
  ASSERT_TRUE(driver.tapAt(background()));
  EXPECT_FALSE(driver.isKeyboardUp()) << driver.dump() << background().x << "," << background().y;
  EXPECT_FALSE(field->isDropDownOpen());
  expectClosedLayout();
}

TEST_F(HomeScreenTest, GreetingAndAvatarFollowTheStoredProfile) {
  show();
  auto avatar = home->avatorImgView();
  EXPECT_EQ(home->labelHiMessage()->text(), "," + hello());
  const auto placeholder = avatar->image();
  ASSERT_TRUE(placeholder != nullptr);

  NSUserDefaultsTCUserDefaults defaults;
  defaults.setName(platform::PlistValue(std::string("演示用户")));
  EXPECT_EQ(home->labelHiMessage()->text(), "演示用户," + hello()) << "changed at once, without a new screen";
  EXPECT_EQ(home->btnEnterMeeting()->currentTitle(), platform::localized("立即入会"));

  defaults.setIcon_url(platform::PlistValue(server.baseUrl() + "/static/avatar/10001.png"));
  ASSERT_TRUE(runUntil([&] { return avatar->image() != placeholder; })) << "the stored avatar replaces the placeholder";
  EXPECT_GT(avatar->image()->width(), 0);

  // An address that gives no picture leaves the placeholder.
  defaults.setIcon_url(platform::PlistValue(server.baseUrl() + "/static/avatar/none.png"));
  EXPECT_EQ(avatar->image()->name(), placeholder->name());
  platform::MainLoop::shared().runFor(200ms);
  EXPECT_EQ(avatar->image()->name(), placeholder->name());
}

// A name from the service that holds a direction override, a separator or a NUL greets with
// ",你好" after it, in order and on the greeting's one line; the stored name stays as it came.
TEST_F(HomeScreenTest, AStoredNameCannotTurnOrBreakTheGreeting) {
  struct Case {
    const char* what;
    std::string name;
    std::string greeted;  // what the greeting shows before ","
  };
  const std::vector<Case> cases = {
      {"a right-to-left override", "甲\u202E乙丙", "甲乙丙"},
      {"a line separator", "甲\u2028乙丙", "甲 乙丙"},
      {"a NUL", std::string("甲\0乙丙", 10), "甲 乙丙"},
      {"a paragraph separator and a line feed", "甲\u2029乙\n丙", "甲 乙 丙"},
      {"a right-to-left mark", "\u200F甲乙丙", "甲乙丙"},
      {"a name written right to left", "\u0645\u062D\u0645\u062F", "\u200E\u2068\u0645\u062D\u0645\u062F\u2069"},
  };
  show();
  NSUserDefaultsTCUserDefaults defaults;
  auto greeting = home->labelHiMessage();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    defaults.setName(platform::PlistValue(c.name));
    window->layoutIfNeeded();
    EXPECT_EQ(greeting->text(), c.greeted + "," + hello());
    EXPECT_TRUE(duvtest::drawnInOrderOnOneLine(*greeting));
    EXPECT_TRUE(duvtest::lastCharacterShows(*window, *greeting)) << "the greeting shows whole";
    EXPECT_EQ(platform::SettingsStore::standard().string("name"), std::optional<std::string>(c.name))
        << "the stored name stays as it came";
  }
}

// The greeting stays between the passcode field's margins, centred under the avatar: a
// name too long for them is cut at its end, as a label cuts its text; a short one shows whole.
TEST_F(HomeScreenTest, TheGreetingStaysBetweenTheMarginsAndIsCutOnlyWhenTooLong) {
  struct Case {
    const char* name;
    bool whole;
  };
  show();
  NSUserDefaultsTCUserDefaults defaults;
  auto greeting = home->labelHiMessage();
  const double inset = TCMainViewController::kFieldSideInset, width = window->bounds().width();
  for (const Case& c : std::vector<Case>{{"演示用户", true},
                                         {"一个名字非常非常长的用户，一行放不下，还要再长一些才行", false}}) {
    SCOPED_TRACE(c.name);
    defaults.setName(platform::PlistValue(std::string(c.name)));
    window->layoutIfNeeded();
    const platform::Rect frame = greeting->frameInWindow();
    EXPECT_GE(frame.minX(), inset - 1e-6) << platform::toString(frame);
    EXPECT_LE(frame.maxX(), width - inset + 1e-6) << platform::toString(frame);
    EXPECT_NEAR(frame.midX(), home->avatorImgView()->frameInWindow().midX(), 0.5);
    EXPECT_TRUE(duvtest::readsOnScreen(*window, *greeting));
    EXPECT_EQ(duvtest::lastCharacterShows(*window, *greeting), c.whole);
  }
}

TEST_F(HomeScreenTest, JoinNowStoresThePasscodeAndOpensTheScanner) {
  platform::SettingsStore::standard().set("pcode1", platform::PlistValue(std::string("887766")));
  show();
  auto navi = side->naviHomeController();
  {
    LogCapture log;
    ASSERT_TRUE(driver.tap(home->btnEnterMeeting()));
    EXPECT_EQ(scanner->selectedPcode(), std::optional<std::string>("887766")) << "the pre-filled own passcode";
    ASSERT_EQ(navi->viewControllers().size(), 2u);
    EXPECT_EQ(navi->viewControllers().back()->className(), "TBScannerController");
    EXPECT_EQ(TCTVBoxCache::sharedVideoCache().lEnterType(), 0);
    EXPECT_FALSE(TCTVBoxCache::sharedVideoCache().isShowTVBoxMainView());
    EXPECT_EQ(model->commands, std::vector<std::string>{"unBindFromBox 0"});
    EXPECT_TRUE(log.contains("actionEnterMeeting pcode :")) << ::testing::PrintToString(log.lines());
    EXPECT_FALSE(log.contains("887766")) << "the passcode never reaches the log in clear";
  }

  // A cleared field still joins, with an empty passcode.
  navi->popToRootViewController(false);
  ASSERT_TRUE(home->autoCompleteField()->textField()->tapClearButton());
  ASSERT_TRUE(driver.tap(home->btnEnterMeeting()));
  EXPECT_EQ(scanner->selectedPcode(), std::optional<std::string>(""));
  EXPECT_EQ(navi->viewControllers().size(), 2u);
}

TEST_F(HomeScreenTest, WithNothingStoredTheFieldIsEmptyAndTheLastEnteredConferenceWins) {
  // The passcode field always holds a passcode text: with nothing stored, the empty text.
  show();
  EXPECT_EQ(home->autoCompleteField()->selectedPcode(), std::optional<std::string>(""));
  EXPECT_EQ(home->autoCompleteField()->textField()->text(), "");

  // The last entered conference wins over the own passcode for the pre-fill.
  auto& store = platform::SettingsStore::standard();
  store.set("pcode1", platform::PlistValue(std::string("887766")));
  store.set("recentEnterConferecePcode", platform::PlistValue(445566));
  show();
  EXPECT_EQ(home->autoCompleteField()->selectedPcode(), std::optional<std::string>("445566"));
  EXPECT_EQ(home->autoCompleteField()->textField()->text(), "445566");
}

TEST_F(HomeScreenTest, NetworkBannerFollowsReachabilityChanges) {
  show();
  const std::string lost = platform::localized("网络已断开，请检查您的网络设置后重试");
  auto bannerShown = [&] {
    auto banner = home->failureViews().labelErrorMessage();
    return banner && !banner->isHidden() && banner->superview() != nullptr;
  };
  EXPECT_FALSE(bannerShown()) << "the status at creation is not looked at";
  struct Case {
    int status;
    bool shown;
  };
  for (const Case& c : {Case{0, true}, Case{-1, false}, Case{0, true}, Case{2, false}, Case{0, true}, Case{1, false}}) {
    postReachability(c.status);
    advance(1);
    EXPECT_EQ(bannerShown(), c.shown) << c.status;
    if (c.shown) {
      EXPECT_NE(home->failureViews().labelErrorMessage()->text().find(lost), std::string::npos);
    }
  }
  // A status that is not a number changes nothing.
  postReachability(0);
  advance(1);
  platform::NotificationCenter::defaultCenter().post(platform::Reachability::kChangedNotification, nullptr,
                                                     {{"status", std::string("2")}});
  advance(1);
  EXPECT_TRUE(bannerShown());
}

TEST_F(HomeScreenTest, HiddenControlsAndTheNavigationBar) {
  show();
  auto tab = home->tabView();
  ASSERT_TRUE(tab != nullptr);
  EXPECT_TRUE(tab->isHidden());
  EXPECT_FALSE(tab->isVisibleOnScreen());
  EXPECT_EQ(tab->frame().size, (platform::Size{120, 32}));
  EXPECT_EQ(driver.findByText("会议列表"), nullptr);
  EXPECT_TRUE(home->btnRight()->isHidden());
  EXPECT_EQ(driver.findByText(platform::localized("多方通话")), nullptr);
  EXPECT_EQ(home->title(), platform::localized("朗越云会议"));
  EXPECT_EQ(home->navigationItem().rightBarButtonItem()->customView(), home->btnRight());

  // The left button opens and closes the menu.
  auto left = home->navigationItem().leftBarButtonItem()->customView();
  ASSERT_TRUE(left != nullptr);
  ASSERT_TRUE(driver.tap(left));
  EXPECT_FALSE(side->isShowMain());
  side->showMainViewAnimated(false);

  // The tab, were it reachable, opens the schedule screen and keeps it.
  home->didTapTabView(*tab);
  ASSERT_TRUE(home->mainConfListViewController() != nullptr);
  EXPECT_EQ(side->naviHomeController()->viewControllers().back()->className(), "TCMeetingArrangeMentViewController");
  EXPECT_TRUE(platform::KeyboardManager::shared().isToolbarDisabledInClass("TCMainViewController"));
}

TEST_F(HomeScreenTest, AvatarTapOpensTheProfile) {
  show();
  ASSERT_TRUE(driver.tap(home->avatorImgView()));
  EXPECT_EQ(side->naviHomeController()->viewControllers().back()->className(), "TCUserProfileViewController");
}

TEST_F(HomeScreenTest, HistoryIsRefreshedOncePerHomeScreen) {
  show();
  ASSERT_TRUE(runUntil([&] { return platform::SettingsStore::standard().object("confListHistory").has_value(); }));
  EXPECT_EQ(server.requestsTo(kHistoryPath).size(), 1u);
  EXPECT_TRUE(server.requestsTo(kHistoryPath).at(0).json().contains("userId"));

  // Coming back to the screen does not ask again; a new home screen does.
  side->naviHomeController()->pushViewController(std::make_shared<platform::ViewController>(), false);
  side->naviHomeController()->popViewController(false);
  platform::MainLoop::shared().runFor(100ms);
  EXPECT_EQ(server.requestsTo(kHistoryPath).size(), 1u);
  show();
  ASSERT_TRUE(server.waitForRequests(2, duvtest::kHangDeadline));
  EXPECT_EQ(server.requestsTo(kHistoryPath).size(), 2u);
}

// At launch the network's status is not known yet and the REST layer refuses the history:
// the first report of a reachable network asks for it again, and only a refused history is
// asked again.
TEST_F(HomeScreenTest, HistoryRefusedForWantOfANetworkIsAskedAgainOnceReachable) {
  auto reachabilityBecomes = [&](int status) {
    // The monitor tells the REST layer first, then the notification goes out.
    TCHttpUtil::sharedHttpUtil().setNetworkReachabilityStatus(status);
    postReachability(status);
    advance(1);
  };
  auto history = [&] { return server.requestsTo(kHistoryPath).size(); };

  TCHttpUtil::sharedHttpUtil().setNetworkReachabilityStatus(-1);
  show();
  EXPECT_EQ(home->appDataRefreshes(), 1);
  for (int status : {-1, 0}) {
    reachabilityBecomes(status);
    EXPECT_EQ(home->appDataRefreshes(), 1) << "nothing goes out at status " << status;
  }
  reachabilityBecomes(1);
  ASSERT_TRUE(runUntil([&] { return history() == 1; }));
  EXPECT_EQ(home->appDataRefreshes(), 2);
  ASSERT_TRUE(runUntil([&] { return platform::SettingsStore::standard().object("confListHistory").has_value(); }));

  // Once asked, a later change of network asks nothing more.
  reachabilityBecomes(0);
  reachabilityBecomes(2);
  EXPECT_EQ(home->appDataRefreshes(), 2);

  // A home screen made while the network is reachable asks once, at its creation.
  show();
  ASSERT_TRUE(runUntil([&] { return history() == 2; }));
  reachabilityBecomes(1);
  EXPECT_EQ(home->appDataRefreshes(), 1);
}

// A passcode typed while the history is on its way: the open drop-down lists the meeting
// as soon as the reply is stored, without another keystroke.
TEST_F(HomeScreenTest, AnOpenDropDownListsTheHistoryThatComesWhileItIsOpen) {
  server.reply("POST", kHistoryPath,
               confserver::Reply::json({{"status", 0},
                                        {"result", {{{"email", ""}, {"hostName", "老王"}, {"pcode2", "901234"}}}}}));
  TCHttpUtil::sharedHttpUtil().setNetworkReachabilityStatus(-1);
  show();
  auto field = home->autoCompleteField();
  ASSERT_TRUE(driver.type(field->textField(), "9012"));
  ASSERT_TRUE(field->isDropDownOpen());
  EXPECT_TRUE(field->arrFilterDataSource().empty());

  TCHttpUtil::sharedHttpUtil().setNetworkReachabilityStatus(1);
  postReachability(1);
  ASSERT_TRUE(runUntil([&] { return !field->arrFilterDataSource().empty(); }));
  EXPECT_EQ(field->arrFilterDataSource().front().facadName()->string(), "901234(老王的会议)");
  EXPECT_EQ(field->tableViewMain()->numberOfRowsInSection(0), 1);
}

// A history reply of 60 KB nested 30,000 deep fails as a failed request does: the history
// stored before stays, and the passcode field goes on offering it.
TEST_F(HomeScreenTest, AHistoryReplyNestedTooDeepLeavesTheStoredHistoryOffered) {
  const auto before = platform::plistFromJson(
      nlohmann::json::array({{{"email", ""}, {"hostName", "老王"}, {"pcode2", "901234"}}}));
  platform::SettingsStore::standard().set("confListHistory", before);
  server.reply("POST", kHistoryPath,
               confserver::Reply::text(
                   R"({"status":0,"result":)" + duvtest::nestedJson(30000, duvtest::Nesting::Arrays) + "}",
                   "application/json"));
  // The shared transport may still hold calls of earlier tests whose replies were dropped
  // with their loop: the history's call is the one more that show() adds.
  auto* transport = HttpUtil::sharedHttpUtil().manager();
  const std::size_t earlier = transport->outstanding();
  show();
  ASSERT_TRUE(runUntil([&] { return transport->outstanding() <= earlier; }));
  // Failed as a reply that is not JSON: not sent again, nothing stored.
  EXPECT_EQ(server.requestsTo(kHistoryPath).size(), 1u);
  EXPECT_EQ(platform::SettingsStore::standard().object("confListHistory"), before);

  auto field = home->autoCompleteField();
  ASSERT_TRUE(driver.type(field->textField(), "9012"));
  ASSERT_FALSE(field->arrFilterDataSource().empty());
  EXPECT_EQ(field->arrFilterDataSource().front().facadName()->string(), "901234(老王的会议)");
}

TEST_F(HomeScreenTest, DormantInvitationChooserDoesNothingWithoutItsView) {
  show();
  ASSERT_EQ(home->choseView(), nullptr);
  auto rightBefore = home->navigationItem().rightBarButtonItem();
  home->showInvite();
  EXPECT_EQ(home->navigationItem().rightBarButtonItem(), rightBefore);
  EXPECT_FALSE(home->navigationItem().leftBarButtonItem()->customView()->isHidden());
  home->actionDismissInvite();
  advance(1);
  EXPECT_EQ(home->navigationItem().rightBarButtonItem(), rightBefore);

  home->startInviteViewController();
  EXPECT_EQ(side->naviHomeController()->viewControllers().back()->className(), "TCInviteMainViewController");
}

TEST_F(HomeScreenTest, TheTabDoesNotKeepTheHomeScreenAlive) {
  show();
  std::weak_ptr<TCMainViewController> weak = home;
  auto tab = home->tabView();
  home.reset();
  side.reset();
  window->setRootViewController(std::make_shared<platform::ViewController>());
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(tab->delegate(), nullptr);
}

}  // namespace
