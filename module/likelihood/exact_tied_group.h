// The term of one tied group of the EXACT likelihood and its derivatives,
// shared by the walks over sorted and per-event risk sets.
//
// The group's n event records have risks q_k = exp(eta_k - g) (g the
// shift of the group's events), FREQ values m_k and rows x_k; the rest of
// its risk set has the sums S0, S1, S2 of FREQ exp(eta - h) (1, z, z z')
// relative to its own shift h. With mu = S1/S0 and V = S2/S0 - mu mu', the
// ratio of event k is rho_k = exp(g - h) q_k / S0, whose derivatives are
//   d rho_k / d beta = y_k = rho_k (x_k - mu),
//   d2 rho_k / d beta2 = P_k = rho_k ((x_k - mu)(x_k - mu)' - V).
// The term is ln I (exact_integrands.h); with A_k = -(dI/drho_k)/I and
// B = -(d2I/drho drho')/I,
//   gradient    += d ln I / d beta = -sum A_k y_k,
//   information += sum A_k P_k + u u' + Y B Y',   u = sum A_k y_k,
// Y having the y_k as columns. A lone event record of FREQ 1 has the closed
// form I = rho / (1 + rho); every other group goes to the quadrature.
//
// The shift difference enters the ratios through exp(g - h + ln q_k /
// S0), and the derivatives are built from the corrected ratios, so no
// factor exp(g - h) is ever formed on its own. A ratio whose logarithm
// exceeds 1024 ln 2 / 3 is held at 2^(1024/3): its factor in I is 1 to
// double precision and its derivatives are 0. A ratio below
// 1.491668147e-154 (an event more than 354 units of linear predictor below
// the rest) is raised to it, as the lone event's probability is.
#pragma once

#include <cstdint>

#include "likelihood/cox_likelihood.h"
#include "likelihood/risk_set_sums.h"
#include "likelihood/tie_levels.h"
#include "frontend/ground/procedure_state.h"

// The open group: per event record its risk q_k (value), its row x_k and a
// block for P_k, in the tie work; its FREQ values; its count.
struct ExactTiedGroup {
  TieLevels events;
  double* multiplicities;
  int32_t count;
  double time;  // for the message of a failed integral
};

// Adds an event record of row z, linear predictor eta and FREQ freq to the
// open group: its risk q = exp(eta - g) relative to the events' shift g,
// which moves up to eta as the predictors pass it, the risks kept so far
// (and `tied`, the events' risk sums, when given) rescaled with it. The
// row is kept from order 1 on. The group holds at most the tie work's
// levels: the preparation sizes them from the largest tied group.
void add_exact_event(ExactTiedGroup& group, PredictorShift& shift, const double* z, double eta, double freq,
                     int32_t order, RiskSums* tied);

// The work of a group's term: the mean (k doubles), V (packed k), the
// quadrature's work area (exact_quadrature_doubles of the largest group)
// and its tolerance.
struct ExactTermWork {
  double* mean;
  double* covariance;
  double* quadrature;
  double tolerance;
};
// The work in the state's arrays.
ExactTermWork exact_term_work(FitState* fit);
// The doubles of the quadrature's work for tied groups of up to n events.
inline int64_t exact_quadrature_doubles(int64_t n) { return (n + 1) * (n + 2) / 2 * 6; }

// What exact_group_term returns when the group's term was formed (or the
// group adds none); anything else is the failed integral's status.
inline constexpr int32_t kExactTermIntegrated = 0;

// Adds the group's term to the targets (the order follows them). `rest`
// holds the risk sums of the risk set without the group's events and
// `shift_difference` is g - h. A rest whose risk sum is at most
// 1.491668147e-154 (every member at risk fails here) or a group without
// events adds nothing. The group's events are used up. Calls no host
// service, so that any thread may form any group's term.
int32_t exact_group_term(const ExactTiedGroup& group, const RiskSumArea& rest, double shift_difference,
                         const ExactTermWork& work, const LikelihoodTargets& targets);

// Whether a group of n events takes long enough for the clock to be looked
// at after it (its integral takes a millisecond or more).
bool exact_group_is_long_work(int32_t n);
// A progress note of the EXACT work when one is due.
void note_exact_progress(PreparedData* data, FitState* fit);

// Counts one evaluation of the likelihood as done and writes a progress
// note when one is due. Long groups look at the clock too (between the
// batches of exact_group_batch.h), so that a single long evaluation is
// noted while it runs.
void end_exact_evaluation(PreparedData* data, FitState* fit);
