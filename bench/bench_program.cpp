// Programming statements: a million runs of typical covariate programs,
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

// A 20-statement program of the kind that reads visit dates and values
// from arrays: date functions, a DO WHILE over the array, a SELECT, a
// retained count and an OF list.
const char* const kVisitStatements[] = {
    "array visit{4} visit1-visit4",
    "array value{4} value1-value4",
    "retain seen 0",
    "seen + 1",
    "eventdate = intnx('day', diagdate, time)",
    "k = 1",
    "do while (k < 4)",
    "if visit{k + 1} = . or visit{k + 1} >= eventdate then leave",
    "k = k + 1",
    "end",
    "level = value{k}",
    "months = intck('month', diagdate, eventdate)",
    "year_of_event = year(eventdate)",
    "age_at_event = yrdif(birthdate, eventdate, 'ACT/ACT')",
    "select",
    "when (months < 6) stage = 1",
    "when (months < 24) stage = 2",
    "otherwise stage = 3",
    "end",
    "mean_level = mean(of value1-value4) + n(of visit{*}) * 0",
};

std::optional<rt::InputVariable> visit_variable(const std::string& name) {
  static const char* const kNames[] = {"time",   "diagdate", "birthdate", "visit1", "visit2", "visit3",
                                       "visit4", "value1",   "value2",    "value3", "value4"};
  for (int32_t k = 0; k < 11; ++k)
    if (name == kNames[k]) return rt::InputVariable{name, k + 1, false, 8};
  return std::nullopt;
}

void BM_million_visit_date_runs(benchmark::State& state) {
  std::vector<rt::ProgramStatementText> statements;
  int32_t line = 1;
  for (const char* s : kVisitStatements) statements.push_back({s, line++, 1});
  rt::ProgramCompilation compiled = rt::compile_program(statements, &visit_variable);
  if (compiled.error) {
    state.SkipWithError(compiled.error->text.c_str());
    return;
  }
  rt::ProgramMachine machine(std::move(compiled.program));
  auto value = [&](const char* name) { return static_cast<double*>(machine.find_symbol(name)->value); };
  double* time = value("time");
  *value("diagdate") = 20000;
  *value("birthdate") = 5000;
  const double offsets[] = {0, 90, 200, 400};
  for (int32_t k = 0; k < 4; ++k) {
    *value(("visit" + std::to_string(k + 1)).c_str()) = 20000 + offsets[k];
    *value(("value" + std::to_string(k + 1)).c_str()) = 1.5 * (k + 1);
  }
  const double* level = value("level");
  const double* stage = value("stage");
  for (auto _ : state) {
    double sum = 0;
    for (int64_t r = 0; r < kRuns; ++r) {
      *time = static_cast<double>(r % 700 + 1);
      if (machine.run() != kStatusOk) state.SkipWithError("a run failed");
      sum += *level + *stage;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kRuns);
}

}  // namespace

BENCHMARK(BM_million_covariate_runs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_million_visit_date_runs)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
