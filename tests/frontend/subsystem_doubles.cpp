/*
 * Stands in for the routines that the step's driver and the statements call, so their flow can be
 * tested without any numerical work. Most doubles only append their name to the calls of one
 * process-wide script, tagged with the BY group when there is one. A few also run a hook or return
 * an answer that the test put into the script beforehand. Tests then read the script to see what
 * ran, in which order and for which group.
 */
#include "tests/frontend/subsystem_doubles.h"

#include <algorithm>

#include "assess/assess_driver.h"
#include "bayes/analysis/bayes_inputs.h"
#include "bayes/analysis/bayes_driver.h"
#include "bayes/analysis/postfit_posterior_rows.h"
#include "bayes/models/frailty/frailty_driver.h"
#include "bayes/models/postmode/posterior_mode.h"
#include "bayes/models/spline/spline_driver.h"
#include "dataprep/prepare_by_group.h"
#include "extmodels/censoring_survival.h"
#include "extmodels/competing_risks_walk.h"
#include "extmodels/frailty_fit.h"
#include "fit/start_singularity.h"
#include "frontend/summaries/data_summaries.h"
#include "frontend/statements/model_variable_check.h"
#include "frontend/statements/output_setup.h"
#include "frontend/statements/output_statement.h"
#include "frontend/statements/random_statement.h"
#include "frontend/statements/statement_options.h"
#include "inference/bridge_access.h"
#include "inference/contrast_statements.h"
#include "inference/explained_variation.h"
#include "inference/outest_rows.h"
#include "inference/ph_residual_test.h"
#include "inference/postfit_store.h"
#include "inference/roc_submodel_fit.h"
#include "inference/test_hypotheses.h"
#include "likelihood/evaluator_selectors.h"
#include "likelihood/interval_hazard_likelihood.h"
#include "likelihood/newton_evaluators.h"
#include "step/fit_and_select.h"
#include "survival/competing_baseline.h"
#include "survival/competing_observation_statistics.h"
#include "survival/out_data_set_writer.h"
#include "survival/output_passes.h"

SubsystemScript& subsystem_script() {
  // Built on first use and kept until the program ends. Fixtures reset it by assignment, so a
  // reference to it stays valid but its contents do not.
  static SubsystemScript script;
  return script;
}

bool SubsystemScript::called(const std::string& routine) const { return count(routine) > 0; }

// A name without a group counts the calls of all groups: after "prepare_by_group@1" and
// "prepare_by_group@2" it gives 2, while "prepare_by_group@2" gives 1. The "@" in the prefix test
// keeps "write_out_data_set" from also counting "write_out_data_set_missing".
int SubsystemScript::count(const std::string& routine) const {
  return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](const std::string& c) {
    return c == routine || c.rfind(routine + "@", 0) == 0;
  }));
}

namespace {

// A call within a BY group is recorded with the group's number; calls
// outside any group (while the statements are read) pass no ledger.
constexpr const StepLedger* kNoGroup = nullptr;

// A null ledger or a group number of 0 leaves the name bare; group 2 turns "run_assess" into
// "run_assess@2".
void record(const StepLedger* ledger, const std::string& routine) {
  std::string call(routine);
  if (ledger != nullptr && ledger->by_group_number > 0) {
    call.push_back('@');
    call.append(std::to_string(ledger->by_group_number));
  }
  subsystem_script().calls.push_back(std::move(call));
}

void record(const ProcedureState* state, const std::string& routine) {
  // The null test comes first because the ledger is a member of the state, whose address may not
  // be formed from a null pointer.
  record(state != nullptr ? &state->ledger : nullptr, routine);
}

}  // namespace

// Opens the file-local record to doubles defined elsewhere, so that their calls join the same
// ordered list.
void record_subsystem_call(const ProcedureState* state, const std::string& routine) { record(state, routine); }

void process_random_statement(ProcedureState* state) { record(state, "process_random_statement"); }
// Answers 0 and leaves the request pointer as the caller set it.
int32_t process_output_baseline(ProcedureState* state, StatementNode*, int32_t, StatisticRequest**) {
  record(state, "process_output_baseline");
  return 0;
}
// Receives the ledger rather than the whole state, which is why record has an overload for each.
void apply_bayes_options(StepLedger* ledger, StepSettings*, FitState*, OutputSetup*, StatementNode*) {
  record(ledger, "apply_bayes_options");
}
// kNoGroup has the ledger's pointer type and so selects that overload; a bare nullptr would fit
// both and not compile.
void check_model_variables_in_data(StepSettings*, DesignRoom*) { record(kNoGroup, "check_model_variables_in_data"); }

void setup_output(ProcedureState* state, const OutputSetupCalls&) {
  // Recorded before the hook runs, so the hook already finds this call in the list.
  record(state, "setup_output");
  if (subsystem_script().output_setup) subsystem_script().output_setup(state);
}
void print_data_summaries(ProcedureState* state) { record(state, "print_data_summaries"); }
void print_descriptive_statistics(ProcedureState* state) { record(state, "print_descriptive_statistics"); }
void store_fit_for_postfit(ProcedureState* state, const PosteriorRowReader&) { record(state, "store_fit_for_postfit"); }

int32_t prepare_by_group(ProcedureState* state) {
  record(state, "prepare_by_group");
  state->data.event_freq_total = 1;  // a group with events, unless the script says otherwise
  // Runs after the event total is set, so the hook can replace it, for example with 0 for a group
  // without events.
  if (subsystem_script().on_prepare) subsystem_script().on_prepare(state);
  // Looked up after the hook, which may therefore still change the answer. With only group 2
  // mapped to 1, group 1 gets 0 and group 2 gets 1; find, unlike operator[], adds no entry for
  // group 1.
  auto it = subsystem_script().preparation.find(state->ledger.by_group_number);
  return it == subsystem_script().preparation.end() ? 0 : it->second;
}

