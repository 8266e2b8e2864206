/*
 * Fills ProcedureState in a fixed order, each call leaving there what a later one reads. The
 * pools, the output manager and the program workspace come first, then the parse, which leaves a
 * linked statement list in the step context. Two passes over that list make the dependent records
 * and apply or note the statements. STRATA, MODEL, OUTPUT and BASELINE are only noted by the walk
 * and processed afterwards in the order given here, whatever their order in the source. ROC and
 * the alternative engine come last.
 */
#include "step/statement_processing.h"

#include "design/syntax/effect_syntax_actions.h"
#include "frontend/ground/bayes_settings.h"
#include "frontend/ground/messages.h"
#include "frontend/ground/step_end.h"
#include "frontend/statements/feature_refusals.h"
#include "frontend/statements/model_statement.h"
#include "frontend/statements/model_variable_check.h"
#include "frontend/statements/output_statement.h"
#include "frontend/statements/parse_callbacks.h"
#include "frontend/statements/program_binding.h"
#include "frontend/statements/roc_setup.h"
#include "frontend/statements/statement_in_process.h"
#include "frontend/statements/statement_options.h"
#include "frontend/statements/statement_parse.h"
#include "host/host_entries.h"
#include "host/host_objects.h"
#include "host/method_arguments.h"
#include "host/pools.h"
#include "host/status_check.h"
#include "host/step_records.h"
#include "inference/bridge_access.h"
#include "inference/test_hypotheses.h"
#include "step/engine_fit_road.h"
#include "step/statement_walk.h"
#include "step/step_termination.h"

namespace {

constexpr int64_t kStepPoolBlock = 1024;
// The output system's context name and the manager's message catalogue.
constexpr char kOutputContext[] = "zym";
constexpr char kManagerKind[] = "manager";
// Method 439's set-up request after the manager is made.
constexpr uint16_t kKeyManagerSetup = 2558;
constexpr int32_t kManagerTitleText = 1;
// Asks the programming-statement workspace whether the step has programs.
constexpr int32_t kProgramPresenceQuery = 115;

// Both pools go into the ledger, the same ledger through which the records of
// make_dependent_records are made, so this is the first call of process_statements.
void create_step_pools(StepLedger* ledger) {
  ledger->step_pool = create_pool_or_end_step(kStepPoolBlock, kPoolKindStepFirst, "the step's memory pools");
  ledger->work_pool = create_pool_or_end_step(kStepPoolBlock, kPoolKindStepSecond, "the step's memory pools");
}

// Works in two steps: the host supplies the output root, then the root is asked to create the
// manager object. The argument counts passed to invoke_method are written by hand and must match
// the arrays.
void create_output_manager(OutputSetup* output) {
  check_host_call(host_output_root_request(&output->output_root, 0, 0, 0));
  MethodArgument create[] = {text_argument(kKeyContext, kOutputContext), text_argument(kKeyKind, kManagerKind),
                             object_result_argument(kKeyResultObject),
                             integer_argument(kKeyCatalogue, kCatalogueProcedure)};
  check_host_call(invoke_method(output->output_root, nullptr, kMethodCreateObject, 4, create));
  // The new object comes back in the argument keyed kKeyResultObject, the third of the array; the
  // index 2 must change with it if the arguments are reordered.
  output->output_manager = static_cast<HostObject*>(create[2].value.pointer);
  MethodArgument setup[] = {flag_argument(kKeyManagerSetup, 1), integer_argument(kKeyUnknown148, -1),
                            text_object_argument(kKeyTextObject,
                                                 host_text_from_catalogue(kCatalogueLabels, kManagerTitleText))};
  check_host_call(invoke_method(output->output_manager, nullptr, kMethodManagerRequest439, 3, setup));
}

// The host makes the workspace and reports through the three words.
void create_program_workspace(StepSettings* settings, OutputSetup* output) {
  // The host gets the addresses of three words in settings, so it writes its report straight into
  // the state. The fourth entry is the integer 1 carried in a pointer, and the fifth is the output
  // manager, which therefore has to exist already.
  void* request[5] = {&settings->program_error, &settings->program_setup_word, &settings->program_setup_flag,
                      reinterpret_cast<void*>(intptr_t{1}), output->output_manager};
  check_host_call(host_program_request_19(request, &settings->program_workspace, nullptr));
  // A second test is needed because the error word reports separately from the call's own status.
  if (settings->program_error != 0) end_step_without_memory("the workspace of the programming statements");
}

// Programming statements: noted, and compiled by the host; a set-up the
// host rejects ends the step.
void prepare_programs(StepSettings* settings) {
  check_host_call(host_program_request_11(settings->input_data, &settings->program_workspace));
  if (host_program_request_17(kProgramPresenceQuery, &settings->program_workspace) != 0) {
    settings->has_program_statements = 1;
    int32_t a = 0, b = 0;
    // The call has two result words besides its status; either one being non-zero ends the step.
    check_host_call(host_program_request_2(1, &a, &b, 0, &settings->program_workspace));
    if (a != 0 || b != 0) end_step_after_discard(settings, kCodeSetupFailure);
  }
  // Made whether or not the step has programming statements, so program_input is requested in both
  // cases.
  check_host_call(host_program_request_50(0, &settings->program_input, 0, &settings->program_workspace));
}

// Reads settings->ties, so it runs after the MODEL statement has been processed. The weight node
// is touched only once has_weight is known to be set, so it may be null in a step without WEIGHT.
// With ties equal to kTiesDiscrete the message names DISCRETE and the step ends with
// kCodeStatementError.
void refuse_weight_with_ties(StepSettings* settings, const StatementNode* weight) {
  if (!settings->has_weight || (settings->ties != kTiesDiscrete && settings->ties != kTiesExact)) return;
  const StatementInProcess in_process(weight);
  host_write_message(kCatalogueProcedure, kMessageWeightWithTies,
                     settings->ties == kTiesDiscrete ? "DISCRETE" : "EXACT");
  end_step_after_discard(settings, kCodeStatementError);
}

// The piecewise-exponential and spline-baseline BAYES models weight each
// record by its WEIGHT value as read: NORMALIZE, which rescales the weights
// of the Cox model's risk sets, does not reach their likelihoods, and a
// note at the WEIGHT statement says so.
void note_weights_not_normalized(const StepSettings* settings, const StatementNode* weight) {
  const BayesSettings* bayes = settings->bayes;
  if (!settings->has_weight || !settings->weight_normalize || bayes == nullptr) return;
  // The interval count is tested first and decides when both are non-zero. For example,
  // interval_count 0 with spline_count 4 names the spline-baseline model, while 0 and 0 give null
  // and no note. The step goes on in either case.
  const char* model = bayes->interval_count != 0 ? "piecewise-exponential"
                      : bayes->spline_count != 0 ? "spline-baseline"
                                                 : nullptr;
  if (model == nullptr) return;
  const StatementInProcess in_process(weight);
  host_write_message(kCatalogueProcedure, kMessageWeightsNotNormalized, model);
}

// A model variable that neither the data set nor the programming statements
// give a value is named with the line of the MODEL statement.
void bind_model_variables(ProcedureState* state, const StatementNode* model) {
  // Depends on prepare_programs having set this flag. With programs the variables are bound
  // through the program workspace; without them the data set is the only source, so they are
  // checked against it directly.
  if (state->settings.has_program_statements) {
    bind_program_variables(state, host_program_request_32(&state->settings.program_workspace));
    check_host_call(host_program_request_57(&state->settings.program_workspace));
    check_host_call(host_program_request_13(1, 0, 1, &state->settings.program_workspace));
  } else {
    const StatementInProcess in_process(model);
    check_model_variables_in_data(&state->settings, &state->design);
  }
}

}  // namespace

