/*
 * Drives the feedback screen as a user would, by typing and tapping, and checks the outcome in
 * three places: the request at a fake server, the HUD or alert on screen, and the navigation
 * stack. Network replies are awaited by running the main loop until a condition holds, while timed
 * effects such as the delayed pop are reached with advance(). The REST helper and the settings
 * store are shared by the whole process, so the fixture points them at its own server before the
 * screen is made and resets the base address afterwards.
 */
#include "app/shell/TCFeedbackViewController.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "app/infra/TCHttpUtil.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/property_list.h"
#include "platform/runloop/main_loop.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/button.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/progress_hud.h"
#include "tests/app/uikit/uikit_fixture.h"
#include "tests/support/hang_deadline.h"
#include "tools/conf-server/conf_server.h"
#include "tools/conf-server/rest_routes.h"

namespace {

using namespace std::chrono_literals;
using confserver::Reply;

// Holds the full path, including the "/rest" that SetUp puts into the base address, because the
// server looks requests up by full path.
constexpr const char* kUploadPath = "/rest/account/mobile/uploadBugFiles";

// The feedback screen pushed over a root screen, with the shared REST layer aimed at the
// fake service.
class FeedbackScreenTest : public UikitTest {
 protected:
  // The base address is stored before resetServer() and the screen is created last, so it starts
  // with all of this in place. The user id stored here is the one the sent report must carry.
  void SetUp() override {
    UikitTest::SetUp();
    auto& store = platform::SettingsStore::standard();
    store.set("userId", platform::PlistValue(std::string("10001")));
    confserver::installRestDefaults(server, {});
    store.set(TCHttpUtil::kBaseUrlSetting, platform::PlistValue(server.baseUrl() + "/rest"));
    TCHttpUtil::sharedHttpUtil().resetServer();
    TCHttpUtil::sharedHttpUtil().setNetworkReachabilityStatus(2);
    root = std::make_shared<platform::ViewController>();
    navi = std::make_shared<platform::NavigationController>(root);
    window->setRootViewController(navi);
    feedback = std::make_shared<TCFeedbackViewController>();
    navi->pushViewController(feedback, false);
    window->layoutIfNeeded();
  }
  void TearDown() override {
    TCHttpUtil::sharedHttpUtil().setNetworkReachabilityStatus(0);
    // The address belongs to a server that is destroyed with this fixture, so it must not stay in
    // the shared store.
    platform::SettingsStore::standard().remove(TCHttpUtil::kBaseUrlSetting);
    UikitTest::TearDown();
  }
  // Callers assert the result, so a reply that never comes fails the test at the deadline instead
  // of hanging it.
  static bool runUntil(const std::function<bool()>& pred) { return platform::MainLoop::shared().runUntil(pred, duvtest::kHangDeadline); }
  std::shared_ptr<platform::ProgressHUD> hud() const { return platform::ProgressHUD::HUDForView(*window); }

