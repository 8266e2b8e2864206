/*
 * Goes over the linked statement list in two stages, because the treatment of a statement can
 * depend on one that comes after it. make_dependent_records searches the whole list and sets flags
 * and records in StepSettings and InferenceResults; walk_statements then tests the settings to
 * apply, note or ignore each statement. Statements that are only noted go back to
 * process_statements in the StatementWalk. In the reverse order, a statement ahead of BAYES or
 * RANDOM would be applied before the record that rules it out exists.
 */
#include "step/statement_walk.h"

#include <cstring>
#include <initializer_list>

#include "bridge_objects.h"
#include "frontend/ground/messages.h"
#include "frontend/statements/statement_in_process.h"
#include "frontend/statements/statement_names.h"
#include "frontend/statements/statement_options.h"
#include "frontend/ground/statement_requests.h"
#include "frontend/ground/step_memory.h"
#include "host/host_entries.h"
#include "statement_node.h"

namespace {

// MODEL option slot of EVENTCODE= and the BASELINE flag bit of DIRADJ.
constexpr int kModelEventCodeSlot = 33;
constexpr int kBaselineFlagByte = 0;
constexpr uint8_t kBaselineDiradjBit = 0x08;
// The option slot whose value word is the OUT= data set of OUTPUT and
// BASELINE.
constexpr int kOutDataSetSlot = 1;

// Returns the earliest match in source order, or null. This agrees with the first-only rule of the
// walk, so a record is made from the same statement whose options are applied later.
StatementNode* first_statement(StatementNode* first, const char* literal) {
  for (StatementNode* node = first; node != nullptr; node = node->next)
    if (is_statement(node, literal)) return node;
  return nullptr;
}

// These statements have no branch in walk_statement; their presence only makes the post-fitting
// bridge record.
bool is_postfit_statement(const StatementNode* node) {
  for (const char* name : {"CODE", "LSMEAN", "LSMESTIMATE", "ESTIMATE", "SLICE", "STORE", "ITEMSTORE"})
    if (is_statement(node, name)) return true;
  return false;
}

// The four spellings count as one statement, and messages about it say ASSESS whichever was
// written.
bool is_assess_statement(const StatementNode* node) {
  for (const char* name : {"ASSESS", "ASSESSMENT", "CUMULATIVERESIDUALS", "CRESID  "})
    if (is_statement(node, name)) return true;
  return false;
}

// Callers go straight on to make the record that is being refused, so control must not come back.
// The unreachable mark rests on host_end_step not returning.
[[noreturn]] void refuse_under_eventcode(const char* statement) {
  host_write_message(kCatalogueProcedure, kMessageRefusedUnderEventcode, statement);
  host_end_step(kCodeStatementError, 0);
  __builtin_unreachable();
}

// Writes the message only; skipping the statement is left to the caller's branches.
void ignore_under_bayes(const char* statement) {
  host_write_message(kCatalogueProcedure, kMessageIgnoredUnderBayes, statement);
}

void ignore_with_random(const char* statement) {
  host_write_message(kCatalogueProcedure, kMessageIgnoredWithRandom, statement);
}

void* out_data_set(const StatementNode* node) { return node->options->slot[kOutDataSetSlot].value.handle; }

// One statement of the walk; the first rule that matches its name wins.
void walk_statement(ProcedureState* state, StatementNode* node, StatementWalk* walk) {
  const StatementInProcess in_process(node);
  if (is_statement(node, "TOLMA   ")) {
    apply_statement_options(state, node, kStatementProc);
  } else if (is_statement(node, "FREQ    ") || is_statement(node, "FREQUENCY ")) {
    // Both spellings share one counter, so FREQ followed by FREQUENCY applies the first alone. The
    // count still rises on repeats, as for the other first-only statements.
    if (++walk->freq_count == 1) apply_statement_options(state, node, kStatementFreq);
  } else if (is_statement(node, "WEIGHT  ")) {
    if (++walk->weight_count == 1) {
      walk->weight = node;
      apply_statement_options(state, node, kStatementWeight);
    }
  } else if (is_statement(node, "MODEL   ")) {
    // Only noted: process_statements applies it after the programming statements are prepared and
    // STRATA is done.
    if (++walk->model_count == 1) walk->model = node;
  } else if (is_statement(node, "HAZARDRAT")) {
    apply_statement_options(state, node, kStatementHazardRatio);
  } else if (is_statement(node, "CONTRAST")) {
    if (state->settings.bayes != nullptr)
      ignore_under_bayes("CONTRAST");
    else
      apply_statement_options(state, node, kStatementContrast);
  } else if (is_statement(node, "TEST    ")) {
    if (state->settings.bayes != nullptr) {
      ignore_under_bayes("TEST");
    } else {
      // The count decides later whether compile_test_statement runs.
      ++walk->test_count;
      apply_statement_options(state, node, kStatementTest);
    }
  } else if (is_statement(node, "STRAT")) {
    if (++walk->strata_count == 1) walk->strata = node;
  } else if (is_statement(node, "OUTPUT  ")) {
    // BAYES is tested before RANDOM, so a step with both gets one message. An ignored OUTPUT is
    // not counted and leaves walk->output null.
    if (state->settings.bayes != nullptr) {
      ignore_under_bayes("OUTPUT");
    } else if (state->settings.random_spec != nullptr) {
      ignore_with_random("OUTPUT");
    } else if (++walk->output_count == 1) {
      walk->output = node;
      // The data set is recorded now, while the statistics are read later by
      // process_output_baseline.
      state->output.output_data = out_data_set(node);
    }
  } else if (is_statement(node, "BASELINE")) {
    // Unlike OUTPUT, BASELINE stays in force under BAYES; RANDOM alone rules it out.
    if (state->settings.random_spec != nullptr) {
      ignore_with_random("BASELINE");
    } else if (++walk->baseline_count == 1) {
      walk->baseline = node;
      state->output.baseline_data = out_data_set(node);
    }
  } else if (is_assess_statement(node)) {
    // The first condition that holds gives the message: EVENTCODE=, then BAYES, then RANDOM. None
    // of them ends the step.
    if (state->settings.competing_risks)
      host_write_message(kCatalogueProcedure, kMessageAssessUnderEventcode, "ASSESS");
    else if (state->settings.bayes != nullptr)
      ignore_under_bayes("ASSESS");
    else if (state->settings.random_spec != nullptr)
      ignore_with_random("ASSESS");
    else
      apply_statement_options(state, node, kStatementAssess);
  } else if (is_statement(node, "BAYES")) {
    // The BayesSettings record already exists here, made by make_dependent_records from this first
    // BAYES statement.
    if (++walk->bayes_count == 1) apply_statement_options(state, node, kStatementBayes);
  } else if (is_statement(node, "NLOPTION")) {
    // No counter here, so with several of these statements the last one is kept.
    state->fit.nloptions_statement = node;
  }
  // Stands outside the chain, so it is tested for each statement whichever branch matched. Only
  // the presence is noted; set_up_roc_analysis receives it.
  if (is_statement(node, "ROC")) walk->has_roc_statement = true;
}

}  // namespace

