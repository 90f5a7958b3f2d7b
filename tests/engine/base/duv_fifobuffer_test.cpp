/*
 * Checks a ring buffer of bytes that posts its events to the thread owning it. The fixture builds
 * the buffer with its own Thread as the current one, and Deliver later dispatches that thread's
 * queue so that the signals reach a recording receiver. The tests cover partial transfers, data
 * that wraps around the end of the array, the in-place windows, offsets and changes of capacity. A
 * long random run compares the buffer with a std::deque, and a last test moves bytes between two
 * threads.
 */
#include "engine/base/duv_fifobuffer.h"

#include <gtest/gtest.h>

#include <memory>
#include <deque>
#include <numeric>
#include <random>
#include <thread>
#include <vector>

#include "engine/base/duv_thread.h"

namespace duv {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Receiver : public sigslot::has_slots<> {
  void OnEvent(StreamInterface* stream, int events, int error) {
    streams.push_back(stream);
    // The parameter hides the member of the same name, hence the explicit this.
    this->events.push_back(events);
    errors.push_back(error);
  }
  std::vector<StreamInterface*> streams;
  std::vector<int> events;
  std::vector<int> errors;
};

// A buffer owned by a thread whose queue the test drains by hand.
class FifoFixture {
 public:
  explicit FifoFixture(size_t capacity) {
    ThreadManager* manager = ThreadManager::Instance();
    Thread* previous = manager->CurrentThread();
    // The buffer takes the thread that is current during its construction as its owner, so owner_
    // is put in place just for that moment and the previous thread is restored afterwards.
    manager->SetCurrentThread(&owner_);
    fifo = std::make_unique<FifoBuffer>(capacity);
    manager->SetCurrentThread(previous);
    fifo->SignalEvent.connect(&receiver_, &Receiver::OnEvent);
  }

  // Dispatches what reached the owner's queue; returns the events signalled.
  std::vector<int> Deliver() {
    Message msg;
    // A wait of 0 returns at once, so the loop ends when the queue is empty. Dispatching a message
    // makes the buffer signal, which adds to the receiver's lists.
    while (owner_.Get(&msg, 0)) {
      EXPECT_EQ(msg.handler, fifo.get());
      EXPECT_EQ(msg.id, MSG_STREAM_EVENT);
      owner_.Dispatch(&msg);
    }
    for (auto* s : receiver_.streams) EXPECT_EQ(s, fifo.get());
    for (int e : receiver_.errors) EXPECT_EQ(e, 0);
    std::vector<int> events;
    // The swap leaves the receiver's list empty, so the next call returns only newer events.
    events.swap(receiver_.events);
    receiver_.streams.clear();
    receiver_.errors.clear();
    return events;
  }

  Bytes ReadAll() {
    // One byte more than the capacity is asked for, so a buffer holding too much would show up in
    // the result.
    Bytes out(fifo->Capacity() + 1);
    size_t n = 0;
    if (fifo->Read(out.data(), out.size(), &n, nullptr) != SR_SUCCESS) n = 0;
    out.resize(n);
    return out;
  }

 private:
  Thread owner_;
  Receiver receiver_;

 public:
  // Declared after the thread and the receiver and therefore destroyed before them, while both
  // still exist.
  std::unique_ptr<FifoBuffer> fifo;
};

Bytes Seq(std::uint8_t first, size_t n) {
  Bytes b(n);
  std::iota(b.begin(), b.end(), first);
  return b;
}

TEST(FifoBufferTest, ReadsAndWritesPostTransitionEventsToTheOwner) {
  enum Op { kWrite, kRead };
  struct Step {
    Op op;
    size_t n;
    StreamResult result;
    size_t count;
    std::vector<int> events;
  };
  // Events mark transitions only. Writing into the empty buffer posts SE_READ, and of the ten
  // bytes only eight fit. Reading from the full buffer posts SE_WRITE. The steps in between run
  // through 5, 2 and 4 held bytes without an event, then the buffer is drained, and the next write
  // posts SE_READ again.
  const std::vector<Step> steps = {
      {kRead, 3, SR_BLOCK, 0, {}},
      {kWrite, 10, SR_SUCCESS, 8, {SE_READ}},
      {kWrite, 1, SR_BLOCK, 0, {}},
      {kRead, 3, SR_SUCCESS, 3, {SE_WRITE}},
      {kRead, 3, SR_SUCCESS, 3, {}},
      {kWrite, 2, SR_SUCCESS, 2, {}},
      {kRead, 10, SR_SUCCESS, 4, {}},
      {kWrite, 1, SR_SUCCESS, 1, {SE_READ}},
  };
  FifoFixture f(8);
  Bytes data = Seq(0, 10);
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    Bytes out(s.n);
    size_t count = 0;
    const StreamResult result = s.op == kWrite ? f.fifo->Write(data.data(), s.n, &count, nullptr)
                                               : f.fifo->Read(out.data(), s.n, &count, nullptr);
    EXPECT_EQ(result, s.result) << "step " << i;
    EXPECT_EQ(count, s.count) << "step " << i;
    EXPECT_EQ(f.Deliver(), s.events) << "step " << i;
  }
}

