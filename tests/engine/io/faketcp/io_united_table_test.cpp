/*
 * Checks a table that hands out socket handles, keeps a serial for each live socket and maps
 * sessions to listening handles. AddOne stores each handle as its own value, so whatever a lookup
 * returns can be compared with the handle that was asked for.
 */
#include "engine/io/faketcp/io_united_table.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace duv {
namespace {

using Table = IoEUnitedSocketTable<std::shared_ptr<int>>;

int AddOne(Table& table) {
  return table.Add([](int handle) { return std::make_shared<int>(handle); });
}

TEST(UnitedSocketTable, HandlesBySlotOrderWithAFreshSerialForEverySocket) {
  struct Case {
    const char* name;
    Table::Order order;
    int reused;  // the handle a socket made after closing 1 gets
  };
  // Sockets 0, 1 and 2 exist when 1 is closed. Round robin goes on to slot 3, while lowest free
  // goes back to slot 1.
  for (const Case& c : {Case{"round robin", Table::Order::kRoundRobin, MakeFakeTcpSocket(3, 3)},
                        Case{"lowest free", Table::Order::kLowestFree, MakeFakeTcpSocket(3, 1)}}) {
    SCOPED_TRACE(c.name);
    Table table(kFakeTcpPseudoTcp, c.order);
    table.Open(4);
    std::vector<int> made;
    for (int i = 0; i < 3; ++i) made.push_back(AddOne(table));
    EXPECT_EQ(made, (std::vector<int>{0x300000, 0x300001, 0x300002}));
    const uint64_t before = table.Serial(made[1]);
    EXPECT_NE(before, 0u);
    EXPECT_EQ(*table.Take(made[1]), made[1]);
    EXPECT_FALSE(table.Find(made[1]));
    EXPECT_EQ(table.Serial(made[1]), 0u);
    const int next = AddOne(table);
    EXPECT_EQ(next, c.reused);
    // Only the lowest-free order repeats the handle here, and then the serial is what tells the
    // new socket from the closed one.
    if (next == made[1]) {
      EXPECT_NE(table.Serial(next), before);
    }
    // Two old sockets and the new one fill three of the four slots, so this add takes the last.
    EXPECT_NE(AddOne(table), -1);
    EXPECT_EQ(AddOne(table), -1);  // full
    EXPECT_EQ(table.Close().size(), 4u);
    EXPECT_FALSE(table.Find(made[0]));
  }
}

TEST(UnitedSocketTable, AListenerEntryGoesWithItsSocket) {
  Table table(kFakeTcpRudp, Table::Order::kLowestFree);
  table.Open(8);
  const int listener = AddOne(table);
  const int other = AddOne(table);
  // Made-up addresses serve purely as map keys; no session object stands behind them.
  const auto* session = reinterpret_cast<const IoSession*>(0x1000);
  const auto* second = reinterpret_cast<const IoSession*>(0x2000);
  table.SetListener(session, listener);
  table.SetListener(second, other);
  EXPECT_EQ(*table.ListenerOf(session), listener);
  table.ForgetSession(second);
  EXPECT_FALSE(table.ListenerOf(second));
  table.Take(listener);
  EXPECT_FALSE(table.ListenerOf(session));
  // A socket made later in that slot does not inherit the entry.
  EXPECT_EQ(AddOne(table), listener);
  EXPECT_FALSE(table.ListenerOf(session));
}

}  // namespace
}  // namespace duv
