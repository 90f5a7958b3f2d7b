// The data folder as one run's own, and the service's mail a person reads there: runs of the
// launcher as a program of its own against the embedded back ends.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "tests/support/nested_json.h"
#include "tests/tools/app-launcher/launcher_fixture.h"
#include "tools/conf-server/mail_drop.h"

extern char** environ;

namespace {

using launchertest::AppLauncherTest;
using launchertest::AppRun;
using nlohmann::json;

// A launcher that reads its command file from a pipe the test writes, so that it stays at a
// known point (it holds its data folder and waits for its commands) while the test acts.
class HeldLauncher {
 public:
  HeldLauncher(const std::string& home, const std::string& scratch) : fifo_(scratch + "/commands"), out_(scratch + "/held.out") {
    if (::mkfifo(fifo_.c_str(), 0600) != 0) return;
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&files, STDOUT_FILENO, STDERR_FILENO);
    std::vector<std::string> args = {TVBOX_APP_PATH, "--fresh", "--home", home, "--script", fifo_};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, TVBOX_APP_PATH, &files, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&files);
  }
  ~HeldLauncher() {
    if (writer_ >= 0) ::close(writer_);
    if (pid_ > 0 && status_ < 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  // Waits until the launcher opens its command file: by then it holds its data folder.
  bool waitUntilReading() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
      writer_ = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (writer_ >= 0) return ::fcntl(writer_, F_SETFL, 0) == 0;  // writes block again
      if (errno != ENXIO) return false;
      if (::waitpid(pid_, &status_, WNOHANG) == pid_) return false;  // it ended first
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  // Hands it the rest of its commands and waits for its end; its exit status.
  int finish(const std::string& commands) {
    const bool written = ::write(writer_, commands.data(), commands.size()) == static_cast<ssize_t>(commands.size());
    ::close(writer_);
    writer_ = -1;
    ::waitpid(pid_, &status_, 0);
    return written && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
  }
  void kill() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status_, 0);
  }
  std::string output() const { return launchertest::readFile(out_); }

 private:
  std::string fifo_, out_;
  pid_t pid_ = -1;
  int status_ = -1;
  int writer_ = -1;
};

// A second launcher on a data folder in use is refused, says which folder and that --home
// names another, and touches nothing there (not even with --fresh), while the first goes on.
TEST_F(AppLauncherTest, ASecondLauncherOnAFolderInUseIsRefusedWhileTheFirstGoesOn) {
  std::filesystem::create_directories(home);
  HeldLauncher first(home, scratch.path());
  ASSERT_TRUE(first.waitUntilReading()) << first.output();

  const AppRun second = runScript(writeScript("second.txt", "await 输入密码 60\nquit\n"), /*fresh=*/true);
  EXPECT_EQ(second.status, 1) << second.out;
  EXPECT_NE(second.out.find("tvbox-app: the data folder " + std::filesystem::absolute(home).string() +
                            " is in use by another tvbox-app; --home names another folder"),
            std::string::npos)
      << second.out;
  EXPECT_EQ(second.out.find("demo account"), std::string::npos) << "no banner: nothing was started\n" << second.out;

  const int status = first.finish("await 输入密码 60\ntype 3 demo@tvbox.cn\ntype 5 demo1234\ntap 登录\n"
                                  "await 演示用户,你好 60\nquit\n");
  EXPECT_EQ(status, 0) << first.output();
  EXPECT_EQ(bodiesAt("/user/login/loginAccount").size(), 1u) << "the first run's record is whole";
}

// The kernel lets go of a folder whose launcher was killed: the next run starts there.
TEST_F(AppLauncherTest, AFolderWhoseLauncherWasKilledIsFreeForTheNextRun) {
  std::filesystem::create_directories(home);
  {
    HeldLauncher first(home, scratch.path());
    ASSERT_TRUE(first.waitUntilReading()) << first.output();
    first.kill();
  }
  const AppRun next = runScript(writeScript("next.txt", "await 输入密码 60\nquit\n"), /*fresh=*/false);
  EXPECT_EQ(next.status, 0) << next.out;
}

