// The check of functional form of one covariate column: the observed
// cumulative martingale residuals W(x) over the column's distinct values and
// the simulated paths (assess_checks.h). Draw m uses the same multipliers at
// every x, so Sim m is one continuous path, and every column reads the same
// draws.
#include <algorithm>
#include <cmath>
#include <string>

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

class FunctionalForm {
 public:
  FunctionalForm(AssessRun& run, int32_t column) : run_(run), s_(run.sample), j_(column) {}
  bool run();

 private:
  bool build_grid();
  HostObject* define_plot_data(double* row);
  bool below(int32_t record, double x) const;
  void observed_at(double x, double* row);
  void simulate_at(double* row);

  AssessRun& run_;
  const AssessSample& s_;
  int32_t j_;
  double* grid_ = nullptr;
  int32_t grid_count_ = 0;
  double* tolerance_ = nullptr;  // per stratum
  double* below_fraction_ = nullptr;  // per tied group
  double* eta_ = nullptr;        // p, then V eta (p)
  double* terms_ = nullptr;      // per event record, multiplier order
};

double raw_value(const AssessSample& s, int32_t record, int32_t j) {
  return s.z[static_cast<int64_t>(record) * s.p + j] + s.centring[static_cast<int64_t>(s.stratum[record]) * s.p + j];
}

bool FunctionalForm::build_grid() {
  ProcedureState* state = run_.state;
  const int32_t p = s_.p;
  grid_ = assess_doubles(state, s_.record_count);
  tolerance_ = assess_doubles(state, s_.stratum_count);
  below_fraction_ = assess_doubles(state, s_.group_count);
  eta_ = assess_doubles(state, 2.0 * p);
  terms_ = assess_doubles(state, s_.event_count);
  if (grid_ == nullptr || tolerance_ == nullptr || below_fraction_ == nullptr || eta_ == nullptr || terms_ == nullptr)
    return false;
  for (int32_t k = 0; k < s_.record_count; ++k) grid_[k] = raw_value(s_, k, j_);
  std::sort(grid_, grid_ + s_.record_count);
  for (int32_t k = 0; k < s_.record_count; ++k)
    if (grid_count_ == 0 || grid_[k] - grid_[grid_count_ - 1] > kGridTolerance * std::max(1.0, std::fabs(grid_[k])))
      grid_[grid_count_++] = grid_[k];
  // A value counts as at most x when it exceeds x by less than a tolerance
  // relative to the centred range, so that rounding keeps a record at its
  // own grid value.
  for (int32_t s = 0; s < s_.stratum_count; ++s) {
    const double m = s_.centring[static_cast<int64_t>(s) * p + j_];
    tolerance_[s] = 1e-12 * std::max({1.0, std::fabs(grid_[0] - m), std::fabs(grid_[grid_count_ - 1] - m)});
  }
  return true;
}

bool FunctionalForm::below(int32_t record, double x) const {
  const int32_t s = s_.stratum[record];
  const double c = x - s_.centring[static_cast<int64_t>(s) * s_.p + j_];
  return s_.z[static_cast<int64_t>(record) * s_.p + j_] < c + tolerance_[s];
}

// W(x) into row[1], and each event record's term of the simulated process
// into terms_.
void FunctionalForm::observed_at(double x, double* row) {
  const int32_t p = s_.p;
  double* eta = eta_;
  double* v_eta = eta_ + p;
  std::fill(eta, eta + p, 0.0);
  for (int32_t s = 0; s < s_.stratum_count; ++s) {
    double s0x = 0;
    int32_t k = s_.first_record[s];
    // S1x is kept through eta: sum over groups of dL (S1x - S0x E).
    double* s1x = v_eta;
    std::fill(s1x, s1x + p, 0.0);
    for (int32_t g = s_.first_group[s]; g < s_.first_group[s + 1]; ++g) {
      for (; k < s_.group_end[g]; ++k) {
        if (!below(k, x)) continue;
        s0x += s_.risk[k];
        const double* z = s_.z + static_cast<int64_t>(k) * p;
        for (int32_t c = 0; c < p; ++c) s1x[c] += s_.risk[k] * z[c];
      }
      const double inverse = s_.inverse_s0[g];
      below_fraction_[g] = inverse * s0x;
      const double dl = inverse * s_.event_weight[g];
      const double* mean = s_.mean + static_cast<int64_t>(g) * p;
      for (int32_t c = 0; c < p; ++c) eta[c] += dl * (s1x[c] - s0x * mean[c]);
    }
  }
  for (int32_t r = 0; r < p; ++r) {
    double sum = 0;
    for (int32_t c = 0; c < p; ++c) sum += run_.covariance[static_cast<int64_t>(r) * p + c] * eta[c];
    v_eta[r] = sum;
  }
  double residual = 0;
  for (int32_t e = 0; e < s_.event_count; ++e) {
    const int32_t k = s_.event_record[e], g = s_.event_group[e];
    double term = (below(k, x) ? 1.0 : 0.0) - below_fraction_[g];
    residual += s_.freq[k] * term;
    const double* z = s_.z + static_cast<int64_t>(k) * p;
    const double* mean = s_.mean + static_cast<int64_t>(g) * p;
    for (int32_t c = 0; c < p; ++c) term += (mean[c] - z[c]) * v_eta[c];
    terms_[e] = term;
  }
  row[1] = residual;
  run_.suprema[0] = std::max(run_.suprema[0], std::fabs(residual));
}

