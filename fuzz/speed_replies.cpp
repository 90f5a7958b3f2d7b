// The speed measurement's replies as a whole: one-cycle and repeating tasks, probes sent as
// a manual clock moves, echoes of real probes (on time, late, twice, from elsewhere, with
// fields changed) and any datagram at all coming back, cycles closed into statistics and
// reported. The input is a program of steps.
//
// Probes keep their spacing and fit the send buffer; every cycle's statistics are sane
// (counts within the cycle, round trips within the time the cycle ran, the average between
// the shortest and longest, the score from the loss and the average) and a one-cycle task
// is reported once, with the lowest score as its best. A one-cycle task's figures are those
// of the first true echo of each probe: one from its target carrying the probe's own task,
// index and send time; its loss counts the probes without one.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <list>
#include <map>
#include <tuple>
#include <vector>

#include "engine/io/speed/io_speed_tasks.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/quiet_logs.h"

namespace {

using duv::IoESpeedTasks;
using duv::SocketAddress;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "speed: %s\n", what);
  __builtin_trap();
}

// The input is read as a program of steps; past its end every read is 0 or empty.
using Program = fuzzinput::Reader;

const char* const kHosts[] = {"10.0.0.1", "10.0.0.2", "::1", "10.0.0.1"};
const std::uint16_t kPorts[] = {7, 7, 9, 8};

duv::SpeedTarget Record(int i) {
  duv::SpeedTarget t{};
  std::snprintf(t.host, sizeof t.host, "%s", kHosts[i % 4]);
  t.port = kPorts[i % 4];
  return t;
}

struct Sent {
  int task;
  std::int32_t index;
  std::uint64_t atUs;
  SocketAddress to;
  std::vector<std::uint8_t> probe;
};

struct TaskInfo {
  IoESpeedTasks::Mode mode;
  int packets;
  int targets;
  std::uint64_t lastProbeMs = 0;
  std::int32_t lastIndex = -1;
  std::uint64_t cycleStartUs = 0;  // first probe of the running cycle
  int reports = 0;
};

class Measurement : public duv::IoESpeedSink {
 public:
  void Run(Program& program) {
    while (!program.done()) Step(program);
  }

  void OnSpeedResult(int taskId, const duv::SpeedTargetResult* best, const duv::SpeedTargetResult* results,
                     int count) override {
    const auto it = tasks_.find(taskId);
    if (it == tasks_.end() || it->second.mode != IoESpeedTasks::kOneCycle) fail("a report for no one-cycle task");
    if (++it->second.reports != 1) fail("a one-cycle task reported twice");
    if (count != it->second.targets) fail("a report without every target");
    for (int i = 0; i < count; ++i) {
      CheckStatistics(results[i], it->second, true);
      CheckFirstEchoes(results[i], taskId);
      if (results[i].score < best->score) fail("the best is not the lowest score");
    }
  }

 private:
  // `closing`: the cycle closes now, so its round trips lie within the time it ran.
  void CheckStatistics(const duv::SpeedTargetResult& r, const TaskInfo& task, bool closing) const {
    if (r.sent != task.packets || r.lost < 0 || r.lost > r.sent) fail("counts outside the cycle");
    const int received = r.sent - r.lost;
    if (received == 0) {
      if (r.average != -1 || r.longest != 0 || r.shortest != 0) fail("figures without any reply");
    } else {
      const double ranMs = static_cast<double>(nowUs_ - task.cycleStartUs) / 1000.0;
      if (r.shortest <= 0 || r.shortest > r.longest || (closing && r.longest > ranMs + 1e-9)) {
        fail("round trips out of range");
      }
      const double slack = 1e-3 + r.longest * 1e-6;
      if (r.average < r.shortest - slack || r.average > r.longest + slack) fail("average outside its round trips");
    }
    const double loss = static_cast<double>(static_cast<float>(r.lost) / static_cast<float>(received + 1)) * 5000;
    if (std::fabs(r.score - (loss + r.average)) > 1e-6 * (1 + std::fabs(r.score))) fail("score not loss and average");
  }

