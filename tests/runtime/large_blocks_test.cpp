// Columns and blocks in large mappings: a column in a block shared with
// others moves out of it before it grows, and discarded memory reads as
// zeros while the rest of its block keeps its values.
#include <gtest/gtest.h>

#include <memory>

#include "large_array.h"
#include "number_column.h"

namespace {

TEST(LargeBlocks, SharedColumnMovesOutBeforeItGrows) {
  auto block = std::make_shared<rt::LargeArray<double>>(6);
  for (size_t i = 0; i < 6; ++i) (*block)[i] = static_cast<double>(i);
  rt::NumberColumn first = rt::NumberColumn::in_shared_block(block, 0, 3);
  rt::NumberColumn second = rt::NumberColumn::in_shared_block(block, 3, 3);
  block.reset();  // the columns keep it alive
  first.push_back(9);
  second.resize(5);
  EXPECT_EQ(first, (std::vector<double>{0, 1, 2, 9}));
  EXPECT_EQ(second, (std::vector<double>{3, 4, 5, 0, 0}));
  EXPECT_THROW(rt::NumberColumn::in_shared_block(std::make_shared<rt::LargeArray<double>>(2), 1, 2), std::bad_alloc);
}

TEST(LargeBlocks, DiscardZeroesWholePagesOnly) {
  // Sizes on both sides of the one from which blocks go on large pages.
  for (size_t count : {size_t{5000}, size_t{300000}}) {
    rt::LargeArray<double> values(count);
    for (size_t i = 0; i < count; ++i) values[i] = 1.0;
    values.discard(100, count - 200);
    EXPECT_EQ(values[0], 1.0) << count;
    EXPECT_EQ(values[100], 1.0) << count;  // shares a page with kept values
    EXPECT_EQ(values[count / 2], 0.0) << count;
    EXPECT_EQ(values[count - 1], 1.0) << count;
  }
}

}  // namespace
