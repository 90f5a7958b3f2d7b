/*
 * Writes the traffic of recorded sessions to files without holding up the threads that send and
 * receive. Post copies each block into a message, the manager's thread appends it to the recording
 * in OnMessage, and Flush writes the collected blocks when enough are pending or the flush tick
 * finds them old. The first StartRecord starts the thread; until then blocks are ignored. Flush,
 * Finish and OpenFile expect lock_ to be held by their caller. Stop ends the thread first and only
 * then writes out and closes what the recordings still hold.
 */
#include "engine/io/io_file_manager.h"

#include <cerrno>

#include "engine/base/duv_event.h"
#include "engine/base/duv_time.h"

namespace duv {

namespace {

// Bounds the search for a free name: the plain stamp first, then the suffixes "-1" to "-999".
constexpr int kMaxNameTries = 1000;

// One block of traffic on its way to the manager's thread.
struct TrafficData : public MessageData {
  // The bytes are copied because the message is handled later on another thread, when the caller
  // may have reused its buffer.
  TrafficData(uint32_t id, IoEFileRecorder::Kind k, const unsigned char* data, int length)
      : idSession(id), kind(k), bytes(data, data + length) {}
  uint32_t idSession;
  IoEFileRecorder::Kind kind;
  std::vector<unsigned char> bytes;
};

struct BarrierData : public MessageData {
  // Shared with the waiting caller, so the event outlives this message, and also a caller that
  // timed out before the thread set it.
  std::shared_ptr<Event> done = std::make_shared<Event>(true, false);
};

}  // namespace

IoEFileManager::IoEFileManager(IoESharedServices* shared) : shared_(shared) {}

IoEFileManager::~IoEFileManager() { Stop(); }

// Runs under the lock StartRecord holds, so two first recordings can't both start the thread.
bool IoEFileManager::StartManager() {
  if (!shared_->IsInitialized()) return false;
  if (started_.load()) return true;
  thread_.SetName("IoEFileManager Thread");
  if (!thread_.Start()) return false;
  started_.store(true);
  // A delayed message fires once; OnMessage posts the next one, which keeps a single tick under
  // way.
  thread_.PostDelayed(kFlushTickMs, this, kMsgFlushTick);
  return true;
}

bool IoEFileManager::StartRecord(Kind kind, uint32_t idSession, const char* pathPrefix) {
  if (!pathPrefix || !*pathPrefix) return false;
  CritScope cs(&lock_);
  if (!StartManager()) return false;
  Recordings& map = Of(kind);
  // A second start for the same session and kind is refused and the running recording goes on.
  // Sent and received have separate maps, so one session can have both.
  if (map.count(idSession)) return false;
  Recording r;
  r.prefix = pathPrefix;
  // Opened before the entry goes into the map, so a failure leaves no recording behind.
  if (!OpenFile(&r)) return false;
  // The age counts from the start of the recording; left at 0, the first tick could already take
  // it for old.
  r.lastFlush = shared_->NowMs();
  map.emplace(idSession, std::move(r));
  return true;
}

// The name is the prefix and the local date and time; a name already taken (a
// rollover within the same second) gets "-1", "-2", ... so no file is emptied.
bool IoEFileManager::OpenFile(Recording* r) {
  const std::string stamp = r->prefix + DateTime::Now().ToString(1, "-");
  auto file = std::make_unique<FileStream>();
  for (int n = 0; n < kMaxNameTries; ++n) {
    const std::string path = n == 0 ? stamp : stamp + "-" + std::to_string(n);
    int error = 0;
    // The "x" mode creates the file only if it does not exist and otherwise fails with EEXIST, so
    // the check and the creation are one step.
    if (file->OpenPrivate(path, "wx", &error)) {
      r->file = std::move(file);
      r->path = path;
      return true;
    }
    // Only a taken name is worth another try; other errors, such as a missing directory, would
    // meet the next suffix too.
    if (error != EEXIST) {
      DUV_FLOG(LS_ERROR) << "Cannot open recording file " << path << " error=" << error;
      break;
    }
  }
  r->file.reset();
  r->path.clear();
  return false;
}

void IoEFileManager::StopRecord(Kind kind, uint32_t idSession) {
  CritScope cs(&lock_);
  Recordings& map = Of(kind);
  auto it = map.find(idSession);
  if (it == map.end()) return;
  // Writes the pending blocks before the entry goes. Blocks still queued for the thread find no
  // entry later and are dropped in Append, so call WaitForQueue first if they matter.
  Finish(&it->second);
  map.erase(it);
}

void IoEFileManager::RecordSent(uint32_t idSession, const unsigned char* data, int length) {
  Post(idSession, kSent, data, length);
}

void IoEFileManager::RecordReceived(uint32_t idSession, const unsigned char* data, int length) {
  Post(idSession, kReceived, data, length);
}

void IoEFileManager::Post(uint32_t idSession, Kind kind, const unsigned char* data, int length) {
  if (!data || length < 1 || !started_.load()) return;
  // The message owns the copy from here on, and OnMessage deletes it.
  thread_.Post(this, kMsgData, new TrafficData(idSession, kind, data, length));
}

void IoEFileManager::OnMessage(Message* msg) {
  switch (msg->id) {
    case kMsgData: {
      auto* d = static_cast<TrafficData*>(msg->data);
      Append(d->idSession, d->kind, std::move(d->bytes));
      delete d;
      break;
    }
    case kMsgFlushTick:
      FlushAged();
      thread_.PostDelayed(kFlushTickMs, this, kMsgFlushTick);
      break;
    case kMsgBarrier:
      static_cast<BarrierData*>(msg->data)->done->Set();
      delete msg->data;
      break;
    default:
      delete msg->data;
      break;
  }
}

void IoEFileManager::Append(uint32_t idSession, Kind kind, std::vector<unsigned char> bytes) {
  CritScope cs(&lock_);
  Recordings& map = Of(kind);
  auto it = map.find(idSession);
  if (it == map.end()) return;
  Recording& r = it->second;
  r.pending += static_cast<int>(bytes.size());
  r.buffers.push_back(std::move(bytes));
  // The limit must be exceeded: with blocks of 1400 bytes, 46 make 64400 and stay in memory, while
  // the 47th makes 65800 and triggers the write.
  if (r.pending > kFlushPendingBytes) Flush(&r);
}

void IoEFileManager::Flush(Recording* r) {
  int64_t wrote = 0;
  for (const auto& b : r->buffers) {
    if (!r->file) break;  // no file since a failed reopen: the data are dropped
    size_t n = 0;
    int error = 0;
    if (r->file->Write(b.data(), b.size(), &n, &error) != SR_SUCCESS) {
      DUV_FLOG(LS_ERROR) << "Recording write failed, file " << r->path << " error=" << error;
    }
    r->file->Flush();
    // Counts the bytes the stream reports as written, not the size of the block, so a failed write
    // that reports none adds nothing towards the rollover.
    wrote += static_cast<int64_t>(n);
  }
  r->buffers.clear();
  r->pending = 0;
  r->written += wrote;
  // Looked at after the whole batch, so a batch is not split between files and a file may pass the
  // limit. With 1000000 bytes written, a batch of 65800 gives 1065800, above 1038335, and the next
  // batch goes to a new file.
  if (r->file && r->written > kRolloverBytes) {
    r->file->Close();
    r->file.reset();
    r->written = 0;
    OpenFile(r);
  }
}

void IoEFileManager::Finish(Recording* r) {
  Flush(r);
  // Flush may just have rolled over and failed to open the next file, so the pointer is checked
  // again.
  if (r->file) r->file->Close();
  r->file.reset();
}

void IoEFileManager::FlushAged() {
  CritScope cs(&lock_);
  // Stop may have cleared the flag and be waiting for this thread; it finishes the recordings
  // itself.
  if (!started_.load()) return;
  const int64_t now = shared_->NowMs();
  for (Recordings* map : {&received_, &sent_}) {
    for (auto& [id, r] : *map) {
      // With a tick about every 15 seconds, a recording flushed on one tick has an age near 45000
      // at the third tick after it and is passed over, then reaches 60000 at the fourth and is
      // flushed.
      if (now - r.lastFlush <= kFlushAgeMs) continue;
      Flush(&r);
      r.lastFlush = now;
    }
  }
}

bool IoEFileManager::WaitForQueue(int timeoutMs) {
  // On the manager's own thread the wait would block the very thread that has to reach the
  // barrier.
  if (!started_.load() || Thread::Current() == &thread_) return false;
  auto* barrier = new BarrierData();
  // Taken before posting, since the thread may handle and delete the barrier at once.
  const std::shared_ptr<Event> done = barrier->done;
  thread_.Post(this, kMsgBarrier, barrier);
  return done->Wait(static_cast<uint32_t>(timeoutMs)) == Event::kSignaled;
}

std::string IoEFileManager::CurrentPath(Kind kind, uint32_t idSession) {
  CritScope cs(&lock_);
  Recordings& map = Of(kind);
  auto it = map.find(idSession);
  return it == map.end() || !it->second.file ? std::string() : it->second.path;
}

int IoEFileManager::PendingBytes(Kind kind, uint32_t idSession) {
  CritScope cs(&lock_);
  Recordings& map = Of(kind);
  auto it = map.find(idSession);
  return it == map.end() ? -1 : it->second.pending;
}

void IoEFileManager::Stop() {
  {
    CritScope cs(&lock_);
    // The exchange lets one caller do the shutdown; a repeated call, such as the destructor's
    // after an explicit Stop, returns here.
    if (!started_.exchange(false)) return;
  }
  // Joined outside the lock: the thread's own handling takes it.
  thread_.Stop();
  // Removes the messages the thread did not get to. Their blocks are not written; those already
  // appended are written by Finish below.
  thread_.Clear(this);
  CritScope cs(&lock_);
  for (Recordings* map : {&received_, &sent_}) {
    for (auto& [id, r] : *map) Finish(&r);
    map->clear();
  }
}

}  // namespace duv
