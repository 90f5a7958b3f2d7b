#include "engine/io/speed/io_speed_tasks.h"

#include <cstring>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/engine/io/speed/speed_test_support.h"

namespace duv {
namespace {

// One echo coming back: the bytes of probe `probe` as they left, naming probe `names`
// instead where it is set, arriving `afterMs` after that probe left.
struct Reply {
  int probe;
  std::optional<std::int32_t> names;
  std::uint64_t afterMs;
};

struct ReplyCase {
  const char* name;
  std::vector<Reply> replies;
  int lost;
  double longestMs;
  double shortestMs;
};

std::vector<Reply> EachAnsweredIn(std::uint64_t ms, std::vector<int> probes = {0, 1, 2, 3, 4}) {
  std::vector<Reply> replies;
  for (const int p : probes) replies.push_back({p, std::nullopt, ms});
  return replies;
}

std::vector<Reply> Plus(std::vector<Reply> replies, const std::vector<Reply>& more) {
  replies.insert(replies.end(), more.begin(), more.end());
  return replies;
}

// A cycle of five probes to one target, run on a clock moved a millisecond at a time: the
// probes leave every 50 ms, the replies come back when the case says, and the cycle closes.
SpeedTargetResult RunCycle(const std::vector<Reply>& replies) {
  IoESpeedTasks tasks;
  const SocketAddress echo("127.0.0.1", 7);
  std::list<IoESpeedTasks::Target> targets;
  targets.push_back(IoESpeedTasks::MakeTarget(testing::Target("127.0.0.1", 7), 5));
  tasks.Add(IoESpeedTasks::kOneCycle, nullptr, std::move(targets), 5, 0);

  std::vector<std::vector<std::uint8_t>> probes;
  std::vector<std::uint64_t> sentAt;
  std::multimap<std::uint64_t, std::vector<std::uint8_t>> arrivals;
  const auto send = [&](const IoESpeedTasks::Target&, const std::uint8_t* probe, std::size_t length) {
    probes.emplace_back(probe, probe + length);
  };
  std::vector<IoESpeedTasks::Report> reports;
  for (std::uint64_t nowMs = 1; nowMs <= 800 && reports.empty(); ++nowMs) {
    const std::uint64_t now = nowMs * 1000;
    tasks.SendDue(now, send);
    while (sentAt.size() < probes.size()) {
      const int sent = static_cast<int>(sentAt.size());
      sentAt.push_back(now);
      for (const Reply& r : replies) {
        if (r.probe != sent) continue;
        std::vector<std::uint8_t> bytes = probes[static_cast<std::size_t>(sent)];
        if (r.names) std::memcpy(bytes.data() + 20, &*r.names, sizeof *r.names);
        arrivals.emplace(now + r.afterMs * 1000, std::move(bytes));
      }
    }
    for (auto it = arrivals.begin(); it != arrivals.end() && it->first <= now; it = arrivals.erase(it)) {
      tasks.TakeReply(it->second.data(), it->second.size(), echo, now);
    }
    tasks.CloseCycles(now, &reports);
  }
  EXPECT_EQ(reports.size(), 1u);
  return reports.empty() || reports[0].results.empty() ? SpeedTargetResult{} : reports[0].results[0];
}

void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }

class SpeedReplyTest : public ::testing::TestWithParam<ReplyCase> {};

// A reply counts only for the probe it echoes, with that probe's own send time, and a slot
// keeps its first answer: UDP paths duplicate datagrams and echoes misbehave.
TEST_P(SpeedReplyTest, AReplyCountsOnceAndOnlyForTheProbeWhoseTimeItCarries) {
  const ReplyCase& c = GetParam();
  const SpeedTargetResult r = RunCycle(c.replies);
  EXPECT_EQ(r.sent, 5);
  EXPECT_EQ(r.lost, c.lost);
  EXPECT_DOUBLE_EQ(r.longest, c.longestMs);
  EXPECT_DOUBLE_EQ(r.shortest, c.shortestMs);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SpeedReplyTest,
    ::testing::Values(
        ReplyCase{"EveryProbeAnsweredIn2ms", EachAnsweredIn(2), 0, 2, 2},
        ReplyCase{"LostProbe3NamedByAReplyCarryingProbe4sTime",
                  Plus(EachAnsweredIn(2, {0, 1, 2, 4}), {{4, 3, 2}}), 1, 2, 2},
        ReplyCase{"Probe4sEchoDuplicated250msLater", Plus(EachAnsweredIn(2), {{4, std::nullopt, 250}}), 0, 2, 2},
        ReplyCase{"ProbeWithAnotherProbesTimeBeforeItsOwnEcho",
                  Plus(EachAnsweredIn(2, {0, 2, 3, 4}), {{1, std::nullopt, 3}, {0, 1, 51}}), 0, 3, 2},
        ReplyCase{"EchoOfAProbeStillToGo", Plus(EachAnsweredIn(2, {0, 1, 2, 3}), {{0, 4, 5}}), 1, 2, 2}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace duv
