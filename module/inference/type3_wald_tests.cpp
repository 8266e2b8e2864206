// Type 3 Wald tests of a full-rank coded design: per effect of the current
// model, the Wald chi-square that its estimable coefficients are zero,
// a'V^-a over the effect's swept pivots of the bordered matrix
// [V, beta; beta', 0]. With CLASS interactions the tests are joint tests
// (their own templates and a note). Less-than-full-rank (GLM-coded)
// designs test each effect's Type 3 hypothesis rows L instead: the Wald
// statistic of L beta = 0 from L V L'.
#include "design/hypotheses/hypothesis_matrix.h"

#include <cassert>
#include "frontend/ground/output_rows.h"
#include "host/table_instance.h"
#include "inference/covariance_note.h"
#include "inference/effect_tests.h"
#include "inference/fit_report_parts.h"
#include "missing_values.h"

namespace {

const char* wald_template(bool joint, int32_t kind, int32_t two_tables) {
  if (joint)
    return two_tables == 0 ? "Quor.Tolma.JointWald" : kind == 1 ? "Quor.Tolma.JointCovS" : "Quor.Tolma.JointCovM";
  return two_tables == 0 ? "Quor.Tolma.Type3Analysis"
         : kind == 1     ? "Quor.Tolma.Type3CovSAnalysis"
                         : "Quor.Tolma.Type3CovMAnalysis";
}

}  // namespace

CoefficientRows* type3_hypothesis_rows(StepLedger* ledger, StepSettings* settings, DesignRoom* design_room,
                                       FitState* fit, int32_t e) {
  HypothesisRequest* request = fit->hypothesis_request;
  assert(request != nullptr && e >= 0 && e < design_room->model.design->effect_count);
  request->tolerance = kHypothesisTolerance;
  restore_hypothesis_request(request);
  const DesignModel* design = design_room->model.design;
  const int32_t n = design->column_count;
  if (settings->selection != kSelectionNone)
    for (int32_t k = 0; k < design->effect_count; ++k) {
      const ModelEffect& effect = design->effects[k];
      const int32_t j = effect.first_column;
      if (effect.class_count != 0 || effect.column_count != 1 || fit->sweep_status[j] != '0') continue;
      for (int32_t i = 0; i < n; ++i) request->rows[static_cast<int64_t>(i) * n + j] = 0.0;
    }
  return build_hypothesis_matrix(kType3Rows, e, request, ledger->group_pool);
}

namespace {

// The Wald test of effect e's Type 3 hypothesis rows; an effect without
// rows has missing statistics on 0 degrees of freedom.
WaldResult hypothesis_wald_test(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data,
                                FitState* fit, const double* covariance, int32_t e, const WaldWork& work) {
  CoefficientRows* rows = type3_hypothesis_rows(ledger, settings, design, fit, e);
  const double missing = make_missing_value(kMissingOrdinary);
  const WaldResult wald = rows->row_count > 0 ? rows_wald_test(settings, data, fit, covariance, rows, work)
                                              : WaldResult{missing, 0.0, missing};
  free_coefficient_rows(ledger->group_pool, rows);
  return wald;
}

// One row per effect of the current model. The tests of a full-rank design
// are joint tests under CLASS interactions; those of a GLM-coded design
// (`general`) test each effect's hypothesis rows and are never joint.
void print_wald_table(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data, FitState* fit,
                      InferenceResults* inference, OutputSetup* output, const double* covariance, int32_t kind,
                      int32_t two_tables, bool general) {
  WaldWork work;
  if (!make_wald_work(ledger, data, &work)) return;
  const bool joint = !general && joint_effect_tests(design, fit);
  HostObject* note = joint ? create_joint_test_note(output) : nullptr;
  HostObject* table = output->type3_table;
  const CovarianceNote covariance_note(kind, two_tables != 0);
  HostObject* instance = open_table_instance(output->output_manager, table, wald_template(joint, kind, two_tables),
                                             {covariance_note.dynamic()});
  ResultRow* row = output->result_row;
  emit_wald_effect_rows(design, fit, output, table, [&](int32_t e) {
    const WaldResult wald = general ? hypothesis_wald_test(ledger, settings, design, data, fit, covariance, e, work)
                                    : effect_wald_test(settings, design, data, fit, covariance, e, work);
    row->df = wald.df;
    row->chi_square = wald.chi_square;
    row->p_value = wald.p_value;
  });
  end_table_rows(table, kKeyEndRows291);
  close_table_instance_with_note(output->output_manager, instance, note);
  if (joint) count_joint_test_table(inference);
}

}  // namespace

void print_type3_wald(ProcedureState* state, const double* covariance, int32_t kind, int32_t two_tables) {
  print_wald_table(&state->ledger, &state->settings, &state->design, &state->data, &state->fit, &state->inference,
                   &state->output, covariance, kind, two_tables, false);
}

void print_type3_wald_general(ProcedureState* state, const double* covariance, int32_t kind, int32_t two_tables) {
  print_wald_table(&state->ledger, &state->settings, &state->design, &state->data, &state->fit, &state->inference,
                   &state->output, covariance, kind, two_tables, true);
}
