// The check of functional form of one covariate column: the observed
// cumulative martingale residuals W(x) over the column's distinct values and
// the simulated paths (assess_checks.h). Draw m uses the same multipliers at
// every x, so Sim m is one continuous path, and every column reads the same
// draws.
//
// Each record is placed once: the first grid value at which it counts and
// the first tied group whose risk set holds it. The sums over the risk
// sets' records that count at x then become sums over the records, each
// taken where the grid reaches its value, and a sum over a record's
// groups is one backward pass over its stratum's groups. The records and
// event records are listed in the order of the grid values they join, so
// that the observed process and each run of batches of simulated paths are
// one walk along the grid; they cost the records, the events and the grid
// values (times p), not their products. The draws are made with every other
// check's (assess_draw_blocks.cpp).
#include <algorithm>
#include <atomic>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <new>
#include <utility>

#include "assess/assess_checks.h"
#include "assess/assess_messages.h"
#include "frontend/ground/procedure_state.h"
#include "frontend/ground/statement_requests.h"
#include "frontend/ground/table_definition.h"
#include "host/fit_workers.h"
#include "host/host_entries.h"
#include "host/pools.h"
#include "host/table_instance.h"
#include "vector_clones.h"

namespace {

// Values that differ by less than this share of their size are one grid
// value: the stored values are centred per stratum, and adding the centre
// back can move equal values of different strata apart by a rounding.
constexpr double kGridTolerance = 1e-12;
// Room for "Sim" and the digits of any path number.
constexpr size_t kPathNameSize = 16;

constexpr int32_t kLanes = kDrawLanes;
// How far ahead in the grid's lists of events and records their weights
// and values are fetched.
constexpr int32_t kEventsAhead = 32;
constexpr int32_t kRecordsAhead = 16;
// Grid values a walk takes at a time: each batch's steps and values of
// them (4 KB each) stay in the first-level cache from the passes that form
// them to the one that sums them.
constexpr int32_t kGridTile = 128;
// Batches of draws that walk the grid together (assess_checks.h).
constexpr int32_t kWalkBatches = kBatchesPerSimulation;

struct ValuedRecord {
  double value;
  int32_t record;
};

// The records and event records in the order of the grid values at which
// they start to count (those of a grid value in file order), and the
// walk's V eta(x).
struct GridWalk {
  int32_t grid_count = 0;
  int32_t p = 0;
  int32_t* event_start = nullptr;   // grid_count + 1: grid value i's events are [event_start[i], event_start[i + 1])
  int32_t* events = nullptr;        // event records (multiplier order)
  int32_t* event_bins = nullptr;    // the grid value of each listed event
  int32_t* record_start = nullptr;  // grid_count + 1, likewise for the records in a risk set
  int32_t* record_bins = nullptr;   // the grid value of each listed record
  int32_t* record_groups = nullptr; // the record's first tied group
  double* record_risks = nullptr;   // its risk weight
  double* v_eta = nullptr;          // V eta(x), p per grid value
};

// What one walk of the grid reads of each of its batches: event weights w
// (N x lanes, multiplier order), their groups' H (groups x lanes) and the
// residual sums r (p x lanes; none for the observed process); and what it
// gives: the largest |value| per lane and, where a lane's path pointer is
// not null, its values, one every `path_stride` doubles.
struct WalkBatch {
  const double* event_weights;
  const double* group_weights;
  const double* residual_sums;
  double* paths[kLanes];
  double* largest;
};

// For each lane of each of the K batches, the process at each grid value x,
//   sum over event records e counting at x of w_e
//     - sum over records k counting at x of risk_k H_(first group of k)
//     - sum_c (V eta(x))_c r_c,
// P the number of parameters (0: the observed process, which has no r).
//
// The grid is taken a tile at a time. The events and records of the tile
// add their terms into their grid value's step, every batch's from one
// reading of the lists; then each grid value's steps join the batches'
// running sums and V eta(x) is read once for all the batches, each lane's
// value taking off its products with r_c one after another. The batches'
// running sums and values stay in registers, r is read from the
// first-level cache.
template <int32_t P, int32_t K>
[[gnu::always_inline]] inline void walk_tiles(const GridWalk& walk, const WalkBatch* batches, int64_t path_stride) {
  const int32_t p = P == kAnyParameters ? walk.p : P;
  DrawLanes w[K] = {}, top[K] = {};
  // Each step is set back to zero as it joins its batch's sum, ready for
  // the next tile.
  double steps[K][kGridTile * kLanes] = {}, values[K][kGridTile * kLanes];
  bool with_paths[K];
  for (int32_t b = 0; b < K; ++b)
    with_paths[b] =
        std::any_of(batches[b].paths, batches[b].paths + kLanes, [](const double* path) { return path != nullptr; });
  const int32_t event_end = walk.event_start[walk.grid_count];
  for (int32_t first = 0; first < walk.grid_count; first += kGridTile) {
    const int32_t count = std::min(kGridTile, walk.grid_count - first);
    for (int32_t k = walk.event_start[first]; k < walk.event_start[first + count]; ++k) {
      // The events' weights are read in the grid's order, scattered over
      // megabytes: asking for those a stretch ahead keeps many reads in
      // flight rather than one at a time.
      if (k + kEventsAhead < event_end)
        for (int32_t b = 0; b < K; ++b)
          __builtin_prefetch(batches[b].event_weights + static_cast<int64_t>(walk.events[k + kEventsAhead]) * kLanes);
      const int64_t at = static_cast<int64_t>(walk.event_bins[k] - first) * kLanes;
      const int64_t event = static_cast<int64_t>(walk.events[k]) * kLanes;
      for (int32_t b = 0; b < K; ++b) lanes_at(steps[b] + at) += lanes_at(batches[b].event_weights + event);
    }
    for (int32_t k = walk.record_start[first]; k < walk.record_start[first + count]; ++k) {
      const int64_t at = static_cast<int64_t>(walk.record_bins[k] - first) * kLanes;
      const int64_t group = static_cast<int64_t>(walk.record_groups[k]) * kLanes;
      for (int32_t b = 0; b < K; ++b)
        lanes_at(steps[b] + at) -= walk.record_risks[k] * lanes_at(batches[b].group_weights + group);
    }
    const double* v_eta = walk.v_eta + static_cast<int64_t>(first) * p;
    for (int32_t i = 0; i < count; ++i) {
      DrawLanes value[K];
      for (int32_t b = 0; b < K; ++b) {
        DrawLanesInPlace& step = lanes_at(steps[b] + static_cast<int64_t>(i) * kLanes);
        w[b] += step;
        step = DrawLanes{};
        value[b] = w[b];
      }
      for (int32_t c = 0; c < p; ++c) {
        const double v = v_eta[static_cast<int64_t>(i) * p + c];
        for (int32_t b = 0; b < K; ++b)
          value[b] -= v * lanes_at(batches[b].residual_sums + static_cast<int64_t>(c) * kLanes);
      }
      for (int32_t b = 0; b < K; ++b) {
        keep_largest_absolute(top[b], value[b]);
        if (with_paths[b]) lanes_at(values[b] + static_cast<int64_t>(i) * kLanes) = value[b];
      }
    }
    for (int32_t b = 0; b < K; ++b)
      for (int32_t d = 0; d < kLanes; ++d)
        if (batches[b].paths[d] != nullptr)
          for (int32_t i = 0; i < count; ++i)
            batches[b].paths[d][(first + i) * path_stride] = values[b][static_cast<int64_t>(i) * kLanes + d];
  }
  for (int32_t b = 0; b < K; ++b) lanes_at(batches[b].largest) = top[b];
}

// The walk for the model's number of parameters, unrolled up to
// kUnrolledParameters.
template <int32_t K, int32_t... Counts>
[[gnu::always_inline]] inline void walk_for_parameters(const GridWalk& walk, const WalkBatch* batches,
                                                      int64_t path_stride, std::integer_sequence<int32_t, Counts...>) {
  const bool unrolled =
      ((walk.p == Counts + 1 ? (walk_tiles<Counts + 1, K>(walk, batches, path_stride), true) : false) || ...);
  if (!unrolled) walk_tiles<kAnyParameters, K>(walk, batches, path_stride);
}

// The walk of `batch_count` batches (one, or kWalkBatches), or of the
// observed process (one batch without residual sums).
TOLMA_WIDE_VECTOR_CLONES
void walk_grid(const GridWalk& walk, const WalkBatch* batches, int32_t batch_count, int64_t path_stride) {
  assert(batch_count == 1 || batch_count == kWalkBatches);
  constexpr auto kCounts = std::make_integer_sequence<int32_t, kUnrolledParameters>{};
  if (batches[0].residual_sums == nullptr)
    walk_tiles<0, 1>(walk, batches, path_stride);
  else if (batch_count == 1)
    walk_for_parameters<1>(walk, batches, path_stride, kCounts);
  else
    walk_for_parameters<kWalkBatches>(walk, batches, path_stride, kCounts);
}

// A check is prepared in five steps, so that the checks of several columns
// form their processes on the fit's workers, one thread each, while every
// call of the host stays on the step's own thread: take_work_memory (sized
// by the records), form_observed (the grid, the lists, W), take_grid_memory
// (sized by the grid, which is now known), form_v_eta, release_work.
class FunctionalForm {
 public:
  FunctionalForm(AssessRun& run, int32_t column) : run_(run), s_(run.sample), j_(column) {}
  bool take_work_memory();
  void form_observed();
  bool take_grid_memory();
  void form_v_eta();
  void release_work();
  // The batches of draws from m (draws m .. m + batch_count x lanes - 1
  // that exist).
  void simulate_batches(int32_t m, int32_t batch_count);
  void report();
  ProcedureState* state() const { return run_.state; }

