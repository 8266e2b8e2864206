#include "output/table_rows.h"

#include <stdexcept>

namespace rt {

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
  number_blocks_.clear();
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
  cell_starts_.push_back(number_count_);
  text_starts_.push_back(texts_.size());
}

void TableRows::add_number(double number) {
  // The first block grows as a small table needs; a table that fills it
  // takes whole blocks from then on.
  if (number_count_ % kBlockNumbers == 0) {
    number_blocks_.emplace_back();
    if (number_blocks_.size() > 1) number_blocks_.back().reserve(kBlockNumbers);
  }
  number_blocks_.back().push_back(number);
  ++number_count_;
  ++cell_starts_.back();
}

void TableRows::add_text(std::string_view text) {
  texts_.push_back({cell_starts_.back() - cell_starts_[cell_starts_.size() - 2], std::string(text)});
  ++text_starts_.back();
  add_number(0);
}

}  // namespace rt
