/*
 * Queues one buffer for many sessions and sends it piecemeal from a timer tick. Broadcast starts
 * the manager on demand, cuts the session list into jobs holding session ids and a shared buffer
 * reference, and appends them to pending_. Step refills active_ from pending_ only once active_ is
 * empty and works on the front job alone, so jobs are served in queue order. A failing session
 * holds up everything behind it until a send succeeds, it disappears or its retries run out.
 */
#include "engine/io/io_broadcast_manager.h"

#include <algorithm>

namespace duv {

IoEBroadcastManager::IoEBroadcastManager(IoESharedServices* shared, bool ownTicks)
    : MMTimer(false), shared_(shared), ownTicks_(ownTicks) {}

IoEBroadcastManager::~IoEBroadcastManager() {
  Stop();
  MMTimer::Stop();  // the tick calls OnTimer of this object
}

bool IoEBroadcastManager::Start() {
  if (!shared_->IsInitialized()) return false;
  CritScope cs(&controlLock_);
  if (!started_.load()) {
    started_.store(true);
    backOffStamp_ = 0;
    if (ownTicks_ && !MMTimer::Start(1)) started_.store(false);
  }
  return started_.load();
}

int IoEBroadcastManager::Broadcast(IoSession* const* sessions, int count, OutBuffer* buffer) {
  if (!sessions || count <= 0 || !buffer || !Start()) return -1;
  // A list of 450 sessions becomes jobs of 200, 200 and 50.
  for (int first = 0; first < count; first += kSessionsPerJob) {
    auto job = std::make_unique<BroadcastNode>();
    job->buffer = OutBufferRef(OutBuffer::Share(buffer));
    const int n = std::min(kSessionsPerJob, count - first);
    for (int i = 0; i < n; ++i) {
      IoSession* s = sessions[first + i];
      // A null entry keeps its slot as an invalid id, which Step counts as served without sending.
      job->ids[i] = s ? s->GetId() : IO_INVALID_VALUE;
    }
    job->count = n;
    CritScope cs(&pendingLock_);
    pending_.push_back(std::move(job));
  }
  return 0;
}

void IoEBroadcastManager::Stop() {
  CritScope control(&controlLock_);
  if (!started_.exchange(false)) return;
  if (ownTicks_) MMTimer::Stop();
  {
    CritScope cs(&pendingLock_);
    pending_.clear();
  }
  active_.clear();
}

size_t IoEBroadcastManager::PendingJobs() {
  CritScope cs(&pendingLock_);
  return pending_.size();
}

void IoEBroadcastManager::OnTimer() {
  size_t n = 0;
  {
    CritScope cs(&pendingLock_);
    n = pending_.size();
  }
  // Rounds up: 100 pending jobs give one pass, 101 give two. An empty queue still gets one, since
  // active_ may hold work.
  const size_t passes = std::max<size_t>(1, (n + 99) / 100);
  for (size_t i = 0; i < passes; ++i) {
    if (steps_.fetch_add(1) % 2 == 1) Step();  // on every even count
  }
}

void IoEBroadcastManager::Step() {
  if (active_.empty()) {
    CritScope cs(&pendingLock_);
    while (!pending_.empty()) {
      active_.push_back(std::move(pending_.front()));
      pending_.pop_front();
    }
  }
  if (active_.empty()) return;
  const int64_t now = shared_->NowMs();
  if (backOffStamp_ != 0 && now - backOffStamp_ < kBackOffMs) return;
  backOffStamp_ = 0;

  BroadcastNode& job = *active_.front();
  int served = 0;
  while (served < kSessionsPerStep && job.progress + served < job.count) {
    const uint32_t id = job.ids[job.progress + served];
    IoSession* s = id == IO_INVALID_VALUE ? nullptr : shared_->GetSession(id);
    if (!s) {  // gone: nothing to send to
      ++served;
      job.failures = 0;
      continue;
    }
    const bool sent = s->SendBuffer(job.buffer.get());
    shared_->ReleaseSession(s);
    if (sent) {
      ++served;
      job.failures = 0;
      continue;
    }
    // At the default limit of 100, the 101st failure in a row skips the session.
    if (++job.failures > maxRetries_.load()) {
      DUV_FLOG(LS_WARNING) << "Broadcast gives up session " << id << " after " << job.failures
                           << " failed sends";
      ++served;
      job.failures = 0;
      continue;
    }
    // The failed session is not counted in served, so it is tried again first once kBackOffMs has
    // passed.
    backOffStamp_ = now;
    break;
  }
  job.progress += served;
  if (job.progress >= job.count) active_.pop_front();
}

}  // namespace duv
