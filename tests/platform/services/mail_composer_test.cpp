#include "platform/services/mail_composer.h"

#include <sstream>

#include <gtest/gtest.h>

#include "platform/foundation/bundle.h"
#include "platform/services/mail_console.h"
#include "platform/ui/console.h"
#include "platform/ui/renderer.h"
#include "platform/ui/text_field.h"

#include "tests/platform/ui/ui_fixture.h"
#include "tests/support/test_paths.h"

namespace platform {
namespace {

// Hears the result and dismisses the composer, as a screen would.
class Listener : public MailComposeViewControllerDelegate {
 public:
  std::vector<MailComposeResult> results;
  void mailComposeControllerDidFinishWithResult(MailComposeViewController& c, MailComposeResult r,
                                                const std::optional<std::string>&) override {
    results.push_back(r);
    c.dismissViewController(false);
  }
};

class MailComposerTest : public testing::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    // The composer's captions and buttons are the system's texts, in Chinese as shipped.
    resources_ = Bundle::main().resourcePath();
    Bundle::main().setResourcePath(std::string(duvtest::sourceDir()) + "/resources");
    MailOutbox::shared().clear();
    MailOutbox::shared().setHasMailAccount(true);
    page = std::make_shared<ViewController>();
    window->setRootViewController(page);
    listener = std::make_shared<Listener>();
  }
  void TearDown() override {
    MailOutbox::shared().setHasMailAccount(true);
    Bundle::main().setResourcePath(resources_);
    UiTest::TearDown();
  }
  std::shared_ptr<MailComposeViewController> present() {
    auto mail = std::make_shared<MailComposeViewController>();
    mail->setMailComposeDelegate(listener);
    mail->setToRecipients({"a@example.com", "b@example.com"});
    mail->setCcRecipients({"c@example.com"});
    mail->setSubject("周会");
    mail->setMessageBodyIsHTML("<p>见附件</p>", true);
    mail->addAttachmentDataMimeTypeFileName("PDF", "application/pdf", "agenda.pdf");
    page->presentViewController(mail, false);
    return mail;
  }
  std::shared_ptr<ViewController> page;
  std::shared_ptr<Listener> listener;

 private:
  std::string resources_;
};

TEST_F(MailComposerTest, SentDraftIsRecordedWithItsFields) {
  auto mail = present();
  ASSERT_EQ(driver.presentedController(), mail.get());
  EXPECT_NE(dynamic_cast<TextField*>(driver.findByText("a@example.com, b@example.com").get()), nullptr) << driver.dump();
  EXPECT_NE(driver.findByText("主题: 周会"), nullptr);
  ASSERT_TRUE(driver.tapText("发送"));
  EXPECT_EQ(listener->results, std::vector{MailComposeResult::Sent});
  EXPECT_EQ(driver.presentedController(), nullptr);
  auto sent = MailOutbox::shared().sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].toRecipients, (std::vector<std::string>{"a@example.com", "b@example.com"}));
  EXPECT_EQ(sent[0].ccRecipients, std::vector<std::string>{"c@example.com"});
  EXPECT_EQ(sent[0].subject, "周会");
  EXPECT_EQ(sent[0].body, "<p>见附件</p>");
  EXPECT_TRUE(sent[0].bodyIsHTML);
  ASSERT_EQ(sent[0].attachments.size(), 1u);
  EXPECT_EQ(sent[0].attachments[0].fileName, "agenda.pdf");
  mail->finish(MailComposeResult::Failed);
  EXPECT_EQ(listener->results.size(), 1u) << "a composer finishes once";
}

TEST_F(MailComposerTest, EachOtherEndingReachesTheDelegateAndSendsNothing) {
  struct Case {
    const char* how;
    MailComposeResult expected;
  };
  for (const Case& c : {Case{"取消", MailComposeResult::Cancelled}, Case{"saved", MailComposeResult::Saved},
                        Case{"failed", MailComposeResult::Failed}}) {
    SCOPED_TRACE(c.how);
    listener->results.clear();
    auto mail = present();
    if (c.expected == MailComposeResult::Cancelled) {
      ASSERT_TRUE(driver.tapText("取消"));
    } else {
      mail->finish(c.expected);
    }
    EXPECT_EQ(listener->results, std::vector{c.expected});
    EXPECT_EQ(driver.presentedController(), nullptr);
  }
  EXPECT_TRUE(MailOutbox::shared().sent().empty());
  EXPECT_EQ(MailOutbox::shared().drafts().size(), 3u);
}

TEST_F(MailComposerTest, CanSendMailFollowsTheAccountSwitch) {
  EXPECT_TRUE(MailComposeViewController::canSendMail());
  MailOutbox::shared().setHasMailAccount(false);
  EXPECT_FALSE(MailComposeViewController::canSendMail());
}

