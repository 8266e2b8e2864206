// zmcmssc: checks a summary request, fills in the library defaults and
// builds the McmcSummary with its own host pool; release_mcmc_summary ends
// it.
//
// The record's arrays are laid out by one routine run twice: first only
// counting bytes (the pool's size), then taking the blocks from the pool.
#include <algorithm>
#include <cmath>
#include <iterator>

#include "host/host_entries.h"
#include "host/message_catalogues.h"
#include "host/pools.h"
#include "mcmc/mcmc_messages.h"
#include "mcmc/mcmc_summary.h"

namespace {

// Turns a caller's request into a ready record in one pass through zmcmssc. The request's lists
// and the settings that decide array lengths are checked first and condensed into a Dimensions,
// from which lay_out measures and then carves the record's blocks through a Carver. The
// sub-records are then filled from the request, and the settings that size nothing are checked
// last, when the record is already in the caller's slot. The request is changed on the way: its
// lists are sorted and shortened in place, and missing Geweke fractions are replaced by their
// defaults.
constexpr int32_t kLibraryLags[] = {1, 2, 10, 25, 50};
constexpr int32_t kLargestDefaultLag = 500;
constexpr double kLibraryPercentiles[] = {0.25, 0.5, 0.75, 0.025, 0.975};
constexpr double kDefaultAlpha = 0.05;
constexpr int32_t kDefaultMinEss = 1000;
// The next double above 1: fractions may add up to exactly 1 here.
constexpr double kFractionSumLimit = 1.0000000000000002;
constexpr int64_t kPoolSlack = 1024;
constexpr int64_t kPoolBlockSize = 1024;
constexpr int32_t kPoolKind = 2;
// The largest int32_t. Sizes are added up in 64 bits and compared with this before they are
// narrowed for pool_alloc.
constexpr int64_t kLargestBlock = 2147483647;

// Only a missing value gives way to the fallback. An explicit 0 is kept, and then fails the range
// check of the setting it was given for.
double or_default(double value, double fallback) { return is_missing(value) ? fallback : value; }
// Both ends are excluded, and a NaN fails as well because its comparisons are false.
bool inside_unit(double v) { return v > 0 && v < 1; }

// Shell's sort with gaps count/2, count/4, ..., 1, then one pass that keeps
// an element only when it exceeds the last one kept.
template <class T>
int32_t sort_unique(T* values, int32_t count) {
  // Traced for {10, 2, 10, 1}: gap 2 swaps the 2 and the 1, gap 1 leaves {1, 2, 10, 10}, and the
  // pass below keeps {1, 2, 10} and returns 3.
  for (int32_t gap = count / 2; gap > 0; gap /= 2)
    for (int32_t i = gap; i < count; ++i)
      for (int32_t j = i - gap; j >= 0 && values[j] > values[j + gap]; j -= gap) std::swap(values[j], values[j + gap]);
  // Even a count of 0 gives 1, so a caller must make sure the list has an element before it reads
  // values[0].
  if (count < 2) return 1;
  int32_t kept = 1;
  // Compacting in place works because kept never exceeds i, so no element is overwritten before it
  // has been read.
  for (int32_t i = 1; i < count; ++i)
    if (values[i] > values[kept - 1]) values[kept++] = values[i];
  return kept;
}

// Blocks from the pool, or (with no pool) only their bytes counted.
struct Carver {
  // Null selects the counting pass, in which take hands out no memory.
  HostPool* pool;
  int64_t bytes = 0;
  // Stays set after the first failure, so lay_out can run to its end and zmcmssc needs to test it
  // only once.
  bool failed = false;

