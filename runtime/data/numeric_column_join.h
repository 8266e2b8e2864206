// The numeric columns of a data set built while its stretches are still
// being parsed. Each stretch, once parsed, is handed in on the thread that
// parsed it; as soon as every stretch before it in the text has been handed
// in too, its first record's place in the columns is known and its numbers
// are copied there, and the block that held them goes back to be reused.
// The copying is done on the parsing threads, side by side; the places are
// given out in text order under a lock. The columns lie side by side in one
// large block, each with room for the same number of values.
//
// A stretch whose records are counted before it is parsed (a stretch of
// plain lines, count_plain_records) is counted ahead: once every stretch
// before it is counted too, its place is known, and its numbers are parsed
// straight into the columns instead of being copied there.
//
// A column that turns character later keeps the numbers joined so far; the
// table drops them and builds the column from its texts.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <shared_mutex>
#include <vector>

#include "data/csv_chunk.h"
#include "data/number_column.h"

namespace rt {

// Columns not held in memory: they lie in a work file of `folder`, mapped
// into memory (LargeBlock::in_work_file), and each stretch's pages go back
// to the system once its numbers are copied in. `failure` is set when the
// work file cannot be had.
struct PagedColumns {
  std::string folder;
  std::string failure;
};

class NumericColumnJoin {
 public:
  // `body_bytes`: the size of the text the stretches come from, to size the
  // columns once from the records per byte of the first stretches;
  // `first_line`: the line on which the first stretch starts.
  // `paged`: the columns go to a work file (null: they are held in memory).
  NumericColumnJoin(size_t width, int64_t body_bytes, int64_t first_line, PagedColumns* paged = nullptr)
      : columns_(width), body_bytes_(body_bytes), paged_(paged), next_line_(first_line) {}

  // Hands in the parsed stretch `index` (0 for the first in the text). Joins
  // it, and every later one handed in already, once the stretches before it
  // are joined. A malformed stretch ends the joining: those after it are
  // dropped. A stretch that is never handed in (its parse failed) keeps the
  // later ones from being joined.
  void add(size_t index, CsvChunk& chunk, const CharacterColumns& character);

  // The room in the columns of a stretch counted ahead, held while its
  // numbers are parsed into it: the columns do not move meanwhile. Empty
  // (no values) when the stretch's place is not known yet.
  class PlaceAhead {
   public:
    PlaceAhead() = default;
    const NumberRoom& room() const { return room_; }

   private:
    friend class NumericColumnJoin;
    std::shared_lock<std::shared_mutex> lock_;
    NumberRoom room_;
  };
  // Counts stretch `index` of `bytes` bytes as holding `records` records,
  // before it is parsed; its room when every stretch before it is counted
  // (or handed in) already and it has records.
  PlaceAhead place_ahead(size_t index, size_t records, size_t bytes, const CharacterColumns& character);

  // The column's numbers, once every stretch is handed in.
  NumberColumn take_numbers(size_t column) const;
  // Hands back the memory of the numbers of a column that turned
  // character, once every stretch is handed in.
  void drop_numbers(size_t column);
  // The block every column lies in (null before any number was joined).
  const std::shared_ptr<LargeArray<double>>& block() const { return block_; }
  // The column's first out-of-range cells (lines counted in the whole
  // text) and how many there were.
  const std::vector<OutOfRangeCell>& out_of_range(size_t column) const { return columns_[column].out_of_range; }
  int64_t out_of_range_count(size_t column) const { return columns_[column].out_of_range_count; }

 private:
  struct Column {
    std::vector<OutOfRangeCell> out_of_range;
    int64_t out_of_range_count = 0;
  };
  // A stretch whose place is known: its first record's row in the columns.
  struct Placement {
    CsvChunk* chunk;
    size_t first_record;
  };
  std::vector<Placement> place_ready(size_t* records, size_t* room);
  bool count(size_t index, size_t records, size_t bytes, size_t* first_record);
  size_t room_for(size_t records) const;
  void make_room(size_t records, size_t room);
  void copy_numbers(const Placement& placement, const CharacterColumns& character);
  void map_rows_ahead(size_t end, const CharacterColumns& character);

  std::vector<Column> columns_;
  int64_t body_bytes_;
  PagedColumns* paged_;

  // Given out in text order, under order_mutex_.
  std::mutex order_mutex_;
  std::map<size_t, CsvChunk*> waiting_;  // handed in before the stretches ahead of them
  size_t next_index_ = 0;
  int64_t next_line_;
  int64_t records_placed_ = 0;
  bool stopped_ = false;
  // The records and bytes of stretches [0, counted_through_), and those of
  // the stretches counted after a gap, by index.
  struct Counted {
    size_t records;
    size_t bytes;
  };
  std::map<size_t, Counted> counted_ahead_;
  size_t counted_through_ = 0;
  int64_t records_counted_ = 0;
  int64_t bytes_counted_ = 0;

  // The columns' room grows while no stretch is being copied in. Column c
  // holds `capacity_` values from block_ + c * capacity_, those of the
  // stretches placed so far in front.
  std::shared_mutex room_mutex_;
  std::shared_ptr<LargeArray<double>> block_;
  size_t capacity_ = 0;
  // The bands of rows (kMappedBandRows each) whose pages are mapped ahead,
  // from the first on: a band is mapped once rows are written into the
  // band before it.
  std::atomic<size_t> bands_mapped_{0};
  double* column_values(size_t column) const { return block_->data() + column * capacity_; }
};

}  // namespace rt
