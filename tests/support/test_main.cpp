// The main of every test program. The program works in a scratch root of its own under
// TMPDIR: its data folder (DUV_HOME) and its TMPDIR lie inside it, so two test suites on
// one machine never share settings or logs, and the root goes when the program ends,
// whether its tests passed or failed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/scratch.h"

namespace {

std::string& scratchRoot() {
  static std::string* root = new std::string();  // read by the exit handler
  return *root;
}

// Registered before any test makes a process-wide object, so it runs after their
// destructors at exit: a settings store that writes its last changes as it goes cannot
// bring the folder back.
void removeScratchRoot() {
  std::error_code ec;
  if (!scratchRoot().empty()) std::filesystem::remove_all(scratchRoot(), ec);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleMock(&argc, argv);
  scratchRoot() = duvtest::makeScratchDir("duvtest");
  if (scratchRoot().empty()) {
    std::fprintf(stderr, "test: cannot make a scratch folder under TMPDIR\n");
    return 1;
  }
  std::atexit(removeScratchRoot);
  std::error_code ec;
  std::filesystem::create_directories(scratchRoot() + "/home", ec);
  std::filesystem::create_directories(scratchRoot() + "/tmp", ec);
  setenv("DUV_HOME", (scratchRoot() + "/home").c_str(), 1);
  setenv("TMPDIR", (scratchRoot() + "/tmp").c_str(), 1);
  return RUN_ALL_TESTS();
}