  template <class T>
  T* take(int64_t count) {
    // An empty array still takes one element, so no block has size zero.
    const int64_t size = std::max<int64_t>(count, 1) * static_cast<int64_t>(sizeof(T));
    // Each block is counted in steps of 16 bytes: three doubles are 24 bytes and count as 32,
    // seven flags of one byte count as 16.
    bytes += (size + 15) / 16 * 16;
    if (pool == nullptr || failed) return nullptr;
    // Must come before the call below, where the cast to int32_t would mangle a larger size.
    if (size > kLargestBlock) {
      failed = true;
      return nullptr;
    }
    T* block = static_cast<T*>(pool_alloc(pool, static_cast<int32_t>(size), kPoolTested));
    if (block == nullptr) failed = true;
    return block;
  }
};

// The sizes of the record's arrays, settled by the request's checks.
struct Dimensions {
  // The chain length, with a negative length already turned into 0.
  int32_t n;
  int32_t lag_limit;  // L
  int32_t lag_count;
  int32_t qlen;
  int32_t eqt_len;
  int32_t hpd_len;
  int32_t windows;  // W
  int32_t ess_lag;  // E
  // The longer of the two Geweke segments, since both use the same buffers.
  int32_t segment;  // J
  int32_t start_count;  // K
};

// Both passes must ask for the same blocks, or the pool's size no longer fits what is taken from
// it. So nothing here may depend on whether a block was obtained, except the storing of pointers:
// the sub-records are null while counting and after a failed block, hence the null tests around
// each store.
void lay_out(Carver& c, McmcSummary* s, const McmcSummaryRequest& r, const Dimensions& d) {
  // Each equal-tail alpha needs two percentiles, its lower and upper end: five probabilities and
  // one alpha give m = 7.
  const int32_t m = d.qlen + 2 * d.eqt_len;
  s->draws = c.take<double>(d.n);
  s->work = c.take<double>(d.n);
  if (r.heidelberger || r.raftery) s->work2 = c.take<double>(d.n);
  if (r.heidelberger) s->work3 = c.take<double>(d.n);
  s->name = c.take<McmcParameterName>(1);
  s->warnings = c.take<McmcWarningFlags>(1);
  s->mean_sd = c.take<MeanSdResult>(1);
  s->percentiles = c.take<PercentileResult>(1);
  if (r.percentiles) {
    // Gathered in a local because the sub-record itself is null while counting. Storing it also
    // zeroes the name, switch and counts, which zmcmssc sets afterwards.
    PercentileResult taken{};
    taken.alphas = c.take<double>(d.eqt_len);
    taken.probabilities = c.take<double>(d.qlen);
    taken.percentiles = c.take<double>(d.qlen);
    taken.intervals = c.take<double>(2 * d.eqt_len);
    taken.tail_probabilities = c.take<double>(2 * d.eqt_len);
    taken.request_probabilities = c.take<double>(m);
    taken.request_kinds = c.take<uint8_t>(m);
    taken.weights = c.take<double>(m);
    taken.lower_positions = c.take<double>(m);
    taken.upper_positions = c.take<double>(m);
    taken.lower_values = c.take<double>(m);
    taken.upper_values = c.take<double>(m);
    if (s->percentiles != nullptr) *s->percentiles = taken;
  }
  s->hpd = c.take<HpdResult>(1);
  // Starts out null so that the record's array pointers are null when no intervals are requested.
  double* hpd_blocks[5] = {};
  if (r.hpd) {
    hpd_blocks[0] = c.take<double>(d.hpd_len);
    hpd_blocks[1] = c.take<double>(2 * d.hpd_len);
    for (int i = 2; i < 5; ++i) hpd_blocks[i] = c.take<double>(d.windows);
  }
  if (s->hpd != nullptr) {
    s->hpd->alphas = hpd_blocks[0];
    s->hpd->intervals = hpd_blocks[1];
    s->hpd->window_lows = hpd_blocks[2];
    s->hpd->window_highs = hpd_blocks[3];
    s->hpd->window_widths = hpd_blocks[4];
  }
  s->autocorr = c.take<AutocorrResult>(1);
  if (r.autocorrelations) {
    int32_t* lags = c.take<int32_t>(d.lag_count);
    double* values = c.take<double>(d.lag_count);
    // One entry more than the limit, because lag 0 is stored too.
    const int64_t lag_range = int64_t{d.lag_limit} + 1;
    double* covariances = c.take<double>(lag_range);
    int32_t* pairs = c.take<int32_t>(lag_range);
    double* correlations = c.take<double>(lag_range);
    double* errors = c.take<double>(lag_range);
    if (s->autocorr != nullptr) *s->autocorr = AutocorrResult{nullptr, 0, 0, 0, lags, values, covariances, pairs,
                                                               correlations, errors};
  }
  s->ess = c.take<EssResult>(1);
  // The standard error of the mean has no arrays in its own record, so requesting it alone also
  // reserves the ESS arrays.
  if (r.ess || r.mcse) {
    // Widened before the addition because a caller's ESS lag limit is taken as given, and adding 1
    // to the largest int32_t would overflow.
    const int64_t lag_range = int64_t{d.ess_lag} + 1;
    double* covariances = c.take<double>(lag_range);
    int32_t* pairs = c.take<int32_t>(lag_range);
    double* correlations = c.take<double>(lag_range);
    double* errors = c.take<double>(lag_range);
    if (s->ess != nullptr) {
      s->ess->autocovariances = covariances;
      s->ess->pair_counts = pairs;
      s->ess->autocorrelations = correlations;
      s->ess->std_errors = errors;
    }
  }
  s->mcse = c.take<McseResult>(1);
  s->geweke = c.take<GewekeResult>(1);
  if (r.geweke) {
    double* segment = c.take<double>(d.segment);
    double* scratch = c.take<double>(d.segment);
    if (s->geweke != nullptr) {
      s->geweke->segment = segment;
      s->geweke->segment_scratch = scratch;
    }
  }
  s->heidelberger = c.take<HeidelbergerResult>(1);
  if (r.heidelberger) {
    double* points = c.take<double>(d.start_count);
    if (s->heidelberger != nullptr) s->heidelberger->start_points = points;
  }
  s->raftery = c.take<RafteryResult>(1);
  s->gelman = c.take<GelmanResult>(1);
}

int32_t list_mismatch(const char* text) {
  host_write_error_text(text);
  return kMcmcListMismatch;
}

// The count of a given list, checked against its pointer; -1 when they
// disagree (message written).
int32_t checked_list(const void* list, int32_t count, const char* non_null_text, const char* null_text) {
  // The comma operator writes the message, discards the status and returns -1.
  if (list != nullptr && count == 0) return list_mismatch(non_null_text), -1;
  if (list == nullptr && count > 0) return list_mismatch(null_text), -1;
  // A negative count is passed back unchanged, so the callers' test for a result below 0 rejects
  // it too, though without a message.
  return count;
}

int32_t out_of_range(int32_t number, double value) {
  host_write_message(kCatalogueMcmc, number, value);
  return kMcmcSettingOutOfRange;
}

// The largest number of HPD windows any alpha of the list can ask for.
int32_t hpd_windows(const double* alphas, int32_t count, int32_t n) {
  // Starting at 1 leaves room for one window even when n or every alpha is 0.
  double most = 1;
  for (int32_t i = 0; i < count; ++i) {
    // A missing alpha counts as 0 and others are clamped to 0..1, so the result never exceeds n,
    // or 1 for an empty chain. With alpha 0.05 and 101 draws, 5.05 rounds up to 6 windows;
    // compute_hpd_intervals then uses 101 - floor(96.45) = 5 of them.
    const double a = std::min(std::max(or_default(alphas[i], 0.0), 0.0), 1.0);
    most = std::max(most, std::ceil(a * n));
  }
  return static_cast<int32_t>(most);
}

// The `count` alphas a request lists, or the default alpha alone when it
// lists none.
void copy_alphas(const double* listed, int32_t count, double* alphas) {
  // With no list the target needs room for one alpha, which is why zmcmssc sets the matching
  // length to 1 in that case.
  if (listed != nullptr)
    std::copy(listed, listed + count, alphas);
  else
    alphas[0] = kDefaultAlpha;
}

}  // namespace

