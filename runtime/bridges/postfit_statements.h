// The post-fitting statements of a step, as the post-fitting bridge reads
// them from the step's statement list when the step starts:
//
//   ESTIMATE ['label'] effect values ... [, ['label'] ...] [/ options];
//   LSMEANS effects [/ options];
//   LSMESTIMATE effect ['label'] values [, ['label'] values ...] [/ options];
//                (values by position, or each after the level it names)
//   SLICE effect [/ SLICEBY=variable[='level'] options];
//   STORE [OUT=]name [/ LABEL='text'];
//   CODE [FILE='name'] [options];
//
// Each keeps its statement node (the effect nodes stay the parser's) and its
// options; rows and their labels are told apart by the counts the grammar
// appends at each row's end.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "bridges/bridge_memory.h"

struct StatementNode;
struct EffectNode;

namespace rt {

using PostfitString = std::basic_string<char, std::char_traits<char>, PoolAllocator<char>>;

enum class PostfitKind { kEstimate, kLsmeans, kLsmestimate, kSlice, kStore, kCode };

// ADJUST= codes as the grammar stores them.
enum PostfitAdjustment : int32_t {
  kAdjustNone = 0,
  kAdjustBonferroni = 1,
  kAdjustSidak = 2,
  kAdjustScheffe = 3,
  kAdjustSimulate = 4,
  kAdjustTukey = 5,
  kAdjustDunnett = 6,
};

// DIFF= of LSMEANS.
enum PostfitDifferences : int32_t { kNoDifferences = 0, kAllDifferences = 1, kControlDifferences = 2 };

struct PostfitOptions {
  explicit PostfitOptions(HostPool* pool)
      : test_values(PoolAllocator<double>(pool)), divisors(PoolAllocator<double>(pool)),
        slice_by(PoolAllocator<PostfitString>(pool)), at_names(PoolAllocator<PostfitString>(pool)),
        at_values(PoolAllocator<double>(pool)), control(PoolAllocator<PostfitString>(pool)) {}
  double alpha = 0.05;
  bool alpha_given = false;     // ALPHA= (else a Bayesian fit's intervals take the BAYES statement's)
  int32_t adjust = kAdjustNone;
  bool limits = false;          // CL
  bool coefficients = false;    // E
  bool exponentiate = false;    // EXP
  bool inverse_link = false;    // ILINK
  bool joint = false;           // JOINT
  bool lower = false;           // LOWER: one-sided, the alternative below
  bool upper = false;           // UPPER
  bool observed_margins = false;  // OBSMARGINS
  bool std_errors = false;      // STDERR
  bool p_differences = false;   // PDIFF
  int32_t differences = kNoDifferences;
  double singular = 1e-4;
  int64_t seed = 0;             // 0: none given
  PoolVector<double> test_values;
  PoolVector<double> divisors;
  PoolVector<PostfitString> slice_by;   // SLICEBY= words as written
  PoolVector<PostfitString> at_names;   // LSMEANS AT: the variables held fixed
  PoolVector<double> at_values;         // and their values
  PoolVector<PostfitString> control;    // DIFF=CONTROL('level' ...): each member's level; else the first
  // LSMEANS PLOTS=: the graphs asked for, and the means plot's parts.
  bool diffogram = false;
  bool means_plot = false;
  bool means_plot_limits = false;       // MEANPLOT(CL)
  bool means_plot_join = false;         // MEANPLOT(JOIN)
  bool plots_given = false;
};

// One row of an ESTIMATE or LSMESTIMATE statement.
struct PostfitRow {
  explicit PostfitRow(HostPool* pool) : label(PoolAllocator<char>(pool)) {}
  PostfitString label;
  int32_t first_term = 0, term_end = 0;    // ESTIMATE: its terms
  int32_t first_value = 0, value_end = 0;  // LSMESTIMATE: its coefficients
};

struct PostfitStatement {
  explicit PostfitStatement(HostPool* pool)
      : options(pool), rows(PoolAllocator<PostfitRow>(pool)), effects(PoolAllocator<const EffectNode*>(pool)),
        value_ends(PoolAllocator<int32_t>(pool)), values(PoolAllocator<double>(pool)),
        row_ends(PoolAllocator<int32_t>(pool)), level_names(PoolAllocator<PostfitString>(pool)),
        level_positions(PoolAllocator<int32_t>(pool)), name(PoolAllocator<char>(pool)),
        label(PoolAllocator<char>(pool)), ignored(PoolAllocator<std::pair<const char*, const char*>>(pool)) {}
  PostfitKind kind = PostfitKind::kEstimate;
  int32_t line = 0;
  PostfitOptions options;
  PoolVector<PostfitRow> rows;
  PoolVector<const EffectNode*> effects;  // ESTIMATE: per term; otherwise the statement's effects
  PoolVector<int32_t> value_ends;         // ESTIMATE: per term, the values up to and including it
  PoolVector<double> values;
  PoolVector<int32_t> row_ends;           // ESTIMATE: per row, the terms up to and including it
  // LSMESTIMATE: the levels that name coefficients, each with the position
  // of its coefficient among the values.
  PoolVector<PostfitString> level_names;
  PoolVector<int32_t> level_positions;
  PostfitString name;                     // STORE: the data set name; CODE: FILE=
  PostfitString label;                    // STORE: LABEL=
  // Options that have no meaning for the statement as written (CODE's
  // for its code; a SEED= without a simulated adjustment ...): each with
  // the reason, noted when the step starts.
  PoolVector<std::pair<const char*, const char*>> ignored;
};

// The post-fitting statements of the list that starts at `first`, in
// order; `bayesian` when the step fits a Bayesian model, for which the
// options that test are noted as ignored. A keyword alone names the
// statement in messages.
void read_postfit_statements(const StatementNode* first, bool bayesian, HostPool* pool,
                             PoolVector<PostfitStatement>* out);

const char* postfit_keyword(PostfitKind kind);

// How row r of an ESTIMATE or LSMESTIMATE statement is named in its table
// and in messages: by its label, else "Row r+1".
std::string postfit_row_label(const PostfitStatement& statement, size_t r);

}  // namespace rt