void FunctionalForm::simulate_at(double* row) {
  const AssessRequest& request = *run_.request;
  const int32_t draws = assess_draw_count(request);
  for (int32_t m = 1; m <= draws; ++m) {
    const double value = dot_product(terms_, draw_multiplier_sums(run_, m), s_.event_count);
    if (m <= request.npaths) row[1 + m] = value;
    run_.suprema[m] = std::max(run_.suprema[m], std::fabs(value));
  }
}

HostObject* FunctionalForm::define_plot_data(double* row) {
  ProcedureState* state = run_.state;
  HostObject* object = nullptr;
  create_table_object(state, &object, "Phantom", catalogue_label(kLabelAssessResiduals));
  ColumnSpec x{kColumnNumeric, "Xvalue", &row[0]};
  const ColumnNameRef& label = state->parameter_labels[j_];
  x.label = literal_label(label.length > 0 ? std::string(label.text, static_cast<size_t>(label.length)).c_str()
                                           : assess_parameter_name(state, j_).c_str());
  add_table_column(object, x);
  ColumnSpec residual{kColumnNumeric, "RResid", &row[1]};
  residual.label = catalogue_label(kLabelAssessResidual);
  add_table_column(object, residual);
  for (int32_t i = 1; i <= run_.request->npaths; ++i) {
    const std::string name = "Sim" + std::to_string(i);
    ColumnSpec path{kColumnNumeric, name.c_str(), &row[1 + i]};
    path.label = host_text_from_message(kCatalogueProcedure, kMessageSimulatedPathLabel, i);
    path.column_template = "Simulation";
    add_table_column(object, path);
  }
  end_table_columns(object);
  return object;
}

bool FunctionalForm::run() {
  if (!build_grid()) return false;
  ProcedureState* state = run_.state;
  const AssessRequest& request = *run_.request;
  double* row = request.path_buffer;
  std::fill(run_.suprema, run_.suprema + assess_draw_count(request) + 1, 0.0);
  HostObject* object = define_plot_data(row);
  char data_name[kInstanceNameBufferSize] = {};
  HostObject* instance = open_plot_data(run_, object, "Quor.Tolma.Phantom", data_name);
  for (int32_t k = 0; k < grid_count_; ++k) {
    std::fill(row, row + 2 + request.npaths, 0.0);
    row[0] = grid_[k];
    observed_at(grid_[k], row);
    simulate_at(row);
    emit_table_row(object);
  }
  end_table_rows(object, kKeyEndRows300);
  close_table_instance(state->output_manager, instance);
  const double p_value = supremum_p_value(run_);
  if (request.resample > 0) run_.rows[run_.row_count++] = {j_, run_.suprema[0], p_value};
  // The panel shows at most eight paths.
  if (request.panel)
    request_assess_graph(run_, {"CumResidPanel", kLabelAssessResidualPanel, "Quor.Tolma.Graphics.CResidualPanel"},
                         data_name, j_, path_subtitle(request.npaths, request.resample, 8), false, p_value);
  request_assess_graph(run_, {"CumulativeResiduals", kLabelAssessResidualGraph, "Quor.Tolma.Graphics.CResidual"},
                       data_name, j_, path_subtitle(request.npaths, request.resample, 0), true, p_value);
  for (double* block : {grid_, tolerance_, below_fraction_, eta_, terms_}) pool_free(state->group_pool, block);
  return true;
}

}  // namespace

bool check_functional_form(AssessRun& run, int32_t column) {
  FunctionalForm check(run, column);
  return check.run();
}
