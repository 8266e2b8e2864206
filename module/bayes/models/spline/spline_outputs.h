// The spline-baseline analysis's OUTEST= rows and PlotSample object
// (spline_outputs.cpp).
#pragma once

#include "frontend/procedure_state.h"

// The PARMS row and, with COVOUT, the COV rows of the group's fit.
void write_spline_outest_rows(ProcedureState* state);
// The kept draws as the PlotSample plot data, its parameter columns Y0,
// Y1, ... labelled with `names`; afterwards `posterior_data` names the plot
// sample.
void define_spline_plot_sample(ProcedureState* state, const ColumnNameRef* names);
