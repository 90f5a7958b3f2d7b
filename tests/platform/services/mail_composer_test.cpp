/*
 * Checks the mail composer from its draft's fields, through the bar buttons or console commands,
 * to the shared outbox. A test presents a composer without animation, may edit the recipients,
 * then ends it by a tap, by finish() or by a console line; the Listener records the result and
 * dismisses the composer, and the outbox shows what was kept. That outbox and its account switch
 * outlive a single test, so the fixture resets them. Other cases render the window and count
 * coloured pixels, which judges marks, rows and text as drawn. The address rules are tested last,
 * without a screen.
 */
#include "platform/services/mail_composer.h"

#include <algorithm>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/services/mail_console.h"
#include "platform/ui/console.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/renderer.h"
#include "platform/ui/screen.h"
#include "platform/ui/text_field.h"

#include "tests/platform/services/system_texts_fixture.h"
#include "tests/support/pixels.h"
#include "tests/support/text_seen.h"

namespace platform {
namespace {

// Hears the result and dismisses the composer, as a screen would.
class Listener : public MailComposeViewControllerDelegate {
 public:
  // Results in the order they arrived. The tests compare the whole vector, so a result delivered
  // twice fails as surely as a wrong one.
  std::vector<MailComposeResult> results;
  void mailComposeControllerDidFinishWithResult(MailComposeViewController& c, MailComposeResult r,
                                                const std::optional<std::string>&) override {
    results.push_back(r);
    // Dismissed without animation, so presentedController() can be checked right after the tap or
    // command that ended the composer.
    c.dismissViewController(false);
  }
};

class MailComposerTest : public testing::SystemTextsUiTest {
 protected:
  void SetUp() override {
    SystemTextsUiTest::SetUp();
    // The outbox is one shared object, so drafts left by an earlier test would upset the counts
    // below if they were not cleared here.
    MailOutbox::shared().clear();
    MailOutbox::shared().setHasMailAccount(true);
    listener = std::make_shared<Listener>();
  }
  void TearDown() override {
    // A test may end with the account switched off. It is put back on here as well, so tests
    // outside this fixture do not inherit that state.
    MailOutbox::shared().setHasMailAccount(true);
    SystemTextsUiTest::TearDown();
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
  std::shared_ptr<Listener> listener;
};

TEST_F(MailComposerTest, SentDraftIsRecordedWithItsFields) {
  auto mail = present();
  ASSERT_EQ(driver.presentedController(), mail.get());
  // The cast shows that the addresses sit in an editable TextField and not in a plain label with
  // the same text.
  EXPECT_NE(dynamic_cast<TextField*>(driver.findByText("a@example.com, b@example.com").get()), nullptr) << driver.dump();
  EXPECT_NE(driver.findByText("主题: 周会"), nullptr);
  ASSERT_TRUE(driver.tapText("发送"));
  EXPECT_EQ(listener->results, std::vector{MailComposeResult::Sent});
  EXPECT_EQ(driver.presentedController(), nullptr);
  auto sent = MailOutbox::shared().sent();
  // Stops here on a wrong count, because the checks below index the first entry.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].toRecipients, (std::vector<std::string>{"a@example.com", "b@example.com"}));
  EXPECT_EQ(sent[0].ccRecipients, std::vector<std::string>{"c@example.com"});
  EXPECT_EQ(sent[0].subject, "周会");
  EXPECT_EQ(sent[0].body, "<p>见附件</p>");
  EXPECT_TRUE(sent[0].bodyIsHTML);
  ASSERT_EQ(sent[0].attachments.size(), 1u);
  EXPECT_EQ(sent[0].attachments[0].fileName, "agenda.pdf");
  // The local shared_ptr keeps the composer alive after its dismissal, so finish() can be called a
  // second time. The result count staying at 1 shows that the late ending is ignored.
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
    // Cancelling has a button, so it goes the way a person would. The saved and failed endings are
    // triggered by calling finish() directly.
    if (c.expected == MailComposeResult::Cancelled) {
      ASSERT_TRUE(driver.tapText("取消"));
    } else {
      mail->finish(c.expected);
    }
    EXPECT_EQ(listener->results, std::vector{c.expected});
    EXPECT_EQ(driver.presentedController(), nullptr);
  }
  EXPECT_TRUE(MailOutbox::shared().sent().empty());
  // The outbox keeps a draft for each ending, a cancelled one included: three endings give three
  // drafts, while sent() stays empty.
  EXPECT_EQ(MailOutbox::shared().drafts().size(), 3u);
}

TEST_F(MailComposerTest, CanSendMailFollowsTheAccountSwitch) {
  EXPECT_TRUE(MailComposeViewController::canSendMail());
  MailOutbox::shared().setHasMailAccount(false);
  EXPECT_FALSE(MailComposeViewController::canSendMail());
}

TEST_F(MailComposerTest, ConsoleSwitchesTheAccountAndFinishesTheComposerOnScreen) {
  // Each call gets a fresh Console with the mail commands and returns the number of failed lines.
  // State that must last between calls, such as the account switch, lives in the outbox and not in
  // the console.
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
  // Both lines run in one console, so the listing printed by the second already contains the mail
  // that the first one sent.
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
    // The console starts the line that explains a failure with "! ", so this checks that a reason
    // was given, whatever its wording.
    EXPECT_NE(failed.str().find("! "), std::string::npos) << failed.str();
  }
  EXPECT_EQ(listener->results.size(), 1u);
  // The one draft is the mail sent above, since drafts() includes sent ones. A failing line that
  // had recorded something would make it 2.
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
      {"several, apart as people type them", " x@a.cn;y@b.cn ,z@c.cn\tw@d.cn\uff0cv@e.cn\uff1bu@f.cn ",
       {"x@a.cn", "y@b.cn", "z@c.cn", "w@d.cn", "v@e.cn", "u@f.cn"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared for each case, so that sent() holds just this case's mail and the size check of 1
    // stays valid.
    MailOutbox::shared().clear();
    present();
    auto to = std::dynamic_pointer_cast<TextField>(driver.findByText("a@example.com, b@example.com"));
    ASSERT_NE(to, nullptr) << driver.dump();
    // An empty `typed` means the field is left alone. Replacing its text with an empty string
    // would instead remove the addresses set by the application.
    if (!c.typed.empty()) {
      ASSERT_TRUE(driver.replaceText(to, c.typed));
    }
    ASSERT_TRUE(driver.tapText("发送"));
    const auto sent = MailOutbox::shared().sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].toRecipients, c.to);
    // Typing into the first field must not disturb the copy recipients, whichever case is running.
    EXPECT_EQ(sent[0].ccRecipients, std::vector<std::string>{"c@example.com"});
  }

