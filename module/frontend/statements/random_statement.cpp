// The RANDOM statement: its settings, and the design of its random effect,
// one CLASS variable that no model effect uses, levelized over the input
// like the model's. The MODEL statement's handler calls it once the model's
// design is levelized, with the model's design active.
#include "frontend/statements/random_statement.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "design/description/build_effect_table.h"
#include "design/description/design_copies.h"
#include "design/description/design_model.h"
#include "design/levels/levelize_design.h"
#include "frontend/ground/completion_code.h"
#include "frontend/statements/integer_option.h"
#include "frontend/ground/messages.h"
#include "frontend/statements/number_lists.h"
#include "frontend/statements/option_slots.h"
#include "frontend/statements/statement_in_process.h"
#include "frontend/ground/step_end.h"
#include "frontend/ground/statement_requests.h"
#include "frontend/ground/step_memory.h"
#include "host/host_entries.h"
#include "missing_values.h"

namespace {

// Option slots and flag bits of the RANDOM statement.
enum RandomSlot : int32_t {
  kRandomEffectsSlot = 1,
  kRandomAlphaSlot = 3,
  kRandomMethodSlot = 4,
  kRandomPconvSlot = 5,
  kRandomAbspconvSlot = 6,
  kRandomInitialSlot = 7,
  kRandomLevelListSlot = 9,
  kRandomDistributionSlot = 10,
  kRandomThreadsSlot = 11,
};
constexpr int kRandomFlagByte = 0;
constexpr uint8_t kNoclprintBit = 0x10;
constexpr uint8_t kTestrBit = 0x20;
constexpr uint8_t kSolutionBit = 0x40;

constexpr double kDefaultPconv = 1e-4;
constexpr int32_t kDefaultThreads = 4;
// The smallest starting variance: a smaller one is raised to it.
constexpr double kSmallestInitialVariance = 1e-4;

double missing() { return make_missing_value(kMissingOrdinary); }

void read_settings(StepSettings* settings, RandomEffectSpec* spec, const StatementNode* node) {
  spec->solution_z_tests = flag_set(node, kRandomFlagByte, kTestrBit) ? 1 : 0;
  spec->solution = flag_set(node, kRandomFlagByte, kSolutionBit) ? 1 : 0;
  spec->ml = static_cast<int32_t>(slot_number(node, kRandomMethodSlot, 0));
  spec->level_list_limit = flag_set(node, kRandomFlagByte, kNoclprintBit) ? kListNoTable : kListEveryLevel;
  spec->thread_count = integer_option(node, kRandomThreadsSlot, kDefaultThreads, "NTHREADS=");
  spec->alpha = slot_number(node, kRandomAlphaSlot, settings->alpha);
  spec->pconv = slot_number(node, kRandomPconvSlot, kDefaultPconv);
  spec->abspconv = slot_number(node, kRandomAbspconvSlot, missing());
  const int32_t distribution = static_cast<int32_t>(slot_number(node, kRandomDistributionSlot, kFrailtyLognormal));
  spec->distribution = distribution == kFrailtyGamma ? kFrailtyGamma : kFrailtyLognormal;
  spec->initial_variance = slot_number(node, kRandomInitialSlot, missing());
  if (!is_missing(spec->initial_variance) && spec->initial_variance < kSmallestInitialVariance) {
    host_write_message(kCatalogueProcedure, kMessageInitialVarianceRaised, spec->initial_variance);
    spec->initial_variance = kSmallestInitialVariance;
  }
}

// Whether the model effect `effect` uses CLASS variable c: as a crossed or
// nested member, or through a constructed member.
bool effect_uses_class(const DesignModel* design, const ModelEffect& effect, int32_t c) {
  for (int32_t i = 0; i < effect.class_count; ++i)
    if (effect.class_members[i] == c) return true;
  for (int32_t i = 0; i < effect.dependent_count; ++i)
    if (effect.dependents[i] == c) return true;
  for (int32_t k = 0; k < effect.constructed_count; ++k) {
    const ConstructedEffectEntry& entry = design->entries[effect.constructed[k]];
    for (int32_t i = 0; i < entry.class_count; ++i)
      if (entry.class_indices[i] == c) return true;
  }
  return false;
}

// The random effect must be one effect of one CLASS variable that no model
// effect uses; returns that variable's index.
int32_t check_random_effect(StepSettings* settings, DesignRoom* design, const DesignModel* random) {
  if (random->effect_count != 1) {
    host_write_message(kCatalogueProcedure, kMessageRandomMoreThanOne);
    end_step_after_discard(settings, kCodeStatementError);
  }
  const ModelEffect& effect = random->effects[0];
  if (effect.continuous_count != 0 || effect.constructed_count != 0 || effect.class_count != 1 ||
      effect.crossed_count != 1) {
    host_write_message(kCatalogueProcedure, kMessageRandomNotClass);
    end_step_after_discard(settings, kCodeStatementError);
  }
  const int32_t c = effect.class_members[0];
  const DesignModel* model = design->model_design;
  for (int32_t e = 0; e < model->effect_count; ++e) {
    if (!effect_uses_class(model, model->effects[e], c)) continue;
    const VariableEntry* v = random->classes[c].variable;
    host_write_message(kCatalogueProcedure, kMessageRandomInModel, v->name_length, v->name);
    end_step_after_discard(settings, kCodeStatementError);
  }
  return c;
}

// Under BAYES, the SOLUTION level list: sorted, values of at most 0 skipped,
// level k = floor(value) kept as k - 1 while k does not pass the column
// count and rises; no level kept drops SOLUTION.
void keep_reported_levels(StepLedger* ledger, StepSettings* settings, RandomEffectSpec* spec, const StatementNode* node,
                          int32_t columns) {
  const int32_t count = slot_number_count(node, kRandomLevelListSlot);
  if (count == 0) return;
  // The penalised fit shows the frailty of every level.
  if (settings->bayes == nullptr) {
    host_write_message(kCatalogueProcedure, kMessageSolutionLevelsOnlyUnderBayes);
    return;
  }
  auto* values = make_step_array<double>(ledger, count);
  std::copy_n(slot_numbers(node, kRandomLevelListSlot), count, values);
  shell_sort_doubles(values, count);
  spec->reported_levels = make_step_array<int32_t>(ledger, count);
  int32_t last = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (values[i] <= 0) continue;
    const double k = std::floor(values[i]);
    if (k > columns) break;
    if (k > last) {
      spec->reported_levels[spec->reported_level_count++] = static_cast<int32_t>(k) - 1;
      last = static_cast<int32_t>(k);
    }
  }
  if (spec->reported_level_count == 0) spec->solution = 0;
}

