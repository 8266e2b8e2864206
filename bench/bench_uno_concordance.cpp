// CONCORDANCE=UNO(SE) end to end through `tolma` at 100,000, 300,000 and
// 1,000,000 rows of the generated data (generated_cox_data.h: integer
// times, so many ties, 3 covariates), beside the fit alone:
//   what 0  the fit alone
//   what 1  Uno's C with its error from 1,000 perturbed replicates
// Every replicate draws its weights and takes the censoring survival under
// them; the replicates' pairs are counted four at a time in one sorted
// pass (O(n log n)), their rank trees side by side, and the groups of four
// are shared among the threads CPUCOUNT= allows (all the CPUs of the
// affinity mask: run under taskset -c to fix them). The time grows with n
// log n only while the trees stay in the caches; past them each pass waits
// on memory at every step, once for four replicates.
// bench/compare_uno_with_concordance.sh times R's concordance() on the
// same files.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/tolma_runs.h"

namespace {

constexpr int kCovariates = 3;

void BM_tolma_uno(benchmark::State& state) {
  const int64_t rows = state.range(0);
  const bool uno = state.range(1) != 0;
  const std::string data = generated_cox_data(rows, kCovariates);
  const std::string text = "proc tolma data=" + data + (uno ? " concordance=uno(se seed=1)" : "") +
                           "; model time*status(0) = x1 x2 x3; run;\n";
  time_tolma_runs(state, data + (uno ? "_uno" : "_fit"), text);
}

void uno_runs(benchmark::internal::Benchmark* b) {
  for (const int64_t rows : {100000, 300000, 1000000})
    for (const int64_t what : {0, 1}) b->Args({rows, what});
  b->ArgNames({"rows", "what"})->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
}

BENCHMARK(BM_tolma_uno)->Apply(uno_runs);

}  // namespace

BENCHMARK_MAIN();
