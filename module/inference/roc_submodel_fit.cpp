// ROC sub-model fits: each ROC statement names effects of the MODEL
// statement, and the Cox model restricted to their parameters (every other
// parameter held at 0) is fitted once per BY group after the main fit; its
// estimates and covariance go back to the ROC bridge in the statement's
// node, from which the bridge compares the sub-model's risk score with the
// main model's.
//
// The sub-model's parameters are those of its effects that can be
// estimated at beta = 0: the null fit's bordered block [I, U; U', 0] is
// swept over the effects' design columns in the node's order, each pivot
// refused at or below SINGULAR= times its own diagonal; the swept columns
// are the parameters, and minus the swept corner, U'I^-U, is the
// sub-model's score statistic at beta = 0. The restricted maximum comes
// from the optimizer bridge (quasi-Newton, technique 10) through the
// restricted-refit callbacks; its covariance is the inverse Hessian there.
//
// Unless NOPRINT is in force the sub-model's tables follow in an output
// group "ROC<n>": the convergence status, the fit statistics, the global
// tests (LR and score on k parameters, the Wald test from the sub-model's
// own covariance on the K pivots it sweeps), the Type 3 or joint Wald tests
// when an effect has a CLASS or constructed member, and the parameter
// estimates, the parameters outside the sub-model shown as not estimated.
// The Wald tests and estimates are those of the main fit's tables, read
// through a view of the state in which the sub-model's estimates, status
// and effects stand in for the main fit's.
#include "inference/roc_submodel_fit.h"

#include <algorithm>
#include <cstring>

#include "bridge_objects.h"
#include "dataprep/group_arrays.h"
#include "design/description/design_model.h"
#include "likelihood/derivative_block.h"
#include "fit/fit_messages.h"
#include "frontend/ground/output_group.h"
#include "frontend/ground/parameter_subset.h"
#include "host/host_entries.h"
#include "host/host_objects.h"
#include "host/status_check.h"
#include "host/table_instance.h"
#include "host/text_lines.h"
#include "inference/bordered_wald.h"
#include "inference/fit_report_parts.h"
#include "inference/global_test_rows.h"
#include "inference/inference_messages.h"
#include "inference/restricted_refit.h"
#include "inference/roc_submodel_estimates.h"
#include "missing_values.h"
#include "packed_index.h"
#include "optimizer_records.h"

