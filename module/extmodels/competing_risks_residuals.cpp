/*
 * Computes the score residual of every record of one stratum in a competing-risks fit, including
 * the effect of estimating the censoring survival, and adds the residuals' cross-products to a
 * packed matrix. The event rows and censoring times must be complete beforehand. From them come
 * sums over event times, then the influence q at each censoring time, then sums of scaled q; each
 * residual is put together from ranges of these sums. Covariates fixed in time use the sums
 * directly, while covariates computed from the time need a pass over the event times for each
 * record.
 */
#include "extmodels/competing_risks_residuals.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "dataprep/group_arrays.h"
#include "dataprep/id_values.h"
#include "dataprep/observation_program.h"
#include "dataprep/risk_set_records.h"
#include "dataprep/stratum_reader.h"
#include "fit/risk_set_block_rows.h"
#include "frontend/ground/event_time_table.h"
#include "host/number_routines.h"
#include "host/pools.h"
#include "host/status_check.h"
#include "missing_values.h"
#include "trap_exp_pow.h"
#include "numeric/vector_kernels.h"
#include "survival/competing_stratum_terms.h"
#include "numeric/row_sum_tree.h"

namespace {

// Statuses as code() returns them, without their sign. Codes 0 and 2 both count as censored.
constexpr int32_t kEventCode = 1;
constexpr int32_t kCompetingCode = 3;
constexpr int32_t kClosingCensoredCode = 2;

// Works on one stratum for one call of run(). Arrays handed to terms_ are read after this object
// is gone, so they must not be released with it.
class StratumResiduals {
 public:
  StratumResiduals(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data, FitState* fit, BayesRun* bayes_run, StratumNode* stratum, double* middle)
      : ledger_(ledger), settings_(settings), design_(design), data_(data), fit_(fit), bayes_run_(bayes_run),
        stratum_(stratum),
        terms_(*stratum->competing_terms),
        layout_(risk_set_record_layout(settings, design, data)),
        p_(data->param_count),
        middle_(middle),
        arrays_(ledger),
        censoring_(stratum->censoring_times),
        censoring_count_(stratum->event_time_count) {}

  bool run(bool keep);

 private:
  // Records lie at a fixed byte stride in descending exit time: index 0 is the latest and n_ - 1
  // the earliest.
  const double* record(int32_t i) const {
    return reinterpret_cast<const double*>(first_ + static_cast<int64_t>(i) * stride_);
  }
  int32_t code(const double* rec) const { return std::abs(record_status(layout_, rec)); }
  double weight(const double* rec) const { return record_freq(layout_, rec) * record_weight(layout_, rec); }
  double risk(const double* rec, const double* x) const {
    return capped_risk_score(record_offset_value(layout_, rec) + dot_product(x, fit_->beta, p_));
  }
  // Without entry times a record is at risk from the start; the lowest double makes both searches
  // return 0, so no time is cut off.
  double entry_time(const double* rec) const {
    return layout_.entry_time >= 0 ? rec[layout_.entry_time] : -kLargestDouble;
  }
  // The event times up to and including t, and the censoring times (the
  // index of the first time above t in each list).
  int32_t times_through(double t) const;
  int32_t censorings_through(double t) const;
  bool censored_at_own_time(int32_t i, const double* rec) const;

  bool allocate(bool keep);
  void build_event_terms();
  void build_censoring_terms();
  void competing_influence_fixed();
  void competing_influence_per_time();
  void residual_fixed(int32_t i, const double* rec, double* u);
  void residual_per_time(int32_t i, const double* rec, double* u);
  void add_censoring_term(int32_t i, const double* rec, double* u);
  void add_to_middle();

