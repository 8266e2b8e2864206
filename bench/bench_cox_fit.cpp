// The Cox fit on generated data (generated_cox_data.h): 100,000 rows of 10
// covariates and 1,000,000 rows of 20, heavy ties, one BRESLOW and one
// EFRON fit each, and 10,000,000 rows of 20 (a 1.9 GB file) under EFRON:
//   BM_tolma_fit        end to end through `tolma` (reading the CSV,
//                       preparing the records, fitting, printing), with
//                       each run's peak resident memory beside the data's
//                       values (data_MB) and its system time;
//   BM_file_read        reading the CSV file once more, from the system's
//                       file cache, in blocks of a megabyte: with the
//                       arithmetic limit times the evaluations, the floor
//                       a whole run cannot go below;
//   BM_fit_and_select   the fit alone, on records prepared once, with the
//                       number of likelihood evaluations it made, on the
//                       threads CPUCOUNT= allows (threads:1) and on one
//                       thread (threads:0, NOTHREADS);
//   BM_discrete_fit     the TIES=DISCRETE fit alone on 3,000 to 30,000
//                       rows of five covariates whose times are cut to 50
//                       distinct values (tied groups of some 40 to 375
//                       events), with its evaluations, on the threads
//                       CPUCOUNT= allows: the recursion carries each record
//                       to the largest group's degree, so the time grows
//                       with the square of the rows (R's exact likelihood,
//                       bench/compare_discrete_with_coxph.sh, can be had up
//                       to the 5,000 rows only);
//   BM_tolma_counting_process  the same end to end with (start, stop]
//                       input, every other row entering at 0.5 before the
//                       first time, at 100,000 x 10 and 1,000,000 x 20
//                       under EFRON: the stratum read again at every event
//                       time and walked in chunks of event times (R's
//                       coxph took 14.1 s for its fit alone at 1M x 20);
//   BM_arithmetic_limit one pass of the multiply-adds every evaluation
//                       must make, n p(p+1)/2 over rows already in memory,
//                       as a bare loop: the fit alone cannot take less than
//                       this times its evaluations.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/generated_cox_data.h"
#include "bench/tolma_runs.h"
#include "likelihood/newton_evaluators.h"
#include "step/fit_and_select.h"
#include "host/system_options.h"
#include "tests/dataprep/risk_set_fixture.h"