TEST(FifoBufferTest, ClosedBufferStillGivesUpItsDataThenEnds) {
  FifoFixture f(8);
  const Bytes data = Seq(1, 3);
  size_t n = 0;
  ASSERT_EQ(f.fifo->Write(data.data(), data.size(), &n, nullptr), SR_SUCCESS);
  f.fifo->Close();
  EXPECT_EQ(f.fifo->GetState(), SS_CLOSED);
  // Writing ends with the close, while the three bytes already held can still be read.
  EXPECT_EQ(f.fifo->Write(data.data(), data.size(), &n, nullptr), SR_EOS);
  size_t room = 99;
  EXPECT_EQ(f.fifo->GetWriteBuffer(&room), nullptr);
  EXPECT_EQ(room, 0u);
  EXPECT_EQ(f.ReadAll(), data);
  Bytes out(4);
  // An empty buffer that is still open would answer SR_BLOCK; once closed, no more data can come
  // and the answer is SR_EOS.
  EXPECT_EQ(f.fifo->Read(out.data(), out.size(), &n, nullptr), SR_EOS);
}

TEST(FifoBufferTest, WrappedDataIsReadAcrossTheEndOfTheArray) {
  FifoFixture f(8);
  size_t n = 0;
  Bytes scratch(8);
  ASSERT_EQ(f.fifo->Write(Seq(0, 6).data(), 6, &n, nullptr), SR_SUCCESS);
  ASSERT_EQ(f.fifo->Read(scratch.data(), 4, &n, nullptr), SR_SUCCESS);  // held: 4 5
  // Bytes 6 and 7 go to the last two places of the array and 8, 9 and 10 to places 0 to 2. Only
  // place 3 stays free, in front of the 4.
  ASSERT_EQ(f.fifo->Write(Seq(6, 5).data(), 5, &n, nullptr), SR_SUCCESS);
  ASSERT_EQ(n, 5u);  // held: 4..10, wrapping after 7

  size_t window = 0;
  const auto* front = static_cast<const std::uint8_t*>(f.fifo->GetReadData(&window));
  EXPECT_EQ(window, 4u) << "only up to the end of the array";
  EXPECT_EQ(Bytes(front, front + window), Seq(4, 4));

  Bytes peek(10);
  // Skipping one of the seven held bytes leaves 5 to 10, copied across the end of the array
  // without being consumed.
  ASSERT_EQ(f.fifo->ReadOffset(peek.data(), peek.size(), 1, &n), SR_SUCCESS);
  peek.resize(n);
  EXPECT_EQ(peek, Seq(5, 6));
  // Offset 7 equals the number of held bytes, so there is nothing behind it yet.
  EXPECT_EQ(f.fifo->ReadOffset(peek.data(), 1, 7, &n), SR_BLOCK);

  size_t room = 0;
  f.fifo->GetWriteBuffer(&room);
  EXPECT_EQ(room, 1u) << "the gap before the held data";

  // Takes away the four bytes of the first window; the wrapped part, 8 to 10, is what remains.
  f.fifo->ConsumeReadData(window);
  EXPECT_EQ(f.ReadAll(), Seq(8, 3));
}

TEST(FifoBufferTest, SetCapacityKeepsHeldBytesInOrder) {
  FifoFixture f(8);
  size_t n = 0;
  Bytes scratch(8);
  ASSERT_EQ(f.fifo->Write(Seq(0, 8).data(), 8, &n, nullptr), SR_SUCCESS);
  ASSERT_EQ(f.fifo->Read(scratch.data(), 5, &n, nullptr), SR_SUCCESS);
  ASSERT_EQ(f.fifo->Write(Seq(8, 3).data(), 3, &n, nullptr), SR_SUCCESS);  // 5..10, wrapped

  // Six bytes are held, so a capacity of 5 is refused, while 6 is accepted and leaves the buffer
  // full.
  EXPECT_FALSE(f.fifo->SetCapacity(5));
  EXPECT_TRUE(f.fifo->SetCapacity(6));
  size_t remaining = 99;
  EXPECT_TRUE(f.fifo->GetWriteRemaining(&remaining));
  EXPECT_EQ(remaining, 0u);
  EXPECT_EQ(f.fifo->Write(scratch.data(), 1, &n, nullptr), SR_BLOCK);

  EXPECT_TRUE(f.fifo->SetCapacity(16));
  EXPECT_EQ(f.fifo->Capacity(), 16u);
  ASSERT_EQ(f.fifo->Write(Seq(11, 2).data(), 2, &n, nullptr), SR_SUCCESS);
  // The bytes 5 to 10 survived both changes of capacity, and 11 and 12 were added after them.
  EXPECT_EQ(f.ReadAll(), Seq(5, 8));
}

