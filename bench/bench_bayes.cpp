// The Bayesian Cox analysis end to end through tolma: 10,000 draws of a
// 5-parameter model on 10,000 rows (generated_cox_data), by the Gibbs
// sampler (adaptive rejection draws) and by the random-walk Metropolis
// engine; and the spline-baseline model (three spline parameters besides
// the coefficients) by the Metropolis engine on the same data. Besides the
// time, each run reports the draws per second and the effective sample
// size per second of its slowest-mixing parameter among the first five of
// OUTPOST=, the effective sample size taken from batch means of the draws
// (ESS = n var / (b var of the batch means), 50 batches).
//
// Beside them the Gibbs sampler at the default burn-in and NMC=2000 on
// 1,000 to 10,000 rows of the same model, for the Cox model and for the
// piecewise-exponential model (PIECEWISE=HAZARD), its time against the
// rows: each coordinate's full conditional is evaluated from what its
// update leaves fixed (one pass of the records per abscissa for a
// coefficient, the intervals' exposures for a hazard), so the time grows
// with the rows as one pass does. bench/compare_bayes_with_r.sh sets the
// Gibbs and random-walk runs against a random-walk sampler in R.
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
#include "bench/tolma_runs.h"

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

// `options` of the BAYES statement; `run` names the program and (upper-case,
// as output data sets are written) its posterior sample.
void BM_bayes(benchmark::State& state, const char* options, const char* run) {
  const std::string name = generated_cox_data(10000, kCovariates);
  const std::string folder = generated_data_folder();
  const std::string program = folder + "/" + name + "_bayes_" + run + ".tolma";
  const std::string posterior = std::string("POST_") + run;
  std::ofstream(program) << "proc tolma data=" << name << " noprint; " << generated_cox_model(kCovariates, "breslow")
                         << " bayes seed=1 nbi=0 nmc=" << kDraws << " " << options << " outpost=" << posterior
                         << "; run;\n";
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

BENCHMARK_CAPTURE(BM_bayes, gibbs, "sampling=arms", "GIBBS")->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_bayes, random_walk, "sampling=rwm", "RWM")->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_bayes, spline_baseline, "spline", "SPLINE")->Unit(benchmark::kSecond)->Iterations(1);

// NMC=2000 by the Gibbs sampler on `rows` rows; `options` adds to BAYES.
// The posterior sample goes to POST_<run>_<rows>, for the effective sample
// sizes of bench/compare_bayes_rows_with_r.sh.
void BM_bayes_rows(benchmark::State& state, const char* options, const char* run) {
  const std::string name = generated_cox_data(state.range(0), kCovariates);
  const std::string posterior = std::string("POST_") + run + "_" + std::to_string(state.range(0));
  time_tolma_runs(state, name + "_bayes_rows_" + run,
                  "proc tolma data=" + name + " noprint; " + generated_cox_model(kCovariates, "breslow") +
                      " bayes seed=1 nmc=2000 " + options + " outpost=" + posterior + "; run;\n");
}

BENCHMARK_CAPTURE(BM_bayes_rows, cox, "", "COX")
    ->Arg(1000)->Arg(3000)->Arg(10000)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_bayes_rows, piecewise, "piecewise=hazard", "PIECEWISE")
    ->Arg(1000)->Arg(3000)->Arg(5000)->Arg(10000)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
