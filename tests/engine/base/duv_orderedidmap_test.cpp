/*
 * Tests an ordered map from 64-bit ids to int pointers, first against hand-picked edge ids and
 * then against std::map as a model. The map is handed addresses of ints the tests own, and answers
 * are compared as pointers, so a lookup that lands on a wrong entry shows. The two Entries
 * overloads bring map and model into the same vector type, which lets order and content be
 * compared in one assertion. The tests also watch height(), to prove that enough levels were built
 * for the run to mean something.
 */
#include "engine/base/duv_orderedidmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <vector>

#include "tests/engine/base/thread_test_support.h"

namespace duv {
namespace {

constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

using testing::EngineId;

// Keeps the order in which ForEach visits and does not sort, so comparing the result with the
// model also checks that ids come out ascending.
std::vector<std::pair<uint64_t, int*>> Entries(const OrderedIdMap<int>& map) {
  std::vector<std::pair<uint64_t, int*>> entries;
  map.ForEach([&](uint64_t id, int* value) { entries.emplace_back(id, value); });
  return entries;
}

std::vector<std::pair<uint64_t, int*>> Entries(const std::map<uint64_t, int*>& model) {
  return {model.begin(), model.end()};
}

struct EdgeCase {
  const char* what;
  uint64_t id;
  // Must agree with the armed list in the test, since the expected pointer is looked up there.
  bool armed;
};

TEST(OrderedIdMapTest, IdsAtTheEdgesAndAcrossTheSessionBoundaryAreFoundRefusedAndErased) {
  // Armed: both ends of the id space and both sides of each 32-bit session boundary.
  const std::vector<uint64_t> armed = {0,        EngineId(0, 0xFFFFFFFF), EngineId(1, 0), EngineId(1, 0xFFFFFFFF),
                                       EngineId(2, 0), EngineId(0xFFFFFFFF, 0), kMax - 1, kMax};
  const std::vector<EdgeCase> cases = {
      {"the least id", 0, true},
      {"the last event of session 0", EngineId(0, 0xFFFFFFFF), true},
      {"the first event of session 1", EngineId(1, 0), true},
      {"an event of session 1 between armed ones", EngineId(1, 5), false},
      {"the first event of session 2", EngineId(2, 0), true},
      {"the event after the first of session 2", EngineId(2, 1), false},
      {"the last id below the top session", EngineId(0xFFFFFFFE, 0xFFFFFFFF), false},
      {"the largest id", kMax, true},
      {"one below the largest id, armed", kMax - 1, true},
      {"two below the largest id", kMax - 2, false},
  };
  for (const EdgeCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Armed in a scrambled order, so the order seen is the map's, not the insertions'.
    OrderedIdMap<int> map;
    std::vector<int> values(armed.size());
    std::vector<size_t> order(armed.size());
    // Stepping by 5 through 8 ids gives 0, 5, 2, 7, 4, 1, 6, 3, each index once. The list's length
    // must not become a multiple of 5: indexes would repeat and the second insert of an id would
    // fail the assertion.
    for (size_t i = 0; i < order.size(); ++i) order[i] = (i * 5) % order.size();
    for (size_t i : order) ASSERT_TRUE(map.Insert(armed[i], &values[i]));
    int* const armedValue = c.armed ? &values[std::find(armed.begin(), armed.end(), c.id) - armed.begin()] : nullptr;

    EXPECT_EQ(map.Find(c.id), armedValue);
    int other = 0;
    // Whichever way this goes, the id is in the map afterwards, so the erase below has a value to
    // return in every case.
    EXPECT_EQ(map.Insert(c.id, &other), !c.armed) << "an armed id is not set again";
    EXPECT_EQ(map.Find(c.id), c.armed ? armedValue : &other) << "a refused insert keeps the armed value";
    EXPECT_EQ(map.Erase(c.id), c.armed ? armedValue : &other);
    EXPECT_EQ(map.Find(c.id), nullptr);
    EXPECT_EQ(map.Erase(c.id), nullptr) << "erasing an absent id";

    std::vector<uint64_t> expected;
    for (uint64_t id : armed) {
      if (id != c.id) expected.push_back(id);
    }
    std::sort(expected.begin(), expected.end());
    std::vector<uint64_t> seen;
    for (const auto& entry : Entries(map)) seen.push_back(entry.first);
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(map.size(), expected.size());
  }
}

// Many ids of the engine's shape and a run of sequential ones, set and erased in a
// random mix beside std::map: the map must grow several levels (splits of leaves
// and inner nodes), shrink back (borrows and merges at every level) and answer as
// std::map does throughout.
TEST(OrderedIdMapTest, AgreesWithAnOrderedMapWhileGrowingAndShrinkingThroughSeveralLevels) {
  // The fixed seed makes each run draw the same numbers, so a failure can be repeated.
  std::mt19937_64 random(5);
  std::vector<uint64_t> ids;
  for (int n = 0; n < 6000; ++n) {
    const uint64_t session = random() & 0xFFFFFFFF;
    for (uint32_t event : {0x10000u, 0x10021u, 0x10022u}) ids.push_back(EngineId(session, event));
  }
  for (uint64_t i = 0; i < 4000; ++i) ids.push_back(i);
  std::vector<int> values(ids.size());

  OrderedIdMap<int> map;
  std::map<uint64_t, int*> model;
  int highest = 0;
  const auto check = [&] {
    ASSERT_EQ(map.size(), model.size());
    ASSERT_EQ(Entries(map), Entries(model));
  };
  // Applies one random operation to both containers and compares what the map returns with what
  // the model held before the change. A failed ASSERT only leaves the lambda, which is why the
  // loops wrap the call in ASSERT_NO_FATAL_FAILURE.
  const auto step = [&](bool growing) {
    const size_t i = random() % ids.size();
    const uint64_t id = ids[i];
    // Nine in ten steps go the phase's way: a random id is absent (or present) often
    // enough for the sizes aimed at below.
    const bool insert = (random() % 10 != 0) == growing;
    const auto known = model.find(id);
    ASSERT_EQ(map.Find(id), known == model.end() ? nullptr : known->second) << id;
    if (insert) {
      ASSERT_EQ(map.Insert(id, &values[i]), known == model.end()) << id;
      // emplace leaves an existing entry alone, just as the map refuses the insert, so both keep
      // the first pointer.
      model.emplace(id, &values[i]);
    } else {
      ASSERT_EQ(map.Erase(id), known == model.end() ? nullptr : known->second) << id;
      model.erase(id);
    }
    // Sampled at every step because the map is low again by the time the height is checked.
    highest = std::max(highest, map.height());
  };
  // With 22000 ids, each round grows to 15400 entries and shrinks to 4400. Both targets are within
  // reach of the nine-to-one mix: growth would level off near nine tenths of the ids present,
  // shrinking near one tenth.
  for (int round = 0; round < 3; ++round) {
    while (model.size() < ids.size() * 7 / 10) ASSERT_NO_FATAL_FAILURE(step(true));
    check();
    while (model.size() > ids.size() / 5) ASSERT_NO_FATAL_FAILURE(step(false));
    check();
  }
  EXPECT_GE(highest, 2) << "too few ids to split inner nodes";
  std::vector<uint64_t> left;
  for (const auto& entry : model) left.push_back(entry.first);
  std::shuffle(left.begin(), left.end(), random);
  for (uint64_t id : left) {
    // model[id] is read before the model drops the id; operator[] would otherwise add a null
    // entry.
    ASSERT_EQ(map.Erase(id), model[id]) << id;
    model.erase(id);
    ASSERT_EQ(map.Find(id), nullptr) << id;
  }
  EXPECT_EQ(map.size(), 0u);
  EXPECT_EQ(map.height(), 0) << "the levels fold back as the map empties";
  EXPECT_TRUE(Entries(map).empty());
  int again = 0;
  EXPECT_TRUE(map.Insert(7, &again));
  EXPECT_EQ(map.Find(7), &again);
}

TEST(OrderedIdMapTest, ClearEmptiesAMapOfSeveralLevels) {
  OrderedIdMap<int> map;
  int value = 0;
  // All ids share one value, as only the number of keys matters here.
  for (uint64_t i = 0; i < 10000; ++i) ASSERT_TRUE(map.Insert(i * 7919, &value));
  ASSERT_GE(map.height(), 2);
  map.Clear();
  EXPECT_EQ(map.size(), 0u);
  EXPECT_EQ(map.height(), 0);
  // 7919 was inserted at i = 1, so a null answer shows that Clear dropped it.
  EXPECT_EQ(map.Find(7919), nullptr);
  EXPECT_TRUE(map.Insert(7919, &value));
}

}  // namespace
}  // namespace duv
