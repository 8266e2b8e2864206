#include "mcmc/sampling_progress.h"

#include <cstdint>

#include "host/host_entries.h"
#include "host/message_catalogues.h"
#include "host/progress_clock.h"

namespace {

// (seconds, iterations done, iterations in all, seconds left); before the
// first iteration is done there is no pace to tell the time left by:
// (seconds, iterations in all).
constexpr int32_t kMessageSamplingProgress = 9660;
constexpr int32_t kMessageSamplingStarted = 9665;

}  // namespace

void note_sampling_progress(ProgressClock* clock, double done, double total) {
  double elapsed = 0;
  if (!progress_note_due(clock, &elapsed)) return;
  if (done > 0)
    host_write_message(kCatalogueProcedure, kMessageSamplingProgress, elapsed, done, total,
                       progress_seconds_left(elapsed, done, total));
  else
    host_write_message(kCatalogueProcedure, kMessageSamplingStarted, elapsed, total);
}
