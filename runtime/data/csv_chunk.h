// One stretch of a CSV data set's body (whole records, cut at a record
// boundary) parsed into columns. Stretches are parsed independently, on as
// many threads as there are, and joined in order afterwards: each keeps its
// lines and values counted from its own start.
//
// A column is numeric while every cell seen so far reads as a number; the
// first cell that does not marks it character for every stretch. A stretch
// keeps a column's values as numbers, or as texts once the column is known
// to be character; one that parsed numbers for a column that turned out to
// be character is parsed again for its texts (fill_chunk_texts). The numbers
// of every column lie in one block lent by the reader, given back once they
// are joined to the data set's columns; or, when the stretch's first record's
// place in those columns is known before it is parsed, straight in their
// place there.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/csv_reader.h"
#include "memory/reused_blocks.h"
#include "data/text_column.h"

namespace rt {

// Out-of-range cells a stretch keeps by name per column; the data set's
// warnings name at most this many in all.
inline constexpr size_t kNamedOutOfRangeCells = 10;

struct OutOfRangeCell {
  int64_t line;      // within the stretch
  std::string text;  // the cell, trimmed and cut to 40 characters
};

struct ColumnPart {
  TextColumn texts;
  bool has_texts = false;
  // Line within the stretch of its first value longer than a character
  // value may be, or 0.
  int64_t first_long_line = 0;
  std::vector<OutOfRangeCell> out_of_range;  // the first kNamedOutOfRangeCells
  int64_t out_of_range_count = 0;
  // Cells read as missing values that other programs write so: empty, NA
  // or NaN while the part is read as numbers, NA or NaN once it holds texts.
  int64_t not_available = 0;
};

struct CsvChunk {
  int64_t offset = 0;  // of its first byte in the data set's text
  size_t size = 0;
  int64_t records = 0;
  int64_t lines = 0;   // lines it spans
  CsvProblem problem;  // line within the stretch
  std::vector<ColumnPart> columns;
  // Column c's numbers, one per record, from values + c * stride; those of
  // a column that has texts are not written. They lie in `numbers`, a block
  // of the stretch's own, unless they were parsed into their place in the
  // data set's columns (placed_ahead).
  ReusedBlocks<double>::Block numbers;
  double* values = nullptr;
  size_t stride = 0;
  bool placed_ahead = false;

  const double* column_numbers(size_t c) const { return values + c * stride; }
};

// Where a stretch's numbers go when their place is known before it is
// parsed: column c's from values + c * stride, with room for `records`.
struct NumberRoom {
  double* values = nullptr;
  size_t stride = 0;
  size_t records = 0;
};

// Which columns have shown a cell that is not a number, shared by every
// stretch of one data set.
class CharacterColumns {
 public:
  explicit CharacterColumns(size_t count) : flags_(new std::atomic<bool>[count]), count_(count) {
    for (size_t i = 0; i < count; ++i) flags_[i].store(false, std::memory_order_relaxed);
  }
  void mark(size_t column) { flags_[column].store(true, std::memory_order_relaxed); }
  bool is_character(size_t column) const { return flags_[column].load(std::memory_order_relaxed); }
  size_t size() const { return count_; }

 private:
  std::unique_ptr<std::atomic<bool>[]> flags_;
  size_t count_;
};

// Parses the records of `bytes` (`width` fields each; a blank line is
// skipped unless the data have one column) into `chunk`, its numbers into
// `room` when it has values (room for every record), else into a block
// taken from `blocks`, then fills the texts of every column that is
// character by then.
void parse_chunk(std::string_view bytes, CharacterColumns& character, ReusedBlocks<double>& blocks, CsvChunk& chunk,
                 const NumberRoom& room = {});
// The lines of a stretch of plain lines, each a record, counted before it
// is parsed: a stretch (which starts after a line end) of lines ended by
// line feeds, the last perhaps by the end of the text, none of them blank,
// and no quote. False, and no count, when it holds a quote, a carriage
// return or a blank line: a field may then span lines, a line end two
// bytes, or a line be no record, and its records are known once parsed.
bool count_plain_lines(std::string_view bytes, size_t* lines);
// The same sixteen bytes at a time, as on a processor without the wider
// vectors count_plain_lines takes where it has them: the roads count alike.
bool count_plain_lines_by_16(std::string_view bytes, size_t* lines);
// Parses `bytes` again for the texts of the character columns the chunk
// holds numbers for; their numbers are no longer read.
void fill_chunk_texts(std::string_view bytes, const CharacterColumns& character, CsvChunk& chunk);
// True when the chunk holds numbers for a column that is character.
bool chunk_needs_texts(const CsvChunk& chunk, const CharacterColumns& character);

// A cell as a character column keeps it: a lone ".", "NA" or "NaN" is
// empty (a missing value), and trailing blanks go.
std::string_view character_value(std::string_view cell);

}  // namespace rt