void sort_unique_request_values(double* values, int32_t* count) { *count = sort_unique(values, *count); }

McmcSummaryRequest default_mcmc_summary_request() {
  // Zeroing turns the switches off and empties the lists. The double settings need the missing
  // value instead, because 0 would count as a given setting and be rejected.
  McmcSummaryRequest r{};
  const double missing = mcmc_missing();
  r.geweke_alpha = r.geweke_frac1 = r.geweke_frac2 = missing;
  r.stationarity_alpha = r.halfwidth_epsilon = r.halfwidth_alpha = missing;
  r.raftery_quantile = r.raftery_accuracy = r.raftery_probability = r.raftery_epsilon = missing;
  r.percentile_definition = 5;
  return r;
}

// A return before the pool is made leaves the slot as it was. Once the record is in the slot, a
// failing return leaves it there, and the caller must still release it.
int32_t zmcmssc(McmcSummary** slot, const double* draws, int32_t n, McmcSummaryRequest* request) {
  McmcSummaryRequest& r = *request;
  // A record without a pool counts as empty: it is reused where it lies instead of being taken
  // from the new pool.
  if (*slot != nullptr && (*slot)->pool != nullptr)
    return list_mismatch("%1z zmcmssc: the record slot already holds a summary.");
  Dimensions d{};
  d.n = std::max(n, 0);

  // Autocorrelation lags.
  if (r.autocorrelations) {
    if (checked_list(r.ac_lags, r.ac_len, "%1z zmcmssc: cannot have Non-NULL AC_LAGS pointer and AC_LEN == 0.",
                     "%1z zmcmssc: cannot have NULL AC_LAGS pointer and AC_LEN > 0. ") < 0)
      return kMcmcListMismatch;
    if (r.ac_lags != nullptr) {
      r.ac_len = sort_unique(r.ac_lags, r.ac_len);
      // A lag of n draws or more has no pair of draws: its autocorrelation
      // is missing whether it is computed or not, so the work stops at n - 1
      // however large the lags asked for.
      d.lag_limit = std::clamp(r.ac_lags[r.ac_len - 1], 0, std::max(n - 1, 0));
      // Lags beyond the limit still count, since each requested lag gets a value. For 100 draws
      // and lags {1, 500} the limit is 99 and the count 2.
      d.lag_count = r.ac_len;
    } else {
      d.lag_limit = std::max(std::min(kLargestDefaultLag, n - 1), 0);
      // Counts the leading library lags strictly below the limit; 30 draws give a limit of 29 and
      // four lags, 1 to 25. The list must stay ascending, because only its first lag_count entries
      // are copied later.
      for (const int32_t lag : kLibraryLags)
        if (lag < d.lag_limit) ++d.lag_count;
    }
  }
  // Percentile probabilities, then equal-tail alphas.
  if (r.percentiles) {
    if (checked_list(r.perc, r.qlen, "%1z zmcmssc: cannot have Non-NULL PERC pointer and QLEN == 0.",
                     "%1z zmcmssc: cannot have NULL PERC pointer and QLEN > 0. ") < 0 ||
        checked_list(r.eqt_alpha, r.eqt_len, "%1z zmcmssc: cannot have Non-NULL EQTALPHA pointer and EQT_LEN == 0.",
                     "%1z zmcmssc: cannot have NULL EQTALPHA pointer and EQT_LEN > 0. ") < 0)
      return kMcmcListMismatch;
    if (r.perc != nullptr) sort_unique_request_values(r.perc, &r.qlen);
    if (r.eqt_alpha != nullptr) sort_unique_request_values(r.eqt_alpha, &r.eqt_len);
    d.qlen = r.perc != nullptr ? r.qlen : static_cast<int32_t>(std::size(kLibraryPercentiles));
    d.eqt_len = r.eqt_alpha != nullptr ? r.eqt_len : 1;
  }
  if (r.hpd) {
    if (checked_list(r.hpd_alpha, r.hpd_len, "%1z zmcmssc: cannot have Non-NULL HPDALPHA pointer and HPD_LEN == 0.",
                     "%1z zmcmssc: cannot have NULL HPDALPHA pointer and HPD_LEN > 0. ") < 0)
      return kMcmcListMismatch;
    if (r.hpd_alpha != nullptr) sort_unique_request_values(r.hpd_alpha, &r.hpd_len);
    d.hpd_len = r.hpd_alpha != nullptr ? r.hpd_len : 1;
    d.windows = r.hpd_alpha != nullptr ? hpd_windows(r.hpd_alpha, r.hpd_len, d.n) : hpd_windows(&kDefaultAlpha, 1, d.n);
  }
  // A positive limit from the caller is not cut to the chain length. Without one, 500 draws give
  // 499 and 501 draws give 500.
  if (r.ess || r.mcse)
    d.ess_lag = r.ess_max_lag > 0 ? r.ess_max_lag : std::max(n > kLargestDefaultLag ? kLargestDefaultLag : n - 1, 0);
  if (r.ess && r.min_ess < 0) return list_mismatch("%1z zmcmssc: cannot have negative MINESS.");
  if (r.geweke) {
    // Settled before the pool is made because the fractions decide the segment length. The
    // defaults go back into the request, from which the record takes them later.
    r.geweke_frac1 = or_default(r.geweke_frac1, 0.1);
    r.geweke_frac2 = or_default(r.geweke_frac2, 0.5);
    if (!inside_unit(r.geweke_frac1)) return out_of_range(kMsgGewekeFirstFraction, r.geweke_frac1);
    if (!inside_unit(r.geweke_frac2)) return out_of_range(kMsgGewekeLastFraction, r.geweke_frac2);
    if (r.geweke_frac1 + r.geweke_frac2 > kFractionSumLimit) {
      host_write_message(kCatalogueMcmc, kMsgGewekeFractionSum, r.geweke_frac1, r.geweke_frac2);
      return kMcmcSettingOutOfRange;
    }
    // For 1000 draws and the default fractions the first segment has floor(100.5) = 100 draws and
    // the last 1000 - floor(500.5) = 500, so the buffers hold 500.
    d.segment = static_cast<int32_t>(std::max(std::floor(r.geweke_frac1 * d.n + 0.5),
                                              d.n - std::floor((1 - r.geweke_frac2) * d.n + 0.5)));
  }
  // Start points lie a tenth of the chain apart, from 0 up to but not including its middle: 0,
  // 100, 200, 300 and 400 for 1000 draws. An empty chain has none.
  if (r.heidelberger)
    for (double s = 0; s < d.n * 0.5; s += d.n / 10.0) ++d.start_count;

  // The pool, sized by a counting pass over the layout.
  McmcSummary counting{};
  Carver counter{nullptr};
  lay_out(counter, &counting, r, d);
  // Must be read before the slot is filled below; it decides whether the record's own bytes are
  // added to the pool.
  const bool own_record = *slot == nullptr;
  const int64_t size = counter.bytes + (own_record ? static_cast<int64_t>(sizeof(McmcSummary)) : 0) + kPoolSlack;
  // A total beyond the limit skips the pool and ends in the same out-of-memory return as a failed
  // creation.
  HostPool* pool = size <= kLargestBlock ? host_create_pool(size, kPoolBlockSize, kPoolKind) : nullptr;
  if (pool == nullptr) {
    host_write_message(kCatalogueMcmc, kMsgNoMemory);
    return kMcmcNoMemory;
  }
  McmcSummary* s = *slot;
  if (own_record) {
    s = static_cast<McmcSummary*>(pool_alloc(pool, static_cast<int32_t>(sizeof(McmcSummary)), kPoolMayFail));
    if (s == nullptr) {
      // The slot is still empty here, so the caller could not release this pool.
      host_destroy_pool(pool);
      host_write_message(kCatalogueMcmc, kMsgNoMemory);
      return kMcmcNoMemory;
    }
    *slot = s;
  }
  *s = McmcSummary{};
  // Stored before the arrays are carved, so that release_mcmc_summary can find the pool even if
  // carving fails.
  s->pool = pool;
  Carver carver{pool};
  lay_out(carver, s, r, d);
  // The record stays in the slot with its pool, for release_mcmc_summary.
  if (carver.failed) {
    host_write_message(kCatalogueMcmc, kMsgNoMemory);
    return kMcmcNoMemory;
  }
  // Without draws the array is left for the caller to fill before summarising.
  if (draws != nullptr) std::copy(draws, draws + d.n, s->draws);
  s->in_use = s->allocated = d.n;

  // The sub-records all point to this one name, so writing it once per parameter reaches every
  // statistic.
  McmcParameterName* name = s->name;
  *s->mean_sd = MeanSdResult{name, static_cast<uint8_t>(r.mean_sd), 0, 0, 0};
  *s->mcse = McseResult{name, static_cast<uint8_t>(r.mcse), 0, 0, 0};

  PercentileResult& p = *s->percentiles;
  p.name = name;
  p.on = static_cast<uint8_t>(r.percentiles);
  p.probability_count = d.qlen;
  p.alpha_count = d.eqt_len;
  p.definition = r.percentile_definition >= 1 && r.percentile_definition <= 5 ? r.percentile_definition : 5;
  if (r.percentiles) {
    const double* perc = r.perc != nullptr ? r.perc : kLibraryPercentiles;
    std::copy(perc, perc + d.qlen, p.probabilities);
    copy_alphas(r.eqt_alpha, d.eqt_len, p.alphas);
  }
  HpdResult& h = *s->hpd;
  h.name = name;
  h.on = static_cast<uint8_t>(r.hpd);
  h.alpha_count = d.hpd_len;
  // Caps the windows in compute_hpd_intervals, which writes its three work arrays up to this
  // length.
  h.window_capacity = d.windows;
  if (r.hpd) {
    copy_alphas(r.hpd_alpha, d.hpd_len, h.alphas);
  }
  AutocorrResult& a = *s->autocorr;
  a.name = name;
  a.on = static_cast<uint8_t>(r.autocorrelations);
  a.max_lag = d.lag_limit;
  a.lag_count = d.lag_count;
  if (r.autocorrelations) {
    const int32_t* lags = r.ac_lags != nullptr ? r.ac_lags : kLibraryLags;
    std::copy(lags, lags + d.lag_count, a.lags);
  }
  EssResult& e = *s->ess;
  e.name = name;
  e.on = static_cast<uint8_t>(r.ess);
  e.min_ess = r.min_ess == 0 ? kDefaultMinEss : r.min_ess;
  e.max_lag = d.ess_lag;
  e.ess = e.correlation_time = e.efficiency = mcmc_missing();

  GewekeResult& g = *s->geweke;
  g.name = name;
  g.on = r.geweke ? 1 : 0;
  g.frac1 = r.geweke_frac1;
  g.frac2 = r.geweke_frac2;
  HeidelbergerResult& w = *s->heidelberger;
  w.name = name;
  w.on = r.heidelberger ? 1 : 0;
  w.start_count = d.start_count;
  RafteryResult& q = *s->raftery;
  q.name = name;
  q.on = r.raftery ? 1 : 0;
  q.outcome = 0;
  GelmanResult& gr = *s->gelman;
  gr.name = name;
  gr.on = static_cast<uint8_t>(r.gelman);

  // The remaining settings size no array, so they are checked only now, and a failure returns with
  // the record already in the slot.
  if (r.geweke) {
    g.alpha = or_default(r.geweke_alpha, 0.05);
    if (!inside_unit(g.alpha)) return out_of_range(kMsgGewekeAlpha, g.alpha);
  }
  if (r.heidelberger) {
    w.stationarity_alpha = or_default(r.stationarity_alpha, 0.05);
    w.halfwidth_alpha = or_default(r.halfwidth_alpha, 0.05);
    w.halfwidth_epsilon = or_default(r.halfwidth_epsilon, 0.1);
    if (!inside_unit(w.stationarity_alpha)) return out_of_range(kMsgStationarityAlpha, w.stationarity_alpha);
    if (!inside_unit(w.halfwidth_alpha)) return out_of_range(kMsgHalfwidthAlpha, w.halfwidth_alpha);
    // Only has to be positive and may exceed 1. Written as a negated test so that a NaN is
    // rejected too.
    if (!(w.halfwidth_epsilon > 0)) return out_of_range(kMsgHalfwidthEpsilon, w.halfwidth_epsilon);
  }
  if (r.raftery) {
    q.quantile = or_default(r.raftery_quantile, 0.025);
    q.accuracy = or_default(r.raftery_accuracy, 0.005);
    q.probability = or_default(r.raftery_probability, 0.95);
    q.epsilon = or_default(r.raftery_epsilon, 0.001);
    if (!inside_unit(q.quantile)) return out_of_range(kMsgRafteryQuantile, q.quantile);
    if (!(q.accuracy > 0)) return out_of_range(kMsgRafteryAccuracy, q.accuracy);
    if (!inside_unit(q.probability)) return out_of_range(kMsgRafteryProbability, q.probability);
    if (!inside_unit(q.epsilon)) return out_of_range(kMsgRafteryEpsilon, q.epsilon);
  }
  s->drop_missing = 1;
  return kMcmcOk;
}

void release_mcmc_summary(McmcSummary* summary) {
  if (summary == nullptr || summary->pool == nullptr) return;
  HostPool* pool = summary->pool;
  // Cleared before the pool goes, because the record may itself lie in that pool and must not be
  // touched afterwards. A record in the caller's own storage survives with a null pool, so zmcmssc
  // accepts it again and a second release does nothing.
  summary->pool = nullptr;
  host_destroy_pool(pool);
}
