#include "tools/conf-server/service_store.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/file_util.h"
#include "tests/support/scratch.h"
#include "tests/tools/conf-server/permissions_bind.h"

namespace {

using confserver::ServiceStore;
using nlohmann::json;

std::string contents(const std::string& path) {
  std::stringstream text;
  text << std::ifstream(path, std::ios::binary).rdbuf();
  return text.str();
}

// A document of the shape the tests' owner takes: {"n": <number>, "filler": <text>}.
json document(int n, std::size_t filler = 0) { return {{"n", n}, {"filler", std::string(filler, 'x')}}; }

bool takeNumbered(const json& d, std::string& why) {
  if (d.is_object() && d.contains("n") && d["n"].is_number_integer()) return true;
  why = "no number in it";
  return false;
}

std::vector<std::string> entriesOf(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class ServiceStoreTest : public ::testing::Test {
 protected:
  void TearDown() override { platform::setAtomicWriteProbeForTesting(nullptr); }

  ServiceStore::Loaded loadAgain() { return ServiceStore(folder.path()).load(takeNumbered); }

  duvtest::ScratchDir folder{"service-store"};
};

TEST_F(ServiceStoreTest, WhatWasSavedIsLoadedAgainFromAFileOnlyItsOwnerReads) {
  duvtest::UmaskScope usual(022);
  EXPECT_FALSE(loadAgain().document.has_value()) << "nothing stored yet";
  ServiceStore store(folder.path());
  std::string error;
  ASSERT_TRUE(store.save(document(1), error)) << error;
  ASSERT_TRUE(store.save(document(2), error)) << error;
  const auto loaded = loadAgain();
  EXPECT_EQ(loaded.problem, "");
  EXPECT_EQ(loaded.document, document(2));
  EXPECT_EQ(duvtest::permissionsOf(store.path()), 0600);
  EXPECT_EQ(entriesOf(folder.path()), std::vector<std::string>{ServiceStore::kFileName});
}

// A save cut off after part of the new document was written leaves the last saved one; the
// part written is cleared away at the next start.
TEST_F(ServiceStoreTest, ASaveCutOffMidwayLeavesTheLastSavedState) {
  ServiceStore store(folder.path());
  std::string error;
  ASSERT_TRUE(store.save(document(1), error)) << error;
  platform::setAtomicWriteProbeForTesting([](std::size_t written) { return written < 4096; });
  EXPECT_FALSE(store.save(document(2, 1 << 20), error));
  platform::setAtomicWriteProbeForTesting(nullptr);
  ASSERT_EQ(entriesOf(folder.path()).size(), 2u) << "the cut-off write is left behind, as a crash leaves it";

  const auto loaded = loadAgain();
  EXPECT_EQ(loaded.problem, "");
  EXPECT_EQ(loaded.document, document(1));
  EXPECT_EQ(entriesOf(folder.path()), std::vector<std::string>{ServiceStore::kFileName});
}

// A writer killed at any moment of its saves leaves a whole document: one it saved.
TEST_F(ServiceStoreTest, AWriterKilledAtAnyMomentLeavesAWholeSavedDocument) {
  {
    ServiceStore store(folder.path());
    std::string error;
    ASSERT_TRUE(store.save(document(0), error)) << error;
  }
  int highest = 0;
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ServiceStore store(folder.path());
      std::string error;
      // Large enough that a kill often lands within a write.
      for (int n = 1;; ++n) store.save(document(1000 * (round + 1) + n, 1 << 20), error);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5 + 7 * round));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const auto loaded = loadAgain();
    ASSERT_EQ(loaded.problem, "");
    ASSERT_TRUE(loaded.document.has_value());
    const int n = (*loaded.document)["n"];
    EXPECT_TRUE(n == highest || n > 1000 * (round + 1)) << n;
    EXPECT_EQ((*loaded.document)["filler"].get<std::string>().size(), n == 0 ? 0u : std::size_t{1} << 20);
    highest = n;
  }
}

