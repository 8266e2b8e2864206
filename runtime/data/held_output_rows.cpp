/*
 * Turns a block of held observations into CSV text. Numbers, character text and the end of each
 * text lie in three flat arrays in row order, so a row's values are found from its number and the
 * counts per row. most_bytes bounds the room a run of rows needs, write_lines fills that room
 * without checking it, and take_lines runs both over the pieces and then empties the arrays.
 */
#include "data/held_output_rows.h"

#include <algorithm>
#include <cassert>

#include "data/output_data_set.h"
#include "data/shortest_number.h"
#include "data/value_formats.h"
#include "threads/task_queue.h"

namespace rt {

namespace {

// Observations below which a thread is not worth starting.
constexpr int64_t kRowsPerPiece = 1024;

}  // namespace

HeldOutputRows::HeldOutputRows(std::vector<VariableType> types) : types_(std::move(types)) {
  // Row offsets are computed from these two counts, so each row must be given exactly one value
  // per variable, in the order of types_.
  for (VariableType type : types_) (type == kVariableNumeric ? numbers_per_row_ : texts_per_row_) += 1;
}

// Text bytes are the difference of two running ends: with ends 3, 5, 9 and one text per row, rows
// [1, 3) hold 9 - 3 = 6.
size_t HeldOutputRows::most_bytes(int64_t first, int64_t end) const {
  const auto rows = static_cast<size_t>(end - first);
  const size_t text_from = static_cast<size_t>(first) * texts_per_row_;
  const size_t text_to = static_cast<size_t>(end) * texts_per_row_;
  const size_t text_bytes =
      text_to == text_from ? 0 : text_ends_[text_to - 1] - (text_from == 0 ? 0 : text_ends_[text_from - 1]);
  // A value quoted doubles its quotes and adds two; a separator or the end
  // of the line follows each value.
  return rows * (numbers_per_row_ * (kLongestShortestNumber + 1) + texts_per_row_ * 3) + 2 * text_bytes + rows;
}

char* HeldOutputRows::write_lines(int64_t first, int64_t end, char* out) const {
  const double* number = numbers_.data() + static_cast<size_t>(first) * numbers_per_row_;
  size_t text = static_cast<size_t>(first) * texts_per_row_;
  for (int64_t r = first; r < end; ++r) {
    for (size_t i = 0; i < types_.size(); ++i) {
      if (i > 0) *out++ = ',';
      if (types_[i] == kVariableNumeric) {
        out = write_number_exact(out, *number++);
      } else {
        const size_t from = text == 0 ? 0 : text_ends_[text - 1];
        out = write_csv_field(out, std::string_view(texts_).substr(from, text_ends_[text] - from));
        ++text;
      }
    }
    *out++ = '\n';
  }
  return out;
}

const std::vector<std::string>& HeldOutputRows::take_lines(int threads) {
  // 5000 rows on 8 threads make 5000 / 1024 = 4 pieces; fewer than 2048 rows make one.
  const auto pieces = static_cast<size_t>(std::clamp<int64_t>(rows_ / kRowsPerPiece, 1, std::max(threads, 1)));
  pieces_.resize(pieces);
  // The room is made here, so that the threads never allocate.
  for (size_t k = 0; k < pieces; ++k)
    pieces_[k].resize(most_bytes(piece_start(rows_, k, pieces), piece_start(rows_, k + 1, pieces)));
  const bool made = run_tasks_in_order(pieces, threads, [&](size_t k) {
    std::string& piece = pieces_[k];
    const char* end = write_lines(piece_start(rows_, k, pieces), piece_start(rows_, k + 1, pieces), piece.data());
    assert(end <= piece.data() + piece.size() && "the lines fit the room made for them");
    piece.resize(static_cast<size_t>(end - piece.data()));
  });
  assert(made && "making lines into reserved room takes no memory");
  (void)made;
  // pieces_ keeps the lines, which the returned reference shows until the next call rewrites them.
  numbers_.clear();
  texts_.clear();
  text_ends_.clear();
  rows_ = 0;
  return pieces_;
}

}  // namespace rt
