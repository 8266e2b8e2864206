// The ASSESS checks of a fitted Cox model by cumulative sums of
// martingale-based residuals (Lin, Wei and Ying 1993):
//   - functional form (VAR=): for a covariate column j, at each of its
//     distinct values x,
//       W(x) = sum over event records i of F_i [I(x_ij <= x) - S0x(t_i)/S0(t_i)],
//     S0x the risk-set sum restricted to records whose value is at most x;
//   - proportional hazards (PH): for a parameter j, at each distinct event
//     time t, the standardised score process sd_j U_j(t), with
//       U_j(t) = sum over event records k with t_k <= t of F_k (z_kj - E_j(t_k)),
//     E(t) = S1(t)/S0(t) and sd_j the square root of the j-th diagonal
//     element of the model-based covariance V.
// Each observed process is set against realisations of its limiting
// zero-mean Gaussian process, drawn by standard normal multipliers G per
// event record (with FREQ f, the sum of f multipliers):
//   W~(x) = sum_i G_i [I(x_ij <= x) - S0x/S0 (t_i)] - eta(x)' V sum_i G_i (z_i - E(t_i)),
//     eta(x) = sum over event records of F_i [S1x(t_i) - S0x(t_i) E(t_i)] / S0(t_i);
//   U~(t) = sum over k with t_k <= t of [G_k a_k - f_k A(t_k) V sum_i G_i a_i],
//     a_i = z_i - E(t_i), A(t) = S2(t)/S0(t) - E(t) E(t)'.
// The p-value of a supremum test is the share of RESAMPLE draws whose
// supremum of |process| is at least the observed one. The first NPATHS
// draws are written as paths of the plot data.
#pragma once

#include <cstdint>

#include "design/description/design_copies.h"
#include "host_object.h"
#include "assess/assess_lanes.h"
#include "assess/assess_sample.h"

struct AssessRequest;
struct ProcedureState;
struct DesignRoom;
struct TextObject;

// One row of a supremum-test table.
struct SupremumRow {
  int32_t parameter;
  double observed;       // largest |observed process|
  double p_value;
};

// Draws are made a batch of kDrawLanes at a time (assess_lanes.h).
// Batches start at draws 1, 1 + kDrawLanes, ... whatever the blocks and
// threads; lanes past the last draw have zero multipliers and are not
// stored.

// The multipliers of the draws being simulated: a block of consecutive
// batches at a time (assess_draw_blocks.cpp). Each array holds, batch after
// batch, its values with the lanes innermost.
struct AssessDrawBlock {
  int32_t first;              // its first draw (1 .. draws), the first of a batch
  int32_t count;              // its draws
  double* sums;               // per batch N x lanes: G of each event record, in multiplier order
  double* residual_sums;      // per batch p x lanes: sum_i G_i a_i
  double* group_weights;      // VAR=: per batch groups x lanes: H of every tied group for the weights G
  double* directions;         // PH: per batch p x lanes: B = V sum_i G_i a_i
  double* group_scores;       // PH: per batch groups x p x lanes: sum of G_i a_i over each tied group's events
};

struct AssessRun {
  ProcedureState* state;
  AssessRequest* request;
  AssessSample sample;
  double* covariance;         // p x p, the packed covariance expanded
  SupremumRow* rows;          // p
  double* time_grid;          // PH: the distinct event times of all strata, ascending
  int32_t time_count;
  int32_t* grid_index;        // PH: per tied group, its time's place in time_grid
  double* group_multipliers;  // PH: per tied group, the multipliers its events take (the sum of their f)
  AssessDrawBlock block;
  int32_t row_count;
  bool graphs;                // graphics are on
};

// Models of up to this many parameters have loops over the parameters of
// their own, unrolled, whose sums stay in registers; wider ones take the
// loop as it comes (kAnyParameters).
constexpr int32_t kUnrolledParameters = 8;
constexpr int32_t kAnyParameters = -1;

// Batches of draws a check simulates at a time (fewer at a block's end),
// so that what it reads of its own for every draw is read once for all
// of them.
constexpr int32_t kBatchesPerSimulation = 4;

// One check's part in the draws: `simulate` makes the draws of the
// `batch_count` consecutive batches (at most kBatchesPerSimulation) from
// draw m (of the current block) of `check`, those up to the last draw,
// with `scratch_doubles` of scratch, a thread's own, and writes only the
// check's own suprema and paths of those draws; `report` writes the
// check's plot data, graph and test row once every draw is made, and lets
// its memory go.
struct AssessDrawTask {
  void (*simulate)(void* check, int32_t draw, int32_t batch_count, double* scratch);
  void (*report)(void* check);
  void* check;
  int64_t scratch_doubles;
};

