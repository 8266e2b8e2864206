/*
 * Computes the cumulative incidence F(t) = 1 - exp(-r Lambda0(t)) of one covariate set in one
 * stratum, with standard errors and limits found by simulation. prepare decides once whether
 * limits are formed and allocates arrays that fit the largest stratum. start then loads a stratum
 * and a covariate set, builds prefix sums over event and censoring times, and runs the draws, each
 * adding a squared deviation per event time to squares_. fill finally writes the row of one event
 * time; it carries Lambda0 forward in lambda0_, so it must be called once per event time, in
 * ascending order, after start.
 */
#include "survival/cumulative_incidence.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "dataprep/group_arrays.h"
#include "dataprep/preparation_messages.h"
#include "dataprep/risk_set_records.h"
#include "dataprep/stratum_reader.h"
#include "distributions.h"
#include "fit/risk_set_block_rows.h"
#include "frontend/ground/completion_code.h"
#include "frontend/ground/event_time_table.h"
#include "frontend/ground/statistic_requests.h"
#include "host/host_entries.h"
#include "missing_values.h"
#include "numeric/vector_kernels.h"
#include "rng/random_stream.h"
#include "special_functions.h"
#include "survival/competing_stratum_terms.h"
#include "survival/covariate_set_curves.h"
#include "survival/packed_lower_products.h"
#include "survival/survival_messages.h"
#include "trap_exp_pow.h"