TEST(FifoBufferTest, WriteOffsetStaysUncommittedUntilConsumed) {
  FifoFixture f(8);
  size_t n = 0;
  // Places 2 to 5 behind a gap of two bytes. They do not count as held and post no event until
  // they are committed.
  ASSERT_EQ(f.fifo->WriteOffset(Seq(2, 4).data(), 4, 2, &n), SR_SUCCESS);
  EXPECT_EQ(n, 4u);
  size_t held = 99;
  f.fifo->GetBuffered(&held);
  EXPECT_EQ(held, 0u);
  EXPECT_TRUE(f.Deliver().empty());
  // Offset 8 equals the capacity, so not even one byte has room behind it.
  EXPECT_EQ(f.fifo->WriteOffset(Seq(0, 1).data(), 1, 8, &n), SR_BLOCK);

  size_t room = 0;
  auto* window = static_cast<std::uint8_t*>(f.fifo->GetWriteBuffer(&room));
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(room, 8u);
  window[0] = 0;
  window[1] = 1;
  // Commits the two bytes written through the window together with the four placed earlier, six in
  // all.
  f.fifo->ConsumeWriteBuffer(6);
  EXPECT_EQ(f.Deliver(), std::vector<int>{SE_READ});
  EXPECT_EQ(f.ReadAll(), Seq(0, 6));
}

TEST(FifoBufferTest, ConsumingMoreThanHeldOrFreeIsClamped) {
  FifoFixture f(4);
  size_t n = 0;
  ASSERT_EQ(f.fifo->Write(Seq(0, 2).data(), 2, &n, nullptr), SR_SUCCESS);
  // Only two places are free, so two bytes are committed and not ten.
  f.fifo->ConsumeWriteBuffer(10);
  size_t held = 0;
  f.fifo->GetBuffered(&held);
  EXPECT_EQ(held, 4u);
  f.fifo->ConsumeReadData(10);
  f.fifo->GetBuffered(&held);
  EXPECT_EQ(held, 0u);
  // The first write into the empty buffer posted SE_READ, and consuming from the full one posted
  // SE_WRITE. Filling up a buffer that already held data added nothing.
  EXPECT_EQ(f.Deliver(), (std::vector<int>{SE_READ, SE_WRITE}));
}

