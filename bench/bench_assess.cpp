// ASSESS end to end through `tolma`: the functional-form check of x1 and
// x2 and the proportional-hazards check of every parameter, RESAMPLE=1000,
// on the generated data (generated_cox_data.h, 5 covariates, integer times
// so many ties), beside the fit alone:
//   what 0  the fit alone
//   what 1  ASSESS VAR=(x1 x2) PH / RESAMPLE=1000
//   what 2  ASSESS VAR=(x1 x2) / RESAMPLE=1000, the functional form alone
//   what 3  ASSESS PH / RESAMPLE=1000, the proportional hazards alone
// The listing goes to /dev/null (ASSESS is left out under NOPRINT). Run
// under `taskset -c 0-3` for the four-thread figures: the step takes as
// many threads as the process's processors.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/generated_cox_data.h"
#include "bench/tolma_runs.h"

namespace {

constexpr int kCovariates = 5;

// The ASSESS statement of each `what`.
constexpr const char* kAssessStatements[] = {
    "",
    " assess var=(x1 x2) ph / resample=1000 seed=7;",
    " assess var=(x1 x2) / resample=1000 seed=7;",
    " assess ph / resample=1000 seed=7;",
};

void BM_tolma_assess(benchmark::State& state) {
  const int64_t rows = state.range(0);
  const std::string data = generated_cox_data(rows, kCovariates);
  time_tolma_runs(state, data + "_assess" + std::to_string(state.range(1)),
                  "proc tolma data=" + data + "; " + generated_cox_model(kCovariates, "breslow") +
                      kAssessStatements[state.range(1)] + " run;\n");
}

void assess_runs(benchmark::internal::Benchmark* b) {
  for (const int64_t rows : {5000, 20000})
    for (const int64_t what : {0, 1}) b->Args({rows, what});
  for (const int64_t what : {0, 1, 2, 3}) b->Args({100000, what});
  b->ArgNames({"rows", "what"})->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
}

BENCHMARK(BM_tolma_assess)->Apply(assess_runs);

}  // namespace

BENCHMARK_MAIN();
