#include "bench/common/bench_compare.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using duvbench::PairFigures;
using duvbench::SameArguments;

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

// A row says when its ratios do not tell the sides apart: their range is wider than the
// median's distance from 1, on either side of it.
TEST(PairFiguresTest, RowSaysWhenTheRatiosRangeIsWiderThanTheirDistanceFromOne) {
  struct Case {
    std::vector<double> ours;
    double median;
    bool hidden;
  };
  const Case cases[] = {
      {{90, 110, 130}, 1.1, true},   // 0.9 to 1.3: wider than 0.1
      {{140, 150, 160}, 1.5, false}, // 1.4 to 1.6: 0.2 against 0.5
      {{50, 60, 70}, 0.6, false},    // below 1 as well
      {{80, 60, 100}, 0.8, true},    // 0.6 to 1.0: 0.4 against 0.2
  };
  for (const Case& c : cases) {
    const auto row = PairFigures(c.ours, {100, 100, 100});
    ASSERT_TRUE(row && row->ratio);
    EXPECT_DOUBLE_EQ(row->ratio->median, c.median);
    EXPECT_EQ(row->spread_hides_difference, c.hidden) << c.median;
  }
}

// Rows of two families pair by their arguments; a fixed iteration count is not one.
TEST(SameArgumentsTest, IterationCountsAreNotArguments) {
  EXPECT_TRUE(SameArguments("/1/67108864/iterations:1/real_time", "/1/67108864/real_time"));
  EXPECT_TRUE(SameArguments("/gap_ms:0/iterations:50/manual_time", "/gap_ms:0/iterations:2000/manual_time"));
  EXPECT_TRUE(SameArguments("", ""));
  EXPECT_FALSE(SameArguments("/50/67108864/real_time", "/1/67108864/real_time"));
  EXPECT_FALSE(SameArguments("/1000", "/100000"));
  EXPECT_FALSE(SameArguments("/1/iterations:1", "/1/2"));
}

}  // namespace
