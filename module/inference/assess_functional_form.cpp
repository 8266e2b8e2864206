// The check of functional form of one covariate column: the observed
// cumulative martingale residuals W(x) over the column's distinct values and
// the simulated paths (assess_checks.h). Draw m uses the same multipliers at
// every x, so Sim m is one continuous path, and every column reads the same
// draws.
//
// Each record is placed once: the first grid value at which it counts and
// the first tied group whose risk set holds it. The sums over the risk
// sets' records that count at x then become sums over the records, each
// added to its grid value's bin and cumulated over the grid, and a sum over
// a record's groups is one backward pass over its stratum's groups. The
// observed process and every simulated path thus cost the records, the
// events and the grid values (times p), not their products; the draws are
// made with every other check's (assess_draw_blocks.cpp).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

#include "frontend/procedure_state.h"
#include "frontend/statement_requests.h"
#include "frontend/table_definition.h"
#include "host/host_entries.h"
#include "host/pools.h"
#include "host/table_instance.h"
#include "inference/assess_checks.h"
#include "inference/inference_messages.h"
#include "numeric/vector_kernels.h"

namespace {

// Values that differ by less than this share of their size are one grid
// value: the stored values are centred per stratum, and adding the centre
// back can move equal values of different strata apart by a rounding.
constexpr double kGridTolerance = 1e-12;
// Room for "Sim" and the digits of any path number.
constexpr size_t kPathNameSize = 16;

struct ValuedRecord {
  double value;
  int32_t record;
};

class FunctionalForm {
 public:
  FunctionalForm(AssessRun& run, int32_t column) : run_(run), s_(run.sample), j_(column) {}
  bool prepare();
  // Draw m (1 .. draws) with `scratch` of scratch_doubles().
  void simulate_draw(int32_t m, double* scratch);
  void report();
  int64_t scratch_doubles() const { return grid_count_ + 1 + s_.p; }
  ProcedureState* state() const { return run_.state; }

 private:
  bool build_grid();
  bool allocate();
  void place_records();
  HostObject* define_plot_data(double* row);
  bool below(int32_t record, double x) const;
  int32_t first_bin(int32_t record, int32_t near) const;
  // The increments of sum over event records e of w_e [I(record e counts
  // at x) - S0x/S0 (t_e)] at each grid value (`bins`, grid_count_), for
  // weights w_e in multiplier order, with the groups' H for them.
  void bin_process(const double* event_weights, const double* group_weights, double* bins) const;
  void observe(double* scratch);