void make_dependent_records(StepLedger* ledger, StepSettings* settings, InferenceResults* inference,
                            StatementNode* first) {
  // Comes first because the BAYES, DIRADJ and RANDOM blocks below test competing_risks.
  if (StatementNode* model = first_statement(first, "MODEL");
      model != nullptr && model->options->slot[kModelEventCodeSlot].present)
    settings->competing_risks = 1;
  if (StatementNode* bayes = first_statement(first, "BAYES"); bayes != nullptr) {
    const StatementInProcess in_process(bayes);
    if (settings->competing_risks) refuse_under_eventcode("BAYES");
    settings->bayes = make_step_record<BayesSettings>(ledger);
  }
  if (StatementNode* baseline = first_statement(first, "BASELINE");
      baseline != nullptr && (baseline->flags[kBaselineFlagByte] & kBaselineDiradjBit) != 0) {
    const StatementInProcess in_process(baseline);
    // A DIRADJ that cannot run is dropped with a message and diradj_request is not set, but the
    // BASELINE statement itself remains. This needs the Bayes record, so the block follows the
    // BAYES one.
    if (settings->bayes != nullptr)
      host_write_message(kCatalogueProcedure, kMessageDiradjUnderBayes);
    else if (settings->competing_risks)
      host_write_message(kCatalogueProcedure, kMessageIgnoredUnderEventcode, "DIRADJ", "BASELINE");
    else {
      settings->diradj_request = make_step_record<DirectAdjustmentRequest>(ledger);
      settings->diradj_request->statement = baseline;
    }
  }
  if (StatementNode* random = first_statement(first, "RANDOM"); random != nullptr) {
    const StatementInProcess in_process(random);
    // Ends the step, where DIRADJ under EVENTCODE= is merely ignored.
    if (settings->competing_risks) refuse_under_eventcode("RANDOM");
    settings->random_spec = make_step_record<RandomEffectSpec>(ledger);
    settings->random_spec->statement = random;
  }
  // One bridge serves any number of post-fitting statements, so the search stops at the first.
  for (StatementNode* node = first; node != nullptr; node = node->next) {
    if (is_postfit_statement(node)) {
      inference->postfit_bridge = make_step_record<PostfitBridge>(ledger);
      break;
    }
  }
}

StatementWalk walk_statements(ProcedureState* state, StatementNode* first) {
  // Zeroed, so the counters start at 0 and the first statement of a kind is the one that brings
  // its counter to 1; a null pointer means none was kept.
  StatementWalk walk{};
  for (StatementNode* node = first; node != nullptr; node = node->next) walk_statement(state, node, &walk);
  return walk;
}
