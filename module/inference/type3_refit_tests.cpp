// Type 3 likelihood-ratio and score tests of a full-rank coded design (and
// of every FIRTH fit), with the Wald tests when asked: per effect of the
// current model, the restricted model drops the effect's columns and keeps
// every other estimable parameter free. Its maximum comes from a refit
// through the optimizer bridge; then
//   LR    = 2 (log L full - log L restricted),
//   score = U'I^-U of the full model at the restricted estimates,
// each with as many degrees of freedom as the effect has estimable
// columns. A refit that the optimizer refuses or that does not converge
// leaves both statistics missing, with a note; the effect keeps its row.
// The table is written once every refit has run, so the optimizer's own
// tables (NLOPTIONS) come before it.
//
// Less-than-full-rank (GLM-coded) designs keep every estimable parameter
// free and refit under L beta = 0 instead, L being the effect's Type 3
// hypothesis rows; the tests have as many degrees of freedom as L has rows.
#include <algorithm>
#include <cstring>

#include "dataprep/group_arrays.h"
#include "design/description/design_model.h"
#include "design/hypotheses/hypothesis_matrix.h"
#include "frontend/ground/analysis_requests.h"
#include "frontend/ground/output_rows.h"
#include "inference/contrast_refit.h"
#include "host/host_entries.h"
#include "host/table_instance.h"
#include "inference/effect_tests.h"
#include "inference/fit_report_parts.h"
#include "inference/inference_messages.h"
#include "inference/restricted_refit.h"
#include "missing_values.h"
#include "distributions.h"

namespace {

// One effect's results until the table is written.
struct EffectTestRow {
  int32_t effect;
  WaldResult wald;
  double lr[3];       // chi-square, p-value, DF (TestTripleSlot)
  double score[3];
};

double missing() { return make_missing_value(kMissingOrdinary); }

void set_triple(double* triple, double statistic, int32_t df) {
  triple[kTripleChiSquare] = statistic;
  triple[kTripleProbability] = chi2_upper_tail(statistic, df);
  triple[kTripleDegrees] = df;
}

// The note of a refit that gave no statistic.
void note_failed_refit(const StepSettings* settings, const DesignRoom* design, int32_t e) {
  const EffectName& name = design->effect_names[e];
  const bool lr = (settings->type3 & kTestLikelihoodRatio) != 0, score = (settings->type3 & kTestScore) != 0;
  if (lr && score)
    host_write_message(kCatalogueProcedure, kMessageRefitFailedBoth, name.length, name.text);
  else
    host_write_message(kCatalogueProcedure, kMessageRefitFailed, lr ? "LR" : "SCORE", name.length,
                       name.text);
}

// The likelihood-ratio and score tests of effect e with m estimable
// columns: the free parameters are the estimable ones outside the effect.
void refit_without_effect(ProcedureState* state, int32_t e, int32_t m, double* start, EffectTestRow* out) {
  const int32_t p = state->data.param_count;
  const ModelEffect& effect = state->design.model.design->effects[e];
  ParameterSubset* subset = state->fit.parameter_subset;
  subset->count = 0;
  for (int32_t j = 0; j < p; ++j) {
    const bool in_effect = j >= effect.first_column && j < effect.first_column + effect.column_count;
    if (!in_effect && state->fit.sweep_status[j] == '1') subset->indices[subset->count++] = j;
  }
  subset->constraint_rows = nullptr;
  out->lr[kTripleDegrees] = out->score[kTripleDegrees] = m;
  if (run_restricted_refit(state, 0, state->settings.ties <= kTiesExact, start) != kRefitConverged) {
    note_failed_refit(&state->settings, &state->design, e);
    return;
  }
  const double restricted = state->fit.log_likelihood;
  if (state->settings.type3 & kTestLikelihoodRatio)
    set_triple(out->lr, 2 * (subset->full_log_likelihood - restricted), m);
  if (state->settings.type3 & kTestScore) {
    double* beta = state->fit.beta + p;
    restricted_solution(&state->data, &state->fit, start, beta);
    set_triple(out->score, score_statistic_at(state, beta), m);
  }
}

void print_rows(DesignRoom* design, InferenceResults* inference, OutputSetup* output, const EffectTestRow* rows,
                int32_t count, bool joint) {
  HostObject* note = joint ? create_joint_test_note(output) : nullptr;
  HostObject* table = output->type3_table;
  HostObject* instance =
      open_table_instance(output->output_manager, table, joint ? "Quor.Tolma.JointTest" : "Quor.Tolma.Type3");
  ResultRow* row = output->result_row;
  for (int32_t k = 0; k < count; ++k) {
    fill_effect_row_text(design, output, rows[k].effect);
    row->df = rows[k].wald.df;
    row->chi_square = rows[k].wald.chi_square;
    row->p_value = rows[k].wald.p_value;
    if (row->lr_statistics != nullptr) std::copy(rows[k].lr, rows[k].lr + 3, row->lr_statistics);
    if (row->score_statistics != nullptr) std::copy(rows[k].score, rows[k].score + 3, row->score_statistics);
    emit_table_row(table);
  }
  end_table_rows(table, kKeyEndRows291);
  close_table_instance_with_note(output->output_manager, instance, note);
  if (joint) count_joint_test_table(inference);
}

}  // namespace

