#include "selection/best_subset_bounds.h"

#include <algorithm>
#include <cmath>

#include "host/host_entries.h"
#include "host/message_catalogues.h"
#include "special_functions.h"

namespace {

enum SubsetBoundMessage : int32_t {
  kNoteSubsetsRanked = 9095,
  kNoteSearchMayStop = 9096,
};
// Counts below 2^53 are written exactly.
constexpr double kExactCount = 9007199254740992.0;
constexpr int32_t kCountText = 48;

// sum over j = lo..hi of C(f, j): exact, or kExactCount when it would not
// be exact in a double. The terms are taken from the side of the middle
// where C(f, j) = C(f, f - j) has the smaller j, so that every C(f, j) met
// on the way up is at most the largest term summed.
double subset_count(int32_t f, int32_t lo, int32_t hi) {
  if (f - lo < hi) {
    const int32_t mirrored_lo = f - hi;
    hi = f - lo;
    lo = mirrored_lo;
  }
  unsigned __int128 binomial = 1, sum = lo == 0 ? 1 : 0;  // C(f, 0)
  for (int32_t j = 1; j <= hi; ++j) {
    // C(f, j) = C(f, j - 1) (f - j + 1) / j, exact in integers; the
    // product of a term below 2^53 and at most 2^20 fits.
    binomial = binomial * static_cast<unsigned>(f - j + 1) / static_cast<unsigned>(j);
    if (j >= lo) sum += binomial;
    if (static_cast<double>(binomial) >= kExactCount || static_cast<double>(sum) >= kExactCount) return kExactCount;
  }
  return static_cast<double>(sum);
}

// log10 of the same sum, for counts too large for the exact form.
double log10_subset_count(int32_t f, int32_t lo, int32_t hi) {
  const auto log_binomial = [f](int32_t j) {
    return log_gamma(f + 1.0) - log_gamma(j + 1.0) - log_gamma(f - j + 1.0);
  };
  double largest = -HUGE_VAL;
  for (int32_t j = lo; j <= hi; ++j) largest = std::max(largest, log_binomial(j));
  double sum = 0;
  for (int32_t j = lo; j <= hi; ++j) sum += std::exp(log_binomial(j) - largest);
  return (largest + std::log(sum)) / std::log(10.0);
}

}  // namespace

void note_subset_search_size(const SubsetSearchState& search) {
  const int32_t forced = search.forced_count;
  const int32_t free_count = search.candidate_count - forced;
  // Sizes count the forced candidates; j counts the free ones.
  const int32_t lo = std::max(search.start_size, forced + 1) - forced;
  const int32_t hi = std::min(search.stop_size, search.candidate_count) - forced;
  char text[kCountText];
  const double ranked = lo <= hi ? subset_count(free_count, lo, hi) : 0.0;
  if (ranked < kExactCount) {
    host_format_text(text, kCountText, "%.0f", ranked);
  } else {
    // Three digits: a mantissa that rounds up to 10 moves to the next power.
    const double digits = log10_subset_count(free_count, lo, hi);
    double exponent = std::floor(digits);
    double mantissa = std::round(std::pow(10.0, digits - exponent) * 100) / 100;
    if (mantissa >= 10) {
      mantissa /= 10;
      exponent += 1;
    }
    host_format_text(text, kCountText, "about %.2fe%.0f", mantissa, exponent);
  }
  host_write_message(kCatalogueProcedure, kNoteSubsetsRanked, text, search.candidate_count);
  // The search passes through the smaller sizes on its way to START=.
  const double step_work = subset_step_work(search.candidate_count, search.best_count);
  if (hi >= 1 && subset_count(free_count, 1, hi) * step_work > search.work_limit)
    host_write_message(kCatalogueProcedure, kNoteSearchMayStop, search.work_limit,
                       std::floor(search.work_limit / step_work));
}
