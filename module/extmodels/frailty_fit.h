// The parts of the shared-frailty fit of the RANDOM statement.
//
// At a fixed frailty variance theta the fixed effects beta and the q
// frailties w maximise the penalised partial likelihood, which the
// optimizer bridge reaches as the objective it minimises,
//   F(beta, w) = P(w) / theta - l(beta, w),
// l the log partial likelihood with the frailties in the linear predictor
// (the state's loglik_random slot) and P the frailty's penalty: sum (e^w -
// w) for the GAMMA frailty, (1/2) sum w^2 for the LOGNORMAL one. theta
// itself is chosen around those inner fits: by REML or ML updates for
// LOGNORMAL (lognormal_variance.cpp), by a search for the largest marginal
// log likelihood for GAMMA (gamma_variance.cpp).
//
// The point of every fit, and the order of every vector and packed matrix
// of order n = p + q here, is the p fixed effects followed by the q
// frailties (in the level order of the RANDOM variable): the frailties'
// block of a matrix is its trailing q x q block.
#pragma once

#include <cstdint>

#include "extmodels/frailty_low_rank.h"
#include "frontend/ground/procedure_state.h"
#include "frontend/ground/statement_requests.h"
#include "inference/effect_tests.h"

struct DenseContext;
struct OptimizerHandle;
struct FrailtyLowRankRoad;

// The fit's work with the dense engine (group pool): the engine and the
// pool it allocates from, its block sizes, 3n(n+1) doubles of work for the
// unpacked matrices and one singularity mark per pivot ('1' usable, '0'
// singular).
struct FrailtyWork {
  HostPool* pool;
  DenseContext* engine;
  int32_t thread_count;
  int32_t sandwich_block;   // 0 until the first sandwich product chooses it
  int32_t factor_block;
  double* work;
  char* singular_marks;
  // The inverse of the frailties' block of the penalised Hessian (packed
  // q), from the last lognormal update of the current inner fit; valid is
  // cleared by every new inner fit.
  double* random_block_inverse;
  bool random_block_valid;
  // The inner fits' Newton steps through the low-rank form of the Hessian
  // (frailty_newton.cpp), or null when the fit takes the optimizer's road.
  FrailtyLowRankRoad* low_rank;
};

// The inner fit's own bound on the largest gradient of its solution: the
// fits at nearby variances are compared, so each is taken to well below the
// changes PCONV= looks at.
inline constexpr double kInnerGradientBound = 1e-9;

// The smallest variance the fit works with: a smaller one is raised to it,
// so that 1/theta and log theta stay finite.
inline constexpr double kSmallestVariance = 1.491668147e-154;

// The shared-frailty fit of a BY group (frailty_driver.cpp): the fit status,
// 0 when converged.
int32_t fit_frailty_model(ProcedureState* state);

// ---- The penalised objective (frailty_callbacks.cpp): the optimizer's
// callbacks, value; value and gradient; value, gradient and Hessian. Each
// returns 0, or nonzero when the likelihood could not be evaluated there.
int32_t compute_frailty_objective(OptimizerHandle* handle);
int32_t compute_frailty_gradient(OptimizerHandle* handle);
int32_t compute_frailty_hessian(OptimizerHandle* handle);
// The objective at x into `value`, with `gradient` its gradient, with
// `hessian` its packed Hessian (with the fit's frailty_rank_terms set, the
// elements the low-rank form does not stand for stay unwritten): the
// evaluator's status.
int32_t evaluate_penalised_objective(ProcedureState* state, const double* x, double* value, double* gradient,
                                     double* hessian);
// The penalty's second derivative at frailty w: 1/theta (LOGNORMAL) or
// e^w/theta (GAMMA).
double frailty_curvature(const RandomEffectSpec* spec, double w);

// ---- The low-rank road (frailty_newton.cpp)
// Chooses the road at the start of a fit: without NLOPTIONS (or a
// technique an earlier user of the optimizer set), above the problems the optimizer takes Newton-Raphson steps
// on, the inner fits take their own Newton steps through the low-rank form
// when the likelihood gives it and its columns are at most half the
// parameters. False when its arrays could not be had.
bool choose_low_rank_road(ProcedureState* state);
// The inner fit on the road: Newton steps from `parameters` until the
// largest gradient is at most kInnerGradientBound, or the Newton decrement
// is below what the objective can resolve and a full step no longer lowers
// the gradient. The optimizer's statuses: kRunConverged, kRunIterationLimit,
// kRunNoProgress, or kRunInternalFailure when the likelihood fails or its
// Hessian is not positive definite; the factors at the solution are kept.
int32_t run_low_rank_newton(ProcedureState* state);
// Whether the fit is on the road and its factors are those of a solution
// (false before the first inner fit, or after one that failed).
bool low_rank_factored(const FrailtyWork* work);
// The fixed effects' blocks of the inverse and the sandwich at the last
// solution into `inverse_hessian` and `sandwich`.
void low_rank_fixed_blocks(RandomEffectSpec* spec, FrailtyWork* work);
// log det, traces and (with `norms`) squared norms of the frailties' block
// at the last solution (frailty_low_rank.h).
FrailtyBlockSummary low_rank_block_summary(FrailtyWork* work, bool norms);
// What the tables read of the whole covariance at the last solution, from
// the factors (frailty_low_rank.h): prepare_low_rank_tables makes the
// frailties' variances, the diagonal of their block of H^-1, which
// low_rank_frailty_variance then reads; the Wald tests of the whole point
// and of the frailties (block_wald_test's, without singular pivots: the
// factors are those of a positive definite H).
struct BlockWald;
void prepare_low_rank_tables(FrailtyWork* work);
double low_rank_frailty_variance(const FrailtyWork* work, int32_t frailty);
BlockWald low_rank_global_wald(const RandomEffectSpec* spec, FrailtyWork* work);
BlockWald low_rank_frailty_wald(const RandomEffectSpec* spec, FrailtyWork* work);

