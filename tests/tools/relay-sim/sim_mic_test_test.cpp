#include "tools/relay-sim/sim_mic_test.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using relaysim::MicTest;
using Ms = std::chrono::milliseconds;

constexpr Ms kLimit = 10000ms;

// One command of the phone, at a time since the test began.
struct Step {
  int command;  // 26 start, 27 stop
  Ms at;
};

// When the box ends its test, looking every 10 ms up to `until`; none when it never does.
std::optional<Ms> endOf(const std::vector<Step>& steps, Ms until = 60000ms) {
  MicTest test(kLimit);
  const MicTest::Clock::time_point t0{};
  size_t next = 0;
  for (Ms now = 0ms; now <= until; now += 10ms) {
    for (; next < steps.size() && steps[next].at <= now; ++next) {
      if (steps[next].command == 26) test.Start(t0 + steps[next].at);
      if (steps[next].command == 27) test.Stop(t0 + steps[next].at);
    }
    if (test.TakeEnd(t0 + now, "mic")) return now;
  }
  return std::nullopt;
}

TEST(SimMicTest, TheBoxEndsItsTestWhenThePlaybackOfTheRecordingEnds) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::optional<Ms> end;
  };
  const std::vector<Case> cases = {
      {"held for two seconds: two seconds of playback", {{26, 0ms}, {27, 2000ms}}, 4000ms},
      {"a tap: the playback ends at once", {{26, 500ms}, {27, 500ms}}, 500ms},
      {"never stopped: recorded up to the limit, then played", {{26, 0ms}}, 2 * kLimit},
      {"stopped after the limit: the stop changes nothing", {{26, 0ms}, {27, 12000ms}}, 2 * kLimit},
      {"a second start while recording is ignored", {{26, 0ms}, {26, 1000ms}, {27, 2000ms}}, 4000ms},
      {"a stop without a start is ignored", {{27, 0ms}}, std::nullopt},
      {"nothing asked, nothing ends", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(endOf(c.steps), c.end);
  }
}

TEST(SimMicTest, TheEndIsDeviceEventSixOnceAndTheBoxTestsAgainAfterIt) {
  MicTest test(kLimit);
  const MicTest::Clock::time_point t0{};
  test.Start(t0);
  test.Stop(t0 + 1s);
  EXPECT_FALSE(test.TakeEnd(t0 + 1999ms, "Table Microphone"));
  const auto end = test.TakeEnd(t0 + 2s, "Table Microphone");
  ASSERT_TRUE(end);
  // The phone reads the identifier and the code from JSON numbers only.
  EXPECT_EQ(nlohmann::json::parse(*end),
            (nlohmann::json{{"CommandID", 1007}, {"CommandData", {{"SMEvent", 6}, {"Param", "Table Microphone"}}}}));
  EXPECT_FALSE(test.TakeEnd(t0 + 3s, "Table Microphone")) << "one end per test";
  EXPECT_FALSE(test.running());

  test.Start(t0 + 4s);
  EXPECT_TRUE(test.running());
  test.Stop(t0 + 5s);
  EXPECT_TRUE(test.TakeEnd(t0 + 6s, "Table Microphone"));

  // A link that ends takes the test in progress with it.
  test.Start(t0 + 7s);
  test.Reset();
  test.Stop(t0 + 8s);
  EXPECT_FALSE(test.TakeEnd(t0 + 60s, "Table Microphone"));
}

}  // namespace
