// The BAYES statement's settings and the Bayesian analysis's per-group
// state. The statement walk makes the zero-filled record when it finds a
// BAYES statement; the statement's handler fills the settings; the input
// binding (once per step) and the analysis (per BY group) fill the rest.
// Everything the record points to lives in the step pool unless a field
// says otherwise.
#pragma once

#include <cstdint>

#include "frontend/ground/procedure_state.h"
#include "host_object.h"

struct PostfitPosteriorReader;
struct RandomStream;
struct SplineModel;

// Samplers of the BAYES statement.
enum BayesSampler : int32_t {
  kSamplerGibbs = 1,         // adaptive rejection Metropolis draws
  kSamplerRandomWalk = 2,    // random-walk Metropolis
};

// Bits of `diag_bits`.
enum BayesDiagnosticBit : int32_t {
  kDiagnosticAutocorrelation = 1,
  kDiagnosticGelman = 2,
  kDiagnosticGeweke = 4,
  kDiagnosticRaftery = 8,
  kDiagnosticHeidelberger = 16,
  kDiagnosticEss = 32,
  kDiagnosticMcError = 64,
};

// Bits of `stat_bits`.
enum BayesStatisticBit : int32_t {
  kStatisticSummary = 1,
  kStatisticInterval = 2,
  kStatisticCorrelation = 4,
  kStatisticCovariance = 8,
  kStatisticBrief = 16,
};

// Bits of `plot_bits`.
enum BayesPlotBit : int32_t {
  kBayesPlotUnpack = 1,
  kBayesPlotGroupByType = 2,
  kBayesPlotTrace = 4,
  kBayesPlotAutocorrelation = 8,
  kBayesPlotDensity = 16,
  kBayesPlotSmooth = 32,
  kBayesPlotFringe = 64,
};

// What COEFFPRIOR= asks for (the statement's `coeff_prior_type`).
enum CoeffPriorRequest : int32_t {
  kCoeffPriorFlat = 0,
  kCoeffPriorVariance = 1,   // NORMAL, NORMAL(VAR=)
  kCoeffPriorRelative = 2,   // NORMAL(RELVAR=)
  kCoeffPriorInput = 3,      // NORMAL(INPUT=)
};

// The evaluated coefficient prior: forms 1 to 5 cover the coefficients,
// 11 to 15 the whole parameter vector.
enum CoeffPriorForm : int32_t {
  kFormFlat = 0,
  kFormCommonPrecision = 1,   // zero means, one precision
  kFormPrecisions = 2,        // zero means, one precision per coefficient
  kFormCovariance = 3,        // zero means, a covariance matrix
  kFormCovarianceMeans = 4,
  kFormPrecisionsMeans = 5,
  kFormJointCovariance = 13,
  kFormJointCovarianceMeans = 14,
};

// A data set of the BAYES statement bound once per step and read per BY
// group (bayes/analysis/bayes_data_set.h).
struct BayesDataSet;

// The coefficient prior: set by the statement (`request`, `variance`,
// the INPUT= data set and the shared-input flags) and evaluated per BY
// group.
struct CoeffPriorSpec {
  int32_t request;                // CoeffPriorRequest
  int32_t form;                   // CoeffPriorForm
  int32_t joint_hazard_input;     // INPUT= is also the LOGHAZARD normal prior's data set
  int32_t joint_spline_input;     // the same under the spline baseline
  int32_t joint;                  // forms 13 and 14
  void* prior_data;               // INPUT= data set
  BayesDataSet* prior_input;      // its binding (once per step)
  double variance;                // VAR= or RELVAR=, 1e6
  double precision;               // form 1
  double* mean;                   // null: zero means
  double* precisions;             // forms 2 and 5
  double* cov_factor;             // packed covariance, then its lower Cholesky factor
  double* solve_work;             // the covariance forms' solves (as many doubles as the prior covers)
};

// The prior types of the piecewise and spline baselines: gamma forms on the
// hazard scale, normal forms on the log hazards (or spline parameters).
enum HazardPriorType : int32_t {
  kHazardImproper = 0,             // density proportional to prod 1 / lambda_k
  kHazardGamma = 1,                // SHAPE=, ISCALE=
  kHazardGammaRelshape = 2,        // RELSHAPE=: shapes c lambda-hat_k, inverse scale c
  kHazardGammaInput = 3,           // SHAPE and ISCALE rows of INPUT=
  kHazardUniform = 4,
  kHazardArgammaInput = 5,         // autoregressive gamma from INPUT=
  kHazardArgamma = 6,              // autoregressive gamma, one SHAPE= and ISCALE=
  kHazardLogUniform = 10,          // uniform on the log hazards
  kHazardNormalPrecision = 11,     // zero means, one precision `iscale`
  kHazardNormalPrecisions = 12,    // zero means, `iscale_vector`
  kHazardNormalCovariance = 13,    // zero means, `cov_factor`
  kHazardNormalCovarianceMeans = 14,
  kHazardNormalPrecisionsMeans = 15,
};

