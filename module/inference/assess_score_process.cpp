// The check of proportional hazards for one parameter: the standardised
// score process over the event times and its simulated paths
// (assess_checks.h). With G the multiplier sums of a draw, the simulated
// increment of event record k is G_k a_kj - f_k (A(t_k) B)_j with
// B = V sum_i G_i a_i, the same vector for every k of the draw and for
// every parameter: it is formed once per draw for all of them, and
// (A(t) B)_j once per tied group. Every parameter reads the same draws,
// shared among the fit's workers.
#include <algorithm>
#include <atomic>
#include <cmath>

#include "likelihood/fit_workers.h"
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

// a_ec = z_kc - E_c(t_k) of event record e.
double event_residual(const AssessSample& s, int32_t e, int32_t c) {
  const int64_t p = s.p;
  return s.z[s.event_record[e] * p + c] - s.mean[s.event_group[e] * p + c];
}

class ScoreProcess;

// Draws shared among the fit's workers: each thread takes a slot of
// scratch, then draws one at a time until none is left.
struct SharedScoreDraws {
  AssessRun* run;
  ScoreProcess* check;  // null: the draws' directions B are formed
  int32_t draws;
  std::atomic<int32_t> next_draw;
  std::atomic<int32_t> next_slot;
};

class ScoreProcess {
 public:
  ScoreProcess(AssessRun& run, int32_t parameter) : run_(run), s_(run.sample), j_(parameter) {}
  bool run();
  // Draw m (1 .. draws): its supremum, and its process when it is a path.
  void simulate_draw(int32_t m, double* scratch);
  double* slot_scratch(int32_t slot) const { return scratch_ + static_cast<int64_t>(slot) * scratch_doubles(); }

 private:
  HostObject* define_plot_data(double* row);
  void observed(HostObject* object, double* row);
  void simulate();
  // The process from the increments in `bins`, scaled, into `process`
  // (null: only the supremum of draw `draw` is kept, 0 the observed one).
  void cumulate(const double* bins, int32_t draw, double* process);
  void emit_process(HostObject* object, double* row, const double* process, int32_t draw);
  int64_t scratch_doubles() const { return run_.time_count + s_.group_count; }

  AssessRun& run_;
  const AssessSample& s_;
  int32_t j_;
  double sd_ = 0;
  double* paths_ = nullptr;    // 1 + NPATHS processes: the observed, then the paths
  double* scratch_ = nullptr;  // per thread of the draws
};

void ScoreProcess::cumulate(const double* bins, int32_t draw, double* process) {
  double u = 0, largest = 0;
  for (int32_t k = 0; k < run_.time_count; ++k) {
    u += bins[k];
    const double score = sd_ * u;
    largest = std::max(largest, std::fabs(score));
    if (process != nullptr) process[k] = score;
  }
  run_.suprema[draw] = largest;
}

void ScoreProcess::emit_process(HostObject* object, double* row, const double* process, int32_t draw) {
  for (int32_t k = 0; k < run_.time_count; ++k) {
    row[draw == 0 ? kTime0 : kTime] = run_.time_grid[k];
    row[kScore] = process[k];
    emit_table_row(object);
  }
}

void ScoreProcess::observed(HostObject* object, double* row) {
  double* bins = slot_scratch(0);
  std::fill(bins, bins + run_.time_count, 0.0);
  for (int32_t e = 0; e < s_.event_count; ++e)
    bins[run_.grid_index[s_.event_group[e]]] += s_.freq[s_.event_record[e]] * event_residual(s_, e, j_);
  row[kTime] = make_missing_value(kMissingOrdinary);
  row[kSim] = 0;
  cumulate(bins, 0, paths_);
  emit_process(object, row, paths_, 0);
}

// Each group's (A(t) B)_j is formed once and taken by each of its events.
void ScoreProcess::simulate_draw(int32_t m, double* scratch) {
  const int32_t p = s_.p;
  const double* g = draw_multiplier_sums(run_, m);
  const double* b = run_.draw_directions + static_cast<int64_t>(m - 1) * p;
  double* bins = scratch;
  double* group_ab = bins + run_.time_count;
  const int64_t triangle = packed_triangle_count(p);
  for (int32_t group = 0; group < s_.group_count; ++group) {
    const double* a = s_.information + group * triangle;
    double ab = 0;
    for (int32_t c = 0; c < p; ++c) ab += a[packed_symmetric_index(j_, c)] * b[c];
    group_ab[group] = ab;
  }
  std::fill(bins, bins + run_.time_count, 0.0);
  for (int32_t e = 0; e < s_.event_count; ++e) {
    const int32_t group = s_.event_group[e];
    bins[run_.grid_index[group]] += g[e] * event_residual(s_, e, j_) - s_.multiplier_run[e] * group_ab[group];
  }
  const int32_t npaths = run_.request->npaths;
  cumulate(bins, m, m <= npaths ? paths_ + static_cast<int64_t>(m) * run_.time_count : nullptr);
}

