/*
 * Turns the two precision flags of a pass into messages, with one bit per message kept in the fit
 * so that a later pass does not write it again.
 */
#include "likelihood/risk_sum_warnings.h"

#include <cstdint>

#include "likelihood/likelihood_messages.h"
#include "frontend/ground/completion_code.h"
#include "frontend/ground/procedure_state.h"
#include "host/host_entries.h"

namespace {

// Bits of FitState::risk_sum_warnings: the warnings written.
constexpr uint8_t kFloorWarned = 0x1;
constexpr uint8_t kMergedWarned = 0x2;

// A repeat also leaves the completion code alone: with the bits at 0x1, another floored pass
// changes nothing, while a merged one writes its message and leaves 0x3.
void warn_once(StepLedger* ledger, FitState* fit, uint8_t bit, int32_t message) {
  if ((fit->risk_sum_warnings & bit) != 0) return;
  fit->risk_sum_warnings |= bit;
  host_write_message(kCatalogueProcedure, message);
  raise_completion_code(ledger, kCodeWarning);
}

}  // namespace

void warn_of_risk_sum_precision(StepLedger* ledger, FitState* fit, bool floored, bool merged) {
  if (floored) warn_once(ledger, fit, kFloorWarned, kMessageRiskSumFloored);
  if (merged) warn_once(ledger, fit, kMergedWarned, kMessageRiskLevelsMerged);
}
