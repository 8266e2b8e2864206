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
};

void run_estimate_statement(const PostfitContext& context, const PostfitStatement& statement);
void run_lsmestimate_statement(const PostfitContext& context, const PostfitStatement& statement);
void run_lsmeans_statement(const PostfitContext& context, const PostfitStatement& statement);
void run_slice_statement(const PostfitContext& context, const PostfitStatement& statement);

// The joint test of a table's estimable rows (JOINT): "JointTest".
struct CombinationTable;
void print_joint_test(const PostfitContext& context, const CombinationTable& table, const PostfitOptions& options);

}  // namespace rt
