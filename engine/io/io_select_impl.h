#pragma once

#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "engine/base/duv_event.h"
#include "engine/base/duv_thread.h"
#include "engine/io/io_event_driven_impl.h"

namespace duv {

// One watched interest of one socket. Owned by its session's registration block.
// The entry is its own list node, so moving it between lists never allocates.
struct SelectEntry {
  // armedAt when the adder was not asked to time its add.
  static constexpr int64_t kNotStamped = INT64_MIN;
  int socket = -1;
  uint32_t idSession = IO_INVALID_VALUE;
  int64_t armedAt = kNotStamped;  // when it was last added, if the adder timed it
  SelectEntry* prev = nullptr;
  SelectEntry* next = nullptr;
  uint8_t listState = 0;  // 0 none, 1 pending, 2 active
  uint8_t front = 0;      // back to the front of the pending list (listeners)
};

// The entries of one interest: pending ones join the next pass, active ones are in
// the pass under way. Used by the select thread and by holders of the manager's
// lock; lock_ guards both lists and every entry's links and state.
class SelectFdList {
 public:
  static constexpr int kMaxPerPass = 1024;
  struct Item {
    int socket;
    uint32_t idSession;
    int64_t armedAt;
  };

  // False when the entry was in a list already (or is null). `armedAt` is kept with the
  // entry and handed out by Fill.
  bool Add(SelectEntry* entry, int64_t armedAt = SelectEntry::kNotStamped);
  void Remove(SelectEntry* entry);
  // Moves up to kMaxPerPass pending entries, in order, to the end of the active list
  // and appends them to `out`; `leftOver` gets the number still pending.
  int Fill(std::vector<Item>* out, int* leftOver);
  // Replaces `out` with up to kMaxPerPass active entries, in order.
  void Snapshot(std::vector<Item>* out);
  // Every active entry back to the pending list: to its front (in order) when its
  // front flag is set, to its end (in order) otherwise.
  void Purge();
  void Clear();
  bool Contains(const SelectEntry* entry);
  // In the pass under way (taken by its Fill, not purged yet).
  bool Active(const SelectEntry* entry);

 private:
  // A doubly linked chain through the entries' own links.
  struct Chain {
    SelectEntry* head = nullptr;
    SelectEntry* tail = nullptr;
    size_t size = 0;
    void PushBack(SelectEntry* e);
    void PushFront(SelectEntry* e);
    void Unlink(SelectEntry* e);
    void Release();  // every entry to state 0, the chain empty
  };

  CriticalSection lock_;
  Chain pending_;
  Chain active_;
};

// Datagrams read from one socket with one recvmmsg and handed out one per read event:
// a socket with several datagrams waiting costs one system call instead of one each,
// and each still reaches its session on the pass after the one before. Holds the
// datagrams of one session's socket at a time. Taken from on the select thread;
// Drop comes from whichever thread closes a socket. lock_ guards all of it; bytes
// handed out stay as they are until the next Take.
class DatagramBatch {
 public:
  static constexpr int kSlots = 16;
  static constexpr size_t kSlotBytes = 4096;

  // The next datagram for (socket, idSession): a held one or, when nothing is held, the
  // first of a new read of up to kSlots. Sets `*length` to its full length (above
  // kSlotBytes when it did not fit) or to -1 with `*error`. False, touching nothing,
  // when another socket's datagrams are held: the caller reads on its own.
  bool Take(int socket, uint32_t idSession, sockaddr_storage* from, unsigned char** bytes,
            ssize_t* length, int* error);
  // True, with whose they are, while datagrams are held.
  bool Holding(int* socket, uint32_t* idSession);
  // Forgets what is held for `socket`, which is being closed.
  void Drop(int socket);

 private:
  CriticalSection lock_;
  std::unique_ptr<unsigned char[]> bytes_;  // kSlots * kSlotBytes, on the first read
  mmsghdr headers_[kSlots] = {};
  iovec vectors_[kSlots] = {};
  sockaddr_storage sources_[kSlots] = {};
  int socket_ = -1;
  uint32_t idSession_ = IO_INVALID_VALUE;
  int count_ = 0;
  int next_ = 0;
};

// Which sessions a select pass waits for, awake, after handing one a datagram whose
// handler asks for the next from another thread. A wait that runs out burns its whole
// budget on the select thread for nothing, and a handler late once is likely late
// again, so that session is not waited for any more; meanwhile the pass times its
// re-arms while it sleeps, and one that came within the budget (a wait would have
// ended in time) earns the wait back. Select thread only.
class InterestWaitPolicy {
 public:
  bool ShouldWait(uint32_t idSession) const;
  void RanOut(uint32_t idSession);
  // `idSession`, not waited for, asked again `latency` after the pass would have begun
  // to wait for it.
  void Rearmed(uint32_t idSession, std::chrono::nanoseconds latency,
               std::chrono::nanoseconds budget);

