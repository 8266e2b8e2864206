// The rows of a table instance, held compactly: every cell's number in one
// array of doubles (a text cell's number is 0), and the text cells apart,
// each with its column. A plot data object of many numeric rows (ASSESS's
// simulated paths, millions of cells) then takes 8 bytes a cell instead of
// a cell record holding a string, and a few large blocks instead of a heap
// block per row. The numbers lie in blocks of a fixed size, so that adding
// rows never copies the rows before them nor touches fresh memory for a
// copy (a growing array would, twice the table's size over its life). The
// first block grows as a small table needs; the blocks after it are large
// blocks (large_array.h), which the system maps a large page at a time
// rather than faulting their small pages in one by one as rows are added.
//
// Rows are added whole (push_back) or cell by cell (start_row, then
// add_number and add_text); they are read through Row views, whose cells
// come back as OutputCell values, so that readers see the same cells that
// were added. The cells of a stored row cannot be changed.
#pragma once

#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "memory/large_array.h"

namespace rt {

struct OutputCell {
  bool is_text = false;
  double number = 0;
  std::string text;
};

class TableRows {
 public:
  class Row {
   public:
    class Iterator {
     public:
      using iterator_category = std::input_iterator_tag;
      using value_type = OutputCell;
      using difference_type = std::ptrdiff_t;
      using reference = const OutputCell;
      using pointer = void;
      Iterator(const Row* row, size_t column) : row_(row), column_(column) {}
      const OutputCell operator*() const { return (*row_)[column_]; }
      Iterator& operator++() {
        ++column_;
        return *this;
      }
      bool operator==(const Iterator& other) const { return column_ == other.column_; }

     private:
      const Row* row_;
      size_t column_;
    };

    Row(const TableRows* rows, size_t index) : rows_(rows), index_(index) {}
    size_t size() const { return rows_->cell_starts_[index_ + 1] - rows_->cell_starts_[index_]; }
    bool empty() const { return size() == 0; }
    const OutputCell operator[](size_t column) const;
    // Throws std::out_of_range past the row's last cell.
    const OutputCell at(size_t column) const;
    Iterator begin() const { return Iterator(this, 0); }
    Iterator end() const { return Iterator(this, size()); }

   private:
    const TableRows* rows_;
    size_t index_;
  };

  class Iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = Row;
    using difference_type = std::ptrdiff_t;
    using reference = Row;
    using pointer = void;
    Iterator(const TableRows* rows, size_t index) : rows_(rows), index_(index) {}
    Row operator*() const { return Row(rows_, index_); }
    Iterator& operator++() {
      ++index_;
      return *this;
    }
    bool operator==(const Iterator& other) const { return index_ == other.index_; }

   private:
    const TableRows* rows_;
    size_t index_;
  };

  TableRows() = default;
  TableRows(const TableRows& other);
  TableRows& operator=(const TableRows& other) {
    TableRows copy(other);
    return *this = std::move(copy);
  }
  TableRows(TableRows&&) noexcept = default;
  TableRows& operator=(TableRows&&) noexcept = default;

  size_t size() const { return cell_starts_.empty() ? 0 : cell_starts_.size() - 1; }
  bool empty() const { return size() == 0; }
  Row operator[](size_t index) const { return Row(this, index); }
  // Throws std::out_of_range past the last row.
  Row at(size_t index) const;
  Row front() const { return Row(this, 0); }
  Row back() const { return Row(this, size() - 1); }
  Iterator begin() const { return Iterator(this, 0); }
  Iterator end() const { return Iterator(this, size()); }

  void push_back(const std::vector<OutputCell>& row);
  // The rows of `rows` after these.
  void append(TableRows&& rows);
  void clear();

  // A row made cell by cell: start_row, then its cells in order.
  void start_row();
  void add_number(double number);
  void add_text(std::string_view text);

 private:
  struct TextCell {
    size_t column;  // within its row
    std::string text;
  };

  void add_cell(const OutputCell& cell);
  double number_at(size_t cell) const {
    return cell < kBlockNumbers ? first_numbers_[cell] : later_numbers_[cell / kBlockNumbers - 1][cell % kBlockNumbers];
  }

  // 256K numbers (a large page, 2 MB) a block: few blocks for millions of
  // cells.
  static constexpr size_t kBlockNumbers = kLargePageBytes / sizeof(double);

  std::vector<double> first_numbers_;              // the first kBlockNumbers numbers at most
  std::vector<LargeArray<double>> later_numbers_;  // of kBlockNumbers each
  size_t number_count_ = 0;
  std::vector<size_t> cell_starts_;  // row r's cells: [cell_starts_[r], cell_starts_[r + 1]); empty without rows
  std::vector<TextCell> texts_;
  std::vector<size_t> text_starts_;  // row r's text cells, likewise
};

}  // namespace rt
