#include "tests/tools/app-launcher/launcher_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace launchertest {
namespace {

TEST_F(AppLauncherTest, StartsOnTheSignInScreenAgainstTheEmbeddedBackEnds) {
  const AppRun run = runScript(writeScript("start.txt", "wait 0.5\nexpect 登录\nexpect 输入密码\nquit\n"));
  EXPECT_EQ(run.status, 0) << run.out;
  // The banner names the demo account, the back ends on loopback and the QR files.
  EXPECT_NE(run.out.find("demo account"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("127.0.0.1"), std::string::npos);
  EXPECT_NE(run.out.find(home + "/box-qr.png"), std::string::npos);
  EXPECT_NE(readFile(home + "/box-qr.txt").find("boxid=SIMBOX0001&"), std::string::npos);
  EXPECT_EQ(readFile(home + "/box-qr.png").substr(1, 3), "PNG");
  // The log lines went to the data folder, not to the screen.
  EXPECT_EQ(run.out.find("TevomarUI:"), std::string::npos);
  EXPECT_NE(readFile(home + "/stderr.log").find("TevomarUI:"), std::string::npos);

  const auto r = records();
  ASSERT_TRUE(r.is_object());
  EXPECT_EQ(r["restBaseUsed"], r["restBase"]);
  EXPECT_EQ(r["relayServersUsed"], r["relayServers"]);
  EXPECT_TRUE(r["restBase"].get<std::string>().starts_with("http://127.0.0.1:"));
  EXPECT_GE(r["relay"]["finds"].get<int>() + r["relay"]["connects"].get<int>(), 0);
  EXPECT_EQ(r["relay"]["headerViolations"], 0);
  EXPECT_EQ(r["relay"]["bodyViolations"], 0);
  int versions = 0;
  for (const auto& p : r["requests"]) versions += p.get<std::string>().find("getVersion") != std::string::npos;
  EXPECT_EQ(versions, 1) << r["requests"].dump();
}

// The tour walks the whole road: sign-in, home, scanner, box screens, home, sign-out.
TEST_F(AppLauncherTest, TourWalksTheWholeRoadAgainstTheEmbeddedBackEnds) {
  std::filesystem::create_directories(home);
  const std::string tour = std::string(duvtest::sourceDir()) + "/tools/app-launcher/tour.txt";
  const AppRun run = runApp("--fresh --home " + shellQuoted(home) + " --script " + shellQuoted(tour), home);
  ASSERT_EQ(run.status, 0) << run.out;
  // The box's record of the enter command is printed with its passcode masked.
  EXPECT_NE(run.out.find("\"ConfCode\":\"******\""), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("\"ConfCode\":\"887766\""), std::string::npos);

  const auto r = records();
  ASSERT_TRUE(r.is_object());
  int signIns = 0, versions = 0;
  for (const auto& p : r["requests"]) {
    signIns += p.get<std::string>().find("/user/login/loginAccount") != std::string::npos;
    versions += p.get<std::string>().find("getVersion/app/ios") != std::string::npos;
  }
  EXPECT_EQ(signIns, 1) << r["requests"].dump();
  EXPECT_EQ(versions, 1) << r["requests"].dump();
  EXPECT_EQ(r["restBaseUsed"], r["restBase"]);
  EXPECT_EQ(r["relayServersUsed"], r["relayServers"]);
  EXPECT_GE(r["relay"]["finds"].get<int>(), 1);
  EXPECT_EQ(r["relay"]["headerViolations"], 0);
  EXPECT_EQ(r["relay"]["bodyViolations"], 0);
  // Exactly one enter command reached the box, carrying the host passcode of the home screen.
  EXPECT_EQ(r["enterCommands"], 1);
  EXPECT_EQ(r["enterCommandsWithHostPasscode"], 1);
}

// The README's walk-through, run as the README runs it: from the top of a checkout, whose
// build folder holds the default data folder (build/run-home), where the file names the QR
// picture. Sign-in, pairing, leaving the meeting and signing out each reach the back ends.
TEST_F(AppLauncherTest, ReadmeWalkThroughRunsFromTheCheckoutsTop) {
  const std::string top = scratch.file("checkout");
  const std::string runHome = top + "/build/run-home";
  std::filesystem::create_directories(runHome);
  const std::string walk = std::string(duvtest::sourceDir()) + "/tools/app-launcher/walk-through.txt";
  const AppRun run = runApp("--fresh --home " + shellQuoted(runHome) + " --script " + shellQuoted(walk), top);
  ASSERT_EQ(run.status, 0) << run.out;

  home = runHome;
  EXPECT_EQ(requestsTo("/rest/user/login/loginAccount").size(), 1u) << records()["requests"].dump();
  const auto r = records();
  EXPECT_EQ(r["enterCommands"], 1);
  EXPECT_EQ(r["enterCommandsWithHostPasscode"], 1);
  EXPECT_EQ(boxCommandData(4).size(), 1u) << "the box was told to leave the meeting once";
  // It ends where a fresh run begins: the sign-in form, so a second run walks it again.
  const std::string end = stepAfter(run.out, "> await 其他登录方式 60");
  EXPECT_NE(end.find("\"登录\""), std::string::npos) << run.out;
  EXPECT_EQ(end.find("演示用户,你好"), std::string::npos) << run.out;
}

// The commands the README's walk-through table tells a person to type are the file's, in its
// order, leaving out only what a person does by looking (await, expect, box received).
TEST(ReadmeWalkThroughTest, TheReadmesTableTypesTheFilesCommands) {
  const std::string source = duvtest::sourceDir();
  std::vector<std::string> typed;
  bool inWalk = false;
  std::istringstream readme(readFile(source + "/README.md"));
  for (std::string line; std::getline(readme, line);) {
    if (line.starts_with("## ")) inWalk = line == "## Walk-through";
    if (!inWalk || !line.starts_with("| `")) continue;
    const std::size_t end = line.find('`', 3);
    if (end != std::string::npos) typed.push_back(line.substr(3, end - 3));
  }
  std::vector<std::string> filed;
  std::istringstream walk(readFile(source + "/tools/app-launcher/walk-through.txt"));
  for (std::string line; std::getline(walk, line);) {
    if (line.empty() || line.starts_with("#") || line.starts_with("await ") || line.starts_with("expect") ||
        line.starts_with("box received")) {
      continue;
    }
    filed.push_back(line);
  }
  EXPECT_FALSE(typed.empty()) << "README.md has a walk-through table";
  EXPECT_EQ(typed, filed);
}

// The photo of the launcher's album becomes the avatar: the service receives it as a JPEG and
// the profile shows it in place of the account's first picture.
TEST_F(AppLauncherTest, AvatarFlowUploadsThePickedPhotoAndTheProfileShowsIt) {
  const AppRun run = runFlow("avatar.txt");
  ASSERT_EQ(run.status, 0) << run.out;
  std::vector<std::string> pictures;
  for (const auto& body : bodiesAt("/user/setting/userInfo")) {
    if (body.contains("filedata")) pictures.push_back(confserver::decodeBase64(body["filedata"].get<std::string>()));
  }
  ASSERT_EQ(pictures.size(), 1u);
  EXPECT_TRUE(pictures[0].starts_with("\xFF\xD8\xFF")) << "a JPEG";

  // The photo's own colour (the middle of its disc) fills the profile's avatar only after the
  // upload, in the two shots of the profile the flow took.
  const auto photo = platform::png::readFile(home + "/photo.png");
  const auto before = platform::png::readFile(home + "/profile-before.png");
  const auto after = platform::png::readFile(home + "/profile-after.png");
  ASSERT_TRUE(photo && before && after);
  const auto c = photo->pixel(photo->pixelWidth() / 2, photo->pixelHeight() / 2);
  // The upload is a JPEG at the lowest quality, which moves a flat colour by up to about 30.
  const auto likePhoto = [&](platform::Image::Rgba p) {
    return std::abs(p.r - c.r) <= 40 && std::abs(p.g - c.g) <= 40 && std::abs(p.b - c.b) <= 40;
  };
  auto count = [&](const platform::Image& shot) {
    return duvtest::countPixels(shot, platform::Rect(0, 0, shot.pixelWidth(), shot.pixelHeight()), 1, likePhoto);
  };
  // The avatar is 110 points wide; the photo's disc fills most of it.
  EXPECT_GT(count(*after), 4000);
  EXPECT_LT(count(*before), 100);
}

// Quitting while the box screens show (and the camera was steered) ends as cleanly as anywhere.
// On the way, a tap on the audio chooser's caption "网络语音" says why nothing came of it: the
// caption lies on the chooser's sheet, which takes touches and ignores them; the choice is
// the button above it.
TEST_F(AppLauncherTest, QuitWhileTheBoxScreensShowEndsWithStatusZero) {
  std::filesystem::create_directories(home);
  const std::string script = writeScript(
      "box.txt",
      "type 3 demo@tvbox.cn\ntype 5 demo1234\ntap 登录\nawait 演示用户,你好 60\ntap 立即入会\n"
      "await 扫描二维码 60\nscan box-qr.png\nawait 会议遥控 60\nawait 请选择会议语音方式 60\ntap 网络语音\ntap 10\n"
      "await 切换到电话 60\ntap 1\nwait 0.5\nbox commands\nquit\n");
  const AppRun run = runApp("--fresh --home " + shellQuoted(home) + " --script " + shellQuoted(script), home);
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("> tap 网络语音\n  (the screen has not changed: the tap went through the Label to the "
                         "ChangeConfVoice (0,0 375x667) that holds it)\n"),
            std::string::npos)
      << run.out;
  // The camera pad's step reached the box as a camera command.
  EXPECT_NE(run.out.find("\"CommandID\":\"19\""), std::string::npos) << run.out;
  EXPECT_EQ(records()["enterCommands"], 1);
}

// A failing command ends the script with status 1, what went wrong and the outline of the
// screen it stopped on. One test each, as each starts the application.
struct FailingCommand {
  const char* name;
  const char* script;
  const char* says;
};

void PrintTo(const FailingCommand& c, std::ostream* os) { *os << c.script; }

class FailingCommandTest : public AppLauncherTest, public ::testing::WithParamInterface<FailingCommand> {};

TEST_P(FailingCommandTest, EndsTheScriptWithStatusOneAndTheOutline) {
  const FailingCommand& c = GetParam();
  const AppRun run = runScript(writeScript("fail.txt", c.script));
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_NE(run.out.find(c.says), std::string::npos) << run.out;
  // The outline of the screen it stopped on.
  EXPECT_NE(run.out.find("输入密码"), std::string::npos) << run.out;
}

INSTANTIATE_TEST_SUITE_P(
    Commands, FailingCommandTest,
    ::testing::Values(
        FailingCommand{"ExpectedTextMissing", "expect 这段文字不在屏幕上\nquit\n", "这段文字不在屏幕上"},
        FailingCommand{"UnknownCommand", "frobnicate now\nquit\n", "frobnicate"},
        FailingCommand{"UnknownBoxCommand", "box frobnicate\nquit\n", "unknown command"},
        FailingCommand{"BoxReceivedWithoutCommand", "box received\nquit\n", "received CMD [TEXT]"},
        FailingCommand{"UnknownServerCommand", "server frobnicate\nquit\n",
                       "! server [received|answered|hold <path> [<text>] | delay <path> <ms> [<text>] | release]"},
        FailingCommand{"ServerReceivedWithoutPath", "server received\nquit\n",
                       "! server [received|answered|hold <path> [<text>] | delay <path> <ms> [<text>] | release]"},
        FailingCommand{"ServerDelayWithoutTime", "server delay /rest/x\nquit\n",
                       "! server delay <path> <ms> [<text>], 1 to 30000 ms"},
        FailingCommand{"ServerDelayTooLong", "server delay /rest/x 30001\nquit\n",
                       "! server delay <path> <ms> [<text>], 1 to 30000 ms"},
        FailingCommand{"ServerNeverReceived", "server received /never/there\nquit\n", "! no request to /never/there came"},
        FailingCommand{"BackFromTheFirstScreen", "back 3\nquit\n", "! nowhere to go back to"},
        FailingCommand{"QuitWithArguments", "quit now\n", "! quit takes nothing after it"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppLauncherTest, EndOfInputWithoutQuitTerminatesTheApplication) {
  const AppRun run = runScript(writeScript("eof.txt", "expect 登录\n"));
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_TRUE(records().is_object());
}

TEST_F(AppLauncherTest, SecondRunWithTheSameFolderStartsSignedIn) {
  const AppRun first = runScript(writeScript(
      "signin.txt", "type 3 demo@tvbox.cn\ntype 5 demo1234\ntap 登录\nawait 演示用户,你好 60\nquit\n"));
  ASSERT_EQ(first.status, 0) << first.out;
  // The password field echoed dots; the password shows only in the banner's demo line.
  EXPECT_NE(first.out.find("> type 5 ••••••••"), std::string::npos) << first.out;
  EXPECT_EQ(first.out.find("demo1234"), first.out.rfind("demo1234"));
  int signIns = 0;
  const auto firstRecords = records();
  for (const auto& p : firstRecords["requests"]) signIns += p.get<std::string>().find("/user/login/loginAccount") != std::string::npos;
  EXPECT_EQ(signIns, 1) << firstRecords["requests"].dump();

  const AppRun second = runScript(writeScript("again.txt", "await 演示用户,你好 60\nexpect-not 输入密码\n"), false);
  EXPECT_EQ(second.status, 0) << second.out;
  const auto secondRecords = records();
  for (const auto& p : secondRecords["requests"]) EXPECT_EQ(p.get<std::string>().find("/user/login/loginAccount"), std::string::npos);
}

// Screens nothing leads to are opened by their class name, from wherever the person is.
TEST_F(AppLauncherTest, OpenListsTheRegisteredScreensAndPushesOne) {
  const AppRun run = runScript(writeScript("open.txt",
                                           "await 输入密码 60\nopen\nopen TCDialPhoneViewController\nexpect 输入号码\n"
                                           "back\nexpect 输入密码\nexpect-not 输入号码\nquit\n"));
  EXPECT_EQ(run.status, 0) << run.out;
  for (const char* name : {"  TCArrangeViewController\n", "  TCConfRecordListViewController\n", "  TCDialPhoneViewController\n",
                           "  TCMeetingArrangeMentViewController\n", "  TCQRCodeViewController\n"}) {
    EXPECT_NE(run.out.find(name), std::string::npos) << name << run.out;
  }

  const AppRun unknown = runScript(writeScript("unknown.txt", "open TCNoSuchViewController\nquit\n"));
  EXPECT_EQ(unknown.status, 1) << unknown.out;
  EXPECT_NE(unknown.out.find("no screen is called TCNoSuchViewController"), std::string::npos) << unknown.out;
}

// Registration with the SMS code: the confirmation alert shows above the sign-in window, and
// the activated account is signed in under the name it registered with.
TEST_F(AppLauncherTest, RegistrationFlowSendsTheCodeAndActivatesTheAccount) {
  const AppRun run = runFlow("register.txt");
  ASSERT_EQ(run.status, 0) << run.out;
  const auto sent = bodiesAt("/account/mobile/sendRegistActiveCode");
  ASSERT_EQ(sent.size(), 1u) << records()["received"].dump();
  EXPECT_EQ(sent[0], (nlohmann::json{{"name", "测试用户"}, {"mobile", "13955556666"}, {"countryCode", "86"}}));
  const auto activated = bodiesAt("/account/mobile/validRegistActiveCode");
  ASSERT_EQ(activated.size(), 1u);
  EXPECT_EQ(activated[0], (nlohmann::json{{"activeCode", "123456"}, {"mobile", "13955556666"}, {"countryCode", "86"}}));
  EXPECT_TRUE(bodiesAt("/user/login/loginAccount").empty());
}

// A registration's code checked half an hour after it was asked for, by the application's
// clock (which `now` sets and the service reads), has lapsed: the code screen says so and no
// account is made. Asked for again from the form, the code registers.
TEST_F(AppLauncherTest, ARegistrationCodeCheckedHalfAnHourAfterItsRequestHasLapsed) {
  const std::string ask = "tap 确定\nawait 确认手机号码 30\ntap 确定\nawait 填写验证码 30\n";
  const AppRun run = runScript(writeScript("lapsed.txt", "now 10:00\nawait 输入密码 30\ntap 立即注册\nawait 使用协议 30\n"
                                                         "type 2 测试用户\ntype 4 13955556666\n" + ask +
                                                         "now 10:30\ntype 1 123456\ntap 确认\nawait 激活码已过期 30\n"
                                                         "tap 确定\nexpect 填写验证码\nexpect-not 测试用户,你好\n"
                                                         "back\nawait 使用协议 30\n" + ask +
                                                         "type 1 123456\ntap 确认\nawait 测试用户,你好 30\nquit\n"));
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(bodiesAt("/account/mobile/sendRegistActiveCode").size(), 2u) << records()["received"].dump();
  EXPECT_EQ(bodiesAt("/account/mobile/validRegistActiveCode").size(), 2u);
}

// Password reset by phone: code, confirmation above the sign-in window, SMS code, new password,
// which is the one that signs in after signing out.
TEST_F(AppLauncherTest, PasswordResetByPhoneFlowSetsTheNewPasswordAndSignsIn) {
  const AppRun run = runFlow("reset-password-by-phone.txt");
  ASSERT_EQ(run.status, 0) << run.out;
  const auto asked = bodiesAt("/account/mobile/sendResetRequest");
  ASSERT_EQ(asked.size(), 1u) << records()["received"].dump();
  EXPECT_EQ(asked[0], (nlohmann::json{{"mobile", "13800000000"}, {"countryCode", "86"}}));
  const auto checked = bodiesAt("/account/mobile/validActiveCode");
  ASSERT_EQ(checked.size(), 1u);
  EXPECT_EQ(checked[0]["activeCode"], "123456");
  const auto reset = bodiesAt("/account/mobile/resetPassword");
  ASSERT_EQ(reset.size(), 1u);
  // The record names the number; the password itself is masked there and never echoed.
  EXPECT_EQ(reset[0], (nlohmann::json{{"mobile", "13800000000"}, {"countryCode", "86"}, {"password", "******"}}));
  EXPECT_EQ(run.out.find("newpass99"), std::string::npos);
  // Signed out, the number signed in again: the service took the new password.
  const auto signIns = bodiesAt("/user/login/loginAccount");
  ASSERT_EQ(signIns.size(), 1u);
  EXPECT_EQ(signIns[0]["userName"], "13800000000");
}

// A number that is not all digits on the phone sign-in form: the alert shows above the sign-in
// window, goes when answered, and nothing is sent.
TEST_F(AppLauncherTest, PhoneSignInRefusesAMalformedNumberWithAnAlert) {
  const AppRun run = runScript(writeScript("phone.txt",
                                           "await 输入密码 60\ntap 11\nawait 输入手机号 60\ntype 3 138-0000\n"
                                           "type 6 secret12\ntap 登录\nawait 手机号格式不正确 60\ntap 确定\n"
                                           "expect-not 手机号格式不正确\nexpect 138-0000\nquit\n"));
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_TRUE(bodiesAt("/user/login/loginAccount").empty());
}

// The avatar address the first run stored still leads to the service in the second: the
// service listens on the port it had for this data folder.
TEST_F(AppLauncherTest, SecondRunWithoutFreshShowsTheAvatarTheFirstStored) {
  const std::string avatarShown = "await 演示用户,你好 60\nwait 2\nexpect-not avatar_01\nquit\n";
  const AppRun first = runScript(writeScript("first.txt", "type 3 demo@tvbox.cn\ntype 5 demo1234\ntap 登录\n" + avatarShown));
  ASSERT_EQ(first.status, 0) << first.out;
  const std::string base = records()["restBase"];
  const AppRun second = runScript(writeScript("second.txt", avatarShown), false);
  EXPECT_EQ(second.status, 0) << second.out;
  EXPECT_EQ(records()["restBase"], base);
  EXPECT_EQ(requestsTo("/static/avatar/").size(), 1u) << records()["received"].dump();
}

// A user registered by mobile number adds an e-mail address: the service is asked to send
// the verification mail, and once more from the code screen, for the new account; the code
// itself goes nowhere.
TEST_F(AppLauncherTest, EmailChangeFlowAsksForTheMailTwiceForTheRegisteredAccount) {
  const AppRun run = runFlow("email-change.txt");
  ASSERT_EQ(run.status, 0) << run.out;
  // The account the registration signed in, as the home screen's meeting list asked for it.
  const auto listed = bodiesAt("/conference/business/getTimelyconfList");
  ASSERT_FALSE(listed.empty()) << records()["received"].dump();
  const nlohmann::json registered = listed.front()["userId"];
  EXPECT_NE(registered, "10001");  // not the demo account's
  const nlohmann::json asked = {{"email", "new@tvbox.cn"}, {"userId", registered}};
  EXPECT_EQ(bodiesAt("/user/setting/userInfo"), (std::vector<nlohmann::json>{asked, asked}))
      << records()["received"].dump();
  EXPECT_EQ(records()["received"].dump().find("654321"), std::string::npos);  // the code typed
}

// Dialling from the contacts-and-invite screen: the number joins the people chosen there and
// reaches no back end.
TEST_F(AppLauncherTest, DialFlowAddsTheNumberToTheChoiceAndSendsItNowhere) {
  const AppRun run = runFlow("dial.txt");
  ASSERT_EQ(run.status, 0) << run.out;
  const auto received = records()["received"];
  EXPECT_FALSE(requestsTo("/rest/contacts/organization/getNodeInfoById/").empty()) << received.dump();
  EXPECT_EQ(received.dump().find("908"), std::string::npos) << received.dump();
}

// Contact search: a result's details can be left, and the directory answers a name's reading.
TEST_F(AppLauncherTest, ContactSearchFlowOpensAResultsDetailsAndComesBack) {
  const AppRun run = runFlow("contact-search.txt");
  ASSERT_EQ(run.status, 0) << run.out;
  std::vector<std::string> keywords;
  for (const auto& r : requestsTo("/rest/contacts/organization/searchContacts")) {
    keywords.push_back(r["params"].value("keyword", ""));
  }
  for (const char* typed : {"'zhang'", "'lisi'"}) {
    EXPECT_NE(std::find(keywords.begin(), keywords.end(), typed), keywords.end()) << typed << records()["received"].dump();
  }
}

// The box's conference information comes from the service, asked with the box's conference
// and the box's own user.
TEST_F(AppLauncherTest, BoxConferenceInfoFlowShowsTheServicesDetails) {
  const AppRun run = runFlow("box-conference-info.txt");
  ASSERT_EQ(run.status, 0) << run.out;
  const auto asked = requestsTo("/rest/conference/business/getClientDate/6/");
  ASSERT_EQ(asked.size(), 1u) << records()["received"].dump();
  EXPECT_EQ(asked[0]["path"], "/rest/conference/business/getClientDate/6/86000123/1003/0/zh-cn");
}

TEST_F(AppLauncherTest, BoxHandbookFlowShowsTheHelpSitesPage) {
  const AppRun run = runFlow("box-handbook.txt");
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(requestsTo("/help/box/user/index.html").size(), 1u) << records()["received"].dump();
  EXPECT_NE(run.out.find("WebView \"盒子使用手册\""), std::string::npos) << run.out;
}

// An attendee taken off the television, published, put back and published: the box got both
// layouts, and the attendee stayed in the editor's lists in between.
TEST_F(AppLauncherTest, LayoutEditorFlowPublishesBothLayouts) {
  const AppRun run = runFlow("layout-editor.txt");
  ASSERT_EQ(run.status, 0) << run.out;
  const auto picture = [](const char* user) { return nlohmann::json{{"PreviewType", "1"}, {"UserID", user}}; };
  const std::vector<nlohmann::json> layouts = {
      {{"Layout", "1"}, {"PreviewList", {picture("1001"), picture("1003")}}},
      {{"Layout", "1"}, {"PreviewList", {picture("1002"), picture("1001"), picture("1003")}}},
  };
  EXPECT_EQ(boxCommandData(7), layouts) << records()["boxCommands"].dump();
}

// The box made host by the simulator's "host": the meeting manager mutes the room.
TEST_F(AppLauncherTest, BoxHostFlowOpensTheMeetingManager) {
  const AppRun run = runFlow("box-host.txt");
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(boxCommandData(14).size(), 1u) << records()["boxCommands"].dump();
  EXPECT_NE(run.out.find("（我，主持人）"), std::string::npos) << run.out;
}

// The slider shows the volume the box reports, on its scale of 0 to 10.
TEST_F(AppLauncherTest, VolumeFlowShowsTheVolumeTheBoxReports) {
  const AppRun run = runFlow("volume.txt");
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(boxCommandData(16), std::vector<nlohmann::json>{"5"});
  // The slider's lines as the flow shows them: the box's volume at entry, the 5 the tap asked
  // for, the box's own 8, and 0 with the loudspeaker muted.
  const std::string entry = "BubbleSlider \"" + std::to_string(relaysim::ConferenceScript::Default().volume) + "\" (";
  std::size_t at = 0;
  for (const std::string& line : {entry, std::string("BubbleSlider \"5\" ("), std::string("BubbleSlider \"8\" ("),
                                  std::string("BubbleSlider \"0\" (")}) {
    at = run.out.find(line, at);
    ASSERT_NE(at, std::string::npos) << line << "\n" << run.out;
  }
  EXPECT_NE(run.out.find("id=slider disabled", at), std::string::npos) << run.out;
}

// A meeting scheduled with an invitee, found in the schedule and cancelled there.
TEST_F(AppLauncherTest, ScheduleMeetingFlowReservesAndCancelsTheMeeting) {
  // The form starts a meeting five minutes from now, and the flow looks for it among
  // today's: just before midnight it would rightly be tomorrow's, so the run takes a zone
  // where it is not.
  zone = zoneClearOfMidnight(10);
  const AppRun run = runFlow("schedule-meeting.txt");
  ASSERT_EQ(run.status, 0) << run.out;
  const auto reserved = bodiesAt("/conference/conference/reservConference");
  ASSERT_EQ(reserved.size(), 1u) << records()["received"].dump();
  EXPECT_EQ(reserved[0]["title"], "评审会");
  ASSERT_EQ(reserved[0]["inviteeList"].size(), 1u);
  EXPECT_EQ(reserved[0]["inviteeList"][0]["name"], "张三");
  const auto cancelled = bodiesAt("/conference/conference/cancelReservConference");
  ASSERT_EQ(cancelled.size(), 1u);
  EXPECT_EQ(cancelled[0]["userId"], "10001");
  EXPECT_FALSE(cancelled[0].value("conferenceId", "").empty());
}

// QQ and mail invitations each schedule a meeting and share it with its join link.
TEST_F(AppLauncherTest, InviteByQqAndMailFlowSharesBothMeetings) {
  const AppRun run = runFlow("invite-qq-mail.txt");
  ASSERT_EQ(run.status, 0) << run.out;
  const auto reserved = bodiesAt("/conference/conference/reservConference");
  ASSERT_EQ(reserved.size(), 2u) << records()["received"].dump();
  EXPECT_EQ(reserved[0]["title"], "QQ演示会议");
  EXPECT_EQ(reserved[1]["title"], "邮件演示会议");
  EXPECT_EQ(requestsTo("/rest/conference/conference/getConfLinkToUC").size(), 2u);
  EXPECT_NE(run.out.find("qq news: 邀请您参加:演示用户的会议"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("主题:QQ演示会议 | https://"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("sent: to friend@example.com | 邀请您参加会议 | 演示用户邀请您参加会议，<br />主题：邮件演示会议"), std::string::npos)
      << run.out;
}

TEST_F(AppLauncherTest, DownloadPageFlowSharesTheInvitationToDownload) {
  const AppRun run = runFlow("download-share.txt");
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("qq news: 朗越云会议 | 邀请您用手机立即下载客户端"), std::string::npos) << run.out;
}

TEST_F(AppLauncherTest, DormantScreensFlowSendsTheReportAndKeepsTheChosenTheme) {
  const AppRun run = runFlow("dormant-screens.txt");
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(bodiesAt("/account/mobile/uploadBugFiles"),
            (std::vector<nlohmann::json>{{{"description", "遥控器偶尔连不上盒子"}, {"userId", "10001"}}}))
      << records()["received"].dump();
  EXPECT_NE(readFile(home + "/Library/Preferences/settings.plist").find("files/nightTheme.plist"), std::string::npos);
}

TEST_F(AppLauncherTest, BoxAndServerCommandsReachTheBackEnds) {
  const AppRun run = runScript(writeScript("cmds.txt", "wait 0.5\nbox stats\nbox help\nserver\nquit\n"));
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("header-violations=0"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("1004 loudspeaker volume (0-10)"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("GET /rest/rs/boxs/getVersion/app/ios"), std::string::npos) << run.out;

  // `box` alone says what the box takes.
  const AppRun bare = runScript(writeScript("box.txt", "box\nquit\n"));
  EXPECT_EQ(bare.status, 0) << bare.out;
  const size_t asked = bare.out.find("> box\n");
  ASSERT_NE(asked, std::string::npos) << bare.out;
  EXPECT_NE(bare.out.find("1004 loudspeaker volume (0-10)", asked), std::string::npos) << bare.out;
}

// `server received` and `box received` wait with the main loop turning: what the
// application sends only on a later turn of its loop comes while they wait, and the wait
// is no main-thread stall.
TEST_F(AppLauncherTest, ReceivedChecksWaitWithTheMainLoopTurning) {
  const std::string signIn = "type 3 demo@tvbox.cn\ntype 5 demo1234\ntap 登录\n";
  struct Case {
    const char* name;
    std::string script;
  };
  const Case cases[] = {
      // The home screen asks for the meetings once the sign-in's answer was handled on the loop.
      {"server", signIn + "server received /rest/conference/business/getTimelyconfList\nquit\n"},
      // The box is told to enter the conference once its binding's answer was handled there.
      {"box", signIn + "await 演示用户,你好 60\ntap 立即入会\nawait 扫描二维码 60\nscan box-qr.png\nbox received 2\nquit\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::create_directories(home);
    const std::string script = writeScript("received.txt", c.script);
    const AppRun run = runApp("--fresh --home " + shellQuoted(home) + " --script " + shellQuoted(script), home);
    EXPECT_EQ(run.status, 0) << run.out;
    std::vector<std::string> stalls;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(home + "/crash", ec)) {
      if (entry.path().string().ends_with("-stall.txt")) stalls.push_back(readFile(entry.path().string()));
    }
    EXPECT_TRUE(stalls.empty()) << stalls.front();
  }
}

}  // namespace
}  // namespace launchertest
