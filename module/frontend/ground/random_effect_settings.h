// The RANDOM statement's record: its settings (set by the statement's
// handler), the random effect's levels in the BY group (set by the data
// preparation) and the shared-frailty fit's work and results (set by the
// fit and read by its tables).
#pragma once

#include <cstdint>

#include "host_object.h"

struct DesignModel;
struct ParameterSubset;
struct StatementNode;

// DIST= codes of the RANDOM statement.
enum FrailtyDistribution : int32_t {
  kFrailtyLognormal = 0,
  kFrailtyGamma = 1,
};

// NOCLPRINT: the level-list limit of the ClassLevelInfoR table.
inline constexpr int32_t kListEveryLevel = -1;
inline constexpr int32_t kListNoTable = -2;

// One row of the iteration history of the variance's search.
struct FrailtyHistoryRow {
  int32_t iteration;         // the outer iteration
  int32_t subiterations;     // the inner fits' iterations so far
  double objective;          // the marginal log likelihood
  double change;             // |Resid| (LOGNORMAL)
  double max_gradient;       // of the inner fit (LOGNORMAL)
  double variance;
  double gradient;           // d marginal log likelihood / d theta (LOGNORMAL)
};

struct RandomEffectSpec {
  const StatementNode* statement;  // the first RANDOM statement
  int32_t distribution;      // FrailtyDistribution

  // ---- The statement's settings
  // The RANDOM effect's design: with BY variables two records, the group's
  // and the untouched copy each group starts from.
  DesignModel* random_design;
  int32_t random_class;      // its CLASS variable's index among the model design's CLASS variables
  uint8_t solution_z_tests;  // TESTR: SolutionR shows zValue and Probz
  uint8_t solution;          // SOLUTION
  int32_t ml;                // METHOD=: 0 REML, 1 ML
  int32_t level_list_limit;  // kListEveryLevel, or kListNoTable with NOCLPRINT
  int32_t thread_count;      // NTHREADS=, 4
  double alpha;              // ALPHA=: the limits of SolutionR
  double pconv;              // PCONV=, 1e-4
  double abspconv;           // ABSPCONV=, missing when not given
  double initial_variance;   // INITIALVARIANCE=, missing when not given; never below 1e-4
  // Under BAYES, the SOLUTION level list: the levels kept, 0-based, ascending.
  int32_t reported_level_count;
  int32_t* reported_levels;

  // ---- The BY group's levels (data preparation, group pool)
  DesignModel* group_design; // the group's RANDOM design (random_design without BY variables)
  int32_t level_count;       // levels of the RANDOM variable in the group
  double* level_records;     // per level: the records the group uses
  int32_t* level_frailty_index;  // per level: its frailty (from 0, in level order), or -1 without records
  int32_t frailty_count;     // q: the levels that have records
  double* level_events;      // per frailty: its events, weighted by FREQ x WEIGHT

  // ---- The frailty fit (per BY group; arrays from the group pool)
  // 1 once the fit reached a variance and mapped its estimates (converged
  // or not); 0 when it stopped before, leaving none.
  uint8_t estimates_ready;
  ParameterSubset* fixed_subset;  // the design columns kept by the start check; null when all are
  int32_t fixed_count;       // p
  int32_t param_total;       // n = p + q
  uint8_t use_dense_engine;
  double theta;              // the variance the inner fit is made at
  double inv_theta;
  double theta_estimate;     // the variance of the last completed update or evaluation
  double theta_stderr;
  double objective;          // the minimised penalised objective of the last inner fit
  double criterion;          // the last convergence criterion
  // The progress note's view of the convergence: the variance's last two
  // changes as the fit measures them against its tolerance (0 before one
  // is measured) and that tolerance.
  double latest_change;
  double earlier_change;
  double change_tolerance;
  double marginal_loglik;
  double abs_resid;          // |Resid| of the last lognormal update
  double theta_gradient;     // d marginal log likelihood / d theta of the last lognormal update
  double max_gradient;       // the optimizer's largest absolute gradient of the last inner fit
  int32_t outer_iteration;
  int32_t inner_iterations;
  int32_t change_mark;       // how the variance converged: 0 relative, 1 absolute, 2 ABSPCONV
  // The inner fit's point: the p fixed effects followed by the q frailties.
  double* parameters;
  double* gradient;          // n: work
  double* hessian;           // packed n: the Hessian of the penalised objective
  double* information;       // packed n: the information of the partial likelihood
  double* inverse_hessian;   // packed n
  double* sandwich;          // packed n: inverse_hessian x information x inverse_hessian
  double* theta_history;     // (theta, Resid) per lognormal update
  // The fixed effects in design-column positions (m columns).
  double* fixed_estimates;
  double* fixed_covariance;
  double* fixed_sandwich;
  HostObject* history_object;  // the iteration history's data object (step)
  FrailtyHistoryRow history_row;  // the row its columns are bound to
  FrailtyHistoryRow* history_rows;  // the group's rows (group pool), shown once the search ends
  int32_t history_count;
  int32_t history_room;
  // The optimizer's technique as NLOPTIONS left it (0 without), read before
  // the step's first inner fit sets its own.
  int32_t given_technique;
  uint8_t given_technique_read;
  // Set while an inner fit whose quasi-Newton steps stalled is finished by
  // Newton-Raphson steps.
  uint8_t newton_steps;
};
