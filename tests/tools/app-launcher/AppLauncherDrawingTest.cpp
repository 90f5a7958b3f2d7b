// The microphone test of the box settings against the embedded simulated box, run as the
// user would: a command file of tools/app-launcher/flows from a fresh data folder.

#include "tests/tools/app-launcher/launcher_fixture.h"

namespace {

using launchertest::AppLauncherTest;
using launchertest::AppRun;

// The record button's outline line printed after the command `command` (the first such
// command of the run from `from` on); empty when there is none.
std::string buttonLineAfter(const std::string& out, const std::string& command, std::size_t& from) {
  const auto at = out.find("\n> " + command + "\n", from);
  if (at == std::string::npos) return {};
  from = at + 1;
  const auto line = out.find("Button \"按住录音\"", from);
  const auto next = out.find("\n> ", from);
  if (line == std::string::npos || (next != std::string::npos && line > next)) return {};
  return out.substr(line, out.find('\n', line) - line);
}

// A tap on "按住录音" starts and stops the box's test: the button waits, disabled, until the
// box ends the test with device event 6; then it is enabled and takes a second tap.
TEST_F(AppLauncherTest, MicrophoneTestEndsWithTheBoxsEventAndTheButtonTakesATapAgain) {
  const AppRun run = runFlow("mic-test.txt");
  ASSERT_EQ(run.status, 0) << run.out;
  std::size_t from = 0;
  const std::string tapped = buttonLineAfter(run.out, "tap 按住录音", from);
  EXPECT_NE(tapped.find("disabled"), std::string::npos) << tapped << "\n" << run.out;
  const std::string ended = buttonLineAfter(run.out, "wait 2", from);
  ASSERT_FALSE(ended.empty()) << run.out;
  EXPECT_EQ(ended.find("disabled"), std::string::npos) << ended;
  EXPECT_EQ(boxCommandData(26).size(), 2u) << "the second tap started a second test";
  EXPECT_GE(boxCommandData(27).size(), 1u);
}

// `box help` tells a person driving the box by hand how the box answers the test and which
// device event ends it.
TEST_F(AppLauncherTest, BoxHelpTellsHowTheBoxEndsTheMicrophoneTest) {
  const AppRun run = runScript(writeScript("help.txt", "box help\nquit\n"));
  ASSERT_EQ(run.status, 0) << run.out;
  for (const char* line : {"6 microphone test ended", "microphone test: command 26 starts a recording, 27 stops it",
                           "it sends 1007 {\"SMEvent\":6}"}) {
    EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
  }
}

}  // namespace
