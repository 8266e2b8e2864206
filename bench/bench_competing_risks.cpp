// The EVENTCODE= fit end to end through `tolma`, alone and with its
// cumulative incidence curve (BASELINE OUT= at the reference set) or its
// OUTPUT statistics, at 20,000 and 1,000,000 rows of the continuous form of
// the generated data (generated_cox_data.h: nearly every time distinct, 10
// covariates). Its stratum column s (1 to 4, a quarter each) serves as the
// status: 1 the cause of interest, 2 and 3 competing causes, 4 censored.
//   what 0  the fit alone
//   what 1  BASELINE OUT= with CIF at every event time of the cause
//   what 2  OUTPUT OUT= with XBETA, RESSCO and CIF
// The whole run is timed: reading the CSV, the fit, the curves or the
// statistics and writing OUT=.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "bench/generated_cox_data.h"

namespace {

constexpr int kCovariates = 10;

enum What : int64_t { kFitAlone = 0, kCurves = 1, kStatistics = 2 };

std::string program_text(const std::string& data, int64_t what) {
  std::string text = "proc tolma data=" + data + " noprint; model time*s(4) =";
  for (int j = 1; j <= kCovariates; ++j) text += " x" + std::to_string(j);
  text += " / eventcode=1;";
  if (what == kCurves) text += " baseline out=curves cif;";
  if (what == kStatistics) text += " output out=stats xbeta=xb ressco=_all_ cif=cif;";
  return text + " run;\n";
}

void BM_tolma_competing_risks(benchmark::State& state) {
  const int64_t rows = state.range(0);
  const int64_t what = state.range(1);
  const std::string data = generated_continuous_cox_data(rows, kCovariates);
  const std::string program =
      generated_data_folder() + "/" + data + "_eventcode_" + std::to_string(what) + ".tolma";
  std::ofstream(program) << program_text(data, what);
  const std::string command = std::string(TOLMA_BINARY) + " " + program + " > /dev/null 2>&1";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("tolma failed");
}

void competing_runs(benchmark::internal::Benchmark* b) {
  for (const int64_t rows : {20000, 1000000})
    for (const int64_t what : {kFitAlone, kCurves, kStatistics}) b->Args({rows, what});
  b->ArgNames({"rows", "what"})->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
}

BENCHMARK(BM_tolma_competing_risks)->Apply(competing_runs);

}  // namespace

BENCHMARK_MAIN();
