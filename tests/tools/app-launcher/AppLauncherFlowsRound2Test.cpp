// Flows a new user meets on the account and meeting side, each a command file of
// tools/app-launcher/flows run from a fresh data folder against the embedded back ends.

#include <optional>
#include <regex>

#include "tests/tools/app-launcher/launcher_fixture.h"

namespace {

using launchertest::AppLauncherTest;
using launchertest::AppRun;
using launchertest::kReservePath;
using launchertest::kUpdatePath;
using nlohmann::json;

constexpr const char* kSignIn = "/rest/user/login/loginAccount";

// What the run printed after the last line that starts with `marker`.
std::string after(const std::string& out, const std::string& marker) {
  const auto at = out.rfind("\n" + marker);
  return at == std::string::npos ? std::string() : out.substr(at + 1);
}

// The screens printed in `text`, without the command lines.
std::string screensOnly(const std::string& text) {
  std::istringstream lines(text);
  std::string line, screens;
  while (std::getline(lines, line)) {
    if (!line.starts_with("> ")) screens += line + "\n";
  }
  return screens;
}

// One contact row of an outline: its name, its avatar's caption and where it lies.
struct ContactRow {
  std::string name, avatar;
  double y = 0;
  std::string section;  // the letter of the section header just above it
};

// The contact rows of the first outline in `text`, each with the section it lies in.
std::vector<ContactRow> contactRows(const std::string& text) {
  static const std::regex row(R"re(TCContactTableViewCell \(0,([0-9.]+) )re");
  static const std::regex avatar(R"re(Button "([^"]*)")re");
  static const std::regex name(R"re(^\s*Label "([^"]*)")re");
  static const std::regex header(R"re(TableHeaderFooterView "([^"]+)" \(0,([0-9.]+) )re");
  std::vector<ContactRow> rows;
  std::vector<std::pair<double, std::string>> headers;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.starts_with(">") && !rows.empty()) break;  // the next command: one outline only
    std::smatch m;
    if (std::regex_search(line, m, row)) {
      rows.push_back({"", "", std::stod(m[1]), ""});
    } else if (std::regex_search(line, m, header)) {
      headers.emplace_back(std::stod(m[2]), m[1]);
    } else if (!rows.empty() && rows.back().avatar.empty() && std::regex_search(line, m, avatar)) {
      rows.back().avatar = m[1];
    } else if (!rows.empty() && rows.back().name.empty() && std::regex_search(line, m, name)) {
      rows.back().name = m[1];
    }
  }
  for (auto& r : rows) {
    double best = -1;
    for (const auto& [y, letter] : headers) {
      if (y <= r.y && y > best) {
        best = y;
        r.section = letter;
      }
    }
  }
  return rows;
}

std::optional<ContactRow> rowNamed(const std::vector<ContactRow>& rows, const std::string& name) {
  for (const auto& r : rows) {
    if (r.name == name) return r;
  }
  return std::nullopt;
}

std::vector<std::string> inviteeNames(const json& body) {
  std::vector<std::string> names;
  for (const auto& invitee : body.value("inviteeList", json::array())) names.push_back(invitee.value("name", ""));
  return names;
}

// The schedule's own "+": the form asks for invitees first, then creates the meeting with the
// one chosen, as a new meeting (no identifier, no action), and the schedule shows again.
TEST_F(AppLauncherTest, ScheduleFormFromThePlusCreatesTheMeetingWithItsInvitees) {
  const AppRun run = runFlow("schedule-plus.txt");
  ASSERT_EQ(run.status, 0) << run.out;
  const auto reserved = bodiesAt(kReservePath);
  ASSERT_EQ(reserved.size(), 1u) << records()["received"].dump();
  const json& body = reserved[0];
  EXPECT_EQ(body["title"], "季度会");
  EXPECT_EQ(body["inviteeList"],
            json::array({{{"mobile", "13900000001"}, {"name", "张三"}, {"email", "zhangsan@tvbox.example"}}}));
  EXPECT_EQ(body["action"], "");
  EXPECT_EQ(body["joinType"], "1");
  EXPECT_EQ(body["length"], "60");
  EXPECT_EQ(body["userId"], "10001");
  EXPECT_FALSE(body.contains("conferenceId"));
  EXPECT_TRUE(std::regex_match(body.value("starttime", ""), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)")))
      << body.dump();
  EXPECT_TRUE(bodiesAt(kUpdatePath).empty());
}

// A meeting a newly registered user schedules is that user's: it is reserved under the id the
// registration handed out, the user's schedule lists it (and not the demo account's meetings),
// and its information names the user's own number as host.
TEST_F(AppLauncherTest, AMeetingARegisteredUserSchedulesNamesThatUserAsHost) {
  zone = launchertest::zoneClearOfMidnight(10);  // the meeting starts in five minutes, today
  const AppRun run = runFlow("registered-user-hosts.txt");
  ASSERT_EQ(run.status, 0) << run.out;
  const auto reserved = bodiesAt(kReservePath);
  ASSERT_EQ(reserved.size(), 1u) << records()["received"].dump();
  EXPECT_EQ(reserved[0]["title"], "自己的会");
  EXPECT_EQ(reserved[0]["userId"], "10002");
  EXPECT_NE(after(run.out, "> await 会议详情").find("主持人:13955558888"), std::string::npos) << run.out;
}

// Signed out after a registration, the sign-in window shows its sign-in screen alone: the
// registration's code page, and its countdown, went with the sign-out.
TEST_F(AppLauncherTest, SignOutAfterARegistrationShowsTheSignInScreenAlone) {
  const AppRun run = runFlow("signout-after-register.txt");
  ASSERT_EQ(run.status, 0) << run.out;
  ASSERT_EQ(bodiesAt("/account/mobile/sendRegistActiveCode").size(), 1u) << records()["received"].dump();
  ASSERT_EQ(bodiesAt("/account/mobile/validRegistActiveCode").size(), 1u);
  // Nothing of the code page is printed once the sign-out was confirmed, not even by a
  // countdown changing the screen by itself.
  const std::string signedOut = screensOnly(after(run.out, "> tap 退出登录"));
  ASSERT_FALSE(signedOut.empty()) << run.out;
  for (const char* text : {"填写验证码", "正在发送验证码", "收不到验证码"}) {
    EXPECT_EQ(signedOut.find(text), std::string::npos) << text << "\n" << signedOut;
  }
  EXPECT_TRUE(bodiesAt(kSignIn).empty());
}

// After a password change the sign-in form holds the new password: "登录" alone signs in.
TEST_F(AppLauncherTest, SignInAfterAPasswordChangeUsesTheNewPassword) {
  const AppRun run = runFlow("password-change.txt");
  ASSERT_EQ(run.status, 0) << run.out;
  const auto received = records()["received"];
  std::vector<std::string> order;
  for (const auto& r : received) {
    const std::string path = r["path"];
    if (path == kSignIn) {
      EXPECT_EQ(r["body"]["userName"], "demo@tvbox.cn");
      order.push_back("sign-in");
    } else if (path.ends_with("/user/setting/userInfo")) {
      // Both passwords went, and the record keeps neither.
      EXPECT_EQ(r["body"]["oldPass"], "******") << r.dump();
      EXPECT_EQ(r["body"]["newPass"], "******") << r.dump();
      EXPECT_EQ(r["body"]["userId"], "10001");
      order.push_back("change");
    }
  }
  EXPECT_EQ(order, (std::vector<std::string>{"sign-in", "change", "sign-in"})) << received.dump();
  // The passwords were typed as dots and never printed (the banner before the first command
  // names the demo account's).
  const std::string session = after(run.out, "> type 3 demo@tvbox.cn");
  ASSERT_FALSE(session.empty()) << run.out;
  EXPECT_EQ(session.find("changed99"), std::string::npos);
  EXPECT_EQ(session.find("demo1234"), std::string::npos);
}

// People ticked on the contacts screen stay ticked after `back`, and the meeting is created
// with them: one from the directory, one from the personal address book under it.
TEST_F(AppLauncherTest, TicksKeptAfterBackAreTheMeetingsInvitees) {
  const AppRun run = runFlow("invite-ticks-kept.txt");
  ASSERT_EQ(run.status, 0) << run.out;
  const auto reserved = bodiesAt(kReservePath);
  ASSERT_EQ(reserved.size(), 1u) << records()["received"].dump();
  EXPECT_EQ(inviteeNames(reserved[0]), (std::vector<std::string>{"张三", "Anna Maria"}));
  EXPECT_EQ(reserved[0]["inviteeList"][1]["mobile"], "+1 (415) 5550100");
  EXPECT_EQ(reserved[0]["title"], "评审会");
}

// The personal address book files people by family name and captions their avatars with the
// composed name's last two letters.
TEST_F(AppLauncherTest, AddressBookFilesByFamilyNameWithTheNamesLastTwoLetters) {
  const AppRun run = runFlow("contact-sections.txt");
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_FALSE(requestsTo("/rest/contacts/organization/getNodeInfoById/0").empty()) << records()["received"].dump();
  const auto rows = contactRows(after(run.out, "> await Anna Maria"));
  const auto anna = rowNamed(rows, "Anna Maria");
  const auto li = rowNamed(rows, "李丽");
  ASSERT_TRUE(anna && li) << run.out;
  EXPECT_EQ(anna->section, "M");
  EXPECT_EQ(anna->avatar, "ia");
  EXPECT_EQ(li->section, "L");
  EXPECT_EQ(li->avatar, "李丽");
}

// The about page's agreement draws its page: the bar holds the page's title, and the body
// below it shows ink (headings and paragraphs) where the page was blank before.
TEST_F(AppLauncherTest, AgreementFromTheAboutPageShowsItsTitleAndText) {
  const AppRun run = runFlow("about-agreement.txt");
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("WebView \"朗越云会议使用协议\""), std::string::npos) << run.out;
  const auto shot = platform::png::readFile(home + "/agreement.png");
  ASSERT_TRUE(shot);
  // The body below the bar, in points; the shot may be drawn at a larger scale.
  const double scale = shot->pixelWidth() / 375.0;
  const int ink = duvtest::countPixels(*shot, platform::Rect(0, 70, 375, 520), scale,
                                       [](platform::Image::Rgba p) { return p.r + p.g + p.b < 3 * 128; });
  EXPECT_GT(ink, 2000) << "dark text on the page";
}

}  // namespace