// A file the service cannot use is never lost: it is moved aside under a name of its own,
// never over an earlier one, the problem names both, and the next save starts a new file.
TEST_F(ServiceStoreTest, AFileThatCannotBeUsedIsKeptAsideAndReported) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* why;
  };
  const std::vector<Case> cases = {
      {"cut short", document(3).dump().substr(0, 9), "not JSON"},
      {"empty", "", "not JSON"},
      {"of another shape", R"({"users":[]})", "no number in it"},
      {"not text", std::string("\x00\xff\xfe{", 4), "not JSON"},
  };
  const std::string path = folder.file(ServiceStore::kFileName);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& k = cases[i];
    SCOPED_TRACE(k.name);
    std::ofstream(path, std::ios::binary) << k.bytes;
    ServiceStore store(folder.path());
    const auto loaded = store.load(takeNumbered);
    EXPECT_FALSE(loaded.document.has_value());
    const std::string aside = path + ".bad" + (i == 0 ? std::string() : "-" + std::to_string(i + 1));
    EXPECT_NE(loaded.problem.find(path), std::string::npos) << loaded.problem;
    EXPECT_NE(loaded.problem.find("kept as " + aside), std::string::npos) << loaded.problem;
    EXPECT_NE(loaded.problem.find(k.why), std::string::npos) << loaded.problem;
    EXPECT_EQ(contents(aside), k.bytes);
    EXPECT_FALSE(std::filesystem::exists(path));

    std::string error;
    ASSERT_TRUE(store.save(document(7), error)) << error;
    EXPECT_EQ(contents(aside), k.bytes) << "the save went elsewhere";
  }
  // Each earlier file is still there as it was.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(contents(path + ".bad" + (i == 0 ? std::string() : "-" + std::to_string(i + 1))), cases[i].bytes);
  }
  EXPECT_EQ(loadAgain().document, document(7));
}

// A read changes nothing, and tells a file the service may not open (whoever runs it) from one
// it cannot use: no regular file, larger than it reads whole, or a link to nothing.
TEST_F(ServiceStoreTest, AReadTellsAFileClosedToTheServiceFromOneItCannotUse) {
  using State = confserver::ServiceFile::Found::State;
  namespace fs = std::filesystem;
  struct Case {
    const char* what;
    std::function<void(const std::string& path)> make;
    State state;
  };
  const std::vector<Case> cases = {
      {"missing", [](const std::string&) {}, State::Missing},
      {"a file", [](const std::string& path) { std::ofstream(path) << "{}"; }, State::Read},
      {"closed to the service",
       [](const std::string& path) {
         std::ofstream(path) << "{}";
         fs::permissions(path, fs::perms::none);
       },
       State::Denied},
      {"a folder", [](const std::string& path) { fs::create_directory(path); }, State::Unusable},
      {"larger than it reads whole", [](const std::string& path) { std::ofstream(path) << std::string(65, ' '); }, State::Unusable},
      {"a link to nothing", [&](const std::string& path) { fs::create_symlink(folder.file("nothing"), path); }, State::Unusable},
  };
  const std::string path = folder.file("kept.json");
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    fs::remove_all(path);
    k.make(path);
    const auto before = entriesOf(folder.path());
    confserver::ServiceFile file(folder.path(), "kept.json", "kept file", 64);
    confserver::ServiceFile::Found found;
    {
      confservertest::PermissionsBind bound;
      found = file.read();
    }
    EXPECT_EQ(found.state, k.state) << found.why;
    EXPECT_EQ(found.bytes, k.state == State::Read ? "{}" : "");
    if (k.state == State::Denied || k.state == State::Unusable) {
      EXPECT_NE(found.why.find(path), std::string::npos) << found.why;
    }
    EXPECT_EQ(entriesOf(folder.path()), before);
  }
}

}  // namespace
