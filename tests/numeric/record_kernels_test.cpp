// The per-record loops: missing values take no part, and the columns past
// the last whole vector are treated as the others.
#include "numeric/record_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cstdint>
#include <vector>

#include "missing_values.h"

namespace {

const double kM = make_missing_value(kMissingOrdinary);
const double kA = make_missing_value(missing_letter_kind('A'));

// Six columns: a whole vector of four and two more. Column 2 is always
// missing; the others miss in some records.
struct WeightedRecord {
  double w;
  double x[6];
};
const WeightedRecord kRecords[] = {
    {1.0, {1, -2, kM, 4, 0.5, kA}},
    {2.0, {3, kA, kM, -1, 0.5, 2}},
    {0.5, {-2, 6, kA, 8, 0.5, kM}},
};

TEST(RecordKernelTest, ColumnStatisticsAndRangesSkipMissingValues) {
  std::vector<double> sums(6, 0.0), squares(6, 0.0), largest(6, -DBL_MAX), smallest(6, DBL_MAX),
      largest_absolute(6, 0.0), minimum(6, DBL_MAX), maximum(6, -DBL_MAX);
  for (const WeightedRecord& r : kRecords) {
    add_column_statistics(r.x, 6, r.w, sums.data(), squares.data(), largest.data(), smallest.data(),
                          largest_absolute.data());
    widen_ranges(r.x, 6, minimum.data(), maximum.data());
  }
  // By hand: column 0 is 1 x 1 + 2 x 3 + 0.5 x (-2) = 6, squares 1 + 18 + 2.
  EXPECT_EQ(sums, (std::vector<double>{6, 1, 0, 6, 1.75, 4}));
  EXPECT_EQ(squares, (std::vector<double>{21, 22, 0, 50, 0.875, 8}));
  EXPECT_EQ(largest, (std::vector<double>{3, 6, -DBL_MAX, 8, 0.5, 2}));
  EXPECT_EQ(smallest, (std::vector<double>{-2, -2, DBL_MAX, -1, 0.5, 2}));
  EXPECT_EQ(largest_absolute, (std::vector<double>{3, 6, 0, 8, 0.5, 2}));
  EXPECT_EQ(minimum, smallest);
  EXPECT_EQ(maximum, largest);
}

TEST(RecordKernelTest, ARunOfRecordsGivesTheStatisticsOfOneRecordAtATime) {
  // The records lie one after another, their weight before their values;
  // the run starts from statistics already summed over a record.
  std::vector<double> one(5 * 6), run(5 * 6);
  for (std::vector<double>* statistics : {&one, &run}) {
    std::fill(statistics->begin() + 12, statistics->begin() + 18, -DBL_MAX);
    std::fill(statistics->begin() + 18, statistics->begin() + 24, DBL_MAX);
    double* s = statistics->data();
    add_column_statistics(kRecords[0].x, 6, 2.5, s, s + 6, s + 12, s + 18, s + 24);
  }
  double* s = one.data();
  for (const WeightedRecord& r : kRecords) add_column_statistics(r.x, 6, r.w, s, s + 6, s + 12, s + 18, s + 24);
  const double weights[] = {kRecords[0].w, kRecords[1].w, kRecords[2].w};
  s = run.data();
  add_records_column_statistics(kRecords[0].x, sizeof(WeightedRecord) / 8, weights, 3, 6, s, s + 6, s + 12, s + 18,
                                s + 24);
  for (size_t i = 0; i < one.size(); ++i)
    EXPECT_EQ(std::bit_cast<uint64_t>(run[i]), std::bit_cast<uint64_t>(one[i])) << i;
}

// The ranges a caller keeps in two pairs of arrays, taking the written pair
// when the record is taken in.
struct TwoPairRanges {
  explicit TwoPairRanges(size_t n)
      : minimum(n, DBL_MAX), maximum(n, -DBL_MAX), spare_minimum(minimum), spare_maximum(maximum) {}
  bool take(const double* x) {
    const bool taken = widen_ranges_when_present(x, static_cast<int32_t>(minimum.size()), minimum.data(),
                                                 maximum.data(), spare_minimum.data(), spare_maximum.data());
    if (taken) {
      minimum.swap(spare_minimum);
      maximum.swap(spare_maximum);
    }
    return taken;
  }
  std::vector<double> minimum, maximum, spare_minimum, spare_maximum;
};

TEST(RecordKernelTest, RangesTakeInOnlyRecordsWithoutAMissingValue) {
  // A missing value in the last vector lane, in the tail past it, or a
  // special missing value anywhere leaves the ranges as they were.
  const double records[][6] = {
      {1, -2, 3, 4, 0.5, 7}, {2, 5, 3, kM, 0.5, 1}, {0, 1, 1, 1, 1, kA}, {-1, 0, 9, 2, -0.5, 2}};
  const bool taken[] = {true, false, false, true};
  TwoPairRanges ranges(6);
  for (size_t r = 0; r < 4; ++r) EXPECT_EQ(ranges.take(records[r]), taken[r]) << r;
  EXPECT_EQ(ranges.minimum, (std::vector<double>{-1, -2, 3, 2, -0.5, 2}));
  EXPECT_EQ(ranges.maximum, (std::vector<double>{1, 0, 9, 4, 0.5, 7}));
}

// Every length: below a vector, whole vectors, and a last vector that
// overlaps the one before it. Each record has a missing value at one place
// in turn (every place of a short record); the ranges are those of the
// records without one, worked out one value at a time.
TEST(RecordKernelTest, RangesOfEveryLengthEqualThoseTakenOneValueAtATime) {
  for (int32_t n = 1; n <= 13; ++n) {
    TwoPairRanges ranges(static_cast<size_t>(n));
    std::vector<double> minimum(static_cast<size_t>(n), DBL_MAX), maximum(static_cast<size_t>(n), -DBL_MAX);
    for (int32_t r = 0; r < 3 * n; ++r) {
      std::vector<double> x(static_cast<size_t>(n));
      for (int32_t i = 0; i < n; ++i) x[static_cast<size_t>(i)] = ((r * 7 + i * 5) % 11) - 5.5;
      const bool with_missing = r % 3 == 1;
      if (with_missing) x[static_cast<size_t>(r % n)] = r % 2 == 0 ? kM : kA;
      EXPECT_EQ(ranges.take(x.data()), !with_missing) << n << " " << r;
      if (with_missing) continue;
      for (size_t i = 0; i < x.size(); ++i) {
        minimum[i] = std::min(minimum[i], x[i]);
        maximum[i] = std::max(maximum[i], x[i]);
      }
    }
    EXPECT_EQ(ranges.minimum, minimum) << n;
    EXPECT_EQ(ranges.maximum, maximum) << n;
  }
}

TEST(RecordKernelTest, CentringKeepsEachMissingValueAsItIsInAndOutOfPlace) {
  const std::vector<double> x = {1, kA, -3, 0, kM, 7};
  const std::vector<double> means = {0.5, 1, -1, 2, 3, 4};
  const std::vector<double> expected = {0.5, kA, -2, -2, kM, 3};
  std::vector<double> out(6, 0.0);
  std::vector<double> in_place = x;
  centre_values(x.data(), means.data(), 6, out.data());
  centre_values(in_place.data(), means.data(), 6, in_place.data());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(std::bit_cast<uint64_t>(out[i]), std::bit_cast<uint64_t>(expected[i])) << i;
    EXPECT_EQ(std::bit_cast<uint64_t>(in_place[i]), std::bit_cast<uint64_t>(expected[i])) << i;
  }
}

}  // namespace
