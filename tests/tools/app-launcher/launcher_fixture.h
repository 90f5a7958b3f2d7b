// The launcher run as the user would, as a program of its own, with helpers that read what the back
// ends saw (backends.json in the data folder).
#pragma once

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/media/png_codec.h"
#include "tests/support/pixels.h"
#include "tests/support/scratch.h"
#include "tests/support/test_paths.h"
#include "tools/conf-server/rest_routes.h"
#include "tools/relay-sim/sim_conference.h"

namespace launchertest {

struct AppRun {
  int status = -1;
  std::string out;
};

inline std::string shellQuoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

inline std::string readFile(const std::string& path) {
  std::stringstream text;
  text << std::ifstream(path).rdbuf();
  return text.str();
}

// Runs tvbox-app with `args` in the folder `cwd` (the test's own when empty), its input from
// /dev/null; standard output and error collected.
// `zone`, when given, is the TZ the application and its back ends run in.
inline AppRun runApp(const std::string& args, const std::string& cwd = {}, const std::string& zone = {}) {
  AppRun run;
  const std::string command = (cwd.empty() ? std::string() : "cd " + shellQuoted(cwd) + " && ") +
                              (zone.empty() ? std::string() : "TZ=" + shellQuoted(zone) + " ") +
                              shellQuoted(TVBOX_APP_PATH) + " " + args + " </dev/null 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
  const int status = ::pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// What the run printed after the first echo of a command ("> tap 登录"), up to the next
// command's echo: the command's notes, then the screen as it stood once the command was done.
// A screen can come up while an earlier command still lets the main loop turn and be printed
// there too, so checks on one screen read the step that waited for it.
inline std::string stepAfter(const std::string& out, const std::string& echo) {
  const size_t at = out.find("\n" + echo + "\n");
  if (at == std::string::npos) return {};
  const size_t from = at + echo.size() + 2;
  const size_t next = out.find("\n> ", from);
  return out.substr(from, next == std::string::npos ? std::string::npos : next - from);
}

// The conferencing service's paths for a new meeting and for a change of one.
inline constexpr const char* kReservePath = "/rest/conference/conference/reservConference";
inline constexpr const char* kUpdatePath = "/rest/conference/conference/updateReservConference";

// Whether a day ends within `minutes` from now, local time: a flow that looks for today's
// meetings would then find them under tomorrow.
inline bool dayEndsWithin(int minutes) {
  const auto day = [](std::chrono::system_clock::time_point t) {
    const std::time_t c = std::chrono::system_clock::to_time_t(t);
    std::tm local{};
    localtime_r(&c, &local);
    return local.tm_yday;
  };
  const auto now = std::chrono::system_clock::now();
  return day(now) != day(now + std::chrono::minutes(minutes));
}

// A TZ in which the day has more than `minutes` left: none (the host's zone) when the
// host's has, else the whole-hour zone nearest to twelve hours on from the host's (a name
// of the zone database, which ICU reads as the C library does). Runs that look for today's
// meetings take it, so that a run just before midnight is no different.
inline std::string zoneClearOfMidnight(int minutes) {
  if (!dayEndsWithin(minutes)) return {};
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  long east = (local.tm_gmtoff + 12 * 3600 + 1800) / 3600;  // hours east of UTC
  if (east > 14) east -= 24;
  if (east == 0) return "Etc/GMT";
  // The database's Etc/GMT zones count hours west of UTC.
  return "Etc/GMT" + std::string(east > 0 ? "-" : "+") + std::to_string(std::labs(east));
}

class AppLauncherTest : public ::testing::Test {
 protected:
  std::string writeScript(const std::string& name, const std::string& text) {
    const std::string path = scratch.file(name);
    std::ofstream(path) << text;
    return path;
  }
  AppRun runScript(const std::string& script, bool fresh = true) {
    return runApp(std::string(fresh ? "--fresh " : "") + "--home " + shellQuoted(home) + " --script " + shellQuoted(script),
                  {}, zone);
  }
  nlohmann::json records() const { return nlohmann::json::parse(readFile(home + "/backends.json"), nullptr, false); }
  // Runs a flow of tools/app-launcher/flows from inside a fresh data folder, or from inside
  // the folder as the last run left it.
  AppRun runFlow(const std::string& name, bool fresh = true) {
    std::filesystem::create_directories(home);
    const std::string flow = std::string(duvtest::sourceDir()) + "/tools/app-launcher/flows/" + name;
    return runApp(std::string(fresh ? "--fresh " : "") + "--home " + shellQuoted(home) + " --script " + shellQuoted(flow),
                  home, zone);
  }
  // The bodies of the requests the conferencing service received at a path ending so.
  std::vector<nlohmann::json> bodiesAt(const std::string& pathEnd) const {
    std::vector<nlohmann::json> bodies;
    const auto all = records();
    for (const auto& r : all["received"]) {
      if (r["path"].get<std::string>().ends_with(pathEnd)) bodies.push_back(r.value("body", nlohmann::json()));
    }
    return bodies;
  }
  // The paths of the requests received at paths starting so, with their query items.
  std::vector<nlohmann::json> requestsTo(const std::string& pathStart) const {
    std::vector<nlohmann::json> found;
    const auto all = records();
    for (const auto& r : all["received"]) {
      if (r["path"].get<std::string>().starts_with(pathStart)) found.push_back(r);
    }
    return found;
  }
  // The data of the box commands with this identifier, in the order the box received them.
  std::vector<nlohmann::json> boxCommandData(int id) const {
    std::vector<nlohmann::json> data;
    const auto all = records();
    for (const auto& c : all["boxCommands"]) {
      if (c["id"] == id) data.push_back(c["envelope"].value("CommandData", nlohmann::json()));
    }
    return data;
  }

  duvtest::ScratchDir scratch{"launcher"};
  std::string home = scratch.file("home");
  std::string zone;  // the TZ runs take; the host's when empty
};

}  // namespace launchertest
