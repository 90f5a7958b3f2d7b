// The mail composer as the user meets it from the launcher: a flow of
// tools/app-launcher/flows run from a fresh data folder against the embedded back ends.

#include <regex>
#include <string>

#include "tests/tools/app-launcher/launcher_fixture.h"

namespace {

using launchertest::AppLauncherTest;
using launchertest::AppRun;

// The text of the outline's lines of this kind ("Text", "Link", ...) in `out`.
std::vector<std::string> outlineTexts(const std::string& out, const std::string& kind) {
  std::vector<std::string> texts;
  const std::regex line("\\n\\s*(?:\\[\\d+\\] )?" + kind + " \"([^\"]*)\"");
  for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator(); ++it) {
    texts.push_back((*it)[1]);
  }
  return texts;
}

// A mail invitation with a typed recipient: the address typed into "收件人" is the one the
// sent mail carries, and the composer draws the body's lines, not its markup.
TEST_F(AppLauncherTest, MailInvitationCarriesTheTypedRecipientAndDrawsItsBody) {
  const AppRun run = runFlow("invite-mail-typed.txt");
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("sent: to guest@example.com | 邀请您参加会议 | 演示用户邀请您参加会议，<br />主题：邮件邀请会议"),
            std::string::npos)
      << run.out;

  // The composer as the step that awaited it printed it. It comes up as soon as the meeting
  // exists, which may be while `server received` still lets the loop turn, and then that
  // step's screen shows it as well: only one printing of it is read.
  const std::string composer = launchertest::stepAfter(run.out, "> await 新邮件 60");
  ASSERT_NE(composer.find("Label \"新邮件\""), std::string::npos) << run.out;
  const auto lines = outlineTexts(composer, "Text");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "演示用户邀请您参加会议，"), lines.end()) << composer;
  EXPECT_NE(std::find(lines.begin(), lines.end(), "主题：邮件邀请会议"), lines.end()) << composer;
  for (const auto& l : lines) EXPECT_EQ(l.find('<'), std::string::npos) << l;
  // The passcode is the link to the meeting.
  const auto links = outlineTexts(composer, "Link");
  ASSERT_EQ(links.size(), 1u) << composer;
  EXPECT_NE(composer.find("href=http"), std::string::npos) << composer;

  // Drawn: the body's lines in dark ink, the passcode in the link's blue.
  const auto shot = platform::png::readFile(home + "/mail-draft.png");
  ASSERT_TRUE(shot);
  const double scale = shot->pixelWidth() / 375.0;
  std::smatch frame;
  ASSERT_TRUE(std::regex_search(composer, frame, std::regex("ScrollView \\(([\\d.]+),([\\d.]+) ([\\d.]+)x([\\d.]+)\\)")))
      << composer;
  const platform::Rect body(std::stod(frame[1]), std::stod(frame[2]), std::stod(frame[3]), std::stod(frame[4]));
  EXPECT_GT(duvtest::countPixels(*shot, body, scale, [](platform::Image::Rgba p) { return p.r + p.g + p.b < 3 * 110; }),
            500);
  EXPECT_GT(duvtest::countPixels(*shot, body, scale, [](platform::Image::Rgba p) { return p.b > 150 && p.r + 80 < p.b; }),
            20);
}

}  // namespace