// Makes every draw of every task: the multipliers drawn from one stream
// started at the step's seed, a block of draws at a time, so that every
// column and every parameter reads the same draws; and for each batch what
// the checks share: sum_i G_i a_i, with `columns` (the VAR= checks) the
// groups' H, with `directions` (the PH checks) B and each tied group's part
// of sum_i G_i a_i. The batches of a block,
// and each task's part of a batch, are shared among the fit's workers. False
// when memory was refused (the message written).
bool simulate_draws(AssessRun& run, const AssessDrawTask* tasks, int32_t task_count, bool columns, bool directions);
// What the batch starting at draw m (of the current block) gives, lanes
// innermost: the sums, per event record; sum_i G_i a_i; the groups' H; B;
// the groups' parts of sum_i G_i a_i (p x lanes each).
const double* draw_multiplier_sums(const AssessRun& run, int32_t draw);
const double* draw_residual_sum(const AssessRun& run, int32_t draw);
const double* draw_group_weights(const AssessRun& run, int32_t draw);
const double* draw_direction(const AssessRun& run, int32_t draw);
const double* draw_group_scores(const AssessRun& run, int32_t draw);
// The lanes of the batch starting at draw m that hold draws, and how many
// of them, from the first, hold paths (draws up to NPATHS).
int32_t batch_draws(const AssessRun& run, int32_t draw);
int32_t batch_paths(const AssessRun& run, int32_t draw);
// For event weights w in multiplier order (N x lanes), H_g of every tied
// group (groups x lanes): the sum over the stratum's groups h from g on of
// F_h / S0(h), F_h the sum of w over the events of h (the weight of the
// risk sets that hold a record whose first group is g).
void cumulate_group_weights(const AssessSample& s, const double* event_weights, double* h);
// For the multiplier sums of a batch (N x lanes), sum_e G_e a_e into `out`
// (p x lanes, each lane summed over e in order); with `group_scores`, the
// same sum over each tied group's events alone (groups x p x lanes); and
// with `group_weights`, the groups' H for the weights G, as
// cumulate_group_weights gives them, in the same pass over the events.
void sum_residuals(const AssessSample& s, const double* sums, double* out, double* group_scores,
                   double* group_weights = nullptr);
// What the simulated score process of one parameter reads: per tied group
// its time's place among the grid's `time_count` times, row j of A(t)
// (p values) and the multipliers its events take.
struct ScoreLanes {
  const AssessSample* sample;
  int32_t parameter;
  const int32_t* grid_index;
  int32_t time_count;
  const double* information_row;
  const double* group_multipliers;
  double sd;
};
// For each lane of a batch, with the groups' parts of sum_i G_i a_i
// (groups x p x lanes) and B (p x lanes): the increment of every tied group,
//   sum over its events of G_e a_ej - F_g (A(t_g) B)_j,
// F_g its multipliers, binned by its time (`bins`, times x lanes), then the
// process cumulated over the times and scaled by sd; its largest |value|
// into `largest` and, with `paths`, each lane's process where its path
// pointer is not null.
void walk_score_groups(const ScoreLanes& walk, const double* group_scores, const double* b, double* bins,
                       double* const* paths, double* largest);
// The draws each check makes: enough for the resampling and the paths.
int32_t assess_draw_count(const AssessRequest& request);
// The p-value of the supremum test from a check's suprema: the observed
// one, then one per draw.
double supremum_p_value(const AssessRun& run, const double* suprema);

// The checks of one column, or of one parameter, prepared for their draws
// (the observed processes formed): false when memory was refused (the
// message is written). A column's check is prepared in two calls: the first
// takes its memory, the second (once for every column's check) forms the
// processes, the checks shared among the fit's workers.
bool prepare_functional_form(AssessRun& run, int32_t column, AssessDrawTask* task);
bool form_functional_forms(AssessRun& run, const AssessDrawTask* tasks, int32_t count);
bool prepare_proportional_hazards(AssessRun& run, int32_t parameter, AssessDrawTask* task);
// The event-time grid of the PH check; false when memory was refused.
bool build_time_grid(AssessRun& run);

// Output shared by the checks.
// Opens an instance of a plot-data object under its template, as plot data
// unless PRINTPHANTOM asks for it to be shown; the host writes the name of
// its data into `name` (kInstanceNameBufferSize bytes).
HostObject* open_plot_data(AssessRun& run, HostObject* object, const char* template_name, char* name);
// The graph's second title for its number of paths: none, one (of several
// resamples, or the only draw), the first N of more draws, or all N; a
// panel that shows at most `most` paths (0: no limit) names that many.
TextObject* path_subtitle(int32_t paths, int32_t resample, int32_t most);
// A graph: its name, its label (catalogue 0) and its template.
struct AssessGraph {
  const char* name;
  int32_t label;
  const char* template_name;
};
// Requests a graph of one plot-data instance, when graphics are on, with
// the dynamics the templates read: the parameter's name, the subtitle, the
// number of paths and, `with_test`, the resampling count and p-value.
void request_assess_graph(AssessRun& run, const AssessGraph& graph, const char* data_name, int32_t parameter,
                          TextObject* subtitle, bool with_test, double p_value);
// The supremum-test table of the rows gathered, then the rows are cleared.
void print_supremum_table(AssessRun& run, const char* name, int32_t label, const char* template_name);
// The parameter's name.
ColumnNameRef assess_parameter_name(const DesignRoom* design, int32_t parameter);