  // Declared before the controllers, so it is destroyed after them.
  confserver::ConfServer server;
  std::shared_ptr<platform::ViewController> root;
  std::shared_ptr<platform::NavigationController> navi;
  std::shared_ptr<TCFeedbackViewController> feedback;
};

TEST_F(FeedbackScreenTest, SubmitIsEnabledOnlyWhileThereIsText) {
  auto button = feedback->btnSubmit();
  EXPECT_EQ(feedback->title(), platform::localized("问题反馈"));
  EXPECT_EQ(feedback->textView()->placeholder(), platform::localized("你的宝贵意见，就是我们改进的方向"));
  EXPECT_FALSE(button->isEnabled());
  EXPECT_FALSE(driver.tap(button)) << "a disabled button cannot be tapped";
  EXPECT_EQ(server.requestsTo(kUploadPath).size(), 0u);

  ASSERT_TRUE(driver.type(feedback->textView(), "a"));
  EXPECT_TRUE(button->isEnabled());
  // One deletion empties the one-letter text, which shows that the button follows deletions as
  // well as typing.
  ASSERT_TRUE(feedback->textView()->deleteBackward());
  EXPECT_FALSE(button->isEnabled()) << "emptied again";
  ASSERT_TRUE(driver.type(feedback->textView(), "扫码后无法入会"));
  EXPECT_TRUE(button->isEnabled());

  // Layout: the text a third of the screen high under a 10-point gap, the button 20 under it.
  const auto text = feedback->textView()->frame();
  const auto view = feedback->view()->bounds();
  EXPECT_DOUBLE_EQ(text.minY(), 10);
  EXPECT_DOUBLE_EQ(text.height(), 0.3 * view.height());
  EXPECT_DOUBLE_EQ(button->frame().minY(), text.maxY() + 20);
  // On a view 375 points wide the button is 337.5 wide, with 18.75 left on each side.
  EXPECT_DOUBLE_EQ(button->frame().width(), 0.9 * view.width());
  EXPECT_DOUBLE_EQ(button->frame().midX(), view.midX());
}

TEST_F(FeedbackScreenTest, ASentReportSaysSoAndPopsASecondLater) {
  ASSERT_TRUE(driver.type(feedback->textView(), "扫码后无法入会"));
  ASSERT_TRUE(driver.tap(feedback->btnSubmit()));
  EXPECT_FALSE(driver.isKeyboardUp());
  ASSERT_NE(hud(), nullptr);
  EXPECT_EQ(hud()->labelText(), "提交中...");

  // Waits for the success text rather than for the request, since the request reaches the server
  // before its reply is handled here.
  ASSERT_TRUE(runUntil([&] { return feedback->hud()->detailsLabelText() == "提交成功"; }));
  const auto requests = server.requestsTo(kUploadPath);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].json(), (nlohmann::json{{"userId", "10001"}, {"description", "扫码后无法入会"}}));
  EXPECT_EQ(feedback->hud()->mode(), platform::ProgressHUDMode::CustomView);

  // The two steps bracket the delay: at 0.9 s the screen must still be on top, at 1.1 s it must be
  // gone.
  advance(0.9);
  EXPECT_EQ(navi->topViewController(), feedback);
  advance(0.2);
  EXPECT_EQ(navi->topViewController(), root) << "popped 1.0 s after the success";
  advance(1);
  EXPECT_FALSE(feedback->hud()->isShowing());
}

TEST_F(FeedbackScreenTest, AFailedReportKeepsTheText) {
  // Covers a reply that arrives with a failing status and a connection closed with no reply; both
  // must end in the same alert.
  for (const auto& reply : {Reply::json({{"status", 50001}}), Reply::closeWithoutReply()}) {
    server.reply("POST", kUploadPath, reply);
    // Without this the second round would type after the text kept from the first and give
    // "无法入会无法入会".
    feedback->textView()->setText("");
    ASSERT_TRUE(driver.type(feedback->textView(), "无法入会"));
    ASSERT_TRUE(driver.tap(feedback->btnSubmit()));
    ASSERT_TRUE(runUntil([&] { return driver.alert() != nullptr; }));
    EXPECT_EQ(driver.alert()->message(), platform::localized("朗越服务器出了小问题，等等再试…"));
    EXPECT_FALSE(feedback->hud()->isShowing());
    EXPECT_EQ(feedback->textView()->text(), "无法入会");
    EXPECT_TRUE(feedback->btnSubmit()->isEnabled()) << "the report can be sent again";
    // An alert left up would satisfy the next round's wait before its own reply had come.
    driver.alert()->dismissWithoutAction(false);
    // Longer than the one-second delay of the success case, so a pop scheduled by mistake would
    // show.
    advance(2);
    EXPECT_EQ(navi->topViewController(), feedback);
  }
}

TEST_F(FeedbackScreenTest, AScreenGoneBeforeThePopIsNotPopped) {
  ASSERT_TRUE(driver.type(feedback->textView(), "x"));
  ASSERT_TRUE(driver.tap(feedback->btnSubmit()));
  ASSERT_TRUE(runUntil([&] { return feedback->hud()->detailsLabelText() == "提交成功"; }));
  // The user leaves at once and opens another screen; the late pop must not take it away.
  navi->popViewController(false);
  auto next = std::make_shared<platform::ViewController>();
  navi->pushViewController(next, false);
  // Once the test drops its own reference, the weak pointer expires only if neither the stack nor
  // the pending pop still owns the screen.
  std::weak_ptr<TCFeedbackViewController> weak = feedback;
  feedback.reset();
  advance(2);
  EXPECT_EQ(navi->topViewController(), next);
  EXPECT_TRUE(weak.expired()) << "the delayed pop does not keep the screen";
}

}  // namespace
