/*
 * Checks how the data and temporary folders are chosen from environment variables, an explicit
 * override and the password database. Each test changes the variables through an Environment
 * object, whose destructor restores them, so cases do not affect one another. The working folder
 * and the override are process-wide too, and the test that changes them puts them back by hand.
 */
#include "platform/runloop/data_folder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace platform {
namespace {

// Sets (or unsets, for none) the variables for the test's lifetime and puts them back.
class Environment {
 public:
  void set(const char* name, std::optional<std::string> value) {
    const char* old = std::getenv(name);
    // The old value is copied before the change, since setenv may invalidate the pointer from
    // getenv. nullopt records a variable that was unset, as distinct from one set to an empty
    // text.
    saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    apply(name, value);
  }
  ~Environment() {
    // Undone newest first: when one name was set several times, as TMPDIR is below, the value from
    // before the first set is applied last.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) apply(it->first, it->second);
  }

 private:
  static void apply(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

std::string passwordHome() {
  const passwd* entry = getpwuid(getuid());
  return entry && entry->pw_dir ? entry->pw_dir : "";
}

TEST(DataFolderTest, OneChoiceInOrderOfPrecedence) {
  const std::string cwd = std::filesystem::current_path().string();
  struct Case {
    const char* name;
    std::optional<std::string> duvHome, xdg, home;
    std::string expected;
  };
  // Trailing slashes are dropped from the result, and the empty DUV_HOME in the fourth row counts
  // as unset.
  const std::vector<Case> cases = {
      {"DUV_HOME first", "/data/one/", "/xdg", "/home/u", "/data/one"},
      {"relative DUV_HOME from the working folder", "rel/two", "/xdg", "/home/u", cwd + "/rel/two"},
      {"XDG_DATA_HOME next", std::nullopt, "/xdg/", "/home/u", "/xdg/tvboxremote"},
      {"relative XDG_DATA_HOME is ignored", "", "xdg", "/home/u", "/home/u/.local/share/tvboxremote"},
      {"HOME", std::nullopt, std::nullopt, "/home/u", "/home/u/.local/share/tvboxremote"},
      {"no HOME: the password database's", std::nullopt, std::nullopt, std::nullopt,
       passwordHome() + "/.local/share/tvboxremote"},
  };
  for (const auto& c : cases) {
    Environment env;
    env.set("DUV_HOME", c.duvHome);
    env.set("XDG_DATA_HOME", c.xdg);
    env.set("HOME", c.home);
    EXPECT_EQ(dataFolder(), c.expected) << c.name;
  }
}

TEST(DataFolderTest, ARelativeHomeIsResolvedOnceAndTheOverrideWins) {
  Environment env;
  env.set("DUV_HOME", "here");
  // This first call fixes the absolute path while the working folder is still the original one.
  const std::string first = dataFolder();
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path("/");
  EXPECT_EQ(dataFolder(), first) << "a later change of the working folder moves nothing";
  std::filesystem::current_path(cwd);
  setDataFolder("/override/");
  EXPECT_EQ(dataFolder(), "/override");
  // An empty path ends the override, which would otherwise also reach later tests in this process.
  setDataFolder("");
  EXPECT_EQ(dataFolder(), first);
}

TEST(DataFolderTest, TemporaryFolderFollowsTmpdir) {
  Environment env;
  env.set("TMPDIR", "/scratch/t/");
  EXPECT_EQ(temporaryFolder(), "/scratch/t");
  env.set("TMPDIR", "");
  EXPECT_EQ(temporaryFolder(), "/tmp");
  env.set("TMPDIR", std::nullopt);
  EXPECT_EQ(temporaryFolder(), "/tmp");
}

}  // namespace
}  // namespace platform
