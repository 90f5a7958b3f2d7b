/*
 * Calls the WeChat, QQ and mail sharers directly, without the invitation screen, and checks what
 * they hand to their kit or composer. A meeting invitation first asks the service for a link and
 * goes on only when it arrives, so those tests wait; an own-room invitation is built from stored
 * settings and is there when the call returns. Failures go to an optional callback, with code 1002
 * when the share cannot be made on this device and 1003 when the link request is refused. The
 * kits, the outbox and the settings are shared objects, so the tests depend on the fixture
 * resetting them.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <variant>

#include "app/invite/ShareMail.h"
#include "app/invite/ShareQQ.h"
#include "app/invite/ShareWX.h"
#include "app/invite/TCInviteSettings.h"
#include "platform/ui/navigation_controller.h"
#include "tests/app/invite/InviteBackend.h"
#include "tests/support/drawn_order.h"

namespace {

using confserver::Reply;

class SharersTest : public InviteBackendTest {
 protected:
  void SetUp() override {
    InviteBackendTest::SetUp();
    // Must follow the base setup, whose reset of the kits leaves no application installed.
    platform::WeChatKit::shared().setAppInstalled(true);
    platform::QQKit::shared().setAppInstalled(true);
  }
  // Returns a copy of the list, so each call is a new snapshot; keep parts of it by value, not by
  // reference.
  static std::vector<platform::WeChatSendRequest> wechat() { return platform::WeChatKit::shared().sent(); }
  static std::vector<platform::QQSendRequest> qq() { return platform::QQKit::shared().sent(); }
  // Reads the icon from the source tree in binary mode, so that thumbnails can be compared byte
  // for byte. A file that cannot be opened gives an empty string.
  static std::string iconBytes() {
    std::ifstream in(std::string(duvtest::sourceDir()) + "/resources/AppIcon60x60@2x.png", std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  // Collects what the sharers report.
  TCInviteSettings::FailBlock recorder() {
    // The callback appends to this fixture's list, so one list can gather the reports of several
    // sharers.
    return [this](const FailureRecord& f) { failures.push_back(f); };
  }
  // Not emptied by SetUp(), so a test that runs the setup repeatedly has to clear it.
  std::vector<FailureRecord> failures;
};

TEST_F(SharersTest, MeetingInvitationByWeChatAndQQCarriesTheServersLink) {
  ShareWX::shareWX()->sendMeetingInfoByWeixinTitleNamePcode2TimeConfId("周会", "张三", "112233",
                                                                        "03-01 09:00-10:30", "5001");
  // Waiting before QQ starts fixes the order of the link requests: asked[0] below is WeChat's.
  ASSERT_TRUE(waitFor([] { return !wechat().empty(); }));
  ShareQQ::shareQQ()->sendMeetingInfoByQQTitleNamePcode2TimeConfId("周会", "张三", "112233", "03-01 09:00-10:30",
                                                                   "5001");
  ASSERT_TRUE(waitFor([] { return !qq().empty(); }));

  const auto w = wechat().at(0);
  EXPECT_FALSE(w.bText);
  EXPECT_EQ(w.scene, platform::kWeChatSession);
  EXPECT_EQ(w.message.title, "邀请您参加:张三的会议");
  EXPECT_EQ(w.message.description, "时间:03-01 09:00-10:30\n主题:周会");
  EXPECT_EQ(w.message.mediaTagName, "WECHAT_TAG_JUMP_SHOWRANK");
  // Checked with an ASSERT first, since std::get throws when the variant holds another type.
  ASSERT_TRUE(std::holds_alternative<platform::WeChatWebPageObject>(w.message.mediaObject));
  EXPECT_EQ(std::get<platform::WeChatWebPageObject>(w.message.mediaObject).webpageUrl,
            "https://meet.tvbox.example/j/5001");
  // An unreadable icon file would give empty bytes and match an empty thumbnail, so the comparison
  // after this needs a filled one.
  EXPECT_FALSE(iconBytes().empty());
  EXPECT_EQ(w.message.thumbData, iconBytes());

  const auto q = qq().at(0).news;
  EXPECT_EQ(q.title, w.message.title);
  EXPECT_EQ(q.description, w.message.description);
  EXPECT_EQ(q.url, "https://meet.tvbox.example/j/5001");
  EXPECT_EQ(q.previewImageData, iconBytes());

  const auto asked = requestsTo("getConfLinkToUC");
  // Two requests for one meeting: the second sharer asks again and does not reuse the first one's
  // link.
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].json()["name"], "张三");
  EXPECT_EQ(asked[0].json()["pcode"], "112233");
  EXPECT_EQ(asked[0].json()["conferenceId"], "5001");
}

TEST_F(SharersTest, MakingASharerRegistersTheProgramsIdentifiers) {
  // The shared instances were made by whichever test ran first; fresh ones show the step.
  ShareWX wx;
  ShareQQ qq;
  // The settings are empty at this point, so the built-in identifiers are registered.
  EXPECT_EQ(platform::WeChatKit::shared().registeredAppId(), TCInviteSettings::kDefaultWeChatAppId);
  EXPECT_EQ(platform::QQKit::shared().registeredAppId(), TCInviteSettings::kDefaultQQAppId);
  // A stored identifier takes precedence over the built-in one and is picked up by the next sharer
  // that is made.
  store().set(TCInviteSettings::kWeChatAppIdKey, platform::PlistValue("wx-of-this-deployment"));
  ShareWX other;
  EXPECT_EQ(platform::WeChatKit::shared().registeredAppId(), "wx-of-this-deployment");
}

TEST_F(SharersTest, FailedLinkRequestSendsNothingAndReportsOnlyWhenAsked) {
  server->reply("POST", "/rest/conference/conference/getConfLinkToUC", Reply::json({{"status", 50101}}));
  // Called without a callback, so its failure leaves no report; only the third link request shows
  // that it ran.
  ShareWX::shareWX()->sendMeetingInfoByWeixinTitleNamePcode2TimeConfId("周会", "张三", "1", "t", "5001");
  ShareQQ::shareQQ()->sendMeetingInfoByQQTitleNamePcode2TimeConfId("周会", "张三", "1", "t", "5001", recorder());
  ShareMail::sharedMail()->sendMeetingInfoByMailTitleNamePcode2TimeConfId("周会", "张三", "1", "t", "5001",
                                                                          recorder());
  // Waits for both counts, because the two reports alone would not show that all three requests
  // had arrived.
  ASSERT_TRUE(waitFor([&] { return failures.size() == 2 && requestsTo("getConfLinkToUC").size() == 3u; }));
  settle();
  EXPECT_TRUE(wechat().empty());
  EXPECT_TRUE(qq().empty());
  EXPECT_EQ(driver.presentedController(), nullptr);
  for (const auto& f : failures) {
    // The service's status 50101 does not reach the caller, who gets the code 1003 and a fixed
    // text.
    EXPECT_EQ(f.code, 1003);
    EXPECT_EQ(f.message, "朗越服务器出了小问题，等等再试…");
  }
}

TEST_F(SharersTest, OwnRoomInvitationsAreIdenticalAndStartWithTheShareBase) {
  struct Case {
    const char* storedBase;  // the account's `shareBaseUrl`, "" for none
    const char* ourBase;     // our setting, "" for none
    std::string expectedLink;
  };
  const std::vector<Case> cases = {
      {"", "", std::string(TCInviteSettings::kDefaultShareBaseUrl) + "conference/mobile_join/112233"},
      {"", "http://127.0.0.1:9/", "http://127.0.0.1:9/conference/mobile_join/112233"},
      {"https://share.tvbox.example/", "http://127.0.0.1:9/", "https://share.tvbox.example/conference/mobile_join/112233"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expectedLink);
    platform::WeChatKit::shared().reset();
    platform::WeChatKit::shared().setAppInstalled(true);
    platform::WeChatKit::shared().registerApp("wx");
    platform::QQKit::shared().reset();
    platform::QQKit::shared().setAppInstalled(true);
    // The rounds share one store, so the bases of the round before have to be removed.
    store().remove("shareBaseUrl");
    store().remove(TCInviteSettings::kShareBaseUrlKey);
    // Tests the first character, so "" leaves the key absent instead of storing an empty text.
    if (*c.storedBase) store().set("shareBaseUrl", platform::PlistValue(c.storedBase));
    if (*c.ourBase) store().set(TCInviteSettings::kShareBaseUrlKey, platform::PlistValue(c.ourBase));
    ShareWX::shareWX()->wxInvite();
    ShareQQ::shareQQ()->qqInvite();
    // No wait is needed, because own-room invitations are made without asking the service; the
    // check after the loop confirms that no request was sent.
    ASSERT_EQ(wechat().size(), 1u);
    ASSERT_EQ(qq().size(), 1u);
    const auto w = wechat()[0].message;
    const auto q = qq()[0].news;
    EXPECT_EQ(w.title, "朗越云会议");
    EXPECT_EQ(w.description, "邀请您参加:演示用户的会议\r\n参会人密码:112233");
    EXPECT_EQ(std::get<platform::WeChatWebPageObject>(w.mediaObject).webpageUrl, c.expectedLink);
    EXPECT_EQ(q.title, w.title);
    EXPECT_EQ(q.description, w.description);
    EXPECT_EQ(q.url, c.expectedLink);
  }
  EXPECT_TRUE(server->requests().empty());
}

// The name in an invitation is the service's: one holding a direction override, a line
// separator or a NUL leaves the invitation's words in order on their line, in the shares and
// the mail alike; the link request sends the name as it is stored.
TEST_F(SharersTest, AnInvitationsWordsStayInOrderWhateverTheName) {
  struct Case {
    std::string name, shown;
  };
  // The direction override is dropped, while the line separator and the NUL each become a space.
  // The last name needs its length spelled out: three characters of 3 bytes plus the NUL make 10,
  // and without it the string would end at the NUL.
  const std::vector<Case> cases = {
      {"张\u202E三丰", "张三丰"}, {"张\u2028三丰", "张 三丰"}, {std::string("张\0三丰", 10), "张 三丰"}};
  const platform::Font font = platform::Font::systemFontOfSize(17);
  // Counts the messages read so far, since the kit is not reset between rounds. A round adds two,
  // one with a link and one for the own room, so the third round reads numbers 4 and 5.
  std::size_t shared = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    ShareWX::shareWX()->sendMeetingInfoByWeixinTitleNamePcode2TimeConfId("周会", c.name, "112233", "09:00", "5001");
    ASSERT_TRUE(waitFor([&] { return wechat().size() == shared + 1; }));
    const std::string title = wechat().at(shared++).message.title;
    EXPECT_EQ(title, "邀请您参加:" + c.shown + "的会议");
    EXPECT_TRUE(duvtest::drawnInOrderOnOneLine(title, font));
    EXPECT_EQ(requestsTo("getConfLinkToUC").back().json()["name"], c.name) << "the request sends the name as stored";

    // The own-room invitation takes the name from the settings, not from an argument.
    store().set("name", platform::PlistValue(c.name));
    ShareWX::shareWX()->wxInvite();
    ASSERT_EQ(wechat().size(), shared + 1);
    const std::string description = wechat().at(shared++).message.description;
    // The description goes on with the passcode after "\r\n", so only the part with the name is
    // measured as one line.
    const std::string firstLine = description.substr(0, description.find("\r\n"));
    EXPECT_EQ(firstLine, "邀请您参加:" + c.shown + "的会议");
    EXPECT_TRUE(duvtest::drawnInOrderOnOneLine(firstLine, font));

    const std::string body = ShareMail::meetingBody("周会", c.name, "112233", "09:00", "https://m.example/");
    const std::string opening = body.substr(0, body.find("<br />"));
    EXPECT_EQ(opening, c.shown + "邀请您参加会议，");
    EXPECT_TRUE(duvtest::drawnInOrderOnOneLine(opening, font));
  }
}

// Each case spoils one condition and then shares. All of them must be refused before the service
// is asked, which the check for no requests covers; an empty name is refused with the same text as
// a missing pcode2.
TEST_F(SharersTest, SharesThatCannotBeMadeSendNothingAndSayWhy) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::function<void(TCInviteSettings::FailBlock)> share;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"no pcode2", [] { store().remove("pcode2"); }, [](auto f) { ShareWX::shareWX()->wxInvite(f); },
       "没有会议室的用户名或参会人密码，无法邀请"},
      {"empty name", [] { store().set("name", platform::PlistValue("")); },
       [](auto f) { ShareQQ::shareQQ()->qqInvite(f); }, "没有会议室的用户名或参会人密码，无法邀请"},
      {"no QQ", [] { platform::QQKit::shared().setAppInstalled(false); },
       [](auto f) { ShareQQ::shareQQ()->qqInvite(f); }, "您还没有安装QQ"},
      {"no WeChat", [] { platform::WeChatKit::shared().setAppInstalled(false); },
       [](auto f) { ShareWX::shareWX()->sendMeetingInfoByWeixinTitleNamePcode2TimeConfId("a", "b", "c", "d", "e", f); },
       "您还没有安装微信"},
      {"no WeChat, free form", [] { platform::WeChatKit::shared().setAppInstalled(false); },
       [](auto f) { ShareWX::shareWX()->shareWXTitleDescriptionClickUrlInScene("a", "b", "c", 1, f); },
       "您还没有安装微信"},
      {"no mail account", [] { platform::MailOutbox::shared().setHasMailAccount(false); },
       [](auto f) { ShareMail::sharedMail()->sendMeetingInfoByMailTitleNamePcode2TimeConfId("a", "b", "c", "d", "e", f); },
       "无法发送邮件，请先设置邮件账户"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Sets the fixture up anew for each case, so that a setting or application taken away in one
    // does not spoil the next.
    SetUp();
    c.arrange();
    c.share({});  // silent without a callback
    c.share(recorder());
    settle();
    EXPECT_TRUE(wechat().empty());
    EXPECT_TRUE(qq().empty());
    EXPECT_EQ(driver.presentedController(), nullptr);
    EXPECT_TRUE(server->requests().empty());
    // Two shares were tried but one report is expected, that of the call with the recorder.
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].code, 1002);
    EXPECT_EQ(failures[0].message, c.text);
    failures.clear();
    TearDown();
  }
  // The last round has already torn the fixture down, and gtest calls TearDown() once more after
  // the body, so it is set up again for that.
  SetUp();
}

TEST_F(SharersTest, ApplicationContentMessageGoesToTheSceneGivenAndFreeFormLinksMayBeAbsent) {
  ShareWX::shareWX()->shareWXTitleDescriptionClickUrlInScene("下载", "客户端", "https://d.example/", 1);
  ShareWX::shareWX()->shareTitleDescriptionTmpClickUrlTmp("t", "d", std::nullopt);
  ShareQQ::shareQQ()->shareTitleDescriptionTmpClickUrlTmp("t", "d", std::nullopt);
  // These shares carry the link they are given, if any, so they are in the kits' lists without a
  // wait.
  ASSERT_EQ(wechat().size(), 2u);
  const auto app = wechat()[0];
  EXPECT_EQ(app.scene, 1);
  EXPECT_EQ(app.message.title, "下载");
  EXPECT_EQ(app.message.messageExt, "这是第三方带的测试字段");
  EXPECT_EQ(app.message.messageAction, "<action>dotaliTest</action>");
  // Unlike a meeting invitation, this message carries no media tag.
  EXPECT_FALSE(app.message.mediaTagName.has_value());
  EXPECT_EQ(app.message.thumbData, iconBytes());
  const auto ext = std::get<platform::WeChatAppExtendObject>(app.message.mediaObject);
  EXPECT_EQ(ext.extInfo, "<xml>extend info</xml>");
  EXPECT_EQ(ext.url, "https://d.example/");
  // One NUL byte, built by count because the literal "\0" would convert to an empty string.
  EXPECT_EQ(ext.fileData, std::string(1, '\0'));
  // An absent link stays absent and does not turn into an empty text.
  EXPECT_EQ(std::get<platform::WeChatWebPageObject>(wechat()[1].message.mediaObject).webpageUrl, std::nullopt);
  ASSERT_EQ(qq().size(), 1u);
  EXPECT_EQ(qq()[0].news.url, std::nullopt);
}

// Gives the window a navigation controller as its root, because the mail composer is presented on
// the root and the tests look for it there.
class ShareMailTest : public SharersTest {
 protected:
  void SetUp() override {
    SharersTest::SetUp();
    root = std::make_shared<platform::NavigationController>(std::make_shared<platform::ViewController>());
    window->setRootViewController(root);
    window->layoutIfNeeded();
  }
  // Null when nothing is presented and also when the root presents some other controller. Ask
  // again after a dismissal, as the pointer does not keep the composer alive.
  platform::MailComposeViewController* composer() {
    return dynamic_cast<platform::MailComposeViewController*>(root->presentedViewController());
  }
  std::shared_ptr<platform::NavigationController> root;
};

// Goes through the four endings in turn. An ending that left the composer up would also stop the
// next round, since a root that already presents something gets no new composer.
TEST_F(ShareMailTest, InvitationOpensTheComposerOnTheRootAndEveryEndingDismissesIt) {
  for (auto result : {platform::MailComposeResult::Sent, platform::MailComposeResult::Saved,
                      platform::MailComposeResult::Cancelled, platform::MailComposeResult::Failed}) {
    SCOPED_TRACE(platform::toString(result));
    ShareMail::sharedMail()->sendMeetingInfoByMailTitleNamePcode2TimeConfId("周会", "张三", "112233", "09:00",
                                                                            "5001");
    ASSERT_TRUE(waitFor([&] { return composer() != nullptr; }));
    // Refers into the open composer, so it is read before finish() is called.
    const auto& draft = composer()->draft();
    EXPECT_TRUE(draft.toRecipients.empty());
    EXPECT_EQ(draft.subject, "邀请您参加会议");
    EXPECT_TRUE(draft.bodyIsHTML);
    EXPECT_EQ(draft.body, std::string("张三邀请您参加会议，<br />主题：周会<br />时间:09:00<br />会议密码:") +
                              "<a href=\"https://meet.tvbox.example/j/5001\">112233</a><br />电话入会:" +
                              TCInviteSettings::kDefaultDialInNumber);
    // Sent needs a recipient, which the user types in.
    if (result == platform::MailComposeResult::Sent) composer()->setToRecipients({"guest@example.com"});
    composer()->finish(result);
    // Lets the dismissal run to its end before the root is checked.
    advance(1);
    EXPECT_EQ(root->presentedViewController(), nullptr);
  }
  // The outbox keeps a draft for each ending, cancelled and failed ones included.
  EXPECT_EQ(platform::MailOutbox::shared().drafts().size(), 4u);
}

TEST_F(ShareMailTest, BodyEscapesEveryValueAndLinksOnlyWebAddresses) {
  // Shows that the dial-in number is escaped as well, although it comes from a setting: it appears
  // as &lt;400&gt;.
  store().set(TCInviteSettings::kDialInNumberKey, platform::PlistValue("<400>"));
  struct Case {
    std::string link;
    std::string passcode;  // as it shows in the body
  };
  // The passcode becomes a link only for http and https addresses, whatever the case of the
  // scheme; otherwise it stays plain text. In the first address & turns into &amp; and the quotes
  // into &quot;, so the href attribute keeps its bounds.
  const std::vector<Case> cases = {
      {"https://m.example/j?a=1&b=\"x\"", "<a href=\"https://m.example/j?a=1&amp;b=&quot;x&quot;\">1&lt;2</a>"},
      {"HTTP://m.example/", "<a href=\"HTTP://m.example/\">1&lt;2</a>"},
      {"javascript:alert(1)", "1&lt;2"},
      {"\" onclick=\"x", "1&lt;2"},
      {"ftp://m.example/", "1&lt;2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    // The body is built by a static function from its arguments and the settings, so no composer
    // or server reply is involved.
    EXPECT_EQ(ShareMail::meetingBody("<i>周会</i>", "<b>张三</b>", "1<2", "9 & 10", c.link),
              "&lt;b&gt;张三&lt;/b&gt;邀请您参加会议，<br />主题：&lt;i&gt;周会&lt;/i&gt;<br />时间:9 &amp; 10"
              "<br />会议密码:" +
                  c.passcode + "<br />电话入会:&lt;400&gt;");
  }
}

TEST_F(ShareMailTest, NoComposerWhenTheRootAlreadyPresentsOne) {
  // Any controller will do to occupy the root; presenting it without animation makes it count at
  // once.
  ASSERT_TRUE(root->presentViewController(std::make_shared<platform::ViewController>(), false));
  ShareMail::sharedMail()->actionMailMessage("s", "b", recorder());
  // The refusal is reported before the call returns, so there is nothing to wait for.
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].code, 1002);
  EXPECT_EQ(composer(), nullptr);
}

}  // namespace
