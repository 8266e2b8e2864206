// The analyses of the post-fitting statements on one BY group's stored fit,
// each printing its tables:
//   ESTIMATE     the rows L'b of effects and coefficients (Estimates; Coef
//                with E; JointTest with JOINT);
//   LSMESTIMATE  combinations of one effect's least-squares means, by
//                position (LSMEstimates; Coef; JointTest);
//   LSMEANS      the least-squares means of each effect (LSMeans), their
//                differences with DIFF or PDIFF (Diffs; Coef with E), with
//                graphs on the means plot and the diffogram of PLOTS=;
//   SLICE        the simple effects of an interaction at each level of the
//                sliced members: the joint Wald test of the equality of
//                the other members' means there (SliceTests), their
//                differences with DIFF (SliceDiffs).
// After a Bayesian fit each row's table gives the posterior of its
// combination over the kept draws in place of its estimate and tests; the
// slices are not tested, and their differences are always shown.
#pragma once

#include <string>
#include <vector>

#include "bridges/postfit_statements.h"
#include "bridges/stored_fit.h"
#include "postfit_model_access.h"

namespace rt {

class OutputSystem;

struct PostfitContext {
  OutputSystem& output;
  const StoredFit& fit;
  const PostfitModelAccess& access;
  HostPool* pool;
  bool graphics;   // graphs are drawn (PLOTS=)
  std::vector<std::string> parameter_names;
  // A Bayesian fit's summaries of draws (null for a maximum-likelihood
  // fit), and the level of its intervals where a statement gives no ALPHA=.
  const PostfitMcmcSummary* summaries = nullptr;
  double posterior_alpha = 0.05;
};

void run_estimate_statement(const PostfitContext& context, const PostfitStatement& statement);
void run_lsmestimate_statement(const PostfitContext& context, const PostfitStatement& statement);
void run_lsmeans_statement(const PostfitContext& context, const PostfitStatement& statement);
void run_slice_statement(const PostfitContext& context, const PostfitStatement& statement);

// The joint test of a table's estimable rows (JOINT): "JointTest".
struct CombinationTable;
void print_joint_test(const PostfitContext& context, const CombinationTable& table, const PostfitOptions& options);

// The table of a statement's combinations: their estimates and tests after
// a maximum-likelihood fit (combination_table.h), their posterior
// summaries after a Bayesian one (posterior_combinations.cpp).
struct CombinationResult;
void print_combinations(const PostfitContext& context, const CombinationTable& table, const PostfitOptions& options,
                        std::vector<CombinationResult>* results = nullptr);

}  // namespace rt