void check_start_singularity(ProcedureState* state, LoglikNewtonFn) { record(state, "check_start_singularity"); }
int32_t fit_and_select(ProcedureState* state, LoglikNewtonFn evaluator, LoglikNewtonFn, int32_t) {
  record(state, "fit_and_select");
  // The hook runs before the evaluator is stored, so inside it the script still holds the one from
  // the previous fit. The status is read last, which lets the hook choose a different result for
  // each group.
  if (subsystem_script().on_fit) subsystem_script().on_fit(state);
  subsystem_script().evaluator = evaluator;
  return subsystem_script().fit_status;
}
// These evaluators compute nothing and record nothing. Their addresses are what counts:
// fit_and_select keeps the one it was handed, and a test can compare it with the function it
// expects for the options in use.
void evaluate_breslow_newton(ProcedureState*, double*) {}
void evaluate_breslow_newton_td(ProcedureState*, double*) {}
void evaluate_efron_newton(ProcedureState*, double*) {}
void evaluate_efron_newton_td(ProcedureState*, double*) {}
void evaluate_discrete_newton(ProcedureState*, double*) {}
void evaluate_discrete_newton_td(ProcedureState*, double*) {}
void evaluate_exact_newton(ProcedureState*, double*) {}
void evaluate_exact_newton_td(ProcedureState*, double*) {}
void evaluate_piecewise_newton(ProcedureState*, double*) {}
void compute_competing_risks_loglik(ProcedureState*, double*) {}
// Reports success without allocating anything, so the work areas stay as they were.
int32_t allocate_competing_risks_work(StepLedger* ledger, StepSettings*, DesignRoom*, PreparedData*, FitState*) {
  record(ledger, "allocate_competing_risks_work");
  return 0;
}
// Shares fit_status with fit_and_select, but neither calls on_fit nor stores an evaluator.
int32_t fit_frailty_model(ProcedureState* state) {
  record(state, "fit_frailty_model");
  return subsystem_script().fit_status;
}

// From here to the Bayesian analyses the doubles leave the state untouched and drop their other
// arguments. A test can only ask whether, how often and in which order they were called.
void compile_test_statement(ProcedureState* state) { record(state, "compile_test_statement"); }
void compute_explained_variation(ProcedureState* state) { record(state, "compute_explained_variation"); }
void test_ph_residuals(ProcedureState* state) { record(state, "test_ph_residuals"); }
void print_test_statements(ProcedureState* state) { record(state, "print_test_statements"); }
void run_contrast_statements(ProcedureState* state) { record(state, "run_contrast_statements"); }
void write_outest_rows(ProcedureState* state) { record(state, "write_outest_rows"); }
void run_assess(ProcedureState* state) { record(state, "run_assess"); }
void fit_roc_model(ProcedureState* state, RocModelNode*, int32_t) { record(state, "fit_roc_model"); }

void run_bayes_cox_analysis(ProcedureState* state, PosteriorModeFn) { record(state, "run_bayes_cox_analysis"); }
void run_bayes_frailty_analysis(ProcedureState* state) { record(state, "run_bayes_frailty_analysis"); }
void run_bayes_spline_analysis(ProcedureState* state) { record(state, "run_bayes_spline_analysis"); }

// The routines the driver hands the doubles above: never called through
// them.
void install_event_time_hook(ProcedureState*) {}
// Null is enough to satisfy the signature. Like its neighbours it records nothing, so the script's
// list holds no entry for it.
PostfitModelAccess* make_postfit_model_access(StepLedger*, StepSettings*, DesignRoom*, PreparedData*, FitState*,
                                              InferenceResults*) {
  return nullptr;
}
void select_loglik_value(ProcedureState*) {}
void select_loglik_subset(ProcedureState*) {}
void select_loglik_random(ProcedureState*) {}
int32_t bind_bayes_inputs(ProcedureState*) { return 0; }
int32_t prepare_posterior_mode(ProcedureState*) { return 0; }
int64_t read_posterior_rows_for_postfit(void*, int64_t, double*) { return 0; }
void release_posterior_rows_for_postfit(StepSettings*) {}

// The status becomes part of the name: status 3 in group 2 is recorded as
// "run_output_baseline(3)@2". A test must therefore ask for "run_output_baseline(3)", since the
// bare name counts 0.
void run_output_baseline(ProcedureState* state, int32_t status) {
  std::string call("run_output_baseline(");
  call.append(std::to_string(status)).push_back(')');
  record(state, call);
}
void write_out_data_set(ProcedureState* state) { record(state, "write_out_data_set"); }
void write_out_data_set_missing(ProcedureState* state) { record(state, "write_out_data_set_missing"); }
void run_baseline_cif(ProcedureState* state) { record(state, "run_baseline_cif"); }
// The integer argument is not recorded, so calls that differ only in it look the same in the
// script.
void compute_observation_statistics_cr(ProcedureState* state, int32_t) {
  record(state, "compute_observation_statistics_cr");
}

// Recorded without a group because the request brings no ledger. With no hook set, the request is
// returned unchanged with 0; a hook both fills the request and decides the result.
int32_t build_effect_hierarchy(EffectHierarchyRequest* request) {
  record(kNoGroup, "build_effect_hierarchy");
  return subsystem_script().hierarchy ? subsystem_script().hierarchy(request) : 0;
}
