#include "engine/io/speed/io_speed_tasks.h"

#include <algorithm>
#include <cstring>

namespace duv {

namespace {

constexpr std::uint8_t kProbeKind = 0xA0;
constexpr std::uint8_t kEchoKind = 0xA1;
constexpr std::uint8_t kProbeMark = 0xEE;
constexpr char kProbeText[14] = "echotestspeed";  // with its zero byte

// The probe's numbers travel in the sender's own order; the echo returns them as sent.
template <class T>
void Put(std::uint8_t* p, T v) {
  std::memcpy(p, &v, sizeof v);
}
template <class T>
T Get(const std::uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace

IoESpeedTasks::Target IoESpeedTasks::MakeTarget(const SpeedTarget& record, int packets) {
  Target t;
  std::memcpy(t.result.host, record.host, sizeof t.result.host);
  t.result.host[sizeof t.result.host - 1] = 0;
  t.result.port = record.port;
  t.slots.assign(static_cast<std::size_t>(packets), 0);
  t.address = SocketAddress(t.result.host, t.result.port);
  return t;
}

int IoESpeedTasks::Add(Mode mode, IoESpeedSink* sink, std::list<Target> targets, int packets, int extra) {
  Task task;
  task.mode = mode;
  task.packets = packets;
  task.extra = extra;
  task.sink = sink;
  task.targets = std::move(targets);
  task.sentUs.assign(static_cast<std::size_t>(packets), 0);
  task.id = ++lastTaskId_;
  tasks_.push_back(std::move(task));
  return tasks_.back().id;
}

bool IoESpeedTasks::Remove(int taskId, std::list<Target>* removed) {
  for (auto it = tasks_.begin(); it != tasks_.end(); ++it) {
    if (it->id != taskId) continue;
    removed->splice(removed->end(), it->targets);
    tasks_.erase(it);
    return true;
  }
  return false;
}

bool IoESpeedTasks::Result(int taskId, SpeedTargetResult* out) const {
  for (const Task& task : tasks_) {
    if (task.id != taskId) continue;
    if (task.mode != kRepeating || task.targets.size() != 1) return false;
    *out = task.targets.front().result;
    return true;
  }
  return false;
}

void IoESpeedTasks::SendDue(std::uint64_t nowUs, const Send& send) {
  const std::uint64_t nowMs = nowUs / 1000;
  std::uint8_t probe[kProbeBuffer] = {};
  for (Task& task : tasks_) {
    if (task.finished || task.sent >= task.packets) continue;
    if (task.lastSendMs != 0 && nowMs - task.lastSendMs < kProbeSpacingMs) continue;
    task.lastSendMs = nowMs;
    task.sentUs[static_cast<std::size_t>(task.sent)] = nowUs;
    probe[0] = kProbeKind;
    probe[1] = kProbeMark;
    std::memcpy(probe + 2, kProbeText, sizeof kProbeText);
    Put<std::int32_t>(probe + 16, task.id);
    Put<std::int32_t>(probe + 20, task.sent);
    Put<std::uint64_t>(probe + 24, nowUs);
    const int length = kProbeHeader + (task.sent + 1) * task.extra / task.packets;
    for (const Target& t : task.targets) send(t, probe, static_cast<std::size_t>(length));
    if (++task.sent == task.packets) task.timeOutMs = nowMs;
  }
}

int IoESpeedTasks::TakeReply(const std::uint8_t* data, std::size_t length, const SocketAddress& from,
                              std::uint64_t nowUs) {
  if (length < static_cast<std::size_t>(kProbeHeader)) return 0;
  if ((data[0] != kProbeKind && data[0] != kEchoKind) || data[1] != kProbeMark ||
      std::memcmp(data + 2, kProbeText, sizeof kProbeText) != 0) {
    return 0;
  }
  const auto taskId = Get<std::int32_t>(data + 16);
  const auto index = Get<std::int32_t>(data + 20);
  const auto sentUs = Get<std::uint64_t>(data + 24);
  int taken = 0;
  for (Task& task : tasks_) {
    // Only probes this cycle has sent can be answered (a reply naming one still to go would
    // hold its slot with a round trip from before the probe), and only with the time that
    // probe carried: another probe's time, a late echo of an earlier cycle or a forged time
    // would give the slot a round trip it never took.
    if (task.finished || task.id != taskId || index < 0 || index >= task.sent) continue;
    if (sentUs != task.sentUs[static_cast<std::size_t>(index)] || sentUs > nowUs) continue;
    for (Target& t : task.targets) {
      std::uint64_t& slot = t.slots[static_cast<std::size_t>(index)];
      // A duplicate of an echo already counted keeps the first answer's round trip.
      if (t.address != from || slot != 0) continue;
      // A reply in the same microsecond still counts as an answer.
      slot = std::max<std::uint64_t>(1, nowUs - sentUs);
      ++taken;
    }
  }
  return taken;
}

void IoESpeedTasks::CloseCycles(std::uint64_t nowUs, std::vector<Report>* reports) {
  const std::uint64_t nowMs = nowUs / 1000;
  for (Task& task : tasks_) {
    if (task.finished || task.sent < task.packets || nowMs - task.timeOutMs <= kCycleCloseMs) continue;
    Report report{task.id, task.sink, {}};
    for (Target& t : task.targets) {
      int lost = 0;
      std::uint64_t longest = 0, shortest = 0, sum = 0;
      for (std::uint64_t& slot : t.slots) {
        if (slot == 0) {
          ++lost;
          continue;
        }
        longest = std::max(longest, slot);
        shortest = shortest == 0 ? slot : std::min(shortest, slot);
        sum += slot;
        slot = 0;
      }
      const int received = task.packets - lost;
      const float average =
          received > 0 ? static_cast<float>(sum / static_cast<std::uint64_t>(received)) / 1000.0f : -1.0f;
      t.result.sent = task.packets;
      t.result.lost = lost;
      t.result.longest = static_cast<double>(longest) / 1000.0;
      t.result.shortest = static_cast<double>(shortest) / 1000.0;
      t.result.average = average;
      t.result.score =
          static_cast<double>(static_cast<float>(lost) / static_cast<float>(received + 1)) * 100 * 50 + average;
      if (task.mode == kOneCycle) report.results.push_back(t.result);
    }
    if (task.mode == kOneCycle) {
      task.finished = true;
      reports->push_back(std::move(report));
    } else {
      task.sent = 0;
      task.timeOutMs = 0;
      // Replies still under way belong to the closed cycle and carry its times.
      std::fill(task.sentUs.begin(), task.sentUs.end(), 0);
    }
  }
}

void IoESpeedTasks::Deliver(const std::vector<Report>& reports) {
  for (const Report& r : reports) {
    if (!r.sink || r.results.empty()) continue;
    const auto best = std::min_element(r.results.begin(), r.results.end(),
                                       [](const auto& a, const auto& b) { return a.score < b.score; });
    r.sink->OnSpeedResult(r.taskId, &*best, r.results.data(), static_cast<int>(r.results.size()));
  }
}

}  // namespace duv
