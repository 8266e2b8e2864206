// The Hessian of the frailty fit's penalised objective in block form, for
// fits whose likelihood gives the frailties' block as a diagonal less a few
// rank-one terms (likelihood/frailty_rank_terms.h). With the p fixed effects
// first and the q frailties after them,
//   H = [A  B'; B  C],   C = D - U U',
// A the fixed effects' block, B the coupling (q x p), D the diagonal delta
// plus the penalty's curvature and U = [sqrt(c_k) s_k] of k columns. C and H
// are solved through
//   C^-1 = D^-1 + D^-1 U G^-1 U' D^-1,   G = I - U' D^-1 U,
//   Y = C^-1 B,   S = A - B'Y,   H^-1 = [S^-1, -S^-1 Y'; -Y S^-1, C^-1 + Y S^-1 Y'],
// G and S by their Cholesky factors. The products U' D^-m U are summed over
// the pairs of records of one frailty: record i adds r_i to every s_k of its
// stratum from its column on, so that a pair adds to a rectangle of the k x k
// matrix, which prefix sums along both columns make. A Newton step, the log
// determinant and trace of C^-1 and the blocks of H^-1 the fit reports then
// cost O(records + k^2 + pairs) per solve and k^3 per factorisation, against
// (p + q)^3 for the dense factorisation.
#pragma once

#include <cstdint>

struct FrailtyRankTerms;

struct LowRankHessian {
  int32_t p = 0;
  int32_t q = 0;
  int32_t k = 0;       // the columns of the last factorisation
  int32_t k_room = 0;  // the columns the storage holds
  const FrailtyRankTerms* terms = nullptr;
  double* diagonal = nullptr;      // q: D
  double* scale = nullptr;         // k: sqrt(c)
  double* core = nullptr;          // k x k: G's lower Cholesky factor, row by row
  double* fixed = nullptr;         // p x p: A
  double* coupling = nullptr;      // q x p: B, row g for frailty g
  double* solved = nullptr;        // q x p: Y = C^-1 B
  double* schur = nullptr;         // p x p: S's lower Cholesky factor
  double* pair_sums = nullptr;     // k x k work
  double* second = nullptr;        // k x k work
  double* column_work = nullptr;   // k
  double* merged_risk = nullptr;   // k: one frailty's risks by column
  double* frailty_work = nullptr;  // 2q
  double* fixed_work = nullptr;    // 4 p x p + 2p
  int32_t* cluster_start = nullptr;    // q + 1: where each frailty's records start in cluster_records
  int32_t* cluster_records = nullptr;  // the records, by frailty, in the order they were reported
  int32_t* merged_columns = nullptr;   // k: one frailty's columns
};

// The storage a Hessian of these sizes takes (records: the rank terms'
// record room); attach_low_rank_storage hands it out.
int64_t low_rank_doubles(int32_t p, int32_t q, int32_t k);
int64_t low_rank_ints(int32_t q, int32_t k, int64_t records);
void attach_low_rank_storage(LowRankHessian* h, int32_t p, int32_t q, int32_t k, double* doubles, int32_t* ints);

// The factors at one evaluation: `packed` the packed Hessian of order p + q
// of which the fixed block and the coupling rows are read, `curvature` the
// penalty's second derivative per frailty. False when G or S is not
// positive definite to rounding (the caller then factors H densely).
bool factor_low_rank_hessian(LowRankHessian* h, const FrailtyRankTerms* terms, const double* packed,
                             const double* curvature);

// out = C^-1 v (q values; out and v apart).
void solve_frailty_block(const LowRankHessian& h, const double* v, double* out);
// step = H^-1 gradient (p + q values, the fixed effects first).
void solve_low_rank_newton(LowRankHessian& h, const double* gradient, double* step);

// What the variance's updates and its standard error read of C^-1 and of
// the frailties' block of H^-1.
struct FrailtyBlockSummary {
  double log_determinant;   // log det C
  double trace_inverse;     // trace C^-1
  double trace_covariance;  // trace of H^-1's frailties' block
  // Squared Frobenius norms, when asked for.
  double norm_inverse;
  double norm_covariance;
};
FrailtyBlockSummary summarise_frailty_block(LowRankHessian& h, bool norms);

// The fixed effects' blocks of H^-1 and of H^-1 I H^-1, I = H less the
// curvature on the frailties' diagonal, written packed (order p) into the
// leading rows of `inverse` and `sandwich` (packed of order p + q).
void fixed_blocks_of_inverse(LowRankHessian& h, const double* curvature, double* inverse, double* sandwich);

// What the tables' Wald tests read of H and H^-1 (frailty_tables.cpp):
// x'Hx over the whole point (x of p + q values), whose covariance H^-1
// has H for its inverse; w'(C - B A^-1 B')w over the frailties (w of q
// values), the inverse of H^-1's frailties' block being that Schur
// complement; and the diagonal of H^-1's frailties' block (q values),
//   diag C^-1 + diag Y S^-1 Y',   (C^-1)_gg = 1/d_g + |L^-1 U'e_g|^2 / d_g^2,
// L the factor of G, one triangular solve of order k per frailty.
double whole_quadratic_form(LowRankHessian& h, const double* x);
double frailty_precision_form(LowRankHessian& h, const double* w);
void frailty_inverse_diagonal(LowRankHessian& h, double* out);