  // The first true echo of each probe of a one-cycle task, as the task's figures must be.
  void NoteEcho(const std::vector<std::uint8_t>& reply, const SocketAddress& from) {
    if (reply.size() < static_cast<std::size_t>(IoESpeedTasks::kProbeHeader) || (reply[0] != 0xA0 && reply[0] != 0xA1) ||
        reply[1] != 0xEE || std::memcmp(reply.data() + 2, "echotestspeed", 14) != 0) {
      return;
    }
    std::int32_t task = 0, index = 0;
    std::uint64_t at = 0;
    std::memcpy(&task, reply.data() + 16, 4);
    std::memcpy(&index, reply.data() + 20, 4);
    std::memcpy(&at, reply.data() + 24, 8);
    const auto info = tasks_.find(task);
    if (info == tasks_.end() || info->second.mode != IoESpeedTasks::kOneCycle || info->second.reports != 0) return;
    const auto sent = probeTimes_.find({task, index, from});
    if (sent == probeTimes_.end() || sent->second != at) return;
    firstEcho_.emplace(std::make_tuple(task, index, from), std::max<std::uint64_t>(1, nowUs_ - at));
  }

  void CheckFirstEchoes(const duv::SpeedTargetResult& r, int task) const {
    const SocketAddress target(r.host, r.port);
    int answered = 0;
    bool longest = false, shortest = false;
    for (const auto& [key, roundTrip] : firstEcho_) {
      if (std::get<0>(key) != task || std::get<2>(key) != target) continue;
      ++answered;
      longest = longest || static_cast<double>(roundTrip) / 1000.0 == r.longest;
      shortest = shortest || static_cast<double>(roundTrip) / 1000.0 == r.shortest;
    }
    if (r.sent - r.lost != answered) fail("a probe counted without its first true echo, or one left out");
    if (answered > 0 && (!longest || !shortest)) fail("a round trip that is not a probe's first true echo");
  }

  void Step(Program& program) {
    const std::uint8_t op = program.u8();
    const std::uint8_t pick = program.u8();
    switch (op % 8) {
      case 0:
      case 1: {
        const bool repeating = op % 8 == 1;
        const int packets = repeating ? 5 : 1 + pick % 20;
        const int extra = repeating ? 100 : program.u16() % (IoESpeedTasks::kMaxExtra + 1);
        const int count = repeating ? 1 : 1 + program.u8() % 3;
        std::list<IoESpeedTasks::Target> targets;
        for (int i = 0; i < count; ++i) {
          auto t = IoESpeedTasks::MakeTarget(Record(pick + i), packets);
          t.family = t.address.ipaddr().family();
          targets.push_back(std::move(t));
        }
        const int id = measure_.Add(repeating ? IoESpeedTasks::kRepeating : IoESpeedTasks::kOneCycle,
                                         repeating ? nullptr : this, std::move(targets), packets, extra);
        tasks_[id] = TaskInfo{repeating ? IoESpeedTasks::kRepeating : IoESpeedTasks::kOneCycle, packets, count};
        break;
      }
      case 2: {
        nowUs_ += 1000 * (1 + pick % 128) + program.u8();
        measure_.SendDue(nowUs_, [this](const IoESpeedTasks::Target& to, const std::uint8_t* probe,
                                             std::size_t length) { OnProbe(to, probe, length); });
        break;
      }
      case 3: {
        // An echo of a probe that went out: its own target or another, as sent or altered.
        if (sent_.empty()) break;
        Sent s = sent_[program.u16() % sent_.size()];
        nowUs_ += 1000 * (pick % 64);
        std::vector<std::uint8_t> reply = s.probe;
        reply[0] = pick & 0x40 ? 0xA0 : 0xA1;
        const std::uint8_t how = program.u8();
        if (how % 8 == 1) reply[20] ^= static_cast<std::uint8_t>(1 + program.u8());  // another index
        if (how % 8 == 2) reply[16] ^= 1;                                              // another task
        if (how % 8 == 3) std::memset(reply.data() + 24, 0xFF, 8);                     // a time to come
        if (how % 8 == 4) reply.resize(program.u8() % reply.size());
        if (how % 8 == 6) reply[24] ^= static_cast<std::uint8_t>(1 + program.u8());  // another time
        if (how % 8 == 7) {  // the time another probe of the task carried
          for (const Sent& other : sent_) {
            if (other.task == s.task && other.atUs != s.atUs) std::memcpy(reply.data() + 24, &other.atUs, 8);
          }
        }
        const SocketAddress from = how % 8 == 5 ? SocketAddress(kHosts[pick % 4], kPorts[pick % 4]) : s.to;
        NoteEcho(reply, from);
        measure_.TakeReply(reply.data(), reply.size(), from, nowUs_);
        break;
      }
      case 4: {
        const auto bytes = program.bytes({.scale = 3, .most = IoESpeedTasks::kProbeBuffer});
        const SocketAddress from(kHosts[pick % 4], kPorts[pick % 4]);
        NoteEcho(bytes, from);
        measure_.TakeReply(bytes.data(), bytes.size(), from, nowUs_);
        break;
      }
      case 5: {
        std::vector<IoESpeedTasks::Report> reports;
        measure_.CloseCycles(nowUs_, &reports);
        for (const auto& r : reports) {
          if (r.sink != this) fail("a report for another sink");
        }
        IoESpeedTasks::Deliver(reports);
        // Repeating tasks start their next cycle: their last results hold.
        for (auto& [id, task] : tasks_) {
          duv::SpeedTargetResult result{};
          if (task.mode == IoESpeedTasks::kRepeating && measure_.Result(id, &result) && result.sent != 0) {
            CheckStatistics(result, task, false);
          }
        }
        break;
      }
      case 6: {
        if (tasks_.empty()) break;
        auto it = std::next(tasks_.begin(), pick % tasks_.size());
        std::list<IoESpeedTasks::Target> removed;
        if (!measure_.Remove(it->first, &removed) || static_cast<int>(removed.size()) != it->second.targets) {
          fail("a task did not go whole");
        }
        tasks_.erase(it);
        break;
      }
      default: {
        duv::SpeedTargetResult result{};
        const int id = pick % 8;
        const bool answered = measure_.Result(id, &result);
        const auto it = tasks_.find(id);
        const bool repeating = it != tasks_.end() && it->second.mode == IoESpeedTasks::kRepeating;
        if (answered != repeating) fail("results of the wrong task");
        break;
      }
    }
  }