// A body nested deeper than the application reads JSON, posted to the service while the
// launcher runs, is refused in words, and the launcher ends normally with its record whole:
// the body's size and why stand in the body's place.
TEST_F(AppLauncherTest, ABodyNestedDeepPostedToTheServiceLeavesTheLauncherEndingNormally) {
  std::filesystem::create_directories(home);
  HeldLauncher launcher(home, scratch.path());
  ASSERT_TRUE(launcher.waitUntilReading()) << launcher.output();
  // The banner names the service once the back ends are up.
  const std::string shown = "  conferencing   http://127.0.0.1:";
  int port = 0;
  for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
       port == 0 && std::chrono::steady_clock::now() < deadline;) {
    const std::string out = launcher.output();
    const auto at = out.find(shown);
    if (at != std::string::npos && out.find("/rest\n", at) != std::string::npos) {
      port = std::atoi(out.c_str() + at + shown.size());
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ASSERT_GT(port, 0) << launcher.output();

  const std::vector<std::string> bodies = {duvtest::nestedJson(100000, duvtest::Nesting::Arrays),
                                           duvtest::nestedJson(100000, duvtest::Nesting::Objects)};
  httplib::Client service("127.0.0.1", port);
  service.set_read_timeout(std::chrono::minutes(2));
  for (const auto& body : bodies) {
    const auto res = service.Post("/rest/user/login/loginAccount", body, "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400);
    EXPECT_EQ(json::parse(res->body, nullptr, false),
              (json{{"status", 50101}, {"message", "the body is JSON nested deeper than 64 levels"}}));
  }

  ASSERT_EQ(launcher.finish("quit\n"), 0) << launcher.output();
  const auto received = requestsTo("/rest/user/login/loginAccount");
  ASSERT_EQ(received.size(), bodies.size()) << records().dump();
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    EXPECT_FALSE(received[i].contains("body"));
    EXPECT_EQ(received[i].value("unreadBody", ""),
              std::to_string(bodies[i].size()) + " bytes of JSON nested deeper than 64 levels");
  }
}

// An e-mail change a person finishes: the service mails a link to the new address, the
// inbox follows it, and the next sign-in's reply carries the address, which the profile
// then shows as the account's.
TEST_F(AppLauncherTest, EmailChangeConfirmedByTheMailedLinkShowsAfterTheNextSignIn) {
  const AppRun run = runFlow("email-change-confirmed.txt");
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("  mail           " + home + "/mail"), std::string::npos) << "the banner names the folder";

  const auto mails = confserver::mailFiles(home + "/mail");
  ASSERT_EQ(mails.size(), 1u);
  const auto mail = confserver::readMail(mails[0]);
  ASSERT_TRUE(mail);
  EXPECT_EQ(mail->to, "new@tvbox.cn");
  EXPECT_EQ(requestsTo("/mail/confirm").size(), 1u) << records()["received"].dump();
  EXPECT_NE(run.out.find("200 邮箱 new@tvbox.cn 已确认"), std::string::npos) << run.out;

  std::vector<std::string> signIns;
  for (const auto& body : bodiesAt("/user/login/loginAccount")) signIns.push_back(body["userName"]);
  EXPECT_EQ(signIns, (std::vector<std::string>{"demo@tvbox.cn", "demo@tvbox.cn", "NEW@TVBOX.CN"}));
  // The used link's token is nowhere in the record.
  EXPECT_EQ(launchertest::readFile(home + "/backends.json").find(mail->link.substr(mail->link.find('=') + 1)),
            std::string::npos);
}