TEST_F(MailComposerTest, ConsoleSwitchesTheAccountAndFinishesTheComposerOnScreen) {
  auto run = [](const std::string& script, std::ostringstream& out) {
    std::istringstream in(script);
    Console console(in, out);
    addMailCommands(console);
    return console.run();
  };
  std::ostringstream out;
  EXPECT_EQ(run("mail account off\n", out), 0) << out.str();
  EXPECT_FALSE(MailComposeViewController::canSendMail());
  EXPECT_EQ(run("mail account on\n", out), 0);
  EXPECT_TRUE(MailComposeViewController::canSendMail());

  present();
  std::ostringstream sent;
  EXPECT_EQ(run("mail finish sent\nmail outbox\n", sent), 0) << sent.str();
  EXPECT_EQ(listener->results, std::vector{MailComposeResult::Sent});
  EXPECT_EQ(driver.presentedController(), nullptr);
  EXPECT_NE(sent.str().find("sent: to a@example.com, b@example.com | 周会 | <p>见附件</p>"), std::string::npos)
      << sent.str();

  // Nothing to finish, an unknown ending and an unknown verb each fail and change nothing.
  for (const char* line : {"mail finish sent\n", "mail finish later\n", "mail send\n", "mail account maybe\n"}) {
    SCOPED_TRACE(line);
    std::ostringstream failed;
    EXPECT_EQ(run(line, failed), 1);
    EXPECT_NE(failed.str().find("! "), std::string::npos) << failed.str();
  }
  EXPECT_EQ(listener->results.size(), 1u);
  EXPECT_EQ(MailOutbox::shared().drafts().size(), 1u);
  EXPECT_TRUE(MailComposeViewController::canSendMail());
}

// The recipients are fields a person fills: what is typed there is what the draft records,
// and the addresses the application set stay until replaced.
TEST_F(MailComposerTest, RecipientsAreTypedIntoFieldsAndRecordedAsTyped) {
  struct Case {
    const char* name;
    std::string typed;  // into the first field; nothing typed when empty
    std::vector<std::string> to;
  };
  const std::vector<Case> cases = {
      {"as the application set them", "", {"a@example.com", "b@example.com"}},
      {"one typed", "guest@example.com", {"guest@example.com"}},
      {"several, apart as people type them", " x@a.cn;y@b.cn ,z@c.cn\u3000w@d.cn\uff0cv@e.cn\uff1bu@f.cn ",
       {"x@a.cn", "y@b.cn", "z@c.cn\u3000w@d.cn", "v@e.cn", "u@f.cn"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MailOutbox::shared().clear();
    present();
    auto to = std::dynamic_pointer_cast<TextField>(driver.findByText("a@example.com, b@example.com"));
    ASSERT_NE(to, nullptr) << driver.dump();
    if (!c.typed.empty()) {
      ASSERT_TRUE(driver.replaceText(to, c.typed));
    }
    ASSERT_TRUE(driver.tapText("发送"));
    const auto sent = MailOutbox::shared().sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].toRecipients, c.to);
    EXPECT_EQ(sent[0].ccRecipients, std::vector<std::string>{"c@example.com"});
  }

  // From the console, as the launcher's flows do.
  MailOutbox::shared().clear();
  auto mail = std::make_shared<MailComposeViewController>();
  mail->setMailComposeDelegate(listener);
  page->presentViewController(mail, false);
  std::istringstream in("type 1 boss@example.com\nmail finish sent\nmail outbox\n");
  std::ostringstream out;
  Console console(in, out);
  addMailCommands(console);
  EXPECT_EQ(console.run(), 0) << out.str();
  EXPECT_NE(out.str().find("sent: to boss@example.com | "), std::string::npos) << out.str();
}

// An HTML body is drawn as the page it makes, not as its markup.
TEST_F(MailComposerTest, AnHtmlBodyIsDrawnAsTextNotMarkup) {
  auto mail = std::make_shared<MailComposeViewController>();
  mail->setMessageBodyIsHTML("张三邀请您参加会议，<br />主题：周会<br />会议密码:<a href=https://h/j/1>123456</a>", true);
  page->presentViewController(mail, false);
  const std::string outline = driver.dump();
  EXPECT_EQ(outline.find("<br"), std::string::npos) << outline;
  EXPECT_EQ(outline.find("href="), outline.find("href=https://h/j/1")) << outline;
  for (const char* line : {"Text \"张三邀请您参加会议，", "主题：周会", "Link \"123456\""}) {
    EXPECT_NE(outline.find(line), std::string::npos) << line << "\n" << outline;
  }
  // Drawn: dark text on its lines, the passcode in the link's blue, and nothing where a
  // line of raw markup would run on past the text.
  const Image shown = render(*window);
  const auto count = [&](const Rect& r, auto test) {
    int n = 0;
    for (int y = static_cast<int>(r.minY()); y < static_cast<int>(r.maxY()); ++y) {
      for (int x = static_cast<int>(r.minX()); x < static_cast<int>(r.maxX()); ++x) n += test(shown.pixel(x, y));
    }
    return n;
  };
  const auto dark = [](Image::Rgba p) { return p.r < 110 && p.g < 110 && p.b < 110; };
  const auto blue = [](Image::Rgba p) { return p.b > 150 && p.r + 80 < p.b; };
  const auto first = driver.findByText("张三邀请您参加会议，");
  ASSERT_NE(first, nullptr) << outline;
  EXPECT_GT(count(first->frameInWindow(), dark), 50);
  const auto link = driver.findByText("123456");
  ASSERT_NE(link, nullptr);
  EXPECT_GT(count(link->frameInWindow(), blue), 10);
  const Rect f = first->frameInWindow();
  EXPECT_EQ(count(Rect(f.maxX() + 2, f.minY(), window->bounds().width() - f.maxX() - 2, f.height()), dark), 0);
}

}  // namespace
}  // namespace platform
