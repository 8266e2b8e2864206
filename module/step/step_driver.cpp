// The procedure's main routine: one call per step. It makes the step's
// state, has the statements processed, then either hands every BY group to
// the alternative engine or sets the output up once and runs the BY groups,
// and hands the step's completion code to the host.
#include "step/step_driver.h"

#include <algorithm>

#include "bridge_objects.h"
#include "data_set.h"
#include "frontend/ground/bridge_loading.h"
#include "frontend/ground/completion_code.h"
#include "frontend/ground/statement_requests.h"
#include "frontend/statements/parse_callbacks.h"
#include "host/host_entries.h"
#include "host/output_data_set_end.h"
#include "host/status_check.h"
#include "numeric/blas_library.h"
#include "step/by_group_run.h"
#include "step/output_setup_calls.h"
#include "step/statement_processing.h"
#include "step/step_state.h"

namespace {

constexpr int32_t kLogModeStep = 2;

void start_by_groups(StepSettings* settings) {
  const HostStatus status = host_set_read_mode(settings->input_data, kReadModeByGroups, 0, 0);
  if (status < 0) check_status(status);
}

// The host's answer to "is there another BY group": positive yes, 0 no; a
// negative answer is a failed call, never the end of the data.
bool next_by_group(ProcedureState* state) {
  const int32_t answer = host_next_by_group(state->settings.input_data, state->ledger.completion_code);
  if (answer < 0) check_status(answer);
  return answer > 0;
}

// OUTEST=, the score-residual data set (OUTSCORES=), OUTPUT OUT=, BASELINE
// OUT= and OUTSAMPLE=, ZPH's OUT=, OUTPOST= and the DIRADJ differences hold the rows of every group
// once their writing is ended; a data set the output set-up did not make is
// left alone.
void end_output_data_sets(StepLedger* ledger, StepSettings* settings, OutputSetup* output) {
  const CovsValueBlock* scores = output->covs_value_block;
  if (output->outest_output != nullptr && end_output_data_set(static_cast<DataSetHandle*>(output->outest_data)) != 0)
    raise_completion_code(ledger, kCodeWarning);
  if (scores != nullptr && scores->output != nullptr &&
      end_output_data_set(static_cast<DataSetHandle*>(scores->data_set)) != 0)
    raise_completion_code(ledger, kCodeWarning);
  if (output->output_data_output != nullptr && output->output_data != nullptr &&
      end_output_data_set(static_cast<DataSetHandle*>(output->output_data)) != 0)
    raise_completion_code(ledger, kCodeWarning);
  if (output->baseline_output != nullptr && output->baseline_data != nullptr &&
      end_output_data_set(static_cast<DataSetHandle*>(output->baseline_data)) != 0)
    raise_completion_code(ledger, kCodeWarning);
  // ZPH's OUT= is written only when a BY group's residuals were copied.
  const ZphRequest* zph = settings->zph_request;
  if (zph != nullptr && zph->output_copied && end_output_data_set(static_cast<DataSetHandle*>(zph->output_data)) != 0)
    raise_completion_code(ledger, kCodeWarning);
  // BAYES OUTPOST= likewise, once a BY group's sample was copied.
  const BayesSettings* bayes = settings->bayes;
  if (bayes != nullptr && bayes->outpost_copied &&
      end_output_data_set(static_cast<DataSetHandle*>(bayes->outpost_data)) != 0)
    raise_completion_code(ledger, kCodeWarning);
  if (bayes != nullptr && bayes->baseline_sample_output != nullptr && bayes->baseline_sample_data != nullptr &&
      end_output_data_set(static_cast<DataSetHandle*>(bayes->baseline_sample_data)) != 0)
    raise_completion_code(ledger, kCodeWarning);
  const DirectAdjustmentRequest* diradj = settings->diradj_request;
  if (diradj != nullptr && diradj->difference_output != nullptr && diradj->difference_data != nullptr &&
      end_output_data_set(static_cast<DataSetHandle*>(diradj->difference_data)) != 0)
    raise_completion_code(ledger, kCodeWarning);
}

// The engine road: the bridge runs each group; the step ends with the
// largest of its per-group codes.
void run_engine_road(ProcedureState* state) {
  EngineBridge* engine = state->fit.engine_bridge;
  start_by_groups(&state->settings);
  while (next_by_group(state)) {
    call_bridge_operation(engine, engine->operations, kEngineRunGroup);
    state->ledger.completion_code = std::max(state->ledger.completion_code, engine->completion_code);
  }
  end_output_data_sets(&state->ledger, &state->settings, &state->output);
}

}  // namespace

void run_procedure_step() {
  ProcedureState state{};
  const PublishedStepState published(&state);
  prepare_parse_record();
  host_set_log_mode(0, kLogModeStep);
  state.ledger.max_name_length = host_max_name_length();
  // Codes raised while the statements are processed (warnings among them)
  // stay in the step's code: it is never lowered within a step.
  process_statements(&state);
  // The BLAS loads beside the statements and the data read they start; the
  // step waits for it here, before any output and any routine that may call
  // it, and ends when it cannot be loaded.
  require_blas_library();

  if (state.fit.engine_bridge != nullptr) {
    run_engine_road(&state);
  } else {
    setup_output(&state, kOutputSetupCalls);
    start_by_groups(&state.settings);
    while (next_by_group(&state)) run_by_group(&state);
    end_output_data_sets(&state.ledger, &state.settings, &state.output);
  }
  end_step_with_state(&state.ledger);
}
