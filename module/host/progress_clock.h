// When long work is due to write a progress note: a clock over the host's
// time that starts at its first look and says, at each later look, whether
// a note interval has passed since the start or the last note. Callers look
// between pieces of their work (a stretch of a search, a tied group), never
// inside a piece, and write the note themselves.
#pragma once

// Seconds between two progress notes.
inline constexpr double kProgressNoteSeconds = 10.0;

struct ProgressClock {
  double started = 0.0;    // host time of the first look; 0 before it
  double last_note = 0.0;  // host time of the last note, or of the start
};

// Starts (or restarts) the clock now.
void start_progress_clock(ProgressClock* clock);
// Starts the clock at its first call (false then). Afterwards true when
// kProgressNoteSeconds have passed since the start or the last note, with
// the seconds since the start in *elapsed; the note is then counted as
// written. A clock that is set back (the local time moved) restarts its
// interval rather than wait for the lost time.
bool progress_note_due(ProgressClock* clock, double* elapsed);
