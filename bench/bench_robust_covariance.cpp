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

#include <cstdlib>
#include <fstream>
#include <string>

#include "bench/generated_cox_data.h"

namespace {

constexpr int kCovariates = 20;
constexpr int64_t kRowsPerCluster = 10;

// The generated data with an id column (row i in cluster i / 10 + 1).
std::string data_with_ids(int64_t rows) {
  const std::string name = "coxid" + std::to_string(rows) + "x" + std::to_string(kCovariates);
  const std::string path = generated_data_folder() + "/" + name + ".csv";
  if (std::ifstream(path).good()) return name;
  std::ifstream in(generated_cox_path(rows, kCovariates));
  std::ofstream out(path);
  std::string line;
  std::getline(in, line);
  out << line << ",id\n";
  for (int64_t i = 0; std::getline(in, line); ++i) out << line << ',' << i / kRowsPerCluster + 1 << '\n';
  return name;
}

void BM_tolma_robust(benchmark::State& state) {
  const int64_t rows = state.range(0);
  const bool robust = state.range(1) != 0;
  generated_cox_data(rows, kCovariates);
  const std::string data = data_with_ids(rows);
  const std::string program = generated_data_folder() + "/" + data + "_" + std::to_string(state.range(1)) + ".tolma";
  std::ofstream(program) << "proc tolma data=" << data << (robust ? " covs(aggregate)" : "") << " noprint; "
                         << generated_cox_model(kCovariates, "efron") << (robust ? " id id;" : "") << " run;\n";
  const std::string command = std::string(TOLMA_BINARY) + " " + program + " > /dev/null 2>&1";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("tolma failed");
}

void robust_runs(benchmark::internal::Benchmark* b) {
  for (const int64_t rows : {20000, 50000, 1000000})
    for (const int64_t what : {0, 1}) b->Args({rows, what});
  b->ArgNames({"rows", "what"})->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
}

BENCHMARK(BM_tolma_robust)->Apply(robust_runs);

}  // namespace

BENCHMARK_MAIN();
