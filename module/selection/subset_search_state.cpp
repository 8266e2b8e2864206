/*
 * Allocates the search's work arrays and keeps, for each subset size, a run of best_count slots
 * sorted by criterion value. The caller's counts must be set before creation, which derives the
 * array lengths from them. The kept lists must be cleared before the first offer, because creation
 * writes no free slots.
 */
#include "selection/subset_search_state.h"

#include <cstring>
#include <initializer_list>
#include <limits>

#include "host/pools.h"

namespace {

constexpr int32_t kArrayFlags = 0x2006;
// The value of a free slot (a chi-square of -1).
constexpr double kFreeSlot = 2.0;

template <class T>
T* take(SubsetSearchState* state, double count, bool* failed) {
  // After one refusal the later calls return null without asking the pool, so every array field is
  // still assigned and destruction can skip the nulls.
  if (*failed) return nullptr;
  const int32_t bytes = step_allocation_size(count < 1 ? 1 : count, sizeof(T));
  T* block = static_cast<T*>(pool_alloc(state->pool, bytes, kArrayFlags));
  if (block == nullptr) *failed = true;
  return block;
}

}  // namespace

int32_t create_subset_search(SubsetSearchState* s, HostPool* pool) {
  s->pool = pool;
  const double positions = s->candidate_count + 1.0;
  s->chunk_count = s->order / 64 + 1;
  s->capacity = s->best_count * s->candidate_count;
  bool failed = false;
  // A packed triangle: 3 candidates give 4 positions and 4 * 5 / 2 = 10 entries.
  s->product_matrix = take<double>(s, positions * (positions + 1) / 2, &failed);
  s->inverse_matrix = take<double>(s, positions * (positions + 1) / 2, &failed);
  s->product_status = take<char>(s, positions, &failed);
  s->inverse_status = take<char>(s, positions, &failed);
  s->variable_at = take<int32_t>(s, positions, &failed);
  s->tolerance_level = take<int32_t>(s, positions, &failed);
  s->scale = take<double>(s, s->order, &failed);
  s->listed = take<uint8_t>(s, s->order, &failed);
  s->kept_values = take<double>(s, s->capacity, &failed);
  // Multiplied as double, so the product cannot overflow int32_t before the size is computed.
  s->kept_sets = take<uint64_t>(s, static_cast<double>(s->capacity) * s->chunk_count, &failed);
  s->product_set = take<uint64_t>(s, s->chunk_count, &failed);
  return failed ? 1 : 0;
}

void destroy_subset_search(SubsetSearchState* s) {
  for (void* block : {static_cast<void*>(s->product_matrix), static_cast<void*>(s->inverse_matrix),
                      static_cast<void*>(s->product_status), static_cast<void*>(s->inverse_status),
                      static_cast<void*>(s->variable_at), static_cast<void*>(s->tolerance_level),
                      static_cast<void*>(s->scale), static_cast<void*>(s->listed),
                      static_cast<void*>(s->kept_values), static_cast<void*>(s->kept_sets),
                      static_cast<void*>(s->product_set)})
    if (block != nullptr) pool_free(s->pool, block);
}

void clear_kept_lists(SubsetSearchState* s) {
  for (int32_t q = 0; q < s->capacity; ++q) s->kept_values[q] = kFreeSlot;
  std::memset(s->kept_sets, 0, sizeof(uint64_t) * static_cast<size_t>(s->capacity) * s->chunk_count);
}

double worst_kept_value(const SubsetSearchState* s, int32_t size) {
  // No value is below -infinity, so an offer of such a size is turned away before its slots are
  // indexed.
  if (size < s->start_size || size > s->stop_size || size < 1 || size > s->candidate_count)
    return -std::numeric_limits<double>::infinity();
  return s->kept_values[first_kept_slot(s, size) + s->best_count - 1];
}

void record_best_subset(SubsetSearchState* s, double x, const uint64_t* bits, int32_t size) {
  // The negated comparison also rejects a NaN.
  if (!(x < worst_kept_value(s, size))) return;
  const int32_t first = first_kept_slot(s, size);
  const size_t chunk_bytes = sizeof(uint64_t) * static_cast<size_t>(s->chunk_count);
  // Duplicates are found by set, not by value; a free slot's empty set matches no subset that has
  // a member.
  for (int32_t q = first; q < first + s->best_count; ++q)
    if (std::memcmp(s->kept_sets + static_cast<size_t>(q) * s->chunk_count, bits, chunk_bytes) == 0) return;
  int32_t q = first + s->best_count - 1;
  // With values 0.2, 0.5, 2.0 and x = 0.4, 0.5 moves to the last slot, dropping 2.0, and x takes
  // the middle one.
  for (; q > first && x < s->kept_values[q - 1]; --q) {
    s->kept_values[q] = s->kept_values[q - 1];
    std::memcpy(s->kept_sets + static_cast<size_t>(q) * s->chunk_count,
                s->kept_sets + static_cast<size_t>(q - 1) * s->chunk_count, chunk_bytes);
  }
  s->kept_values[q] = x;
  std::memcpy(s->kept_sets + static_cast<size_t>(q) * s->chunk_count, bits, chunk_bytes);
}
