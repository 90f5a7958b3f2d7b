// Every road a new user takes to the home screen, each from a fresh data folder, ends in a
// sign-out that shows the sign-in form again, alone in its window and answering: the user
// signs in again on it. Some roads stack the account screens two deep (a registration over
// a password reset, a phone form over a sign-in screen pushed by a registration's failure).

#include <string>
#include <vector>

#include "tests/tools/app-launcher/launcher_fixture.h"

namespace {

using launchertest::AppLauncherTest;
using launchertest::AppRun;

// From the home screen: the menu, "设置", "退出登录" and its confirmation.
constexpr const char* kSignOut = R"(tap 6
tap 设置
await 退出登录 60
tap 退出登录
await 退出登录后将保留历史数据 60
tap 退出登录
)";

// On the e-mail sign-in form of a first launch.
constexpr const char* kEmailSignIn = R"(type 3 demo@tvbox.cn
type 5 demo1234
tap 登录
)";
constexpr const char* kPhoneSignIn = R"(tap 11
await +86 60
type 3 13800000000
type 6 demo1234
tap 登录
)";
constexpr const char* kDemoHome = "await 演示用户,你好 60\n";

// The registration form, filled in and sent: the number is confirmed and the code asked for.
std::string registration(const std::string& name, const std::string& mobile) {
  return "await 使用协议 60\ntype 2 " + name + "\ntype 4 " + mobile +
         "\ntap 确定\nawait 确认手机号码 60\ntap 确定\n";
}
constexpr const char* kSmsCode = "await 填写验证码 60\ntype 1 123456\ntap 确认\n";
// "忘记密码?" and a way of the sheet.
std::string resetBy(const std::string& way) { return "tap 忘记密码?\nawait 选择找回方式! 60\ntap " + way + "\n"; }

// What the account screens over the sign-in form show: none of it is left after a sign-out.
const std::vector<std::string> kFlowTexts = {"使用协议", "找回密码", "填写验证码", "域账号", "你已开通朗越帐号",
                                             "我们已将验证邮件发送到", "请输入并确认你的新密码"};

enum class Form { Email, Phone };

struct Road {
  std::string id;
  std::string toHome;     // from the first launch's sign-in form to the home screen, greeting awaited
  Form form;              // the sign-in form a sign-out shows
  std::string remembered; // the account it holds, or one it must not hold ("!alice")
  std::string again;      // signing in again on that form, up to the request
  std::string againUser;  // the account of that request
};

const std::vector<Road>& roads() {
  static const std::vector<Road> all = {
      {"Email", std::string(kEmailSignIn) + kDemoHome, Form::Email, "demo@tvbox.cn", "tap 登录\n", "demo@tvbox.cn"},
      {"Phone", std::string(kPhoneSignIn) + kDemoHome, Form::Phone, "13800000000", "tap 登录\n", "13800000000"},
      {"Enterprise",
       "tap 企\nawait 域账号 60\ntype 2 acme\ntype 4 alice\ntype 6 demo1234\ntap 登录\n" + std::string(kDemoHome),
       Form::Email, "!alice", "tap 企\nawait 域账号 60\ntype 4 alice\ntype 6 demo1234\ntap 登录\n", "alice"},
      // A user registered by SMS code has no password: the demo user signs in on the form.
      {"SmsRegistration",
       "tap 立即注册\n" + registration("新用户", "13955550001") + kSmsCode + "await 新用户,你好 60\n", Form::Phone,
       "13955550001", "type 3 13800000000\ntype 6 demo1234\ntap 登录\n", "13800000000"},
      {"AfterPhoneReset",
       resetBy("手机找回") +
           "await 发送验证短信 60\ntype 2 13800000000\ntap 发送验证短信\nawait 确认手机号码 60\ntap 确定\n" + kSmsCode +
           "await 请输入并确认你的新密码 60\ntype 2 fresh-pass7\ntype 4 fresh-pass7\ntap 完成\n" + kDemoHome,
       Form::Phone, "13800000000", "tap 登录\n", "13800000000"},
      {"AfterEmailReset",
       resetBy("邮箱找回") +
           "await 发送验证邮件 60\ntype 2 demo@tvbox.cn\ntap 发送验证邮件\nawait 我们已将验证邮件发送到 60\ntap 确认\n"
           "await 忘记密码? 60\n" +
           kEmailSignIn + kDemoHome,
       Form::Email, "demo@tvbox.cn", "tap 登录\n", "demo@tvbox.cn"},
      // Signed out once by number, then a registration of a number already registered leads,
      // through "直接登录", to a sign-in screen pushed over it, which presents the phone form.
      {"RegisteredNumberThenDirectSignIn",
       std::string(kPhoneSignIn) + kDemoHome + kSignOut + "await +86 60\ntap 取消\nawait 忘记密码? 60\ntap 立即注册\n" +
           registration("某人", "13800000000") + "await 你已开通朗越帐号 60\ntap 直接登录\nawait +86 60\ntap 登录\n" +
           kDemoHome,
       Form::Phone, "13800000000", "tap 登录\n", "13800000000"},
      // An e-mail reset for an address without an account offers the registration over it.
      {"UnknownEmailResetThenRegistration",
       resetBy("邮箱找回") +
           "await 发送验证邮件 60\ntype 2 nobody@nowhere.cn\ntap 发送验证邮件\nawait 邮箱未注册 60\ntap 立即注册\n" +
           registration("新用户", "13955550002") + kSmsCode + "await 新用户,你好 60\n",
       Form::Phone, "13955550002", "type 3 13800000000\ntype 6 demo1234\ntap 登录\n", "13800000000"},
  };
  return all;
}

