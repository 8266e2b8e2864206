// The host's sort engine: orders fixed-length records by a list of key
// fields, stably, and writes them to a utility file. An input whose keys
// fit the memory budget is sorted in one go; larger inputs are sorted in
// runs kept in scratch files and merged, so that a sort needs memory for
// the keys of one run only. A run is ordered by its keys alone, and its
// records are then gathered in order a slice at a time, each slice from a
// further read of the input (on several threads) into the memory the keys
// were sorted in: the memory a sort holds is its keys and their ranks,
// never the whole input. A stream sorted into itself whose records lie in
// its pieces of memory has them moved to their ranks within those pieces
// (records_in_place.h).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "host_status.h"
#include "memory/utility_files.h"

namespace rt {

struct KeyField {
  int32_t offset;
  int32_t length;
  int16_t kind;  // 1 a double in the host's key order, 2 bytes
  bool descending;
};

class RecordOrder {
 public:
  explicit RecordOrder(std::vector<KeyField> keys) : keys_(std::move(keys)) {}
  // Negative, zero or positive as record a sorts before, with or after b.
  int compare(const uint8_t* a, const uint8_t* b) const;
  const std::vector<KeyField>& keys() const { return keys_; }

 private:
  std::vector<KeyField> keys_;
};

// Reads `count` records of `record_length` bytes from the start of `input`
// (without moving its position) and writes them in key order at the current
// position of `output`; records with equal keys keep their input order.
// `input` and `output` may be the same file.
HostStatus sort_records(const UtilityStream& input, int64_t count, int32_t record_length,
                        const RecordOrder& order, UtilityStream& output);

// The bytes the keys and ranks of the records of one run may take (a sort
// into its own input also holds the input's bytes within it), by default
// kDefaultSortMemoryBytes; returns the previous budget.
inline constexpr int64_t kDefaultSortMemoryBytes = int64_t{512} << 20;
int64_t set_sort_memory_budget(int64_t bytes);

// Where a sort learns how many threads it may use; without a source it
// sorts on the calling thread.
void set_sort_thread_source(std::function<int()> source);

}  // namespace rt
