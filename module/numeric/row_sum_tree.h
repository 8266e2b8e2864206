// Sums of a table's rows over runs of consecutive rows, kept as a tree of
// partial sums: row r of `rows` is node rows + r, and node i below rows
// holds the sum of nodes 2i and 2i + 1, each node `width` doubles. A sum
// over rows [first, end) adds at most 2 log2(rows) nodes, and a changed row
// recomputes its ancestors from their children.
//
// Why not one running cumulative sum: the sum over a run that starts late
// would then be the difference of two cumulative sums, and when the early
// rows are much larger than the run's own (a risk set that loses its
// high-risk members, an interval of small hazard increments after large
// ones) the difference keeps none of the run's digits. Here every node is
// a sum of its own rows only, so a run of positive terms keeps the relative
// precision of a plain sum of those terms.
#pragma once

#include <cstdint>

struct RowSumTree {
  int32_t rows;
  int32_t width;
  double* nodes;  // row_sum_tree_doubles(rows, width) doubles
};

inline double row_sum_tree_doubles(int32_t rows, int32_t width) { return 2.0 * rows * width; }

// The values of row `row` (valid until the tree is rebuilt); write them and
// call build_row_sum_tree, or change one row with set_row_sum_tree_row.
inline double* row_sum_tree_row(const RowSumTree& tree, int32_t row) {
  return tree.nodes + (static_cast<int64_t>(tree.rows) + row) * tree.width;
}

// Every row and every partial sum set to 0.
void clear_row_sum_tree(RowSumTree* tree);

// The partial sums of the rows written through row_sum_tree_row.
void build_row_sum_tree(RowSumTree* tree);

// Row `row` := `values` (0 when null), its ancestors recomputed.
void set_row_sum_tree_row(RowSumTree* tree, int32_t row, const double* values);

// out (width doubles) := the sum of rows [first, end).
void sum_row_sum_tree(const RowSumTree& tree, int32_t first, int32_t end, double* out);