  // From the console, as the launcher's flows do.
  MailOutbox::shared().clear();
  // Built without recipients, unlike present(), so the address in the outbox can only come from
  // the typed line. Number 1 in the script is the first recipients field.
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
  // Counts the pixels in a frame that pass a test, using window coordinates directly as pixel
  // indices. Edges are cut down to whole numbers and the far edge is left out, so a frame from
  // 10.6 to 13.2 covers columns 10, 11 and 12. An area of no width counts 0.
  const auto count = [&](const Rect& r, auto test) {
    int n = 0;
    for (int y = static_cast<int>(r.minY()); y < static_cast<int>(r.maxY()); ++y) {
      for (int x = static_cast<int>(r.minX()); x < static_cast<int>(r.maxX()); ++x) n += test(shown.pixel(x, y));
    }
    return n;
  };
  const auto dark = [](Image::Rgba p) { return p.r < 110 && p.g < 110 && p.b < 110; };
  // Blue has to beat red by more than 80. White (255, 255, 255) fails since 335 is not below 255,
  // while (0, 120, 255) passes.
  const auto blue = [](Image::Rgba p) { return p.b > 150 && p.r + 80 < p.b; };
  const auto first = driver.findByText("张三邀请您参加会议，");
  ASSERT_NE(first, nullptr) << outline;
  EXPECT_GT(count(first->frameInWindow(), dark), 50);
  const auto link = driver.findByText("123456");
  ASSERT_NE(link, nullptr);
  EXPECT_GT(count(link->frameInWindow(), blue), 10);
  const Rect f = first->frameInWindow();
  // The strip starts 2 to the right of the text, to leave out soft glyph edges, and runs to the
  // window's edge at the same height. One dark pixel in it is enough to fail.
  EXPECT_EQ(count(Rect(f.maxX() + 2, f.minY(), window->bounds().width() - f.maxX() - 2, f.height()), dark), 0);
}

