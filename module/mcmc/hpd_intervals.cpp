// Highest-posterior-density intervals: among the windows between two order
// statistics that span floor((1 - alpha) n + 0.5) draws, the narrowest (the
// first of equal widths).
#include <algorithm>
#include <cmath>

#include "host/host_entries.h"
#include "host/message_catalogues.h"
#include "mcmc/chain_statistics.h"
#include "mcmc/mcmc_messages.h"
#include "numeric/sort_with_tags.h"

int32_t compute_hpd_intervals(const double* /*draws*/, int32_t n, double* work, HpdResult* result) {
  const int32_t count = result->alpha_count;
  if (!result->on) {
    std::fill(result->intervals, result->intervals + 2 * count, mcmc_missing());
    return 0;
  }
  if (sort_with_tags(work, nullptr, 0, n - 1) != 0) {
    host_write_message(kCatalogueMcmc, kMsgHpdSortFailed, result->name->length, result->name->text);
    std::fill(result->intervals, result->intervals + 2 * count, mcmc_missing());
    return kMcmcWarning;
  }
  for (int32_t i = 0; i < count; ++i) {
    const double span = std::floor((1 - result->alphas[i]) * n + 0.5);
    // At most the windows the record was sized for, and never more than the
    // draws (an alpha above 1 would otherwise reach before the first).
    const double wanted = std::max(1.0, n - span);
    const int32_t windows = static_cast<int32_t>(std::min({wanted, static_cast<double>(n),
                                                           static_cast<double>(result->window_capacity)}));
    int32_t best = 0;
    for (int32_t j = 0; j < windows; ++j) {
      result->window_lows[j] = work[j];
      result->window_highs[j] = work[j + n - windows];
      result->window_widths[j] = result->window_highs[j] - result->window_lows[j];
      if (result->window_widths[j] < result->window_widths[best]) best = j;
    }
    result->intervals[2 * i] = result->window_lows[best];
    result->intervals[2 * i + 1] = result->window_highs[best];
  }
  return 0;
}
