// What the Type 3 tables share: the Wald statistic of a set of pivots of a
// bordered matrix, the choice of the joint-test templates and their note,
// and the rows the tests store before the table is written.
#pragma once

#include <cstdint>

#include "design/description/design_model.h"
#include "frontend/ground/output_rows.h"
#include "frontend/ground/procedure_state.h"
#include "host/table_instance.h"
#include "inference/bordered_wald.h"

struct CoefficientRows;

// The work of the Wald statistics of one table, from the BY group's pool
// for p parameters: a bordered matrix of order p + 1, its status
// characters, and a pivot list with the pivots' tolerances.
struct WaldWork {
  double* bordered;
  char* status;
  int32_t* pivots;
  double* tolerances;
};
// False when the group's pool could not give it (the group then fails).
bool make_wald_work(StepLedger* ledger, const PreparedData* data, WaldWork* work);
// The same work for a bordered matrix of order `order` + 1; `what` names it
// in the message of a failed allocation.
bool make_wald_work(StepLedger* ledger, int32_t order, const char* what, WaldWork* work);

// The Wald test that an effect's estimable coefficients (`sweep_status`
// '1') are zero, from the packed covariance and the estimates; each pivot's
// tolerance is its variance times SINGULAR=.
WaldResult effect_wald_test(const StepSettings* settings, const DesignRoom* design, const PreparedData* data,
                            const FitState* fit, const double* covariance, int32_t effect, const WaldWork& work);

// The Wald test that L beta = 0 for hypothesis rows L (less-than-full-rank
// designs): their coefficients on parameters the fit did not estimate are
// set to 0, then the bordered matrix [L V L', L beta; beta'L', 0] of order
// r + 1 is swept over its r pivots, each with its variance times SINGULAR=.
WaldResult rows_wald_test(const StepSettings* settings, const PreparedData* data, const FitState* fit,
                          const double* covariance, CoefficientRows* rows, const WaldWork& work);

// The Type 3 hypothesis rows of effect e (from the group pool; the caller
// frees them), built from the estimable functions the start-vector check
// recorded; under a selection method a single-column effect without CLASS
// members that the current model leaves out has no weight in any row.
CoefficientRows* type3_hypothesis_rows(StepLedger* ledger, StepSettings* settings, DesignRoom* design_room,
                                       FitState* fit, int32_t e);

// Some effect of the current model has more than one CLASS member, or one
// CLASS member and a numeric one: its test is a joint test.
bool joint_effect_tests(const DesignRoom* design_room, const FitState* fit);

// A note under a table: a left-justified title object of catalogue-0 text
// `text`, handed over when the table is closed.
HostObject* create_table_note(OutputSetup* output, int32_t text);
// The title object that goes with a joint-test table when it is closed.
HostObject* create_joint_test_note(OutputSetup* output);

// Counts a joint-test table; the first of the step writes its note to the
// log as well.
void count_joint_test_table(InferenceResults* inference);

// Fills the row's effect name (padded to the table's width) and blanks its
// label.
void fill_effect_row_text(DesignRoom* design, OutputSetup* output, int32_t effect);

// A test triple of the Type 3 table (chi-square, p-value, DF) set to
// missing; nothing when the table has no such columns.
void clear_test_triple(double* triple);

// The effect rows of a Type 3 table of Wald tests: for each effect of the
// current model its name in the state's result row, then `fill(e)` sets the
// test's columns and the row is emitted. The likelihood-ratio and score
// columns are missing.
template <class Fill>
void emit_wald_effect_rows(DesignRoom* design_room, FitState* fit, OutputSetup* output, HostObject* table, Fill fill) {
  ResultRow* row = output->result_row;
  clear_test_triple(row->lr_statistics);
  clear_test_triple(row->score_statistics);
  const DesignModel* design = design_room->model.design;
  for (int32_t e = 0; e < design->effect_count; ++e) {
    if (fit->effect_status[e] >= '2') continue;
    fill_effect_row_text(design_room, output, e);
    fill(e);
    emit_table_row(table);
  }
}