// The two recipients fields, top first.
std::vector<std::shared_ptr<TextField>> recipientsFields(const TestDriver& driver) {
  std::vector<std::shared_ptr<TextField>> fields;
  for (const auto& v : driver.findAll([](const View& x) { return x.kind() == "TextField"; })) {
    fields.push_back(std::dynamic_pointer_cast<TextField>(v));
  }
  // Callers take [0] as the recipients and [1] as the copies, so the order must come from the
  // position on screen and not from the order in which findAll met the fields.
  std::sort(fields.begin(), fields.end(),
            [](const auto& a, const auto& b) { return a->frameInWindow().minY() < b->frameInWindow().minY(); });
  return fields;
}

// Pixels in the mark's red: far more red than green or blue.
bool isMarkRed(Image::Rgba p) { return p.r > 150 && p.g < 110 && p.b < 110; }

// The recipients, then the subject, lie in rows right under the bar, each row closed by a
// line a person sees; the captions and what the fields hold read where they stand. The
// same whether the bar lets the page under it or not.
TEST_F(MailComposerTest, TheFieldsAreRowsRightUnderTheBar) {
  const double width = Screen::mainScreen().bounds().width();
  for (const bool translucent : {true, false}) {
    SCOPED_TRACE(translucent ? "translucent bar" : "opaque bar");
    auto mail = std::make_shared<MailComposeViewController>();
    mail->setToRecipients({"a@example.com"});
    mail->setSubject("周会");
    mail->setMessageBodyIsHTML("见附件", false);
    // Set before presenting, so the first layout already works with this kind of bar. Each pass
    // builds a new composer for that reason.
    mail->navigationBar()->setTranslucent(translucent);
    page->presentViewController(mail, false);
    window->layoutIfNeeded();
    const std::string outline = driver.dump();
    // Read from the bar itself, so the rows are checked against where the bar really ends in both
    // modes.
    const double barBottom = mail->navigationBar()->frameInWindow().maxY();
    const auto fields = recipientsFields(driver);
    ASSERT_EQ(fields.size(), 2u) << outline;
    const auto to = driver.findByText("收件人:"), cc = driver.findByText("抄送:"), subject = driver.findByText("主题: 周会");
    const auto body = driver.findByText("见附件");
    ASSERT_TRUE(to && cc && subject && body) << outline;
    struct Row {
      const char* name;
      std::shared_ptr<View> caption, field;
    };
    // The subject is shown as one text with its caption and has no field here; the null pointer
    // makes the loop skip the field checks for that row.
    const Row rows[] = {{"to", to, fields[0]}, {"cc", cc, fields[1]}, {"subject", subject, nullptr}};
    double top = barBottom;  // the first row begins where the bar ends: no band between
    const Image shown = render(*window);
    for (const auto& row : rows) {
      SCOPED_TRACE(row.name);
      const Rect caption = row.caption->frameInWindow();
      EXPECT_GE(caption.minY(), top) << outline;
      EXPECT_LE(caption.maxY(), top + 44) << outline;
      EXPECT_TRUE(duvtest::readsOnScreen(*window, *row.caption));
      if (row.field) {
        const Rect field = row.field->frameInWindow();
        // Exact, where the right edge is allowed 1 of play: a gap or overlap between the bar and
        // the first field, or between two rows, has to fail.
        EXPECT_DOUBLE_EQ(field.minY(), top) << outline;
        EXPECT_GE(field.height(), 30) << outline;
        EXPECT_GT(field.minX(), caption.maxX()) << outline;
        EXPECT_NEAR(field.maxX(), width - 15, 1) << outline;
      }
      // The row's line: drawn along its bottom from the margin to the right edge.
      const Rect line(15, top + 43, width - 15, 1);
      // The strip is one pixel high and sits at 43 below the row's top, the last pixel of a row 44
      // high. Nearly its whole width must be darker than the page; two pixels may miss.
      EXPECT_GE(duvtest::countPixels(shown, line, 1, [](Image::Rgba p) { return p.r < 235; }),
                static_cast<int>(line.width()) - 2)
          << outline;
      // Moves to the next row. Starting from the bar's bottom B, the rows begin at B, B + 44 and B
      // + 88, and the body is then measured against B + 132.
      top += 44;
    }
    EXPECT_TRUE(duvtest::readsOnScreen(*window, *fields[0]));
    // The body's text starts just below the rows.
    EXPECT_GE(body->frameInWindow().minY(), top) << outline;
    EXPECT_TRUE(duvtest::readsOnScreen(*window, *body));
    // Finds the box around the dark pixels below the rows. The label's frame alone could start in
    // the right place while its text is drawn far lower, so the ink itself has to begin within 20
    // of the last row.
    const auto ink = duvtest::extentOf(shown, Rect(0, top, width, window->bounds().height() - top), 1,
                                       [](Image::Rgba p) { return p.r < 128; });
    ASSERT_TRUE(ink.has_value());
    EXPECT_LT(ink->minY(), top + 20) << toString(*ink);
    mail->finish(MailComposeResult::Cancelled);
    // No delegate was set in this test, so no Listener dismisses the composer; the page does it
    // before the next pass presents another.
    page->dismissViewController(false);
  }
}

