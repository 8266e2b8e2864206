// The ASSESS statement: the cumulative-residual checks of the functional
// form of covariates (VAR=) and of proportional hazards (PH), with the
// number of paths drawn and resampled and the label of the observed process.
#include "frontend/statements/integer_option.h"
#include "frontend/ground/messages.h"
#include "frontend/statements/option_slots.h"
#include "frontend/statements/statement_options.h"
#include "frontend/ground/step_end.h"
#include "frontend/ground/statement_requests.h"
#include "frontend/ground/step_memory.h"
#include "host/host_entries.h"

namespace {

constexpr int kVarSlot = 1, kNpathsSlot = 2, kResampleSlot = 3, kSeedSlot = 4, kResidualsSlot = 5;
constexpr uint8_t kCrpanel = 0x02, kPrintPhantom = 0x04, kPh = 0x08, kResiduals = 0x20,
                  kResample = 0x40;  // flag byte 0
constexpr int32_t kDefaultPaths = 20;
constexpr int32_t kDefaultResamples = 1000;
constexpr double kDefaultResidualLabel = 0.5;
constexpr double kLargestSeed = 2147483647.0;
constexpr int32_t kPathBufferExtra = 4;

// RESIDUALS chooses the label of the observed process: a value above 0
// (0.5 when none is given) its alternative label, 0 the usual one. The
// value does nothing else, which a note says when one is given.
double residual_label_option(const StatementNode* node) {
  if (!flag_set(node, 0, kResiduals)) return 0;
  if (!slot_present(node, kResidualsSlot)) return kDefaultResidualLabel;
  const double value = slot_number(node, kResidualsSlot, kDefaultResidualLabel);
  host_write_message(kCatalogueProcedure, kMessageAssessResidualLabelValue, value);
  return value;
}

}  // namespace

void apply_assess_options(StepLedger* ledger, StepSettings* settings, StatementNode* node) {
  if (settings->noprint) {
    host_write_message(kCatalogueProcedure, kMessageAssessWithNoprint);
    return;
  }
  auto* request = make_step_record<AssessRequest>(ledger);
  request->statement = node;
  const OptionSlot& var = option_slot(node, kVarSlot);
  if (var.present == kSlotList && var.value.list.count > 0) request->kinds |= kAssessVariables;
  if (flag_set(node, 0, kPh)) request->kinds |= kAssessProportionalHazards;
  if (request->kinds == 0) {
    host_write_message(kCatalogueProcedure, kMessageAssessNeedsKind);
    end_step_after_discard(settings, kCodeUnsupported);
  }
  const double seed = slot_number(node, kSeedSlot, 0.0);
  if (seed > kLargestSeed) {
    host_write_message(kCatalogueProcedure, kMessageSeedTooLarge, static_cast<int32_t>(kLargestSeed));
    host_end_step(kCodeStatementError, 0);
  }
  request->seed = integer_option(node, kSeedSlot, 0, "SEED=");
  request->npaths = integer_option(node, kNpathsSlot, kDefaultPaths, "NPATHS=");
  if (flag_set(node, 0, kResample))
    request->resample = integer_option(node, kResampleSlot, kDefaultResamples, "RESAMPLE=");
  request->print_phantom = flag_set(node, 0, kPrintPhantom) ? 1 : 0;
  request->panel = flag_set(node, 0, kCrpanel) ? 1 : 0;
  request->rresid_option = residual_label_option(node);
  request->path_buffer = make_step_array<double>(ledger, static_cast<double>(request->npaths) + kPathBufferExtra);
  settings->assess_request = request;
}
