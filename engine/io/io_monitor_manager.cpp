/*
 * Counts the bytes of monitored sessions and turns the counts into rates when asked. One call to
 * Count adds to the session, to the engine's direction and to the engine's total. The queries
 * compare the counts with marks left by the previous query and then move the marks, so callers
 * that query the same session share its periods and shorten them for each other. Session periods
 * and the engine's period are kept apart, so QuerySession does not disturb QueryTotals.
 */
#include "engine/io/io_monitor_manager.h"

namespace duv {

double IoTrafficRate(int64_t bytes, int64_t elapsedMs) {
  if (elapsedMs <= 0 || bytes <= 0) return 0;
  // bytes * 8 / 2^20 megabits, over seconds; single precision as the figures
  // have always been computed.
  const float megabits = static_cast<float>(bytes) * (1.0f / 131072.0f);
  // For example, 1310720 bytes in 2000 ms are 10 megabits over 2 seconds, so the rate is 5.
  return static_cast<double>(megabits / (static_cast<float>(elapsedMs) / 1000.0f));
}

bool IoEMonitorManager::StartMonitor(uint32_t idSession) {
  if (!shared_->IsInitialized()) return false;
  CritScope cs(&lock_);
  started_ = true;
  // A session already monitored keeps its counts and its start time.
  if (sessions_.count(idSession)) return false;
  const int64_t now = shared_->NowMs();
  SessionRecord& r = sessions_[idSession];
  // The two first times are provisional: Count replaces each with the time of the first byte in
  // that direction.
  r.startTime = r.queryTime = r.sent.firstTime = r.received.firstTime = now;
  // The engine's first period starts with its first monitored session, not at
  // the clock's origin.
  if (engineQueryTime_ == 0) engineQueryTime_ = now;
  return true;
}

void IoEMonitorManager::StopMonitor(uint32_t idSession) {
  CritScope cs(&lock_);
  // Only the session's own record goes; what it added to the engine's counts and totals stays.
  sessions_.erase(idSession);
}

void IoEMonitorManager::CountSent(uint32_t idSession, int length) { Count(idSession, length, true); }

void IoEMonitorManager::CountReceived(uint32_t idSession, int length) {
  Count(idSession, length, false);
}

void IoEMonitorManager::Count(uint32_t idSession, int length, bool sent) {
  // A zero length would set the first time without any traffic, and a negative one would lower the
  // counts.
  if (length <= 0) return;
  CritScope cs(&lock_);
  auto it = sessions_.find(idSession);
  // Traffic of a session that is not monitored is left out of the engine's figures as well.
  if (it == sessions_.end()) return;
  const int64_t now = shared_->NowMs();
  Direction& own = sent ? it->second.sent : it->second.received;
  Direction& engine = sent ? engineSent_ : engineReceived_;
  // The average starts with the first byte, so idle time before it does not lower the rate.
  if (own.count == 0) own.firstTime = now;
  if (engine.count == 0) engine.firstTime = now;
  own.count += length;
  engine.count += length;
  (sent ? sentTotal_ : receivedTotal_) += length;
}

bool IoEMonitorManager::QuerySession(uint32_t idSession, IoETrafficFigures* out) {
  if (!out) return false;
  CritScope cs(&lock_);
  auto it = sessions_.find(idSession);
  if (it == sessions_.end()) return false;
  SessionRecord& r = it->second;
  const int64_t now = shared_->NowMs();
  const int64_t since = now - r.queryTime;
  // The bytes since the last query: a count of 5000 with a mark at 3000 gives 2000.
  auto delta = [](const Direction& d) { return d.count > d.atQuery ? d.count - d.atQuery : 0; };
  out->startTime = r.startTime;
  out->sendRate = IoTrafficRate(delta(r.sent), since);
  out->recvRate = IoTrafficRate(delta(r.received), since);
  out->avgSendRate = IoTrafficRate(r.sent.count, now - r.sent.firstTime);
  out->avgRecvRate = IoTrafficRate(r.received.count, now - r.received.firstTime);
  // These two are the engine's totals, not the session's.
  out->totalSent = sentTotal_;
  out->totalReceived = receivedTotal_;
  // The marks move only after the rates are computed from the old ones; moved earlier, each rate
  // would be 0.
  r.queryTime = now;
  r.sent.atQuery = r.sent.count;
  r.received.atQuery = r.received.count;
  return true;
}

bool IoEMonitorManager::QueryTotals(IoETrafficFigures* out) {
  if (!out) return false;
  CritScope cs(&lock_);
  // Without a monitored session there is no answer, even if the engine has counts from earlier
  // ones.
  if (sessions_.empty()) return false;
  const int64_t now = shared_->NowMs();
  const int64_t since = now - engineQueryTime_;
  auto delta = [](const Direction& d) { return d.count > d.atQuery ? d.count - d.atQuery : 0; };
  out->totalSent = sentTotal_;
  out->totalReceived = receivedTotal_;
  out->engineSendRate = IoTrafficRate(delta(engineSent_), since);
  out->engineRecvRate = IoTrafficRate(delta(engineReceived_), since);
  out->engineAvgSendRate = IoTrafficRate(engineSent_.count, now - engineSent_.firstTime);
  out->engineAvgRecvRate = IoTrafficRate(engineReceived_.count, now - engineReceived_.firstTime);
  engineQueryTime_ = now;
  engineSent_.atQuery = engineSent_.count;
  engineReceived_.atQuery = engineReceived_.count;
  return true;
}

// The engine's query time stays too, so the first engine rate after a new start covers the pause
// as well.
void IoEMonitorManager::Stop() {
  CritScope cs(&lock_);
  if (!started_) return;
  started_ = false;
  sessions_.clear();
}

}  // namespace duv
