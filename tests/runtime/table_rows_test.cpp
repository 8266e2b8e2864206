// The compact rows of a table instance give back every cell as it was
// added: numbers (missing values included) and texts at their columns, rows
// of different lengths, rows added whole or cell by cell, and rows moved
// from one store to the end of another (a table's rows made before its
// instance opened).
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "missing_values.h"
#include "output/table_rows.h"

namespace {

using rt::OutputCell;
using rt::TableRows;

OutputCell number(double value) { return OutputCell{false, value, ""}; }
OutputCell text(const std::string& value) { return OutputCell{true, 0, value}; }

void expect_row(const TableRows::Row row, const std::vector<OutputCell>& cells) {
  ASSERT_EQ(row.size(), cells.size());
  for (size_t c = 0; c < cells.size(); ++c) {
    EXPECT_EQ(row[c].is_text, cells[c].is_text) << "cell " << c;
    EXPECT_EQ(row[c].text, cells[c].text) << "cell " << c;
    // Bits, so that a missing value's kind counts too.
    EXPECT_EQ(std::bit_cast<uint64_t>(row[c].number), std::bit_cast<uint64_t>(cells[c].number)) << "cell " << c;
  }
}

TEST(TableRows, GiveBackEveryCellAtItsColumn) {
  const std::vector<std::vector<OutputCell>> made = {
      {text("x1"), number(0.25), number(make_missing_value(kMissingOrdinary)), text("")},
      {number(-0.0)},
      {},
      {text("a"), text("bb"), number(make_missing_value(kMissingLetterA))},
  };
  TableRows rows;
  EXPECT_TRUE(rows.empty());
  for (const auto& row : made) rows.push_back(row);
  rows.start_row();
  rows.add_number(3);
  rows.add_text("last");
  ASSERT_EQ(rows.size(), made.size() + 1);
  size_t r = 0;
  for (const TableRows::Row row : rows) {
    if (r < made.size()) expect_row(row, made[r]);
    else expect_row(row, {number(3), text("last")});
    ++r;
  }
  EXPECT_EQ(r, rows.size());
  EXPECT_THROW(rows.at(rows.size()), std::out_of_range);
  EXPECT_THROW(rows.at(0).at(4), std::out_of_range);
}

TEST(TableRows, AppendedRowsFollowTheRowsThere) {
  TableRows pending;
  pending.push_back({text("p"), number(1)});
  TableRows empty;
  empty.append(std::move(pending));
  EXPECT_TRUE(pending.empty());
  ASSERT_EQ(empty.size(), 1u);
  expect_row(empty[0], {text("p"), number(1)});

  TableRows own;
  own.push_back({number(2)});
  TableRows later;
  later.push_back({number(3), text("q")});
  later.push_back({text("r")});
  own.append(std::move(later));
  EXPECT_TRUE(later.empty());
  ASSERT_EQ(own.size(), 3u);
  expect_row(own[0], {number(2)});
  expect_row(own[1], {number(3), text("q")});
  expect_row(own[2], {text("r")});
}

// A million cells: the first block and three large ones after it, the
// last one partly filled; a row may run from one block into the next.
TEST(TableRows, RowsBeyondTheFirstBlockAndTheirCopyGiveBackEveryCell) {
  constexpr size_t kRows = 47'620, kCells = 21;  // 1,000,020 cells
  auto value = [](size_t r, size_t c) { return static_cast<double>(r) * 100.0 + static_cast<double>(c) + 0.5; };
  TableRows rows;
  for (size_t r = 0; r < kRows; ++r) {
    rows.start_row();
    for (size_t c = 0; c < kCells; ++c) rows.add_number(value(r, c));
  }
  rows.start_row();
  rows.add_text("end");
  const TableRows copy(rows);
  rows.clear();
  EXPECT_TRUE(rows.empty());
  ASSERT_EQ(copy.size(), kRows + 1);
  for (size_t r = 0; r < kRows; ++r)
    for (size_t c = 0; c < kCells; ++c) ASSERT_EQ(copy[r][c].number, value(r, c)) << r << " " << c;
  expect_row(copy.back(), {text("end")});
}

}  // namespace
