// The shared-frailty fit end to end through tolma: 100,000 rows in 2,000
// clusters (generated_clustered_cox_data), a gamma frailty by its variance
// search and a lognormal frailty by REML, each on the dense engine's
// default threads. The whole run is timed: reading, preparation, the inner
// fits and the inverses of the 2,002-order Hessian. Then the Bayesian
// analysis of the lognormal model after its fit (BAYES with RANDOM), at
// 20,000 rows in 400 clusters: 100 burn-in and 200 kept iterations of the
// host's block sampler, each of its 81 sub-block updates an evaluation of
// the log partial likelihood over the records held in memory.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "bench/generated_cox_data.h"

namespace {

void run_frailty_step(benchmark::State& state, const char* distribution, const std::string& bayes) {
  const std::string name = generated_clustered_cox_data(state.range(0), static_cast<int32_t>(state.range(1)));
  const std::string program =
      generated_data_folder() + "/" + name + "_" + distribution + (bayes.empty() ? "" : "_bayes") + ".tolma";
  std::ofstream(program) << "proc tolma data=" << name << " noprint; class cluster; "
                         << "model time*status(0) = x1 x2 / ties=breslow; random cluster / dist=" << distribution
                         << "; " << bayes << "run;\n";
  const std::string command = std::string(TOLMA_BINARY) + " " + program + " > /dev/null 2>&1";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("tolma failed");
}

void BM_frailty_fit(benchmark::State& state, const char* distribution) { run_frailty_step(state, distribution, ""); }

void BM_bayes_frailty(benchmark::State& state) {
  run_frailty_step(state, "lognormal", "bayes seed=1 nbi=100 nmc=200; ");
}

BENCHMARK_CAPTURE(BM_frailty_fit, gamma, "gamma")->Args({100000, 2000})->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_frailty_fit, lognormal, "lognormal")
    ->Args({100000, 2000})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
BENCHMARK(BM_bayes_frailty)->Args({20000, 400})->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
