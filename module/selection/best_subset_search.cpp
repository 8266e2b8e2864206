// The search works on the score matrix scaled to a unit diagonal, its
// positions being the candidates (forced first) and the score entry last.
// A greedy ordering puts first the free candidates that add most to the
// chi-square. A depth-first search then visits every subset in position
// order with two swept copies of the matrix: A swept at the current
// subset S (each child's criterion is one Schur step away), B swept at
// the largest subset T of the current subtree. Since the chi-square never
// falls when a member is added, c(T) bounds every subset of the subtree,
// and a subtree whose bound cannot enter the kept lists of any size it
// holds is skipped. A candidate whose entry would leave some member's
// tolerance below the search tolerance is left out with its subtree (its
// supersets are no better conditioned).
#include "selection/best_subset_search.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "likelihood/derivative_block.h"
#include "host/host_entries.h"
#include "host/message_catalogues.h"
#include "host/progress_clock.h"
#include "host/status_check.h"
#include "host/text_lines.h"

namespace {

// A diagonal at most this many epsilons of its reference carries no
// information.
constexpr double kInformationFloor = 1.110223024625157e-14;
// 2^-26: the smallest tolerance with a meaning for m candidates is m times it.
constexpr double kToleranceUnit = 1.4901161193847656e-08;
constexpr double kLargestBaseTolerance = 0.01;
// The work limit in force when the caller sets none.
constexpr double kUnlimitedWork = HUGE_VAL;
// The host's clock is read once every this many include steps: a read
// costs about as much as a step.
constexpr double kStepsBetweenClockReads = 1024;
enum BestSubsetNote : int32_t {
  kNoteForcedCollinear = 220,
  kNoteSubsetsSetAside = 222,
};
constexpr int32_t kNoteSearchProgress = 9097;
constexpr int32_t kUnsweptForced = -1;

struct Search {
  SubsetSearchState* s;
  int32_t m;
  int32_t order;  // m + 1
  int32_t print;  // the notes may be written
};

double& at(double* matrix, int32_t i, int32_t j) {
  return i >= j ? matrix[packed_triangle_count(i) + j] : matrix[packed_triangle_count(j) + i];
}

// Sweeps position k (again: undoes it); false when refused.
bool sweep(const Search& q, double* matrix, char* status, int32_t k, double tolerance) {
  q.s->work_done += subset_sweep_work(q.m);
  const int32_t result = host_sweep_pivot(matrix, k, q.order, status, nullptr, tolerance);
  if (result < 0) check_status(result);
  return result == 0;
}

void unsweep(const Search& q, double* matrix, char* status, int32_t k) {
  // A swept pivot holds the positive inverse diagonal: the step back is
  // never refused.
  sweep(q, matrix, status, k, 0.0);
}

// The smallest member tolerance of the swept set of `matrix` with position
// j added: j's own residual diagonal and every member's 1 / inverse
// diagonal after the addition.
double tolerance_with(const Search& q, double* matrix, const char* status, int32_t j) {
  q.s->work_done += subset_row_work(q.m);
  const double d = at(matrix, j, j);
  if (!(d > 0)) return d;
  double smallest = d;
  for (int32_t i = 0; i < q.m; ++i) {
    if (status[i] != '1') continue;
    const double c = at(matrix, i, j);
    smallest = std::min(smallest, 1.0 / (at(matrix, i, i) + c * c / d));
  }
  return smallest;
}

void swap_positions(const Search& q, double* matrix, int32_t k, int32_t l) {
  for (int32_t i = 0; i < q.order; ++i) {
    if (i == k || i == l) continue;
    std::swap(at(matrix, i, k), at(matrix, i, l));
  }
  std::swap(at(matrix, k, k), at(matrix, l, l));
}

// Validates the candidates and builds the scaled matrix in B.
int32_t build_scaled_matrix(Search& q) {
  SubsetSearchState* s = q.s;
  const int32_t n = s->order;
  std::memset(s->listed, 0, static_cast<size_t>(n));
  at(s->score_matrix, n - 1, n - 1) = 1.0;
  for (int32_t i = 0; i <= q.m; ++i) {
    const int32_t v = s->candidate_list[i];
    s->variable_at[i] = v;
    if (v < 0 || v >= n || s->listed[v]) return kSubsetBadCandidates;
    const double d = at(s->score_matrix, v, v);
    if (!(d > kInformationFloor * s->pivot_reference[v])) return kSubsetNoInformation;
    s->scale[v] = 1.0 / std::sqrt(d);
    s->listed[v] = 1;
    s->tolerance_level[i] = q.order;
    if (i == q.m || s->name_width <= 0) continue;
    const char* name = s->names[v];
    const auto w = static_cast<size_t>(s->name_width);
    if (std::all_of(name, name + w, [](char c) { return c == ' ' || c == '\0'; })) return kSubsetBadCandidates;
    for (int32_t k = 0; k < i; ++k)
      if (std::memcmp(s->names[s->variable_at[k]], name, w) == 0) return kSubsetBadCandidates;
  }
  for (int32_t i = 0; i <= q.m; ++i)
    for (int32_t j = 0; j <= i; ++j) {
      const int32_t a = s->variable_at[i], b = s->variable_at[j];
      at(s->inverse_matrix, i, j) = s->scale[a] * at(s->score_matrix, a, b) * s->scale[b];
    }
  std::memset(s->inverse_status, '0', static_cast<size_t>(q.order));
  return kSubsetSearchDone;
}

void set_tolerances(const Search& q) {
  SubsetSearchState* s = q.s;
  const double base = q.m * kToleranceUnit;
  if (s->singular >= 0 && s->singular < 1) {
    s->search_tolerance = s->singular;
    s->sweep_tolerance = std::min(base, s->singular);
  } else {
    s->search_tolerance = s->sweep_tolerance = base;
  }
  s->tiny_pivot = s->sweep_tolerance / 1000;
}

// The forced candidates swept in B, each when it is not collinear with
// those before it.
void sweep_forced(const Search& q, int32_t print) {
  SubsetSearchState* s = q.s;
  bool collinear = false;
  s->forced_swept = 0;
  for (int32_t k = 0; k < s->forced_count; ++k) {
    if (at(s->inverse_matrix, k, k) >= s->sweep_tolerance &&
        sweep(q, s->inverse_matrix, s->inverse_status, k, s->sweep_tolerance)) {
      ++s->forced_swept;
      continue;
    }
    s->tolerance_level[k] = kUnsweptForced;
    collinear = true;
  }
  if (collinear && print) host_write_message(kCatalogueBestSubsets, kNoteForcedCollinear);
  if (s->forced_count > 0) s->forced_value = at(s->inverse_matrix, q.m, q.m);
}

void swap_candidates(const Search& q, int32_t k, int32_t l) {
  SubsetSearchState* s = q.s;
  swap_positions(q, s->inverse_matrix, k, l);
  std::swap(s->variable_at[k], s->variable_at[l]);
  std::swap(s->tolerance_level[k], s->tolerance_level[l]);
}

// Greedy order of the free candidates: at each place the one that adds
// most to the chi-square among those that keep every tolerance of the
// ordered set at SWEEP level. Returns 7 when none passes at the first
// place.
int32_t order_candidates(const Search& q) {
  SubsetSearchState* s = q.s;
  s->min_tolerance = s->search_tolerance;
  int32_t k = s->forced_count;
  for (; k < q.m; ++k) {
    int32_t winner = -1;
    double best_gain = -1, largest_bound = -1, winner_bound = 0;
    for (int32_t j = k; j < q.m; ++j) {
      const double bound = tolerance_with(q, s->inverse_matrix, s->inverse_status, j);
      largest_bound = std::max(largest_bound, bound);
      if (!(bound >= s->sweep_tolerance)) continue;
      const double score = at(s->inverse_matrix, q.m, j);
      const double gain = score * score / at(s->inverse_matrix, j, j);
      if (gain > best_gain) {
        best_gain = gain;
        winner = j;
        winner_bound = bound;
      }
    }
    if (k == s->forced_count && largest_bound < s->search_tolerance) return kSubsetNoneWellConditioned;
    if (winner < 0) break;
    if (winner != k) swap_candidates(q, k, winner);
    sweep(q, s->inverse_matrix, s->inverse_status, k, 0.0);
    s->min_tolerance = winner_bound;
  }
  s->ordered_count = k;
  // The candidates left unordered join the bound set where they can.
  for (int32_t j = k; j < q.m; ++j) sweep(q, s->inverse_matrix, s->inverse_status, j, s->tiny_pivot);
  return kSubsetSearchDone;
}

int32_t subset_size(const Search& q) {
  int32_t size = q.s->forced_count;
  for (int32_t i = q.s->forced_count; i < q.m; ++i) size += q.s->product_status[i] == '1';
  return size;
}

// B is swept at exactly the members of A and the positions first..m-1:
// its corner is then a bound for every subset of the subtree.
bool bound_is_exact(const Search& q, int32_t first) {
  const SubsetSearchState* s = q.s;
  for (int32_t i = 0; i < q.m; ++i) {
    const bool in_bound_set = s->product_status[i] == '1' || i >= first;
    if (in_bound_set != (s->inverse_status[i] == '1')) return false;
  }
  return true;
}

// Some size from `smallest` to `largest` may still take a subset of the
// subtree.
bool subtree_improvable(const Search& q, int32_t first, int32_t smallest, int32_t largest) {
  q.s->work_done += subset_row_work(q.m);
  if (!bound_is_exact(q, first)) return true;
  const double bound = at(q.s->inverse_matrix, q.m, q.m);
  for (int32_t size = smallest; size <= largest; ++size)
    if (bound < worst_kept_value(q.s, size)) return true;
  return false;
}

// One more include step: false when the work limit is reached. A long
// search notes its progress.
bool count_include_step(const Search& q) {
  SubsetSearchState* s = q.s;
  if (s->work_done >= s->work_limit_in_force) return false;
  ++s->nodes_visited;
  double elapsed = 0;
  if (q.print && std::fmod(s->nodes_visited, kStepsBetweenClockReads) == 0 && progress_note_due(&s->clock, &elapsed))
    host_write_message(kCatalogueProcedure, kNoteSearchProgress, s->nodes_visited, elapsed, s->work_done,
                       s->work_limit_in_force);
  return true;
}

void record_subset(const Search& q, int32_t size) {
  SubsetSearchState* s = q.s;
  s->work_done += s->best_count;
  record_best_subset(s, at(s->product_matrix, q.m, q.m), s->product_set, size);
}

bool add_member(const Search& q, int32_t j) {
  SubsetSearchState* s = q.s;
  if (!sweep(q, s->product_matrix, s->product_status, j, 0.0)) return false;
  add_subset_bit(s->product_set, s->variable_at[j]);
  return true;
}

void remove_member(const Search& q, int32_t j) {
  SubsetSearchState* s = q.s;
  unsweep(q, s->product_matrix, s->product_status, j);
  remove_subset_bit(s->product_set, s->variable_at[j]);
}

// The subsets S u {j} u U, U within j+1..m-1, for every j from `first`;
// A is swept at S, B at S and first..m-1.
int32_t search_subtree(const Search& q, int32_t first) {
  SubsetSearchState* s = q.s;
  const int32_t size = subset_size(q);
  for (int32_t j = first; j < q.m; ++j) {
    const double tolerance = tolerance_with(q, s->product_matrix, s->product_status, j);
    if (tolerance > 0 && tolerance >= s->search_tolerance && add_member(q, j)) {
      if (!count_include_step(q)) return kSubsetWorkLimit;
      record_subset(q, size + 1);
      if (j + 1 < q.m && subtree_improvable(q, j + 1, size + 2, size + q.m - j)) {
        const int32_t result = search_subtree(q, j + 1);
        if (result != kSubsetSearchDone) return result;
      }
      remove_member(q, j);
    } else {
      s->set_aside = true;
    }
    // The next subsets leave j out: so does their bound set.
    if (s->inverse_status[j] == '1') unsweep(q, s->inverse_matrix, s->inverse_status, j);
  }
  for (int32_t j = q.m - 1; j >= first; --j) sweep(q, s->inverse_matrix, s->inverse_status, j, s->tiny_pivot);
  return kSubsetSearchDone;
}

}  // namespace

