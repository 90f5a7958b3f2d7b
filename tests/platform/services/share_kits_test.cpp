/*
 * Sends share messages through the WeChat and QQ kits, directly and with console commands, and
 * checks what each kit records and returns. Both kits are shared objects, so a send made in the
 * test body can be listed by a console command run afterwards, and the fixture resets them around
 * each test. The last test posts its send to the main loop, so that the command has to wait for
 * it.
 */
#include "platform/services/share_kits.h"

#include <sstream>

#include <gtest/gtest.h>

#include "platform/runloop/main_loop.h"
#include "platform/ui/console.h"
#include "tests/platform/ui/ui_fixture.h"

namespace platform {
namespace {

// Resets both kits before and after each test, since their switches, registrations and recorded
// messages would otherwise reach the next one.
class ShareKitsTest : public testing::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    WeChatKit::shared().reset();
    QQKit::shared().reset();
  }
  void TearDown() override {
    WeChatKit::shared().reset();
    QQKit::shared().reset();
    UiTest::TearDown();
  }
  // Each call makes a new console over the script, while the kits keep their state from one call
  // to the next. The result is the console's status, 0 when the commands succeed and 1 when one
  // fails.
  static int run(const std::string& script, std::ostringstream& out) {
    std::istringstream in(script);
    Console console(in, out);
    addShareCommands(console);
    return console.run();
  }
};

TEST_F(ShareKitsTest, EverySendIsRecordedWholeAndSaysWhetherItWouldArrive) {
  WeChatSendRequest page;
  page.message.title = "t";
  page.message.description = "d\nline";
  // The length is given because the data holds a zero byte: built from the literal alone, the
  // string would end after 4 bytes instead of 6.
  page.message.thumbData = std::string("\x89PNG\0x", 6);
  page.message.mediaTagName = "TAG";
  page.message.mediaObject = WeChatWebPageObject{"https://a.example/"};
  WeChatSendRequest app = page;
  app.scene = kWeChatTimeline;
  app.message.mediaTagName.reset();
  app.message.messageExt = "ext";
  app.message.mediaObject = WeChatAppExtendObject{"<xml/>", std::nullopt, std::string(1, '\0')};

  struct Case {
    bool installed;
    bool registered;
    bool arrives;
  };
  // All four combinations of installed and registered; a message arrives only when both hold.
  for (const Case c : {Case{false, false, false}, Case{true, false, false}, Case{false, true, false},
                       Case{true, true, true}}) {
    WeChatKit::shared().reset();
    QQKit::shared().reset();
    WeChatKit::shared().setAppInstalled(c.installed);
    QQKit::shared().setAppInstalled(c.installed);
    if (c.registered) {
      EXPECT_TRUE(WeChatKit::shared().registerApp("wx1"));
      EXPECT_TRUE(QQKit::shared().createOAuth("100"));
    }
    EXPECT_EQ(WeChatKit::shared().sendReq(page), c.arrives);
    EXPECT_EQ(WeChatKit::shared().sendReq(app), c.arrives);
    const auto qqResult = QQKit::shared().sendReq({{std::nullopt, "t", "d", "img"}});
    // A missing application is reported ahead of a missing registration, so the case with neither
    // expects NotInstalled.
    EXPECT_EQ(qqResult, !c.installed ? QQSendResult::NotInstalled
                                     : (c.registered ? QQSendResult::Sent : QQSendResult::NotRegistered));
    // Both requests are listed in every case, also where sendReq returned false. The comparison
    // covers the whole request, including the zero bytes.
    EXPECT_EQ(WeChatKit::shared().sent(), (std::vector{page, app}));
    ASSERT_EQ(QQKit::shared().sent().size(), 1u);
    EXPECT_EQ(QQKit::shared().sent()[0].news.previewImageData, "img");
  }
  // The last case above registered both kits. An empty id is refused and leaves the earlier one in
  // place.
  EXPECT_FALSE(WeChatKit::shared().registerApp(""));
  EXPECT_EQ(WeChatKit::shared().registeredAppId(), "wx1");
  EXPECT_FALSE(QQKit::shared().createOAuth(""));
  EXPECT_EQ(QQKit::shared().registeredAppId(), "100");
}

TEST_F(ShareKitsTest, ConsoleSwitchesTheApplicationsAndListsEveryMessage) {
  std::ostringstream out;
  EXPECT_EQ(run("share wechat on\nshare qq on\n", out), 0) << out.str();
  EXPECT_TRUE(WeChatKit::shared().isAppInstalled());
  EXPECT_TRUE(QQKit::shared().isAppInstalled());
  EXPECT_EQ(run("share qq off\n", out), 0);
  EXPECT_FALSE(QQKit::shared().isAppInstalled());

  std::ostringstream empty;
  EXPECT_EQ(run("share sent\n", empty), 0);
  EXPECT_NE(empty.str().find("(no message)"), std::string::npos);

  WeChatSendRequest page;
  page.message.title = "邀请";
  // The listing keeps a message on one line: the carriage return is written as \x0d and the line
  // feed as \n.
  page.message.description = "a\r\nb";
  page.message.mediaObject = WeChatWebPageObject{"https://a.example/"};
  WeChatKit::shared().sendReq(page);
  QQKit::shared().sendReq({{"https://q.example/", "QQ标题", "说明", ""}});
  std::ostringstream listed;
  EXPECT_EQ(run("share sent\n", listed), 0);
  EXPECT_NE(listed.str().find("wechat scene 0: 邀请 | a\\x0d\\nb | page https://a.example/"), std::string::npos)
      << listed.str();
  EXPECT_NE(listed.str().find("qq news: QQ标题 | 说明 | https://q.example/"), std::string::npos) << listed.str();

  // An unknown switch word, an unknown kit and a text that no message holds: each line must fail
  // by itself, with its own console and output.
  for (const char* line : {"share wechat maybe\n", "share fax on\n", "share sent 不在 0\n"}) {
    SCOPED_TRACE(line);
    std::ostringstream failed;
    EXPECT_EQ(run(line, failed), 1);
    EXPECT_NE(failed.str().find("! "), std::string::npos);
  }
  // Still on from the first script, so the refused "maybe" changed nothing.
  EXPECT_TRUE(WeChatKit::shared().isAppInstalled());
}

// A message handed over on a later turn of the loop (when the reply it waits for came) is
// waited for; one that never comes fails, naming the text.
TEST_F(ShareKitsTest, SentWithATextWaitsForTheMessageWhileTheLoopTurns) {
  // Posting only queues the send. The message does not exist when the command starts, and the
  // command finds it only by letting the loop turn.
  MainLoop::shared().post([] { QQKit::shared().sendReq({{"https://q.example/", "稍后", "说明", ""}}); });
  std::ostringstream awaited;
  EXPECT_EQ(run("share sent 稍后 5\n", awaited), 0) << awaited.str();
  EXPECT_NE(awaited.str().find("qq news: 稍后 | 说明"), std::string::npos) << awaited.str();

  std::ostringstream missing;
  EXPECT_EQ(run("share sent 从未 0.2\n", missing), 1);
  EXPECT_NE(missing.str().find("! no message holding 从未 was sent"), std::string::npos) << missing.str();
}

}  // namespace
}  // namespace platform
