// The progress note of a Bayesian sampler, shared by every sampler of the
// procedure (the Gibbs sampler, the random-walk Metropolis engine and the
// frailty model's block sampler): how many of the run's iterations are
// done and, at the pace so far, how long the rest will take.
#pragma once

struct ProgressClock;

// Writes the note when the clock says one is due: `done` of `total`
// iterations (tuning, burn-in, sampling and further chains together).
void note_sampling_progress(ProgressClock* clock, double done, double total);
