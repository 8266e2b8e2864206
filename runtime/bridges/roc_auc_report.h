// The tables and graphs of the time-dependent ROC analysis:
//   "AUC"       each model's AUC at each analysis time (with resampled
//               errors, its standard error and limits);
//   "AUCDiff"   with AUCDIFF, the main model's AUC less each sub-model's
//               (with resampled errors, the limits and the z test of 0);
//   "IAUC"      with IAUC, each model's integrated AUC;
//   graphs      PLOTS=ROC the ROC curves (one graph per analysis time with
//               every model, or with OVERLAY=INDIVIDUAL one per model with
//               every time), PLOTS=AUC the AUC over the event times and
//               PLOTS=AUCDIFF the differences over them, each drawn from a
//               plot-data table by the runtime's graph writer.
#pragma once

#include "bridge_objects.h"
#include "bridges/auc_analysis.h"
#include "bridges/roc_sample.h"

namespace rt {

class OutputSystem;

// The AUC table is printed when AUC is asked for, or when nothing else of
// the analysis is (no AUCDIFF, IAUC, graph or data set), so that
// ROCOPTIONS alone shows the areas.
void print_auc_tables(OutputSystem& output, const RocSettings& settings, const RocGroupSample& sample,
                      const AucResults& results);

// The graphs the plot bits ask for.
void draw_roc_graphs(OutputSystem& output, const RocSettings& settings, const RocGroupSample& sample,
                     const AucResults& results, HostPool* pool);

}  // namespace rt
