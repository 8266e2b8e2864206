// Sums over runs of rows from the tree of partial sums, against sums of
// the same rows taken directly in long double. The table starts with rows
// a billion billion times larger than the rest: a run of the small rows
// keeps its digits only when it is not formed by subtracting cumulative
// sums.
#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "numeric/row_sum_tree.h"

namespace {

constexpr int32_t kWidth = 2;

// Seven rows (an odd count, so that the tree is not a full binary one) of
// a positive and a signed value.
const double kRows[][kWidth] = {{1e20, -3e19}, {3e19, 1e20}, {1, -2}, {2, 0.25}, {0.5, -1}, {1e-3, 4}, {7, -0.5}};
constexpr int32_t kCount = 7;

long double direct_sum(const std::vector<bool>& present, int32_t first, int32_t end, int32_t column) {
  long double sum = 0;
  for (int32_t r = first; r < end; ++r)
    if (present[static_cast<size_t>(r)]) sum += kRows[r][column];
  return sum;
}

void expect_every_run(const RowSumTree& tree, const std::vector<bool>& present, const char* what) {
  double out[kWidth];
  for (int32_t first = 0; first <= kCount; ++first)
    for (int32_t end = first; end <= kCount; ++end) {
      sum_row_sum_tree(tree, first, end, out);
      for (int32_t c = 0; c < kWidth; ++c) {
        const auto expected = static_cast<double>(direct_sum(present, first, end, c));
        EXPECT_NEAR(out[c], expected, 1e-15 * std::abs(expected)) << what << ": rows " << first << ".." << end;
      }
    }
}

TEST(RowSumTree, EveryRunKeepsItsDigitsBesideMuchLargerRows) {
  std::vector<double> nodes(static_cast<size_t>(row_sum_tree_doubles(kCount, kWidth)), -1.0);
  RowSumTree tree{kCount, kWidth, nodes.data()};
  clear_row_sum_tree(&tree);
  for (int32_t r = 0; r < kCount; ++r) std::copy(kRows[r], kRows[r] + kWidth, row_sum_tree_row(tree, r));
  build_row_sum_tree(&tree);
  std::vector<bool> present(kCount, true);
  expect_every_run(tree, present, "built");

  // The large rows leave one by one, as high-risk members leave a risk
  // set: what remains is summed from its own rows.
  for (const int32_t r : {0, 1}) {
    set_row_sum_tree_row(&tree, r, nullptr);
    present[static_cast<size_t>(r)] = false;
  }
  expect_every_run(tree, present, "after the large rows left");
  double all[kWidth];
  sum_row_sum_tree(tree, 0, kCount, all);
  EXPECT_DOUBLE_EQ(all[0], 1 + 2 + 0.5 + 1e-3 + 7);

  set_row_sum_tree_row(&tree, 1, kRows[1]);
  present[1] = true;
  expect_every_run(tree, present, "after one came back");
}

TEST(RowSumTree, OneRow) {
  std::vector<double> nodes(static_cast<size_t>(row_sum_tree_doubles(1, kWidth)));
  RowSumTree tree{1, kWidth, nodes.data()};
  clear_row_sum_tree(&tree);
  set_row_sum_tree_row(&tree, 0, kRows[2]);
  double out[kWidth];
  sum_row_sum_tree(tree, 0, 1, out);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[1], -2);
  sum_row_sum_tree(tree, 1, 1, out);
  EXPECT_EQ(out[0], 0);
}

}  // namespace
