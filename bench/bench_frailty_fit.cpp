// The shared-frailty fit end to end through tolma: 100,000 rows in 2,000
// clusters (generated_clustered_cox_data), a gamma frailty by its variance
// search and a lognormal frailty by REML, each on the dense engine's
// default threads. The whole run is timed: reading, preparation, the inner
// fits and the inverses of the 2,002-order Hessian.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "bench/generated_cox_data.h"

namespace {

void BM_frailty_fit(benchmark::State& state, const char* distribution) {
  const std::string name = generated_clustered_cox_data(state.range(0), static_cast<int32_t>(state.range(1)));
  const std::string program = generated_data_folder() + "/" + name + "_" + distribution + ".tolma";
  std::ofstream(program) << "proc tolma data=" << name << " noprint; class cluster; "
                         << "model time*status(0) = x1 x2 / ties=breslow; random cluster / dist=" << distribution
                         << "; run;\n";
  const std::string command = std::string(TOLMA_BINARY) + " " + program + " > /dev/null 2>&1";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("tolma failed");
}

BENCHMARK_CAPTURE(BM_frailty_fit, gamma, "gamma")->Args({100000, 2000})->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_frailty_fit, lognormal, "lognormal")
    ->Args({100000, 2000})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
