// The trace, autocorrelation and density plots of the kept posterior
// draws. The draws are copied into a plot data object ("PlotSample": the
// iteration and one column "Y<i>" per parameter, i from 0), and each graph
// names that object, its template and the columns it plots; the host draws
// the graphs. PLOTS= chooses between one graph per parameter and kind and
// panels of several parameters (the layout below), and groups them.
#pragma once

#include <cstdint>

#include "bayes/report/posterior_report.h"
#include "host_object.h"

// Copies the draws into a new PlotSample instance and returns its data
// name in `data_name`.
void define_plot_sample(ProcedureState* state, const PosteriorSampleSource& source,
                        char (&data_name)[kInstanceNameBufferSize]);

// The graphs PLOTS= asks for (`plot_bits` of the BAYES settings), of every
// reported parameter of `source`, from the plot data named `data_name`.
void draw_diagnostic_plots(ProcedureState* state, const PosteriorSampleSource& source, const char* data_name);

// The panel layout of n parameters for one panel kind: rows, columns and
// how many parameters one graph holds.
enum PanelKind : int32_t {
  kPanelTrace = 0,
  kPanelAutocorr,
  kPanelDensity,
  kPanelTraceAutocorr,
  kPanelTraceDensity,
  kPanelAutocorrDensity,
  kPanelKindCount,
};
struct PanelLayout {
  int32_t rows;
  int32_t columns;
  int32_t capacity;
};
PanelLayout panel_layout(PanelKind kind, int32_t n);
