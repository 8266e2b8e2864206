// ASSESS end to end through `tolma`: the functional-form check of x1 and
// x2 and the proportional-hazards check of every parameter, RESAMPLE=1000,
// on the generated data (generated_cox_data.h, 5 covariates, integer times
// so many ties), beside the fit alone:
//   what 0  the fit alone
//   what 1  ASSESS VAR=(x1 x2) PH / RESAMPLE=1000
// The listing goes to /dev/null (ASSESS is left out under NOPRINT).
#include <benchmark/benchmark.h>

#include <string>

#include "bench/generated_cox_data.h"
#include "bench/tolma_runs.h"

namespace {

constexpr int kCovariates = 5;

void BM_tolma_assess(benchmark::State& state) {
  const int64_t rows = state.range(0);
  const bool assess = state.range(1) != 0;
  const std::string data = generated_cox_data(rows, kCovariates);
  time_tolma_runs(state, data + "_assess" + std::to_string(state.range(1)),
                  "proc tolma data=" + data + "; " + generated_cox_model(kCovariates, "breslow") +
                      (assess ? " assess var=(x1 x2) ph / resample=1000 seed=7;" : "") + " run;\n");
}

void assess_runs(benchmark::internal::Benchmark* b) {
  for (const int64_t rows : {5000, 20000, 100000})
    for (const int64_t what : {0, 1}) b->Args({rows, what});
  b->ArgNames({"rows", "what"})->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
}

BENCHMARK(BM_tolma_assess)->Apply(assess_runs);

}  // namespace

BENCHMARK_MAIN();
