// ROCOPTIONS(METHOD=NNE AUC) end to end through `tolma`: the time-dependent
// ROC curve of the fitted risk score by the nearest-neighbour estimator and
// its AUC at the three event quartiles, on the continuous form of the
// generated data (generated_cox_data.h: 3 covariates, nearly every time and
// score distinct), at 30,000 to 1,000,000 rows, beside the fit alone:
//   what 0  the fit alone
//   what 1  the fit and the NNE curves (the default span 0.25 n^(-1/5))
// Each score's curve is the product-limit estimate of its neighbours that
// leave by t, so the work is about n x 2 span n x the share leaving by t
// divisions at each time. The whole run is timed: reading the CSV, the fit
// and the curves.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/tolma_runs.h"

namespace {

constexpr int kCovariates = 3;

void BM_tolma_nearest_neighbour_roc(benchmark::State& state) {
  const int64_t rows = state.range(0);
  const bool curves = state.range(1) != 0;
  const std::string data = generated_continuous_cox_data(rows, kCovariates);
  const std::string text = "proc tolma data=" + data + (curves ? " rocoptions(method=nne auc)" : "") +
                           "; model time*status(0) = x1 x2 x3; run;\n";
  time_tolma_runs(state, data + "_nne" + std::to_string(state.range(1)), text);
}

BENCHMARK(BM_tolma_nearest_neighbour_roc)
    ->ArgsProduct({{30000, 100000, 300000, 1000000}, {0, 1}})
    ->ArgNames({"rows", "what"})
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
