// The check of proportional hazards for one parameter: the standardised
// score process over the event times and its simulated paths
// (assess_checks.h). With G the multiplier sums of a draw, the simulated
// increment of event record k is G_k a_kj - f_k (A(t_k) B)_j with
// B = V sum_i G_i a_i, the same vector for every k of the draw; it is
// formed once per draw. Every parameter reads the same draws.
#include <algorithm>
#include <cmath>

#include "frontend/procedure_state.h"
#include "frontend/statement_requests.h"
#include "frontend/table_definition.h"
#include "host/host_entries.h"
#include "host/pools.h"
#include "host/table_instance.h"
#include "inference/assess_checks.h"
#include "inference/inference_messages.h"
#include "missing_values.h"
#include "numeric/packed_index.h"
#include "variable_entry.h"

namespace {

// Row positions of the plot data.
constexpr int32_t kTime = 0, kScore = 1, kSim = 2, kTime0 = 3;

class ScoreProcess {
 public:
  ScoreProcess(AssessRun& run, int32_t parameter) : run_(run), s_(run.sample), j_(parameter) {}
  bool run();

 private:
  HostObject* define_plot_data(double* row);
  double residual(int32_t e, int32_t c) const;
  void observed(HostObject* object, double* row);
  void simulate(HostObject* object, double* row);
  void cumulate(double* row, HostObject* object, int32_t draw);

