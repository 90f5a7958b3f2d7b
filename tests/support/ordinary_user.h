#pragma once

#include <grp.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

#include "tests/support/scratch.h"

namespace duvtest {

// What the standard error received while it lived (held in memory, so it needs no folder).
class StderrCapture {
 public:
  StderrCapture() : held_(::memfd_create("stderr", MFD_CLOEXEC)), saved_(::dup(STDERR_FILENO)) {
    std::fflush(stderr);
    if (held_ >= 0) ::dup2(held_, STDERR_FILENO);
  }
  ~StderrCapture() {
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    if (held_ >= 0) ::close(held_);
  }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  std::string text() const {
    std::fflush(stderr);
    std::string all;
    char buf[4096];
    for (off_t at = 0;;) {
      const ssize_t n = ::pread(held_, buf, sizeof buf, at);
      if (n <= 0) break;
      all.append(buf, static_cast<std::size_t>(n));
      at += n;
    }
    return all;
  }

 private:
  int held_;
  int saved_;
};

// Runs `body` with a fresh folder of its own, as a user that file modes bind. Root reads and
// moves files whatever their modes, so when this process is root the body runs in a child
// that has become uid and gid 65534, in a folder under /tmp that user owns (the test
// program's scratch root is closed to it); otherwise it runs here, in a scratch folder. The
// body's failures count for the calling test either way; the body restores the modes it
// changes, so that the folder can be removed.
inline void asOrdinaryUser(const std::function<void(const std::string& folder)>& body) {
  constexpr uid_t kNobody = 65534;
  if (::geteuid() != 0) {
    ScratchDir dir("ordinary-user");
    ASSERT_FALSE(dir.path().empty());
    body(dir.path());
    return;
  }
  std::string folder = "/tmp/duv-ordinary-user-XXXXXX";
  ASSERT_NE(::mkdtemp(folder.data()), nullptr);
  struct Remover {
    std::string path;
    ~Remover() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  } remover{folder};
  ASSERT_EQ(::chown(folder.c_str(), kNobody, kNobody), 0);

  const auto failuresSoFar = [] {
    const auto* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
    int failed = 0;
    for (int i = 0; i < result->total_part_count(); ++i) failed += result->GetTestPartResult(i).failed() ? 1 : 0;
    return failed;
  };
  const int before = failuresSoFar();
  std::fflush(nullptr);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0 || ::geteuid() == 0) {
      std::fprintf(stderr, "cannot become uid %d\n", static_cast<int>(kNobody));
      ::_exit(2);
    }
    // The scratch root named by TMPDIR is closed to this user.
    ::setenv("TMPDIR", folder.c_str(), 1);
    body(folder);
    std::fflush(nullptr);
    // No exit handlers: they belong to the parent (its scratch root among them).
    ::_exit(failuresSoFar() > before ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the part run as uid " << kNobody << " failed (status " << status << "; its failures are above)";
}

// Gives a folder the mode for its lifetime, then owner-only access again.
class FolderModeScope {
 public:
  FolderModeScope(std::string path, mode_t mode) : path_(std::move(path)) { ::chmod(path_.c_str(), mode); }
  ~FolderModeScope() { ::chmod(path_.c_str(), 0700); }
  FolderModeScope(const FolderModeScope&) = delete;
  FolderModeScope& operator=(const FolderModeScope&) = delete;

 private:
  std::string path_;
};

}  // namespace duvtest