void levelize_random_design(StepLedger* ledger, StepSettings* settings, DesignRoom* design, DesignModel* random) {
  DesignModel* model = design->model.design;
  // With BY variables the whole input is read through the alternative
  // closures, as for the model's design.
  if (settings->by_var_count > 0) random->flags |= kDesignAlternativeInput;
  design->model.design = random;
  const int32_t result = model->provider != nullptr
                             ? levelize_design_over_input(&design->model, design->model.input->pool)
                             : levelize_design(&design->model);
  design->model.design = model;
  random->flags &= static_cast<uint8_t>(~kDesignAlternativeInput);
  if (result == kLevelizeDone) return;
  if (result == kLevelizeNoUsableObservations) host_write_message(kCatalogueProcedure, kMessageNoUsableObservations);
  raise_completion_code(ledger, kCodeDataProblem);
  end_step_after_discard(settings, kCodeUnusableInput);
}

}  // namespace

void process_random_statement(ProcedureState* state) {
  RandomEffectSpec* spec = state->settings.random_spec;
  const StatementNode* node = spec->statement;
  const StatementInProcess in_process(node);
  read_settings(&state->settings, spec, node);

  // The random design shares the model's variable records, the programming
  // statements' variables among them, and takes no provider: with one, the
  // build would replace its numeric records by records of those variables
  // alone, and its level pass, reading through the read lists that the
  // model's levelization bound on the shared input, would take every CLASS
  // value from the wrong place.
  const DesignModel* model = state->design.model_design;
  const bool by_groups = state->settings.by_var_count > 0;
  DesignModel* random = make_step_array<DesignModel>(&state->ledger, by_groups ? 2 : 1);
  random->flags = kDesignCreated | kDesignNoIntercept;
  random->level_width_setting = model->level_width_setting;
  random->classes = model->classes;
  random->class_count = model->class_count;
  random->continuous = model->continuous;
  random->continuous_count = model->continuous_count;
  if (build_effect_table(random, state->settings.input_data, -1, -1, node, kRandomEffectsSlot, 1, 1) != 0)
    host_end_step(std::max<int32_t>(kCodeStatementError, random->completion_code), 0);
  random->flags &= static_cast<uint8_t>(~kDesignFullRank);
  // Under BAYES the frailties are parameters named after their columns, so
  // the levelization names the columns as it names a CLASS variable's
  // (valid and unique variable names); the penalised fit names none.
  random->flags |= kDesignNotRescaled | (state->settings.bayes == nullptr ? kDesignCallerNames : 0);
  spec->random_design = random;
  spec->random_class = check_random_effect(&state->settings, &state->design, random);
  // The Type 3 table names the random effect in its Effect column.
  state->design.effect_name_width =
      std::max(state->design.effect_name_width, static_cast<int32_t>(std::strlen(random->effects[0].name)));
  // Each BY group levelizes its own copy of the design as it stood before
  // any levelization.
  if (by_groups) copy_design_description(state->design.model.input->pool, random, random + 1);
  levelize_random_design(&state->ledger, &state->settings, &state->design, random);
  keep_reported_levels(&state->ledger, &state->settings, spec, node, random->column_count);
  if (random->column_count == 1) {
    const VariableEntry* v = random->classes[spec->random_class].variable;
    host_write_message(kCatalogueProcedure, kMessageRandomSingleLevel, v->name_length, v->name);
    end_step_after_discard(&state->settings, kCodeUnusableInput);
  }
}
