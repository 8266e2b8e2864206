// The observations of an output data set held as values until a block of
// them is written: a number as its double, a character value as its text
// without trailing blanks. The block's CSV lines are made on threads, each
// thread the lines of a run of observations into room made for them
// beforehand, and handed back in order: the text is the same on any count
// of threads, and no value costs an allocation of its own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "variable_entry.h"

namespace rt {

class HeldOutputRows {
 public:
  // A block is written once it holds this many values or this much
  // character text (long character values fill it sooner): some megabytes
  // of lines either way.
  static constexpr size_t kBlockCells = size_t{1} << 18;
  static constexpr size_t kBlockTextBytes = size_t{4} << 20;

  // The variables' types in the data set's order.
  explicit HeldOutputRows(std::vector<VariableType> types);

  void add_number(double value) { numbers_.push_back(value); }
  void add_text(std::string_view text) {
    texts_.append(text);
    text_ends_.push_back(texts_.size());
  }
  void end_row() { ++rows_; }
  int64_t rows() const { return rows_; }
  bool full() const { return numbers_.size() + text_ends_.size() >= kBlockCells || texts_.size() >= kBlockTextBytes; }

  // The held observations' lines, in pieces to be written in order, made
  // on up to `threads` threads; the observations are let go.
  const std::vector<std::string>& take_lines(int threads);

 private:
  // Bytes the lines of rows [first, end) take at most.
  size_t most_bytes(int64_t first, int64_t end) const;
  // Writes the lines of rows [first, end) from `out` on; returns their end.
  char* write_lines(int64_t first, int64_t end, char* out) const;

  std::vector<VariableType> types_;
  size_t numbers_per_row_ = 0;
  size_t texts_per_row_ = 0;
  std::vector<double> numbers_;
  std::string texts_;
  std::vector<size_t> text_ends_;  // where each character value ends in texts_
  int64_t rows_ = 0;
  std::vector<std::string> pieces_;
};

}  // namespace rt
