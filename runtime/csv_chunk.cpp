/*
 * Parses a chunk of CSV bytes into one block of numbers, laid out column after column, and into
 * text lists for the columns known to be character. A column can turn out to be character only
 * after its part was set up, so its texts are then gathered by a second walk over the same bytes,
 * which must still be there. Both walks go through walk_records, so they accept the same records
 * in the same order.
 */
#include "csv_chunk.h"

#include <algorithm>
#include <cstdint>
#include <new>

#include "missing_values.h"
#include "numeric_cell.h"
#include "variable_entry.h"

namespace rt {
namespace {

constexpr size_t kOutOfRangeTextLength = 40;

// Records a stretch of `width` fields a record holds at most: one per line
// end (a CRLF counts twice), and one more; and no more than one per
// `width` - 1 bytes, for the commas between its fields, and one more.
size_t record_bound(std::string_view bytes, size_t width) {
  // With width 3, two lines of 1,2,3 hold 12 bytes and 2 line ends; the commas allow 12 / 2 = 6,
  // so the bound is 2 + 1 = 3. The extra one covers a last record without a line end.
  size_t line_ends = 0;
  for (const char c : bytes) line_ends += static_cast<size_t>((c == '\n') | (c == '\r'));
  const size_t by_commas = width > 1 ? bytes.size() / (width - 1) : bytes.size();
  return std::min(line_ends, by_commas) + 1;
}

// Calls `take(fields, line)` for each data record of `bytes`; returns the
// problem that stopped it, if any.
template <class Take>
CsvProblem walk_records(std::string_view bytes, size_t width, int64_t* lines, Take take) {
  CsvRecordParser parser(bytes);
  std::vector<std::string_view> fields;
  fields.reserve(width);
  CsvProblem problem;
  while (parser.next(fields)) {
    // With one column a blank line is a record of its own and is kept.
    if (width > 1 && is_blank_record(fields)) continue;
    if (fields.size() != width) {
      problem = width_problem(parser.record_line(), fields.size(), width);
      break;
    }
    take(fields, parser.record_line());
  }
  // A wrong width found here takes precedence over what the parser reports.
  if (!problem) problem = parser.problem();
  *lines = parser.lines_passed();
  return problem;
}

}  // namespace

std::string_view character_value(std::string_view cell) {
  // A lone dot, with or without blanks around it, becomes the empty text. Otherwise only trailing
  // blanks go, and leading ones stay.
  if (trim_blanks(cell) == ".") return {};
  while (!cell.empty() && cell.back() == ' ') cell.remove_suffix(1);
  return cell;
}

void parse_chunk(std::string_view bytes, CharacterColumns& character, ReusedBlocks<double>& blocks, CsvChunk& chunk) {
  const size_t width = character.size();
  chunk.columns.assign(width, ColumnPart{});
  const size_t bound = record_bound(bytes, width);
  // Tested by division before multiplying, since a wrapped product would ask for too small a
  // block.
  if (width != 0 && bound > SIZE_MAX / width) throw std::bad_alloc();
  chunk.numbers = blocks.take(bound * width);
  chunk.stride = bound;
  double* const numbers = chunk.numbers.data();
  for (size_t c = 0; c < width; ++c) {
    ColumnPart& part = chunk.columns[c];
    // The answer is taken once per column and kept for the whole walk. Asking again at each cell
    // could start a text list halfway, with its entries no longer matching the record numbers.
    part.has_texts = character.is_character(c);
    if (part.has_texts) part.texts.reserve(bound, 0);
  }
  chunk.problem = walk_records(bytes, width, &chunk.lines, [&](const std::vector<std::string_view>& fields, int64_t line) {
    const size_t record = static_cast<size_t>(chunk.records);
    for (size_t c = 0; c < width; ++c) {
      ColumnPart& part = chunk.columns[c];
      const std::string_view cell = fields[c];
      if (cell.size() > static_cast<size_t>(kMaxCharacterLength) && part.first_long_line == 0) part.first_long_line = line;
      if (part.has_texts) {
        part.texts.push_back(character_value(cell));
        continue;
      }
      double value = 0;
      switch (read_numeric_cell(cell, &value)) {
        case CellReading::kNumber: break;
        // The mark leaves this part without texts for now; fill_chunk_texts collects them from the
        // first record on.
        case CellReading::kText: character.mark(c); break;
        case CellReading::kOutOfRange:
          // Only the first few cells are kept for naming, each cut to 40 characters, while the
          // count below goes on.
          if (part.out_of_range.size() < kNamedOutOfRangeCells)
            part.out_of_range.push_back({line, std::string(trim_blanks(cell).substr(0, kOutOfRangeTextLength))});
          ++part.out_of_range_count;
          break;
      }
      // Column c starts at c * bound: with a bound of 3, record 1 of column 2 lies at 2 * 3 + 1 =
      // 7.
      numbers[c * bound + record] = value;
    }
    ++chunk.records;
  });
  if (!chunk.problem) fill_chunk_texts(bytes, character, chunk);
}

// True when a column was marked character after this chunk took its texts, so that
// fill_chunk_texts has work left.
bool chunk_needs_texts(const CsvChunk& chunk, const CharacterColumns& character) {
  for (size_t c = 0; c < chunk.columns.size(); ++c)
    if (!chunk.columns[c].has_texts && character.is_character(c)) return true;
  return false;
}

void fill_chunk_texts(std::string_view bytes, const CharacterColumns& character, CsvChunk& chunk) {
  std::vector<size_t> wanted;
  for (size_t c = 0; c < chunk.columns.size(); ++c) {
    ColumnPart& part = chunk.columns[c];
    if (part.has_texts || !character.is_character(c)) continue;
    wanted.push_back(c);
    part.has_texts = true;
    // The number of records is known by now, so no estimate is needed.
    part.texts.reserve(static_cast<size_t>(chunk.records), 0);
  }
  if (wanted.empty()) return;
  int64_t lines = 0;
  walk_records(bytes, chunk.columns.size(), &lines, [&](const std::vector<std::string_view>& fields, int64_t) {
    for (size_t c : wanted) chunk.columns[c].texts.push_back(character_value(fields[c]));
  });
}

}  // namespace rt