 private:
  // By session table index: the session not waited for, or IO_INVALID_VALUE.
  std::vector<uint32_t> notAwaited_;
};

// The session last handed a datagram, which a pass "parks" while that session, whose
// handler runs on another thread, has not asked for the next one yet. Nothing is read
// from a parked socket. While no datagram waits for it, the pass's poll watches the
// socket: the datagram that follows the re-arm ends the poll, and the same pass reads
// it, armed by then; so a re-arm during such a poll needs no wake-up byte. Once
// datagrams wait for it (the batch holds some, or a poll found it readable), watching
// it would end every poll at once: it is parked unwatched, its re-arm wakes the poll
// as any added interest does, and the pass that wake-up ends reads it.
//
// Threads: the select thread calls all but Rearmed, which the re-arming thread calls
// (under the manager's lock, after adding the read interest). They share only `state_`:
// the select thread stores the parked session and family before its poll (Begin), after
// it has seen under the manager's lock that the session is not armed, and takes them
// back after the poll (End); the re-arming thread adds the re-armed mark. A mark that
// was added is seen by that End, and the interest added before it by the fill that
// follows. A re-arm that finds nothing parked (before Begin, after End) wakes the poll
// as any added interest does: before the poll, the pass sees `woken_` and does not
// sleep; after it, the next pass takes the interest.
class ReadPark {
 public:
  enum class Outcome {
    kRearmed,   // its session asked again during the park
    kReadable,  // its watched socket turned ready first: parked unwatched from now on
    kQuiet,     // neither: may be parked again by the next pass
  };
  // A datagram went to (socket, idSession), whose read is disarmed until it asks again.
  void HandedOut(int socket, uint32_t idSession) {
    socket_ = socket;
    id_ = idSession;
    waiting_ = false;
  }
  // The session whose socket may be parked now; false when there is none.
  bool Candidate(int* socket, uint32_t* idSession) const;
  // A poll found datagrams waiting on the candidate's socket since its hand-out.
  bool Waiting() const { return waiting_; }
  void Forget() { HandedOut(-1, IO_INVALID_VALUE); }
  // The candidate's socket, of `family`, is parked for the poll about to begin, in its
  // poll set (`watched`) or not.
  void Begin(int family, bool watched);
  // That poll returned; `readable` says whether it reported the watched socket.
  Outcome End(bool readable);
  // After the read interest of `idSession`'s socket of `family` was added: marks the
  // park re-armed when it is that socket's. True when the poll under way watches the
  // socket, so that its next datagram, not a wake-up byte, ends the poll.
  bool Rearmed(uint32_t idSession, int family);

 private:
  static constexpr uint64_t kRearmedMark = uint64_t{1} << 32;
  static constexpr uint64_t kParked = uint64_t{1} << 33;
  static constexpr uint64_t kSecondFamily = uint64_t{1} << 34;
  static constexpr uint64_t kUnwatched = uint64_t{1} << 35;
  static uint64_t Parked(uint32_t idSession, int family);
  // 0, or Parked(id, family), with kUnwatched when not in the poll set and kRearmedMark
  // once re-armed.
  std::atomic<uint64_t> state_{0};
  int socket_ = -1;                  // select thread only
  uint32_t id_ = IO_INVALID_VALUE;   // select thread only
  bool waiting_ = false;             // select thread only
};

// Watches the sockets of its TCP and UDP sessions on one thread of its own,
// "IoSocketSessionManager:Select", with poll(), so any descriptor number works.
// Manager type 1. The thread makes a pass at least every 20 ms while running.
class IoESelectSessionManager : public IoEEventDrivenSessionManager, public Runnable {
 public:
  static constexpr int kManagerType = 1;
  // Monotonic nanoseconds.
  using Clock = std::function<int64_t()>;
  // What became of the passes that began while the session handed a datagram in the
  // pass before was not watched (diagnostics, tests).
  struct InterestWaitCounts {
    uint64_t waited = 0;     // waited for it awake
    uint64_t ranOut = 0;     // of those, the wait ended with no interest added
    uint64_t notWaited = 0;  // went to poll at once: its handler was late before
  };

  explicit IoESelectSessionManager(IoESharedServices* shared);
  ~IoESelectSessionManager() override;

  void Stop() override;
  int CloseSocket(IoSession* session, int socket, int flag) override;

