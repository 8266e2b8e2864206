// The data side of the best-subset search of SELECTION=SCORE: the search
// state, the bit sets that name subsets and the kept lists, which hold for
// every subset size the BEST= subsets with the largest score chi-square.
//
// Positions: the m candidates and, at position m, the score entry. The
// criterion value of a subset S is c(S) = 1 - U_S' I_SS^-1 U_S on the
// scaled matrix (unit diagonal); smaller is better.
#pragma once

#include <cstdint>

#include "host/progress_clock.h"
#include "host_pool.h"

// The kept lists: slot q belongs to size q / best_count + 1; the slots of
// one size are in ascending criterion value, the best first. A free slot
// holds 2.0 and an empty set.
struct SubsetSearchState {
  // From the caller.
  double* score_matrix;        // packed, order n: row v the matrix index v, row n - 1 the score entry
  int32_t order;               // n
  const int32_t* candidate_list;  // m matrix indices, then n - 1
  int32_t candidate_count;     // m
  int32_t forced_count;        // INCLUDE= candidates (the first positions)
  int32_t best_count;
  int32_t start_size;          // the smallest size kept (START=)
  int32_t stop_size;           // the largest size kept (STOP=)
  double singular;
  const double* pivot_reference;  // n: reference diagonal of each matrix index
  char* const* names;          // name slot of each matrix index
  int32_t name_width;
  double work_limit;           // units of work after which the search stops; 0: none of its own
  // Work of the search (step pool).
  double* product_matrix;      // packed, order m + 1: the scaled matrix swept at the current subset
  double* inverse_matrix;      // packed, order m + 1: swept at the current bound set
  char* product_status;        // m + 1 sweep marks
  char* inverse_status;
  int32_t* variable_at;        // m + 1: matrix index at each position
  int32_t* tolerance_level;    // m + 1: -1 for a forced candidate that could not be swept
  double* scale;               // n: 1 / sqrt of each listed diagonal
  uint8_t* listed;             // n: matrix index already listed
  double* kept_values;         // capacity
  uint64_t* kept_sets;         // capacity * chunk_count
  uint64_t* product_set;       // chunk_count: the subset swept in the product matrix
  int32_t chunk_count;
  int32_t capacity;            // best_count * m
  // Set by the search.
  double search_tolerance;
  double sweep_tolerance;
  double tiny_pivot;
  double min_tolerance;
  double forced_value;         // c of the forced candidates alone
  int32_t forced_swept;        // forced candidates that could be swept
  int32_t ordered_count;       // K: positions ordered by the search
  double nodes_visited;        // include steps made: the subsets evaluated
  // The work done so far, in units: an entry of a working matrix that a
  // sweep may update, an entry of a row read by a check, a kept subset
  // compared with a new one. It depends on the problem only, so the search
  // stops at the same place on any machine.
  double work_done;
  double work_limit_in_force;
  bool set_aside;              // some subset was left out for its tolerance
  ProgressClock clock;         // when the next progress note is due
  HostPool* pool;
};

// Units of the search's work (`work_done`) for m candidates: a sweep of a
// working matrix (order m + 1, packed), a row of one read by a check, and
// the most one include step takes: its sweeps into and out of both
// matrices, two checks of its row and the comparison of its subset with the
// BEST= kept subsets of its size.
inline double subset_sweep_work(int32_t m) { return (m + 1.0) * (m + 2.0) / 2; }
inline double subset_row_work(int32_t m) { return m + 1.0; }
inline double subset_step_work(int32_t m, int32_t best) {
  return 4 * subset_sweep_work(m) + 2 * subset_row_work(m) + best;
}

// Makes the state and its work arrays from the step pool: 0, or 1 when one
// of them cannot be had (the caller says so).
int32_t create_subset_search(SubsetSearchState* state, HostPool* pool);
void destroy_subset_search(SubsetSearchState* state);

// Every kept slot free.
void clear_kept_lists(SubsetSearchState* state);
// The slot range [first, end) of one size.
inline int32_t first_kept_slot(const SubsetSearchState* s, int32_t size) { return s->best_count * (size - 1); }
// The value a subtree must beat at a size: the worst kept value, or
// -infinity for a size outside START=..STOP= (nothing there is kept).
double worst_kept_value(const SubsetSearchState* state, int32_t size);
// Offers a subset of the size with criterion value x and bit set `bits`:
// kept when it is better than the worst kept value of its size and not
// kept already; ties keep the subset found first.
void record_best_subset(SubsetSearchState* state, double x, const uint64_t* bits, int32_t size);

// Bit sets of matrix indices.
inline void add_subset_bit(uint64_t* bits, int32_t v) { bits[v / 64] |= uint64_t{1} << (v % 64); }
inline void remove_subset_bit(uint64_t* bits, int32_t v) { bits[v / 64] &= ~(uint64_t{1} << (v % 64)); }
inline bool has_subset_bit(const uint64_t* bits, int32_t v) { return (bits[v / 64] >> (v % 64)) & 1u; }