void process_statements(ProcedureState* state) {
  create_step_pools(&state->ledger);
  create_output_manager(&state->output);
  check_host_call(host_set_termination_handler(&on_step_termination));
  // Puts the state where code that receives no ProcedureState argument can reach it, before the
  // parse and its callbacks start.
  current_step_context()->procedure_state = state;
  create_program_workspace(&state->settings, &state->output);
  // The handler has to be on the parse record before the parse that uses it begins.
  install_effect_syntax_handler(current_step_context()->parse_record);
  parse_step_statements(&state->settings, &state->design, &on_effect_syntax_action);

  StatementNode* first = current_step_context()->parse_record->statements;
  // Must come before the walk, which tests the Bayes, RANDOM and competing-risks fields set here.
  // A CONTRAST written ahead of BAYES is ignored only because the Bayes record already exists when
  // the walk reaches it.
  make_dependent_records(&state->ledger, &state->settings, &state->inference, first);
  StatementWalk walk = walk_statements(state, first);
  prepare_programs(&state->settings);
  if (walk.strata != nullptr) {
    const StatementInProcess in_process(walk.strata);
    apply_statement_options(state, walk.strata, kStatementStrata);
  }
  {
    const StatementInProcess in_process(walk.model);
    process_model_statement(state, walk.model);
  }
  // The next two checks wait until here because they combine the WEIGHT statement with settings
  // that are complete only after MODEL.
  refuse_weight_with_ties(&state->settings, walk.weight);
  note_weights_not_normalized(&state->settings, walk.weight);
  bind_model_variables(state, walk.model);
  drop_incompatible_assess(&state->ledger, &state->settings, &state->fit);
  // Null both when the step has no OUTPUT statement and when the walk ignored it because of BAYES
  // or RANDOM, so an ignored statement yields no statistics.
  if (walk.output != nullptr) {
    const StatementInProcess in_process(walk.output);
    state->settings.output_statistic_count =
        process_output_baseline(state, walk.output, kStatementOutput, &state->settings.output_statistics);
  }
  // Under the alternative engine the BASELINE statistics are not processed here, although the walk
  // has already stored the OUT= data set. OUTPUT has no such exception.
  if (walk.baseline != nullptr && !state->settings.use_engine_bridge) {
    const StatementInProcess in_process(walk.baseline);
    state->settings.baseline_statistic_count =
        process_output_baseline(state, walk.baseline, kStatementBaseline, &state->settings.baseline_statistics);
  }
  // The walk does not count TEST statements under BAYES, so the count is 0 there and nothing is
  // compiled.
  if (walk.test_count > 0) compile_test_statement(state);
  // The ROC requests and the engine are options of the PROC statement.
  const StatementInProcess in_process(first);
  set_up_roc_analysis(state, first, walk.model, walk.has_roc_statement, &make_roc_model_access);
  // Comes last, when the rest of the state is filled. The driver later takes the engine road if
  // fit.engine_bridge is not null.
  if (state->settings.use_engine_bridge) set_up_engine_bridge(state, first, &make_engine_fit_access);
}
