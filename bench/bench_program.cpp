// Programming statements: a million runs of a typical covariate program,
// as the data preparation runs it once per observation (and, for
// covariates that depend on the time, once per observation and event
// time). The statements are compiled once; each run reads the inputs the
// caller stored and writes the covariates.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "missing_values.h"
#include "programs/program_compiler.h"
#include "programs/program_interpreter.h"

namespace {

constexpr int64_t kRuns = 1000000;

// The transplant covariate of the heart study from the waiting time, an
// age term and a time interaction.
const char* const kStatements[] = {
    "if waittime = . or time < waittime then plant = 0",
    "else plant = 1",
    "agec = (age - 50) / 10",
    "if surgery = 1 and agec > 0 then risk = agec * 2",
    "else risk = max(agec, 0)",
    "tplant = plant * log(time + 1)",
};

std::optional<rt::InputVariable> heart_variable(const std::string& name) {
  static const char* const kNames[] = {"time", "waittime", "age", "surgery"};
  for (int32_t k = 0; k < 4; ++k)
    if (name == kNames[k]) return rt::InputVariable{name, k + 1, false, 8};
  return std::nullopt;
}

void BM_million_covariate_runs(benchmark::State& state) {
  std::vector<rt::ProgramStatementText> statements;
  int32_t line = 1;
  for (const char* s : kStatements) statements.push_back({s, line++, 1});
  rt::ProgramCompilation compiled = rt::compile_program(statements, &heart_variable);
  if (compiled.error) {
    state.SkipWithError(compiled.error->text.c_str());
    return;
  }
  rt::ProgramMachine machine(std::move(compiled.program));
  double* time = static_cast<double*>(machine.find_symbol("time")->value);
  double* wait = static_cast<double*>(machine.find_symbol("waittime")->value);
  double* age = static_cast<double*>(machine.find_symbol("age")->value);
  double* surgery = static_cast<double*>(machine.find_symbol("surgery")->value);
  const double* tplant = static_cast<double*>(machine.find_symbol("tplant")->value);
  const double missing = make_missing_value(kMissingOrdinary);
  for (auto _ : state) {
    double sum = 0;
    for (int64_t r = 0; r < kRuns; ++r) {
      *time = static_cast<double>(r % 1000 + 1);
      *wait = r % 3 == 0 ? missing : static_cast<double>(r % 700);
      *age = static_cast<double>(30 + r % 40);
      *surgery = static_cast<double>(r % 2);
      if (machine.run() != kStatusOk) state.SkipWithError("a run failed");
      sum += *tplant;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kRuns);
}

}  // namespace

BENCHMARK(BM_million_covariate_runs)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