// PRIOR=NORMAL of the log hazards and spline parameters.
enum HazardNormalKind : int32_t {
  kNormalNone = 0,
  kNormalVar = 1,
  kNormalRelvar = 2,
  kNormalInput = 3,
};

// Hazard prior of the piecewise and spline baselines.
struct HazardPriorSpec {
  int32_t type;                   // HazardPriorType
  int32_t normal_kind;            // HazardNormalKind
  void* input_data;
  BayesDataSet* input;            // its binding (once per step)
  double shape;                   // shape, relative shape or variance
  double iscale;                  // inverse scale, or the common precision (type 11)
  double* shape_vector;           // shapes (types 2, 3, 5), or means (14, 15)
  double* iscale_vector;          // inverse scales (types 3, 5), or precisions (12, 15)
  double* cov_factor;             // packed covariance (13, 14), then its lower Cholesky factor
  double* solve_work;             // its solves (one double per interval)
};

// COEFFPRIOR=ZELLNER: the coefficients are normal with mean 0 and
// precision Tau X'X, Tau fixed (G=) or drawn from its gamma prior.
struct ZellnerPriorSpec {
  uint8_t random_tau;             // ZELLNER(GAMMA)
  double g;                       // G=, 1e-6: the fixed Tau
  double gamma_shape;             // SHAPE=, 1e-4
  double gamma_iscale;            // ISCALE=, 1e-4
  double* xtx;                    // packed X'X of the group's design columns, summed by the data preparation
  double tau;                     // the current Tau of the group's sampler
  double* work;                   // param_count doubles: the quadratic forms' work (group pool)
};

// DISPERSIONPRIOR= of the frailty model.
enum DispersionPriorKind : int32_t {
  kDispersionImproper = 0,        // proportional to 1/theta
  kDispersionIgamma = 1,          // inverse gamma: SHAPE, SCALE
  kDispersionGamma = 2,           // gamma: SHAPE, ISCALE
};
struct DispersionPriorSpec {
  int32_t kind;                   // DispersionPriorKind
  double first;                   // SHAPE
  double second;                  // SCALE of IGAMMA, ISCALE of GAMMA
};

// One interval of the piecewise baseline.
// The interval holds the exit times t with interval_start <= t < the next
// interval's start; the first starts at 0, the last is open above. The
// counts come from the BY group's piecewise data pass.
struct IntervalRecord {
  double interval_start;
  double width;                   // the next start less this one; 0 for the last
  double reserved;
  double n_obs;                   // FREQ sum of the records whose exit time lies in it
  double events;                  // FREQ sum of their events
  double total_weight;            // FREQ x WEIGHT over the records
  double event_weight;            // FREQ x WEIGHT over the events: the d_j of the likelihood
  int32_t count;                  // records
};
static_assert(sizeof(IntervalRecord) == 64);

// Width of the Criterion column of the fit statistics.
inline constexpr int32_t kCriterionTextWidth = 35;

// The four option bytes, in order.
enum BayesOptionByte : int32_t {
  kOptionSanityCheck = 0,
  kOptionPrintPosterior = 1,
  kOptionEvalCounts = 2,          // NEVAL
  kOptionAllChains = 3,           // ALLCHAINS
};

struct BayesSettings {
  // ---- Set by the BAYES statement.
  CoeffPriorSpec coeff_prior;
  HazardPriorSpec* hazard_prior;
  ZellnerPriorSpec* zellner;
  DispersionPriorSpec* dispersion_prior;
  void* initial_data;             // INITIAL= data set
  void* outpost_data;             // OUTPOST= data set
  // BASELINE OUTSAMPLE=: every kept draw's curve values, bound to
  // `baseline_sample_row` (_Stratum_, _Vector_, Iteration, CumulativeHazard,
  // Survival) and to the time slot of the BASELINE row.
  void* baseline_sample_data;
  struct OutputDataSet* baseline_sample_output;
  double baseline_sample_row[5];
  uint8_t outpost_copied;         // 1 once a BY group's sample was copied into it
  uint8_t option_bytes[4];        // BayesOptionByte
  int32_t thin;                   // THIN=, 1
  int32_t testby_flag;
  int32_t sampler;                // BayesSampler
  int32_t diag_bits;              // BayesDiagnosticBit
  int32_t stat_bits;              // BayesStatisticBit
  int32_t plot_bits;              // BayesPlotBit
  int32_t alpha_count;
  int32_t percentile_count;
  int32_t lag_count;
  int32_t* lags;
  int32_t max_plot_lag;
  int32_t arms_point_count;
  int32_t metropolis_choice;      // 0 absent, 1 NO, 2 YES
  int32_t block_size;             // BLOCKSIZE=, 5
  int32_t seed;                   // SEED=, 0: automatic
  int32_t nbi;                    // NBI=, 2000
  int32_t nmc;                    // NMC=, 10000
  int32_t kept_count;             // ceil(NMC / THIN)
  double* arms_points;            // starting abscissae in standard deviations
  double* alphas;
  double* percentiles;            // fractions
  int32_t gelman_chains;
  double gelman_alpha;
  double raftery_quantile;
  double raftery_accuracy;
  double raftery_probability;
  double raftery_epsilon;
  double geweke_frac1;
  double geweke_frac2;
  double heidel_salpha;
  double heidel_halpha;
  double heidel_eps;
  uint8_t log_hazard;             // PIECEWISE=LOGHAZARD (or PIECEWISE alone)
  uint8_t explicit_intervals;     // INTERVAL= given
  double* interval_list;
  int32_t interval_count;         // piecewise intervals: the piecewise-exponential model
  IntervalRecord* intervals;
  int32_t spline_count;           // spline parameters: the spline-baseline model
  double* knots;                  // KNOTS=: the spline_count + 1 times, ascending
  int32_t piecewise_record_count; // records of the BY group's piecewise data pass
  double* subset_point;           // K + p: the piecewise subset member's whole vector (group pool)

