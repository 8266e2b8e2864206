// The numeric columns of a data set built while its stretches are still
// being parsed: each parsed stretch, taken in text order, has its numbers
// appended to the columns and freed at once, so that the values are held
// about once instead of once in the stretches and again in the columns.
//
// A column that turns character later keeps the numbers joined so far; the
// table drops them and builds the column from its texts.
#pragma once

#include <cstdint>
#include <vector>

#include "csv_chunk.h"

namespace rt {

class NumericColumnJoin {
 public:
  // `body_bytes`: the size of the text the stretches come from, to size the
  // columns once from the records per byte of the first stretches.
  NumericColumnJoin(size_t width, int64_t body_bytes) : columns_(width), body_bytes_(body_bytes) {}

  // Appends the numbers of the next stretch in text order, whose first line
  // is `first_line`, for every column not character by now, and frees them.
  void add(CsvChunk& chunk, int64_t first_line, const CharacterColumns& character);

  std::vector<double> take_numbers(size_t column) { return std::move(columns_[column].numbers); }
  // The column's first out-of-range cells (lines counted in the whole
  // text) and how many there were.
  const std::vector<OutOfRangeCell>& out_of_range(size_t column) const { return columns_[column].out_of_range; }
  int64_t out_of_range_count(size_t column) const { return columns_[column].out_of_range_count; }

 private:
  struct Column {
    std::vector<double> numbers;
    std::vector<OutOfRangeCell> out_of_range;
    int64_t out_of_range_count = 0;
  };
  size_t room_for(size_t records) const;

  std::vector<Column> columns_;
  int64_t body_bytes_;
  int64_t bytes_joined_ = 0;
  int64_t records_joined_ = 0;
};

}  // namespace rt
