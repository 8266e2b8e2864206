// OUTPUT OUT= and BASELINE OUT= after the Cox fit, end to end through
// `tolma`, on the continuous form of the generated data
// (generated_cox_data.h: nearly every event time distinct, 10 covariates),
// at 20,000 and 1,000,000 rows. Each statistic run has the run of the fit
// alone beside it, so that what OUTPUT or BASELINE adds is the difference:
//   what 0  the fit alone
//   what 1  OUTPUT RESMART= only
//   what 2  every OUTPUT statistic
//   what 3  BASELINE OUT= (survival, cumulative hazard and their standard
//           errors and limits at the covariate means)
//   what 4  OUTPUT XBETA= only: the writing of OUT= itself, the input's
//           variables and the linear predictor
// on time*status input (input 0) or on (entry, time] input in 4 strata
// (input 1, fitted under FAST: the risk sets as entry and exit records),
// under TIES=BRESLOW (ties 1) or EFRON (ties 2). The whole run is timed:
// reading the CSV, the fit, the statistics and writing OUT=.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "bench/generated_cox_data.h"

namespace {

constexpr int kCovariates = 10;

enum What : int64_t { kFitAlone = 0, kMartingale = 1, kEveryStatistic = 2, kBaseline = 3, kLinearPredictor = 4 };

std::string program_text(const std::string& data, int64_t what, bool counting_process, const char* ties) {
  std::string model = counting_process ? "model (entry, time)*status(0) =" : "model time*status(0) =";
  for (int j = 1; j <= kCovariates; ++j) model += " x" + std::to_string(j);
  std::string text = "proc tolma data=" + data + (counting_process ? " fast" : "") + " noprint; " + model +
                     " / ties=" + ties + ";";
  if (counting_process) text += " strata s;";
  switch (what) {
    case kMartingale: text += " output out=stats resmart=m;"; break;
    case kEveryStatistic:
      text +=
          " output out=stats xbeta=xb stdxbeta=sxb survival=surv logsurv=ls loglogs=lls resmart=m resdev=d"
          " ressch=_all_ ressco=_all_ wtressch=_all_ dfbeta=_all_ ld=ld lmax=lmax atrisk=ar;";
      break;
    case kBaseline: text += " baseline out=curves survival=_all_ cumhaz=_all_;"; break;
    case kLinearPredictor: text += " output out=stats xbeta=xb;"; break;
    default: break;
  }
  return text + " run;\n";
}

void BM_tolma_statistics(benchmark::State& state) {
  const int64_t rows = state.range(0);
  const int64_t what = state.range(1);
  const bool counting_process = state.range(2) != 0;
  const char* ties = state.range(3) == 2 ? "efron" : "breslow";
  const std::string data = generated_continuous_cox_data(rows, kCovariates);
  const std::string program = generated_data_folder() + "/" + data + "_" + std::to_string(what) + "_" +
                              std::to_string(state.range(2)) + "_" + ties + ".tolma";
  std::ofstream(program) << program_text(data, what, counting_process, ties);
  const std::string command = std::string(TOLMA_BINARY) + " " + program + " > /dev/null 2>&1";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("tolma failed");
}

void statistic_runs(benchmark::internal::Benchmark* b) {
  for (const int64_t rows : {20000, 1000000})
    for (const int64_t input : {0, 1})
      for (const int64_t ties : {1, 2})
        for (const int64_t what : {kFitAlone, kMartingale, kEveryStatistic, kBaseline, kLinearPredictor})
          b->Args({rows, what, input, ties});
  b->ArgNames({"rows", "what", "input", "ties"})->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
}

BENCHMARK(BM_tolma_statistics)->Apply(statistic_runs);

}  // namespace

BENCHMARK_MAIN();
