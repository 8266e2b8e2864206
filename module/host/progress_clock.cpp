/*
 * Decides when long work should write a progress note and estimates the time left, with the state
 * kept in the caller's ProgressClock.
 */
#include "host/progress_clock.h"

#include <algorithm>

#include "host/debug_option.h"
#include "host/host_entries.h"

void start_progress_clock(ProgressClock* clock) {
  clock->started = clock->last_note = host_current_time();
  clock->interval = debug_option_holds("PROGRESS") ? 0.0 : kProgressNoteSeconds;
}

bool progress_note_due(ProgressClock* clock, double* elapsed) {
  // A start time of 0 means the clock has not started; *elapsed is left unset on this path.
  if (clock->started == 0.0) {
    start_progress_clock(clock);
    return false;
  }
  const double now = host_current_time();
  if (now < clock->last_note) clock->last_note = now;
  if (now - clock->last_note < clock->interval) return false;
  clock->last_note = now;
  *elapsed = now - clock->started;
  return true;
}

double progress_seconds_left(double elapsed, double done, double total) {
  if (!(done > 0)) return 0.0;
  // With 25 of 100 units done in 30 seconds, 30 * 75 / 25 gives 90 seconds left; done beyond total
  // gives 0.
  return std::max(0.0, elapsed * (total - done) / done);
}
