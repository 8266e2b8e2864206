// A CSV body cut into stretches that each reader thread finds for itself,
// without a pass over the whole text first. Stretch k is meant to start at
// the fixed offset begin + k * step; it starts instead just past the first
// line feed at or after the byte before that offset (the first stretch at
// the body's start), and ends where the next one starts (the last at the
// body's end). A stretch holding no such line feed is empty.
//
// A cut after a line feed is a record boundary unless the line feed lies
// inside a quoted field; outside quoted fields the quotes pair up, so every
// cut is a boundary when no stretch but the last holds an odd number of
// quotes (has_odd_quotes). When one does, the cuts are not to be trusted and
// the body is read again with its boundaries found in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "data/csv_source.h"

namespace rt {

class GuessedStretches {
 public:
  // The body [begin, end) of `source`, cut every `step` bytes (at least 1).
  GuessedStretches(const CsvSource& source, int64_t begin, int64_t end, size_t step)
      : source_(source), begin_(begin), end_(end), step_(static_cast<int64_t>(step)) {}

  size_t count() const { return end_ <= begin_ ? 0 : static_cast<size_t>((end_ - begin_ - 1) / step_ + 1); }
  int64_t end() const { return end_; }
  // Reads stretch `k` into `buffer`: its bytes and the offset of the first.
  // False when the source cannot be read.
  bool read(size_t k, ReadBuffer& buffer, std::string_view* bytes, int64_t* offset) const;

 private:
  // Where the search for the line feed that starts stretch k begins.
  int64_t search_from(size_t k) const { return begin_ + static_cast<int64_t>(k) * step_ - 1; }

  const CsvSource& source_;
  int64_t begin_;
  int64_t end_;
  int64_t step_;
};

// True when `bytes` hold an odd number of double quotes.
bool has_odd_quotes(std::string_view bytes);

}  // namespace rt