  // Passes made so far (diagnostics and tests).
  uint64_t PassCount() const { return passes_.load(); }
  // Polls ended early for an interest added from another thread (diagnostics, tests).
  uint64_t WakeUpsSent() const { return wakeUps_.load(); }
  // How long a pass waits, awake, for a session that had a datagram in the pass before
  // to ask for the next from another thread, before it sleeps in poll (tests).
  void SetInterestWait(std::chrono::microseconds wait) { interestWait_.store(wait); }
  // How long a pass's poll sleeps when nothing ends it sooner; from the next pass on
  // (tests: a poll that no time-out ends while they act).
  void SetIdlePollForTesting(std::chrono::milliseconds idle) {
    idlePollMs_.store(static_cast<int>(idle.count()));
  }
  InterestWaitCounts InterestWaits() const {
    return {waited_.load(), ranOut_.load(), notWaited_.load()};
  }
  // Polls that parked the socket of a session handed a datagram and not re-armed yet,
  // and how they ended (diagnostics, tests).
  struct ParkCounts {
    uint64_t parked = 0;    // kept watching it, no datagram waiting for it
    uint64_t rearmed = 0;   // its session asked again meanwhile: no wake-up byte
    uint64_t readable = 0;  // a datagram came first: parked unwatched from then on
    // Parked unwatched, datagrams waiting for it, and of those the ones its session
    // asked again during (the re-arm woke the poll).
    uint64_t parkedWaiting = 0;
    uint64_t waitingRearmed = 0;
    // Of the re-armed ones of both kinds, those read in the pass their poll ended.
    uint64_t readInPass = 0;
  };
  ParkCounts Parks() const {
    return {parked_.load(),        parkRearmed_.load(),    parkReadable_.load(),
            parkedWaiting_.load(), waitingRearmed_.load(), parkReads_.load()};
  }
  // True from just before a pass's poll that may sleep until it returns (tests: an
  // interest added from another thread meanwhile needs the wake-up byte).
  bool InPoll() const { return blocking_.load(); }
  // Replaces the clock that times those waits; for tests, before the first session.
  void SetClockForTesting(Clock clock) { clock_ = std::move(clock); }
  // Runs in each watching operation that adds an interest, between the add and the
  // poll's wake-up, under lock_, with the session's identifier (tests: an adder that
  // loses its processor there). Null removes it.
  void SetAfterAddForTesting(std::function<void(uint32_t idSession)> hook);

 protected:
  bool InternalStart() override;
  void RegisterSession(IoEAsyncSocketSession* session) override;
  void EnableConnectEvents(IoEAsyncSocketSession* session, int family) override;
  void EnableRead(IoEAsyncSocketSession* session, int family) override;
  void EnableWrite(IoEAsyncSocketSession* session, int family) override;
  void DisableConnectEvents(IoEAsyncSocketSession* session, int family) override;
  void DisableRead(IoEAsyncSocketSession* session, int family) override;
  void DisableWrite(IoEAsyncSocketSession* session, int family) override;
  void ScheduleDelivery(IoEAsyncSocketSession* session) override;
  ssize_t TakeDatagram(int socket, uint32_t idSession, unsigned char* buf, size_t size,
                       sockaddr_storage* from, unsigned char** bytes, int* error) override;

 private:
  void Run(Thread* thread) override;
  bool Pass();
  void DrainWakeUp();
  // Ends a poll under way early, so that an interest added from another thread joins
  // the next pass at once instead of after the pass's time-out. Callers hold lock_.
  // `entry`, when given, is the one added to `list`: a pass whose Fill took it after the
  // add watches it already, and is not woken for it.
  void WakePoll(SelectFdList* list = nullptr, const SelectEntry* entry = nullptr);
  // Before a pass waits while the session that had a datagram in the pass before has
  // not asked for the next yet (its handler runs on another thread): waits briefly for
  // an interest without sleeping, unless the policy says that session is not worth it
  // (then its re-arm is timed). True when an interest came.
  bool AwaitHandedOut();
  // Spins, yielding, until an interest is added (true) or the clock reads `until`.
  bool AwaitInterest(int64_t until);
  // The timed session watched again: tells the policy how late it asked.
  void JudgeTimedRearm();
  // The socket parked for a pass's poll: its slot in pollFds_ when watched, else -1.
  struct ParkedSocket {
    bool parked = false;
    int socket = -1;
    uint32_t idSession = IO_INVALID_VALUE;
    int slot = -1;
  };
  // Before a poll: parks the socket of the session handed out and not re-armed yet,
  // unless the session is gone or armed; watched (added to pollFds_) unless datagrams
  // wait for it: the batch holds some (`held`) or a poll found it readable.
  ParkedSocket ParkHandedOut(const SelectFdList::Item& held);
  // After the poll: true when the parked session asked again and a datagram waits for
  // it (the one that ended the poll, or one that waited already).
  bool Unpark(const ParkedSocket& parked);
  // Takes the read interests added during the poll into this pass (the parked one among
  // them), so that its datagram is read now; adds their number to `*givenRead`. False
  // when the parked session's interest is not among them (closed, or its receive
  // withdrawn, since it asked).
  bool TakeParkedRearm(const ParkedSocket& parked, int* givenRead);
  const SelectFdList::Item* FilledRead(int socket, uint32_t idSession) const;
  void OnErrorEvent(int socket, uint32_t idSession);
  SelectEntry* EntryOf(IoEAsyncSocketSession* session, int family, int which);
  // Where a socket stands in pollFds_ during a pass; -1 when it is not there.
  int& SlotOf(int socket);