  StepLedger* ledger_;
  StepSettings* settings_;
  DesignRoom* design_;
  PreparedData* data_;
  FitState* fit_;
  BayesRun* bayes_run_;
  StratumNode* stratum_;
  CompetingStratumTerms& terms_;
  const RiskSetRecord layout_;
  const int32_t p_;
  double* middle_;
  GroupArrays arrays_;
  const CensoringTime* censoring_;
  const int32_t censoring_count_;
  const char* first_ = nullptr;
  int64_t stride_ = 0;
  int32_t n_ = 0;
  // Subtracted from covariates and risk-set means alike. It cancels in every difference of the
  // two, but keeps the sums small when covariates lie far from zero.
  const double* centre_ = nullptr;
  // Per event time k: a_k, a_k (xbar_k - c), G_k a_k, G_k a_k (xbar_k - c),
  // a_k = d_k / S0_k; per censoring time: (c(u) / n(u)^2) q(u).
  RowSumTree event_terms_{};
  RowSumTree censoring_terms_{};
  double* q_ = nullptr;          // per censoring time
  double* residuals_ = nullptr;  // per record, when kept or aggregated
  double* sums_ = nullptr;       // 2p + 2
  double* y_ = nullptr;          // p: a centred row
  double* row_ = nullptr;        // p + 1: a row computed at a time
  double* u_ = nullptr;          // p: a residual not kept
  double* values_ = nullptr;     // the design's numeric values
  // Holds one competing record's sums at a time; the rows before its first later event time are
  // left over from other records.
  double* suffix_ = nullptr;     // programs: per event time p values
};

// Needs ascending times. With times 2, 5 and 9, t = 5 gives 2 and t = 4 gives 1. To leave out a
// tie, callers pass the next double below t, which gives 1 for t = 5.
int32_t StratumResiduals::times_through(double t) const {
  int32_t lo = 0, hi = terms_.times;
  while (lo < hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    if (terms_.row(mid)[kEventRowTime] <= t)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

int32_t StratumResiduals::censorings_through(double t) const {
  int32_t lo = 0, hi = censoring_count_;
  while (lo < hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    if (censoring_[mid].time <= t)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

// Whether the record counts as a censoring at its own time: a censored
// record, or under COVS(AGGREGATE) with entry times its subject's last
// record when censored.
bool StratumResiduals::censored_at_own_time(int32_t i, const double* rec) const {
  // When present, these flags decide alone and the record's own status is not looked at.
  if (stratum_->final_censorings != nullptr) return stratum_->final_censorings[i] != 0;
  const int32_t c = code(rec);
  return c == 0 || c == kClosingCensoredCode;
}

bool StratumResiduals::allocate(bool keep) {
  const char* name = "the robust covariance of EVENTCODE=";
  const double p = p_;
  const int32_t width = 2 * p_ + 2;
  event_terms_ = RowSumTree{terms_.times, width, arrays_.make<double>(row_sum_tree_doubles(terms_.times, width), name)};
  censoring_terms_ =
      RowSumTree{censoring_count_, p_, arrays_.make<double>(row_sum_tree_doubles(censoring_count_, p_), name)};
  q_ = arrays_.make<double>(static_cast<double>(censoring_count_) * p, name);
  const bool aggregate = layout_.subject_key >= 0;
  // Aggregation needs every residual at once, even if no later pass reads them. Otherwise one
  // vector, u_, is reused for each record.
  if (keep || aggregate) residuals_ = arrays_.make<double>(static_cast<double>(n_) * p, name);
  // One block serves two uses: the first 2p + 2 doubles take the tree sums and y_ starts right
  // behind them, so a sum never overwrites the centred row.
  sums_ = arrays_.make<double>(4 * p + 4, name);
  row_ = arrays_.make<double>(p + 1, name);
  u_ = arrays_.make<double>(p + 1, name);
  values_ = arrays_.make<double>(design_->model_design->continuous_count + 1.0, name);
  if (layout_.stored_values) suffix_ = arrays_.make<double>(static_cast<double>(terms_.times) * p, name);
  if (arrays_.failed()) return false;
  y_ = sums_ + width;
  // Published only on request; residuals made just for aggregation are not announced to later
  // passes.
  if (keep) terms_.residuals = residuals_;
  return true;
}

void StratumResiduals::build_event_terms() {
  for (int32_t k = 0; k < terms_.times; ++k) {
    const double* row = terms_.row(k);
    const double a = row[kEventRowEvents] * row[kEventRowInverseRiskSum];
    const double g = row[kEventRowCensoring];
    // The leaf holds two groups of p + 1 values, the second being the first times G. With p = 2,
    // slot 0 is a, slots 1 and 2 its centred means, slot 3 is G a, and slots 4 and 5 the means
    // times G a.
    double* leaf = row_sum_tree_row(event_terms_, k);
    leaf[0] = a;
    leaf[p_ + 1] = g * a;
    for (int32_t j = 0; j < p_; ++j) {
      const double ybar = row[kEventRowMean + j] - centre_[j];
      leaf[1 + j] = a * ybar;
      leaf[p_ + 2 + j] = g * a * ybar;
    }
  }
  build_row_sum_tree(&event_terms_);
}

// Must run after q_ is filled. One factor 1 / n(u) belongs to the influence and censored / n(u) is
// the hazard step at u: 2 censored of 20 at risk scale q by 2 / 400 = 0.005.
void StratumResiduals::build_censoring_terms() {
  for (int32_t m = 0; m < censoring_count_; ++m) {
    const CensoringTime& c = censoring_[m];
    scale_vector(row_sum_tree_row(censoring_terms_, m), q_ + static_cast<int64_t>(m) * p_, p_,
                 c.censored / (c.at_risk * c.at_risk));
  }
  build_row_sum_tree(&censoring_terms_);
}

// q(u) = -P1(u) Q0(u) + P0(u) Q1(u): P the sums of w_j r_j / G_j (times the
// centred row) over the competing records before u, in ascending time; Q
// the sums of G_k a_k (times the centred mean) over the event times from u.
void StratumResiduals::competing_influence_fixed() {
  double p0 = 0;
  // Borrows row_, which is otherwise used only when covariates are computed from the time.
  double* p1 = row_;
  std::fill(p1, p1 + p_, 0.0);
  // Starts at the earliest record and is not reset between censoring times, so each record is
  // visited at most once while P0 and P1 grow.
  int32_t i = n_ - 1;
  for (int32_t m = 0; m < censoring_count_; ++m) {
    const double u = censoring_[m].time;
    // The comparison is strict: a competing record whose time equals u does not yet count at u.
    for (; i >= 0 && record(i)[layout_.exit_time] < u; --i) {
      const double* rec = record(i);
      if (code(rec) != kCompetingCode) continue;
      const double* x = rec + layout_.values;
      const double c = weight(rec) * risk(rec, x) / record_censoring_weight(layout_, rec);
      p0 += c;
      for (int32_t j = 0; j < p_; ++j) p1[j] += c * (x[j] - centre_[j]);
    }
    // The range starts at the first event time not below u, so an event tied with u is included.
    sum_row_sum_tree(event_terms_, times_through(std::nextafter(u, -kLargestDouble)), terms_.times, sums_);
    const double q0 = sums_[p_ + 1];
    const double* q1 = sums_ + p_ + 2;
    double* q = q_ + static_cast<int64_t>(m) * p_;
    for (int32_t j = 0; j < p_; ++j) q[j] = -p1[j] * q0 + p0 * q1[j];
  }
}

// With covariates computed from the time: each competing record's terms
// over the event times after it, summed from the latest, go to every
// censoring time between them.
void StratumResiduals::competing_influence_per_time() {
  std::fill(q_, q_ + static_cast<int64_t>(censoring_count_) * p_, 0.0);
  for (int32_t i = 0; i < n_; ++i) {
    const double* rec = record(i);
    if (code(rec) != kCompetingCode) continue;
    const double t_j = rec[layout_.exit_time];
    const double scale = weight(rec) / record_censoring_weight(layout_, rec);
    // A competing record contributes here only at event times strictly after its own.
    const int32_t after = times_through(t_j);
    std::fill(y_, y_ + p_, 0.0);
    // Runs backwards so that y_ after step k is the sum over event times k to the last, which is
    // what a censoring time just before or at time k needs.
    for (int32_t k = terms_.times - 1; k >= after; --k) {
      const double* row = terms_.row(k);
      compute_row_at_time(ledger_, settings_, design_, data_, rec + layout_.values, row[kEventRowTime], values_, row_);
      // A row with missing covariates adds nothing, but the running sum is still stored so that
      // the suffix for this time is valid.
      if (!any_missing(row_, p_)) {
        const double c = scale * risk(rec, row_) * row[kEventRowCensoring] * row[kEventRowEvents] *
                         row[kEventRowInverseRiskSum];
        for (int32_t j = 0; j < p_; ++j) y_[j] += c * (row_[j] - row[kEventRowMean + j]);
      }
      std::copy(y_, y_ + p_, suffix_ + static_cast<int64_t>(k) * p_);
    }
    for (int32_t m = censorings_through(t_j); m < censoring_count_; ++m) {
      // The censoring time lies after t_j, so the first event time not below it has an index of at
      // least `after`; only suffixes written for this record are read. If no event time remains,
      // nothing is added.
      const int32_t k = times_through(std::nextafter(censoring_[m].time, -kLargestDouble));
      if (k < terms_.times) add_scaled_unwatched(q_ + static_cast<int64_t>(m) * p_, suffix_ + static_cast<int64_t>(k) * p_, p_, -1.0);
    }
  }
}

// Adds the influence of the estimated censoring survival: the scaled q over the censoring times in
// (entry, exit], less q / n at the record's own time if it is a censoring there. With censoring
// times 3, 6 and 8, entry 3 and exit 6, only time 6 is summed. Overwrites sums_.
void StratumResiduals::add_censoring_term(int32_t i, const double* rec, double* u) {
  const int32_t through = censorings_through(rec[layout_.exit_time]);
  const int32_t from = censorings_through(entry_time(rec));
  if (through <= from) return;
  sum_row_sum_tree(censoring_terms_, from, through, sums_);
  vector_add(u, u, sums_, p_);
  const CensoringTime& last = censoring_[through - 1];
  // The last censoring time in the range may lie before the exit time, so equality is tested
  // before the record's own term is taken.
  if (last.time == rec[layout_.exit_time] && censored_at_own_time(i, rec))
    add_scaled_unwatched(u, q_ + static_cast<int64_t>(through - 1) * p_, p_, -1.0 / last.at_risk);
}

void StratumResiduals::residual_fixed(int32_t i, const double* rec, double* u) {
  const double* x = rec + layout_.values;
  const double r = risk(rec, x);
  for (int32_t j = 0; j < p_; ++j) y_[j] = x[j] - centre_[j];
  const int32_t through = times_through(rec[layout_.exit_time]);
  const int32_t from = times_through(entry_time(rec));
  std::fill(u, u + p_, 0.0);
  // Event times in (entry, exit], where the record is at risk with full weight. With a = 0.1 and
  // 0.2, centred means 1 and 3 and a centred covariate 2, the bracket is 2 * 0.3 - 0.7 = -0.1, the
  // same as summing 0.1 * (2 - 1) + 0.2 * (2 - 3), but without visiting each time.
  if (through > from) {
    sum_row_sum_tree(event_terms_, from, through, sums_);
    for (int32_t j = 0; j < p_; ++j) u[j] -= r * (y_[j] * sums_[0] - sums_[1 + j]);
  }
  const int32_t c = code(rec);
  // A competing record stays in the risk sets after its own time with weight G_k / G_i. The factor
  // G_k is already in the second group of sums, so only 1 / G_i is applied here.
  if (c == kCompetingCode && through < terms_.times) {
    sum_row_sum_tree(event_terms_, through, terms_.times, sums_);
    const double scale = r / record_censoring_weight(layout_, rec);
    for (int32_t j = 0; j < p_; ++j) u[j] -= scale * (y_[j] * sums_[p_ + 1] - sums_[p_ + 2 + j]);
  }
  // The last event time not above the exit is the record's own event time, so its row holds the
  // mean to compare with. The centre is not needed because both sides are uncentred.
  if (c == kEventCode && through > 0) {
    const double* mean = terms_.row(through - 1) + kEventRowMean;
    for (int32_t j = 0; j < p_; ++j) u[j] += x[j] - mean[j];
  }
  add_censoring_term(i, rec, u);
}

void StratumResiduals::residual_per_time(int32_t i, const double* rec, double* u) {
  const double t_i = rec[layout_.exit_time];
  const int32_t c = code(rec);
  const double g_i = record_censoring_weight(layout_, rec);
  std::fill(u, u + p_, 0.0);
  for (int32_t k = times_through(entry_time(rec)); k < terms_.times; ++k) {
    const double* row = terms_.row(k);
    const double t = row[kEventRowTime];
    double f = 1.0;
    if (t > t_i) {
      // Times ascend, so a record of another status has no further event time at which it is at
      // risk.
      if (c != kCompetingCode) break;
      // With G = 0.6 at the event time and 0.8 for the record, it counts with weight 0.75.
      f = row[kEventRowCensoring] / g_i;
    }
    compute_row_at_time(ledger_, settings_, design_, data_, rec + layout_.values, t, values_, row_);
    // Skips the whole event time for this record, including its own event term below.
    if (any_missing(row_, p_)) continue;
    const double scale = -risk(rec, row_) * row[kEventRowEvents] * row[kEventRowInverseRiskSum] * f;
    for (int32_t j = 0; j < p_; ++j) u[j] += scale * (row_[j] - row[kEventRowMean + j]);
    // Stays inside the loop because row_ holds the covariates at the event time only during this
    // step.
    if (c == kEventCode && t == t_i)
      for (int32_t j = 0; j < p_; ++j) u[j] += row_[j] - row[kEventRowMean + j];
  }
  add_censoring_term(i, rec, u);
}

// Under COVS(AGGREGATE) the records of one subject (equal ID values at
// the front of their records) add one outer product, of their sum of w U.
void StratumResiduals::add_to_middle() {
  auto* order = arrays_.make<int32_t>(n_, "the subjects of EVENTCODE=");
  auto* subjects = arrays_.make<int32_t>(n_, "the subjects of EVENTCODE=");
  // A failed allocation is not reported here; run() finds it through arrays_.failed().
  if (order == nullptr || subjects == nullptr) return;
  for (int32_t i = 0; i < n_; ++i) order[i] = i;
  const auto key = [this](int32_t i) { return reinterpret_cast<const char*>(record(i) + layout_.subject_key); };
  std::sort(order, order + n_, [&](int32_t a, int32_t b) {
    const int32_t c = compare_id_values(settings_, key(a), key(b));
    // Equal IDs fall back to the record index, which makes the order, and so the numbering,
    // definite.
    return c != 0 ? c < 0 : a < b;
  });
  int32_t count = 0;
  // Each change of ID in sorted order opens a new subject. IDs B, A, B sort as records 1, 0, 2 and
  // give the subject numbers 1, 0, 1.
  for (int32_t k = 0; k < n_; ++k)
    if (k == 0 || compare_id_values(settings_, key(order[k - 1]), key(order[k])) != 0) subjects[order[k]] = count++;
    else subjects[order[k]] = count - 1;
  double* sums = arrays_.make<double>(static_cast<double>(count) * p_, "the subjects of EVENTCODE=");
  if (sums == nullptr) return;
  for (int32_t i = 0; i < n_; ++i)
    fp_safe_axpy(sums + static_cast<int64_t>(subjects[i]) * p_, residuals_ + static_cast<int64_t>(i) * p_, p_,
                 weight(record(i)));
  for (int32_t s = 0; s < count; ++s) packed_rank1_update(sums + static_cast<int64_t>(s) * p_, p_, 1.0, middle_);
  terms_.subject_count = count;
  terms_.record_subjects = subjects;
  terms_.subject_residuals = sums;
  // Only the sort order is released; the subject numbers and sums now belong to terms_.
  pool_free(ledger_->group_pool, order);
}

bool StratumResiduals::run(bool keep) {
  StratumReader reader{};
  begin_stratum_records(&reader, data_, bayes_run_, stratum_, layout_);
  // Records are addressed directly from here on, so all n_ of them must lie in this one block.
  first_ = reader.first_in_block;
  stride_ = reader.record_bytes;
  n_ = stratum_->record_count;
  centre_ = stratum_->design_means;
  if (!allocate(keep)) return false;
  if (layout_.stored_values) check_host_call(prepare_observation_program(settings_, design_, data_));
  // The order matters: the fixed-covariate influence reads the event sums, and the censoring sums
  // are built from the influence.
  build_event_terms();
  if (layout_.stored_values)
    competing_influence_per_time();
  else
    competing_influence_fixed();
  build_censoring_terms();
  const bool aggregate = layout_.subject_key >= 0;
  double* u = u_;
  for (int32_t i = 0; i < n_; ++i) {
    const double* rec = record(i);
    if (residuals_ != nullptr) u = residuals_ + static_cast<int64_t>(i) * p_;
    if (layout_.stored_values)
      residual_per_time(i, rec, u);
    else
      residual_fixed(i, rec, u);
    // The residual itself is unweighted; the record's weight enters as the factor of its outer
    // product. With aggregation it multiplies the residual before the subject's sum instead.
    if (!aggregate) packed_rank1_update(u, p_, weight(rec), middle_);
  }
  if (aggregate) add_to_middle();
  return !arrays_.failed();
}

}  // namespace

// Adds to middle without clearing it, so calls for successive strata accumulate. The stratum's
// competing_terms must exist and be filled. Returns false when memory runs out, and middle may
// then be incomplete.
bool accumulate_competing_residuals(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data, FitState* fit, BayesRun* bayes_run, StratumNode* stratum, double* middle, bool keep) {
  StratumResiduals residuals(ledger, settings, design, data, fit, bayes_run, stratum, middle);
  return residuals.run(keep);
}
