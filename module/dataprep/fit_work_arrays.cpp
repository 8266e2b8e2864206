/*
 * Sizes and allocates the arrays a fit works in, all derived from the design's column count p.
 * set_parameter_count stores that count and must run before allocate_fit_work_arrays, which reads
 * it back from the prepared data. After the arrays common to every fit, control splits:
 * best-subset scoring gets its own work record, while the other cases mark which effects and
 * columns start in the model and get selection and printing work. Failed allocations are gathered
 * by one GroupArrays object, tested between the stages, and turned into a return code.
 */
#include "dataprep/fit_work_arrays.h"

#include <algorithm>
#include <cstring>

#include "dataprep/group_arrays.h"
#include "dataprep/preparation_messages.h"
#include "dataprep/random_levels.h"
#include "frontend/ground/analysis_requests.h"
#include "frontend/ground/bayes_settings.h"
#include "frontend/ground/completion_code.h"
#include "frontend/ground/fit_work_records.h"
#include "frontend/statements/model_statement_parts.h"
#include "host/host_entries.h"
#include "host/pools.h"

namespace {

// Lower bound in bytes for a name slot, applied when the design's longest parameter name is
// shorter.
constexpr int32_t kShortestNameSlot = 8;

bool class_used_by_an_effect(const DesignModel* design, int32_t variable) {
  for (int32_t r = 0; r < design->effect_count; ++r) {
    const ModelEffect& e = design->effects[r];
    for (int32_t i = 0; i < e.class_count; ++i)
      if (e.class_members[i] == variable) return true;
  }
  return false;
}

bool profile_limits_wanted(const StepSettings* settings) {
  if ((settings->risklimits & kRiskLimitsProfile) != 0) return true;
  for (const HazardRatioRequest* r = settings->hazard_ratio_requests[0]; r != nullptr; r = r->next)
    if ((r->limit_kinds & kHazardRatioProfileLimits) != 0) return true;
  return false;
}

void allocate_subset_work(DesignRoom* design, FitState* fit, GroupArrays& arrays, int32_t p) {
  SubsetWork* work = fit->subset_work = arrays.make<SubsetWork>(1, "subset_work");
  if (work == nullptr) return;
  const int32_t width = std::max(design->parameter_name_width, kShortestNameSlot);
  work->status = arrays.make<char>(2.0 * p + 2, "subset_work");
  work->names = arrays.make<char*>(p + 2.0, "subset_work");
  char* slots = arrays.make<char>((p + 2.0) * width, "subset_work");
  work->matrix = arrays.make<double>((p + 2.0) * (p + 5) / 2, "subset_work");
  // Only these two are written through below; the caller learns of a failure from arrays.failed().
  if (work->names == nullptr || slots == nullptr) return;
  for (int32_t k = 0; k < p + 2; ++k) work->names[k] = slots + static_cast<ptrdiff_t>(k) * width;
  std::memset(slots, ' ', static_cast<size_t>(p + 1) * static_cast<size_t>(width));
}

// SELECTION= FORWARD, BACKWARD or STEPWISE: the INCLUDE= effects stay in
// the model, those up to START= start in it, the others out of it; each
// effect's columns take its status.
void set_selection_status(StepSettings* settings, DesignRoom* design_room, PreparedData* data, FitState* fit) {
  const DesignModel* design = design_room->model.design;
  const int32_t n = design->effect_count;
  const bool selection = settings->selection != kSelectionNone;
  // With 5 effects, INCLUDE 1 and START 3, three effects start in the model and the statuses
  // become 0, 1, 1, 2, 2. Without selection every effect gets 0.
  fit->effects_in_model = selection ? std::min(n, std::max(settings->start_count, settings->include_count)) : n;
  for (int32_t e = 0; e < n; ++e) {
    const char status = !selection || e < settings->include_count ? '0' : e < fit->effects_in_model ? '1' : '2';
    // effect_status is not allocated in this unit, so it must already have room for every effect.
    fit->effect_status[e] = status;
    const ModelEffect& effect = design->effects[e];
    for (int32_t j = 0; j < effect.column_count; ++j) fit->param_status[effect.first_column + j] = status;
  }
  // Counts from the statuses just written and relies on the character order: 0 and 1 are in the
  // model, 2 is out.
  fit->params_in_model = 0;
  for (int32_t j = 0; j < data->param_count; ++j)
    if (fit->param_status[j] < '2') ++fit->params_in_model;
  fit->step_count = 0;
}

// Takes p and w = p(p + 1)/2 as doubles, so that the sizes are formed without integer overflow.
void allocate_selection_work(StepSettings* settings, FitState* fit, InferenceResults* inference, GroupArrays& arrays, double p, double w) {
  const bool selection = settings->selection != kSelectionNone;
  if (selection) {
    if (settings->itprint || settings->covb || settings->corrb) fit->print_work = arrays.make<double>(3 * p, "print_work");
    fit->score_work_block = arrays.make<double>((w + p + 1) * (settings->stopres ? 2 : 1), "score_work_block");
    fit->saved_null_block = arrays.make<double>(w + 2 * p + 1, "saved_null_block");
  } else if (settings->ties == kTiesExact || inference->roc_bridge != nullptr) {
    fit->saved_null_block = arrays.make<double>(w + p + 1, "saved_null_block");
  }
  // What follows is allocated only when printing is on, the profile limit work included.
  if (settings->noprint) return;
  if (fit->iteration_history != nullptr) {
    fit->iteration_history->row = arrays.make<double>(p + 4, "iteration_history");
    // In bytes, where the line above counts doubles: 8p + 32 is 8(p + 4), so 56 for p = 3.
    fit->iteration_history->row_length = static_cast<int32_t>(8 * p + 32);
  }
  // The search's vectors and limits (7p + 2), then its Hessian and gradient.
  if (profile_limits_wanted(settings))
    inference->profile_limit_work = arrays.make<double>(7.0 * p + 2 + p * (p + 1.0) / 2 + p, "profile_limit_work");
}

}  // namespace