  AssessRun& run_;
  const AssessSample& s_;
  int32_t j_;
  double sd_ = 0;
  double* bins_ = nullptr;     // K: increments at each grid time
  double* sums_ = nullptr;     // p: sum of G a, then B = V (p)
};

// a_ec = z_kc - E_c(t_k) of event record e.
double ScoreProcess::residual(int32_t e, int32_t c) const {
  const int64_t p = s_.p;
  return s_.z[s_.event_record[e] * p + c] - s_.mean[s_.event_group[e] * p + c];
}

// The process from the increments in bins_, scaled, into the rows (and the
// supremum of draw `draw`, 0 for the observed process).
void ScoreProcess::cumulate(double* row, HostObject* object, int32_t draw) {
  const AssessRequest& request = *run_.request;
  double u = 0;
  for (int32_t k = 0; k < run_.time_count; ++k) {
    u += bins_[k];
    const double score = sd_ * u;
    run_.suprema[draw] = std::max(run_.suprema[draw], std::fabs(score));
    if (draw > request.npaths) continue;
    row[draw == 0 ? kTime0 : kTime] = run_.time_grid[k];
    row[kScore] = score;
    emit_table_row(object);
  }
}

void ScoreProcess::observed(HostObject* object, double* row) {
  std::fill(bins_, bins_ + run_.time_count, 0.0);
  for (int32_t e = 0; e < s_.event_count; ++e)
    bins_[run_.grid_index[s_.event_group[e]]] += s_.freq[s_.event_record[e]] * residual(e, j_);
  row[kTime] = make_missing_value(kMissingOrdinary);
  row[kSim] = 0;
  cumulate(row, object, 0);
}

void ScoreProcess::simulate(HostObject* object, double* row) {
  const int32_t p = s_.p;
  const int32_t draws = assess_draw_count(*run_.request);
  double* b = sums_ + p;
  row[kTime0] = make_missing_value(kMissingOrdinary);
  for (int32_t m = 1; m <= draws; ++m) {
    const double* g = draw_multiplier_sums(run_, m);
    std::fill(sums_, sums_ + p, 0.0);
    for (int32_t e = 0; e < s_.event_count; ++e)
      if (g[e] != 0.0)
        for (int32_t c = 0; c < p; ++c) sums_[c] += g[e] * residual(e, c);
    for (int32_t r = 0; r < p; ++r) {
      double sum = 0;
      for (int32_t c = 0; c < p; ++c) sum += run_.covariance[static_cast<int64_t>(r) * p + c] * sums_[c];
      b[r] = sum;
    }
    std::fill(bins_, bins_ + run_.time_count, 0.0);
    const int64_t triangle = packed_triangle_count(p);
    for (int32_t e = 0; e < s_.event_count; ++e) {
      const int32_t group = s_.event_group[e];
      const double* a = s_.information + group * triangle;
      double ab = 0;
      for (int32_t c = 0; c < p; ++c) ab += a[packed_symmetric_index(j_, c)] * b[c];
      bins_[run_.grid_index[group]] += g[e] * residual(e, j_) - s_.multiplier_run[e] * ab;
    }
    row[kSim] = m;
    cumulate(row, object, m);
  }
}

HostObject* ScoreProcess::define_plot_data(double* row) {
  ProcedureState* state = run_.state;
  HostObject* object = nullptr;
  create_table_object(state, &object, "PHPhantom", catalogue_label(kLabelAssessScores));
  const VariableEntry* time = state->model.responses[0].variable;
  const std::string time_label = time->label != nullptr && time->label_length > 0
                                     ? std::string(time->label, static_cast<size_t>(time->label_length))
                                     : std::string(time->name, static_cast<size_t>(time->name_length));
  for (const auto& [name, field] : {std::pair{"Time0", kTime0}, std::pair{"Time", kTime}}) {
    ColumnSpec column{kColumnNumeric, name, &row[field]};
    column.label = literal_label(time_label.c_str());
    add_table_column(object, column);
  }
  ColumnSpec score{kColumnNumeric, "Score", &row[kScore]};
  score.label = catalogue_label(kLabelAssessScore);
  add_table_column(object, score);
  add_table_column(object, ColumnSpec{kColumnNumeric, "Sim", &row[kSim]});
  end_table_columns(object);
  return object;
}

bool ScoreProcess::run() {
  ProcedureState* state = run_.state;
  const AssessRequest& request = *run_.request;
  bins_ = assess_doubles(state, run_.time_count);
  sums_ = assess_doubles(state, 2.0 * s_.p);
  if (bins_ == nullptr || sums_ == nullptr) return false;
  const double variance = run_.covariance[static_cast<int64_t>(j_) * s_.p + j_];
  sd_ = variance > 0 ? std::sqrt(variance) : 0.0;
  std::fill(run_.suprema, run_.suprema + assess_draw_count(request) + 1, 0.0);
  double* row = request.path_buffer;
  HostObject* object = define_plot_data(row);
  char data_name[kInstanceNameBufferSize] = {};
  HostObject* instance = open_plot_data(run_, object, "Quor.Tolma.ProportionalHazards", data_name);
  observed(object, row);
  simulate(object, row);
  end_table_rows(object);
  close_table_instance(state->output_manager, instance);
  const double p_value = supremum_p_value(run_);
  if (request.resample > 0) run_.rows[run_.row_count++] = {j_, run_.suprema[0], p_value};
  request_assess_graph(run_, {"ScoreProcess", kLabelAssessScoreGraph, "Quor.Tolma.Graphics.ScoreProcess"}, data_name,
                       j_, path_subtitle(request.npaths, request.resample, 0), true, p_value);
  pool_free(state->group_pool, bins_);
  pool_free(state->group_pool, sums_);
  return true;
}

}  // namespace

bool build_time_grid(AssessRun& run) {
  const AssessSample& s = run.sample;
  run.time_grid = assess_doubles(run.state, s.group_count);
  run.grid_index = reinterpret_cast<int32_t*>(assess_doubles(run.state, s.group_count / 2.0 + 1));
  if (run.time_grid == nullptr || run.grid_index == nullptr) return false;
  std::copy(s.group_time, s.group_time + s.group_count, run.time_grid);
  std::sort(run.time_grid, run.time_grid + s.group_count);
  // Equal times of different strata are one grid time.
  run.time_count = static_cast<int32_t>(std::unique(run.time_grid, run.time_grid + s.group_count) - run.time_grid);
  for (int32_t g = 0; g < s.group_count; ++g)
    run.grid_index[g] = static_cast<int32_t>(
        std::lower_bound(run.time_grid, run.time_grid + run.time_count, s.group_time[g]) - run.time_grid);
  return true;
}

bool check_proportional_hazards(AssessRun& run, int32_t parameter) {
  ScoreProcess check(run, parameter);
  return check.run();
}