 private:
  void build_grid();
  void place_records();
  void list_by_grid_value();
  HostObject* define_plot_data(double* row);
  bool below(int32_t record, double x) const;
  int32_t first_bin(int32_t record, int32_t near) const;

  AssessRun& run_;
  const AssessSample& s_;
  int32_t j_;
  double* grid_ = nullptr;
  int32_t grid_count_ = 0;
  double* tolerance_ = nullptr;     // per stratum
  GridWalk walk_;
  double* observed_ = nullptr;      // W at each grid value
  double* paths_ = nullptr;         // the first NPATHS draws: per grid value, one value of each
  double* suprema_ = nullptr;       // the observed supremum, then one per draw
  // Work of the preparation only.
  int32_t* record_bin_ = nullptr;   // per record: the first grid value it counts at (grid_count_: none)
  int32_t* record_group_ = nullptr; // per record: the first tied group whose risk set holds it (-1: none)
  ValuedRecord* order_ = nullptr;   // the records by value, then as many for the sort's moves
  double* weights_ = nullptr;       // N x lanes: the events' FREQ in lane 0
  double* group_weights_ = nullptr; // groups x lanes: their H
  double* group_terms_ = nullptr;   // per tied group: dL and dL E summed from the stratum's last group back
  double* eta_ = nullptr;           // p: the running eta(x)
  int32_t* listed_records_ = nullptr;  // the records of the walk's list
  double suprema_observed_ = 0;     // the observed supremum, until suprema_ is taken
};

// The `n` records of `order` by value, equal values in the order they come
// (the records'): a stable radix sort, a byte at a time from the lowest, of
// the values' bits in the order that < gives them (-0 taken as +0), through
// `spare` (room for n) and back; a byte that every value shares is passed
// over.
void sort_by_value(ValuedRecord* order, ValuedRecord* spare, int32_t n) {
  const auto key = [](double value) {
    const uint64_t bits = std::bit_cast<uint64_t>(value == 0.0 ? 0.0 : value);
    return (bits >> 63) != 0 ? ~bits : bits | (uint64_t{1} << 63);
  };
  ValuedRecord* from = order;
  ValuedRecord* to = spare;
  for (int32_t shift = 0; shift < 64; shift += 8) {
    int32_t starts[257] = {};
    for (int32_t k = 0; k < n; ++k) ++starts[((key(from[k].value) >> shift) & 0xff) + 1];
    if (std::any_of(starts + 1, starts + 257, [n](int32_t count) { return count == n; })) continue;
    for (int32_t d = 1; d < 257; ++d) starts[d] += starts[d - 1];
    for (int32_t k = 0; k < n; ++k) to[starts[(key(from[k].value) >> shift) & 0xff]++] = from[k];
    std::swap(from, to);
  }
  if (from != order) std::copy(from, from + n, order);
}

double raw_value(const AssessSample& s, int32_t record, int32_t j) {
  return s.z[static_cast<int64_t>(record) * s.p + j] + s.centring[static_cast<int64_t>(s.stratum[record]) * s.p + j];
}

// Arrays whose size the grid bounds are taken for a grid of every record.
bool FunctionalForm::take_work_memory() {
  ProcedureState* state = run_.state;
  const double records = s_.record_count;
  grid_ = assess_doubles(&state->ledger, records);
  tolerance_ = assess_doubles(&state->ledger, s_.stratum_count);
  record_bin_ = assess_array<int32_t>(&state->ledger, records);
  order_ = assess_array<ValuedRecord>(&state->ledger, 2 * records);
  record_group_ = assess_array<int32_t>(&state->ledger, records);
  walk_.event_start = assess_array<int32_t>(&state->ledger, records + 1);
  walk_.events = assess_array<int32_t>(&state->ledger, s_.event_count);
  walk_.event_bins = assess_array<int32_t>(&state->ledger, s_.event_count);
  walk_.record_start = assess_array<int32_t>(&state->ledger, records + 1);
  walk_.record_bins = assess_array<int32_t>(&state->ledger, records);
  walk_.record_groups = assess_array<int32_t>(&state->ledger, records);
  walk_.record_risks = assess_doubles(&state->ledger, records);
  observed_ = assess_doubles(&state->ledger, records);
  group_terms_ = assess_doubles(&state->ledger, static_cast<double>(s_.group_count) * (s_.p + 1));
  weights_ = assess_doubles(&state->ledger, static_cast<double>(s_.event_count) * kLanes);
  group_weights_ = assess_doubles(&state->ledger, static_cast<double>(s_.group_count) * kLanes);
  eta_ = assess_doubles(&state->ledger, s_.p);
  listed_records_ = assess_array<int32_t>(&state->ledger, records);
  for (const void* block : {static_cast<const void*>(grid_), static_cast<const void*>(tolerance_),
                             static_cast<const void*>(record_bin_), static_cast<const void*>(order_),
                             static_cast<const void*>(record_group_), static_cast<const void*>(walk_.event_start),
                             static_cast<const void*>(walk_.events), static_cast<const void*>(walk_.event_bins),
                             static_cast<const void*>(walk_.record_start), static_cast<const void*>(walk_.record_bins),
                             static_cast<const void*>(walk_.record_groups), static_cast<const void*>(walk_.record_risks),
                             static_cast<const void*>(observed_), static_cast<const void*>(group_terms_),
                             static_cast<const void*>(weights_), static_cast<const void*>(group_weights_),
                             static_cast<const void*>(eta_), static_cast<const void*>(listed_records_)})
    if (block == nullptr) return false;
  return true;
}

// The records sorted by their value: the grid is read off in one pass,
// and each record notes the grid value its own value joined.
void FunctionalForm::build_grid() {
  const int32_t p = s_.p;
  ValuedRecord* order = order_;
  for (int32_t k = 0; k < s_.record_count; ++k) order[k] = {raw_value(s_, k, j_), k};
  sort_by_value(order, order + s_.record_count, s_.record_count);
  for (int32_t k = 0; k < s_.record_count; ++k) {
    const double value = order[k].value;
    if (grid_count_ == 0 || value - grid_[grid_count_ - 1] > kGridTolerance * std::max(1.0, std::fabs(value)))
      grid_[grid_count_++] = value;
    record_bin_[order[k].record] = grid_count_ - 1;
  }
  // A value counts as at most x when it exceeds x by less than a tolerance
  // relative to the centred range, so that rounding keeps a record at its
  // own grid value.
  for (int32_t s = 0; s < s_.stratum_count; ++s) {
    const double m = s_.centring[static_cast<int64_t>(s) * p + j_];
    tolerance_[s] = 1e-12 * std::max({1.0, std::fabs(grid_[0] - m), std::fabs(grid_[grid_count_ - 1] - m)});
  }
  walk_.grid_count = grid_count_;
  walk_.p = p;
}

// The paths and V eta(x), sized by the grid; the work that W alone needed
// goes.
bool FunctionalForm::take_grid_memory() {
  ProcedureState* state = run_.state;
  for (void* block : {static_cast<void*>(order_), static_cast<void*>(weights_), static_cast<void*>(group_weights_)})
    pool_free(state->ledger.group_pool, block);
  order_ = nullptr;
  weights_ = group_weights_ = nullptr;
  // One block (see simulate_draws): V eta, the paths, the suprema.
  const double v_eta = static_cast<double>(grid_count_) * s_.p;
  const double paths = static_cast<double>(grid_count_) * run_.request->npaths;
  walk_.v_eta = assess_doubles(&state->ledger, v_eta + paths + assess_draw_count(*run_.request) + 1.0);
  if (walk_.v_eta == nullptr) return false;
  paths_ = walk_.v_eta + static_cast<int64_t>(v_eta);
  suprema_ = paths_ + static_cast<int64_t>(paths);
  return true;
}

bool FunctionalForm::below(int32_t record, double x) const {
  const int32_t s = s_.stratum[record];
  const double c = x - s_.centring[static_cast<int64_t>(s) * s_.p + j_];
  return s_.z[static_cast<int64_t>(record) * s_.p + j_] < c + tolerance_[s];
}

// The first grid value at which `record` counts (below() holds from there
// on, the grid ascending), searched out from `near`, the grid value its own
// value joined, with steps that double: the answer lies within a rounding
// of it, so a few comparisons place the record.
int32_t FunctionalForm::first_bin(int32_t record, int32_t near) const {
  const auto counts = [&](double x) { return below(record, x); };
  int64_t low = near, high = near, step = 1;
  while (low > 0 && counts(grid_[low - 1])) {
    high = low;
    low = std::max<int64_t>(0, low - step);
    step *= 2;
  }
  while (high < grid_count_ && !counts(grid_[high])) {
    low = high + 1;
    high = std::min<int64_t>(grid_count_, high + step);
    step *= 2;
  }
  const double* first = std::partition_point(grid_ + low, grid_ + high, [&](double x) { return !counts(x); });
  return static_cast<int32_t>(first - grid_);
}

// A record counts at every grid value from its bin on, and belongs to the
// risk sets of its stratum's tied groups from the first whose records reach
// past it.
void FunctionalForm::place_records() {
  for (int32_t k = 0; k < s_.record_count; ++k) record_bin_[k] = first_bin(k, record_bin_[k]);
  for (int32_t s = 0; s < s_.stratum_count; ++s) {
    int32_t g = s_.first_group[s];
    for (int32_t k = s_.first_record[s]; k < s_.first_record[s + 1]; ++k) {
      while (g < s_.first_group[s + 1] && s_.group_end[g] <= k) ++g;
      record_group_[k] = g < s_.first_group[s + 1] ? g : -1;
    }
  }
}

// The event records, and the records in some risk set, that count at some
// grid value, listed by the grid value they start at (a counting sort: the
// starts hold each value's count, then its first place, then its end, and
// are moved back one).
void FunctionalForm::list_by_grid_value() {
  int32_t* event_start = walk_.event_start;
  int32_t* record_start = walk_.record_start;
  for (int32_t e = 0; e < s_.event_count; ++e) {
    const int32_t bin = record_bin_[s_.event_record[e]];
    if (bin < grid_count_) ++event_start[bin + 1];
  }
  for (int32_t k = 0; k < s_.record_count; ++k)
    if (record_group_[k] >= 0 && record_bin_[k] < grid_count_) ++record_start[record_bin_[k] + 1];
  for (int32_t i = 0; i < grid_count_; ++i) {
    event_start[i + 1] += event_start[i];
    record_start[i + 1] += record_start[i];
  }
  for (int32_t e = 0; e < s_.event_count; ++e) {
    const int32_t bin = record_bin_[s_.event_record[e]];
    if (bin >= grid_count_) continue;
    walk_.event_bins[event_start[bin]] = bin;
    walk_.events[event_start[bin]++] = e;
  }
  for (int32_t k = 0; k < s_.record_count; ++k) {
    if (record_group_[k] < 0 || record_bin_[k] == grid_count_) continue;
    const int32_t place = record_start[record_bin_[k]]++;
    listed_records_[place] = k;
    walk_.record_bins[place] = record_bin_[k];
    walk_.record_groups[place] = record_group_[k];
    walk_.record_risks[place] = s_.risk[k];
  }
  for (int32_t i = grid_count_; i > 0; --i) {
    event_start[i] = event_start[i - 1];
    record_start[i] = record_start[i - 1];
  }
  event_start[0] = record_start[0] = 0;
}

// W at each grid value, from the events' own FREQ (lane 0 of the walk; the
// other lanes weigh nothing), after the grid and the lists; and the
// groups' dL_g and dL_g E_g summed from the stratum's last group back (D
// and C of every record of the group's first, for V eta).
void FunctionalForm::form_observed() {
  build_grid();
  place_records();
  list_by_grid_value();
  const int32_t p = s_.p;
  for (int32_t e = 0; e < s_.event_count; ++e) weights_[static_cast<int64_t>(e) * kLanes] = s_.freq[s_.event_record[e]];
  cumulate_group_weights(s_, weights_, group_weights_);
  double largest[kLanes];
  WalkBatch observed{weights_, group_weights_, nullptr, {observed_}, largest};
  walk_grid(walk_, &observed, 1, 1);
  suprema_observed_ = largest[0];
  double* sums = group_terms_;
  for (int32_t s = 0; s < s_.stratum_count; ++s)
    for (int32_t g = s_.first_group[s + 1] - 1; g >= s_.first_group[s]; --g) {
      double* row = sums + static_cast<int64_t>(g) * (p + 1);
      const double dl = s_.inverse_s0[g] * s_.event_weight[g];
      const double* mean = s_.mean + static_cast<int64_t>(g) * p;
      const double* later = g + 1 < s_.first_group[s + 1] ? row + p + 1 : nullptr;
      row[0] = dl + (later != nullptr ? later[0] : 0.0);
      for (int32_t c = 0; c < p; ++c) row[1 + c] = dl * mean[c] + (later != nullptr ? later[1 + c] : 0.0);
    }
}

// V eta(x) at each grid value, with
//   eta(x) = sum_g dL_g (S1x(g) - S0x(g) E_g)
//          = sum over records k counting at x of risk_k (z_k D_k - C_k),
// D_k and C_k the sums of dL_g and dL_g E_g over the groups whose risk set
// holds k (dL_g = d_g / S0(g)): the records taken in the grid's order, eta
// runs along with them.
void FunctionalForm::form_v_eta() {
  const int32_t p = s_.p;
  suprema_[0] = suprema_observed_;
  double* eta = eta_;
  const int32_t listed = walk_.record_start[grid_count_];
  for (int32_t i = 0; i < grid_count_; ++i) {
    for (int32_t k = walk_.record_start[i]; k < walk_.record_start[i + 1]; ++k) {
      // The records' values are read in the grid's order, scattered over
      // the sample: those a stretch ahead are asked for meanwhile.
      if (k + kRecordsAhead < listed)
        __builtin_prefetch(s_.z + static_cast<int64_t>(listed_records_[k + kRecordsAhead]) * p);
      const int32_t record = listed_records_[k];
      const double* row = group_terms_ + static_cast<int64_t>(walk_.record_groups[k]) * (p + 1);
      const double* z = s_.z + static_cast<int64_t>(record) * p;
      for (int32_t c = 0; c < p; ++c) eta[c] += walk_.record_risks[k] * (z[c] * row[0] - row[1 + c]);
    }
    double* v_eta = walk_.v_eta + static_cast<int64_t>(i) * p;
    for (int32_t r = 0; r < p; ++r) {
      double sum = 0;
      for (int32_t c = 0; c < p; ++c) sum += run_.covariance[static_cast<int64_t>(r) * p + c] * eta[c];
      v_eta[r] = sum;
    }
  }
}

void FunctionalForm::release_work() {
  for (void* block : {static_cast<void*>(record_bin_), static_cast<void*>(record_group_), static_cast<void*>(eta_),
                      static_cast<void*>(listed_records_), static_cast<void*>(group_terms_)})
    pool_free(run_.state->ledger.group_pool, block);
  record_bin_ = record_group_ = listed_records_ = nullptr;
  eta_ = group_terms_ = nullptr;
}

// W~(x) = sum_e G_e [I(e counts at x) - S0x/S0 (t_e)] + c' V eta(x),
// c = sum_e G_e (E(t_e) - z_e) = -sum_e G_e a_e: one walk of the grid for
// the batches' lanes; the sums, c and the groups' H are the batches',
// which every column shares.
void FunctionalForm::simulate_batches(int32_t m, int32_t batch_count) {
  WalkBatch batches[kWalkBatches] = {};
  double largest[kWalkBatches][kLanes];
  for (int32_t b = 0; b < batch_count; ++b) {
    const int32_t first = m + b * kLanes;
    batches[b] = {draw_multiplier_sums(run_, first), draw_group_weights(run_, first), draw_residual_sum(run_, first),
                  {}, largest[b]};
    for (int32_t d = 0; d < batch_paths(run_, first); ++d) batches[b].paths[d] = paths_ + (first + d - 1);
  }
  // A run shorter than kWalkBatches walks its batches one at a time.
  if (batch_count == kWalkBatches)
    walk_grid(walk_, batches, batch_count, run_.request->npaths);
  else
    for (int32_t b = 0; b < batch_count; ++b) walk_grid(walk_, batches + b, 1, run_.request->npaths);
  for (int32_t b = 0; b < batch_count; ++b) {
    const int32_t first = m + b * kLanes;
    std::copy(largest[b], largest[b] + batch_draws(run_, first), suprema_ + first);
  }
}

HostObject* FunctionalForm::define_plot_data(double* row) {
  ProcedureState* state = run_.state;
  HostObject* object = nullptr;
  create_table_object(&state->output, &object, "Phantom", catalogue_label(kLabelAssessResiduals));
  ColumnSpec x{kColumnNumeric, "Xvalue", &row[0]};
  const ColumnNameRef& label = state->design.parameter_labels[j_];
  const ColumnNameRef shown = label.length > 0 ? label : assess_parameter_name(&state->design, j_);
  x.label = literal_label(shown.text, shown.length);
  add_table_column(object, x);
  ColumnSpec residual{kColumnNumeric, "RResid", &row[1]};
  residual.label =
      catalogue_label(run_.request->rresid_option > 0 ? kLabelAssessResidualSum : kLabelAssessResidual);
  add_table_column(object, residual);
  for (int32_t i = 1; i <= run_.request->npaths; ++i) {
    char name[kPathNameSize];
    std::snprintf(name, sizeof name, "Sim%d", i);
    ColumnSpec path{kColumnNumeric, name, &row[1 + i]};
    path.label = host_text_from_message(kCatalogueProcedure, kMessageSimulatedPathLabel, i);
    path.column_template = "Simulation";
    add_table_column(object, path);
  }
  end_table_columns(object);
  return object;
}

void FunctionalForm::report() {
  ProcedureState* state = run_.state;
  const AssessRequest& request = *run_.request;
  double* row = request.path_buffer;
  HostObject* object = define_plot_data(row);
  char data_name[kInstanceNameBufferSize] = {};
  HostObject* instance = open_plot_data(run_, object, "Quor.Tolma.Phantom", data_name);
  for (int32_t i = 0; i < grid_count_; ++i) {
    row[0] = grid_[i];
    row[1] = observed_[i];
    std::copy_n(paths_ + static_cast<int64_t>(i) * request.npaths, request.npaths, row + 2);
    emit_table_row(object);
  }
  end_table_rows(object, kKeyEndRows300);
  close_table_instance(state->output.output_manager, instance);
  const double p_value = supremum_p_value(run_, suprema_);
  if (request.resample > 0) run_.rows[run_.row_count++] = {j_, suprema_[0], p_value};
  // The panel shows at most eight paths.
  if (request.panel)
    request_assess_graph(run_, {"CumResidPanel", kLabelAssessResidualPanel, "Quor.Tolma.Graphics.CResidualPanel"},
                         data_name, j_, path_subtitle(request.npaths, request.resample, 8), false, p_value);
  request_assess_graph(run_, {"CumulativeResiduals", kLabelAssessResidualGraph, "Quor.Tolma.Graphics.CResidual"},
                       data_name, j_, path_subtitle(request.npaths, request.resample, 0), true, p_value);
  for (void* block : {static_cast<void*>(grid_), static_cast<void*>(tolerance_), static_cast<void*>(walk_.event_start),
                      static_cast<void*>(walk_.events), static_cast<void*>(walk_.event_bins),
                      static_cast<void*>(walk_.record_start), static_cast<void*>(walk_.record_bins),
                      static_cast<void*>(walk_.record_groups), static_cast<void*>(walk_.record_risks),
                      static_cast<void*>(walk_.v_eta), static_cast<void*>(observed_)})
    pool_free(state->ledger.group_pool, block);
}

}  // namespace

