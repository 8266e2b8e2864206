// The Cox log partial likelihood of the shared-frailty model, with its
// gradient and information, over the sorted risk-set records of the plain
// layout (one record per observation in descending time, no entry
// records), by Breslow's or Efron's handling of ties.
//
// The linear predictor of record i of frailty g(i) is
//   eta_i = OFFSET_i + x_i'beta + w_g(i),
// x_i the record's fixed columns. The point is beta (p values) followed by
// the q frailties w. The frailties enter as indicator columns, and their
// terms are summed without forming those columns: with S0_g the risk sum of
// frailty g's records and r_i = FREQ x WEIGHT x exp(eta_i), a tied group
// adds (EFRON, the notation of tied_group_terms.cpp: r_j = 1/(S0 - phi_j
// T0), T the sums over the group's events, and the group's sums
//   a = wbar sum r_j, b = wbar sum phi_j r_j, c = wbar sum r_j^2,
//   e = wbar sum phi_j r_j^2, h = wbar sum phi_j^2 r_j^2;
// BRESLOW: a = d/S0, c = d/S0^2, b = e = h = 0)
//   U_g     -= a S0_g - b T0_g
//   I_g,b   += a S1_g - b T1_g - [c S0_g S1 - e (S0_g T1 + T0_g S1) + h T0_g T1]
//   I_g,h   += delta_gh (a S0_g - b T0_g) - [c S0_g S0_h - e (S0_g T0_h + T0_g S0_h) + h T0_g T0_h]
// while the fixed effects take the terms of the ordinary walks
// (stratum_walks.h). Every sum over a risk set, S0_g, S1_g and S0_g S0_h,
// is a sum over the records at risk, so record i of frailty g adds, over
// the groups it is at risk for (the groups that close at or after it),
//   to U_g:     -r_i L_i,              L_i = sum a
//   to I_g,g:   +r_i L_i
//   to I_g,b:   +r_i (L_i x_i - C_i),  C_i = sum (c S1 - e T1)
// and each pair of records i, j of frailties g and h adds r_i r_j K to
// -I_g,h, K the sum of c over the groups both are at risk for. These are
// cumulated in ascending time, from the last group back to the first: every
// sum is of terms of one sign, so none cancels, and the pair terms take one
// pass of q operations per record (a running vector A of sum r_j K_j over
// the frailties of the records already passed). The terms of a group's own
// events (those with b, e or h, which only a tied group of more than one
// FREQ unit has) are added when it closes, but for the e terms of I_g,h,
// e (T0_g S0_h + S0_g T0_h): S0_h being a sum over the risk set, record i
// of frailty h adds r_i E_g to I_g,h, E the running vector of sum e T0_g
// over the groups it is at risk for, which the pass keeps with A (as A -
// E), so that a tied group costs the number of its events, not q.
//
// Per stratum every risk is held relative to one shift, the stratum's
// largest linear predictor, so that the ratios above need no correction.
#pragma once

#include <cstdint>

#include "likelihood/cox_likelihood.h"

struct StepLedger;
struct StepSettings;
struct DesignRoom;
struct PreparedData;
struct FitState;
struct BayesRun;

// Adds the likelihood and what `targets` asks for to the targets (gradient
// n = p + q, information packed n): `columns` the p fixed design columns,
// or null for every column; `frailty_of_level` maps a record's RANDOM level
// to its frailty. `efron` chooses Efron's handling of ties. Returns 0, or
// 1 when the stratum's work arrays could not be had (a message says so).
int32_t add_frailty_likelihood(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data, FitState* fit, BayesRun* bayes_run, int32_t p, const int32_t* columns, int32_t q,
                               const int32_t* frailty_of_level, const double* point, bool efron,
                               const LikelihoodTargets& targets);
