// The clear button through the real application, tapped by the console's clear command.

#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/tools/app-launcher/launcher_fixture.h"

namespace clearbuttontest {

using launchertest::AppLauncherTest;
using launchertest::AppRun;

constexpr const char* kSignIn = "/rest/user/login/loginAccount";
constexpr const char* kUserInfo = "/rest/user/setting/userInfo";

// The sign-in fields' clear buttons empty what was typed wrong; the login button goes
// disabled with the account, and the service hears only the address typed after.
TEST_F(AppLauncherTest, TheSignInFieldsClearButtonsEmptyWhatWasTypedWrong) {
  const AppRun run = runFlow("clear-sign-in.txt");
  ASSERT_EQ(run.status, 0) << run.out;
  const auto signIns = bodiesAt(kSignIn);
  ASSERT_EQ(signIns.size(), 1u) << records()["received"].dump();
  EXPECT_EQ(signIns[0]["userName"], "demo@tvbox.cn");
  const std::string typed = launchertest::stepAfter(run.out, "> type 3 nobody@tvbox.cn");
  EXPECT_NE(typed.find("TextField \"nobody@tvbox.cn\" (51,270.77 287x54) editing clear-button"), std::string::npos)
      << typed;
  const std::string cleared = launchertest::stepAfter(run.out, "> clear 3");
  EXPECT_NE(cleared.find("TextField \"输入邮箱\""), std::string::npos) << cleared;
  EXPECT_NE(cleared.find("Button \"登录\" (37,423.77 301x44) disabled"), std::string::npos) << cleared;
  EXPECT_EQ(run.out.find("wrong"), std::string::npos) << "the password is echoed as dots";
}

// A name the service holds with a NUL in it shows only up to the NUL, and the caret cannot
// reach what follows: the change-name screen's clear button empties the whole of it, so the
// name typed after it is the name sent.
TEST_F(AppLauncherTest, AServiceNameCutAtANulIsClearedWholeAndReplaced) {
  const AppRun first = runFlow("name-change.txt");
  ASSERT_EQ(first.status, 0) << first.out;
  const auto renamed = bodiesAt(kUserInfo);
  ASSERT_EQ(renamed.size(), 1u) << records()["received"].dump();
  EXPECT_EQ(renamed[0]["name"], "甲乙");

  // The service's stored name gets a NUL, as a registration sent it.
  const std::string storePath = home + "/conf-server/store.json";
  auto store = nlohmann::json::parse(launchertest::readFile(storePath));
  int named = 0;
  for (auto& user : store["users"]) {
    if (user["name"] != "甲乙") continue;
    user["name"] = std::string("甲\0乙", 7);
    ++named;
  }
  ASSERT_EQ(named, 1) << store.dump();
  std::ofstream(storePath) << store.dump();

  const AppRun second = runFlow("name-cleared-after-restart.txt", /*fresh=*/false);
  ASSERT_EQ(second.status, 0) << second.out;
  const auto sent = bodiesAt(kUserInfo);
  ASSERT_EQ(sent.size(), 1u) << records()["received"].dump();
  EXPECT_EQ(sent[0]["name"], "丙丁");
  const std::string shown = launchertest::stepAfter(second.out, "> wait 1");
  EXPECT_NE(shown.find("[1] TextField \"甲\" (0,84 375x54) editing clear-button"), std::string::npos) << shown;
}

}  // namespace clearbuttontest
