// The CLASS level pass alone on 1,000,000 observations: the levels of three
// CLASS variables (10 and 200 numeric levels, 50 character levels) and the
// range of one continuous variable, read through the design context as a
// step reads them. On one thread (threads 0), and on the workers of the
// threaded pass under its test switch with CPUCOUNT 1, 2 and 4 (2, 4 and 8
// workers). The input is read once, before the timing.
//
// The level-combination pass of the GLM-coded effect a*b*c (200 observed
// combinations) on the same input, serially and on the workers: the levels
// are collected before the timing, on the workers of the threaded level
// pass when the combination pass is threaded, so that it finds every
// observation's levels in the raw-value caches that pass kept instead of
// formatting the values again. Both give the same 200 combinations.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench/generated_cox_data.h"
#include "data/data_set_store.h"
#include "design/description/design_model.h"
#include "design/design_memory.h"
#include "design/levels/design_context.h"
#include "design/levels/design_levels.h"
#include "design/levels/levelize_design.h"
#include "host/host.h"
#include "host/host_entries.h"
#include "host/log.h"
#include "module_records.h"
#include "programs/symbol_table.h"
#include "host/system_options.h"

extern "C" const ImageInformation* zav_main(HostVector* vector, void* data);

namespace {

constexpr int64_t kRows = 1000000;
constexpr char kMember[] = "levels1000000";

// The input, written once into the generated-data folder.
void write_input() {
  const std::string path = generated_data_folder() + "/" + kMember + ".csv";
  if (std::ifstream(path).good()) return;
  std::ofstream out(path);
  out << "a,b,c,x\n";
  char line[64];
  for (int64_t i = 0; i < kRows; ++i) {
    const int64_t mix = (i * 7919) % 1000003;
    std::snprintf(line, sizeof line, "%lld,%lld,c%lld,%lld.%02lld\n", static_cast<long long>(mix % 10),
                  static_cast<long long>(mix % 200) * 5, static_cast<long long>(mix % 50),
                  static_cast<long long>(mix % 1000), static_cast<long long>(i % 100));
    out << line;
  }
}

VariableEntry* entry_of(DataSetHandle* data, const char* name) {
  int32_t number = 0;
  VariableEntry* entry = nullptr;
  if (host_find_variable(data, name, 1, &number, 0) < 0 || host_get_variable(data, number, &entry) < 0) return nullptr;
  return entry;
}

// A design of the CLASS variables a, b, c and the continuous x, as the
// description builder leaves it.
DesignModel* make_design(DataSetHandle* data) {
  HostPool* pool = design_global_pool();
  auto* d = allocate_array<DesignModel>(pool, 1);
  d->flags = kDesignCreated | kDesignFullRank | kDesignCallerNames | kDesignNotRescaled;
  d->defaults = {kOrderFormatted, kParamReference, 0, kReferenceLast, -1, -1, 0};
  d->level_width_setting = -1;
  d->continuous_count = 1;
  d->continuous = allocate_array<ClassVariable>(pool, 1);
  d->continuous[0].variable = entry_of(data, "x");
  d->class_count = 3;
  d->classes = allocate_array<ClassVariable>(pool, 3);
  const char* names[] = {"a", "b", "c"};
  for (int32_t j = 0; j < 3; ++j) {
    ClassVariable& c = d->classes[j];
    c.variable = entry_of(data, names[j]);
    c.order = kOrderFormatted;
    c.param = kParamReference;
    c.reference = kReferenceLast;
    c.level_width = c.variable->type == kVariableNumeric ? kUnformattedLevelWidth : c.variable->length;
  }
  return d;
}

// Runs `body` on the generated input within a step of a host whose level
// passes run on worker threads for CPUCOUNT = state.range(0), or on one
// thread when that is 0.
template <typename Body>
void run_on_input(benchmark::State& state, Body body) {
  write_input();
  std::vector<std::string> log;
  rt::set_log_capture(&log, false);
  rt::Host host;
  host.attach_module(&zav_main, nullptr);
  host.data_sets().library().set_work_folder(generated_data_folder());
  const auto cpus = static_cast<int32_t>(state.range(0));
  host.symbols().set_switch("_testthreadzlev", cpus > 0 ? 1 : 0);
  host.options().set("CPUCOUNT", std::to_string(cpus > 0 ? cpus : 1));
  host.step().run_step([&] {
    std::string error;
    DataSetHandle* data = host.data_sets().open_input(kMember, &error);
    if (data == nullptr) return state.SkipWithError(error.c_str());
    body(data);
  });
  rt::set_log_capture(nullptr, true);
}

void BM_level_pass(benchmark::State& state) {
  int32_t levels = 0;
  run_on_input(state, [&](DataSetHandle* data) {
    for (auto _ : state) {
      DesignInput input{};
      input.handle = data;
      input.pool = design_global_pool();
      DesignContext context{};
      context.input = &input;
      context.design = make_design(data);
      if (collect_design_levels(&context) != kLevelsCollected) return state.SkipWithError("no levels");
      levels = context.design->classes[0].level_count + context.design->classes[1].level_count +
               context.design->classes[2].level_count;
    }
  });
  if (levels != 260) state.SkipWithError("the levels are not the 260 expected");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
}

// The design of the effect a*b*c under GLM coding, its levels collected.
DesignModel* make_glm_design(DesignContext* context, DataSetHandle* data) {
  HostPool* pool = design_global_pool();
  DesignModel* d = make_design(data);
  d->flags = kDesignCreated | kDesignCallerNames | kDesignNotRescaled;
  d->effect_count = 1;
  d->effects = allocate_array<ModelEffect>(pool, 1);
  d->effect_work = allocate_array<EffectWork>(pool, 1);
  ModelEffect& e = d->effects[0];
  e.owner = d;
  e.class_count = 3;
  e.crossed_count = 3;
  e.class_members = allocate_array<int32_t>(pool, 6);
  for (int32_t j = 0; j < 3; ++j) e.class_members[j] = j;
  e.crossed = e.class_members;
  e.dependent_count = 3;
  e.dependents = e.class_members;
  context->design = d;
  return collect_design_levels(context) == kLevelsCollected ? d : nullptr;
}

void BM_combination_pass(benchmark::State& state) {
  int32_t combinations = 0;
  run_on_input(state, [&](DataSetHandle* data) {
    for (auto _ : state) {
      state.PauseTiming();
      DesignInput input{};
      input.handle = data;
      input.pool = design_global_pool();
      DesignContext context{};
      context.input = &input;
      DesignModel* d = make_glm_design(&context, data);
      if (d == nullptr) return state.SkipWithError("no levels");
      context.threaded = state.range(0) > 0 ? 1 : 0;
      state.ResumeTiming();
      if (levelize_design(&context) != kLevelizeDone) return state.SkipWithError("not levelized");
      combinations = d->effects[0].combination_count;
    }
  });
  if (combinations != 200) state.SkipWithError("the combinations are not the 200 expected");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
}

// The level pass of a design of continuous variables alone, as a plain fit
// of the generated 1,000,000 x 20 data reads it: no levels, the ranges of
// x1 to x20, one copy of the twenty values per observation.
constexpr int kRangeCovariates = 20;

void BM_continuous_ranges(benchmark::State& state) {
  const std::string member = generated_cox_data(kRows, kRangeCovariates);
  std::vector<std::string> log;
  rt::set_log_capture(&log, false);
  rt::Host host;
  host.attach_module(&zav_main, nullptr);
  host.data_sets().library().set_work_folder(generated_data_folder());
  double widest = 0;
  host.step().run_step([&] {
    std::string error;
    DataSetHandle* data = host.data_sets().open_input(member, &error);
    if (data == nullptr) return state.SkipWithError(error.c_str());
    HostPool* pool = design_global_pool();
    for (auto _ : state) {
      DesignInput input{};
      input.handle = data;
      input.pool = pool;
      DesignContext context{};
      context.input = &input;
      auto* d = allocate_array<DesignModel>(pool, 1);
      d->flags = kDesignCreated | kDesignFullRank | kDesignCallerNames | kDesignNotRescaled;
      d->continuous_count = kRangeCovariates;
      d->continuous = allocate_array<ClassVariable>(pool, kRangeCovariates);
      for (int k = 0; k < kRangeCovariates; ++k) {
        char name[8];
        const int length = std::snprintf(name, sizeof name, "x%d", k + 1);
        int32_t number = 0;
        if (host_find_variable(data, name, length, &number, 0) < 0 ||
            host_get_variable(data, number, &d->continuous[k].variable) < 0)
          return state.SkipWithError("no covariate");
      }
      context.design = d;
      if (collect_design_levels(&context) != kLevelsCollected) return state.SkipWithError("no ranges");
      widest = 0;
      for (int k = 0; k < kRangeCovariates; ++k) widest = std::max(widest, d->continuous[k].half_range);
    }
  });
  rt::set_log_capture(nullptr, true);
  // Standard normal covariates of a million rows reach beyond 4 in each direction.
  if (!(widest > 4)) state.SkipWithError("the ranges are not those of the data");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
}

BENCHMARK(BM_continuous_ranges)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK(BM_combination_pass)->Arg(0)->Arg(1)->Arg(2)->Arg(4)->ArgName("cpus")->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK(BM_level_pass)->Arg(0)->Arg(1)->Arg(2)->Arg(4)->ArgName("cpus")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
