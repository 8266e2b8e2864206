// The robust sandwich covariance end to end through `tolma`: COVS(AGGREGATE)
// with an ID of rows / 10 clusters (each ten rows of the generated data,
// generated_cox_data.h, 20 covariates, integer times so many ties), under
// TIES=EFRON, beside the fit alone, so that what the score-residual pass
// and the aggregation add is the difference:
//   what 0  the fit alone
//   what 1  COVS(AGGREGATE) with ID
// The whole run is timed: reading the CSV, the fit and the robust
// covariance. bench/compare_robust_with_coxph.sh sets R's coxph with
// cluster() beside it.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/generated_cox_data.h"
#include "bench/tolma_runs.h"

namespace {

constexpr int kCovariates = 20;
constexpr int64_t kRowsPerCluster = 10;

// Row i lies in cluster i / 10 + 1.
std::string cluster_of(int64_t row) { return std::to_string(row / kRowsPerCluster + 1); }

void BM_tolma_robust(benchmark::State& state) {
  const int64_t rows = state.range(0);
  const bool robust = state.range(1) != 0;
  const std::string data = generated_cox_data_with_column(rows, kCovariates, "id", "id", &cluster_of);
  time_tolma_runs(state, data + "_" + std::to_string(state.range(1)),
                  "proc tolma data=" + data + (robust ? " covs(aggregate)" : "") + " noprint; " +
                      generated_cox_model(kCovariates, "efron") + (robust ? " id id;" : "") + " run;\n");
}

void robust_runs(benchmark::internal::Benchmark* b) {
  for (const int64_t rows : {20000, 50000, 1000000})
    for (const int64_t what : {0, 1}) b->Args({rows, what});
  b->ArgNames({"rows", "what"})->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
}

BENCHMARK(BM_tolma_robust)->Apply(robust_runs);

}  // namespace

BENCHMARK_MAIN();
