#include "host/progress_clock.h"

#include "host/host_entries.h"

void start_progress_clock(ProgressClock* clock) { clock->started = clock->last_note = host_current_time(); }

bool progress_note_due(ProgressClock* clock, double* elapsed) {
  if (clock->started == 0.0) {
    start_progress_clock(clock);
    return false;
  }
  const double now = host_current_time();
  if (now < clock->last_note) clock->last_note = now;
  if (now - clock->last_note < kProgressNoteSeconds) return false;
  clock->last_note = now;
  *elapsed = now - clock->started;
  return true;
}
