// The frailty fit's progress notes: the iterations of the variance done,
// the variance reached and, once the fit has shown how fast it converges,
// the iterations and time it still needs.
#include <cmath>

#include "extmodels/frailty_fit.h"
#include "host/host_entries.h"
#include "host/message_catalogues.h"
#include "host/progress_clock.h"

namespace {

// (seconds, iterations of the variance done, at most, the variance,
// iterations left, seconds left)
constexpr int32_t kMessageFrailtyProgress = 9661;
// (seconds, iterations of the variance done, at most, the variance)
constexpr int32_t kMessageFrailtyProgressUnknown = 9865;

}  // namespace

void record_variance_change(RandomEffectSpec* spec, double change, double tolerance) {
  spec->earlier_change = spec->latest_change;
  spec->latest_change = change;
  spec->change_tolerance = tolerance;
}

int32_t variance_iterations_left(const RandomEffectSpec* spec, int32_t at_most) {
  const double latest = spec->latest_change, earlier = spec->earlier_change, tolerance = spec->change_tolerance;
  if (!(latest > 0 && earlier > 0 && tolerance > 0)) return -1;
  const double rate = latest / earlier;
  if (!(rate < 1)) return -1;
  const int32_t room = at_most - spec->outer_iteration;
  if (latest <= tolerance) return 0;
  // The changes shrink as latest * rate^k: the first k with the change
  // below the tolerance.
  const double needed = std::ceil(std::log(tolerance / latest) / std::log(rate));
  return needed < room ? static_cast<int32_t>(needed) : room;
}

void note_frailty_fit_progress(StepLedger* ledger, StepSettings* settings) {
  const RandomEffectSpec* spec = settings->random_spec;
  double elapsed = 0;
  if (!progress_note_due(&ledger->analysis_clock, &elapsed)) return;
  const int32_t at_most = settings->maxiter + 1, done = spec->outer_iteration;
  const int32_t left = variance_iterations_left(spec, at_most);
  if (left < 0 || done == 0) {
    host_write_message(kCatalogueProcedure, kMessageFrailtyProgressUnknown, elapsed, done, at_most, spec->theta);
    return;
  }
  host_write_message(kCatalogueProcedure, kMessageFrailtyProgress, elapsed, done, at_most, spec->theta, left,
                     progress_seconds_left(elapsed, done, static_cast<double>(done) + left));
}