// What is typed into the recipients fields, what the composer marks once the fields are
// left, and what "发送" does: sends the entries, refuses while an entry is not an address
// (until it is mended), or waits for a recipient.
TEST_F(MailComposerTest, EntriesThatAreNotAddressesAreMarkedAndNotSent) {
  // What the button does: Sent delivers the mail and closes the composer, Refused leaves the
  // button enabled but answers with an alert, and Waits keeps it disabled because there is no
  // recipient at all.
  enum class Send { Sent, Refused, Waits };
  struct Case {
    const char* name;
    std::string to, cc;
    std::vector<std::string> marked;
    Send send;
  };
  const std::vector<Case> cases = {
      {"one address", "a@example.com", "", {}, Send::Sent},
      {"several apart by commas", "a@example.com,b@example.org, c@example.net", "d@example.cn", {}, Send::Sent},
      {"a copy only", "", "c@example.com", {}, Send::Sent},
      {"no address", "not-an-address", "", {"not-an-address"}, Send::Refused},
      {"a pictograph", "\U0001F600", "", {"\U0001F600"}, Send::Refused},
      {"one wrong among addresses", "a@example.com, not-an-address, b@example.org", "", {"not-an-address"},
       Send::Refused},
      {"a wrong copy", "a@example.com", "\U0001F600, c@example.com", {"\U0001F600"}, Send::Refused},
      {"an ideographic space is no separator", "z@c.cn\u3000w@d.cn", "", {"z@c.cn\u3000w@d.cn"}, Send::Refused},
      {"empty", "", "", {}, Send::Waits},
      {"only separators", " , ;", "", {}, Send::Waits},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MailOutbox::shared().clear();
    listener->results.clear();
    auto mail = std::make_shared<MailComposeViewController>();
    mail->setMailComposeDelegate(listener);
    page->presentViewController(mail, false);
    window->layoutIfNeeded();
    const auto fields = recipientsFields(driver);
    ASSERT_EQ(fields.size(), 2u);
    if (!c.to.empty()) {
      ASSERT_TRUE(driver.replaceText(fields[0], c.to));
    }
    if (!c.cc.empty()) {
      ASSERT_TRUE(driver.replaceText(fields[1], c.cc));
    }
    // An entry with no separator after it is judged only when its field is left, so
    // "not-an-address" would still be unmarked here. Nothing has focus when the case typed
    // nothing, hence the null check.
    if (auto* f = Responder::currentFirstResponder()) f->resignFirstResponder();  // a tap elsewhere
    EXPECT_EQ(mail->markedRecipients(), c.marked);
    const std::string outline = driver.dump();
    if (!c.marked.empty()) {
      EXPECT_NE(outline.find("marked=" + c.marked[0]), std::string::npos) << outline;
    }
    // Drawn: marked entries in red, nothing red otherwise.
    const Image shown = render(*window);
    int red = 0;
    for (const auto& field : fields) red += duvtest::countPixels(shown, field->frameInWindow(), 1, isMarkRed);
    // Compares two yes-or-no answers, so it fails both when a mark is not drawn and when red
    // appears without a marked entry.
    EXPECT_EQ(red > 0, !c.marked.empty()) << red;

    auto send = std::dynamic_pointer_cast<Button>(driver.findByText("发送"));
    ASSERT_NE(send, nullptr) << outline;
    EXPECT_EQ(send->isEnabled(), c.send != Send::Waits) << outline;
    // The result of the tap is not checked because the Waits cases tap a disabled button on
    // purpose; what follows shows whether anything happened.
    driver.tap(send);
    advance(1);
    switch (c.send) {
      case Send::Sent: {
        const auto sent = MailOutbox::shared().sent();
        ASSERT_EQ(sent.size(), 1u);
        // The expectation goes through splitRecipients, so this only shows that the composer
        // records what that function yields. The splitting itself is pinned by the literal lists
        // in the test of typed recipients.
        EXPECT_EQ(sent[0].toRecipients, splitRecipients(c.to));
        EXPECT_EQ(sent[0].ccRecipients, splitRecipients(c.cc));
        EXPECT_EQ(driver.presentedController(), nullptr);
        break;
      }
      case Send::Waits:
        EXPECT_TRUE(MailOutbox::shared().drafts().empty());
        EXPECT_EQ(driver.presentedController(), mail.get());
        EXPECT_EQ(driver.alert(), nullptr);
        break;
      case Send::Refused: {
        // A refusal leaves no trace: neither a draft nor a result, so the same composer can still
        // be mended and sent below.
        EXPECT_TRUE(MailOutbox::shared().drafts().empty());
        EXPECT_TRUE(listener->results.empty());
        auto alert = driver.alert();
        ASSERT_NE(alert, nullptr) << driver.dump();
        EXPECT_EQ(alert->alertTitle(), "地址无效");
        for (const auto& entry : c.marked) EXPECT_NE(alert->message()->find(entry), std::string::npos) << *alert->message();
        // The alert has to be closed before the fields beneath it are edited and "发送" is tapped
        // again.
        ASSERT_TRUE(driver.choose("好"));
        advance(1);
        EXPECT_EQ(driver.alert(), nullptr);
        // Mended, it goes.
        ASSERT_TRUE(driver.replaceText(fields[0], "fixed@example.com"));
        // The copy field is emptied too, because in the "a wrong copy" case the bad entry sits
        // there and would get the mail refused again.
        ASSERT_TRUE(driver.replaceText(fields[1], ""));
        EXPECT_TRUE(mail->markedRecipients().empty());
        ASSERT_TRUE(driver.tapText("发送"));
        advance(1);
        const auto sent = MailOutbox::shared().sent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].toRecipients, std::vector<std::string>{"fixed@example.com"});
        EXPECT_TRUE(sent[0].ccRecipients.empty());
        break;
      }
    }
    // In the Waits cases the composer is still up at this point; after a send the Listener has
    // already dismissed it.
    if (driver.presentedController()) page->dismissViewController(false);
  }
}

