// What a person meets when the application starts again: the recent meetings offered at once.

#include <regex>
#include <string>

#include "tests/tools/app-launcher/launcher_fixture.h"

namespace {

using launchertest::AppLauncherTest;
using launchertest::AppRun;

constexpr const char* kRecentMeetingsPath = "/rest/conference/business/getTimelyconfList";

// A meeting scheduled before a quit is offered in the passcode field of the next run, which
// starts signed in: the history refused at launch, while the network's status was not yet
// known, is asked for again once the network is reachable.
TEST_F(AppLauncherTest, AMeetingScheduledBeforeAQuitIsOfferedAfterTheRestart) {
  zone = launchertest::zoneClearOfMidnight(3);  // today's meeting stays today's to the end of the runs
  const AppRun first = runFlow("recent-meeting-before-restart.txt");
  ASSERT_EQ(first.status, 0) << first.out;
  std::smatch found;
  const std::string info = launchertest::stepAfter(first.out, "> await 会议详情 60");
  ASSERT_TRUE(std::regex_search(info, found, std::regex("参会人密码:([0-9]+)"))) << info;
  const std::string passcode = found[1];

  // The passcode typed into the field of the next run: the drop-down offers it as the demo
  // user's meeting, at once or as soon as the history's reply is stored.
  const AppRun second = runScript(writeScript("after-restart.txt",
                                              "await 演示用户,你好 60\n"
                                              "expect-not 输入密码\n"
                                              "type 3 " + passcode + "\n"
                                              "await " + passcode + "(演示用户的会议) 60\n"
                                              "quit\n"),
                                  /*fresh=*/false);
  ASSERT_EQ(second.status, 0) << second.out;
  EXPECT_TRUE(bodiesAt("/rest/user/login/loginAccount").empty()) << "the second run started signed in";
  EXPECT_EQ(bodiesAt(kRecentMeetingsPath).size(), 1u) << records()["received"].dump();
}

}  // namespace
