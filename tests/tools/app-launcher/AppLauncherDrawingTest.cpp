// The microphone test of the box settings against the embedded simulated box, run as the
// user would: a command file of tools/app-launcher/flows from a fresh data folder.

#include "tests/tools/app-launcher/launcher_fixture.h"

namespace {

using launchertest::AppLauncherTest;
using launchertest::AppRun;

// The record button's outline line in what the command printed; empty when there is none.
std::string buttonLineAfter(const std::string& out, const std::string& echo) {
  const std::string step = launchertest::stepAfter(out, echo);
  const auto line = step.find("Button \"按住录音\"");
  return line == std::string::npos ? std::string() : step.substr(line, step.find('\n', line) - line);
}

// A tap on "按住录音" starts and stops the box's test: the button waits, disabled, until the
// box ends the test with device event 6; then it is enabled and takes a second tap.
TEST_F(AppLauncherTest, MicrophoneTestEndsWithTheBoxsEventAndTheButtonTakesATapAgain) {
  const AppRun run = runFlow("mic-test.txt");
  ASSERT_EQ(run.status, 0) << run.out;
  const std::string tapped = buttonLineAfter(run.out, "> tap 按住录音");
  EXPECT_NE(tapped.find("disabled"), std::string::npos) << tapped << "\n" << run.out;
  const std::string ended = buttonLineAfter(run.out, "> wait 2");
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