// A half-typed address is not marked: an entry is judged once a separator follows it or
// the field is left, and when "发送" is tapped.
TEST_F(MailComposerTest, AnEntryIsMarkedOnceCompleteNotWhileTyped) {
  auto mail = std::make_shared<MailComposeViewController>();
  mail->setMailComposeDelegate(listener);
  page->presentViewController(mail, false);
  auto to = recipientsFields(driver).at(0);
  // type() adds to what the field holds, unlike replaceText(), so this test builds the text up
  // piece by piece. "guest@exam" has no dot in its domain and would be marked if it were judged
  // now.
  ASSERT_TRUE(driver.type(to, "guest@exam"));
  EXPECT_TRUE(to->isEditing());
  EXPECT_TRUE(mail->markedRecipients().empty()) << "still being typed";
  // The comma completes "guest@exam", which is marked at once, while "next@" after it is still
  // open and left alone.
  ASSERT_TRUE(driver.type(to, ", next@"));
  EXPECT_EQ(mail->markedRecipients(), std::vector<std::string>{"guest@exam"});
  ASSERT_TRUE(driver.type(to, "example.com"));
  EXPECT_EQ(mail->markedRecipients(), std::vector<std::string>{"guest@exam"});
  // Mends the first entry and leaves "next@" unfinished at the end. With no separator after it, it
  // stays unmarked until the button is tapped.
  ASSERT_TRUE(driver.replaceText(to, "guest@example.com, next@"));
  EXPECT_TRUE(mail->markedRecipients().empty());
  ASSERT_TRUE(driver.tapText("发送"));
  // Tapping "发送" ends the editing, which closes the last entry: "next@" is judged, marked and then
  // refused with the alert.
  EXPECT_FALSE(to->isEditing());
  EXPECT_EQ(mail->markedRecipients(), std::vector<std::string>{"next@"});
  EXPECT_NE(driver.alert(), nullptr);
  EXPECT_TRUE(MailOutbox::shared().drafts().empty());
}

