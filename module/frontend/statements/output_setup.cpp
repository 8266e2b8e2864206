// The output set-up: once per step, after the statements are processed and
// before the first BY group, it turns the validated statements into what
// the BY-group loop needs: the checks that need several statements at
// once, the bridges and the evaluator slots, the records of the censoring
// weights and of the blocked file, the observation record and its input
// bindings, every table definition and output data set, and the step's
// utility files, in that order.
#include "frontend/statements/output_setup.h"

#include <algorithm>

#include "design/description/design_model.h"
#include "frontend/statements/baseline_table_definitions.h"
#include "frontend/ground/completion_code.h"
#include "frontend/ground/analysis_requests.h"
#include "frontend/ground/event_time_table.h"
#include "frontend/ground/messages.h"
#include "frontend/statements/observation_record_binding.h"
#include "frontend/ground/output_rows.h"
#include "frontend/statements/output_setup_steps.h"
#include "frontend/ground/risk_set_block_file.h"
#include "frontend/ground/step_end.h"
#include "frontend/ground/statement_requests.h"
#include "frontend/ground/step_memory.h"
#include "host/step_records.h"
#include "frontend/statements/summary_table_definitions.h"
#include "host/host_entries.h"
#include "host/pools.h"
#include "parse_record.h"

namespace {

// The frailty fit with a gamma frailty iterates at most this often when
// MAXITER= is not given.
constexpr int32_t kGammaFrailtyIterations = 50;
// Constructed effects of this kind have no spline-baseline BAYES model.
constexpr int32_t kConstructedLag = 5;

// The STRATA variables as the post-fitting and ROC bridges find them
// through the parse record: the records and the address of their count.
struct StrataHandOver {
  StrataVariable* variables;
  int32_t* count;
};
static_assert(sizeof(StrataHandOver) == 16);

[[noreturn]] void refuse(StepSettings* settings, int32_t message) {
  host_write_message(kCatalogueProcedure, message);
  end_step_after_discard(settings, kCodeStatementError);
}

// The piecewise-exponential and spline-baseline BAYES models take no
// strata, and the spline model no programming statements, OFFSET= or
// LAG effect.
void check_bayes_models(StepSettings* settings, DesignRoom* design_room) {
  const BayesSettings* bayes = settings->bayes;
  if (bayes == nullptr) return;
  if (bayes->interval_count != 0) {
    if (settings->strata_var_count > 0) refuse(settings, kMessagePiecewiseWithStrata);
    if (settings->program_reads_time) refuse(settings, kMessagePiecewiseWithTimeProgram);
    return;
  }
  if (bayes->spline_count == 0) return;
  if (settings->strata_var_count > 0) refuse(settings, kMessageSplineWithStrata);
  if (settings->has_program_statements) refuse(settings, kMessageSplineWithPrograms);
  if (settings->has_offset) refuse(settings, kMessageSplineWithOffset);
  const DesignModel* design = design_room->model_design;
  for (int32_t k = 0; k < design->entry_count; ++k) {
    const ConstructedEffectEntry& entry = design->entries[k];
    if (entry.kind != kConstructedLag) continue;
    host_write_message(kCatalogueProcedure, kMessageSplineWithLag, entry.name_length, entry.name);
    end_step_after_discard(settings, kCodeStatementError);
  }
}

// The penalised likelihood has no likelihood-ratio test of a contrast.
void drop_firth_contrast_lr_tests(StepSettings* settings) {
  if (!settings->firth) return;
  bool dropped = false;
  for (ContrastRequest* c = settings->contrast_requests[0]; c != nullptr; c = c->next) {
    if ((c->test_kinds & kTestLikelihoodRatio) == 0) continue;
    c->test_kinds &= ~kTestLikelihoodRatio;
    dropped = true;
  }
  if (dropped) host_write_message(kCatalogueProcedure, kMessageFirthDropsLrContrasts);
}

// The residual test and explained variation need covariates that do not
// change with time; explained variation also needs one record per subject.
void drop_time_dependent_analyses(StepLedger* ledger, StepSettings* settings) {
  if (settings->zph_request != nullptr && settings->program_reads_time) {
    host_write_message(kCatalogueProcedure, kMessageZphWithTimeProgram);
    settings->zph_request = static_cast<ZphRequest*>(pool_free(ledger->step_pool, settings->zph_request));
  }
  if (settings->ev_request == nullptr) return;
  if (settings->program_reads_time)
    host_write_message(kCatalogueProcedure, kMessageEvWithTimeProgram);
  else if (settings->time_input_kind == kTimeStartStop)
    host_write_message(kCatalogueProcedure, kMessageEvWithStartStop);
  else
    return;
  settings->ev_request = static_cast<ExplainedVariationRequest*>(pool_free(ledger->step_pool, settings->ev_request));
}

void make_event_time_table(ProcedureState* state, const OutputSetupCalls& calls) {
  const bool needed = state->settings.competing_risks;
  if (!needed) return;
  state->inference.event_time_table = make_step_record<EventTimeTable>(&state->ledger);
  calls.install_event_time_hook(state);
}

void hand_over_strata(StepLedger* ledger, StepSettings* settings) {
  auto* record = make_step_record<StrataHandOver>(ledger);
  record->variables = settings->strata_vars;
  record->count = &settings->strata_var_count;
  current_step_context()->parse_record->model_variable_list = record;
}

void make_block_files(StepLedger* ledger, StepSettings* settings, PreparedData* data) {
  if (settings->competing_risks) {
    settings->risk_set_flag = 1;
    data->cr_block_file = make_step_record<RiskSetBlockFile>(ledger);
    if (settings->id_var_count == 0) settings->cov_kind &= static_cast<uint8_t>(~kCovarianceAggregated);
    return;
  }
  if ((settings->cov_kind & kCovarianceRobust) == 0 && settings->ev_request == nullptr &&
      settings->zph_request == nullptr)
    return;
  data->risk_block_file = make_step_record<RiskSetBlockFile>(ledger);
  if (settings->ev_request != nullptr) settings->ev_request->block_file = data->risk_block_file;
}

// One byte per CLASS variable and per constructed effect that a model
// effect uses, directly or through one of its constructed members.
void mark_used_effects(StepLedger* ledger, DesignRoom* design_room) {
  const DesignModel* design = design_room->model_design;
  for (int32_t e = 0; e < design->effect_count; ++e) {
    const ModelEffect& effect = design->effects[e];
    for (int32_t m = 0; m < effect.class_count; ++m) {
      if (design_room->class_used == nullptr)
        design_room->class_used = make_step_array<uint8_t>(ledger, design->class_count);
      design_room->class_used[effect.class_members[m]] = 1;
    }
    for (int32_t m = 0; m < effect.constructed_count; ++m) {
      const ConstructedEffectEntry& entry = design->entries[effect.constructed[m]];
      if (design_room->constructed_used == nullptr)
        design_room->constructed_used = make_step_array<uint8_t>(ledger, design->entry_count);
      design_room->constructed_used[effect.constructed[m]] = 1;
      for (int32_t c = 0; c < entry.class_count; ++c) {
        if (design_room->class_used == nullptr)
          design_room->class_used = make_step_array<uint8_t>(ledger, design->class_count);
        design_room->class_used[entry.class_indices[c]] = 1;
      }
    }
  }
}

// FORWARD, BACKWARD and STEPWISE: the selection's work record, the bit set
// of the effects in the model, and a note when less-than-full-rank coding
// without a hierarchy rule lets effects that cross CLASS variables enter
// before their parts.
void prepare_selection(StepLedger* ledger, StepSettings* settings, DesignRoom* design_room, FitState* fit) {
  if (settings->selection < kSelectionForward) return;
  fit->selection_work = make_step_record<SelectionWork>(ledger);
  const DesignModel* design = design_room->model_design;
  if (settings->selection == kSelectionStepwise) fit->model_bitmap_bytes = (design->effect_count + 7) / 8;
  if (!design_room->glm_coding || settings->hierarchy != 0) return;
  int32_t first = -1;
  for (int32_t e = 0; e < design->effect_count && first < 0; ++e)
    if (design->effects[e].class_count >= 2) first = e;
  if (first < 0) return;
  const int32_t message = settings->selection == kSelectionForward    ? kMessageForwardGlmEffects
                          : settings->selection == kSelectionBackward ? kMessageBackwardGlmEffects
                                                                   : kMessageStepwiseGlmEffects;
  host_write_message(kCatalogueProcedure, message, design->effect_count, design->effect_count - first);
}

// The paired layout writes each counting-process observation as an entry
// and an exit record, which only the BRESLOW and EFRON evaluators read.
void choose_paired_records(StepSettings* settings, PreparedData* data) {
  const bool paired = settings->paired_record_option && settings->time_input_kind != kTimeSingle &&
                      (settings->ties == kTiesBreslow || settings->ties == kTiesEfron) &&
                      !settings->program_reads_time && !settings->risk_set_flag && settings->ev_request == nullptr &&
                      settings->zph_request == nullptr &&
                      !(settings->bayes != nullptr && settings->bayes->interval_count != 0);
  data->paired_records = paired ? 1 : 0;
  if (paired) host_write_message(kCatalogueProcedure, kMessagePairedRecords);
  if (settings->program_reads_time) settings->has_program_statements = settings->risk_set_flag ? 2 : 3;
}

}  // namespace

