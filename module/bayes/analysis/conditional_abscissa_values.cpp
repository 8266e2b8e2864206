#include "bayes/analysis/conditional_abscissa_values.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

#include "bayes/analysis/conditional_segment_sums.h"
#include "frontend/ground/bayes_settings.h"
#include "frontend/ground/procedure_state.h"
#include "trap_exp_pow.h"

namespace {

// The piecewise exposures are scaled back by exp(c_max + m): an argument
// beyond this either way leaves the exponential's plain range.
constexpr double kLargestScaleArgument = 700.0;
// EFRON's terms of a tied group are logs of products of this many
// denominators S - r T / F (or of their ratios to S, each at least
// 1 - (trunc(F) - 1) / F); a product of ratios that leaves the normal
// doubles sends the abscissa to the whole likelihood.
constexpr int32_t kFactorsPerLog = 32;

// m = max_i b x_ij, from the column's extremes.
double largest_product(const DesignColumn& column, double b) { return std::max(b * column.min, b * column.max); }

// out[i] = exp(b x_ij - m) for the prepared coordinate's column.
void form_exponentials(const CoordinateConditional* c, double b, double* out) {
  const double m = largest_product(*c->column, b);
  for (int32_t i = 0; i < c->record_count; ++i) out[i] = b * c->x[i] - m;
  trap_exp_batch(out, c->record_count, out);
}

// The segments' sums at abscissa b of the coefficient whose caches are
// held: a standing abscissa's, formed with the update, or formed now.
void abscissa_sums(CoordinateConditional* c, double b, const double** sums, const double** second_sums) {
  const int64_t first = static_cast<int64_t>(c->fixed_coefficient) * c->standing_count;
  for (int32_t s = 0; s < c->standing_count; ++s) {
    if (c->standing_abscissae[first + s] != b) continue;
    const int64_t at = static_cast<int64_t>(s) * c->segment_count;
    *sums = c->standing_sums + at;
    *second_sums = c->second_risk != nullptr ? c->standing_second_sums + at : nullptr;
    return;
  }
  sum_abscissa_segments(c, b);
  *sums = c->sums;
  *second_sums = c->second_sums;
}

// The log terms of the tied groups relative to the shift c_max + m, and
// the multiple of the shift they take.
struct GroupTerms {
  double log_sum = 0;
  double shift_multiple = 0;
};

bool add_breslow_group(double events, double s0, GroupTerms* terms) {
  if (!(s0 >= kSmallestCachedRiskSum)) return false;
  terms->log_sum += events * std::log(s0);
  terms->shift_multiple += events;
  return true;
}

// Adds to *logs the sum of ln(base - r step) for r from `first` to
// count - 1, the factors multiplied kFactorsPerLog at a time before their
// log; false when a product leaves the normal doubles.
bool add_factor_logs(double base, double step, int64_t first, int64_t count, double* logs) {
  for (; first < count; first += kFactorsPerLog) {
    const int64_t end = std::min(count, first + kFactorsPerLog);
    double part[4] = {1, 1, 1, 1};
    int64_t r = first;
    for (; r + 4 <= end; r += 4)
      for (int32_t q = 0; q < 4; ++q) part[q] *= base - static_cast<double>(r + q) * step;
    for (; r < end; ++r) part[0] *= base - static_cast<double>(r) * step;
    const double product = (part[0] * part[1]) * (part[2] * part[3]);
    if (!(product >= std::numeric_limits<double>::min() && product <= std::numeric_limits<double>::max()))
      return false;
    *logs += std::log(product);
  }
  return true;
}

// EFRON's trunc(F) terms of a group of FREQ total F and event weight W,
// risk sum S and events' sum T: (W / F) sum_r ln(S - r T / F), from
// products of the denominators, or where those leave the normal doubles
// as (W / F) (trunc(F) ln S + sum_r ln(1 - r t / F)), t = T / S.
bool add_efron_group(double events, double freq, double s0, double t0, GroupTerms* terms) {
  const auto count = static_cast<int64_t>(freq);
  if (count <= 0) return true;
  const double last = static_cast<double>(count - 1) / freq;
  if (!(s0 >= kSmallestCachedRiskSum) || !(s0 - last * t0 >= kSmallestCachedRiskSum)) return false;
  double logs = 0;
  if (!add_factor_logs(s0, t0 / freq, 0, count, &logs)) {
    logs = static_cast<double>(count) * std::log(s0);
    if (!add_factor_logs(1, t0 / s0 / freq, 1, count, &logs)) return false;
  }
  const double mean_weight = events / freq;
  terms->log_sum += mean_weight * logs;
  terms->shift_multiple += mean_weight * static_cast<double>(count);
  return true;
}

bool add_group(const CoordinateConditional* c, int32_t g, double s0, double t0, GroupTerms* terms) {
  if (c->form == kConditionalCoxEfron) return add_efron_group(c->group_events[g], c->group_freq[g], s0, t0, terms);
  return add_breslow_group(c->group_events[g], s0, terms);
}

// The groups' terms from the per-value sums: one exponential per value.
bool add_level_groups(const CoordinateConditional* c, double b, double m, GroupTerms* terms) {
  const DesignColumn& column = *c->column;
  const bool efron = c->form == kConditionalCoxEfron;
  double scale[kMostConditionalLevels];
  for (int32_t v = 0; v < column.level_count; ++v) scale[v] = trap_exp(b * column.levels[v] - m);
  for (int32_t g = 0; g < c->group_count; ++g) {
    const int64_t at = static_cast<int64_t>(g) * kMostConditionalLevels;
    double s0 = 0, t0 = 0;
    for (int32_t v = 0; v < column.level_count; ++v) s0 += c->level_sums[at + v] * scale[v];
    if (efron)
      for (int32_t v = 0; v < column.level_count; ++v) t0 += c->level_event_sums[at + v] * scale[v];
    if (!add_group(c, g, s0, t0, terms)) return false;
  }
  return true;
}

// The groups' terms from the groups' sums over the records, risk sets
// cumulated within each stratum.
bool add_record_groups(CoordinateConditional* c, double b, GroupTerms* terms) {
  const double *sums = nullptr, *event_sums = nullptr;
  abscissa_sums(c, b, &sums, &event_sums);
  for (int32_t s = 0, g = 0; s < c->strata; ++s) {
    double s0 = 0;
    for (; g < c->group_count && c->group_end[g] <= c->stratum_start[s + 1]; ++g) {
      s0 += sums[g];
      if (!add_group(c, g, s0, event_sums != nullptr ? event_sums[g] : 0.0, terms)) return false;
    }
  }
  return true;
}

}  // namespace

