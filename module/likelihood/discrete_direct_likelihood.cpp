// The DISCRETE likelihood of the Newton evaluator in direct arithmetic
// (the registry value LOGSCALE=0 or the MODEL option NOLOGSCALE): the
// elementary sums e_n of the risk scores, their gradients g_n and second
// derivatives H_n themselves, held relative to exp(n P) for a running shift
// P of the linear predictor. Adding one copy of a member of score r
// (relative to the shift) and row x, from the top degree down:
//   H_n += r ((g_{n-1} + x e_{n-1}) x' + H_{n-1} + x g_{n-1}'),
//   g_n += r (g_{n-1} + x e_{n-1}),   e_n += r e_{n-1},   e_0 = 1.
// A tied group of d events adds, with w = g_d / e_d,
//   log L += sum of the events' eta - d P - ln e_d,
//   U     += sum of the events' x - w,
//   I     += H_d / e_d - w w'
// (H_d / e_d into the scratch part, from which the singularity scales take
// its size). The sums are rescaled when a linear predictor passes the shift
// by more than 1 (level n by exp(-n (eta - P))), and renormalised while
// their largest magnitude exceeds 1e12 (level n by exp(-n lambda), the
// shift growing by lambda). Sums that underflow all the same (e_d not a
// positive normal number: events far below the shift) cannot be divided
// by: the evaluation fails rather than use them. Over per-event risk sets
// every event time starts from empty sums and a shift of its own.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "dataprep/per_event_risk_sets.h"
#include "dataprep/stratum_reader.h"
#include "host/fp_exception_report.h"
#include "host/host_entries.h"
#include "likelihood/cox_likelihood.h"
#include "likelihood/evaluation_failure.h"
#include "likelihood/likelihood_messages.h"
#include "likelihood/tie_levels.h"
#include "likelihood/tied_group_terms.h"
#include "numeric/vector_kernels.h"
#include "trap_exp_pow.h"

namespace {

constexpr int32_t kEventCode = 1;
// A linear predictor more than this above the shift moves it.
constexpr double kDirectShiftHeadroom = 1.0;
// The sums are renormalised while an entry exceeds this in magnitude.
constexpr double kRenormaliseAbove = 1e12;

class DirectSums {
 public:
  DirectSums(const FitState* fit, const PreparedData* data, int32_t k)
      : levels_(fit->ties_work, data->max_tied_events, k), k_(k), spread_(data->max_tied_events) {}

  void clear(int32_t degrees) {
    degrees_ = degrees;
    std::fill(levels_.values(), levels_.values() + degrees, 0.0);
    std::fill(levels_.row(0), levels_.row(0) + int64_t{degrees} * k_, 0.0);
    std::fill(levels_.block(0), levels_.block(0) + degrees * packed_triangle_count(k_), 0.0);
    shift_ = 0.0;
    threshold_ = -kLargestDouble;
    seen_ = false;
  }

  // Moves the shift to eta when eta passes the threshold.
  void follow(double eta) {
    if (!(eta > threshold_)) return;
    if (seen_) scale_levels(eta - shift_);
    seen_ = true;
    shift_ = eta;
    threshold_ = eta + kDirectShiftHeadroom;
  }

  void add_copy(const double* x, double eta, int32_t bound) {
    renormalise();
    const double r = trap_exp(eta - shift_);
    for (int32_t i = bound - 1; i >= 0; --i) {
      const double e_below = i > 0 ? levels_.value(i - 1) : 1.0;
      const double* g_below = i > 0 ? levels_.row(i - 1) : nullptr;
      const double* h_below = i > 0 ? levels_.block(i - 1) : nullptr;
      double* g = levels_.row(i);
      double* h = levels_.block(i);
      for (int32_t a = 0, ab = 0; a < k_; ++a) {
        const double va = (g_below != nullptr ? g_below[a] : 0.0) + x[a] * e_below;
        for (int32_t b = 0; b <= a; ++b, ++ab) {
          const double gb = g_below != nullptr ? g_below[b] : 0.0;
          h[ab] += r * (va * x[b] + (h_below != nullptr ? h_below[ab] : 0.0) + x[a] * gb);
        }
      }
      for (int32_t a = 0; a < k_; ++a) g[a] += r * ((g_below != nullptr ? g_below[a] : 0.0) + x[a] * e_below);
      levels_.value(i) += r * e_below;
    }
  }

  // Degree d's sum: false when it is not a positive normal number.
  bool usable(int64_t d) const { return levels_.value(d - 1) >= DBL_MIN && std::isfinite(levels_.value(d - 1)); }

  void close(int64_t d, const LikelihoodTargets& targets, double* w) const {
    const double rho = 1.0 / levels_.value(d - 1);
    *targets.value += -static_cast<double>(d) * shift_ + std::log(rho);
    scale_vector(w, levels_.row(d - 1), k_, rho);
    fp_safe_axpy(targets.gradient, w, k_, -1.0);
    fp_safe_axpy(targets.between, levels_.block(d - 1), static_cast<int32_t>(packed_triangle_count(k_)), rho);
    packed_rank1_update(w, k_, -1.0, targets.information);
  }

