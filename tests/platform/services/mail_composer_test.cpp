#include "platform/services/mail_composer.h"

#include <sstream>

#include <gtest/gtest.h>

#include "platform/services/mail_console.h"
#include "platform/ui/console.h"

#include "tests/platform/ui/ui_fixture.h"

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
    MailOutbox::shared().clear();
    MailOutbox::shared().setHasMailAccount(true);
    page = std::make_shared<ViewController>();
    window->setRootViewController(page);
    listener = std::make_shared<Listener>();
  }
  void TearDown() override {
    MailOutbox::shared().setHasMailAccount(true);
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
};

TEST_F(MailComposerTest, SentDraftIsRecordedWithItsFields) {
  auto mail = present();
  ASSERT_EQ(driver.presentedController(), mail.get());
  EXPECT_NE(driver.findByText("收件人: a@example.com, b@example.com"), nullptr) << driver.dump();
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

}  // namespace
}  // namespace platform