namespace {

const char* ties_name(int64_t code) { return code == 2 ? "efron" : "breslow"; }

// End to end: tolma reads the CSV, prepares, fits and prints.
void BM_tolma_fit(benchmark::State& state) {
  const auto covariates = static_cast<int>(state.range(1));
  const std::string name = generated_cox_data(state.range(0), covariates);
  const char* ties = ties_name(state.range(2));
  time_tolma_runs(state, name + "_" + ties,
                  "proc tolma data=" + name + "; " + generated_cox_model(covariates, ties) + " run;\n");
  // The data's values, against which the run's peak memory is read.
  state.counters["data_MB"] = static_cast<double>(state.range(0)) * covariates * 8 / (1 << 20);
}

std::string half_entering_late(int64_t row) { return row % 2 == 0 ? "0.5" : "0"; }

void BM_tolma_counting_process(benchmark::State& state) {
  const auto covariates = static_cast<int>(state.range(1));
  const std::string name =
      generated_cox_data_with_column(state.range(0), covariates, "t0", "entry", &half_entering_late);
  std::string model = generated_cox_model(covariates, "efron");
  model.replace(model.find("time*"), 5, "(t0, time)*");
  time_tolma_runs(state, name, "proc tolma data=" + name + "; " + model + " run;\n");
  state.counters["data_MB"] = static_cast<double>(state.range(0)) * covariates * 8 / (1 << 20);
}

void BM_file_read(benchmark::State& state) {
  const std::string path = generated_cox_path(state.range(0), static_cast<int>(state.range(1)));
  generated_cox_data(state.range(0), static_cast<int>(state.range(1)));
  std::vector<char> block(size_t{1} << 20);
  int64_t bytes = 0;
  for (auto _ : state) {
    std::ifstream in(path, std::ios::binary);
    bytes = 0;
    while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) bytes += in.gcount();
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}

// The fit alone, on records prepared once: a test host that runs the
// step's preparation and hands over the group.
class PreparedGroup : public RiskSetFixture {
 public:
  void TestBody() override {}
  using RiskSetFixture::prepare;
  using RiskSetFixture::write_data;
  using RiskSetFixture::host_;
};

// The evaluator the fit calls, counted.
LoglikNewtonFn counted_evaluator = nullptr;
int64_t evaluation_count = 0;
void count_evaluation(ProcedureState* state, double* coefficients) {
  ++evaluation_count;
  counted_evaluator(state, coefficients);
}

// Prepares the group of `statements` once and times fit_and_select on it,
// counting the calls of `evaluator` per fit.
void time_counted_fits(benchmark::State& state, PreparedGroup& group, const std::string& statements,
                       LoglikNewtonFn evaluator) {
  counted_evaluator = evaluator;
  evaluation_count = 0;
  group.prepare(statements, [&](ProcedureState& prepared, int32_t result) {
    if (result != 0) return state.SkipWithError("the preparation failed");
    for (auto _ : state)
      if (fit_and_select(&prepared, &count_evaluation, nullptr, 0) != 0) state.SkipWithError("no convergence");
  });
  state.counters["evaluations"] =
      benchmark::Counter(static_cast<double>(evaluation_count), benchmark::Counter::kAvgIterations);
}

void BM_fit_and_select(benchmark::State& state) {
  const auto covariates = static_cast<int>(state.range(1));
  const std::string name = generated_cox_data(state.range(0), covariates);
  PreparedGroup group;
  std::ifstream in(generated_cox_path(state.range(0), covariates));
  group.write_data(name, std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  const char* ties = ties_name(state.range(2));
  group.host_.options().set(state.range(3) != 0 ? "THREADS" : "NOTHREADS", "");
  time_counted_fits(state, group, "tolma data=" + name + " noprint; " + generated_cox_model(covariates, ties),
                    state.range(2) == 2 ? &evaluate_efron_newton : &evaluate_breslow_newton);
}

// The time of row i cut to one of kDistinctTimes values, spread evenly
// over the rows.
constexpr int64_t kDistinctTimes = 50;
std::string distinct_time(int64_t row) { return std::to_string(row * 7919 % kDistinctTimes + 1); }

void BM_discrete_fit(benchmark::State& state) {
  const auto covariates = static_cast<int>(state.range(1));
  const std::string name = generated_cox_data_with_column(state.range(0), covariates, "t50", "t50", &distinct_time);
  PreparedGroup group;
  std::ifstream in(generated_data_folder() + "/" + name + ".csv");
  group.write_data(name, std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  std::string model = "model t50*status(0) =";
  for (int j = 1; j <= covariates; ++j) model += " x" + std::to_string(j);
  time_counted_fits(state, group, "tolma data=" + name + " noprint; " + model + " / ties=discrete;",
                    &evaluate_discrete_newton);
}

// A += r x x' over n rows of p doubles (packed lower triangle), r and x
// read from memory: the rank-one updates of the risk-set sums.
void BM_arithmetic_limit(benchmark::State& state) {
  const int64_t n = state.range(0);
  const auto p = static_cast<int32_t>(state.range(1));
  std::mt19937_64 random(1);
  std::normal_distribution<double> normal;
  std::vector<double> rows(static_cast<size_t>(n * (p + 1)));
  for (double& v : rows) v = normal(random);
  std::vector<double> sums(static_cast<size_t>(p) * (p + 1) / 2);
  for (auto _ : state) {
    for (int64_t i = 0; i < n; ++i) {
      const double* x = rows.data() + i * (p + 1);
      const double r = x[p];
      double* a = sums.data();
      for (int32_t j = 0; j < p; a += j + 1, ++j) {
        const double t = r * x[j];
        for (int32_t k = 0; k <= j; ++k) a[k] += t * x[k];
      }
    }
    benchmark::DoNotOptimize(sums.data());
    benchmark::ClobberMemory();
  }
  state.counters["multiply_adds"] = static_cast<double>(n) * p * (p + 1) / 2;
}

void fit_sizes(benchmark::internal::Benchmark* b) {
  for (const auto& [rows, covariates] : {std::pair<int64_t, int64_t>{100000, 10}, {1000000, 20}})
    for (const int64_t ties : {1, 2}) b->Args({rows, covariates, ties});
  b->Args({10000000, 20, 2});
  b->ArgNames({"rows", "p", "ties"})->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
}

void read_sizes(benchmark::internal::Benchmark* b) {
  for (const auto& [rows, covariates] : {std::pair<int64_t, int64_t>{1000000, 20}, {10000000, 20}})
    b->Args({rows, covariates});
  b->ArgNames({"rows", "p"})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
}

void fit_sizes_and_threads(benchmark::internal::Benchmark* b) {
  for (const auto& [rows, covariates] : {std::pair<int64_t, int64_t>{100000, 10}, {1000000, 20}})
    for (const int64_t ties : {1, 2})
      for (const int64_t threads : {1, 0}) b->Args({rows, covariates, ties, threads});
  b->ArgNames({"rows", "p", "ties", "threads"})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
}

BENCHMARK(BM_tolma_fit)->Apply(fit_sizes);
BENCHMARK(BM_tolma_counting_process)
    ->Args({100000, 10})
    ->Args({1000000, 20})
    ->ArgNames({"rows", "p"})
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_file_read)->Apply(read_sizes);
BENCHMARK(BM_fit_and_select)->Apply(fit_sizes_and_threads);
BENCHMARK(BM_discrete_fit)
    ->Args({3000, 5})
    ->Args({5000, 5})
    ->Args({10000, 5})
    ->Args({20000, 5})
    ->Args({30000, 5})
    ->ArgNames({"rows", "p"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_arithmetic_limit)
    ->Args({100000, 10})
    ->Args({1000000, 20})
    ->Args({10000000, 20})
    ->ArgNames({"rows", "p"})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
