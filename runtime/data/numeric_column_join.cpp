#include "data/numeric_column_join.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <new>

namespace rt {
namespace {

// Rows of the columns whose pages are mapped at once, ahead of the rows
// being written: one call for a column's band maps a megabyte of pages.
constexpr size_t kMappedBandRows = size_t{128} << 10;

// The room the columns take beyond the rows expected, as a share of them.
constexpr double kSpareRoom = 1.0 / 64;

}  // namespace

// Room for `records` values and, going by the records per byte seen so far,
// for those of the text not yet read, with a little to spare: the room is
// taken once for the usual file whose records are alike. Room never written
// costs address space only.
size_t NumericColumnJoin::room_for(size_t records) const {
  if (bytes_counted_ <= 0) return records;
  const double per_byte = static_cast<double>(records_counted_) / static_cast<double>(bytes_counted_);
  const double expected = per_byte * static_cast<double>(body_bytes_) * (1.0 + kSpareRoom);
  return std::max(records, static_cast<size_t>(expected) + 1);
}

// Counts stretch `index`, and every stretch counted after it whose turn
// comes then; true when its turn came, its first record's row then in
// `first_record`. Under order_mutex_.
bool NumericColumnJoin::count(size_t index, size_t records, size_t bytes, size_t* first_record) {
  counted_ahead_.emplace(index, Counted{records, bytes});
  bool reached = false;
  for (auto next = counted_ahead_.begin(); next != counted_ahead_.end() && next->first == counted_through_;
       next = counted_ahead_.erase(next)) {
    if (next->first == index) {
      *first_record = static_cast<size_t>(records_counted_);
      reached = true;
    }
    records_counted_ += static_cast<int64_t>(next->second.records);
    bytes_counted_ += static_cast<int64_t>(next->second.bytes);
    ++counted_through_;
  }
  return reached;
}

NumericColumnJoin::PlaceAhead NumericColumnJoin::place_ahead(size_t index, size_t records, size_t bytes,
                                                            const CharacterColumns& character) {
  PlaceAhead place;
  size_t first = 0;
  size_t room = 0;
  {
    const std::lock_guard<std::mutex> lock(order_mutex_);
    if (stopped_ || !count(index, records, bytes, &first) || records == 0) return place;
    room = room_for(first + records);
  }
  make_room(first + records, room);
  place.lock_ = std::shared_lock<std::shared_mutex>(room_mutex_);
  assert(first + records <= capacity_);
  place.room_ = {column_values(0) + first, capacity_, records};
  map_rows_ahead(first + records, character);
  return place;
}

// Has the system map the pages of the numeric columns' band of rows after
// the one that row `end` - 1 lies in, and of any band before it not mapped
// yet, each band once, by the thread that first writes rows that far: the
// rows are then mostly written into pages mapped many at a time rather
// than faulted in one by one. The spare room past the rows expected is
// left to be mapped if written. Under room_mutex_, shared.
void NumericColumnJoin::map_rows_ahead(size_t end, const CharacterColumns& character) {
  const size_t wanted = (end - 1) / kMappedBandRows + 2;
  size_t mapped = bands_mapped_.load();
  while (mapped < wanted && !bands_mapped_.compare_exchange_weak(mapped, wanted)) {
  }
  const auto expected_rows = static_cast<size_t>(static_cast<double>(capacity_) / (1.0 + kSpareRoom));
  for (size_t band = mapped; band < wanted; ++band) {
    const size_t first = band * kMappedBandRows;
    if (first >= expected_rows) break;
    const size_t rows = std::min(kMappedBandRows, expected_rows - first);
    for (size_t c = 0; c < columns_.size(); ++c)
      if (!character.is_character(c)) block_->map_now(c * capacity_ + first, rows);
  }
}

void NumericColumnJoin::add(size_t index, CsvChunk& chunk, const CharacterColumns& character) {
  size_t records = 0;
  size_t room = 0;
  std::vector<Placement> placed;
  {
    const std::lock_guard<std::mutex> lock(order_mutex_);
    if (stopped_) {
      chunk.numbers = {};
      return;
    }
    // A stretch not counted ahead is counted once parsed.
    size_t first = 0;
    if (index >= counted_through_ && !counted_ahead_.contains(index))
      count(index, static_cast<size_t>(chunk.records), chunk.size, &first);
    waiting_.emplace(index, &chunk);
    placed = place_ready(&records, &room);
  }
  if (placed.empty()) return;
  make_room(records, room);
  for (const Placement& placement : placed) copy_numbers(placement, character);
}

// Gives the stretches whose turn has come their places, in text order, and
// merges their out-of-range cells; `records` and `room` say how many records
// the columns hold then and how much room to make if they must grow.
std::vector<NumericColumnJoin::Placement> NumericColumnJoin::place_ready(size_t* records, size_t* room) {
  std::vector<Placement> placed;
  for (auto next = waiting_.begin(); next != waiting_.end() && next->first == next_index_; next = waiting_.erase(next)) {
    CsvChunk& chunk = *next->second;
    if (chunk.problem) {
      stopped_ = true;
      for (auto& [index, later] : waiting_) later->numbers = {};
      waiting_.clear();
      break;
    }
    placed.push_back({&chunk, static_cast<size_t>(records_placed_)});
    for (size_t c = 0; c < columns_.size(); ++c) {
      ColumnPart& part = chunk.columns[c];
      Column& column = columns_[c];
      for (const OutOfRangeCell& cell : part.out_of_range) {
        if (column.out_of_range.size() == kNamedOutOfRangeCells) break;
        column.out_of_range.push_back({cell.line + next_line_ - 1, cell.text});
      }
      column.out_of_range_count += part.out_of_range_count;
      std::vector<OutOfRangeCell>().swap(part.out_of_range);
    }
    records_placed_ += chunk.records;
    next_line_ += chunk.lines;
    ++next_index_;
  }
  *records = static_cast<size_t>(records_placed_);
  *room = room_for(*records);
  return placed;
}

// Grows the columns to `room` values when they hold fewer than `records`,
// keeping the values copied in so far: those of stretches placed before
// the columns ran out of room, all within it. Each column's old room is
// handed back as soon as it is copied, so that moving the columns takes
// little more memory than their new room.
void NumericColumnJoin::make_room(size_t records, size_t room) {
  {
    const std::shared_lock<std::shared_mutex> lock(room_mutex_);
    if (records <= capacity_) return;
  }
  const std::unique_lock<std::shared_mutex> lock(room_mutex_);
  if (records <= capacity_) return;
  const size_t width = columns_.size();
  if (width != 0 && room > SIZE_MAX / width) throw std::bad_alloc();
  std::shared_ptr<LargeArray<double>> grown;
  if (paged_ == nullptr) {
    grown = std::make_shared<LargeArray<double>>(width * room);
  } else {
    std::string why;
    grown = std::make_shared<LargeArray<double>>(LargeArray<double>::in_work_file(width * room, paged_->folder, &why));
    if (!why.empty()) {
      paged_->failure = why;
      throw std::bad_alloc();
    }
  }
  for (size_t c = 0; c < width && capacity_ > 0; ++c) {
    std::memcpy(grown->data() + c * room, column_values(c), capacity_ * sizeof(double));
    block_->discard(c * capacity_, capacity_);
    grown->release_resident(c * room, capacity_);
  }
  block_ = std::move(grown);
  capacity_ = room;
  bands_mapped_.store(0);
}

NumberColumn NumericColumnJoin::take_numbers(size_t column) const {
  if (records_placed_ == 0) return {};
  return NumberColumn::in_shared_block(block_, column * capacity_, static_cast<size_t>(records_placed_));
}

void NumericColumnJoin::drop_numbers(size_t column) {
  if (block_) block_->discard(column * capacity_, capacity_);
}

// Copies the stretch's numbers of the columns still numeric into their
// place, unless they were parsed there, and gives back the block they were
// parsed into.
void NumericColumnJoin::copy_numbers(const Placement& placement, const CharacterColumns& character) {
  CsvChunk& chunk = *placement.chunk;
  // A stretch without records has nothing to copy, and the columns may have
  // no storage yet.
  if (chunk.records > 0) {
    const std::shared_lock<std::shared_mutex> lock(room_mutex_);
    if (!chunk.placed_ahead) map_rows_ahead(placement.first_record + static_cast<size_t>(chunk.records), character);
    for (size_t c = 0; c < columns_.size(); ++c) {
      if (chunk.columns[c].has_texts || character.is_character(c)) continue;
      if (!chunk.placed_ahead)
        std::memcpy(column_values(c) + placement.first_record, chunk.column_numbers(c),
                    static_cast<size_t>(chunk.records) * sizeof(double));
      block_->release_resident(c * capacity_ + placement.first_record, static_cast<size_t>(chunk.records));
    }
  }
  chunk.numbers = {};
}

}  // namespace rt