// The field being typed into shows its end, so an entry marked after a long address is seen
// in red as it is marked.
TEST_F(MailComposerTest, AnEntryMarkedAfterALongAddressShowsWhileTheFieldIsEdited) {
  auto mail = std::make_shared<MailComposeViewController>();
  mail->setMailComposeDelegate(listener);
  page->presentViewController(mail, false);
  auto to = recipientsFields(driver).at(0);
  // The trailing comma completes the wrong entry without leaving the field. The long address
  // before it takes up the room, so the red shows only if the field displays its end.
  ASSERT_TRUE(driver.type(to, "the.weekly.review.board@conference-rooms.example.com, not-an-address, "));
  ASSERT_TRUE(to->isEditing());
  // These two conditions come before the pixel count, so a failure there means the mark was not
  // drawn, not that it was never made.
  ASSERT_EQ(mail->markedRecipients(), std::vector<std::string>{"not-an-address"});
  EXPECT_GT(duvtest::countPixels(render(*window), to->frameInWindow(), 1, isMarkRed), 20) << driver.dump();
}

// "发送" enabled by the first recipient typed is the same button, as is "取消": both keep the
// numbers the outline gave them, so a number read before typing still sends.
TEST_F(MailComposerTest, TypingARecipientKeepsTheBarButtonsNumbers) {
  auto mail = std::make_shared<MailComposeViewController>();
  mail->setMailComposeDelegate(listener);
  page->presentViewController(mail, false);
  // A console's first outline numbers the screen from the top, as any showing does.
  std::istringstream look("show\n");
  std::ostringstream shown;
  ASSERT_EQ(Console(look, shown).run(), 0) << shown.str();
  // Numbers read before any recipient exists, while "发送" is still disabled. The checks for more
  // than 0 make sure both were found before the number goes into a script.
  const int cancel = testing::outlineNumberOf(shown.str(), "取消"), send = testing::outlineNumberOf(shown.str(), "发送");
  ASSERT_GT(cancel, 0) << shown.str();
  ASSERT_GT(send, 0) << shown.str();

  // The tap uses the number read by the other console, before the typing. If enabling the button
  // renumbered it, this line would hit something else and no mail would be sent.
  std::istringstream in("show\ntype 1 boss@example.com\nshow\ntap " + std::to_string(send) + "\n");
  std::ostringstream out;
  EXPECT_EQ(Console(in, out).run(), 0) << out.str();
  // The output holds two outlines. Cutting from the echoed "> type" up to "> tap" leaves the one
  // shown after typing; searching the whole output could match the first outline instead.
  const std::string typed = out.str().substr(out.str().find("> type"));
  const std::string afterTyping = typed.substr(0, typed.find("> tap"));
  EXPECT_EQ(testing::outlineNumberOf(afterTyping, "取消"), cancel) << afterTyping;
  EXPECT_EQ(testing::outlineNumberOf(afterTyping, "发送"), send) << afterTyping;
  advance(1);
  ASSERT_EQ(MailOutbox::shared().sent().size(), 1u) << out.str();
  EXPECT_EQ(MailOutbox::shared().sent()[0].toRecipients, std::vector<std::string>{"boss@example.com"});
}

