#include "numeric_column_join.h"

#include <algorithm>

namespace rt {

// Room for `records` values and, going by the records per byte seen so far,
// for those of the text not yet read, with a little to spare: the room is
// taken once for the usual file whose records are alike. Room never written
// costs address space only.
size_t NumericColumnJoin::room_for(size_t records) const {
  if (bytes_joined_ <= 0) return records;
  const double per_byte = static_cast<double>(records_joined_) / static_cast<double>(bytes_joined_);
  const double expected = per_byte * static_cast<double>(body_bytes_) * (1.0 + 1.0 / 64);
  return std::max(records, static_cast<size_t>(expected) + 1);
}

void NumericColumnJoin::add(CsvChunk& chunk, int64_t first_line, const CharacterColumns& character) {
  bytes_joined_ += static_cast<int64_t>(chunk.size);
  records_joined_ += chunk.records;
  for (size_t c = 0; c < columns_.size(); ++c) {
    ColumnPart& part = chunk.columns[c];
    Column& column = columns_[c];
    if (!character.is_character(c)) {
      const size_t needed = column.numbers.size() + part.numbers.size();
      if (needed > column.numbers.capacity()) column.numbers.reserve(room_for(needed));
      column.numbers.insert(column.numbers.end(), part.numbers.begin(), part.numbers.end());
      for (const OutOfRangeCell& cell : part.out_of_range) {
        if (column.out_of_range.size() == kNamedOutOfRangeCells) break;
        column.out_of_range.push_back({cell.line + first_line - 1, cell.text});
      }
      column.out_of_range_count += part.out_of_range_count;
    }
    PartNumbers().swap(part.numbers);
    std::vector<OutOfRangeCell>().swap(part.out_of_range);
  }
}

}  // namespace rt