// Random operations against a plain queue as the model of what must be held.
TEST(FifoBufferTest, RandomOperationsMatchAPlainQueue) {
  FifoFixture f(13);
  std::deque<std::uint8_t> model;
  size_t capacity = 13;
  std::mt19937 random(99);
  std::uint8_t next = 0;
  for (int round = 0; round < 20000; ++round) {
    // The sizes run from 0 to 19 and so often exceed the capacity.
    const size_t n = random() % 20;
    size_t count = 0;
    switch (random() % 6) {
      case 0: {  // Write
        Bytes in(n);
        for (auto& b : in) b = next++;
        const StreamResult r = f.fifo->Write(in.data(), n, &count, nullptr);
        if (model.size() == capacity) {
          ASSERT_EQ(r, SR_BLOCK);
          // None of the bytes were taken, so the counter goes back and the next write offers the
          // same values again.
          next = static_cast<std::uint8_t>(next - n);
          break;
        }
        ASSERT_EQ(r, SR_SUCCESS);
        ASSERT_EQ(count, std::min(n, capacity - model.size()));
        model.insert(model.end(), in.begin(), in.begin() + static_cast<long>(count));
        // Gives back only the refused tail. With n = 10 and count = 4 the counter goes back by 6,
        // modulo 256.
        next = static_cast<std::uint8_t>(next - (n - count));
        break;
      }
      case 1: {  // Read
        Bytes out(n);
        const StreamResult r = f.fifo->Read(out.data(), n, &count, nullptr);
        if (model.empty()) {
          ASSERT_EQ(r, SR_BLOCK);
          break;
        }
        ASSERT_EQ(r, SR_SUCCESS);
        ASSERT_EQ(count, std::min(n, model.size()));
        for (size_t i = 0; i < count; ++i, model.pop_front()) ASSERT_EQ(out[i], model.front());
        break;
      }
      case 2: {  // ReadOffset
        const size_t offset = random() % 15;
        Bytes out(n);
        const StreamResult r = f.fifo->ReadOffset(out.data(), n, offset, &count);
        if (offset >= model.size()) {
          ASSERT_EQ(r, SR_BLOCK);
          break;
        }
        ASSERT_EQ(r, SR_SUCCESS);
        ASSERT_EQ(count, std::min(n, model.size() - offset));
        for (size_t i = 0; i < count; ++i) ASSERT_EQ(out[i], model[offset + i]);
        break;
      }
      case 3: {  // in-place write window
        size_t room = 0;
        auto* window = static_cast<std::uint8_t*>(f.fifo->GetWriteBuffer(&room));
        // The window covers one contiguous stretch, so it can be smaller than the free space when
        // that is split by the end of the array.
        ASSERT_LE(room, capacity - model.size());
        if (model.size() < capacity) {
          ASSERT_GT(room, 0u);
        }
        const size_t used = std::min(room, n);
        // Each new byte goes into the window and the model at once. The buffer counts them only
        // after the commit below.
        for (size_t i = 0; i < used; ++i) model.push_back(window[i] = next++);
        f.fifo->ConsumeWriteBuffer(used);
        break;
      }
      case 4: {  // in-place read window
        size_t available = 0;
        const auto* window = static_cast<const std::uint8_t*>(f.fifo->GetReadData(&available));
        ASSERT_LE(available, model.size());
        if (!model.empty()) {
          ASSERT_GT(available, 0u);
        }
        const size_t used = std::min(available, n);
        for (size_t i = 0; i < used; ++i, model.pop_front()) ASSERT_EQ(window[i], model.front());
        f.fifo->ConsumeReadData(used);
        break;
      }
      default: {  // SetCapacity
        const size_t wanted = 1 + random() % 24;
        ASSERT_EQ(f.fifo->SetCapacity(wanted), wanted >= model.size());
        // The model's limit changes only when the buffer accepted the new size; a refused size
        // must leave the old one in force.
        if (wanted >= model.size()) capacity = wanted;
        break;
      }
    }
    size_t held = 0;
    f.fifo->GetBuffered(&held);
    ASSERT_EQ(held, model.size()) << "round " << round;
  }
}

TEST(FifoBufferTest, ProducerAndConsumerThreadsKeepTheByteOrder) {
  // The capacity 97 and the chunk sizes 61 and 53 share no factor, so transfers keep meeting the
  // end of the array at different places.
  FifoFixture f(97);
  constexpr size_t kTotal = 1 << 18;
  std::thread producer([&] {
    size_t sent = 0;
    std::uint8_t chunk[61];
    while (sent < kTotal) {
      const size_t n = std::min(sizeof chunk, kTotal - sent);
      // Each byte follows from its position in the whole stream. As 7 is odd, the pattern repeats
      // only after 256 bytes, so lost or swapped bytes show.
      for (size_t i = 0; i < n; ++i) chunk[i] = static_cast<std::uint8_t>((sent + i) * 7);
      size_t written = 0;
      if (f.fifo->Write(chunk, n, &written, nullptr) == SR_SUCCESS) {
        // A write may take just a part of the chunk. Only that part is counted, and the rest is
        // generated again from the new position.
        sent += written;
      } else {
        std::this_thread::yield();
      }
    }
  });
  size_t received = 0;
  bool in_order = true;
  std::uint8_t chunk[53];
  while (received < kTotal) {
    size_t n = 0;
    if (f.fifo->Read(chunk, sizeof chunk, &n, nullptr) != SR_SUCCESS) {
      std::this_thread::yield();
      continue;
    }
    for (size_t i = 0; i < n; ++i) {
      // A mismatch is only noted: an ASSERT would return from here and destroy the producer thread
      // before it is joined, which ends the program.
      in_order &= chunk[i] == static_cast<std::uint8_t>((received + i) * 7);
    }
    received += n;
  }
  producer.join();
  EXPECT_TRUE(in_order);
  EXPECT_EQ(received, kTotal);
  // The queue was not drained during the run, so the events posted by then are still waiting in
  // it.
  EXPECT_FALSE(f.Deliver().empty());
}

}  // namespace
}  // namespace duv