// The screen a sign-out shows: the form named, none of the flows' screens over or under it.
std::string signedOutCheck(const Road& road) {
  // A form never holds an account it would refuse: a domain account in neither form.
  const std::string holds = road.remembered.starts_with("!") ? "expect-not " + road.remembered.substr(1) + "\n"
                                                             : "expect " + road.remembered + "\n";
  std::string check;
  const auto noFlow = [&check] {
    for (const auto& text : kFlowTexts) check += "expect-not " + text + "\n";
  };
  if (road.form == Form::Phone) {
    // The phone form at once, over the sign-in screen itself.
    check += "await +86 60\n" + holds;
    noFlow();
    check += "tap 取消\nawait 忘记密码? 60\nexpect 立即注册\n";
    noFlow();
    check += "tap 11\nawait +86 60\n" + holds;
  } else {
    check += "await 忘记密码? 60\n" + holds;
    noFlow();
    check += "wait 1\nexpect-not +86\n";  // and no phone form comes over it
  }
  return check;
}

void PrintTo(const Road& road, std::ostream* os) { *os << road.id; }

class SignOutRoadTest : public AppLauncherTest, public ::testing::WithParamInterface<Road> {};

TEST_P(SignOutRoadTest, SignOutShowsTheSignInFormThatSignsInAgain) {
  const Road& road = GetParam();
  const std::string script =
      road.toHome + kSignOut + signedOutCheck(road) + road.again + kDemoHome + "quit\n";
  const AppRun run = runScript(writeScript("road.txt", script));
  ASSERT_EQ(run.status, 0) << run.out;
  const auto signIns = bodiesAt("/user/login/loginAccount");
  ASSERT_FALSE(signIns.empty()) << records()["received"].dump();
  EXPECT_EQ(signIns.back()["userName"], road.againUser) << "the last sign-in is the one made after the sign-out";
}

INSTANTIATE_TEST_SUITE_P(Roads, SignOutRoadTest, ::testing::ValuesIn(roads()),
                         [](const ::testing::TestParamInfo<Road>& info) { return info.param.id; });

// Signed in by phone, then by "企" with a domain account: the phone type stays remembered,
// and the phone form that a sign-out shows, and the next launch, holds no domain account
// (which its "登录" would refuse as "手机号格式不正确").
TEST_F(AppLauncherTest, AfterAnEnterpriseSignInThePhoneFormHoldsNoDomainAccount) {
  const std::string phoneForm = "await +86 60\nexpect-not alice\n";
  const AppRun first = runScript(writeScript(
      "first.txt", std::string(kPhoneSignIn) + kDemoHome + kSignOut + "await +86 60\ntap 取消\nawait 忘记密码? 60\n" +
                       "tap 企\nawait 域账号 60\ntype 2 acme\ntype 4 alice\ntype 6 demo1234\ntap 登录\n" + kDemoHome +
                       kSignOut + phoneForm + "quit\n"));
  ASSERT_EQ(first.status, 0) << first.out;
  const auto signIns = bodiesAt("/user/login/loginAccount");
  ASSERT_EQ(signIns.size(), 2u) << records()["received"].dump();
  EXPECT_EQ(signIns.back()["userName"], "alice");
  const AppRun next = runScript(writeScript("next.txt", phoneForm + "quit\n"), false);
  ASSERT_EQ(next.status, 0) << next.out;
}

}  // namespace
