// The shared-frailty fit end to end through tolma on clustered data
// (generated_clustered_cox_data), a gamma frailty by its variance search
// and a lognormal frailty by REML, each on the dense engine's default
// threads. The whole run is timed: reading, preparation, the inner fits,
// the inverses of the Hessian and the tables. The shapes:
// - 100,000 rows in 2,000 clusters, by BRESLOW and by EFRON (the data's
//   times are whole numbers up to 300, so that most events are tied);
// - many small clusters: 8,000 rows in 4,000 clusters of 2, and the
//   lognormal fit again held to PCONV=1e-10, where each inner fit must
//   reach its maximum for the variance's updates to settle;
// - clusters of 20 rows at 10,000, 30,000 and 100,000 rows, to show how
//   the time grows with the rows when the clusters grow with them.
// Then the Bayesian analysis of the lognormal model after its fit (BAYES
// with RANDOM), at 20,000 rows in 400 clusters: 100 burn-in and 200 kept
// iterations of the host's block sampler, each of its 81 sub-block updates
// an evaluation of the log partial likelihood over the records held in
// memory.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "bench/generated_cox_data.h"

namespace {

// `options` go on the RANDOM statement, `bayes` after it; the program's
// name tells them apart.
void run_frailty_step(benchmark::State& state, const char* distribution, const char* ties, const std::string& bayes,
                      const std::string& options = "") {
  const std::string name = generated_clustered_cox_data(state.range(0), static_cast<int32_t>(state.range(1)));
  const std::string program = generated_data_folder() + "/" + name + "_" + distribution + "_" + ties +
                              (bayes.empty() ? "" : "_bayes") + (options.empty() ? "" : "_tight") + ".tolma";
  std::ofstream(program) << "proc tolma data=" << name << " noprint; class cluster; "
                         << "model time*status(0) = x1 x2 / ties=" << ties << "; random cluster / dist=" << distribution
                         << " " << options << "; " << bayes << "run;\n";
  const std::string command = std::string(TOLMA_BINARY) + " " + program + " > /dev/null 2>&1";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("tolma failed");
}

void BM_frailty_fit(benchmark::State& state, const char* distribution, const char* ties) {
  run_frailty_step(state, distribution, ties, "");
}

void BM_frailty_tight(benchmark::State& state) { run_frailty_step(state, "lognormal", "breslow", "", "pconv=1e-10"); }

void BM_bayes_frailty(benchmark::State& state) {
  run_frailty_step(state, "lognormal", "breslow", "bayes seed=1 nbi=100 nmc=200; ");
}

void large_clusters(benchmark::internal::Benchmark* b) {
  b->Args({100000, 2000})->Unit(benchmark::kSecond)->Iterations(1);
}
void small_clusters(benchmark::internal::Benchmark* b) {
  b->Args({8000, 4000})->Unit(benchmark::kSecond)->Iterations(1);
}
void clusters_of_twenty(benchmark::internal::Benchmark* b) {
  for (const int64_t rows : {10000, 30000, 100000}) b->Args({rows, rows / 20});
  b->Unit(benchmark::kSecond)->Iterations(1);
}

BENCHMARK_CAPTURE(BM_frailty_fit, gamma_breslow, "gamma", "breslow")->Apply(large_clusters);
BENCHMARK_CAPTURE(BM_frailty_fit, lognormal_breslow, "lognormal", "breslow")->Apply(large_clusters);
BENCHMARK_CAPTURE(BM_frailty_fit, gamma_efron, "gamma", "efron")->Apply(large_clusters);
BENCHMARK_CAPTURE(BM_frailty_fit, lognormal_efron, "lognormal", "efron")->Apply(large_clusters);
BENCHMARK_CAPTURE(BM_frailty_fit, small_gamma, "gamma", "breslow")->Apply(small_clusters);
BENCHMARK_CAPTURE(BM_frailty_fit, small_lognormal, "lognormal", "breslow")->Apply(small_clusters);
BENCHMARK(BM_frailty_tight)->Apply(small_clusters);
BENCHMARK_CAPTURE(BM_frailty_fit, twenty_gamma, "gamma", "breslow")->Apply(clusters_of_twenty);
BENCHMARK_CAPTURE(BM_frailty_fit, twenty_lognormal, "lognormal", "breslow")->Apply(clusters_of_twenty);
BENCHMARK(BM_bayes_frailty)->Args({20000, 400})->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
