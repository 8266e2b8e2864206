// The BAYES statement: fills the option part of the BayesSettings record
// that the statement walk made (sampling sizes and seed, the sampler, the
// coefficient, Zellner, hazard and dispersion priors, the piecewise
// intervals or spline knots, and the requests for posterior statistics,
// convergence diagnostics and plots), with every default and bound. A
// setting out of range writes its message and ends the step with 2000.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "data_set.h"
#include "frontend/statements/bayes_statement_messages.h"
#include "frontend/ground/completion_code.h"
#include "frontend/statements/integer_option.h"
#include "frontend/statements/number_lists.h"
#include "frontend/statements/option_slots.h"
#include "frontend/ground/graphics_state.h"
#include "frontend/ground/messages.h"
#include "frontend/ground/parameter_subset.h"
#include "frontend/statements/statement_options.h"
#include "frontend/ground/step_end.h"
#include "frontend/ground/statement_requests.h"
#include "frontend/ground/step_memory.h"
#include "host/host_entries.h"
#include "host/host_objects.h"
#include "host/message_catalogues.h"
#include "host/method_arguments.h"
#include "host/status_check.h"

namespace {

// Option slots of the BAYES statement.
enum BayesSlot : int {
  // A slot number selects the option value that the slot functions read from the statement node,
  // so the constants cannot be renumbered for neatness. The sequence skips 22, 37 and 42 to 44,
  // and nothing here reads those slots.
  kAlphaListSlot = 1,
  kCoeffInputSlot = 2,
  kRelvarSlot = 3,
  kVarSlot = 4,
  kGammaInputSlot = 5,
  kRelshapeSlot = 6,
  kShapeSlot = 7,
  kIscaleSlot = 8,
  kInitialSlot = 9,
  kNbiSlot = 10,
  kNchainSlot = 11,
  kNmcSlot = 12,
  kIntervalCountSlot = 13,
  kIntervalListSlot = 14,
  kSeedSlot = 15,
  kRafteryQuantileSlot = 16,
  kRafteryAccuracySlot = 17,
  kRafteryProbabilitySlot = 18,
  kRafteryEpsilonSlot = 19,
  kGewekeFrac1Slot = 20,
  kGewekeFrac2Slot = 21,
  kThinSlot = 23,
  kHeidelSalphaSlot = 24,
  kHeidelHalphaSlot = 25,
  kHeidelEpsSlot = 26,
  kLoghazInputSlot = 27,
  kLoghazRelvarSlot = 28,
  kLoghazVarSlot = 29,
  kAbscissaSlot = 30,
  kMetropolisSlot = 31,
  kGelmanAlphaSlot = 32,
  kLagListSlot = 33,
  kPlotLagSlot = 34,
  kPercentListSlot = 35,
  kOutpostSlot = 36,
  kSamplingSlot = 38,
  kZellnerGSlot = 39,
  kZellnerShapeSlot = 40,
  kZellnerIscaleSlot = 41,
  kDispersionKindSlot = 45,
  kDispersionFirstSlot = 46,
  kDispersionSecondSlot = 47,
  kBlockSizeSlot = 48,
  kSplineDfSlot = 49,
  kKnotsSlot = 50,
};

// Flag bits, by byte.
struct FlagBit {
  // Index of the flag byte, handed to flag_set together with the mask.
  int byte;
  // Mask with a single bit set, unsigned so that 0x80 stays a positive value.
  uint8_t bit;
};
// No byte and mask pair occurs twice in this table. A new flag needs a pair of its own, or two
// options would read as one.
constexpr FlagBit kFlagPiecewise{0, 0x01};
constexpr FlagBit kFlagCoeffNormalVar{0, 0x02};
constexpr FlagBit kFlagCoeffNormalRelvar{0, 0x04};
constexpr FlagBit kFlagCoeffNormal{0, 0x08};
constexpr FlagBit kFlagPrintPosterior{0, 0x20};
constexpr FlagBit kFlagSanityCheck{0, 0x40};
constexpr FlagBit kFlagHazardShape{1, 0x01};
constexpr FlagBit kFlagHazardRelshape{1, 0x02};
constexpr FlagBit kFlagHazardGamma{1, 0x04};
constexpr FlagBit kFlagHazardUniform{1, 0x20};
constexpr FlagBit kFlagHazardArgamma{1, 0x10};
constexpr FlagBit kFlagPiecewiseHazard{1, 0x80};
constexpr FlagBit kFlagDiagnosticsAll{2, 0x01};
constexpr FlagBit kFlagLoghazVar{2, 0x02};
constexpr FlagBit kFlagLoghazRelvar{2, 0x04};
constexpr FlagBit kFlagLoghazNormal{2, 0x08};
constexpr FlagBit kFlagLoghazUniform{2, 0x10};
constexpr FlagBit kFlagLoghazPrior{2, 0x20};
constexpr FlagBit kFlagPiecewiseLoghazard{2, 0x40};
constexpr FlagBit kFlagHazardIscale{2, 0x80};
constexpr FlagBit kFlagDiagnosticEss{3, 0x01};
constexpr FlagBit kFlagDiagnosticHeidelberger{3, 0x02};
constexpr FlagBit kFlagDiagnosticAutocorr{3, 0x04};
constexpr FlagBit kFlagDiagnosticRaftery{3, 0x08};
constexpr FlagBit kFlagDiagnosticGeweke{3, 0x10};
constexpr FlagBit kFlagDiagnosticGelmanFlag{3, 0x20};
constexpr FlagBit kFlagDiagnosticList{3, 0x40};
constexpr FlagBit kFlagDiagnosticsNone{3, 0x80};
constexpr FlagBit kFlagPlotGroupByType{4, 0x01};
constexpr FlagBit kFlagPlotUnpack{4, 0x02};
constexpr FlagBit kFlagStatisticCorr{4, 0x04};
constexpr FlagBit kFlagStatisticInterval{4, 0x08};
constexpr FlagBit kFlagStatisticSummaryFlag{4, 0x10};
constexpr FlagBit kFlagStatisticList{4, 0x20};
constexpr FlagBit kFlagStatisticsNone{4, 0x40};
constexpr FlagBit kFlagStatisticsAll{4, 0x80};
constexpr FlagBit kFlagDiagnosticMcse{5, 0x01};
constexpr FlagBit kFlagAllChains{5, 0x02};
constexpr FlagBit kFlagEvalCounts{5, 0x04};
constexpr FlagBit kFlagPlotDensity{5, 0x08};
constexpr FlagBit kFlagPlotAutocorr{5, 0x10};
constexpr FlagBit kFlagPlotTrace{5, 0x20};
constexpr FlagBit kFlagPlotsNone{5, 0x40};
constexpr FlagBit kFlagPlotsAll{5, 0x80};
constexpr FlagBit kFlagZellnerGamma{6, 0x02};
constexpr FlagBit kFlagZellner{6, 0x04};
constexpr FlagBit kFlagStatisticCov{6, 0x08};
constexpr FlagBit kFlagPlotsGiven{6, 0x10};
constexpr FlagBit kFlagTestBy{6, 0x20};
constexpr FlagBit kFlagPlotFringe{6, 0x40};
constexpr FlagBit kFlagPlotSmooth{6, 0x80};
constexpr FlagBit kFlagStatisticBriefFlag{7, 0x20};
constexpr FlagBit kFlagSpline{7, 0x08};

// Tells only that an option was written. Its value, if it has one, is read separately from a slot,
// which is why several readers below test a flag first and a slot afterwards.
bool given(const StatementNode* node, FlagBit flag) { return flag_set(node, flag.byte, flag.bit); }

// The largest signed 32-bit integer, held as a double so that a seed can be compared with it
// before it is narrowed to int32_t.
constexpr double kLargestSeed = 2147483647.0;
constexpr int32_t kDefaultNbi = 2000;
constexpr int32_t kDefaultNmc = 10000;
constexpr int32_t kDefaultBlockSize = 5;
// Serves both the normal prior of the coefficients and the normal prior of the log-hazard and
// spline baselines.
constexpr double kDefaultVariance = 1e6;
constexpr double kDefaultZellnerG = 1e-6;
// Used for the shape and for the inverse scale alike. A gamma prior with both at 1e-4 has mean
// 1e-4 / 1e-4 = 1 and variance 1e-4 / 1e-8 = 10000, so it is a very flat one.
constexpr double kDefaultGammaParameter = 1e-4;
constexpr int32_t kDefaultIntervalCount = 8;
constexpr int32_t kDefaultSplineCount = 2;
constexpr int32_t kDefaultGelmanChains = 3;
constexpr int32_t kDefaultPlotLag = 50;
// The plot kinds drawn for PLOTS=ALL and also when no kind is named. Layout bits such as unpacking
// or grouping are not part of it and are added separately in read_plots.
constexpr int32_t kPlotDefaultBits = kBayesPlotTrace | kBayesPlotAutocorrelation | kBayesPlotDensity;
// The default starting abscissae, in standard deviations.
constexpr double kDefaultAbscissae[] = {-3.333334, -1.666667, 0.0, 1.666667, 3.333334};
// Must stay ascending and hold four entries, since read_diagnostics copies exactly four and a list
// given by the user is also stored in ascending order.
constexpr int32_t kDefaultLags[] = {1, 5, 10, 50};
// Already fractions, whereas PERCENT= values arrive as percentages and are scaled by 0.01 in
// read_statistic_lists.
constexpr double kDefaultPercentiles[] = {0.25, 0.5, 0.75};
// ABSCISSA= points lie inside the search interval of +-5 standard
// deviations; the sampler's hull of 50 nodes holds 2K + 1 nodes for K
// starting points, so at most 24 of them.
constexpr double kAbscissaLimit = 5.0;
// With 24 points the hull needs 2 * 24 + 1 = 49 nodes, which fits into 50; 25 points would need
// 51.
constexpr int32_t kMostAbscissae = 24;
constexpr int32_t kFewestAbscissae = 3;
// DISPERSIONPRIOR= defaults of the IGAMMA and GAMMA forms.
constexpr double kIgammaShape = 2.001;
// Second value of the IGAMMA form, taken only when neither dispersion value was given.
constexpr double kIgammaScale = 0.001;

// Never returns. The completion code is raised before the step is ended, and callers rely on the
// noreturn promise: code after a refusal may assume that the tested condition held.
[[noreturn]] void refuse(StepLedger* ledger, StepSettings* settings) {
  raise_completion_code(ledger, kCodeStatementError);
  end_step_after_discard(settings, kCodeStatementError);
}

// The arguments must match the placeholders of the message in number and type, as they are passed
// on unchanged. This is why the callers convert some of them, such as the seed limit, to int32_t
// first.
template <class... Arguments>
[[noreturn]] void refuse_with(StepLedger* ledger, StepSettings* settings, int32_t message, Arguments... arguments) {
  host_write_message(kCatalogueProcedure, message, arguments...);
  refuse(ledger, settings);
}

// A list of numbers copied into the step pool.
double* copy_numbers(StepLedger* ledger, const double* values, int32_t count) {
  // At least one element is allocated, so a count of zero still yields a usable array. The copy is
  // what lets callers sort and scale a list in place while the values in the statement node stay
  // as they were.
  auto* copy = make_step_array<double>(ledger, std::max(count, 1));
  std::copy_n(values, count, copy);
  return copy;
}

// A positive number of a slot, or the default; not positive ends the step.
double positive_value(StepLedger* ledger, StepSettings* settings, const StatementNode* node, int slot, double fallback,
                      int32_t message) {
  // The fallback goes through the same test as a given value. Writing the test as a negated
  // comparison also refuses a NaN, for which every ordered comparison is false.
  const double value = slot_number(node, slot, fallback);
  if (!(value > 0)) refuse_with(ledger, settings, message, value);
  return value;
}

// Registers the posterior sample for copying into the OUTPOST= data set.
void register_posterior_data(OutputSetup* output, BayesSettings* bayes) {
  // Static storage keeps the characters in place after this function returns. The length passed
  // below is sizeof minus one, 16 - 1 = 15, which leaves out the terminating zero.
  static constexpr char kName[] = "PosteriorSample";
  MethodArgument arguments[3] = {
      text_object_argument(kKeyName, host_text_from_literal(kName, static_cast<int32_t>(sizeof kName - 1))),
      text_argument(kKeyLabel, "Posterior Sample"),
      address_argument(kKeyDataSetField, &bayes->outpost_data)};
  // One of the arguments is the address of the outpost_data field, not its value, so the field has
  // to be filled before this call and the BayesSettings record must not move while the output
  // manager may still use that address.
  const HostStatus status = invoke_method(output->output_manager, nullptr, kMethodObjectRequest286, 3, arguments);
  if (status < 0) check_status(status);
}

// Reads the seed and the sizes of the run. kept_count comes last because it is derived from nmc
// and thin.
void read_sizes(StepLedger* ledger, StepSettings* settings, BayesSettings* bayes, const StatementNode* node) {
  const double seed = slot_number(node, kSeedSlot, 0);
  if (seed > kLargestSeed) refuse_with(ledger, settings, kMessageSeedTooLarge, static_cast<int32_t>(kLargestSeed));
  bayes->seed = static_cast<int32_t>(seed);
  bayes->nbi = integer_option(node, kNbiSlot, kDefaultNbi, "NBI=");
  const double nmc = slot_number(node, kNmcSlot, kDefaultNmc);
  // The bounds of NMC= and THIN= are tested on the double, before the conversion to an integer, so
  // the message can show the number as the user wrote it.
  if (nmc < 1) refuse_with(ledger, settings, kMessageBayesNmcTooSmall, nmc);
  bayes->nmc = integer_value(nmc, "NMC=");
  const double thin = slot_number(node, kThinSlot, 1);
  // Besides being meaningless as a thinning rate, a value of zero would become the divisor of
  // kept_count below.
  if (thin < 1) refuse_with(ledger, settings, kMessageBayesThinTooSmall, thin);
  bayes->thin = integer_value(thin, "THIN=");
  bayes->block_size = integer_option(node, kBlockSizeSlot, kDefaultBlockSize, "BLOCKSIZE=");
  // Never more than NMC, but NMC + THIN - 1 need not fit 32 bits.
  bayes->kept_count = static_cast<int32_t>((int64_t{bayes->nmc} + bayes->thin - 1) / bayes->thin);
}

// STATISTICS(ALPHA=) and (PERCENT=): sorted, repeats removed.
void read_statistic_lists(StepLedger* ledger, StepSettings* settings, BayesSettings* bayes, const StatementNode* node) {
  // After sorting, the first and last elements bound all the others, so testing these two checks
  // the whole list. Both ends are exclusive: an alpha of exactly 0 or 1 is refused.
  if (const int32_t n = slot_number_count(node, kAlphaListSlot); n > 0) {
    double* alphas = copy_numbers(ledger, slot_numbers(node, kAlphaListSlot), n);
    shell_sort_doubles(alphas, n);
    if (!(alphas[0] > 0) || !(alphas[n - 1] < 1)) refuse_with(ledger, settings, kMessageBayesAlphaRange);
    // Repeats are squeezed out in place and the count shrinks with them: 0.1 0.05 0.1 becomes 0.05
    // 0.1 with a count of 2. read_statistics later looks at this count.
    bayes->alpha_count = unique_sorted_doubles(alphas, n);
    bayes->alphas = alphas;
  } else {
    // Without a list, the step's own alpha becomes a list of one, so later code can loop over
    // alphas in both cases.
    bayes->alphas = copy_numbers(ledger, &settings->alpha, 1);
    bayes->alpha_count = 1;
  }
  if (const int32_t n = slot_number_count(node, kPercentListSlot); n > 0) {
    double* percents = copy_numbers(ledger, slot_numbers(node, kPercentListSlot), n);
    shell_sort_doubles(percents, n);
    // Unlike the alphas, both ends are allowed here, so 0 and 100 are valid percentages.
    if (!(percents[0] >= 0) || !(percents[n - 1] <= 100)) refuse_with(ledger, settings, kMessageBayesPercentRange);
    bayes->percentile_count = unique_sorted_doubles(percents, n);
    // Scaling follows the range check and the removal of repeats, which both work on percentages.
    // 2.5 25 97.5 is stored as 0.025 0.25 0.975.
    for (int32_t i = 0; i < bayes->percentile_count; ++i) percents[i] *= 0.01;
    bayes->percentiles = percents;
  } else {
    bayes->percentiles = copy_numbers(ledger, kDefaultPercentiles, 3);
    bayes->percentile_count = 3;
  }
}

// Settles which sampler runs. It has to come before read_coefficient_prior, which refuses the
// Zellner prior for the random walk sampler.
void read_sampler(StepLedger* ledger, StepSettings* settings, BayesSettings* bayes, const StatementNode* node) {
  bayes->metropolis_choice = static_cast<int32_t>(slot_number(node, kMetropolisSlot, 0));
  const bool spline = given(node, kFlagSpline);
  // Zero stands for no SAMPLING= choice and leads to the automatic choice further down.
  const int32_t sampling = static_cast<int32_t>(slot_number(node, kSamplingSlot, 0));
  if (sampling == kSamplerGibbs && settings->random_spec != nullptr)
    refuse_with(ledger, settings, kMessageBayesArmsWithRandom);
  // The Gibbs sampler is refused with random effects and with a spline baseline only when it was
  // asked for by name. Without a request, the same two conditions select the random walk sampler
  // instead, and everything else gets Gibbs.
  if (sampling == kSamplerGibbs && spline) refuse_with(ledger, settings, kMessageBayesArmsWithSpline);
  if (sampling != 0)
    bayes->sampler = sampling;
  else
    bayes->sampler = settings->random_spec != nullptr || spline ? kSamplerRandomWalk : kSamplerGibbs;
}

// ABSCISSA=: at least three points, strictly ascending and strictly inside
// (-5, 5), at most 24; one or two points are noted and not taken.
void read_abscissae(StepLedger* ledger, StepSettings* settings, BayesSettings* bayes, const StatementNode* node) {
  // The count decides the path: three or more points are checked and taken, one or two give a
  // warning and the defaults, and none gives the defaults silently.
  const int32_t n = slot_number_count(node, kAbscissaSlot);
  if (n >= kFewestAbscissae) {
    const double* points = slot_numbers(node, kAbscissaSlot);
    // Equal neighbours pass this loop on purpose of the later one, which has its own message for
    // them: 0 2 1 stops here, while 0 1 1 stops at the test for repeats.
    for (int32_t i = 0; i + 1 < n; ++i)
      if (points[i] > points[i + 1]) refuse_with(ledger, settings, kMessageBayesAbscissaOrder);
    // The limits themselves still pass here and are caught by the next loop, so -6 and -5 are
    // refused with different messages.
    for (int32_t i = 0; i < n; ++i)
      if (!(points[i] >= -kAbscissaLimit && points[i] <= kAbscissaLimit))
        refuse_with(ledger, settings, kMessageBayesAbscissaRange);
    // Because the points are known to be in ascending order by now, comparing each with the one
    // before it finds every repeat.
    for (int32_t i = 0; i < n; ++i)
      if (points[i] == -kAbscissaLimit || points[i] == kAbscissaLimit || (i > 0 && points[i] == points[i - 1]))
        refuse_with(ledger, settings, kMessageBayesAbscissaRepeated);
    // Tested last, so a list that is both too long and badly ordered is reported for its order.
    if (n > kMostAbscissae) refuse_with(ledger, settings, kMessageBayesAbscissaTooMany, n, kMostAbscissae);
    bayes->arms_points = copy_numbers(ledger, points, n);
    bayes->arms_point_count = n;
    return;
  }
  if (n > 0) {
    // A warning rather than a refusal: the step carries on with the five default points, and the
    // completion code records that something was ignored.
    host_write_message(kCatalogueProcedure, kMessageBayesAbscissaTooFew);
    raise_completion_code(ledger, kCodeWarning);
  }
  bayes->arms_points = copy_numbers(ledger, kDefaultAbscissae, 5);
  bayes->arms_point_count = 5;
}

// Called only when the step has a random specification. With neither value given, the defaults
// depend on the kind, and for other kinds first and second are left as the new record has them.
void read_dispersion_prior(StepLedger* ledger, BayesSettings* bayes, const StatementNode* node) {
  auto* prior = make_step_record<DispersionPriorSpec>(ledger);
  prior->kind = static_cast<int32_t>(slot_number(node, kDispersionKindSlot, 0));
  const bool first = slot_present(node, kDispersionFirstSlot), second = slot_present(node, kDispersionSecondSlot);
  if (first || second) {
    // A single value serves for both. With only the second given as 0.01, first falls back to 0.01
    // and second reads 0.01; with only the first given, second falls back to it in the next
    // statement.
    prior->first = slot_number(node, kDispersionFirstSlot, slot_number(node, kDispersionSecondSlot, 0));
    prior->second = slot_number(node, kDispersionSecondSlot, prior->first);
  } else if (prior->kind == kDispersionIgamma) {
    prior->first = kIgammaShape;
    prior->second = kIgammaScale;
  } else if (prior->kind == kDispersionGamma) {
    prior->first = prior->second = kDefaultGammaParameter;
  }
  bayes->dispersion_prior = prior;
}

// Whether two data-set options name one data set: the parser opens a
// handle of its own for every name, so the names are compared.
bool same_data_set(void* a, void* b) {
  // An option that was not given matches nothing, so two absent data sets are not the same one.
  if (a == nullptr || b == nullptr) return false;
  const char* name_a = nullptr;
  const char* name_b = nullptr;
  // The host returns the attribute through a 64-bit integer slot, and here that slot is the
  // pointer variable itself, so this depends on pointers being 64 bits wide.
  check_host_call(host_get_data_set_attribute(static_cast<DataSetHandle*>(a), kAttributeFullName,
                                              reinterpret_cast<int64_t*>(&name_a)));
  check_host_call(host_get_data_set_attribute(static_cast<DataSetHandle*>(b), kAttributeFullName,
                                              reinterpret_cast<int64_t*>(&name_b)));
  // The names have to match exactly, character for character. A name that comes back null counts
  // as different.
  return name_a != nullptr && name_b != nullptr && std::strcmp(name_a, name_b) == 0;
}

// NORMAL wins over the Zellner prior, and within NORMAL an INPUT= data set wins over a relative
// variance, which wins over a plain one. With neither prior given, only the default variance is
// set and the request is not touched. The joint flags set here are read later by read_piecewise
// and read_spline.
void read_coefficient_prior(StepLedger* ledger, StepSettings* settings, FitState* fit, BayesSettings* bayes,
                            const StatementNode* node) {
  CoeffPriorSpec& prior = bayes->coeff_prior;
  prior.variance = kDefaultVariance;
  if (given(node, kFlagCoeffNormal)) {
    if (void* input = slot_data_set(node, kCoeffInputSlot)) {
      prior.request = kCoeffPriorInput;
      prior.prior_data = input;
      // One data set named for both the coefficients and the baseline describes a joint prior. The
      // flag depends on the kind of baseline, and it makes the baseline readers skip building a
      // prior record of their own from the same data set.
      if (same_data_set(input, slot_data_set(node, kLoghazInputSlot))) {
        if (given(node, kFlagSpline))
          prior.joint_spline_input = 1;
        else
          prior.joint_hazard_input = 1;
      }
    } else if (given(node, kFlagCoeffNormalRelvar)) {
      prior.request = kCoeffPriorRelative;
      prior.variance =
          positive_value(ledger, settings, node, kRelvarSlot, kDefaultVariance, kMessageBayesRelvarNotPositive);
    } else {
      prior.request = kCoeffPriorVariance;
      // NORMAL without a variance keeps the default of 1e6 set at the top.
      if (given(node, kFlagCoeffNormalVar))
        prior.variance =
            positive_value(ledger, settings, node, kVarSlot, kDefaultVariance, kMessageBayesVarNotPositive);
    }
    return;
  }
  if (!given(node, kFlagZellner)) return;
  // Depends on bayes->sampler being settled already, including the automatic choice, so a spline
  // or a random specification leads to this refusal even when no sampler was named.
  if (bayes->sampler == kSamplerRandomWalk) refuse_with(ledger, settings, kMessageBayesZellnerWithRwm);
  auto* zellner = make_step_record<ZellnerPriorSpec>(ledger);
  zellner->g = kDefaultZellnerG;
  zellner->gamma_shape = zellner->gamma_iscale = kDefaultGammaParameter;
  // A fixed g takes precedence over the gamma form: when it is present, random_tau is not set and
  // the gamma parameters keep their defaults.
  if (slot_present(node, kZellnerGSlot)) {
    zellner->g = positive_value(ledger, settings, node, kZellnerGSlot, kDefaultZellnerG, kMessageBayesGNotPositive);
  } else if (given(node, kFlagZellnerGamma)) {
    // Marks that the factor gets a gamma prior of its own instead of the fixed g.
    zellner->random_tau = 1;
    const bool shape = slot_present(node, kZellnerShapeSlot), iscale = slot_present(node, kZellnerIscaleSlot);
    if (shape)
      zellner->gamma_shape = positive_value(ledger, settings, node, kZellnerShapeSlot, kDefaultGammaParameter,
                                            kMessageBayesShapeNotPositive);
    if (iscale)
      zellner->gamma_iscale = positive_value(ledger, settings, node, kZellnerIscaleSlot, kDefaultGammaParameter,
                                             kMessageBayesIscaleNotPositive);
    // One parameter given alone is used for both, so a shape of 0.01 also gives an inverse scale
    // of 0.01 rather than the default 1e-4. The tests use the presence of the slots, since the
    // fields already hold defaults.
    if (shape && !iscale) zellner->gamma_iscale = zellner->gamma_shape;
    if (iscale && !shape) zellner->gamma_shape = zellner->gamma_iscale;
  }
  ensure_parameter_subset(ledger, fit);
  bayes->zellner = zellner;
}

// First collects the requested diagnostics as bits, then fills the settings of each one. Defaults
// are stored even for diagnostics that were not requested, but ranges are checked only for
// requested ones, so an odd value for an unused diagnostic does not end the step.
void read_diagnostics(StepLedger* ledger, StepSettings* settings, BayesSettings* bayes, const StatementNode* node) {
  const bool all = given(node, kFlagDiagnosticsAll), list = given(node, kFlagDiagnosticList);
  // NONE overrides everything else. The function leaves before any setting is stored, so diag_bits
  // and the lag, chain and fraction fields stay as they were in the record.
  if (given(node, kFlagDiagnosticsNone)) {
    if (all || list) host_write_message(kCatalogueProcedure, kMessageBayesDiagnosticsNone);
    return;
  }
  // With no request at all, only the effective sample size is computed.
  int32_t bits = kDiagnosticEss;
  if (all) {
    bits = kDiagnosticAutocorrelation | kDiagnosticGelman | kDiagnosticGeweke | kDiagnosticRaftery |
           kDiagnosticHeidelberger | kDiagnosticEss | kDiagnosticMcError;
  } else if (list) {
    // An explicit list replaces the default, so the effective sample size has to be listed to be
    // kept.
    bits = 0;
    const struct {
      FlagBit flag;
      int32_t bit;
    } kinds[] = {{kFlagDiagnosticAutocorr, kDiagnosticAutocorrelation}, {kFlagDiagnosticGelmanFlag, kDiagnosticGelman},
                 {kFlagDiagnosticGeweke, kDiagnosticGeweke},           {kFlagDiagnosticRaftery, kDiagnosticRaftery},
                 {kFlagDiagnosticHeidelberger, kDiagnosticHeidelberger}, {kFlagDiagnosticEss, kDiagnosticEss},
                 {kFlagDiagnosticMcse, kDiagnosticMcError}};
    // The table ties each option flag to its result bit; a new diagnostic needs an entry here and
    // also a place in the set for ALL above.
    for (const auto& kind : kinds)
      if (given(node, kind.flag)) bits |= kind.bit;
  }
  if ((bits & kDiagnosticAutocorrelation) != 0) {
    if (const int32_t n = slot_number_count(node, kLagListSlot); n > 0) {
      double* lags = copy_numbers(ledger, slot_numbers(node, kLagListSlot), n);
      shell_sort_doubles(lags, n);
      // The list is sorted, so the first lag is the smallest and the only one to test.
      if (lags[0] < 0) refuse_with(ledger, settings, kMessageBayesNegativeLag, lags[0]);
      bayes->lags = make_step_array<int32_t>(ledger, n);
      int32_t kept = 0;
      for (int32_t i = 0; i < n; ++i) {
        const int32_t lag = integer_value(lags[i], "LAGS=");
        // Repeats are removed after the conversion to integers, because two different numbers may
        // turn into the same lag. The list 10 1 5 5 is sorted to 1 5 5 10 and stored as 1 5 10
        // with a lag_count of 3.
        if (kept == 0 || lag > bayes->lags[kept - 1]) bayes->lags[kept++] = lag;
      }
      bayes->lag_count = kept;
    }
  }
  // Covers both a missing LAGS= list and a run without autocorrelation diagnostics.
  if (bayes->lag_count == 0) {
    bayes->lags = make_step_array<int32_t>(ledger, 4);
    std::copy_n(kDefaultLags, 4, bayes->lags);
    bayes->lag_count = 4;
  }
  bayes->gelman_chains = kDefaultGelmanChains;
  bayes->gelman_alpha = settings->alpha;
  if ((bits & kDiagnosticGelman) != 0) {
    if (settings->random_spec != nullptr) {
      host_write_message(kCatalogueProcedure, kMessageBayesGelmanWithRandom);
      // The Gelman diagnostic is dropped with a message and the others stay. The bit has to be
      // cleared here because diag_bits is stored only at the end.
      bits &= ~kDiagnosticGelman;
    } else {
      const double chains = slot_number(node, kNchainSlot, kDefaultGelmanChains);
      // The diagnostic compares chains with one another, so fewer than two leave nothing to
      // compare.
      if (chains < 2) refuse_with(ledger, settings, kMessageBayesGelmanChains, chains);
      bayes->gelman_chains = integer_value(chains, "NCHAIN=");
      bayes->gelman_alpha = slot_number(node, kGelmanAlphaSlot, settings->alpha);
      if (bayes->gelman_alpha == 0 || bayes->gelman_alpha == 1) refuse_with(ledger, settings, kMessageBayesGelmanAlpha);
    }
  }
  // Both ends are excluded, and a NaN fails as well because its comparisons are false.
  const auto inside = [](double v) { return v > 0 && v < 1; };
  bayes->geweke_frac1 = slot_number(node, kGewekeFrac1Slot, 0.1);
  bayes->geweke_frac2 = slot_number(node, kGewekeFrac2Slot, 0.5);
  if ((bits & kDiagnosticGeweke) != 0) {
    const double f1 = bayes->geweke_frac1, f2 = bayes->geweke_frac2;
    if (!inside(f1)) refuse_with(ledger, settings, kMessageBayesGewekeFrac1, f1, f2);
    if (!inside(f2)) refuse_with(ledger, settings, kMessageBayesGewekeFrac2, f1, f2);
    if (f2 <= f1) refuse_with(ledger, settings, kMessageBayesGewekeOrder, f1, f2);
  }
  bayes->raftery_quantile = slot_number(node, kRafteryQuantileSlot, 0.025);
  bayes->raftery_accuracy = slot_number(node, kRafteryAccuracySlot, 0.005);
  bayes->raftery_probability = slot_number(node, kRafteryProbabilitySlot, 0.95);
  bayes->raftery_epsilon = slot_number(node, kRafteryEpsilonSlot, 0.001);
  // The quantile, the probability and the tolerance epsilon must lie strictly between 0 and 1,
  // while the accuracy only has to be positive.
  if ((bits & kDiagnosticRaftery) != 0) {
    if (!inside(bayes->raftery_quantile))
      refuse_with(ledger, settings, kMessageBayesRafteryQuantile, bayes->raftery_quantile);
    if (!(bayes->raftery_accuracy > 0))
      refuse_with(ledger, settings, kMessageBayesRafteryAccuracy, bayes->raftery_accuracy);
    if (!inside(bayes->raftery_probability))
      refuse_with(ledger, settings, kMessageBayesRafteryProbability, bayes->raftery_probability);
    if (!inside(bayes->raftery_epsilon))
      refuse_with(ledger, settings, kMessageBayesRafteryEpsilon, bayes->raftery_epsilon);
  }
  // Both significance levels follow the step's alpha unless given, so changing the step's alpha
  // also changes these tests.
  bayes->heidel_salpha = slot_number(node, kHeidelSalphaSlot, settings->alpha);
  bayes->heidel_halpha = slot_number(node, kHeidelHalphaSlot, settings->alpha);
  bayes->heidel_eps = slot_number(node, kHeidelEpsSlot, 0.1);
  if ((bits & kDiagnosticHeidelberger) != 0) {
    if (!inside(bayes->heidel_salpha)) refuse_with(ledger, settings, kMessageBayesHeidelSalpha, bayes->heidel_salpha);
    if (!inside(bayes->heidel_halpha)) refuse_with(ledger, settings, kMessageBayesHeidelHalpha, bayes->heidel_halpha);
    if (!(bayes->heidel_eps > 0)) refuse_with(ledger, settings, kMessageBayesHeidelEps, bayes->heidel_eps);
  }
  // Stored last, after the Gelman bit may have been cleared and the checks of the requested
  // diagnostics have passed.
  bayes->diag_bits = bits;
}

// Needs alpha_count and percentile_count, so read_statistic_lists has to run first.
void read_statistics(BayesSettings* bayes, const StatementNode* node) {
  const bool all = given(node, kFlagStatisticsAll), list = given(node, kFlagStatisticList);
  // The brief set grows with what the user asked for: two distinct alphas add the intervals, and a
  // PERCENT= list adds the summary. The slot is consulted as well because percentile_count is
  // already 3 from the default percentiles and would otherwise add the summary every time.
  const int32_t brief = kStatisticBrief | (bayes->alpha_count > 1 ? kStatisticInterval : 0) |
                        (bayes->percentile_count > 0 && slot_number_count(node, kPercentListSlot) > 0
                             ? kStatisticSummary
                             : 0);
  if (given(node, kFlagStatisticsNone)) {
    if (all || list) host_write_message(kCatalogueProcedure, kMessageBayesStatisticsNone);
    // Unlike the diagnostics, NONE stores an explicit zero here.
    bayes->stat_bits = 0;
    return;
  }
  if (all) {
    bayes->stat_bits = kStatisticSummary | kStatisticInterval | kStatisticCorrelation | kStatisticCovariance;
  } else if (list) {
    int32_t bits = 0;
    // The brief set may be combined with other listed statistics; the bits simply accumulate.
    if (given(node, kFlagStatisticBriefFlag)) bits |= brief;
    if (given(node, kFlagStatisticSummaryFlag)) bits |= kStatisticSummary;
    if (given(node, kFlagStatisticInterval)) bits |= kStatisticInterval;
    if (given(node, kFlagStatisticCorr)) bits |= kStatisticCorrelation;
    if (given(node, kFlagStatisticCov)) bits |= kStatisticCovariance;
    bayes->stat_bits = bits;
  } else {
    bayes->stat_bits = brief;
  }
}

void read_plots(StepSettings* settings, OutputSetup* output, BayesSettings* bayes, const StatementNode* node) {
  // Stored before the early returns below, so the lag limit is set even when no plots are drawn.
  bayes->max_plot_lag = integer_option(node, kPlotLagSlot, kDefaultPlotLag, "LAGS=");
  // NONE on either the step or this statement wins and leaves plot_bits untouched.
  if ((settings->plot_request & kPlotNone) != 0 || given(node, kFlagPlotsNone)) return;
  int32_t bits = 0;
  if (given(node, kFlagPlotsAll)) {
    bits = kPlotDefaultBits;
  } else {
    if (given(node, kFlagPlotTrace)) bits |= kBayesPlotTrace;
    if (given(node, kFlagPlotDensity)) bits |= kBayesPlotDensity;
    if (given(node, kFlagPlotAutocorr)) bits |= kBayesPlotAutocorrelation;
  }
  // Records whether the user asked for plots, either by kind or just by giving the option. It only
  // decides whether disabled graphics deserve a message.
  const bool requested = bits != 0 || given(node, kFlagPlotsGiven);
  // The state is 0 while undecided, 1 for enabled and -1 for disabled. The output system is asked
  // once and the answer stays in the step settings for later use. With printing turned off it is
  // not asked, and the state stays 0.
  if (settings->graphics_state == 0 && !settings->noprint) settings->graphics_state = graphics_enabled(output) ? 1 : -1;
  if (settings->graphics_state != 1) {
    // Silent when the state is 0, and silent when the plots would only have been drawn by default.
    if (requested && settings->graphics_state == -1) host_write_message(kCatalogueProcedure, kMessageGraphicsDisabled);
    return;
  }
  // Applies the default kinds even when the statement does not mention plots. The layout bits are
  // added only after this test, since a layout bit set earlier would make bits nonzero and leave
  // no kind to draw.
  if (bits == 0) bits = kPlotDefaultBits;
  if (given(node, kFlagPlotUnpack)) bits |= kBayesPlotUnpack;
  if (given(node, kFlagPlotGroupByType)) bits |= kBayesPlotGroupByType;
  if (given(node, kFlagPlotSmooth)) bits |= kBayesPlotSmooth;
  if (given(node, kFlagPlotFringe)) bits |= kBayesPlotFringe;
  bayes->plot_bits = bits;
}

// A hazard prior with a shape and an inverse scale, one giving both.
void read_shape_and_iscale(StepLedger* ledger, StepSettings* settings, HazardPriorSpec* prior,
                           const StatementNode* node) {
  // Both GAMMA and ARGAMMA come here when they have no INPUT= data set.
  const bool shape = given(node, kFlagHazardShape), iscale = given(node, kFlagHazardIscale);
  prior->shape = prior->iscale = kDefaultGammaParameter;
  if (shape)
    prior->shape =
        positive_value(ledger, settings, node, kShapeSlot, kDefaultGammaParameter, kMessageBayesShapeNotPositive);
  if (iscale)
    prior->iscale =
        positive_value(ledger, settings, node, kIscaleSlot, kDefaultGammaParameter, kMessageBayesIscaleNotPositive);
  // Mirrors a single given value to the other field: a shape of 0.5 alone gives shape 0.5 and
  // inverse scale 0.5. With both or neither given, nothing changes here.
  if (shape && !iscale) prior->iscale = prior->shape;
  if (iscale && !shape) prior->shape = prior->iscale;
}

// Chooses one prior type by precedence: GAMMA first, then ARGAMMA, then UNIFORM, and the improper
// prior when none of them is given. For the first two, an INPUT= data set outranks parameters
// written in the statement.
HazardPriorSpec* read_hazard_prior(StepLedger* ledger, StepSettings* settings, const StatementNode* node) {
  auto* prior = make_step_record<HazardPriorSpec>(ledger);
  void* input = slot_data_set(node, kGammaInputSlot);
  if (given(node, kFlagHazardGamma)) {
    if (input != nullptr) {
      prior->type = kHazardGammaInput;
      prior->input_data = input;
    } else if (given(node, kFlagHazardRelshape)) {
      prior->type = kHazardGammaRelshape;
      prior->shape = positive_value(ledger, settings, node, kRelshapeSlot, kDefaultGammaParameter,
                                    kMessageBayesRelshapeNotPositive);
    } else {
      prior->type = kHazardGamma;
      read_shape_and_iscale(ledger, settings, prior, node);
    }
  } else if (given(node, kFlagHazardArgamma)) {
    if (input != nullptr) {
      prior->type = kHazardArgammaInput;
      prior->input_data = input;
    } else {
      prior->type = kHazardArgamma;
      read_shape_and_iscale(ledger, settings, prior, node);
    }
  } else {
    // Neither of these types takes parameters, so no other field is set.
    prior->type = given(node, kFlagHazardUniform) ? kHazardUniform : kHazardImproper;
  }
  return prior;
}

// PRIOR=NORMAL of the log-hazard and spline baselines.
void read_normal_kind(StepLedger* ledger, StepSettings* settings, HazardPriorSpec* prior, const StatementNode* node) {
  // Same precedence as for the coefficients: data set, then relative variance, then variance.
  if (void* input = slot_data_set(node, kLoghazInputSlot)) {
    prior->normal_kind = kNormalInput;
    prior->input_data = input;
  } else if (given(node, kFlagLoghazRelvar)) {
    prior->normal_kind = kNormalRelvar;
    // For a normal prior the shape field carries the relative variance or the variance, and
    // normal_kind tells a reader which of the two it is.
    prior->shape =
        positive_value(ledger, settings, node, kLoghazRelvarSlot, kDefaultVariance, kMessageBayesRelvarNotPositive);
  } else {
    prior->normal_kind = kNormalVar;
    prior->shape = given(node, kFlagLoghazVar) ? positive_value(ledger, settings, node, kLoghazVarSlot,
                                                                kDefaultVariance, kMessageBayesVarNotPositive)
                                               : kDefaultVariance;
  }
}

// INTERVAL=: sorted boundaries, one interval from 0 to the first and one
// from each distinct boundary on.
void read_interval_list(StepLedger* ledger, StepSettings* settings, BayesSettings* bayes, const StatementNode* node) {
  // The caller guarantees at least one boundary, which the reads of bounds[0] below depend on.
  const int32_t n = slot_number_count(node, kIntervalListSlot);
  double* bounds = copy_numbers(ledger, slot_numbers(node, kIntervalListSlot), n);
  shell_sort_doubles(bounds, n);
  if (bounds[0] < 0) refuse_with(ledger, settings, kMessageBayesNegativeBoundary);
  const int32_t distinct = unique_sorted_doubles(bounds, n);
  // The first interval has to start at 0, so one is added unless 0 is listed. The list 3 1 3 has
  // two distinct boundaries and gives three intervals starting at 0, 1 and 3; the list 0 2 gives
  // two, starting at 0 and 2.
  const int32_t count = distinct + (bounds[0] != 0 ? 1 : 0);
  bayes->intervals = make_step_array<IntervalRecord>(ledger, count);
  int32_t k = 0;
  if (bounds[0] != 0) bayes->intervals[k++].interval_start = 0;
  for (int32_t i = 0; i < distinct; ++i) bayes->intervals[k++].interval_start = bounds[i];
  // Holds only the boundaries as given, without an added 0, so it can be one entry shorter than
  // interval_count.
  bayes->interval_list = bounds;
  bayes->interval_count = count;
  bayes->explicit_intervals = 1;
  // The list wins over N=, and the message says that both were given.
  if (slot_present(node, kIntervalCountSlot)) host_write_message(kCatalogueProcedure, kMessageBayesIntervalsAndN);
}

// Has to follow read_coefficient_prior, whose joint_hazard_input decides whether the log-hazard
// form gets a prior record of its own.
void read_piecewise(StepLedger* ledger, StepSettings* settings, BayesSettings* bayes, const StatementNode* node) {
  if (given(node, kFlagSpline)) refuse_with(ledger, settings, kMessageBayesPiecewiseWithSpline);
  if (settings->random_spec != nullptr) refuse_with(ledger, settings, kMessageBayesPiecewiseWithRandom);
  // The hazard form always gets a prior record, at least an improper one. The log-hazard form gets
  // one only for a prior that is neither uniform nor shared with the coefficients.
  if (given(node, kFlagPiecewiseHazard)) {
    if (given(node, kFlagPiecewiseLoghazard)) refuse_with(ledger, settings, kMessageBayesHazardAndLoghazard);
    bayes->hazard_prior = read_hazard_prior(ledger, settings, node);
  } else {
    bayes->log_hazard = 1;
    if (given(node, kFlagLoghazPrior) && bayes->coeff_prior.joint_hazard_input != 1 &&
        !given(node, kFlagLoghazUniform)) {
      auto* prior = make_step_record<HazardPriorSpec>(ledger);
      // The type stays the log-uniform one even when a normal prior is read next; the normal prior
      // shows in normal_kind.
      prior->type = kHazardLogUniform;
      if (given(node, kFlagLoghazNormal)) read_normal_kind(ledger, settings, prior, node);
      bayes->hazard_prior = prior;
    }
  }
  if (slot_number_count(node, kIntervalListSlot) > 0)
    read_interval_list(ledger, settings, bayes, node);
  else
    bayes->interval_count = integer_option(node, kIntervalCountSlot, kDefaultIntervalCount, "N=");
}

// Also depends on read_coefficient_prior, through joint_spline_input.
void read_spline(StepLedger* ledger, StepSettings* settings, BayesSettings* bayes, const StatementNode* node) {
  if (settings->random_spec != nullptr) refuse_with(ledger, settings, kMessageBayesSplineWithRandom);
  if (const int32_t n = slot_number_count(node, kKnotsSlot); n > 0) {
    const double* knots = slot_numbers(node, kKnotsSlot);
    // Knots are not sorted for the user, unlike interval boundaries: they have to be positive, at
    // least two, and strictly ascending as written. Since the first is positive and each is larger
    // than the one before, all of them are positive.
    if (n < 2 || !(knots[0] > 0)) refuse_with(ledger, settings, kMessageBayesKnotsInvalid);
    for (int32_t j = 1; j < n; ++j)
      if (!(knots[j] > knots[j - 1])) refuse_with(ledger, settings, kMessageBayesKnotsInvalid);
    bayes->knots = copy_numbers(ledger, knots, n);
    // One less than the number of knots, so 5 knots give 4. Without knots the count comes from DF=
    // instead, with 2 as the default.
    bayes->spline_count = n - 1;
  } else {
    bayes->spline_count = integer_option(node, kSplineDfSlot, kDefaultSplineCount, "DF=");
  }
  // An INPUT= data set shared with the coefficient prior is read as theirs.
  if (given(node, kFlagLoghazNormal) && bayes->coeff_prior.joint_spline_input != 1) {
    auto* prior = make_step_record<HazardPriorSpec>(ledger);
    read_normal_kind(ledger, settings, prior, node);
    bayes->hazard_prior = prior;
  }
}

}  // namespace

