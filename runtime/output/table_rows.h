// The rows of a table instance, held compactly: every cell's number in one
// array of doubles (a text cell's number is 0), and the text cells apart,
// each with its column. A plot data object of many numeric rows (ASSESS's
// simulated paths, millions of cells) then takes 8 bytes a cell instead of
// a cell record holding a string, and a few large blocks instead of a heap
// block per row. The numbers lie in blocks of a fixed size, so that adding
// rows never copies the rows before them nor touches fresh memory for a
// copy (a growing array would, twice the table's size over its life).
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
  double number_at(size_t cell) const { return number_blocks_[cell / kBlockNumbers][cell % kBlockNumbers]; }

  // 64K numbers (512 KB) a block: few blocks for millions of cells.
  static constexpr size_t kBlockNumbers = size_t{1} << 16;

  std::vector<std::vector<double>> number_blocks_;  // each of kBlockNumbers but the last
  size_t number_count_ = 0;
  std::vector<size_t> cell_starts_;  // row r's cells: [cell_starts_[r], cell_starts_[r + 1]); empty without rows
  std::vector<TextCell> texts_;
  std::vector<size_t> text_starts_;  // row r's text cells, likewise
};

}  // namespace rt
