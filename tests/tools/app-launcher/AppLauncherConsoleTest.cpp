// What the console tells a person about the application's own screens: what the banner
// promises works, and a step that comes to nothing says why.
#include "tests/tools/app-launcher/launcher_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace launchertest {
namespace {

// The banner says what the enterprise sign-in takes, and what it says signs in: any site and
// account with the demo account's password, the site sent with the domain the screen adds.
TEST_F(AppLauncherTest, TheBannersEnterpriseSignInSignsTheDemoAccountIn) {
  const AppRun run = runScript(writeScript("enterprise.txt",
                                           "await 输入密码 60\ntap 企\nawait 登录域名 60\ntype 2 acme\n"
                                           "type 4 someone\ntype 6 demo1234\ntap 登录\nawait 演示用户,你好 60\nquit\n"));
  ASSERT_EQ(run.status, 0) << run.out;
  const std::string banner = run.out.substr(0, run.out.find("\n> "));
  EXPECT_NE(banner.find("  enterprise     \"企\" on the sign-in screen: any site name (the screen adds .tvbox.cn),\n"
                        "                 any domain account and the demo account's password sign the demo account "
                        "in\n"),
            std::string::npos)
      << banner;
  const auto signIns = bodiesAt("/user/login/loginAccount");
  ASSERT_EQ(signIns.size(), 1u) << records()["received"].dump();
  EXPECT_EQ(signIns[0]["siteUrl"], "acme.tvbox.cn");
  EXPECT_EQ(signIns[0]["userName"], "someone");
}

// A choice committed on a contact picker that `open` pushed reaches no screen, and the
// console says so; committed on a picker a screen opened, it goes to that screen unremarked.
TEST_F(AppLauncherTest, ACommitNobodyWaitsForIsNamed) {
  struct Case {
    const char* flow;
    const char* commit;  // the echo of the command that commits
    bool note;
  };
  const Case cases[] = {
      {"dial.txt", "> tap 邀请(1)", true},
      {"invite-ticks-kept.txt", "> tap 邀请(2)", false},
  };
  const std::string note = "  (no screen waits for the chosen people (908): TCContactInviteViewController was opened by "
                           "open, with nothing to hand them to)\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flow);
    const AppRun run = runFlow(c.flow);
    ASSERT_EQ(run.status, 0) << run.out;
    const std::string step = stepAfter(run.out, c.commit);
    ASSERT_FALSE(step.empty()) << run.out;
    EXPECT_EQ(step.starts_with(note), c.note) << step;
    // Said once, where the choice was committed.
    EXPECT_EQ(run.out.find("no screen waits"), run.out.rfind("no screen waits")) << run.out;
  }
}

// The sign-in screen's action sheet numbers its own choices from 1; the screen beneath it
// takes no number.
TEST_F(AppLauncherTest, AnActionSheetsChoicesAreNumberedFromOne) {
  const AppRun run = runScript(writeScript(
      "sheet.txt", "await 输入密码 60\ntap 忘记密码?\nawait 选择找回方式! 60\ntap 1\nawait 发送验证短信 60\nquit\n"));
  ASSERT_EQ(run.status, 0) << run.out;
  const std::string sheet = stepAfter(run.out, "> await 选择找回方式! 60");
  EXPECT_NE(sheet.find("[1] Button \"手机找回\""), std::string::npos) << sheet;
  EXPECT_NE(sheet.find("    Button \"登录\" ("), std::string::npos) << sheet;
}

// The menu under the home screen is out of sight: the home screen's views are numbered from
// 1, and the menu's rows show (and take numbers) once the menu slides out.
TEST_F(AppLauncherTest, TheMenuUnderTheHomeScreenTakesNoNumbersUntilItShows) {
  const AppRun run = runScript(writeScript("menu.txt",
                                           "type 3 demo@tvbox.cn\ntype 5 demo1234\ntap 登录\nawait 演示用户,你好 60\n"
                                           "show\ntap 6\nshow\ntap 设置\nawait 退出登录 60\nquit\n"));
  ASSERT_EQ(run.status, 0) << run.out;
  const std::string home = stepAfter(run.out, "> show");
  EXPECT_EQ(home.find("通讯录"), std::string::npos) << home;
  EXPECT_NE(home.find("[6] Button (8,27 30x30)"), std::string::npos) << home;
  const std::string menu = stepAfter(run.out, "> tap 6");
  EXPECT_NE(menu.find("] TCMenuTableViewCell"), std::string::npos) << menu;
  EXPECT_NE(menu.find("Label \"通讯录\""), std::string::npos) << menu;
}

// On the scanner a picture without a code is said to hold none; on the box screens a tap on
// a button that the audio chooser lies over names the chooser, which took the touch.
TEST_F(AppLauncherTest, ScanAndTapSayWhyNothingCameOfThem) {
  std::filesystem::create_directories(home);
  const std::string script = writeScript(
      "why.txt",
      "type 3 demo@tvbox.cn\ntype 5 demo1234\ntap 登录\nawait 演示用户,你好 60\ntap 立即入会\nawait 扫描二维码 60\n"
      "scan photo.png\nexpect 扫描二维码\nscan box-qr.png\nawait 会议遥控 60\nawait 请选择会议语音方式 60\ntap 7\n");
  const AppRun run = runApp("--fresh --home " + shellQuoted(home) + " --script " + shellQuoted(script), home);
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_TRUE(stepAfter(run.out, "> scan photo.png").starts_with("  (no code was found in the picture photo.png)\n"))
      << run.out;
  EXPECT_EQ(stepAfter(run.out, "> scan box-qr.png").find("no code"), std::string::npos) << run.out;
  // The finger lands on the chooser, whose ground closes it: said, and the screen after it shown.
  const std::string tap = stepAfter(run.out, "> tap 7");
  const std::string said = "! 7 cannot be tapped: [9] ChangeConfVoice (0,0 375x667) lies over it and took the touch\n";
  ASSERT_TRUE(tap.starts_with(said)) << run.out;
  const std::string after = tap.substr(said.size());
  EXPECT_NE(after.find("Label \"会议遥控\""), std::string::npos) << tap;
  EXPECT_EQ(after.find("ChangeConfVoice"), std::string::npos) << tap;
}

}  // namespace
}  // namespace launchertest