// Expects settings->bayes to exist already. The order of the calls matters: the sampler is settled
// before the coefficient prior, the alpha and percentile lists before the statistics, and the
// coefficient prior before the baselines. A refusal in any reader ends the step at once, so only
// the first error is reported.
void apply_bayes_options(StepLedger* ledger, StepSettings* settings, FitState* fit, OutputSetup* output,
                         StatementNode* node) {
  BayesSettings* bayes = settings->bayes;
  bayes->initial_data = slot_data_set(node, kInitialSlot);
  bayes->outpost_data = slot_data_set(node, kOutpostSlot);
  // Registered only when OUTPOST= was given, and only after the field was filled, because the
  // field's address is handed over.
  if (bayes->outpost_data != nullptr) register_posterior_data(output, bayes);
  read_sizes(ledger, settings, bayes, node);
  read_statistic_lists(ledger, settings, bayes, node);
  read_sampler(ledger, settings, bayes, node);
  read_abscissae(ledger, settings, bayes, node);
  bayes->option_bytes[kOptionSanityCheck] = given(node, kFlagSanityCheck) ? 1 : 0;
  bayes->option_bytes[kOptionPrintPosterior] = given(node, kFlagPrintPosterior) ? 1 : 0;
  bayes->option_bytes[kOptionEvalCounts] = given(node, kFlagEvalCounts) ? 1 : 0;
  bayes->option_bytes[kOptionAllChains] = given(node, kFlagAllChains) ? 1 : 0;
  bayes->testby_flag = given(node, kFlagTestBy) ? 1 : 0;
  if (settings->random_spec != nullptr) read_dispersion_prior(ledger, bayes, node);
  read_coefficient_prior(ledger, settings, fit, bayes, node);
  read_diagnostics(ledger, settings, bayes, node);
  read_statistics(bayes, node);
  read_plots(settings, output, bayes, node);
  // The piecewise branch is tested first, so a statement with both baselines reaches
  // read_piecewise, which refuses the combination. Swapping the branches would let it pass as a
  // spline.
  if (given(node, kFlagPiecewise))
    read_piecewise(ledger, settings, bayes, node);
  else if (given(node, kFlagSpline))
    read_spline(ledger, settings, bayes, node);
}
