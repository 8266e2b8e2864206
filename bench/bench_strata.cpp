// A hundred strata of 10,000 rows end to end through `tolma`: the
// generated data (generated_cox_data.h) at 1,000,000 rows of 20
// covariates, integer times so many ties, with a stratum column s (row i
// in stratum i mod 100 + 1, so that the strata lie interleaved in the
// file), under TIES=EFRON:
//   what 0  the fit without strata
//   what 1  STRATA s
// The whole run is timed: reading the CSV, sorting into strata, the fit.
// bench/compare_analyses_with_coxph.sh sets R's coxph with strata() beside
// it.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/generated_cox_data.h"
#include "bench/tolma_runs.h"

namespace {

constexpr int kCovariates = 20;
constexpr int64_t kStrata = 100;

std::string stratum_of(int64_t row) { return std::to_string(row % kStrata + 1); }

void BM_tolma_strata(benchmark::State& state) {
  const int64_t rows = state.range(0);
  const bool strata = state.range(1) != 0;
  const std::string data = generated_cox_data_with_column(rows, kCovariates, "s", "strata", &stratum_of);
  time_tolma_runs(state, data + "_" + std::to_string(state.range(1)),
                  "proc tolma data=" + data + " noprint; " + generated_cox_model(kCovariates, "efron") +
                      (strata ? " strata s;" : "") + " run;\n");
}

BENCHMARK(BM_tolma_strata)
    ->Args({1000000, 0})
    ->Args({1000000, 1})
    ->ArgNames({"rows", "what"})
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