int32_t search_best_subsets(int32_t print, SubsetSearchState* s, HostObject* manager) {
  Search q{s, s->candidate_count, s->candidate_count + 1, print};
  s->work_done = 0;
  if (const int32_t built = build_scaled_matrix(q); built != kSubsetSearchDone) return built;
  if (q.m * kToleranceUnit >= kLargestBaseTolerance) return kSubsetTooManyCandidates;
  set_tolerances(q);
  sweep_forced(q, print);
  std::copy(s->inverse_matrix, s->inverse_matrix + packed_triangle_count(q.order), s->product_matrix);
  std::memcpy(s->product_status, s->inverse_status, static_cast<size_t>(q.order));
  std::memset(s->product_set, 0, sizeof(uint64_t) * static_cast<size_t>(s->chunk_count));
  for (int32_t k = 0; k < s->forced_count; ++k)
    if (s->product_status[k] == '1') add_subset_bit(s->product_set, s->variable_at[k]);
  if (const int32_t ordered = order_candidates(q); ordered != kSubsetSearchDone) return ordered;
  // The ordering swapped B's positions only: A follows.
  for (int32_t i = 0; i <= q.m; ++i)
    for (int32_t j = 0; j <= i; ++j) {
      const int32_t a = s->variable_at[i], b = s->variable_at[j];
      at(s->product_matrix, i, j) = s->scale[a] * at(s->score_matrix, a, b) * s->scale[b];
    }
  std::memset(s->product_status, '0', static_cast<size_t>(q.order));
  for (int32_t k = 0; k < s->forced_count; ++k)
    if (s->tolerance_level[k] != kUnsweptForced) sweep(q, s->product_matrix, s->product_status, k, 0.0);

  clear_kept_lists(s);
  s->nodes_visited = 0;
  s->work_limit_in_force = s->work_limit > 0 ? s->work_limit : kUnlimitedWork;
  start_progress_clock(&s->clock);
  s->set_aside = s->ordered_count < q.m;
  const int32_t result = search_subtree(q, s->forced_count);
  if ((s->set_aside || s->min_tolerance < s->search_tolerance) && print)
    write_text_line(manager, 0, 'l',
                    host_text_from_message(kCatalogueBestSubsets, kNoteSubsetsSetAside, s->search_tolerance));
  return result;
}
