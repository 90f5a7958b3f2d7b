// The demo service as a person meets it over several runs on one data folder and on the
// roads from an account it does not hold: each a command file of tools/app-launcher/flows.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/tools/app-launcher/launcher_fixture.h"

namespace {

using launchertest::AppLauncherTest;
using launchertest::AppRun;
using launchertest::kReservePath;
using nlohmann::json;

constexpr const char* kSignIn = "/rest/user/login/loginAccount";
constexpr const char* kHistory = "/rest/conference/business/getTimelyconfList";

// The requests of the last run to these paths, in the order they came: "<path end> <value of
// `key` in the body>".
std::vector<std::string> sequence(const json& received, const std::vector<std::pair<std::string, std::string>>& watched) {
  std::vector<std::string> seen;
  for (const auto& r : received) {
    const std::string path = r["path"];
    for (const auto& [end, key] : watched) {
      if (path.ends_with(end)) seen.push_back(end + " " + r.value("body", json()).value(key, ""));
    }
  }
  return seen;
}

// A user registered in one run is the service's user in the next: started again over its
// folder without --fresh, the service files the meeting the user makes and lists it. A run
// with --fresh empties the folder, and the service knows the number no more.
TEST_F(AppLauncherTest, ARegisteredUsersMeetingIsFiledAfterARestart) {
  zone = launchertest::zoneClearOfMidnight(3);  // today's meetings stay today's to the end of the runs
  const AppRun first = runFlow("register.txt");
  ASSERT_EQ(first.status, 0) << first.out;
  const AppRun second = runFlow("registered-user-after-restart.txt", /*fresh=*/false);
  ASSERT_EQ(second.status, 0) << second.out;
  const auto reserved = bodiesAt(kReservePath);
  ASSERT_EQ(reserved.size(), 1u) << records()["received"].dump();
  EXPECT_EQ(reserved[0]["userId"], "10002");
  EXPECT_EQ(reserved[0]["title"], "重启后的会");
  EXPECT_TRUE(bodiesAt(kSignIn).empty()) << "the second run started signed in";

  const AppRun fresh = runScript(writeScript("fresh.txt",
                                             "await 输入密码 60\ntap 11\nawait +86 60\ntype 3 13955556666\n"
                                             "type 6 anything1\ntap 登录\nawait 手机号码未注册，请重新输入 60\nquit\n"));
  EXPECT_EQ(fresh.status, 0) << fresh.out;
}

// The password set by "手机找回" is the service's after a restart: signed out in the next run,
// the phone form's number and new password sign in.
TEST_F(AppLauncherTest, APasswordResetByPhoneSignsInAfterARestart) {
  const AppRun first = runFlow("reset-password-by-phone.txt");
  ASSERT_EQ(first.status, 0) << first.out;
  const AppRun second = runFlow("new-password-after-restart.txt", /*fresh=*/false);
  ASSERT_EQ(second.status, 0) << second.out;
  const auto signIns = bodiesAt(kSignIn);
  ASSERT_EQ(signIns.size(), 1u) << records()["received"].dump();
  EXPECT_EQ(signIns[0]["userName"], "13800000000");
  EXPECT_EQ(second.out.find("newpass99"), std::string::npos);
  // The service keeps no password a copy of its folder would give away.
  const std::string stored = launchertest::readFile(home + "/conf-server/store.json");
  EXPECT_NE(stored.find("13800000000"), std::string::npos);
  EXPECT_EQ(stored.find("newpass99"), std::string::npos);
  EXPECT_EQ(stored.find("demo1234"), std::string::npos);
}

// From an account the service does not hold, through the registration the alert offers, to
// the home screen; signed out, the form signs the demo account in again.
TEST_F(AppLauncherTest, AnUnknownAccountLeadsThroughRegistrationToASignInAgain) {
  struct Case {
    const char* flow;
    const char* unknown;
    const char* mobile;
    const char* again;
  };
  const std::vector<Case> cases = {
      {"unknown-number-registers.txt", "13955557777", "13955557777", "13800000000"},
      {"unknown-address-registers.txt", "nobody@nowhere.cn", "13955556060", "demo@tvbox.cn"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.flow);
    const AppRun run = runFlow(k.flow);
    ASSERT_EQ(run.status, 0) << run.out;
    const std::string sign = "/user/login/loginAccount", code = "/account/mobile/sendRegistActiveCode",
                      activate = "/account/mobile/validRegistActiveCode";
    EXPECT_EQ(sequence(records()["received"], {{sign, "userName"}, {code, "mobile"}, {activate, "mobile"}}),
              (std::vector<std::string>{sign + " " + k.unknown, code + " " + k.mobile, activate + " " + k.mobile,
                                        sign + " " + k.again}))
        << records()["received"].dump();
  }
}

// A newly registered user's passcode field offers one row: the user's own meeting room.
TEST_F(AppLauncherTest, ANewUsersPasscodeFieldOffersTheirOwnMeetingRoomAlone) {
  const AppRun run = runFlow("new-user-recent-meetings.txt");
  ASSERT_EQ(run.status, 0) << run.out;
  const auto asked = bodiesAt(kHistory);
  ASSERT_FALSE(asked.empty()) << records()["received"].dump();
  EXPECT_EQ(asked.back()["userId"], "10002");
  const std::string opened = launchertest::stepAfter(run.out, "> tap 4");
  std::vector<std::string> rows;
  for (std::size_t at = opened.find("TableViewCell \""); at != std::string::npos;
       at = opened.find("TableViewCell \"", at + 1)) {
    const std::size_t from = at + 15;
    rows.push_back(opened.substr(from, opened.find('"', from) - from));
  }
  EXPECT_EQ(rows, std::vector<std::string>{"我的会议"}) << opened;
}

// A store the service cannot read is named to the person before the banner, kept aside as it
// was, and the run goes on with the demo account and the counters the mark kept. Without the
// mark, nothing tells where the identifiers stood: the launcher stops, says so, names the file
// and the way to start afresh that empties the phone's data too, and leaves the folder as it is.
TEST_F(AppLauncherTest, AStoreTheServiceCannotReadIsNamedAndKeptAside) {
  std::filesystem::create_directories(home + "/conf-server");
  const std::string store = home + "/conf-server/store.json";
  std::ofstream(store) << "{\"format\":1,\"users\":";
  const std::string script = writeScript("signin.txt", "type 3 demo@tvbox.cn\ntype 5 demo1234\ntap 登录\n"
                                                       "await 演示用户,你好 60\nquit\n");
  const AppRun stopped = runScript(script, /*fresh=*/false);
  EXPECT_EQ(stopped.status, 1) << stopped.out;
  // The way out it names works: --fresh empties the phone's data with the service's files.
  EXPECT_NE(stopped.out.find("run tvbox-app --fresh --home " + home + ": it empties " + home), std::string::npos)
      << stopped.out;
  EXPECT_NE(stopped.out.find("(store.json)"), std::string::npos) << "the file meant is not named: " << stopped.out;
  EXPECT_EQ(launchertest::readFile(store), "{\"format\":1,\"users\":");
  EXPECT_FALSE(std::filesystem::exists(store + ".bad"));

  std::ofstream(home + "/conf-server/identifiers.json") << R"({"nextConference":6000,"nextPcode":887766,"nextUserId":10002})";
  const AppRun run = runScript(script, /*fresh=*/false);
  ASSERT_EQ(run.status, 0) << run.out;
  const auto said = run.out.find("tvbox-app: " + store + " cannot be used (it is not JSON): kept as " + store + ".bad");
  EXPECT_LT(said, run.out.find("tvbox-app: the remote control")) << run.out;
  EXPECT_EQ(launchertest::readFile(store + ".bad"), "{\"format\":1,\"users\":");
}

}  // namespace
