// The graphs of the baseline curves: survival, cumulative hazard and mean
// cumulative function plots of one plot data instance, each opened on the
// output manager with the graph template, the dynamic variables the
// template reads (limits, transparency, time range, titles, the column that
// groups the curves) and a label naming the stratum or covariate set.
#pragma once

#include <cstdint>

#include "frontend/ground/procedure_state.h"

// How curves share graphs (see draw_baseline_plots).
enum BaselinePlotLayout : int32_t {
  kLayoutPerCovariateSet = 1,  // one graph per covariate set, a curve per stratum
  kLayoutPerStratum = 2,       // one graph per stratum, a curve per covariate set
  kLayoutPerGroup = 3,         // one graph per stratum and GROUP value
  kLayoutPerCurve = 4,         // one graph per curve
};

// Opens the graphs that `plot_request` asks for (survival, cumulative
// hazard, MCF, in that order) over the plot data instance named in
// `data_name` (a buffer of kInstanceNameBufferSize bytes, as the instance's
// opening filled it). `curve_count` is the number of curves the data holds
// (one or none: the one-curve titles); `second_title` and `third_title` are
// optional. A failed host call ends the step.
void draw_baseline_plots(ProcedureState* state, const char* data_name, int32_t layout, int32_t curve_count,
                         TextObject* second_title, TextObject* third_title);

// The survival graph of direct-adjusted curves (BASELINE ... DIRADJ), as
// draw_baseline_plots draws it but with the direct-adjusted titles; the
// curves of a graph are told apart by stratum in layout 3 and by GROUP=
// level in layout 2 (the layouts: survival/diradj_plots.h).
void draw_diradj_plots(ProcedureState* state, const char* data_name, int32_t layout, int32_t curve_count,
                       TextObject* second_title, TextObject* third_title);
