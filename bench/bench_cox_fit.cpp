// The Cox fit on generated data: 100,000 and 1,000,000 rows, 20 normal
// covariates, integer event times (about 300 distinct values, so many
// ties), a third censored; one EFRON and one BRESLOW fit each, end to end
// through `tolma` (reading the CSV, preparing the records, fitting,
// printing) and for the fit alone (fit_and_select on records prepared
// once). The data come from a fixed seed.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "frontend/subsystem_routines.h"
#include "tests/dataprep/risk_set_fixture.h"

namespace {

constexpr int kCovariates = 20;
constexpr uint32_t kSeed = 20240611;

std::string data_folder() {
  static const std::string folder = [] {
    char pattern[] = "/tmp/tolma-bench-XXXXXX";
    return std::string(mkdtemp(pattern));
  }();
  return folder;
}

// cox<rows>.csv in the data folder, written once: hazard exp(x'b) with
// b_j = 0.1 (-1)^j, exponential times scaled to about 300 integer values.
std::string data_set(int64_t rows) {
  const std::string name = "cox" + std::to_string(rows);
  const std::string path = data_folder() + "/" + name + ".csv";
  if (std::ifstream(path).good()) return name;
  std::mt19937_64 random(kSeed);
  std::normal_distribution<double> normal;
  std::exponential_distribution<double> exponential;
  std::uniform_real_distribution<double> uniform;
  std::ofstream out(path);
  out << "time,status";
  for (int j = 1; j <= kCovariates; ++j) out << ",x" << j;
  out << "\n";
  char buffer[32];
  for (int64_t i = 0; i < rows; ++i) {
    double x[kCovariates], eta = 0;
    for (int j = 0; j < kCovariates; ++j) {
      x[j] = normal(random);
      eta += (j % 2 ? -0.1 : 0.1) * x[j];
    }
    const double time = std::ceil(100.0 * exponential(random) / std::exp(eta));
    out << std::min(time, 300.0) << "," << (uniform(random) < 2.0 / 3.0 && time <= 300.0 ? 1 : 0);
    for (int j = 0; j < kCovariates; ++j) {
      std::snprintf(buffer, sizeof buffer, ",%.6g", x[j]);
      out << buffer;
    }
    out << "\n";
  }
  return name;
}

std::string model_statement(const char* ties) {
  std::string model = "model time*status(0) =";
  for (int j = 1; j <= kCovariates; ++j) model += " x" + std::to_string(j);
  return model + " / ties=" + ties + ";";
}

const char* ties_name(int64_t code) { return code == 2 ? "efron" : "breslow"; }

// End to end: tolma reads the CSV, prepares, fits and prints.
void BM_tolma_fit(benchmark::State& state) {
  const std::string name = data_set(state.range(0));
  const std::string program = data_folder() + "/" + name + "_" + ties_name(state.range(1)) + ".tolma";
  std::ofstream(program) << "proc tolma data=" << name << "; " << model_statement(ties_name(state.range(1)))
                         << " run;\n";
  const std::string command = std::string(TOLMA_BINARY) + " " + program + " > /dev/null 2>&1";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("tolma failed");
}

// The fit alone, on records prepared once: a test host that runs the
// step's preparation and hands over the group.
class PreparedGroup : public RiskSetFixture {
 public:
  void TestBody() override {}
  using RiskSetFixture::prepare;
  using RiskSetFixture::write_data;
};

void BM_fit_and_select(benchmark::State& state) {
  const std::string name = data_set(state.range(0));
  PreparedGroup group;
  std::ifstream in(data_folder() + "/" + name + ".csv");
  group.write_data(name, std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  const char* ties = ties_name(state.range(1));
  group.prepare(
      "tolma data=" + name + " noprint; " + model_statement(ties), [&](ProcedureState& prepared, int32_t result) {
        if (result != 0) return state.SkipWithError("the preparation failed");
        const LoglikNewtonFn evaluator = state.range(1) == 2 ? &evaluate_efron_newton : &evaluate_breslow_newton;
        for (auto _ : state)
          if (fit_and_select(&prepared, evaluator, nullptr, 0) != 0) state.SkipWithError("no convergence");
      });
}

void sizes(benchmark::internal::Benchmark* b) {
  for (const int64_t rows : {100000, 1000000})
    for (const int64_t ties : {1, 2}) b->Args({rows, ties});
  b->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
}

BENCHMARK(BM_tolma_fit)->Apply(sizes);
BENCHMARK(BM_fit_and_select)->Apply(sizes);

}  // namespace

BENCHMARK_MAIN();