// B = V sum_i G_i a_i of draw m, the same for every parameter.
void form_draw_direction(AssessRun& run, int32_t m, double* sums) {
  const AssessSample& s = run.sample;
  const int32_t p = s.p;
  const double* g = draw_multiplier_sums(run, m);
  std::fill(sums, sums + p, 0.0);
  for (int32_t e = 0; e < s.event_count; ++e)
    if (g[e] != 0.0)
      for (int32_t c = 0; c < p; ++c) sums[c] += g[e] * event_residual(s, e, c);
  double* b = run.draw_directions + static_cast<int64_t>(m - 1) * p;
  for (int32_t r = 0; r < p; ++r) {
    double sum = 0;
    for (int32_t c = 0; c < p; ++c) sum += run.covariance[static_cast<int64_t>(r) * p + c] * sums[c];
    b[r] = sum;
  }
}

void simulate_shared_draws(SharedFitWork& share) {
  auto& job = *static_cast<SharedScoreDraws*>(share.job);
  const int32_t slot = job.next_slot.fetch_add(1);
  if (job.check == nullptr) {
    double* sums = job.run->draw_directions + static_cast<int64_t>(job.draws) * job.run->sample.p +
                   static_cast<int64_t>(slot) * job.run->sample.p;
    for (int32_t m; (m = job.next_draw.fetch_add(1)) <= job.draws;) form_draw_direction(*job.run, m, sums);
    return;
  }
  double* scratch = job.check->slot_scratch(slot);
  for (int32_t m; (m = job.next_draw.fetch_add(1)) <= job.draws;) job.check->simulate_draw(m, scratch);
}

// Each draw writes only its own supremum and path (and its B), so the
// draws go to the fit's workers in any order and give the same results on
// any number of threads.
void share_draws(AssessRun& run, ScoreProcess* check) {
  const int32_t draws = assess_draw_count(*run.request);
  const int32_t helpers = fit_helper_count(run.state);
  SharedScoreDraws job{&run, check, draws, {1}, {0}};
  if (helpers == 0 || draws < 2) {
    SharedFitWork alone{&job, {false}};
    simulate_shared_draws(alone);
    return;
  }
  share_fit_work(run.state, &simulate_shared_draws, &job, std::min(helpers, draws - 1));
}

void ScoreProcess::simulate() { share_draws(run_, this); }

HostObject* ScoreProcess::define_plot_data(double* row) {
  ProcedureState* state = run_.state;
  HostObject* object = nullptr;
  create_table_object(state, &object, "PHPhantom", catalogue_label(kLabelAssessScores));
  const VariableEntry* time = state->model.responses[0].variable;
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

bool ScoreProcess::run() {
  ProcedureState* state = run_.state;
  const AssessRequest& request = *run_.request;
  const int32_t slots = 1 + fit_helper_count(state);
  const int32_t paths = std::min(request.npaths, assess_draw_count(request));
  paths_ = assess_doubles(state, (1.0 + request.npaths) * run_.time_count);
  scratch_ = assess_doubles(state, static_cast<double>(slots) * scratch_doubles());
  if (paths_ == nullptr || scratch_ == nullptr) return false;
  const double variance = run_.covariance[static_cast<int64_t>(j_) * s_.p + j_];
  sd_ = variance > 0 ? std::sqrt(variance) : 0.0;
  double* row = request.path_buffer;
  HostObject* object = define_plot_data(row);
  char data_name[kInstanceNameBufferSize] = {};
  HostObject* instance = open_plot_data(run_, object, "Quor.Tolma.ProportionalHazards", data_name);
  observed(object, row);
  simulate();
  row[kTime0] = make_missing_value(kMissingOrdinary);
  for (int32_t m = 1; m <= paths; ++m) {
    row[kSim] = m;
    emit_process(object, row, paths_ + static_cast<int64_t>(m) * run_.time_count, m);
  }
  end_table_rows(object);
  close_table_instance(state->output_manager, instance);
  const double p_value = supremum_p_value(run_);
  if (request.resample > 0) run_.rows[run_.row_count++] = {j_, run_.suprema[0], p_value};
  request_assess_graph(run_, {"ScoreProcess", kLabelAssessScoreGraph, "Quor.Tolma.Graphics.ScoreProcess"}, data_name,
                       j_, path_subtitle(request.npaths, request.resample, 0), true, p_value);
  pool_free(state->group_pool, paths_);
  pool_free(state->group_pool, scratch_);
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

bool form_draw_directions(AssessRun& run) {
  const int32_t slots = 1 + fit_helper_count(run.state);
  const double draws = assess_draw_count(*run.request);
  // The directions, then p doubles of work per thread.
  run.draw_directions = assess_doubles(run.state, (draws + slots) * run.sample.p);
  if (run.draw_directions == nullptr) return false;
  share_draws(run, nullptr);
  return true;
}

bool check_proportional_hazards(AssessRun& run, int32_t parameter) {
  ScoreProcess check(run, parameter);
  return check.run();
}
