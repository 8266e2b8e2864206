// PLOTS= of the PROC statement: the survival-curve plots, their limits,
// overlay and time range, and whether graphics are on at all.
#include "frontend/ground/graphics_state.h"
#include "frontend/ground/messages.h"
#include "host/method_arguments.h"
#include "frontend/statements/option_slots.h"
#include "frontend/statements/statement_options.h"
#include "host/host_entries.h"
#include "host/host_objects.h"
#include "host/status_check.h"

namespace {

// Flag bits (byte, bit value).
constexpr uint8_t kPlotsNone = 0x01, kPlotsCl = 0x04, kPlots = 0x08;  // byte 1
constexpr uint8_t kOverlay = 0x08, kCif = 0x10, kMcf = 0x20, kCumhaz = 0x40, kSurvival = 0x80;  // byte 2
// Option slots.
constexpr int kOverlaySlot = 32, kTimeLowSlot = 33, kTimeHighSlot = 34, kClSlot = 36;
// List codes of OVERLAY= and CL=.
constexpr int32_t kOverlayByGroup = -1, kOverlayByStratum = -2, kOverlayByRow = -3, kOverlayIndividual = -4;
constexpr int32_t kClEqualTail = -1, kClHpd = -2;

// Does not return, so callers need no return after it. A null argument selects the message call
// without an insert.
[[noreturn]] void end_with_plot_error(int32_t number, const char* argument) {
  if (argument != nullptr)
    host_write_message(kCatalogueProcedure, number, argument);
  else
    host_write_message(kCatalogueProcedure, number);
  host_end_step(kCodeStatementError, 0);
  __builtin_unreachable();
}

// The low end defaults to 0, and the high end stays untouched when its slot is absent. An equal
// pair is refused like a reversed one: 5 to 5 ends the step, and so does a high end of 0 with no
// low end given.
void read_time_range(StepSettings* settings, const StatementNode* proc) {
  settings->plot_time_low = slot_number(proc, kTimeLowSlot, 0.0);
  if (!slot_present(proc, kTimeHighSlot)) return;
  settings->plot_time_high = slot_number(proc, kTimeHighSlot, 0.0);
  settings->plot_time_high_given = 1;
  if (settings->plot_time_high <= settings->plot_time_low) end_with_plot_error(kMessagePlotTimeRangeEmpty, nullptr);
}

// With a Bayes request, CL=EQTAIL gives pointwise limits and any other code gives HPD limits.
// Without one, naming either kind ends the step, while a CL that names neither gives pointwise
// limits and sets baseline_cltype to 1.
int32_t limit_bits(StepSettings* settings, const StatementNode* proc) {
  if (!flag_set(proc, 1, kPlotsCl)) return 0;
  const int32_t code = slot_first_code(proc, kClSlot);
  if (settings->bayes != nullptr) return code == kClEqualTail ? kPlotPointwiseLimits : kPlotHpdLimits;
  if (code == kClEqualTail) end_with_plot_error(kMessagePlotLimitsNeedBayes, "CL=EQTAIL");
  if (code == kClHpd) end_with_plot_error(kMessagePlotLimitsNeedBayes, "CL=HPD");
  settings->baseline_cltype = 1;
  return kPlotPointwiseLimits;
}

// One curve plot: refused under EVENTCODE=, dropped with DIRADJ where the
// direct-adjusted curves have no such plot.
int32_t curve_bit(StepSettings* settings, const StatementNode* proc, uint8_t flag, int32_t bit, const char* name,
                  bool dropped_with_diradj) {
  if (!flag_set(proc, 2, flag)) return 0;
  // Tested before EVENTCODE=, so a plot that DIRADJ drops costs a message and no more, even where
  // the next test would have ended the step.
  if (dropped_with_diradj && settings->diradj_request != nullptr) {
    host_write_message(kCatalogueProcedure, kMessagePlotWithDiradj, name);
    return 0;
  }
  if (settings->competing_risks) end_with_plot_error(kMessagePlotUnderEventcode, name);
  return bit;
}

int32_t overlay_bits(StepSettings* settings, const StatementNode* proc) {
  if (!flag_set(proc, 2, kOverlay)) return kPlotNoOverlay;
  switch (slot_first_code(proc, kOverlaySlot)) {
    case kOverlayByGroup: return kPlotOverlayByGroup;
    case kOverlayByStratum: return kPlotOverlayByStratum;
    case kOverlayByRow:
      if (settings->diradj_request != nullptr) end_with_plot_error(kMessageOverlayByRowWithDiradj, nullptr);
      return kPlotOverlayByRow;
    case kOverlayIndividual: return kPlotOverlayIndividual;
    // Reached when OVERLAY was given without one of the four codes; a missing OVERLAY has already
    // returned kPlotNoOverlay.
    default: return kPlotOverlayWithoutValue;
  }
}

}  // namespace

void apply_plot_options(StepSettings* settings, OutputSetup* output, StatementNode* proc) {
  if (!flag_set(proc, 1, kPlots)) return;
  if (settings->random_spec != nullptr) {
    host_write_message(kCatalogueProcedure, kMessageIgnoredWithRandomOption, "PLOTS=", "PROC");
    return;
  }
  const bool none = flag_set(proc, 1, kPlotsNone);
  if (none) settings->plot_request |= kPlotNone;
  if (settings->noprint) host_write_message(kCatalogueProcedure, kMessagePlotsWithNoprint);
  // NONE and NOPRINT stop here unless graphics are already on (state 1); in that case the
  // remaining options are still read and checked.
  if ((none || settings->noprint) && settings->graphics_state != 1) return;
  // Once the state is 1 the question is not put again, whereas a state of -1 from an earlier call
  // leads to a new test.
  if (settings->graphics_state != 1) {
    if (!graphics_enabled(output)) {
      host_write_message(kCatalogueProcedure, kMessageGraphicsDisabled);
      settings->graphics_state = -1;
      return;
    }
    settings->graphics_state = 1;
  }
  read_time_range(settings, proc);
  int32_t bits = limit_bits(settings, proc);
  bits |= curve_bit(settings, proc, kSurvival, kPlotSurvival, "SURVIVAL", false);
  bits |= curve_bit(settings, proc, kCumhaz, kPlotCumulativeHazard, "CUMHAZ", true);
  bits |= curve_bit(settings, proc, kMcf, kPlotMeanFunction, "MCF", true);
  // MCF excludes SURVIVAL and needs both the robust and the aggregated covariance bit; one of them
  // alone ends the step.
  if ((bits & kPlotMeanFunction) != 0) {
    if ((bits & kPlotSurvival) != 0) end_with_plot_error(kMessageMcfWithSurvival, nullptr);
    if ((settings->cov_kind & kCovarianceRobust) == 0 || (settings->cov_kind & kCovarianceAggregated) == 0)
      end_with_plot_error(kMessageMcfNeedsAggregate, nullptr);
  }
  // The reverse of curve_bit: this plot ends the step when EVENTCODE= is absent.
  if (flag_set(proc, 2, kCif)) {
    if (!settings->competing_risks) end_with_plot_error(kMessageCifPlotNeedsEventcode, nullptr);
    bits |= kPlotCumulativeIncidence;
  }
  bits |= overlay_bits(settings, proc);
  // Assigns instead of merging, so a kPlotNone set above is replaced once a curve is asked for.
  // Without a bit from kPlotCurveBits, plot_request stays as it was.
  if ((bits & kPlotCurveBits) != 0) settings->plot_request = bits;
}
