// The checks of proportional hazards, one per parameter: the standardised
// score process over the event times and its simulated paths
// (assess_checks.h). With G the multiplier sums of a draw, the simulated
// increment of event record k is G_k a_kj - f_k (A(t_k) B)_j with
// B = V sum_i G_i a_i, the same vector for every k of the draw and for
// every parameter. Summed over a tied group's events, the increments are
// the group's part of sum_i G_i a_i less F_g (A(t_g) B)_j: that part, for
// every parameter at once, and B are formed once per batch in the pass
// over the events that makes sum_i G_i a_i (assess_draw_blocks.cpp), so a
// parameter's paths cost its groups and times, not its events.
#include <algorithm>
#include <cmath>
#include <new>

#include "frontend/ground/procedure_state.h"
#include "frontend/ground/statement_requests.h"
#include "frontend/ground/table_definition.h"
#include "host/host_entries.h"
#include "host/pools.h"
#include "host/table_instance.h"
#include "assess/assess_checks.h"
#include "assess/assess_messages.h"
#include "missing_values.h"
#include "packed_index.h"
#include "variable_entry.h"
#include "vector_clones.h"

namespace {

constexpr int32_t kLanes = kDrawLanes;

// Row positions of the plot data.
constexpr int32_t kTime = 0, kScore = 1, kSim = 2, kTime0 = 3;

class ScoreProcess {
 public:
  ScoreProcess(AssessRun& run, int32_t parameter) : run_(run), s_(run.sample), j_(parameter) {}
  bool prepare();
  // The batch of draws from m (draws m .. m + lanes - 1 that exist), with
  // scratch_doubles() of scratch.
  void simulate_batch(int32_t m, double* scratch);
  int64_t scratch_doubles() const { return static_cast<int64_t>(run_.time_count) * kLanes; }
  void report();
  ProcedureState* state() const { return run_.state; }

 private:
  HostObject* define_plot_data(double* row);
  void emit_process(HostObject* object, double* row, const double* process, int32_t draw);

  AssessRun& run_;
  const AssessSample& s_;
  int32_t j_;
  double sd_ = 0;
  double* paths_ = nullptr;    // 1 + NPATHS processes: the observed, then the paths
  double* suprema_ = nullptr;  // the observed supremum, then one per draw
  double* information_row_ = nullptr;  // per tied group: row j of A(t), p values
};

void ScoreProcess::emit_process(HostObject* object, double* row, const double* process, int32_t draw) {
  for (int32_t k = 0; k < run_.time_count; ++k) {
    row[draw == 0 ? kTime0 : kTime] = run_.time_grid[k];
    row[kScore] = process[k];
    emit_table_row(object);
  }
}

void ScoreProcess::simulate_batch(int32_t m, double* scratch) {
  const int32_t draws = batch_draws(run_, m), path_lanes = batch_paths(run_, m);
  double* paths[kLanes] = {};
  for (int32_t d = 0; d < path_lanes; ++d) paths[d] = paths_ + static_cast<int64_t>(m + d) * run_.time_count;
  const ScoreLanes walk{&s_, j_, run_.grid_index, run_.time_count, information_row_, run_.group_multipliers, sd_};
  double largest[kLanes];
  walk_score_groups(walk, draw_group_scores(run_, m), draw_direction(run_, m), scratch,
                    path_lanes > 0 ? paths : nullptr, largest);
  std::copy(largest, largest + draws, suprema_ + m);
}

HostObject* ScoreProcess::define_plot_data(double* row) {
  ProcedureState* state = run_.state;
  HostObject* object = nullptr;
  create_table_object(&state->output, &object, "PHPhantom", catalogue_label(kLabelAssessScores));
  const VariableEntry* time = state->design.model.responses[0].variable;
  const bool labelled = time->label != nullptr && time->label_length > 0;
  for (const auto& [name, field] : {std::pair{"Time0", kTime0}, std::pair{"Time", kTime}}) {
    ColumnSpec column{kColumnNumeric, name, &row[field]};
    column.label = labelled ? literal_label(time->label, time->label_length)
                            : literal_label(time->name, time->name_length);
    add_table_column(object, column);
  }
  ColumnSpec score{kColumnNumeric, "Score", &row[kScore]};
  score.label = catalogue_label(kLabelAssessScore);
  add_table_column(object, score);
  add_table_column(object, ColumnSpec{kColumnNumeric, "Sim", &row[kSim]});
  end_table_columns(object);
  return object;
}

// The observed process, from the events' own FREQ, into the first path.
bool ScoreProcess::prepare() {
  ProcedureState* state = run_.state;
  const AssessRequest& request = *run_.request;
  paths_ = assess_doubles(&state->ledger, (1.0 + request.npaths) * run_.time_count);
  suprema_ = assess_doubles(&state->ledger, assess_draw_count(request) + 1.0);
  information_row_ = assess_doubles(&state->ledger, static_cast<double>(s_.group_count) * s_.p);
  double* bins = assess_doubles(&state->ledger, run_.time_count);
  if (paths_ == nullptr || suprema_ == nullptr || information_row_ == nullptr || bins == nullptr) return false;
  // What every draw reads of parameter j, laid out one after another.
  const int64_t triangle = packed_triangle_count(s_.p);
  for (int32_t group = 0; group < s_.group_count; ++group)
    for (int32_t c = 0; c < s_.p; ++c)
      information_row_[static_cast<int64_t>(group) * s_.p + c] =
          s_.information[group * triangle + packed_symmetric_index(j_, c)];
  const double variance = run_.covariance[static_cast<int64_t>(j_) * s_.p + j_];
  sd_ = variance > 0 ? std::sqrt(variance) : 0.0;
  for (int32_t e = 0; e < s_.event_count; ++e)
    bins[run_.grid_index[s_.event_group[e]]] += s_.freq[s_.event_record[e]] * event_residual(s_, e, j_);
  double u = 0, largest = 0;
  for (int32_t k = 0; k < run_.time_count; ++k) {
    u += bins[k];
    paths_[k] = sd_ * u;
    largest = std::max(largest, std::fabs(paths_[k]));
  }
  suprema_[0] = largest;
  pool_free(state->ledger.group_pool, bins);
  return true;
}

void ScoreProcess::report() {
  ProcedureState* state = run_.state;
  const AssessRequest& request = *run_.request;
  const int32_t paths = std::min(request.npaths, assess_draw_count(request));
  double* row = request.path_buffer;
  HostObject* object = define_plot_data(row);
  char data_name[kInstanceNameBufferSize] = {};
  HostObject* instance = open_plot_data(run_, object, "Quor.Tolma.ProportionalHazards", data_name);
  row[kTime] = make_missing_value(kMissingOrdinary);
  row[kSim] = 0;
  emit_process(object, row, paths_, 0);
  row[kTime0] = make_missing_value(kMissingOrdinary);
  for (int32_t m = 1; m <= paths; ++m) {
    row[kSim] = m;
    emit_process(object, row, paths_ + static_cast<int64_t>(m) * run_.time_count, m);
  }
  end_table_rows(object);
  close_table_instance(state->output.output_manager, instance);
  const double p_value = supremum_p_value(run_, suprema_);
  if (request.resample > 0) run_.rows[run_.row_count++] = {j_, suprema_[0], p_value};
  request_assess_graph(run_, {"ScoreProcess", kLabelAssessScoreGraph, "Quor.Tolma.Graphics.ScoreProcess"}, data_name,
                       j_, path_subtitle(request.npaths, request.resample, 0), true, p_value);
  for (double* block : {paths_, suprema_, information_row_}) pool_free(state->ledger.group_pool, block);
}

}  // namespace