  void OnProbe(const IoESpeedTasks::Target& to, const std::uint8_t* probe, std::size_t length) {
    if (length < IoESpeedTasks::kProbeHeader || length > IoESpeedTasks::kProbeBuffer) fail("a probe beyond its buffer");
    std::int32_t task = 0, index = 0;
    std::uint64_t at = 0;
    std::memcpy(&task, probe + 16, 4);
    std::memcpy(&index, probe + 20, 4);
    std::memcpy(&at, probe + 24, 8);
    auto it = tasks_.find(task);
    if (it == tasks_.end() || index < 0 || index >= it->second.packets || at != nowUs_) fail("a probe of nothing");
    TaskInfo& info = it->second;
    const std::uint64_t ms = nowUs_ / 1000;
    if (index == 0) info.cycleStartUs = nowUs_;
    // Every target gets each probe in the same pass; the next probe waits its spacing.
    if (index != info.lastIndex) {
      if (info.lastIndex >= 0 && ms - info.lastProbeMs < IoESpeedTasks::kProbeSpacingMs) {
        fail("probes closer than their spacing");
      }
      info.lastProbeMs = ms;
      info.lastIndex = index;
    }
    if (info.mode == IoESpeedTasks::kOneCycle) probeTimes_[{task, index, to.address}] = nowUs_;
    if (sent_.size() > 256) sent_.erase(sent_.begin());
    sent_.push_back(Sent{task, index, nowUs_, to.address, std::vector<std::uint8_t>(probe, probe + length)});
  }

  std::uint64_t nowUs_ = 5'000'000'000;
  IoESpeedTasks measure_;
  std::map<int, TaskInfo> tasks_;
  std::vector<Sent> sent_;
  // One-cycle tasks only: when each probe left for each target, and its first true echo.
  std::map<std::tuple<int, std::int32_t, SocketAddress>, std::uint64_t> probeTimes_;
  std::map<std::tuple<int, std::int32_t, SocketAddress>, std::uint64_t> firstEcho_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Program program(data, size);
  Measurement measurement;
  measurement.Run(program);
  return 0;
}
