// The Bayesian Cox analysis end to end through tolma: 10,000 draws of a
// 5-parameter model on 10,000 rows (generated_cox_data), by the Gibbs
// sampler (adaptive rejection draws) and by the random-walk Metropolis
// engine. Besides the time, each run reports the draws per second and the
// effective sample size per second of its slowest-mixing parameter, the
// effective sample size taken from batch means of the OUTPOST= draws
// (ESS = n var / (b var of the batch means), 50 batches).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "bench/generated_cox_data.h"

namespace {

constexpr int kDraws = 10000;
constexpr int kCovariates = 5;
constexpr int kBatches = 50;

// The columns x1 .. x5 of the posterior sample.
std::vector<std::vector<double>> read_draws(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  std::vector<std::vector<double>> columns(kCovariates);
  while (std::getline(in, line)) {
    std::stringstream cells(line);
    std::string cell;
    std::getline(cells, cell, ',');  // Iteration
    for (int j = 0; j < kCovariates && std::getline(cells, cell, ','); ++j) columns[j].push_back(std::stod(cell));
  }
  return columns;
}

double effective_sample_size(const std::vector<double>& x) {
  const size_t size = x.size() / kBatches;
  if (size == 0) return 0;
  const double mean = std::accumulate(x.begin(), x.end(), 0.0) / x.size();
  double variance = 0, batch_variance = 0;
  for (double v : x) variance += (v - mean) * (v - mean);
  variance /= x.size() - 1;
  for (int b = 0; b < kBatches; ++b) {
    const double m = std::accumulate(x.begin() + b * size, x.begin() + (b + 1) * size, 0.0) / size;
    batch_variance += (m - mean) * (m - mean);
  }
  batch_variance /= kBatches - 1;
  return batch_variance > 0 ? x.size() * variance / (size * batch_variance) : x.size();
}

void BM_bayes_cox(benchmark::State& state, const char* sampling) {
  const std::string name = generated_cox_data(10000, kCovariates);
  const std::string folder = generated_data_folder();
  const std::string program = folder + "/" + name + "_bayes_" + sampling + ".tolma";
  // Output data sets are written under their upper-case names.
  const std::string posterior = std::string("POST_") + (sampling[0] == 'a' ? "GIBBS" : "RWM");
  std::ofstream(program) << "proc tolma data=" << name << " noprint; " << generated_cox_model(kCovariates, "breslow")
                         << " bayes seed=1 nbi=0 nmc=" << kDraws << " sampling=" << sampling
                         << " outpost=" << posterior << "; run;\n";
  const std::string command = std::string(TOLMA_BINARY) + " " + program + " > /dev/null 2>&1";
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) state.SkipWithError("tolma failed");
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  double smallest_ess = std::numeric_limits<double>::max();
  for (const std::vector<double>& column : read_draws(folder + "/" + posterior + ".csv"))
    smallest_ess = std::min(smallest_ess, effective_sample_size(column));
  const double per_run = seconds / static_cast<double>(state.iterations());
  state.counters["draws_per_second"] = kDraws / per_run;
  state.counters["ess_per_second"] = smallest_ess / per_run;
}

BENCHMARK_CAPTURE(BM_bayes_cox, gibbs, "arms")->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_bayes_cox, random_walk, "rwm")->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
