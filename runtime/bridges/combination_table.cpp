/*
 * Computes and prints tables of linear combinations of a fit's parameters, with tests, limits,
 * multiplicity adjustment and exponentiated values. print_combination_table settles the
 * adjustment, computes the rows, sets plain limits, then adjusted ones, and exponentiates last
 * because that step reads the limits. Results and statistics are kept in parallel with the table's
 * rows, so index i means the same row in each. Values that are not computed stay missing and still
 * take a cell, which keeps the cells aligned with the columns. print_coefficient_table shows the
 * combinations themselves.
 */
#include "bridges/combination_table.h"

#include <cmath>

#include "bridges/multiplicity.h"
#include "bridges/postfit_messages.h"
#include "combination_statistics.h"
#include "distributions.h"
#include "host_object.h"
#include "output/output_system.h"

namespace rt {
namespace {

// The draws of a simulated adjustment: the standard error of a simulated
// p-value near 0.05 is then about 0.0015.
constexpr int32_t kSimulationSamples = 20000;
// The seed of a simulation when SEED= is not given, so that a program's
// results repeat.
constexpr uint64_t kDefaultSeed = 20231;
double missing_number() { return kNotComputed; }

const char* adjustment_name(int32_t a) {
  switch (a) {
    case kAdjustBonferroni: return "BON";
    case kAdjustSidak: return "SIDAK";
    case kAdjustScheffe: return "SCHEFFE";
    case kAdjustSimulate: return "SIMULATE";
    case kAdjustTukey: return "TUKEY";
    case kAdjustDunnett: return "DUNNETT";
    default: return "NONE";
  }
}

// The adjustment in force: one that does not fit the family's shape is
// noted and none is made.
int32_t adjustment_for(const CombinationTable& table, const PostfitOptions& options) {
  const int32_t a = options.adjust;
  if (a == kAdjustNone) return a;
  // A family of means takes no adjustment, Tukey needs all pairs and Dunnett needs comparisons
  // with a control; the other methods fit the remaining shapes. Tukey on a control family, for
  // example, is noted and the table is printed unadjusted.
  const bool fits = table.shape != FamilyShape::kMeans &&
                    (a != kAdjustTukey || table.shape == FamilyShape::kPairwise) &&
                    (a != kAdjustDunnett || table.shape == FamilyShape::kControl);
  if (fits) return a;
  write_postfit_message(kPostfitAdjustmentNotApplicable, table.keyword, adjustment_name(a));
  return kAdjustNone;
}

// Per row its results and the statistics they come from, which decide what
// can be computed (combination_statistics.h).
struct Computed {
  std::vector<CombinationResult> results;
  std::vector<CombinationStatistics> statistics;
};

// Estimates, standard errors and the unadjusted tests.
Computed compute_rows(const StoredFit& fit, const CombinationTable& table, const PostfitOptions& options) {
  Computed c;
  for (const CombinationRow& r : table.rows) {
    CombinationResult x{};
    // Everything starts as missing because later steps fill only what applies: one-sided tests
    // leave one limit alone, and rows without a test get no adjusted values.
    x.p_value = x.adjusted_p = missing_number();
    x.lower = x.upper = x.adjusted_lower = x.adjusted_upper = missing_number();
    x.exp_estimate = x.exp_lower = x.exp_upper = x.exp_adjusted_lower = x.exp_adjusted_upper = missing_number();
    CombinationStatistics s;
    if (r.estimable)
      s = combination_statistics(combination_estimate(fit, r.row), combination_covariance(fit, r.row, r.row),
                                 r.divisor, r.test_value);
    x.estimate = s.estimate;
    x.std_error = s.std_error;
    x.z = s.z;
    // The lower test takes precedence if both flags are set. For z = 1.96 the p-value is about
    // 0.975 for the lower test, 0.025 for the upper and 0.05 for the two-sided one.
    x.p_value = options.lower   ? normal_cdf(x.z)
                : options.upper ? normal_cdf(-x.z)
                                : 2 * normal_cdf(-std::fabs(x.z));
    c.results.push_back(x);
    c.statistics.push_back(s);
  }
  return c;
}

// The family of the estimable rows with a test, for the adjustment.
void adjust(const StoredFit& fit, const CombinationTable& table, const PostfitOptions& options, int32_t adjustment,
            Computed* c, HostPool* pool) {
  MultiplicityFamily family(pool);
  family.adjustment = adjustment;
  family.means = table.means;
  family.one_sided = options.lower || options.upper;
  // A one-sided family's statistics in the tested direction.
  const double direction = options.lower ? -1 : 1;
  std::vector<size_t> tested;
  // Rows without a z value stay out of the family, so they do not enlarge the number of tests the
  // others are adjusted for.
  for (size_t i = 0; i < c->results.size(); ++i)
    if (!std::isnan(c->results[i].z)) tested.push_back(i);
  family.tests = static_cast<int32_t>(tested.size());
  if (tested.empty()) return;
  const auto p = static_cast<size_t>(fit.p);
  const size_t m = tested.size();
  PoolVector<double> rows(m * p, PoolAllocator<double>(pool));
  for (size_t a = 0; a < m; ++a)
    for (size_t j = 0; j < p; ++j) rows[a * p + j] = table.rows[tested[a]].row[j];
  // Scheffe needs the number of independent rows, taken from the joint test's degrees of freedom.
  // The rows are not divided by their divisors here, which is harmless because scaling a row does
  // not change the rank.
  if (adjustment == kAdjustScheffe) family.rank = joint_wald_test(fit, rows, static_cast<int32_t>(m), {}, pool).df;
  if (adjustment == kAdjustSimulate || adjustment == kAdjustDunnett) {
    PoolVector<double> correlation(m * m, PoolAllocator<double>(pool));
    for (size_t a = 0; a < m; ++a)
      for (size_t b = 0; b < m; ++b) {
        const CombinationRow& ra = table.rows[tested[a]];
        const CombinationRow& rb = table.rows[tested[b]];
        // The covariance is that of the undivided rows, so both divisors are applied to bring it
        // to the scale of the standard errors. A covariance of 2 with divisors 2 and 1 becomes 1,
        // and with standard errors 1 and 2 the correlation is 0.5.
        const double cov = combination_covariance(fit, ra.row, rb.row) / (ra.divisor * rb.divisor);
        correlation[a * m + b] = cov / (c->results[tested[a]].std_error * c->results[tested[b]].std_error);
      }
    // A seed that is not positive selects the default, and the message below reports the seed
    // actually used.
    const uint64_t seed = options.seed > 0 ? static_cast<uint64_t>(options.seed) : kDefaultSeed;
    simulate_maxima(&family, correlation, static_cast<int32_t>(m), seed, kSimulationSamples);
    write_postfit_message(kPostfitSimulated, table.keyword, kSimulationSamples, static_cast<double>(seed));
  }
  // This has to follow the steps above, which put the rank or the simulated maxima into the
  // family.
  const double critical = adjusted_critical_value(family, options.alpha);
  for (size_t i : tested) {
    CombinationResult& x = c->results[i];
    CombinationStatistics& s = c->statistics[i];
    // Turning the sign for a lower test makes large values count as evidence: z = -2 enters as 2.
    // The unadjusted p-value already has its direction.
    x.adjusted_p = adjusted_p_value(family, direction * x.z, x.p_value);
    // One-sided limits bound the side the alternative lies beyond.
    if (!options.lower) x.adjusted_lower = combination_limit(&s, -critical);
    if (!options.upper) x.adjusted_upper = combination_limit(&s, critical);
  }
}

void set_limits(const PostfitOptions& options, Computed* c) {
  // With alpha 0.05 a two-sided limit lies about 1.96 standard errors from the estimate and a
  // one-sided limit about 1.645, since the whole of alpha then falls on one side. The limit on the
  // other side stays missing.
  const double z = normal_quantile(1 - options.alpha / 2);
  const double one_sided = normal_quantile(1 - options.alpha);
  for (size_t i = 0; i < c->results.size(); ++i) {
    CombinationResult& x = c->results[i];
    CombinationStatistics& s = c->statistics[i];
    if (options.lower) {
      x.upper = combination_limit(&s, one_sided);
    } else if (options.upper) {
      x.lower = combination_limit(&s, -one_sided);
    } else {
      x.lower = combination_limit(&s, -z);
      x.upper = combination_limit(&s, z);
    }
  }
}

// EXP: the hazard ratios of the estimates and, under CL, of their limits.
void exponentiate(const PostfitOptions& options, Computed* c) {
  for (size_t i = 0; i < c->results.size(); ++i) {
    CombinationResult& x = c->results[i];
    CombinationStatistics& s = c->statistics[i];
    x.exp_estimate = combination_exp(&s, x.estimate);
    // Without CL the table has no limit columns, so only the estimate is exponentiated.
    if (!options.limits) continue;
    x.exp_lower = combination_exp(&s, x.lower);
    x.exp_upper = combination_exp(&s, x.upper);
    x.exp_adjusted_lower = combination_exp(&s, x.adjusted_lower);
    x.exp_adjusted_upper = combination_exp(&s, x.adjusted_upper);
  }
}

ReportColumn numeric(const char* name, std::string header, CellStyle style = CellStyle::kBest) {
  return {name, std::move(header), kColumnNumeric, style};
}

std::string level_percent(double alpha) {
  char text[32];
  // An alpha of 0.05 gives "95%", and %g drops trailing zeros.
  std::snprintf(text, sizeof text, "%g%%", 100 * (1 - alpha));
  return text;
}

}  // namespace

void print_combination_table(OutputSystem& output, const StoredFit& fit, const CombinationTable& table,
                             const PostfitOptions& options, HostPool* pool, std::vector<CombinationResult>* results) {
  const int32_t adjustment = adjustment_for(table, options);
  Computed c = compute_rows(fit, table, options);
  set_limits(options, &c);
  if (adjustment != kAdjustNone) adjust(fit, table, options, adjustment, &c, pool);
  if (options.exponentiate) exponentiate(options, &c);
  // Messages wait until here because the limit and exponentiation helpers take the statistics by
  // pointer, so `lost` is read only after the last of them has run.
  for (size_t i = 0; i < table.rows.size(); ++i) {
    if (!table.rows[i].estimable) warn_postfit(kPostfitRowNotEstimable, table.keyword, table.rows[i].label.c_str());
    if (c.statistics[i].lost) write_postfit_message(kPostfitNotComputed, table.keyword, table.rows[i].label.c_str());
  }

  const bool adjusted = adjustment != kAdjustNone;
  ReportTable out;
  out.template_name = table.template_name;
  out.name = table.name;
  out.label = table.title;
  out.columns = table.key_columns;
  const char* p_header = options.lower ? "Pr < z" : options.upper ? "Pr > z" : "Pr > |z|";
  // The order of columns from here on must match the order in which the cells are pushed below,
  // under the same conditions; a change to one needs the same change in the other.
  out.columns.insert(out.columns.end(), {numeric("Estimate", "Estimate"), numeric("StdErr", "Standard Error"),
                                         numeric("zValue", "z Value"), numeric("Probz", p_header, CellStyle::kPValue)});
  if (adjusted) out.columns.push_back(numeric("Adjp", "Adj P", CellStyle::kPValue));
  const std::string level = level_percent(options.alpha);
  if (options.limits) {
    out.columns.insert(out.columns.end(), {numeric("Alpha", "Alpha"), numeric("Lower", "Lower " + level),
                                           numeric("Upper", "Upper " + level)});
    if (adjusted)
      out.columns.insert(out.columns.end(), {numeric("AdjLower", "Adj Lower"), numeric("AdjUpper", "Adj Upper")});
  }
  if (options.exponentiate) {
    out.columns.push_back(numeric("ExpEstimate", "Exponentiated"));
    if (options.limits) {
      out.columns.insert(out.columns.end(), {numeric("LowerExp", "Exponentiated Lower " + level),
                                             numeric("UpperExp", "Exponentiated Upper " + level)});
      if (adjusted)
        out.columns.insert(out.columns.end(),
                           {numeric("AdjLowerExp", "Exponentiated Adj Lower"),
                            numeric("AdjUpperExp", "Exponentiated Adj Upper")});
    }
  }
  for (size_t i = 0; i < table.rows.size(); ++i) {
    const CombinationResult& x = c.results[i];
    std::vector<OutputCell> row = table.rows[i].keys;
    for (double v : {x.estimate, x.std_error, x.z, x.p_value}) row.push_back(number_cell(v));
    if (adjusted) row.push_back(number_cell(x.adjusted_p));
    if (options.limits) {
      for (double v : {options.alpha, x.lower, x.upper}) row.push_back(number_cell(v));
      if (adjusted)
        for (double v : {x.adjusted_lower, x.adjusted_upper}) row.push_back(number_cell(v));
    }
    if (options.exponentiate) {
      row.push_back(number_cell(x.exp_estimate));
      if (options.limits) {
        for (double v : {x.exp_lower, x.exp_upper}) row.push_back(number_cell(v));
        if (adjusted)
          for (double v : {x.exp_adjusted_lower, x.exp_adjusted_upper}) row.push_back(number_cell(v));
      }
    }
    out.rows.push_back(std::move(row));
  }
  print_report_table(output, std::move(out));
  // The results are moved out only after the cells have been built from them. They include rows
  // that are not estimable, so their indexes match table.rows.
  if (results != nullptr) *results = std::move(c.results);
}

void print_coefficient_table(OutputSystem& output, const StoredFit& fit, const CombinationTable& table,
                             const std::vector<std::string>& parameter_names) {
  ReportTable out;
  out.template_name = "Quor.Tolma.Coef";
  out.name = "Coef";
  out.label = "Coefficients for " + table.title;
  out.columns.push_back({"Parameter", "Parameter", kColumnCharacter});
  for (size_t i = 0; i < table.rows.size(); ++i)
    out.columns.push_back({"Row" + std::to_string(i + 1), table.rows[i].label, kColumnNumeric});
  // The table is turned on its side, with one line per parameter and one column per combination.
  // `parameter_names` and every row must therefore hold at least fit.p entries.
  for (int32_t j = 0; j < fit.p; ++j) {
    std::vector<OutputCell> row{text_cell(parameter_names[static_cast<size_t>(j)])};
    // Coefficients are shown as applied, after division: an entry of 1 with divisor 2 prints as
    // 0.5.
    for (const CombinationRow& r : table.rows) row.push_back(number_cell(r.row[static_cast<size_t>(j)] / r.divisor));
    out.rows.push_back(std::move(row));
  }
  print_report_table(output, std::move(out));
}

}  // namespace rt