namespace {

constexpr int32_t kPlainLine = 0;
constexpr int32_t kGroupNameSize = 16;
constexpr int32_t kReasonWidth = sizeof(FitState::convergence_reason);

double missing() { return make_missing_value(kMissingOrdinary); }

// The work of one fit: status characters (the sub-model sweeps' p + 1,
// then p + 1 for the effect tests), the sub-model's parameters, the effect
// mask ('0' a listed effect, '2' any other), the bordered scratch matrix of
// order p + 1 with the p diagonal elements it was swept against, and the
// full-size estimates and covariance the tables read.
struct RocFitWork {
  char* status;
  int32_t* indices;
  char* effect_mask;
  double* scratch;
  double* diagonal;
  double* estimates_full;
  double* covariance_full;
};

bool make_fit_work(StepLedger* ledger, DesignRoom* design, PreparedData* data, RocFitWork* w) {
  const int32_t p = data->param_count;
  GroupArrays arrays(ledger);
  w->status = arrays.make<char>(2.0 * p + 2, "the ROC fit's status");
  w->indices = arrays.make<int32_t>(std::max(p, 1), "the ROC fit's parameters");
  w->effect_mask = arrays.make<char>(std::max(design->model.design->effect_count, 1), "the ROC fit's effects");
  w->scratch = arrays.make<double>(packed_triangle_count(p + 1) + static_cast<double>(p), "the ROC fit's matrix");
  w->estimates_full = arrays.make<double>(std::max(p, 1), "the ROC fit's estimates");
  w->covariance_full = arrays.make<double>(std::max<double>(packed_triangle_count(p), 1), "the ROC fit's covariance");
  if (arrays.failed()) return false;
  w->diagonal = w->scratch + packed_triangle_count(p + 1);
  return true;
}

// Step 1: '0' for the node's effects, '2' for the others; whether an
// effect test is due (a listed effect has a CLASS or constructed member).
bool mark_effects(const DesignRoom* design_room, const RocModelNode* node, char* mask) {
  const DesignModel* design = design_room->model.design;
  std::memset(mask, '2', static_cast<size_t>(design->effect_count));
  bool tests = false;
  for (int32_t k = 0; k < node->effect_count; ++k) {
    const int32_t e = node->effect_indices[k];
    if (e < 0 || e >= design->effect_count) continue;
    mask[e] = '0';
    tests = tests || design->effects[e].class_count > 0 || design->effects[e].constructed_count > 0;
  }
  return tests;
}

// Step 2: the sweep of the null block over the node's columns; returns k
// and leaves the score statistic in *score.
int32_t choose_parameters(StepSettings* settings, DesignRoom* design_room, PreparedData* data, FitState* fit,
                          const RocModelNode* node, const RocFitWork& w, double* score) {
  const int32_t p = data->param_count;
  std::copy(fit->saved_null_block, fit->saved_null_block + packed_triangle_count(p + 1), w.scratch);
  w.scratch[corner_offset(p)] = 0.0;
  for (int32_t j = 0; j < p; ++j) w.diagonal[j] = w.scratch[packed_diagonal_index(j)];
  std::memset(w.status, '0', static_cast<size_t>(p) + 1);
  const DesignModel* design = design_room->model.design;
  for (int32_t k = 0; k < node->effect_count; ++k) {
    const int32_t e = node->effect_indices[k];
    if (e < 0 || e >= design->effect_count) continue;
    const ModelEffect& effect = design->effects[e];
    for (int32_t c = effect.first_column; c < effect.first_column + effect.column_count; ++c) {
      const int32_t result =
          host_sweep_pivot(w.scratch, c, p + 1, w.status, fit->host_sweep_work, settings->singular * w.diagonal[c]);
      if (result < 0) check_status(result);
    }
  }
  int32_t count = 0;
  for (int32_t j = 0; j < p; ++j)
    if (w.status[j] == '1') w.indices[count++] = j;
  *score = -w.scratch[corner_offset(p)];
  return count;
}

// Steps 4 to 6: the restricted refit and its covariance. False, after
// message 875, when either fails; the state's log likelihood is the main
// fit's again either way.
bool refit(ProcedureState* state, RocModelNode* node, int32_t k, double** estimates, double** covariance,
           double* log_likelihood) {
  OptimizerHandle* handle = state->fit.optimizer;
  if (handle == nullptr) {
    host_write_message(kCatalogueProcedure, kMessageRocRefitFailed, node->label);
    return false;
  }
  GroupArrays arrays(&state->ledger);
  double* start = arrays.make<double>(std::max(k, 1), "the ROC fit's estimates");
  double* copy = k > 0 ? arrays.make<double>(packed_triangle_count(k), "the ROC fit's covariance") : nullptr;
  if (arrays.failed()) return false;
  const double main_log_likelihood = state->fit.log_likelihood;
  OptimizerOptionsRecord* options = handle->options;
  const int32_t technique = options->technique;
  options->technique = kTechniqueQuasiNewton;
  bool fitted = run_restricted_refit(state, 0, state->settings.ties <= kTiesExact, start) == kRefitConverged;
  *log_likelihood = state->fit.log_likelihood;
  state->fit.log_likelihood = main_log_likelihood;
  if (fitted) {
    handle->results->matrix->covariance_mode = kCovarianceInverse;
    const auto covariance_of =
        reinterpret_cast<OptimizerCovarianceFn>(handle->operations->slot[kOptimizerCovariance / 8]);
    fitted = covariance_of(handle) == 0;
  }
  // Later restricted refits take the technique of the set-up again.
  options->technique = technique;
  if (!fitted) {
    host_write_message(kCatalogueProcedure, kMessageRocRefitFailed, node->label);
    return false;
  }
  if (copy != nullptr)
    std::copy(handle->results->matrix->packed, handle->results->matrix->packed + packed_triangle_count(k), copy);
  *estimates = start;
  *covariance = copy;
  return true;
}

// Step 9: the sub-model's Wald statistic beta'V^-beta from its own
// covariance, with the pivots it could sweep.
WaldResult submodel_wald(StepLedger* ledger, StepSettings* settings, int32_t k, const double* estimates,
                         const double* covariance) {
  GroupArrays arrays(ledger);
  double* bordered = arrays.make<double>(packed_triangle_count(k + 1), "the ROC fit's Wald test");
  int32_t* pivots = arrays.make<int32_t>(std::max(k, 1), "the ROC fit's Wald test");
  double* tolerances = arrays.make<double>(std::max(k, 1), "the ROC fit's Wald test");
  char* status = arrays.make<char>(k + 1.0, "the ROC fit's Wald test");
  if (arrays.failed()) return {missing(), 0.0, missing()};
  if (k > 0) std::copy(covariance, covariance + packed_triangle_count(k), bordered);
  std::copy(estimates, estimates + k, bordered + packed_triangle_count(k));
  bordered[packed_triangle_count(k + 1) - 1] = 0.0;
  for (int32_t j = 0; j < k; ++j) {
    pivots[j] = j;
    tolerances[j] = settings->singular * covariance[packed_diagonal_index(j)];
  }
  std::memset(status, '0', static_cast<size_t>(k) + 1);
  return sweep_wald_statistic(bordered, k + 1, pivots, tolerances, k, status);
}

// Step 10: the sub-model's estimates and covariance at their parameters'
// places among all p, 0 elsewhere.
void spread_to_full(const PreparedData* data, int32_t k, const RocFitWork& w, const double* estimates,
                    const double* covariance) {
  const int32_t p = data->param_count;
  std::fill(w.estimates_full, w.estimates_full + p, 0.0);
  std::fill(w.covariance_full, w.covariance_full + packed_triangle_count(p), 0.0);
  for (int32_t i = 0; i < k; ++i) {
    w.estimates_full[w.indices[i]] = estimates[i];
    for (int32_t j = 0; j <= i; ++j)
      w.covariance_full[packed_index(w.indices[i], w.indices[j])] = covariance[packed_index(i, j)];
  }
}

// Step 11: the convergence status of the refit, with the criterion met.
void print_convergence(FitState* fit, OutputSetup* output) {
  const OptimizerIterationRecord* iteration = fit->optimizer->results->iteration;
  std::memset(fit->convergence_reason, ' ', kReasonWidth);
  HostObject* instance = open_table_instance(output->output_manager, output->convergence_table,
                                             "Quor.Tolma.ConvergenceStatus", {integer_dynamic("NoHistory", 1)});
  output->current_table = instance;
  host_format_message(fit->convergence_reason, kReasonWidth, kCatalogueProcedure, kMessageConvergedReason,
                      iteration->criterion_name, iteration->criterion_value);
  emit_table_row(output->convergence_table);
  end_table_rows(output->convergence_table, kKeyEndRows300);
  close_table_instance(output->output_manager, instance);
}

// Step 13: LR and score on k parameters, Wald on the K pivots swept (an
// empty sub-model's Wald statistic is its corner, 0).
void print_submodel_global_tests(FitState* fit, OutputSetup* output, int32_t k, double log_likelihood, double score,
                                 const WaldResult& wald) {
  const int32_t swept = static_cast<int32_t>(wald.df);
  const double w = k == 0 ? 0.0 : wald.chi_square;
  GlobalTestRows rows(output);
  const double lr = 2.0 * (log_likelihood - fit->null_log_likelihood);
  rows.emit(kMessageLikelihoodRatio, lr < 0.0 ? missing() : lr, k);
  rows.emit(kMessageScore, score, k);
  rows.emit(kMessageWald, swept >= k ? w : missing(), swept);
  rows.close();
  if (swept < k)
    write_text_line(output->output_manager, kPlainLine, 'l',
                    host_text_from_catalogue(kCatalogueLabels, kTextWaldNotComputed));
}

// Steps 8 and 11 to 16: the tables of a fitted sub-model in their group.
void print_submodel(ProcedureState* state, const RocModelNode* node, int32_t ordinal, int32_t k,
                    const RocFitWork& w, double log_likelihood, double score, bool effect_tests) {
  char name[kGroupNameSize];
  host_format_text(name, kGroupNameSize, "ROC%d", ordinal);
  const auto label_length = static_cast<int32_t>(std::strlen(node->label));
  static const char kGroupLabel[] = "ROC Model: %*s";
  static const char kBlockText[] = "%2nROC Model:%*s";
  HostObject* group = open_output_group(
      &state->output, name, host_text_from_format(kGroupLabel, sizeof kGroupLabel - 1, label_length, node->label));
  open_centred_block(state->output.output_manager,
                     host_text_from_format(kBlockText, sizeof kBlockText - 1, label_length, node->label));
  const WaldResult wald = submodel_wald(&state->ledger, &state->settings, k, node->estimates, node->covariance);
  spread_to_full(&state->data, k, w, node->estimates, node->covariance);
  print_convergence(&state->fit, &state->output);
  print_fit_statistics(&state->data, &state->fit, &state->output, log_likelihood, k);
  print_submodel_global_tests(&state->fit, &state->output, k, log_likelihood, score, wald);
  if (effect_tests) {
    const SubmodelView view(&state->fit, w.estimates_full, w.effect_mask, w.status);
    if (state->design.glm_coding)
      print_type3_wald_general(state, w.covariance_full, 0, 0);
    else
      print_type3_wald(state, w.covariance_full, 0, 0);
  }
  static_cast<void>(print_roc_parameter_estimates(state, w.estimates_full, w.covariance_full, w.effect_mask, w.status));
  check_host_call(complete_host_object(group));
  close_centred_block(state->output.output_manager);
}

}  // namespace

void fit_roc_model(ProcedureState* state, RocModelNode* node, int32_t ordinal) {
  RocFitWork w{};
  if (!make_fit_work(&state->ledger, &state->design, &state->data, &w)) {
    node->status = 1;
    return;
  }
  const bool effect_tests = mark_effects(&state->design, node, w.effect_mask);
  double score = 0.0;
  const int32_t k = choose_parameters(&state->settings, &state->design, &state->data, &state->fit, node, w, &score);
  if (k == 0) node->no_estimable_parameters = 1;
  ensure_parameter_subset(&state->ledger, &state->fit);
  state->fit.parameter_subset->count = k;
  state->fit.parameter_subset->indices = w.indices;

  double* estimates = nullptr;
  double* covariance = nullptr;
  double log_likelihood = 0.0;
  if (!refit(state, node, k, &estimates, &covariance, &log_likelihood)) {
    node->status = 1;
    return;
  }
  node->estimates = estimates;
  node->covariance = covariance;
  node->status = 0;
  node->parameter_status = w.status;
  node->parameter_count = state->data.param_count;
  if (!state->settings.noprint) print_submodel(state, node, ordinal, k, w, log_likelihood, score, effect_tests);
}