bool prepare_functional_form(AssessRun& run, int32_t column, AssessDrawTask* task) {
  auto* place = assess_array<FunctionalForm>(&run.state->ledger, 1);
  if (place == nullptr) return false;
  auto* check = new (place) FunctionalForm(run, column);
  *task = {[](void* c, int32_t m, int32_t batch_count, double*) {
             static_cast<FunctionalForm*>(c)->simulate_batches(m, batch_count);
           },
           [](void* c) {
             auto* check = static_cast<FunctionalForm*>(c);
             check->report();
             pool_free(check->state()->ledger.group_pool, check);
           },
           check, 0};
  return check->take_work_memory();
}

namespace {

struct FormJob {
  const AssessDrawTask* tasks;
  int32_t count;
  void (FunctionalForm::*step)();
  std::atomic<int32_t> next;
};

void form_claimed_checks(SharedFitWork& share) {
  auto& job = *static_cast<FormJob*>(share.job);
  for (int32_t t; (t = job.next.fetch_add(1)) < job.count;) (static_cast<FunctionalForm*>(job.tasks[t].check)->*job.step)();
}

// One step of every check, the checks shared among the fit's workers.
void form_checks(AssessRun& run, const AssessDrawTask* tasks, int32_t count, void (FunctionalForm::*step)()) {
  FormJob job{tasks, count, step, {0}};
  share_fit_work(&run.state->fit.fit_workers, run.state->ledger.step_pool, &form_claimed_checks, &job, helpers_for_items(count));
}

}  // namespace

bool form_functional_forms(AssessRun& run, const AssessDrawTask* tasks, int32_t count) {
  form_checks(run, tasks, count, &FunctionalForm::form_observed);
  for (int32_t t = 0; t < count; ++t)
    if (!static_cast<FunctionalForm*>(tasks[t].check)->take_grid_memory()) return false;
  form_checks(run, tasks, count, &FunctionalForm::form_v_eta);
  for (int32_t t = 0; t < count; ++t) static_cast<FunctionalForm*>(tasks[t].check)->release_work();
  return true;
}