 private:
  // Level n (degree n + 1) times exp(-(n + 1) delta): the sums held
  // relative to a shift moved up by delta.
  void scale_levels(double delta) {
    const int32_t packed = static_cast<int32_t>(packed_triangle_count(k_));
    for (int32_t i = 0; i < degrees_; ++i) {
      const double factor = trap_exp(-(i + 1.0) * delta);
      levels_.value(i) *= factor;
      scale_vector(levels_.row(i), levels_.row(i), k_, factor);
      scale_vector(levels_.block(i), levels_.block(i), packed, factor);
    }
  }

  double largest_magnitude() const {
    const auto n = static_cast<int32_t>(degrees_);
    return std::max({max_abs_element(levels_.values(), n), max_abs_element(levels_.row(0), n * k_),
                     max_abs_element(levels_.block(0), static_cast<int32_t>(n * packed_triangle_count(k_)))});
  }

  void renormalise() {
    bool moved = false;
    for (double largest = largest_magnitude(); largest > kRenormaliseAbove; largest = largest_magnitude()) {
      const double lambda = 0.5 * std::log(largest) / static_cast<double>(spread_);
      scale_levels(lambda);
      shift_ += lambda;
      moved = true;
    }
    if (moved) threshold_ = shift_ + kDirectShiftHeadroom;
  }

  TieLevels levels_;
  int32_t k_;
  int64_t spread_;
  int32_t degrees_ = 0;
  double shift_ = 0.0;
  double threshold_ = -kLargestDouble;
  bool seen_ = false;
};

// A member of the risk set, its FREQ f counting as trunc(f) members: an
// event also adds its own terms, weighted by f, and counts trunc(f) events.
int64_t add_member(DirectSums& sums, RecordRows& rows, const double* record, const double* point, bool event,
                   int32_t bound, const LikelihoodTargets& targets) {
  const double freq = record_freq(rows.layout(), record);
  const auto copies = static_cast<int64_t>(freq);
  const double* x = rows.row_of(record);
  const double eta = rows.linear_predictor(record, x, point);
  sums.follow(eta);
  for (int64_t c = 0; c < copies; ++c) sums.add_copy(x, eta, bound);
  if (!event) return 0;
  add_event_terms(targets, x, rows.length(), freq, eta);
  return copies;
}

// Closes a tied group of d events at `time`. False when its sum cannot be
// divided by: the evaluation has then been marked failed.
bool close_group(StepLedger* ledger, FitState* fit, const DirectSums& sums, int64_t d, double time,
                 const LikelihoodTargets& targets) {
  if (!sums.usable(d)) {
    if (mark_evaluation_failed(ledger, fit, targets.value))
      host_write_message(kCatalogueProcedure, kMessageDirectSumsUnderflow, static_cast<double>(d), time);
    return false;
  }
  sums.close(d, targets, fit->host_sweep_work);
  return true;
}

}  // namespace

void add_discrete_likelihood_direct(StepLedger* ledger, StepSettings*, DesignRoom*, PreparedData* data, FitState* fit,
                                    BayesRun* bayes_run, RecordRows& rows, const double* point, RecordWeighting,
                                    const LikelihoodTargets& targets) {
  const MaskedBlasCall watch;
  const RiskSetRecord& layout = rows.layout();
  const int32_t k = rows.length();
  DirectSums sums(fit, data, k);
  for (StratumNode* stratum = data->strata_list; stratum != nullptr; stratum = stratum->next()) {
    if (stratum->excluded || stratum->group_count <= 0) continue;
    if (stratum->group_count == 1 && stratum->freq_sum == stratum->event_freq) continue;  // a term of exactly 0
    StratumReader reader;
    begin_stratum_records(&reader, data, bayes_run, stratum, layout);
    begin_tied_groups(data, bayes_run, stratum);
    TiedGroupEntry entry = next_tied_group(data, bayes_run);
    sums.clear(entry.largest_group_size);
    int32_t groups_left = stratum->group_count;
    int64_t events = 0;
    while (groups_left > 0) {
      const double* record = next_stratum_record(&reader);
      if (record == nullptr) break;
      const double status = record[layout.status];
      events += add_member(sums, rows, record, point, std::abs(static_cast<int32_t>(status)) == kEventCode,
                           entry.largest_group_size, targets);
      if (status <= 0.0) continue;
      if (!close_group(ledger, fit, sums, events, entry.time, targets)) return;
      events = 0;
      if (--groups_left > 0) entry = next_tied_group(data, bayes_run);
    }
  }
}

void add_discrete_likelihood_direct_td(StepLedger* ledger, StepSettings* settings, DesignRoom* design,
                                       PreparedData* data, FitState* fit, BayesRun* bayes_run, RecordRows& rows,
                                       const double* point, RecordWeighting, const LikelihoodTargets& targets) {
  const MaskedBlasCall watch;
  const RiskSetRecord& layout = rows.layout();
  DirectSums sums(fit, data, rows.length());
  PerEventRiskSets walk(ledger, settings, design, data, bayes_run);
  while (walk.next_stratum()) {
    while (walk.next_event_time()) {
      const int32_t bound = walk.largest_group_size();
      sums.clear(bound);
      int64_t events = 0;
      bool candidate = false;
      while (const double* record = walk.next_member(&candidate)) {
        const bool event = candidate && std::abs(record_status(layout, record)) == kEventCode;
        events += add_member(sums, rows, record, point, event, bound, targets);
      }
      if (events > 0 && !close_group(ledger, fit, sums, events, walk.event_time(), targets)) return;
    }
  }
}