// The console's ending as sent is refused the same way, saying why, and works once mended:
// a mail to nobody, then to an entry that is not an address.
TEST_F(MailComposerTest, TheConsoleCannotSendToAnEntryThatIsNotAnAddress) {
  auto mail = std::make_shared<MailComposeViewController>();
  mail->setMailComposeDelegate(listener);
  page->presentViewController(mail, false);
  // Returns the failure count together with the output, so each attempt can be checked for both.
  // The composer stays on screen between calls, since it belongs to the page and not to the
  // console.
  const auto run = [](const std::string& script) {
    std::istringstream in(script);
    std::ostringstream out;
    Console console(in, out);
    addMailCommands(console);
    const int failures = console.run();
    return std::make_pair(failures, out.str());
  };
  const auto [unaddressed, toNobody] = run("mail finish sent\n");
  EXPECT_EQ(unaddressed, 1) << toNobody;
  EXPECT_NE(toNobody.find("! 没有收件人。请添加收件人后再发送。"), std::string::npos) << toNobody;
  EXPECT_EQ(driver.presentedController(), mail.get());

  // Nothing follows the typed entry, and no tap leaves the field; asking for the ending as sent is
  // what gets it judged. Only the second line fails, so the count is 1.
  const auto [failures, said] = run("type 1 not-an-address\nmail finish sent\n");
  EXPECT_EQ(failures, 1) << said;
  EXPECT_NE(said.find("! 以下不是邮件地址：not-an-address。请改正后再发送。"), std::string::npos) << said;
  EXPECT_NE(driver.dump().find("marked=not-an-address"), std::string::npos) << driver.dump();
  EXPECT_EQ(driver.presentedController(), mail.get());
  EXPECT_TRUE(MailOutbox::shared().drafts().empty());
  EXPECT_TRUE(listener->results.empty());

  const auto [mended, out] = run("type 1 boss@example.com\nmail finish sent\n");
  EXPECT_EQ(mended, 0) << out;
  ASSERT_EQ(MailOutbox::shared().sent().size(), 1u);
  EXPECT_EQ(MailOutbox::shared().sent()[0].toRecipients, std::vector<std::string>{"boss@example.com"});
}

TEST(MailAddressTest, TellsAddressesFromOtherEntries) {
  // Letters outside ASCII are accepted on both sides of the @. The name before the @ may have up
  // to 64 characters: 64 pass here, and 65 fail in the list below.
  const std::vector<std::string> addresses = {
      "a@example.com", "first.last+tag@mail.example.co", "x_y-z@a-b.example", "O'Brien@example.ie",
      "\u5f20\u4e09@\u4f8b\u5b50.\u4e2d\u56fd", "a@b.cn", std::string(64, 'l') + "@example.com",
  };
  // Among the refused are an empty string, a domain without a dot, dots at an edge or doubled,
  // hyphens at the edge of a domain part, a numeric domain and a domain part of 64 characters.
  // "\xff" and a lone "\xc3" are broken UTF-8 and have to be turned down, not misread; each hex
  // escape ends at the @ or dot after it, as neither is a hex digit.
  const std::vector<std::string> others = {
      "", "not-an-address", "\U0001F600", "\U0001F600@example.com", "a@\U0001F600.com", "a@b", "@example.com",
      "a@", "a@@example.com", "a@b@example.com", ".a@example.com", "a.@example.com", "a..b@example.com",
      "a@-example.com", "a@example-.com", "a@example..com", "a@.example.com", "a@example.com.", "a@1.2.3.4",
      "a\u3000b@example.com", "a(b)@example.com", "a@exa_mple.com", "\xff@example.com", "a@\xc3.com",
      std::string(65, 'l') + "@example.com", "a@" + std::string(64, 'd') + ".com",
  };
  for (const auto& a : addresses) EXPECT_TRUE(isMailAddress(a)) << a;
  for (const auto& o : others) EXPECT_FALSE(isMailAddress(o)) << o;
}

}  // namespace
}  // namespace platform
