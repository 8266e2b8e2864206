/*
 * Readies the optimizer handle in the fit state for one problem after another, decides whether its
 * tables print, switches their output manager, and sets tight convergence criteria.
 */
#include "frontend/ground/optimizer_use.h"

#include "bridge_objects.h"
#include "optimizer_records.h"

namespace {

constexpr int32_t kFirstPrintLevel = 1;
constexpr int32_t kLastPrintLevel = 4;
constexpr double kTightGconv = 1e-14;
constexpr double kTightAbsgconv = 1e-9;
constexpr double kDoublePrecision = 2.220446049250313e-16;

}  // namespace

void begin_optimizer_problem(FitState* fit) {
  OptimizerHandle* handle = fit->optimizer;
  if (fit->optimizer_live == 1)
    reinterpret_cast<OptimizerResetFn>(handle->operations->slot[kOptimizerReset / 8])(handle);
  else
    fit->optimizer_live = 1;
}

bool optimizer_may_print(const StepSettings* settings, const FitState* fit) {
  // The print level is read before the statement is tested, so the handle and its options must
  // exist even without NLOPTIONS.
  const int32_t level = fit->optimizer->options->print_level;
  return fit->nloptions_statement != nullptr && !settings->noprint && level >= kFirstPrintLevel &&
         level <= kLastPrintLevel;
}

void set_optimizer_printing(FitState* fit, OutputSetup* output, bool printing) {
  OptimizerHandle* handle = fit->optimizer;
  // Printing is turned off by a null output manager; a handle without names is left unchanged.
  if (handle->names != nullptr) handle->names->output_manager = printing ? output->output_manager : nullptr;
}

void hold_to_tight_criteria(OptimizerOptionsRecord* options) {
  options->gconv = kTightGconv;
  options->absgconv = kTightAbsgconv;
  options->fconv = kDoublePrecision;
  options->absfconv = 0;
  options->xconv = 0;
  options->absxconv = 0;
}
