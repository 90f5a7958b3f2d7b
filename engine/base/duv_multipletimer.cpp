#include "engine/base/duv_multipletimer.h"

#include <algorithm>
#include <list>

#include "engine/base/duv_logging.h"
#include "engine/base/duv_time.h"

namespace duv {

namespace {
constexpr int kLevelShift[4] = {8, 14, 20, 26};
constexpr int64_t kLevelMaxDistance[4] = {255, 16383, 1048575, 67108863};
}  // namespace

MultipleTimer::MultipleTimer() = default;

MultipleTimer::~MultipleTimer() {
  EndMTimer();
  // The tick thread calls our OnTimer: it must be gone before we are.
  Stop();
}

bool MultipleTimer::IsWheelRunning() {
  CritScope lock(&crit_);
  return running_;
}

size_t MultipleTimer::TimerCount() {
  CritScope lock(&crit_);
  return index_.size();
}

bool MultipleTimer::BeginMTimer(unsigned int periodMs, int threadCount) {
  DUV_CHECK(periodMs > 0 && threadCount > 0) << "period > 0 && threadCount > 0";
  CritScope control(&control_);
  if (!BeginWheel(periodMs)) return false;
  worker_count_ = threadCount;
  for (int i = 0; i < threadCount; ++i) workers_.AddThread(this, 0, 0, "MultipleTimer", PRIORITY_NORMAL);
  return Start(static_cast<int>(periodMs));
}

bool MultipleTimer::BeginByHandForTesting(unsigned int periodMs) {
  CritScope control(&control_);
  if (!BeginWheel(periodMs)) return false;
  worker_count_ = 0;
  return true;
}

bool MultipleTimer::BeginWheel(unsigned int periodMs) {
  CritScope lock(&crit_);
  if (running_) return false;
  wheel_time_ = Now();
  tick_period_ = static_cast<int64_t>(periodMs) * kNanosPerMs;
  running_ = true;
  return true;
}

bool MultipleTimer::EndMTimer() {
  CritScope control(&control_);
  {
    CritScope lock(&crit_);
    if (!running_) return false;
  }
  Stop();
  // Expiries queued before the quit items still reach the sink.
  for (int i = 0; i < worker_count_; ++i) queue_.Push(kMessageIdQuit, nullptr);
  workers_.StopAll();
  if (worker_count_ == 0) DeliverQueuedForTesting();
  CritScope lock(&crit_);
  FreeAll();
  running_ = false;
  return true;
}

bool MultipleTimer::SetTimer(uint64_t id, uint32_t ms, uint64_t userData, bool oneShot) {
  if (!oneShot && ms == 0) return false;
  // Read outside the lock, which the tick holds while it serves slots.
  const int64_t now = Now();
  CritScope lock(&crit_);
  if (!running_) return false;
  Node* node = nodes_.New();
  if (!index_.Insert(id, node)) {
    nodes_.Delete(node);
    return false;
  }
  node->id = id;
  node->period = static_cast<int64_t>(ms) * kNanosPerMs;
  // A late tick leaves the wheel time more than a period behind: the timer then counts
  // from one period before the call, as it would from the last tick on time.
  node->expiry = std::max(wheel_time_, now - tick_period_) + node->period;
  node->user_data = userData;
  node->one_shot = oneShot;
  Link(node, NextSlotMs());
  return true;
}

bool MultipleTimer::KillTimer(uint64_t id) {
  CritScope lock(&crit_);
  if (!running_) return false;
  Node* node = index_.Erase(id);
  if (!node) return false;
  Unlink(node);
  nodes_.Delete(node);
  return true;
}

// Places a node by its distance in whole milliseconds from `baseMs`, the first
// millisecond whose slot is not served yet (the one being served, during a tick). An
// expiry before it goes to that slot.
void MultipleTimer::Link(Node* node, int64_t baseMs) {
  int64_t m = node->expiry / kNanosPerMs;
  if (m < baseMs) m = baseMs;
  const int64_t d = m - baseMs;
  Node** head = nullptr;
  if (d <= kLevelMaxDistance[0]) {
    head = &level0_[m & 0xFF];
  } else {
    // Beyond the last level's reach the slot comes round before the expiry; the
    // cascade then places the node again, by its expiry.
    int level = 1;
    while (level < 4 && d > kLevelMaxDistance[level]) ++level;
    head = &levels_[level - 1][(m >> kLevelShift[level - 1]) & 0x3F];
  }
  node->next = *head;
  node->pprev = head;
  if (*head) (*head)->pprev = &node->next;
  *head = node;
}

void MultipleTimer::Unlink(Node* node) {
  if (!node->pprev) return;
  *node->pprev = node->next;
  if (node->next) node->next->pprev = node->pprev;
  node->next = nullptr;
  node->pprev = nullptr;
}

void MultipleTimer::Cascade(int64_t ms) {
  for (int level = 0; level < 4; ++level) {
    const int64_t slot = (ms >> kLevelShift[level]) & 0x3F;
    Node* list = levels_[level][slot];
    levels_[level][slot] = nullptr;
    while (list) {
      Node* node = list;
      list = node->next;
      node->next = nullptr;
      node->pprev = nullptr;
      Link(node, ms);
    }
    if (slot != 0) break;
  }
}

void MultipleTimer::OnTimer() {
  CritScope lock(&crit_);
  if (!running_) return;
  const int64_t now = Now();
  const int64_t nowMs = now / kNanosPerMs;
  // Only the slots of milliseconds that have begun (whole milliseconds, not the reading
  // plus 1 ms): a slot served before its millisecond cascades the levels above early,
  // and a timer due at the end of the coming turn lands in a slot that the next tick
  // serves first, 256 ms early.
  for (int64_t ms = NextSlotMs(); ms <= nowMs; ++ms) {
    const int index = static_cast<int>(ms & 0xFF);
    if (index == 0) Cascade(ms);
    // Detach the slot first, so that nothing linked while it is served is served with it.
    Node* list = level0_[index];
    level0_[index] = nullptr;
    if (list) list->pprev = &list;
    while (list) {
      Node* node = list;
      Unlink(node);
      queue_.Push(kTimerExpiryMessageId, new TimerMsgData(node->id, node->user_data));
      ++expiries_;
      if (node->one_shot) {
        index_.Erase(node->id);
        nodes_.Delete(node);
      } else {
        node->expiry = now + node->period;
        Link(node, ms);
      }
    }
  }
  // A reading behind the wheel time (a clock read on another core) serves nothing and
  // leaves the wheel time where it was: it never goes back behind a served slot.
  if (now > wheel_time_) wheel_time_ = now;
}

void MultipleTimer::Run(ThreadRecord* record) {
  if (record->tag != 0) return;
  Message msg;
  while (queue_.Pop(&msg)) Deliver(msg.data);
  delete msg.data;
}

size_t MultipleTimer::DeliverQueuedForTesting() {
  DUV_CHECK(worker_count_ == 0) << "worker_count_ == 0";
  if (queue_.size() == 0) return 0;
  std::list<Message> queued;
  queue_.PopAll(&queued);
  for (const Message& msg : queued) Deliver(msg.data);
  return queued.size();
}

void MultipleTimer::Deliver(MessageData* data) {
  auto* expiry = static_cast<TimerMsgData*>(data);
  if (expiry && sink_) sink_->OnTimer(expiry->id(), expiry->user_data());
  delete expiry;
}

void MultipleTimer::FreeAll() {
  index_.Clear();
  nodes_.Release();
  for (auto& head : level0_) head = nullptr;
  for (auto& level : levels_)
    for (auto& head : level) head = nullptr;
}

}  // namespace duv
