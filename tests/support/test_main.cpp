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

int main(int argc, char** argv) {
  ::testing::InitGoogleMock(&argc, argv);
  const duvtest::ScratchDir root("duvtest");
  if (root.path().empty()) {
    std::fprintf(stderr, "test: cannot make a scratch folder under TMPDIR\n");
    return 1;
  }
  std::error_code ec;
  std::filesystem::create_directories(root.path() + "/home", ec);
  std::filesystem::create_directories(root.path() + "/tmp", ec);
  setenv("DUV_HOME", (root.path() + "/home").c_str(), 1);
  setenv("TMPDIR", (root.path() + "/tmp").c_str(), 1);
  return RUN_ALL_TESTS();
}