TOLMA_WIDE_VECTOR_CLONES
void walk_score_groups(const ScoreLanes& walk, const double* group_scores, const double* b, double* bins,
                       double* const* paths, double* largest) {
  const AssessSample& s = *walk.sample;
  const int32_t p = s.p;
  std::fill(bins, bins + static_cast<int64_t>(walk.time_count) * kLanes, 0.0);
  for (int32_t group = 0; group < s.group_count; ++group) {
    const double* a = walk.information_row + static_cast<int64_t>(group) * p;
    DrawLanes ab = {};
    for (int32_t c = 0; c < p; ++c) ab += a[c] * lanes_at(b + static_cast<int64_t>(c) * kLanes);
    const double* own = group_scores + (static_cast<int64_t>(group) * p + walk.parameter) * kLanes;
    lanes_at(bins + static_cast<int64_t>(walk.grid_index[group]) * kLanes) +=
        lanes_at(own) - walk.group_multipliers[group] * ab;
  }
  DrawLanes u = {}, top = {};
  for (int32_t k = 0; k < walk.time_count; ++k) {
    u += lanes_at(bins + static_cast<int64_t>(k) * kLanes);
    const DrawLanes score = walk.sd * u;
    keep_largest_absolute(top, score);
    if (paths != nullptr)
      for (int32_t d = 0; d < kLanes; ++d)
        if (paths[d] != nullptr) paths[d][k] = score[d];
  }
  lanes_at(largest) = top;
}

bool build_time_grid(AssessRun& run) {
  const AssessSample& s = run.sample;
  run.time_grid = assess_doubles(&run.state->ledger, s.group_count);
  run.grid_index = reinterpret_cast<int32_t*>(assess_doubles(&run.state->ledger, s.group_count / 2.0 + 1));
  run.group_multipliers = assess_doubles(&run.state->ledger, s.group_count);
  if (run.time_grid == nullptr || run.grid_index == nullptr || run.group_multipliers == nullptr) return false;
  for (int32_t e = 0; e < s.event_count; ++e) run.group_multipliers[s.event_group[e]] += s.multiplier_run[e];
  std::copy(s.group_time, s.group_time + s.group_count, run.time_grid);
  std::sort(run.time_grid, run.time_grid + s.group_count);
  // Equal times of different strata are one grid time.
  run.time_count = static_cast<int32_t>(std::unique(run.time_grid, run.time_grid + s.group_count) - run.time_grid);
  for (int32_t g = 0; g < s.group_count; ++g)
    run.grid_index[g] = static_cast<int32_t>(
        std::lower_bound(run.time_grid, run.time_grid + run.time_count, s.group_time[g]) - run.time_grid);
  return true;
}

bool prepare_proportional_hazards(AssessRun& run, int32_t parameter, AssessDrawTask* task) {
  auto* place = assess_array<ScoreProcess>(&run.state->ledger, 1);
  if (place == nullptr) return false;
  auto* check = new (place) ScoreProcess(run, parameter);
  if (!check->prepare()) return false;
  *task = {[](void* c, int32_t m, int32_t batch_count, double* scratch) {
             for (int32_t b = 0; b < batch_count; ++b)
               static_cast<ScoreProcess*>(c)->simulate_batch(m + b * kLanes, scratch);
           },
           [](void* c) {
             auto* check = static_cast<ScoreProcess*>(c);
             check->report();
             pool_free(check->state()->ledger.group_pool, check);
           },
           check, check->scratch_doubles()};
  return true;
}