  // ---- Set once per step by the input binding.
  int32_t n_parms;                // sampled parameters of the current group
  int32_t raw_row_length;         // parameters of the step's full design
  LoglikValueFn loglik_value;   // the value-only evaluator of the samplers
  // Rows of 2 n_parms + 2 doubles: the draw row the sample's columns read
  // (0 Iteration or Seed, 1..n the parameters, n+1 LogPost, then the
  // evaluation counts) and the work row (chain sums, the Metropolis
  // engine's point, prior scratch).
  double* sample_row;
  double* chain_sums;
  HostObject* parameter_estimates_object;   // the Mle table (none under NOPRINT)
  HostObject* fit_statistics_object;        // the BayesFitStatistics table
  HostObject* partition_object;             // the Interval table (piecewise model)
  // The interval parameters' names, "Lambda1" ... on the hazard scale and
  // "Alpha1" ... on the log-hazard scale (piecewise model, step pool).
  ColumnNameRef* interval_names;
  // The spline parameters' names, "Gamma1" ... "Gamma(spline_count + 1)",
  // as the data sets of the spline-baseline model carry them (step pool).
  ColumnNameRef* spline_names;
  BayesDataSet* initial_input;              // the INITIAL= data set's binding
  // The fields those tables' columns read: DF, Estimate, StdErr, LowerCL,
  // UpperCL, or an interval's bounds and counts, or the criterion's value;
  // the parameter's name; the criterion.
  double table_row[6];
  char* parameter_text;                     // parameter_text_width characters (step pool)
  int32_t parameter_text_width;
  char criterion_text[kCriterionTextWidth];

  // ---- Set per BY group by the analysis.
  // The result of the group's maximum-likelihood fit, which the Mle table's
  // footnote names: 0 converged, 1 the iteration limit, 2 no improving step
  // (negative: no fit made). Set by the step driver.
  int32_t ml_status;
  const ColumnNameRef* parm_names;
  char* parm_mask;                // '1' estimated, '0' not (group pool)
  double* mle;                    // n_parms: estimates, then the approximate posterior centre
  double* sd;
  double* cov;                    // packed start covariance
  int32_t chain_number;
  RandomStream* rng;              // one stream for the step: later groups continue it
  HostObject* posterior_sample_object;
  HostObject* initial_values_object;
  HostObject* coeff_prior_object;
  HostObject* hazard_prior_object;
  // The name the host gave the posterior sample's data (read back by it).
  char posterior_data[kInstanceNameBufferSize];
  double dic_mean_loglik;
  double dic_loglik_at_mean;
  int32_t n_half;                 // second-half draws of each chain (Gibbs with Gelman chains)
  double* gelman_chain_sums;      // chains x n_parms
  double* gelman_chain_sumsq;
  int32_t gelman_chain_count;     // chains that ran
  double* dic_sums;               // n_parms + 1 (group pool)
  // 1 once the group's sample is published: the post-fit store hands its
  // draws to the post-fitting bridge, which reads them back through
  // `postfit_reader` (group pool; null when no reading is under way).
  uint8_t sample_published;
  PostfitPosteriorReader* postfit_reader;
  // The published sample's 1-based variable number of each parameter, where
  // the sampler placed its column (under BY groups the sample follows the
  // step's columns; group pool); null: they follow Iteration.
  const int32_t* sample_columns;
  // The spline-baseline model: its record for the group (group pool), the
  // technique NLOPTIONS gave (read before the step's first fit sets one),
  // and its Knots and spline-parameter prior tables.
  SplineModel* spline_model;
  int32_t given_technique;
  uint8_t given_technique_read;
  HostObject* knots_object;
  HostObject* spline_prior_object;
};