// Listens on 127.0.0.1:<port> while it lives, as another program that took the port would.
class PortTaken {
 public:
  explicit PortTaken(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    // Past the last run's connections still closing on the port.
    const int yes = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    taken_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
             ::listen(fd_, 8) == 0;
  }
  ~PortTaken() {
    if (fd_ >= 0) ::close(fd_);
  }
  PortTaken(const PortTaken&) = delete;
  PortTaken& operator=(const PortTaken&) = delete;
  bool taken() const { return taken_; }

 private:
  int fd_;
  bool taken_ = false;
};

int portOf(const std::string& base) { return std::atoi(base.substr(base.rfind(':') + 1).c_str()); }

// The service's port taken by another program between two runs: the launcher starts the
// service on another port and says so; the picture address the application kept and the link
// of a mail sent before both lead to the service where it listens now, and the mail confirms.
TEST_F(AppLauncherTest, AMailSentBeforeTheServicesPortWasTakenStillConfirms) {
  const AppRun first = runFlow("mail-sent-before-port-change.txt");
  ASSERT_EQ(first.status, 0) << first.out;
  const int before = portOf(records()["restBase"]);
  ASSERT_GT(before, 0);
  const PortTaken taken(before);
  ASSERT_TRUE(taken.taken()) << std::strerror(errno);

  const AppRun second = runFlow("mail-confirmed-after-port-change.txt", /*fresh=*/false);
  ASSERT_EQ(second.status, 0) << second.out;
  const int after = portOf(records()["restBase"]);
  EXPECT_NE(after, before);
  EXPECT_NE(second.out.find("the service's port changed from " + std::to_string(before) + " to " + std::to_string(after)),
            std::string::npos)
      << second.out;
  EXPECT_NE(second.out.find("200 邮箱 new@tvbox.cn 已确认"), std::string::npos) << second.out;
  EXPECT_EQ(requestsTo("/mail/confirm").size(), 1u) << records()["received"].dump();
  EXPECT_EQ(requestsTo("/static/avatar/").size(), 1u) << "the picture, from the address kept, on the new port";

  const auto mails = confserver::mailFiles(home + "/mail");
  ASSERT_EQ(mails.size(), 1u);
  const auto mail = confserver::readMail(mails[0]);
  ASSERT_TRUE(mail);
  EXPECT_NE(mail->link.find(":" + std::to_string(before) + "/"), std::string::npos) << "the mail names the port it had";
}

// The inbox follows a link to the demo service only, as nothing else is for it to open.
TEST_F(AppLauncherTest, TheInboxFollowsOnlyLinksToTheService) {
  std::filesystem::create_directories(home + "/mail");
  std::string error;
  confserver::MailDrop drop(home + "/mail");
  ASSERT_TRUE(drop.send({"someone@tvbox.cn", "外面的链接", "http://192.0.2.1/x\n", "http://192.0.2.1/x"}, error)) << error;
  // A link its text quotes (a name a user chose, say) is no link the mail was sent for.
  ASSERT_TRUE(drop.send({"someone@tvbox.cn", "正文里的链接", "http://127.0.0.1:1/mail/confirm?token=1\n"}, error)) << error;
  const AppRun run = runScript(writeScript("inbox.txt", "inbox\ninbox 1\ninbox open 1\n"), /*fresh=*/false);
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_NE(run.out.find("to someone@tvbox.cn  外面的链接"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("! mail 1 has no link to the service (http://192.0.2.1/x)"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("GET http://192.0.2.1"), std::string::npos) << run.out;

  const AppRun quoted = runScript(writeScript("quoted.txt", "inbox open 2\n"), /*fresh=*/false);
  EXPECT_EQ(quoted.status, 1) << quoted.out;
  EXPECT_NE(quoted.out.find("! mail 2 has no link to the service (none)"), std::string::npos) << quoted.out;

  const AppRun missing = runScript(writeScript("missing.txt", "inbox open 3\n"), /*fresh=*/false);
  EXPECT_EQ(missing.status, 1) << missing.out;
  EXPECT_NE(missing.out.find("! there is no mail 3 (2 in " + home + "/mail)"), std::string::npos) << missing.out;
}

}  // namespace