// Returns 1 once it has raised a completion code, else 0. A single-level CLASS variable only draws
// a message, and only if an effect uses it.
int32_t set_parameter_count(StepLedger* ledger, StepSettings* settings, DesignRoom* design_room, PreparedData* data) {
  const DesignModel* design = design_room->model.design;
  const int32_t p = design->column_count;
  data->param_count = data->design_value_count = p;
  data->vector_bytes = 8 * p;
  for (int32_t i = 0; i < design->class_count; ++i) {
    const ClassVariable& c = design->classes[i];
    if (c.level_count == 1 && class_used_by_an_effect(design, i))
      host_write_message(kCatalogueProcedure, kMessageSingleLevelClass, static_cast<int32_t>(c.variable->name_length),
                         c.variable->name);
  }
  if (settings->selection == kSelectionScore) {
    for (int32_t r = 0; r < design->effect_count; ++r) {
      // The first effect with several columns ends the check, so the message appears once.
      if (design->effects[r].column_count > 1) {
        host_write_message(kCatalogueProcedure, kMessageScoreNeedsSingleColumns);
        raise_completion_code(ledger, kCodeDataProblem);
        return 1;
      }
    }
  }
  return 0;
}

// Returns 0 or kCodeGroupMemory; unlike set_parameter_count it leaves raising the code to its
// caller.
int32_t allocate_fit_work_arrays(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data, FitState* fit, InferenceResults* inference) {
  // Doubles, because p(p + 1) passes the 32-bit range at p = 50000. w is the length of a packed
  // triangle, 6 for p = 3.
  const double p = data->param_count;
  const double w = p * (p + 1) / 2;
  // The bordered information block must fit one allocation, else the step
  // ends (1016).
  step_allocation_size(8 * (p + 1) + 4 * p * (p + 1), 1);
  GroupArrays arrays(ledger);
  fit->sweep_status = arrays.make<char>(2 * p + 2, "sweep_status");
  fit->param_status = arrays.make<char>(2 * p + 2, "param_status");
  fit->beta = arrays.make<double>(3 * p, "beta");
  if (settings->has_offset) fit->beta_with_offset = arrays.make<double>(p + 1, "beta_with_offset");
  // The narrowing holds because the size checked above, 8(p + 1) + 8w bytes, is larger than 8w.
  data->packed_count = static_cast<int32_t>(w);
  data->packed_bytes = static_cast<int32_t>(8 * w);
  fit->derivative_block = arrays.make<double>(2 * w + 2 * p + 1, "derivative_block");
  fit->newton_work_block = arrays.make<double>(w + 2 * p + 1, "newton_work_block");
  // The evaluators' sums hold the longest row an evaluation forms: with
  // the frailties as columns, the design's and theirs.
  const double k = evaluation_row_width(settings, data);
  // The same triangle as w, but for the evaluation row's width k.
  const double wk = k * (k + 1) / 2;
  fit->host_sweep_work = arrays.make<double>(k + 1, "host_sweep_work");
  fit->risk_set_sums = arrays.make<double>(wk + k + 1, "risk_set_sums");
  fit->auxiliary_risk_sums = arrays.make<double>(wk + 2 * k + 1, "auxiliary_risk_sums");
  fit->firth_info_derivative = arrays.make<double>(wk + k + 1, "firth_info_derivative");
  data->design_row_buffer = arrays.make<double>(p + 1, "design_row_buffer");
  if (settings->firth) {
    // The FIRTH members of the evaluator families sweep a block of their
    // own, which leaves the fit's block and pivot marks as the fit left them.
    fit->firth_member_block = arrays.make<double>(2 * w + 2 * p + 1, "firth_member_block");
    fit->firth_member_status = arrays.make<char>(p + 1, "firth_member_status");
  }
  if ((settings->cov_kind & kCovarianceRobust) != 0) {
    // Without it the robust covariance could not be computed: the group
    // ends rather than going on.
    fit->robust_covariance = arrays.make<double>(w, nullptr);
    // With no parameters w is 0, and a null result then draws no message.
    if (fit->robust_covariance == nullptr && w > 0)
      host_write_message(kCatalogueProcedure, kMessageRobustCovarianceRefused);
  }
  // The Zellner prior's X'X, summed by the passes over the group's
  // accepted observations.
  if (settings->bayes != nullptr && settings->bayes->zellner != nullptr)
    settings->bayes->zellner->xtx = arrays.make<double>(w, "the Zellner prior's X'X");
  // Must come before the branches below, since set_selection_status writes through param_status
  // without testing it.
  if (arrays.failed()) return kCodeGroupMemory;

  // This path returns early, so no effect or column status is set here for it.
  if (settings->selection == kSelectionScore) {
    allocate_subset_work(design, fit, arrays, data->param_count);
    return arrays.failed() ? kCodeGroupMemory : 0;
  }
  set_selection_status(settings, design, data, fit);
  allocate_selection_work(settings, fit, inference, arrays, p, w);
  return arrays.failed() ? kCodeGroupMemory : 0;
}
