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
#include "inference/assess_sample.h"

struct AssessRequest;
struct ProcedureState;
struct TextObject;

// One row of a supremum-test table.
struct SupremumRow {
  int32_t parameter;
  double observed;       // largest |observed process|
  double p_value;
};

struct AssessRun {
  ProcedureState* state;
  AssessRequest* request;
  AssessSample sample;
  double* covariance;         // p x p, the packed covariance expanded
  double* normals;            // M: the multipliers of one draw
  double* draw_sums;          // draws x N: G of each event record, in multiplier order, per draw
  double* suprema;            // 1 + draws: observed, then one per draw
  SupremumRow* rows;          // p
  double* time_grid;          // PH: the distinct event times of all strata, ascending
  int32_t time_count;
  int32_t* grid_index;        // PH: per tied group, its time's place in time_grid
  double* draw_directions;    // PH: per draw, B = V sum_i G_i a_i (p)
  int32_t row_count;
  bool graphs;                // graphics are on
};

// Draws the multipliers of every draw from one stream started at the
// step's seed, and keeps their sums per event record: every column and
// every parameter reads the same draws. False when memory was refused.
bool draw_multipliers(AssessRun& run);
// The sums of draw m (1 .. draws), one per event record.
const double* draw_multiplier_sums(const AssessRun& run, int32_t draw);
// The draws each check makes: enough for the resampling and the paths.
int32_t assess_draw_count(const AssessRequest& request);
// The p-value of the supremum test from run.suprema.
double supremum_p_value(const AssessRun& run);

// The checks of one column or parameter: plot data, graph, and a
// supremum-test row in run.rows when RESAMPLE is given. False when memory
// was refused (the message is written).
bool check_functional_form(AssessRun& run, int32_t column);
bool check_proportional_hazards(AssessRun& run, int32_t parameter);
// The event-time grid of the PH check; false when memory was refused.
bool build_time_grid(AssessRun& run);
// The draws' directions B of the PH check; false when memory was refused.
bool form_draw_directions(AssessRun& run);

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
ColumnNameRef assess_parameter_name(const ProcedureState* state, int32_t parameter);