void setup_output(ProcedureState* state, const OutputSetupCalls& calls) {
  check_bayes_models(&state->settings, &state->design);
  if (state->settings.random_spec != nullptr && state->settings.random_spec->distribution == kFrailtyGamma &&
      state->settings.maxiter_given == -1)
    state->settings.maxiter = kGammaFrailtyIterations;
  drop_firth_contrast_lr_tests(&state->settings);
  drop_time_dependent_analyses(&state->ledger, &state->settings);
  make_event_time_table(state, calls);
  hand_over_strata(&state->ledger, &state->settings);
  set_up_postfit_bridge(state, calls);
  make_block_files(&state->ledger, &state->settings, &state->data);
  bind_observation_record(&state->ledger, &state->settings, &state->design, &state->data, &state->output);
  if (state->settings.inest_record != nullptr)
    bind_initial_values(&state->ledger, &state->settings, &state->design, &state->fit);
  mark_used_effects(&state->ledger, &state->design);
  prepare_selection(&state->ledger, &state->settings, &state->design, &state->fit);
  choose_paired_records(&state->settings, &state->data);
  state->output.table_row_buffer =
      make_step_array<double>(&state->ledger, std::max(state->settings.censor_value_count, kTableRowMinimum));
  set_up_optimizer_bridge(state, calls);
  if (state->settings.zph_request != nullptr) define_zph_test_object(&state->settings, &state->design, &state->output);
  if (state->settings.ev_request != nullptr) define_explained_variation_table(&state->settings, &state->output);
  define_step_tables(state, calls);
  define_step_data_sets(state);
  resolve_assess_effects(&state->ledger, &state->settings, &state->design, &state->output);
  if (state->settings.id_var_count == 0) state->settings.cov_kind &= static_cast<uint8_t>(~kCovarianceAggregated);
  open_step_utility_files(&state->settings, &state->data, &state->fit, &state->inference, &state->output);
}
