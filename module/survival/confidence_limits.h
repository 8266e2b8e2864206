// Pointwise confidence limits of a survival probability S with standard
// error se (the standard error of S itself): h = z * se, and
//   LINEAR  S - h, S + h                                  clipped to [0, 1]
//   LOG     S exp(-h/S), S exp(h/S)                       (log S +- h/S) capped at 1
//   LOGLOG  S^exp(-h/(S log S)), S^exp(h/(S log S))       (log(-log S) +- h/(S log S))
// Each member writes both limits; where it cannot give limits (see each
// member) both are the missing value of kind 0xD1. No member writes a
// message, and no exponential or logarithm is taken where it would trap.
#pragma once

#include <cstdint>

// (S, se, z, lower out, upper out); the two outputs are two consecutive
// doubles, the upper one right after the lower one.
using ConfidenceLimitFn = void (*)(double survival, double std_error, double z, double* lower, double* upper);

// Never missing.
void compute_cl_linear(double survival, double std_error, double z, double* lower, double* upper);
// Missing when S = 0 or h/S >= 709 (the exponential would overflow).
void compute_cl_log(double survival, double std_error, double z, double* lower, double* upper);
// Missing when S = 0, S = 1 or h/(S log S) <= -708.
void compute_cl_loglog(double survival, double std_error, double z, double* lower, double* upper);

// The member for a CLTYPE code: 0 LINEAR, 1 LOG, 2 LOGLOG; null for another.
ConfidenceLimitFn confidence_limit_member(int32_t cltype);
