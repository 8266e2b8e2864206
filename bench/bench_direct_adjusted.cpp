// BASELINE ... DIRADJ over a CLASS variable end to end through `tolma`, on
// the generated data (generated_cox_data.h: 3 standard normal covariates,
// integer times of at most 300) with a three-level CLASS column g, at
// 30,000 to 1,000,000 rows, beside the fit alone:
//   what 0  the fit alone
//   what 1  the direct-adjusted survival curves of each level of g (every
//           row averaged with g set to the level) with their standard
//           errors and limits
// The whole run is timed: reading the CSV, the fit and writing OUT=.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/tolma_runs.h"

namespace {

constexpr int kCovariates = 3;

std::string group_value(int64_t row) { return std::to_string(row % 3 + 1); }

void BM_tolma_direct_adjusted(benchmark::State& state) {
  const int64_t rows = state.range(0);
  const bool curves = state.range(1) != 0;
  const std::string data = generated_cox_data_with_column(rows, kCovariates, "g", "group", group_value);
  std::string text = "proc tolma data=" + data + " noprint; class g; model time*status(0) = x1 x2 x3 g / ties=breslow;";
  if (curves) text += " baseline out=curves survival=_all_ / diradj group=g;";
  time_tolma_runs(state, data + "_diradj" + std::to_string(state.range(1)), text + " run;\n");
}

BENCHMARK(BM_tolma_direct_adjusted)
    ->ArgsProduct({{30000, 100000, 300000, 1000000}, {0, 1}})
    ->ArgNames({"rows", "what"})
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
