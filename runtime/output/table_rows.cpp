/*
 * Stores table rows in flat arrays and rebuilds each cell when it is read. The two start arrays
 * hold one entry more than there are rows, and their last entry is the running end of the newest
 * row: start_row appends it, add_number and add_text advance it. A cell therefore needs a
 * start_row before it, and only the last row can grow.
 */
#include "output/table_rows.h"

#include <algorithm>
#include <stdexcept>

namespace rt {

TableRows::TableRows(const TableRows& other)
    : first_numbers_(other.first_numbers_),
      number_count_(other.number_count_),
      cell_starts_(other.cell_starts_),
      texts_(other.texts_),
      text_starts_(other.text_starts_) {
  later_numbers_.reserve(other.later_numbers_.size());
  for (const LargeArray<double>& block : other.later_numbers_) {
    later_numbers_.emplace_back(kBlockNumbers);
    std::copy(block.data(), block.data() + kBlockNumbers, later_numbers_.back().begin());
  }
}

const OutputCell TableRows::Row::operator[](size_t column) const {
  OutputCell cell;
  cell.number = rows_->number_at(rows_->cell_starts_[index_] + column);
  for (size_t t = rows_->text_starts_[index_]; t < rows_->text_starts_[index_ + 1]; ++t)
    if (rows_->texts_[t].column == column) {
      cell.is_text = true;
      cell.text = rows_->texts_[t].text;
      break;
    }
  return cell;
}

const OutputCell TableRows::Row::at(size_t column) const {
  if (column >= size()) throw std::out_of_range("no cell " + std::to_string(column) + " in a table row");
  return (*this)[column];
}

TableRows::Row TableRows::at(size_t index) const {
  if (index >= size()) throw std::out_of_range("no row " + std::to_string(index) + " in a table");
  return (*this)[index];
}

void TableRows::push_back(const std::vector<OutputCell>& row) {
  start_row();
  for (const OutputCell& cell : row) add_cell(cell);
}

void TableRows::add_cell(const OutputCell& cell) {
  if (cell.is_text) add_text(cell.text);
  else add_number(cell.number);
}

void TableRows::append(TableRows&& rows) {
  if (empty()) {
    *this = std::move(rows);
    // The defaulted move leaves number_count_ of the source as it was; clearing sets it to 0 to
    // match the emptied arrays.
    rows.clear();
    return;
  }
  for (const Row row : rows) {
    start_row();
    for (const OutputCell cell : row) add_cell(cell);
  }
  rows.clear();
}

void TableRows::clear() {
  first_numbers_.clear();
  later_numbers_.clear();
  number_count_ = 0;
  cell_starts_.clear();
  texts_.clear();
  text_starts_.clear();
}

void TableRows::start_row() {
  if (cell_starts_.empty()) {
    cell_starts_.push_back(0);
    text_starts_.push_back(0);
  }
  // The new row starts empty, its end equal to its start. After one row of 3 cells cell_starts_ is
  // {0, 3}; this makes it {0, 3, 3}, and two more cells make it {0, 3, 5}.
  cell_starts_.push_back(number_count_);
  text_starts_.push_back(texts_.size());
}

void TableRows::add_number(double number) {
  if (number_count_ < kBlockNumbers) {
    first_numbers_.push_back(number);
  } else {
    // Cell 262144, the first past the first block, gets within 0 and opens a new block; cell
    // 262145 goes to slot 1 of the same block.
    const size_t within = number_count_ % kBlockNumbers;
    if (within == 0) later_numbers_.emplace_back(kBlockNumbers);
    later_numbers_.back()[within] = number;
  }
  ++number_count_;
  ++cell_starts_.back();
}

void TableRows::add_text(std::string_view text) {
  // The column is the number of cells the row has so far, so it must be taken before add_number
  // below moves the row's end.
  texts_.push_back({cell_starts_.back() - cell_starts_[cell_starts_.size() - 2], std::string(text)});
  ++text_starts_.back();
  add_number(0);
}

}  // namespace rt