void refresh_standing_exponentials(CoordinateConditional* c, int32_t coefficient, const double* standing,
                                   int32_t count) {
  if (c->standing_count == 0) return;
  assert(count == c->standing_count);
  const int64_t first = static_cast<int64_t>(coefficient) * c->standing_count;
  for (int32_t s = 0; s < count; ++s) {
    if (c->standing_abscissae[first + s] == standing[s]) continue;
    c->standing_abscissae[first + s] = standing[s];
    form_exponentials(c, standing[s], c->standing_exponentials + (first + s) * c->record_count);
  }
}

bool cox_value(CoordinateConditional* c, double b, double* value) {
  const DesignColumn& column = *c->column;
  const double m = largest_product(column, b);
  GroupTerms terms;
  const bool summed = column.level_count > 0 ? add_level_groups(c, b, m, &terms) : add_record_groups(c, b, &terms);
  if (!summed) return false;
  *value = c->fixed_event_sum + b * column.event_sum - terms.log_sum - terms.shift_multiple * (c->fixed_max + m);
  return true;
}

// Each interval's records' terms summed apart and added to the later
// records' running sum times the interval's width, all relative to
// exp(c_max + m).
bool piecewise_exposures_at(CoordinateConditional* c, double b, double* event_eta_sum) {
  const double scale_argument = c->fixed_max + largest_product(*c->column, b);
  if (!(std::fabs(scale_argument) <= kLargestScaleArgument)) return false;
  const IntervalRecord* intervals = c->state->settings.bayes->intervals;
  const double *sums = nullptr, *timed_sums = nullptr;
  abscissa_sums(c, b, &sums, &timed_sums);
  const double scale = trap_exp(scale_argument);
  double running = 0;
  for (int32_t w = 0; w < c->k; ++w) {
    const int32_t j = c->k - 1 - w;
    const double exposure = intervals[j].width * running + timed_sums[w];
    if (!(exposure >= kSmallestCachedRiskSum)) return false;
    c->exposures[j] = exposure * scale;
    running += sums[w];
  }
  *event_eta_sum = c->fixed_event_sum + b * c->column->event_sum;
  return true;
}
