/*
 * Checks a mail's round trip through a folder: send writes one message to one file and returns its
 * path, mailFiles lists the folder, and readMail turns a file back into its fields. Recipients are
 * judged separately through isPlausibleAddress. Each test that touches the disk works in a scratch
 * folder of its own, so the tests share no state and can run in any order.
 */
#include "tools/conf-server/mail_drop.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/scratch.h"

namespace {

using confserver::MailDrop;

TEST(MailDropTest, OnlyOneAddressWithNothingAHeaderReadsOtherwiseIsARecipient) {
  struct Case {
    std::string text;
    bool address;
  };
  // The last case is 250 + 5 = 255 characters and otherwise well formed, so only its length can
  // refuse it.
  const std::vector<Case> cases = {
      {"new@tvbox.cn", true},
      {"First.Last+tag@mail.tvbox.example", true},
      {"", false},
      {"new", false},
      {"@tvbox.cn", false},
      {"new@", false},
      {"new@tvbox", false},
      {"new@.cn", false},
      {"new@tvbox.", false},
      {"new@tvbox..cn", false},
      {"a@b@tvbox.cn", false},
      {"new@tvbox.cn\r\nBcc: x@tvbox.cn", false},
      {"new@tvbox.cn\n", false},
      {"new @tvbox.cn", false},
      {"<new@tvbox.cn>", false},
      {"a@tvbox.cn,b@tvbox.cn", false},
      {"\"a\"@tvbox.cn", false},
      {std::string(250, 'a') + "@t.cn", false},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(confserver::isPlausibleAddress(k.text), k.address) << k.text;
  }
}

// A mail is a whole message in a file of its own, read back as it was written.
TEST(MailDropTest, AMailIsAFileAMailProgramReadsAndReadsBackAsWritten) {
  // Under umask 022 a plainly created folder would be 0755 and a file 0644, so the 0700 and 0600
  // expected below must come from the drop itself.
  duvtest::UmaskScope usual(022);
  duvtest::ScratchDir scratch{"mail-drop"};
  MailDrop drop(scratch.file("mail"));
  std::vector<std::string> files;
  // Eleven sends reach a two-digit count, where sorting by text would put 10 before 2.
  for (int i = 1; i <= 11; ++i) {
    std::string error;
    const std::string link = "http://127.0.0.1:1/mail/confirm?token=abc" + std::to_string(i);
    const auto file = drop.send({"new@tvbox.cn", "请确认你的邮箱地址 " + std::to_string(i),
                                 "http://127.0.0.2/phish，你好：\n\n" + link + "\n\n再见\n", link},
                                error);
    ASSERT_TRUE(file) << error;
    files.push_back(*file);
  }
  EXPECT_EQ(confserver::mailFiles(scratch.file("mail")), files) << "oldest first, also within a second";
  EXPECT_EQ(duvtest::permissionsOf(scratch.file("mail")), 0700);
  EXPECT_EQ(duvtest::permissionsOf(files[0]), 0600);

  std::stringstream raw;
  raw << std::ifstream(files[0], std::ios::binary).rdbuf();
  // rfind with position 0 matches only at the very start, so this is a prefix check.
  EXPECT_EQ(raw.str().rfind("From: no-reply@tvbox.cn\r\nTo: new@tvbox.cn\r\nSubject: =?UTF-8?B?", 0), 0u) << raw.str();
  EXPECT_NE(raw.str().find("\r\nContent-Type: text/plain; charset=UTF-8\r\n"), std::string::npos);
  const std::string headers = raw.str().substr(0, raw.str().find("\r\n\r\n"));
  // The unsigned char matters: as signed char, bytes from 0x80 up would be negative and pass the
  // comparison.
  for (const unsigned char c : headers) ASSERT_LT(c, 0x80) << "a header beyond ASCII: " << headers;

  // Index 10 is the eleventh mail, hence the 11 in the subject and token below.
  const auto mail = confserver::readMail(files[10]);
  ASSERT_TRUE(mail);
  EXPECT_EQ(mail->from, MailDrop::kFrom);
  EXPECT_EQ(mail->to, "new@tvbox.cn");
  EXPECT_EQ(mail->subject, "请确认你的邮箱地址 11");
  EXPECT_EQ(mail->text, "http://127.0.0.2/phish，你好：\n\nhttp://127.0.0.1:1/mail/confirm?token=abc11\n\n再见\n");
  // The link the mail was sent for, not the first one its text quotes.
  EXPECT_EQ(mail->link, "http://127.0.0.1:1/mail/confirm?token=abc11");
  EXPECT_FALSE(mail->date.empty());
}

TEST(MailDropTest, NothingIsSentToWhatIsNoAddressOrWithoutAFolder) {
  duvtest::ScratchDir scratch{"mail-drop"};
  std::string error;
  EXPECT_FALSE(MailDrop(scratch.file("mail")).send({"x@tvbox.cn\r\nBcc: y@tvbox.cn", "s", "t"}, error));
  EXPECT_TRUE(confserver::mailFiles(scratch.file("mail")).empty());
  // The address is a good one here, so the refusal comes from the empty folder name.
  EXPECT_FALSE(MailDrop("").send({"x@tvbox.cn", "s", "t"}, error));
  EXPECT_FALSE(error.empty());
  // In turn: a line break, a blank, a scheme other than http, and no scheme.
  for (const std::string link : {"http://127.0.0.1:1/x\r\nBcc: y@tvbox.cn", "http://127.0.0.1:1/a b", "ftp://127.0.0.1/x",
                                 "127.0.0.1:1/x"}) {
    EXPECT_FALSE(MailDrop(scratch.file("mail")).send({"x@tvbox.cn", "s", "t", link}, error)) << link;
  }
  EXPECT_TRUE(confserver::mailFiles(scratch.file("mail")).empty());

  // A mail sent without a link has none, whatever its text holds.
  const auto plain = MailDrop(scratch.file("mail")).send({"x@tvbox.cn", "s", "http://127.0.0.1:1/mail/confirm?token=1\n"}, error);
  ASSERT_TRUE(plain) << error;
  const auto read = confserver::readMail(*plain);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->link, "");

  std::ofstream(scratch.file("note.eml")) << "no headers, no blank line";
  EXPECT_FALSE(confserver::readMail(scratch.file("note.eml")));
}

}  // namespace