  int wakeSend_ = -1;
  int wakeRecv_ = -1;
  std::unique_ptr<SelectEntry> wakeEntries_[3];
  SelectFdList readList_, writeList_, errorList_;
  Event wake_{false, false};
  Thread thread_;
  std::atomic<uint64_t> passes_{0};
  // The wake-up of a poll for an interest added from another thread. The select thread
  // writes `polling_` (true from just before a pass takes the pending interests until
  // its poll returns) and `blocking_` (raised just before the poll may wait), and clears
  // `woken_` before it raises `polling_`. An adder, under lock_ after its add:
  // - with `polling_` down, leaves it to the next pass's Fill;
  // - with its entry taken by a Fill since the add, sends nothing and leaves `woken_`
  //   alone: that pass watches the entry, or ends without sleeping;
  // - else takes `woken_`, the pass's one wake-up, on behalf of every later adder of the
  //   pass: the taker sends the byte while `blocking_` is up; before it rises the pass
  //   sees `woken_` and does not wait (both sides write their flag, then read the
  //   other's); after it falls the poll is over and the next Fill takes the interest.
  // The entry is checked before the flag is taken, so a skip never silences a later
  // adder; an entry taken between the check and the flag costs one needless byte. A
  // re-arm of the parked session (park_) touches none of them while its socket is
  // watched: the socket's next datagram ends the poll.
  std::atomic<bool> polling_{false};
  std::atomic<bool> woken_{false};
  std::atomic<bool> blocking_{false};
  // See SetInterestWait.
  std::atomic<std::chrono::microseconds> interestWait_;
  std::atomic<int> idlePollMs_;  // see SetIdlePollForTesting
  // The last datagram handed to a session: in which pass, from which socket, to
  // which session (select thread only).
  uint64_t handedOutPass_ = 0;
  int handedOutSocket_ = -1;
  uint32_t handedOutId_ = IO_INVALID_VALUE;
  InterestWaitPolicy waitPolicy_;  // select thread only
  ReadPark park_;
  std::atomic<uint64_t> parked_{0};
  std::atomic<uint64_t> parkRearmed_{0};
  std::atomic<uint64_t> parkReadable_{0};
  std::atomic<uint64_t> parkedWaiting_{0};
  std::atomic<uint64_t> waitingRearmed_{0};
  std::atomic<uint64_t> parkReads_{0};
  // The session not waited for whose re-arm is being timed, and since when (select
  // thread only); `timedId_` tells EnableRead, on any thread, to stamp its add.
  struct Timed {
    int socket = -1;
    uint32_t idSession = IO_INVALID_VALUE;
    int64_t from = 0;
  } timed_;
  std::atomic<uint32_t> timedId_{IO_INVALID_VALUE};
  Clock clock_;
  std::function<void(uint32_t)> afterAdd_;  // under lock_; see SetAfterAddForTesting
  std::atomic<uint64_t> waited_{0};
  std::atomic<uint64_t> ranOut_{0};
  std::atomic<uint64_t> notWaited_{0};
  std::atomic<uint64_t> wakeUps_{0};
  CriticalSection deliveryLock_;
  std::deque<uint32_t> deliveryQueue_;
  // The pass's working sets, kept between passes so that a pass allocates nothing once
  // they have grown to the number of watched sockets. Select thread only.
  std::vector<SelectFdList::Item> filled_[3];
  std::vector<SelectFdList::Item> snapshot_;
  std::vector<pollfd> pollFds_;
  std::vector<int> slotOf_;
  DatagramBatch batch_;
};

}  // namespace duv