namespace {

// Record status codes are compared with these after their sign is dropped.
constexpr int32_t kEventCode = 1;
constexpr int32_t kCompetingCode = 3;
constexpr int32_t kClosingCensoredCode = 2;
// Below this survival the LOGLOG factor -s / (F log F) is taken as 1: F is
// then so near 1 that log F loses every digit.
constexpr double kLogLogSurvivalFloor = 1e-10;
// Below this -log F the LOGLOG transform is the tangent of log at it:
// log(y) ~ y 1e10 + log(1e-10) - 1.
constexpr double kLogLogTangentPoint = 1e-10;
constexpr double kLogLogTangentIntercept = -24.025850929940457;

// Counts the values at or before t by bisection; the values must ascend, and stride is in doubles.
// For times 2, 5, 9 a t of 5 gives 2 and a t of 1 gives 0. The count also serves as an index into
// the prefix sums, whose entry n covers the first n times.
int32_t count_through(const double* values, int32_t count, int32_t stride, double t) {
  int32_t lo = 0, hi = count;
  while (lo < hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    if (values[static_cast<int64_t>(mid) * stride] <= t)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

// The buckets of one draw's sums by event-time index (`by_time_`) and by
// censoring-time index (`by_censoring_`), W the record's multiplier:
enum TimeBucket : int32_t {
  kEventTerms = 0,    // W / S0(T) of the events, at their exit index
  kExitMass,          // W w at the exit index
  kExitMassSquared,   // W w A(exit index), A the prefix of d / S0^2
  kEntryMass,         // the same at the entry index
  kEntryMassSquared,
  kCompetingMass,     // W w / G of the competing events at their exit index
  kCompetingWeighted, // W w / G B(exit index), B the prefix of G d / S0^2
  kTimeBuckets
};
enum CensoringBucket : int32_t {
  kExitCount = 0,     // W at the censoring index of the exit
  kExitFirstSum,      // W P0(index), P0 the prefix of c C / n^2
  kExitSecondSum,     // W P1(index), P1 the prefix of c C B(u) / n^2
  kEntryCount,        // the same at the entry's censoring index
  kEntryFirstSum,
  kEntrySecondSum,
  kOwnFirst,          // W C / n at the own censoring time
  kOwnSecond,         // W C B(u) / n there
  kCensoringBuckets
};

}  // namespace

// The random stream is the one resource released here; the work arrays come from GroupArrays.
CumulativeIncidence::~CumulativeIncidence() { free_random_stream(stream_); }

// An excluded stratum, or one without competing terms, counts as having no event times, which also
// keeps it out of the array sizes.
int32_t CumulativeIncidence::time_count(const StratumNode* stratum) {
  return stratum->excluded || stratum->competing_terms == nullptr ? 0 : stratum->competing_terms->times;
}

double CumulativeIncidence::time(int32_t k) const { return terms_->row(k)[kEventRowTime]; }

// Limits are formed when a standard error or a limit is asked for, in
// BASELINE OUT= or in the graphs, and the fit's variance allows them.
bool CumulativeIncidence::prepare() {
  // h_ is needed even without limits to be allocated, but a return of true does not mean that
  // limits exist: limits_ tells that. False is returned only when an allocation or the random
  // stream fails.
  p_ = data_->param_count;
  GroupArrays arrays(ledger_);
  h_ = arrays.make<double>(std::max(p_, 1), "the cumulative incidence curves");
  if (h_ == nullptr) return false;
  const bool plotted_limits = (settings_->plot_request & kPlotCumulativeIncidence) != 0 &&
                              (settings_->plot_request & kPlotPointwiseLimits) != 0 &&
                              settings_->plot_request > kPlotNone;
  const bool wanted = (settings_->baseline_cif_family & ~kFamilyValue) != 0 || plotted_limits;
  if (!wanted || fit_->cr_variance_unusable) return true;
  if (settings_->notruncate) {
    // Fractional frequencies have no count of replicates to draw for.
    if (ledger_->by_group_number == 1) host_write_message(kCatalogueProcedure, kMessageCifLimitsWithNotruncate);
    return true;
  }
  if (risk_set_record_layout(settings_, design_, data_).stored_values) {
    if (ledger_->by_group_number == 1) host_write_message(kCatalogueProcedure, kMessageCifLimitsWithTimeProgram);
    return true;
  }
  // Set only after every test above has passed; start and fill read it to skip all work on limits.
  limits_ = true;
  return allocate_limits();
}

bool CumulativeIncidence::allocate_limits() {
  // The maxima start at 1 so that no array is requested with length 0, and they are taken over the
  // strata separately because the arrays are reused from one stratum to the next.
  int32_t records = 1, times = 1, censorings = 1, subjects = 1;
  for (const StratumNode* s = data_->strata_list; s != nullptr; s = s->next()) {
    if (time_count(s) == 0) continue;
    records = std::max(records, s->record_count);
    times = std::max(times, s->competing_terms->times);
    censorings = std::max(censorings, s->event_time_count);
    subjects = std::max(subjects, s->competing_terms->subject_count);
  }
  GroupArrays arrays(ledger_);
  const char* name = "the limits of the cumulative incidence";
  const double p = std::max(p_, 1);
  draws_ = std::max(settings_->baseline_replications, 1);
  // One block holds four arrays: V h_j for each event time, factor_, squares_ and estimates_term_.
  // With 10 times and p = 2 that is 20 + 10 + 10 + 2 = 42 doubles. The size is computed in double,
  // so the product cannot overflow an int32_t.
  vh_ = arrays.make<double>(times * p + 2.0 * times + p, name);
  squared_ = arrays.make<double>(2.0 * (times + 1), name);
  competing_mass_ = arrays.make<double>(3.0 * censorings + 2, name);
  first_time_at_ = arrays.make<int32_t>(censorings + 1.0 + times, name);
  exit_ = arrays.make<double>(7.0 * records, name);
  kind_ = arrays.make<int32_t>(6.0 * records, name);
  subject_multiplier_ = arrays.make<double>(subjects, name);
  by_time_ = arrays.make<double>(static_cast<double>(kTimeBuckets) * (times + 1), name);
  by_censoring_ = arrays.make<double>(static_cast<double>(kCensoringBuckets) * (censorings + 1), name);
  if (arrays.failed()) return false;
  // The pointers below cut the blocks into their parts, so each offset must agree with the sizes
  // requested above. The prefix arrays take one element more than there are times, for the empty
  // sum at index 0.
  factor_ = vh_ + static_cast<int64_t>(times) * p_;
  squares_ = factor_ + times;
  estimates_term_ = squares_ + times;
  weighted_squared_ = squared_ + times + 1;
  mass_sums_ = competing_mass_ + censorings;
  mass_time_sums_ = mass_sums_ + censorings + 1;
  censorings_to_time_ = first_time_at_ + censorings + 1;
  weight_ = exit_ + records;
  freq_ = weight_ + records;
  risk_ = freq_ + records;
  censoring_weight_ = risk_ + records;
  event_term_ = censoring_weight_ + records;
  record_multiplier_ = event_term_ + records;
  times_to_exit_ = kind_ + records;
  times_to_entry_ = times_to_exit_ + records;
  censorings_to_exit_ = times_to_entry_ + records;
  censorings_to_entry_ = censorings_to_exit_ + records;
  own_censoring_ = censorings_to_entry_ + records;
  // No stream is created in this case; with a null stream_ draw_multiplier returns the replicate
  // count itself instead of a random sum.
  if (settings_->baseline_flag_c) return true;
  stream_ = create_random_stream(static_cast<uint64_t>(settings_->baseline_seed));
  if (stream_ == nullptr) {
    host_write_message(kCatalogueProcedure, kMessageGroupArrayRefused, name);
    raise_completion_code(ledger_, kCodeGroupMemory);
    return false;
  }
  return true;
}

void CumulativeIncidence::start(const StratumNode* stratum, const double* x) {
  terms_ = stratum->competing_terms;
  x_ = x;
  // r_ is the relative risk exp(x'b) of the covariate set, with the offset value stored right
  // after the p values of x.
  r_ = trap_exp(dot_product(x, fit_->beta, p_) + (settings_->has_offset ? x[p_] : 0.0));
  lambda0_ = 0;
  if (!limits_) return;
  const int32_t times = terms_->times;
  // Both prefix sums run over d / S0^2, the second weighted by the censoring survival G. Entry k +
  // 1 includes event time k, so a value from count_through indexes them directly.
  squared_[0] = weighted_squared_[0] = 0;
  for (int32_t k = 0; k < times; ++k) {
    const double* row = terms_->row(k);
    const double a = row[kEventRowEvents] * row[kEventRowInverseRiskSum] * row[kEventRowInverseRiskSum];
    squared_[k + 1] = squared_[k] + a;
    weighted_squared_[k + 1] = weighted_squared_[k] + row[kEventRowCensoring] * a;
  }
  censoring_ = stratum->censoring_times;
  censoring_count_ = stratum->event_time_count;
  // The order matters: build_censoring_sums needs the loaded records and weighted_squared_,
  // prepare_curve_terms uses estimates_term_ as scratch space, and add_draw reads what all of them
  // leave behind.
  load_records(stratum);
  build_censoring_sums();
  prepare_curve_terms();
  // The squares are cleared for each stratum and covariate set, as add_draw only adds to them.
  std::fill(squares_, squares_ + times, 0.0);
  for (int32_t b = 0; b < draws_; ++b) add_draw();
}

void CumulativeIncidence::load_records(const StratumNode* stratum) {
  const RiskSetRecord layout = risk_set_record_layout(settings_, design_, data_);
  StratumReader reader{};
  begin_stratum_records(&reader, data_, bayes_run_, stratum, layout);
  records_ = stratum->record_count;
  const double* event_times = terms_->rows + kEventRowTime;
  const double* censoring_times = &censoring_->time;
  constexpr int32_t kCensoringStride = sizeof(CensoringTime) / sizeof(double);
  for (int32_t i = 0; i < records_; ++i) {
    const double* rec = next_stratum_record(&reader);
    const double t = rec[layout.exit_time];
    // A record without an entry time gets the lowest double, so its entry index is 0 and it is at
    // risk from the start.
    const double entry = layout.entry_time >= 0 ? rec[layout.entry_time] : -kLargestDouble;
    const int32_t code = std::abs(record_status(layout, rec));
    // When the stratum carries its own censoring flags they decide, by record index; otherwise the
    // status code does.
    const bool censored = stratum->final_censorings != nullptr ? stratum->final_censorings[i] != 0
                                                                 : code == 0 || code == kClosingCensoredCode;
    exit_[i] = t;
    weight_[i] = record_weight(layout, rec);
    freq_[i] = record_freq(layout, rec);
    risk_[i] = capped_risk_score(record_offset_value(layout, rec) + dot_product(rec + layout.values, fit_->beta, p_));
    censoring_weight_[i] = record_censoring_weight(layout, rec);
    // Codes other than the event and competing ones collapse to 0, as only the competing kind is
    // tested later.
    kind_[i] = code == kEventCode || code == kCompetingCode ? code : 0;
    const int32_t to_exit = count_through(event_times, terms_->times, terms_->width, t);
    const int32_t to_entry = count_through(event_times, terms_->times, terms_->width, entry);
    times_to_exit_[i] = to_exit;
    times_to_entry_[i] = to_entry;
    // Nonzero only for an event whose exit time is exactly one of the stratum's event times and
    // lies after its entry. The test to_exit > to_entry also guarantees to_exit >= 1, so the index
    // to_exit - 1 is valid.
    event_term_[i] = code == kEventCode && to_exit > to_entry && time(to_exit - 1) == t
                         ? terms_->row(to_exit - 1)[kEventRowInverseRiskSum]
                         : 0.0;
    const int32_t censor_exit = count_through(censoring_times, censoring_count_, kCensoringStride, t);
    censorings_to_exit_[i] = censor_exit;
    censorings_to_entry_[i] = count_through(censoring_times, censoring_count_, kCensoringStride, entry);
    // The position, counted from 0, of the censoring time equal to the record's own exit, or -1
    // when the record is not censored or no such time is listed.
    own_censoring_[i] = censored && censor_exit > 0 && censoring_[censor_exit - 1].time == t ? censor_exit - 1 : -1;
  }
}

// C(u) = sum over competing records with T < u of f v w / G, over the
// records in ascending time (they are stored descending).
void CumulativeIncidence::build_censoring_sums() {
  // i is kept between censoring times, so each record is visited at most once; this relies on the
  // records being stored in descending exit time and the censoring times ascending.
  double mass = 0;
  int32_t i = records_ - 1;
  mass_sums_[0] = mass_time_sums_[0] = 0;
  const double* event_times = terms_->rows + kEventRowTime;
  for (int32_t m = 0; m < censoring_count_; ++m) {
    const CensoringTime& c = censoring_[m];
    // The strict comparison leaves out competing records that exit exactly at the censoring time.
    for (; i >= 0 && exit_[i] < c.time; --i)
      if (kind_[i] == kCompetingCode) mass += freq_[i] * weight_[i] * risk_[i] / censoring_weight_[i];
    competing_mass_[m] = mass;
    // Searching just below the censoring time counts the event times strictly before it: with
    // event times 2, 5, 9 and a censoring time of 5 the result is 1, not 2.
    first_time_at_[m] =
        count_through(event_times, terms_->times, terms_->width, std::nextafter(c.time, -kLargestDouble));
    const double scale = c.censored * mass / (c.at_risk * c.at_risk);
    // The two prefixes let a sum over censoring times of scale x (B(t) - B(u)) be formed later as
    // B(t) P0 - P1, without a loop over the censoring times for each record.
    mass_sums_[m + 1] = mass_sums_[m] + scale;
    mass_time_sums_[m + 1] = mass_time_sums_[m] + scale * weighted_squared_[first_time_at_[m]];
  }
}

// Per event time of the curve: V h_j and the transform's derivative a_j
// (not a number where the curve is 0 and no limits are formed).
void CumulativeIncidence::prepare_curve_terms() {
  double lambda0 = 0;
  std::fill(h_, h_ + p_, 0.0);
  double* integral = estimates_term_;  // used as work here
  std::fill(integral, integral + p_, 0.0);
  for (int32_t k = 0; k < terms_->times; ++k) {
    const double* event = terms_->row(k);
    const double step = event[kEventRowEvents] * event[kEventRowInverseRiskSum];
    lambda0 += step;
    fp_safe_axpy(integral, event + kEventRowMean, p_, step);
    // h_j is the gradient of r Lambda0(t_j) in the estimates: r (Lambda0 x - integral), the
    // integral being the sum of the risk sets' mean rows times d / S0.
    for (int32_t j = 0; j < p_; ++j) h_[j] = r_ * (lambda0 * x_[j] - integral[j]);
    multiply_packed_symmetric(fit_->model_covariance, h_, p_, vh_ + static_cast<int64_t>(k) * p_);
    const double cif = -expm1_safe(-r_ * lambda0);
    const double survival = trap_exp(-r_ * lambda0);
    // The factor carries an error of the cumulative hazard over to the scale of the limits. For F
    // = 0.5 it is 0.5 for LINEAR, 0.5 / 0.5 = 1 for LOG and 0.5 / (0.5 x 0.693) = 1.44 for LOGLOG.
    // Its sign does not matter, since fill takes the absolute value.
    double a = survival;
    if (settings_->baseline_cltype == 1) a = survival / cif;
    if (settings_->baseline_cltype == 2) a = survival < kLogLogSurvivalFloor ? 1.0 : -survival / (cif * std::log(cif));
    factor_[k] = cif > 0 ? a : std::numeric_limits<double>::quiet_NaN();
    // The number of censoring times at or before this event time, which tells add_draw how far to
    // advance its censoring sums.
    censorings_to_time_[k] =
        count_through(&censoring_->time, censoring_count_, sizeof(CensoringTime) / sizeof(double), time(k));
  }
}

// The sum of `replicates` multipliers of one draw.
double CumulativeIncidence::draw_multiplier(int32_t replicates) {
  if (stream_ == nullptr) return replicates;
  double sum = 0;
  // Each replicate takes one normal variate, so a record of frequency 3 has a multiplier of
  // variance 3, like three separate records. The order of the calls fixes which variates a record
  // receives.
  for (int32_t c = 0; c < replicates; ++c) sum += normal_variates(stream_);
  return sum;
}

// One draw b: the records' multipliers, their sums by index, then
// D_b(t_j) at every event time from running prefix sums.
void CumulativeIncidence::add_draw() {
  const int32_t times = terms_->times;
  // The buckets have times + 1 places because an index is a count: place 0 takes records that exit
  // or enter before the first time.
  std::fill(by_time_, by_time_ + static_cast<int64_t>(kTimeBuckets) * (times + 1), 0.0);
  std::fill(by_censoring_, by_censoring_ + static_cast<int64_t>(kCensoringBuckets) * (censoring_count_ + 1), 0.0);
  std::fill(estimates_term_, estimates_term_ + p_, 0.0);
  const int32_t subjects = terms_->subject_count;
  if (subjects > 0) {
    for (int32_t s = 0; s < subjects; ++s) {
      // One variate is shared by all records of a subject, which keeps their dependence in the
      // variance. The subject's residual sum already includes the weights, so it is multiplied by
      // the variate alone.
      subject_multiplier_[s] = draw_multiplier(1);
      fp_safe_axpy(estimates_term_, terms_->subject_residuals + static_cast<int64_t>(s) * p_, p_,
                   subject_multiplier_[s]);
    }
    for (int32_t i = 0; i < records_; ++i)
      record_multiplier_[i] = subject_multiplier_[terms_->record_subjects[i]] * freq_[i] * weight_[i];
  } else {
    for (int32_t i = 0; i < records_; ++i) {
      // Here the multiplier includes the record's weight, because the residuals are stored
      // unweighted. The frequency is cut to a whole number of replicates.
      record_multiplier_[i] = weight_[i] * draw_multiplier(static_cast<int32_t>(std::floor(freq_[i])));
      fp_safe_axpy(estimates_term_, terms_->residuals + static_cast<int64_t>(i) * p_, p_, record_multiplier_[i]);
    }
  }
  const auto time_bucket = [this, times](int32_t bucket, int32_t k) -> double& {
    return by_time_[static_cast<int64_t>(bucket) * (times + 1) + k];
  };
  const auto censoring_bucket = [this](int32_t bucket, int32_t m) -> double& {
    return by_censoring_[static_cast<int64_t>(bucket) * (censoring_count_ + 1) + m];
  };
  // The totals over all records, less a running sum up to an index, give the part of the records
  // whose index is still to come.
  double exit_total = 0, entry_total = 0, exit_count = 0, entry_count = 0;
  for (int32_t i = 0; i < records_; ++i) {
    const double m = record_multiplier_[i];
    const double mass = m * risk_[i];
    const int32_t to_exit = times_to_exit_[i], to_entry = times_to_entry_[i];
    time_bucket(kEventTerms, to_exit) += m * event_term_[i];
    time_bucket(kExitMass, to_exit) += mass;
    time_bucket(kExitMassSquared, to_exit) += mass * squared_[to_exit];
    time_bucket(kEntryMass, to_entry) += mass;
    time_bucket(kEntryMassSquared, to_entry) += mass * squared_[to_entry];
    exit_total += mass;
    entry_total += mass;
    if (kind_[i] == kCompetingCode) {
      // A competing record stays in the risk set after its exit with weight G(t) / G(T), so its
      // later part is w / G(T) x (B(t_j) - B(T)). The two buckets hold the pieces of that
      // difference.
      const double competing = mass / censoring_weight_[i];
      time_bucket(kCompetingMass, to_exit) += competing;
      time_bucket(kCompetingWeighted, to_exit) += competing * weighted_squared_[to_exit];
    }
    const int32_t c_exit = censorings_to_exit_[i], c_entry = censorings_to_entry_[i];
    censoring_bucket(kExitCount, c_exit) += m;
    censoring_bucket(kExitFirstSum, c_exit) += m * mass_sums_[c_exit];
    censoring_bucket(kExitSecondSum, c_exit) += m * mass_time_sums_[c_exit];
    censoring_bucket(kEntryCount, c_entry) += m;
    censoring_bucket(kEntryFirstSum, c_entry) += m * mass_sums_[c_entry];
    censoring_bucket(kEntrySecondSum, c_entry) += m * mass_time_sums_[c_entry];
    exit_count += m;
    entry_count += m;
    if (const int32_t own = own_censoring_[i]; own >= 0) {
      // The record's own censoring contributes C / n at that time; like the sums above it is split
      // so that B(t_j) can be applied later.
      const double q = m * competing_mass_[own] / censoring_[own].at_risk;
      censoring_bucket(kOwnFirst, own) += q;
      censoring_bucket(kOwnSecond, own) += q * weighted_squared_[first_time_at_[own]];
    }
  }
  // Running sums over the buckets up to the current index.
  double time_sums[kTimeBuckets] = {};
  double censoring_sums[kCensoringBuckets] = {};
  // The cursors only move forward, so after the records are bucketed a draw costs one pass over
  // event times and censoring times instead of a pass over the records for every event time.
  int32_t next_time = 0, next_censoring = 0, next_own = 0;
  for (int32_t j = 0; j < times; ++j) {
    const int32_t through = j + 1;
    // The bound is inclusive so that place 0 is taken in at the first event time, and place j + 1
    // holds the records whose last event time is t_j.
    for (; next_time <= through; ++next_time)
      for (int32_t b = 0; b < kTimeBuckets; ++b) time_sums[b] += time_bucket(b, next_time);
    const int32_t censorings = censorings_to_time_[j];
    for (; next_censoring <= censorings; ++next_censoring)
      for (int32_t b = kExitCount; b <= kEntrySecondSum; ++b) censoring_sums[b] += censoring_bucket(b, next_censoring);
    // The own terms are stored by position and not by count, hence the strict bound: a count of 3
    // covers positions 0 to 2.
    for (; next_own < censorings; ++next_own)
      for (int32_t b = kOwnFirst; b <= kOwnSecond; ++b) censoring_sums[b] += censoring_bucket(b, next_own);
    const double a2 = squared_[through], b2 = weighted_squared_[through];
    // psi: the events up to t_j, less the compensators up to min(T, t_j)
    // from the entry, less the competing events' weighted parts after T.
    const double at_exit = time_sums[kExitMassSquared] + a2 * (exit_total - time_sums[kExitMass]);
    const double at_entry = time_sums[kEntryMassSquared] + a2 * (entry_total - time_sums[kEntryMass]);
    const double psi = time_sums[kEventTerms] - (at_exit - at_entry) -
                       (b2 * time_sums[kCompetingMass] - time_sums[kCompetingWeighted]);
    // kappa: the censoring times from the entry to min(T, t_j), less the
    // own censoring time's term when it is not after t_j.
    const double p0 = mass_sums_[censorings], p1 = mass_time_sums_[censorings];
    const double exit_first = censoring_sums[kExitFirstSum] + p0 * (exit_count - censoring_sums[kExitCount]);
    const double entry_first = censoring_sums[kEntryFirstSum] + p0 * (entry_count - censoring_sums[kEntryCount]);
    const double exit_second = censoring_sums[kExitSecondSum] + p1 * (exit_count - censoring_sums[kExitCount]);
    const double entry_second =
        censoring_sums[kEntrySecondSum] + p1 * (entry_count - censoring_sums[kEntryCount]);
    const double kappa = b2 * (exit_first - entry_first) - (exit_second - entry_second) -
                         (b2 * censoring_sums[kOwnFirst] - censoring_sums[kOwnSecond]);
    // The deviation of the cumulative hazard r Lambda0: psi - kappa is the part at fixed
    // estimates, and the product of V h_j with the summed residuals adds the variation of the
    // estimates.
    const double d = r_ * (psi - kappa) + dot_product(vh_ + static_cast<int64_t>(j) * p_, estimates_term_, p_);
    squares_[j] += d * d;
  }
}

void CumulativeIncidence::fill(int32_t k, double* row) {
  const double* event = terms_->row(k);
  // Lambda0 is advanced before anything can return, so the next event time is right even when this
  // one gets no limits.
  lambda0_ += event[kEventRowEvents] * event[kEventRowInverseRiskSum];
  const double cif = -expm1_safe(-r_ * lambda0_);
  row[kCurveCif] = cif;
  // The standard error and limit slots keep what they held when no limits are formed.
  if (!limits_ || !std::isfinite(factor_[k])) return;
  // The root mean square of the draws about 0, not about their own mean, scaled by the transform's
  // factor.
  const double sigma = std::fabs(factor_[k]) * std::sqrt(squares_[k] / draws_);
  // An alpha of 0.05 asks for the 0.975 quantile, about 1.96.
  const double z = normal_quantile(1 - settings_->baseline_alpha / 2);
  switch (settings_->baseline_cltype) {
    case 0:
      row[kCurveStdCif] = sigma;
      row[kCurveLowerCif] = cif - z * sigma;
      row[kCurveUpperCif] = cif + z * sigma;
      break;
    case 1:
      // sigma is on the log scale here; multiplying by F brings the standard error back to the
      // scale of F, while the limits are formed on the log scale and so stay positive.
      row[kCurveStdCif] = sigma * cif;
      row[kCurveLowerCif] = trap_exp(std::log(cif) - z * sigma);
      row[kCurveUpperCif] = trap_exp(std::log(cif) + z * sigma);
      break;
    default: {
      const double minus_log = -std::log(cif);
      // The tangent meets the logarithm at the switch point: 1 - 24.0259 = -23.0259, which is
      // log(1e-10). It also gives a finite value when F has rounded to 1 and -log F is 0.
      const double g = minus_log < kLogLogTangentPoint ? minus_log / kLogLogTangentPoint + kLogLogTangentIntercept
                                                       : std::log(minus_log);
      row[kCurveStdCif] = sigma * cif * minus_log;
      // exp(-exp(y)) falls as y grows, so the lower limit takes + z sigma and the upper one - z
      // sigma; both stay within 0 and 1.
      row[kCurveLowerCif] = trap_exp(-trap_exp(g + z * sigma));
      row[kCurveUpperCif] = trap_exp(-trap_exp(g - z * sigma));
    }
  }
}
