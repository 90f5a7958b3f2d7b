#include "bench/common/bench_compare.h"

#include <gtest/gtest.h>

namespace {

using duvbench::PairFigures;

// Each side's median and range, and the ratio taken run by run: ours beside the peer's
// run of the same repetition, not the medians' quotient.
TEST(PairFiguresTest, RowHoldsMediansRangesAndTheRatioOfEachRepetition) {
  const auto row = PairFigures({30, 10, 20}, {10, 20, 10});
  ASSERT_TRUE(row);
  EXPECT_EQ(row->runs, 3u);
  EXPECT_DOUBLE_EQ(row->ours.median, 20);
  EXPECT_DOUBLE_EQ(row->ours.low, 10);
  EXPECT_DOUBLE_EQ(row->ours.high, 30);
  EXPECT_DOUBLE_EQ(row->peer.median, 10);
  EXPECT_DOUBLE_EQ(row->peer.high, 20);
  ASSERT_TRUE(row->ratio);
  // 3, 0.5, 2: the medians' quotient (2) happens to be one of them; the range shows both ends.
  EXPECT_DOUBLE_EQ(row->ratio->median, 2);
  EXPECT_DOUBLE_EQ(row->ratio->low, 0.5);
  EXPECT_DOUBLE_EQ(row->ratio->high, 3);
}

TEST(PairFiguresTest, EvenRunsTakeTheMiddleTwoAndASingleRunIsItsOwnRange) {
  const auto even = PairFigures({4, 1, 3, 2}, {1, 1, 1, 1});
  ASSERT_TRUE(even);
  EXPECT_DOUBLE_EQ(even->ours.median, 2.5);
  EXPECT_DOUBLE_EQ(even->ratio->median, 2.5);

  const auto one = PairFigures({5}, {2});
  ASSERT_TRUE(one);
  EXPECT_DOUBLE_EQ(one->ours.low, 5);
  EXPECT_DOUBLE_EQ(one->ours.high, 5);
  EXPECT_DOUBLE_EQ(one->ratio->median, 2.5);
}

TEST(PairFiguresTest, NoRowForMissingOrUnmatchedRunsAndNoRatioAgainstZero) {
  EXPECT_FALSE(PairFigures({}, {}));
  EXPECT_FALSE(PairFigures({1, 2}, {1}));
  const auto zero = PairFigures({1, 2}, {1, 0});
  ASSERT_TRUE(zero);
  EXPECT_FALSE(zero->ratio);
}

}  // namespace
