// The frailties' block of the information of the shared-frailty likelihood
// in the form its Breslow-type terms give it: a diagonal less one rank-one
// term per tied group k of every stratum,
//   I_ww = diag(delta) - sum_k c_k s_k s_k',   s_k[g] = S0_g at group k,
//   delta_g = sum_k a_k S0_g at group k,
// with a_k and c_k the group's sums of frailty_likelihood.h. A record i of
// frailty g with risk r_i is at risk for the groups from its own group's
// column col_i to the end of its stratum, so that S0_g at group k is the sum
// of r_i over the records of frailty g with col_i <= k in k's stratum.
//
// A tied group under Efron's handling takes two columns, its records
// starting at the first with part of their risk (frailty_likelihood.cpp),
// so that an entry below is a record's risk from one column on: a record
// has one entry, an event of such a group two.
//
// When the fit hands the likelihood such a record (FitState's
// frailty_rank_terms), an evaluation with the information writes the
// entries and columns here and leaves the frailties' pairs out of the
// packed information (its fixed block, the coupling rows and the diagonal
// are written as ever), so that the evaluation costs no q x q work.
#pragma once

#include <cstdint>

struct FrailtyRankTerms {
  int64_t record_room;    // the arrays' lengths, set by their owner
  int64_t column_room;
  int64_t records;        // the entries, written by each evaluation
  int32_t columns;
  int32_t* record_frailty;
  double* record_risk;
  int32_t* record_column;
  double* column_a;
  double* column_c;
  int32_t* column_stratum_start;  // per column: its stratum's first column
};
