#include "numeric/row_sum_tree.h"

#include <algorithm>
#include <cassert>

namespace {

double* node(const RowSumTree& tree, int64_t i) { return tree.nodes + i * tree.width; }

// Node i := node 2i + node 2i + 1.
void sum_children(const RowSumTree& tree, int64_t i) {
  double* parent = node(tree, i);
  const double* left = node(tree, 2 * i);
  const double* right = node(tree, 2 * i + 1);
  for (int32_t j = 0; j < tree.width; ++j) parent[j] = left[j] + right[j];
}

void add_node(const RowSumTree& tree, int64_t i, double* out) {
  const double* values = node(tree, i);
  for (int32_t j = 0; j < tree.width; ++j) out[j] += values[j];
}

}  // namespace

void clear_row_sum_tree(RowSumTree* tree) {
  std::fill(tree->nodes, tree->nodes + static_cast<int64_t>(row_sum_tree_doubles(tree->rows, tree->width)), 0.0);
}

void build_row_sum_tree(RowSumTree* tree) {
  for (int64_t i = tree->rows - 1; i >= 1; --i) sum_children(*tree, i);
}

void set_row_sum_tree_row(RowSumTree* tree, int32_t row, const double* values) {
  assert(row >= 0 && row < tree->rows);
  double* leaf = row_sum_tree_row(*tree, row);
  if (values != nullptr)
    std::copy(values, values + tree->width, leaf);
  else
    std::fill(leaf, leaf + tree->width, 0.0);
  for (int64_t i = (static_cast<int64_t>(tree->rows) + row) / 2; i >= 1; i /= 2) sum_children(*tree, i);
}

void sum_row_sum_tree(const RowSumTree& tree, int32_t first, int32_t end, double* out) {
  assert(first >= 0 && first <= end && end <= tree.rows);
  std::fill(out, out + tree.width, 0.0);
  // Climb from both ends: a left end that is a right child, or a right end
  // whose left neighbour is a left child, takes that node whole.
  for (int64_t lo = first + static_cast<int64_t>(tree.rows), hi = end + static_cast<int64_t>(tree.rows); lo < hi;
       lo /= 2, hi /= 2) {
    if (lo & 1) add_node(tree, lo++, out);
    if (hi & 1) add_node(tree, --hi, out);
  }
}
