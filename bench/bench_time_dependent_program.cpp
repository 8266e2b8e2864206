// A covariate that programming statements compute from the time, end to
// end through `tolma`: the generated data (generated_cox_data.h) at
// 50,000 subjects of 5 covariates, integer times of at most 300 (so about
// 300 event times), with a waiting time w (missing for every third
// subject, else a whole number of days from 1 to 299), and the
// transplant-style covariate
//   if w = . or time <= w then plant = 0; else plant = 1;
// which depends on the event time, under TIES=EFRON:
//   what 0  the fit of x1-x5 alone (no statements)
//   what 1  plant and x1-x5 (the statements compare the time only, so the
//           risk sets are read again at every event time and each row kept
//           while it holds)
//   what 2  the same under MULTIPASS
// The whole run is timed. bench/compare_analyses_with_coxph.sh sets R's
// tmerge at each subject's change followed by coxph on the (start, stop]
// rows beside it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "bench/generated_cox_data.h"
#include "bench/tolma_runs.h"

namespace {

constexpr int kCovariates = 5;

// Every third subject waits for ever; the others a day from 1 to 299 that
// a fixed mixing of the row number picks.
std::string waiting_time(int64_t row) {
  if (row % 3 == 0) return ".";
  uint64_t z = static_cast<uint64_t>(row) * 0x9E3779B97F4A7C15ULL;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z ^= z >> 27;
  return std::to_string(z % 299 + 1);
}

void BM_tolma_time_dependent(benchmark::State& state) {
  const int64_t rows = state.range(0);
  const int64_t what = state.range(1);
  const std::string data = generated_cox_data_with_column(rows, kCovariates, "w", "wait", &waiting_time);
  std::string model = "model time*status(0) =";
  if (what != 0) model += " plant";
  for (int j = 1; j <= kCovariates; ++j) model += " x" + std::to_string(j);
  time_tolma_runs(state, data + "_" + std::to_string(what),
                  "proc tolma data=" + data + (what == 2 ? " multipass" : "") + " noprint; " + model +
                      " / ties=efron;" + (what != 0 ? " if w = . or time <= w then plant = 0; else plant = 1;" : "") +
                      " run;\n");
}

void program_runs(benchmark::internal::Benchmark* b) {
  for (const int64_t what : {0, 1, 2}) b->Args({50000, what});
  b->ArgNames({"rows", "what"})->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
}

BENCHMARK(BM_tolma_time_dependent)->Apply(program_runs);

}  // namespace

BENCHMARK_MAIN();