// ---- The progress notes (frailty_progress.cpp)
// The progress note of a long fit when one is due: the iterations of the
// variance done (MAXITER + 1 at most), the variance it is at, and the
// iterations and seconds left, estimated from the ratio of the variance's
// last two changes, or that the time left is unknown (before two changes,
// or when they do not shrink). The fit looks at every evaluation of its
// objective and after each of the dense engine's inversions.
void note_frailty_fit_progress(StepLedger* ledger, StepSettings* settings);
// Each iteration of the variance records the change its convergence test
// measured and the tolerance it was held to.
void record_variance_change(RandomEffectSpec* spec, double change, double tolerance);
// The iterations of the variance still needed at the rate the last two
// changes shrank (capped by the `at_most` allowed), or -1 when no estimate
// can be made.
int32_t variance_iterations_left(const RandomEffectSpec* spec, int32_t at_most);

// ---- The inner fit (frailty_inner_fit.cpp)
// Up to this many parameters the optimizer takes Newton-Raphson steps on
// the Hessian; above, quasi-Newton steps, whose iterations cost no Hessian.
inline constexpr int32_t kLargestNewtonProblem = 40;
// The optimizer's technique as NLOPTIONS set it (kTechniqueNotSet without),
// read before the step's first inner fit sets its own.
int32_t given_technique(StepSettings* settings, FitState* fit);
// Prepares the optimizer for one fit from `parameters` at the current
// theta: 0 ready, 2 the optimizer refuses the problem, 3 no parameters.
int32_t run_frailty_inner_fit(ProcedureState* state);
// Runs it: the optimizer's status, the solution left in `parameters`, the
// objective in `objective`, its iterations added to `inner_iterations`.
int32_t run_frailty_optimizer(ProcedureState* state);
// The Hessian of the penalised objective at the solution into `hessian`
// (false when it cannot be evaluated).
bool frailty_hessian_at_solution(StepSettings* settings, FitState* fit);
// One row of the iteration history (ITPRINT), kept until the search ends;
// then the history's table.
void write_frailty_history_row(StepSettings* settings);
void print_frailty_history(StepSettings* settings, OutputSetup* output);

// ---- The dense engine's inversions (frailty_inversion.cpp)
// The factorization of the order-r full matrix `a` (leading dimension ld)
// with tolerances 1.110223024625157e-12 times its diagonal, written to
// `tolerances`, and its pivots marked in `marks`: 0, or the engine's
// status.
int32_t factor_hessian_mark_singular(int32_t r, int32_t ld, double* a, double* tolerances, char* marks,
                                     FrailtyWork* work);
// The inverse of the packed matrix `packed` of order r, written packed to
// `inverse`, rows and columns of singular pivots zero; `log_determinant`
// (when given) the log determinant of the matrix over its usable pivots.
// 0, or the engine's status.
int32_t invert_packed_by_engine(int32_t r, const double* packed, double* inverse, double* log_determinant,
                                FrailtyWork* work);
// The same with the pivots at most `fraction` of their diagonal element
// marked singular (marks in the work's singular_marks); `inverse` may be
// `packed`.
int32_t invert_packed_marking_below(int32_t r, const double* packed, double fraction, double* inverse,
                                    double* log_determinant, FrailtyWork* work);

// sandwich = inverse_hessian x information x inverse_hessian on the
// engine: 0, or its status.
int32_t sandwich_by_engine(RandomEffectSpec* spec, FrailtyWork* work);

// ---- The variance of the LOGNORMAL frailty (lognormal_variance.cpp)
// The update after inner fit k: marginal log likelihood, Resid and the
// next theta. 0, or nonzero when the engine failed (theta unchanged).
int32_t update_lognormal_variance(ProcedureState* state, int32_t k);
// The largest change of `count` values: relative when mark is 0 and some
// value's mean magnitude exceeds `threshold` (else mark becomes 1), absolute
// when mark is not 0.
double compute_max_parameter_change(const double* old_values, const double* new_values, int32_t count,
                                    double threshold, int32_t* mark);

// ---- The variance of the GAMMA frailty (gamma_variance.cpp)
// The search: 0 converged, 1 MAXITER reached, 2 a fit failed; the variance
// of the last evaluation is the estimate.
int32_t search_gamma_theta(ProcedureState* state);

// ---- The tables (frailty_tables.cpp)
// The Wald test that the `count` values at `values` are zero, for their
// covariance the rows and columns from `first` of the packed `block`, and
// its effective degrees of freedom trace(A^-1 B) for B the same rows of the
// packed `second`; a pivot at most `relative` times its diagonal element is
// left out. The block's inverse comes from the dense engine (the same on any
// thread count), or from sweeping [A, b; b', 0] in `work` when the engine
// cannot factor it.
struct BlockWald {
  WaldResult wald;
  double df2;
};
BlockWald block_wald_test(const double* block, int32_t first, int32_t count, const double* values, double relative,
                          const double* second, FrailtyWork* engine_work, const WaldWork& work);
void print_frailty_global_tests(ProcedureState* state);
void print_frailty_type3(ProcedureState* state);
void print_frailty_type3_class(ProcedureState* state);
void print_frailty_solution(ProcedureState* state);
void print_covariance_parameters(StepSettings* settings, OutputSetup* output);