void run_type3_refit_tests(ProcedureState* state) {
  const DesignModel* design = state->design.model.design;
  const bool refits = (state->settings.type3 & (kTestLikelihoodRatio | kTestScore)) != 0;
  WaldWork work;
  if (!make_wald_work(&state->ledger, &state->data, &work)) return;
  GroupArrays arrays(&state->ledger);
  auto* rows = arrays.make<EffectTestRow>(std::max(design->effect_count, 1), "the Type 3 tests' rows");
  if (arrays.failed()) return;
  RefitWork refit{};
  if (refits && !make_refit_work(&state->ledger, &state->data, &refit)) return;
  ParameterSubset* subset = state->fit.parameter_subset;
  if (refits) {
    subset->indices = refit.indices;
    subset->full_log_likelihood = state->fit.log_likelihood;
  }
  int32_t count = 0;
  for (int32_t e = 0; e < design->effect_count; ++e) {
    if (state->fit.effect_status[e] >= '2') continue;
    const ModelEffect& effect = design->effects[e];
    EffectTestRow& out = rows[count++];
    out.effect = e;
    out.wald = {missing(), 0.0, missing()};
    std::fill(out.lr, out.lr + 3, missing());
    std::fill(out.score, out.score + 3, missing());
    out.lr[kTripleDegrees] = out.score[kTripleDegrees] = 0.0;
    int32_t m = 0;
    for (int32_t j = effect.first_column; j < effect.first_column + effect.column_count; ++j)
      if (state->fit.sweep_status[j] == '1') ++m;
    if (m == 0) continue;
    if (state->settings.type3 & kTestWaldAsked)
      out.wald =
          effect_wald_test(&state->settings, &state->design, &state->data, &state->fit, state->fit.covariance, e, work);
    if (refits) refit_without_effect(state, e, m, refit.start, &out);
  }
  if (refits) state->fit.log_likelihood = subset->full_log_likelihood;
  print_rows(&state->design, &state->inference, &state->output, rows, count,
             joint_effect_tests(&state->design, &state->fit));
}

void run_type3_refit_tests_general(ProcedureState* state) {
  const DesignModel* design = state->design.model.design;
  const bool lr = (state->settings.type3 & kTestLikelihoodRatio) != 0,
             score = (state->settings.type3 & kTestScore) != 0;
  WaldWork work;
  if (!make_wald_work(&state->ledger, &state->data, &work)) return;
  GroupArrays arrays(&state->ledger);
  auto* rows = arrays.make<EffectTestRow>(std::max(design->effect_count, 1), "the Type 3 tests' rows");
  if (arrays.failed()) return;
  RefitWork refit{};
  if ((lr || score) && !make_refit_work(&state->ledger, &state->data, &refit)) return;
  int32_t count = 0;
  for (int32_t e = 0; e < design->effect_count; ++e) {
    if (state->fit.effect_status[e] >= '2') continue;
    EffectTestRow& out = rows[count++];
    out.effect = e;
    out.wald = {missing(), 0.0, missing()};
    std::fill(out.lr, out.lr + 3, missing());
    std::fill(out.score, out.score + 3, missing());
    CoefficientRows* hypothesis =
        type3_hypothesis_rows(&state->ledger, &state->settings, &state->design, &state->fit, e);
    const int32_t r = hypothesis->row_count;
    out.lr[kTripleDegrees] = out.score[kTripleDegrees] = r;
    if (r > 0 && (state->settings.type3 & kTestWaldAsked))
      out.wald = rows_wald_test(&state->settings, &state->data, &state->fit, state->fit.covariance, hypothesis, work);
    if (r > 0 && (lr || score) &&
        fit_contrast_restricted(state, refit, hypothesis, r, lr ? out.lr : nullptr, score ? out.score : nullptr) !=
            kRefitConverged)
      note_failed_refit(&state->settings, &state->design, e);
    free_coefficient_rows(state->ledger.group_pool, hypothesis);
  }
  print_rows(&state->design, &state->inference, &state->output, rows, count, false);
}
