// When long work is due to write a progress note: a clock over the host's
// time that starts at its first look and says, at each later look, whether
// a note interval has passed since the start or the last note. Callers look
// between pieces of their work (a stretch of a search, a tied group, an
// iteration of a sampler), never inside a piece, and write the note
// themselves. Every analysis whose work can grow past a few seconds writes
// its notes through one of these clocks.
#pragma once

// Seconds between two progress notes. Under the word PROGRESS of the DEBUG=
// system option a note is due at every look instead, so that a test sees
// the notes of work that takes no time at all.
inline constexpr double kProgressNoteSeconds = 10.0;

struct ProgressClock {
  double started = 0.0;    // host time of the first look; 0 before it
  double last_note = 0.0;  // host time of the last note, or of the start
  double interval = kProgressNoteSeconds;  // set when the clock starts
};

// Starts (or restarts) the clock now, with the note interval in force.
void start_progress_clock(ProgressClock* clock);
// Starts the clock at its first call (false then). Afterwards true when
// the interval has passed since the start or the last note, with the
// seconds since the start in *elapsed; the note is then counted as
// written. A clock that is set back (the local time moved) restarts its
// interval rather than wait for the lost time.
bool progress_note_due(ProgressClock* clock, double* elapsed);
// The seconds that work of `total` units still needs when `done` of them
// took `elapsed` seconds, at that pace; 0 before any unit is done.
double progress_seconds_left(double elapsed, double done, double total);