  AssessRun& run_;
  const AssessSample& s_;
  int32_t j_;
  double* grid_ = nullptr;
  int32_t grid_count_ = 0;
  double* tolerance_ = nullptr;     // per stratum
  int32_t* record_bin_ = nullptr;   // per record: the first grid value it counts at (grid_count_: none)
  int32_t* record_group_ = nullptr; // per record: the first tied group whose risk set holds it (-1: none)
  int32_t* event_bin_ = nullptr;    // per event record: its record's bin
  double* observed_ = nullptr;      // W at each grid value
  double* group_terms_ = nullptr;   // per tied group: dL and dL E summed from the stratum's last group back
  double* v_eta_ = nullptr;         // V eta(x), p per grid value
  double* paths_ = nullptr;         // the first NPATHS draws, grid_count_ values each
  double* suprema_ = nullptr;       // the observed supremum, then one per draw
};

double raw_value(const AssessSample& s, int32_t record, int32_t j) {
  return s.z[static_cast<int64_t>(record) * s.p + j] + s.centring[static_cast<int64_t>(s.stratum[record]) * s.p + j];
}

// The records sorted by their value: the grid is read off in one pass,
// and each record notes the grid value its own value joined.
bool FunctionalForm::build_grid() {
  ProcedureState* state = run_.state;
  const int32_t p = s_.p;
  grid_ = assess_doubles(state, s_.record_count);
  tolerance_ = assess_doubles(state, s_.stratum_count);
  record_bin_ = assess_array<int32_t>(state, s_.record_count);
  auto* order = assess_array<ValuedRecord>(state, s_.record_count);
  if (grid_ == nullptr || tolerance_ == nullptr || record_bin_ == nullptr || order == nullptr) {
    if (order != nullptr) pool_free(state->group_pool, order);
    return false;
  }
  for (int32_t k = 0; k < s_.record_count; ++k) order[k] = {raw_value(s_, k, j_), k};
  std::sort(order, order + s_.record_count, [](const ValuedRecord& a, const ValuedRecord& b) {
    return a.value < b.value || (a.value == b.value && a.record < b.record);
  });
  for (int32_t k = 0; k < s_.record_count; ++k) {
    const double value = order[k].value;
    if (grid_count_ == 0 || value - grid_[grid_count_ - 1] > kGridTolerance * std::max(1.0, std::fabs(value)))
      grid_[grid_count_++] = value;
    record_bin_[order[k].record] = grid_count_ - 1;
  }
  pool_free(state->group_pool, order);
  // A value counts as at most x when it exceeds x by less than a tolerance
  // relative to the centred range, so that rounding keeps a record at its
  // own grid value.
  for (int32_t s = 0; s < s_.stratum_count; ++s) {
    const double m = s_.centring[static_cast<int64_t>(s) * p + j_];
    tolerance_[s] = 1e-12 * std::max({1.0, std::fabs(grid_[0] - m), std::fabs(grid_[grid_count_ - 1] - m)});
  }
  return true;
}

bool FunctionalForm::allocate() {
  ProcedureState* state = run_.state;
  record_group_ = assess_array<int32_t>(state, s_.record_count);
  event_bin_ = assess_array<int32_t>(state, s_.event_count);
  observed_ = assess_doubles(state, grid_count_);
  group_terms_ = assess_doubles(state, static_cast<double>(s_.group_count) * (s_.p + 1));
  v_eta_ = assess_doubles(state, static_cast<double>(grid_count_) * s_.p);
  paths_ = assess_doubles(state, static_cast<double>(grid_count_) * run_.request->npaths);
  suprema_ = assess_doubles(state, assess_draw_count(*run_.request) + 1.0);
  return record_group_ != nullptr && event_bin_ != nullptr && observed_ != nullptr &&
         group_terms_ != nullptr &&
         v_eta_ != nullptr && paths_ != nullptr && suprema_ != nullptr;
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
  for (int32_t e = 0; e < s_.event_count; ++e) event_bin_[e] = record_bin_[s_.event_record[e]];
  for (int32_t s = 0; s < s_.stratum_count; ++s) {
    int32_t g = s_.first_group[s];
    for (int32_t k = s_.first_record[s]; k < s_.first_record[s + 1]; ++k) {
      while (g < s_.first_group[s + 1] && s_.group_end[g] <= k) ++g;
      record_group_[k] = g < s_.first_group[s + 1] ? g : -1;
    }
  }
}

// With F_g = sum of w_e over the events of group g, the fraction term sums
// to sum_g F_g S0x(g) / S0(g) = sum over records k counting at x of
// risk_k H_k, H_k = sum over the groups whose risk set holds k of F_g / S0,
// the H of k's first group (cumulate_group_weights).
void FunctionalForm::bin_process(const double* event_weights, const double* group_weights, double* bins) const {
  std::fill(bins, bins + grid_count_ + 1, 0.0);
  for (int32_t e = 0; e < s_.event_count; ++e) bins[event_bin_[e]] += event_weights[e];
  for (int32_t k = 0; k < s_.record_count; ++k)
    if (record_group_[k] >= 0) bins[record_bin_[k]] -= s_.risk[k] * group_weights[record_group_[k]];
}

// W at each grid value, and V eta(x) with
//   eta(x) = sum_g dL_g (S1x(g) - S0x(g) E_g)
//          = sum over records k counting at x of risk_k (z_k D_k - C_k),
// D_k and C_k the sums of dL_g and dL_g E_g over the groups whose risk set
// holds k (dL_g = d_g / S0(g)).
void FunctionalForm::observe(double* scratch) {
  const int32_t p = s_.p;
  double* group_weights = scratch;
  double* bins = group_weights + s_.group_count;
  double* weights = bins + grid_count_ + 1;
  for (int32_t e = 0; e < s_.event_count; ++e) weights[e] = s_.freq[s_.event_record[e]];
  cumulate_group_weights(s_, weights, group_weights);
  bin_process(weights, group_weights, bins);
  double w = 0;
  for (int32_t i = 0; i < grid_count_; ++i) {
    w += bins[i];
    observed_[i] = w;
  }
  // The groups' dL_g and dL_g E_g summed from the stratum's last group
  // back: D and C of every record of the group's first.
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
  std::fill(v_eta_, v_eta_ + static_cast<int64_t>(grid_count_) * p, 0.0);
  for (int32_t k = 0; k < s_.record_count; ++k) {
    if (record_group_[k] < 0 || record_bin_[k] == grid_count_) continue;
    const double* row = sums + static_cast<int64_t>(record_group_[k]) * (p + 1);
    const double* z = s_.z + static_cast<int64_t>(k) * p;
    double* eta = v_eta_ + static_cast<int64_t>(record_bin_[k]) * p;
    for (int32_t c = 0; c < p; ++c) eta[c] += s_.risk[k] * (z[c] * row[0] - row[1 + c]);
  }
  // Cumulated over the grid, then each row taken through V.
  double* eta = scratch;  // p, the running eta(x)
  std::fill(eta, eta + p, 0.0);
  for (int32_t i = 0; i < grid_count_; ++i) {
    double* row = v_eta_ + static_cast<int64_t>(i) * p;
    for (int32_t c = 0; c < p; ++c) eta[c] += row[c];
    for (int32_t r = 0; r < p; ++r) {
      double sum = 0;
      for (int32_t c = 0; c < p; ++c) sum += run_.covariance[static_cast<int64_t>(r) * p + c] * eta[c];
      row[r] = sum;
    }
  }
  double largest = 0;
  for (int32_t i = 0; i < grid_count_; ++i) largest = std::max(largest, std::fabs(observed_[i]));
  suprema_[0] = largest;
}

// W~(x) = sum_e G_e [I(e counts at x) - S0x/S0 (t_e)] + c' V eta(x),
// c = sum_e G_e (E(t_e) - z_e) = -sum_e G_e a_e: the process binned as the
// observed one, cumulated over the grid; c and the groups' H are the
// draw's, which every column shares.
void FunctionalForm::simulate_draw(int32_t m, double* scratch) {
  const int32_t p = s_.p;
  double* bins = scratch;
  double* c = bins + grid_count_ + 1;
  const double* g = draw_multiplier_sums(run_, m);
  bin_process(g, draw_group_weights(run_, m), bins);
  const double* residual_sum = draw_residual_sum(run_, m);
  for (int32_t r = 0; r < p; ++r) c[r] = -residual_sum[r];
  double* path = m <= run_.request->npaths ? paths_ + static_cast<int64_t>(m - 1) * grid_count_ : nullptr;
  double w = 0, largest = 0;
  for (int32_t i = 0; i < grid_count_; ++i) {
    w += bins[i];
    const double value = w + dot_product(c, v_eta_ + static_cast<int64_t>(i) * p, p);
    if (path != nullptr) path[i] = value;
    largest = std::max(largest, std::fabs(value));
  }
  suprema_[m] = largest;
}

HostObject* FunctionalForm::define_plot_data(double* row) {
  ProcedureState* state = run_.state;
  HostObject* object = nullptr;
  create_table_object(state, &object, "Phantom", catalogue_label(kLabelAssessResiduals));
  ColumnSpec x{kColumnNumeric, "Xvalue", &row[0]};
  const ColumnNameRef& label = state->parameter_labels[j_];
  const ColumnNameRef shown = label.length > 0 ? label : assess_parameter_name(state, j_);
  x.label = literal_label(shown.text, shown.length);
  add_table_column(object, x);
  ColumnSpec residual{kColumnNumeric, "RResid", &row[1]};
  residual.label = catalogue_label(kLabelAssessResidual);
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

bool FunctionalForm::prepare() {
  if (!build_grid() || !allocate()) return false;
  // The groups' H, the bins and the events' weights; eta takes the first
  // p doubles later.
  double* scratch = assess_doubles(run_.state, static_cast<double>(s_.group_count) + grid_count_ + 1 + s_.event_count + s_.p);
  if (scratch == nullptr) return false;
  place_records();
  observe(scratch);
  pool_free(run_.state->group_pool, scratch);
  return true;
}

void FunctionalForm::report() {
  ProcedureState* state = run_.state;
  const AssessRequest& request = *run_.request;
  double* row = request.path_buffer;
  HostObject* object = define_plot_data(row);
  char data_name[kInstanceNameBufferSize] = {};
  HostObject* instance = open_plot_data(run_, object, "Quor.Tolma.Phantom", data_name);
  for (int32_t i = 0; i < grid_count_; ++i) {
    std::fill(row, row + 2 + request.npaths, 0.0);
    row[0] = grid_[i];
    row[1] = observed_[i];
    for (int32_t m = 1; m <= std::min(request.npaths, assess_draw_count(request)); ++m)
      row[1 + m] = paths_[static_cast<int64_t>(m - 1) * grid_count_ + i];
    emit_table_row(object);
  }
  end_table_rows(object, kKeyEndRows300);
  close_table_instance(state->output_manager, instance);
  const double p_value = supremum_p_value(run_, suprema_);
  if (request.resample > 0) run_.rows[run_.row_count++] = {j_, suprema_[0], p_value};
  // The panel shows at most eight paths.
  if (request.panel)
    request_assess_graph(run_, {"CumResidPanel", kLabelAssessResidualPanel, "Quor.Tolma.Graphics.CResidualPanel"},
                         data_name, j_, path_subtitle(request.npaths, request.resample, 8), false, p_value);
  request_assess_graph(run_, {"CumulativeResiduals", kLabelAssessResidualGraph, "Quor.Tolma.Graphics.CResidual"},
                       data_name, j_, path_subtitle(request.npaths, request.resample, 0), true, p_value);
  for (void* block : {static_cast<void*>(grid_), static_cast<void*>(tolerance_), static_cast<void*>(record_bin_),
                      static_cast<void*>(record_group_), static_cast<void*>(event_bin_), static_cast<void*>(observed_),
                      static_cast<void*>(group_terms_), static_cast<void*>(v_eta_), static_cast<void*>(paths_),
                      static_cast<void*>(suprema_)})
    pool_free(state->group_pool, block);
}

}  // namespace

bool prepare_functional_form(AssessRun& run, int32_t column, AssessDrawTask* task) {
  auto* place = assess_array<FunctionalForm>(run.state, 1);
  if (place == nullptr) return false;
  auto* check = new (place) FunctionalForm(run, column);
  if (!check->prepare()) return false;
  *task = {[](void* c, int32_t m, double* scratch) { static_cast<FunctionalForm*>(c)->simulate_draw(m, scratch); },
           [](void* c) {
             auto* check = static_cast<FunctionalForm*>(c);
             check->report();
             pool_free(check->state()->group_pool, check);
           },
           check, check->scratch_doubles()};
  return true;
}
