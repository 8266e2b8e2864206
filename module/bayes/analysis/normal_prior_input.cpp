/*
 * Turns one BY group's rows of an INPUT= data set into a block of means plus either precisions or
 * a packed covariance. Each row is first sorted by its `_TYPE_`, then written into arrays that
 * start out entirely missing, so a value still missing at the end is one that was not given.
 * Repeated covariance pairs are compared while the rows are read; the mixture of row kinds and the
 * gaps can be judged only once the last row is in. Both kinds of rules follow the same path and
 * differ in what they do with gaps, repeated rows and tiny variances.
 */
#include "bayes/analysis/normal_prior_input.h"

#include <cmath>
#include <cstring>

#include "bayes/analysis/bayes_data_set.h"
#include "bayes/analysis/bayes_messages.h"
#include "dataprep/group_arrays.h"
#include "frontend/ground/completion_code.h"
#include "host/host_entries.h"
#include "host/message_catalogues.h"
#include "host/text_routines.h"
#include "missing_values.h"
#include "packed_index.h"

namespace {

// The stand-ins of the coefficients' rules for a missing value.
constexpr double kMissingPrecision = 1e-6;
constexpr double kMissingVariance = 1e6;
// A variance this small gives the largest precision the inversion allows.
constexpr double kSmallestVariance = 1.491668147e-154;
constexpr double kLargestPrecision = 1.3407807929942596e154;
// The symmetry of a covariance pair is judged relative to the standard
// deviations; a variance at or below these gives no usable scale.
constexpr double kSmallestScaledVariance = 1e-12;
// The square root of kSmallestScaledVariance, so the scale does not jump where the floor takes
// over.
constexpr double kSmallestScale = 1e-6;
constexpr double kSmallestBaselineVariance = 1.110223024625157e-13;
constexpr double kSymmetryTolerance = 1e-4;
constexpr double kAbsoluteTolerance = 1e-8;

enum RowKind { kRowOther, kRowCov, kRowPrecision, kRowVar, kRowMean };

// The comparison is case-sensitive and by prefix, so "COVARIANCE" counts as COV, while any
// unlisted text becomes kRowOther, which the reading loop skips.
RowKind row_kind(const char* type) {
  if (std::strncmp(type, "COV", 3) == 0) return kRowCov;
  if (std::strncmp(type, "PRECISIO", 8) == 0) return kRowPrecision;
  if (std::strncmp(type, "VAR", 3) == 0) return kRowVar;
  if (std::strncmp(type, "MEAN", 4) == 0) return kRowMean;
  return kRowOther;
}

// Names are equal ignoring case and trailing blanks; a leading blank counts.
bool names_match(const char* a, int32_t length_a, const ColumnNameRef& b) {
  // Equal lengths need no trimming. Otherwise "AGE" (3) and "AGE" padded to 6 both trim to 3 and
  // match.
  if (length_a == b.length) return compare_names_upcased(a, length_a, b.text, b.length, 0) == 0;
  const auto trimmed_a = static_cast<int32_t>(trimmed_length(a, length_a));
  const auto trimmed_b = static_cast<int32_t>(trimmed_length(b.text, b.length));
  return trimmed_a == trimmed_b && compare_names_upcased(a, trimmed_a, b.text, trimmed_b, 0) == 0;
}

// One pass over one group: the row counters and the COV order are never reset, so an object serves
// a single call of run().
class PriorReading {
 public:
  PriorReading(StepLedger* ledger, StepSettings* settings, BayesDataSet* set, const NormalPriorLayout& layout,
               NormalPriorRules rules, NormalPriorBlock* out)
      : ledger_(ledger), settings_(settings), set_(set), layout_(layout), rules_(rules), out_(out), m_(layout.count) {}

  int32_t run();

 private:
  bool coefficients() const { return rules_ == kRulesCoefficients; }
  // The mask touches COV rows and columns only; MEAN, PRECISION and VAR values are copied for
  // every parameter. Masked entries stay missing until finish() fills them, which it does under
  // the coefficients' rules alone.
  bool covariance_used(int32_t k) const {
    return layout_.covariance_used == nullptr || layout_.covariance_used[k] == '1';
  }
  // Reads the current row, so the result changes with each read_next_row. A parameter without a
  // column looks just like a missing cell.
  double value(int32_t k) const {
    return layout_.places[k] >= 0 ? set_->values[layout_.places[k]] : make_missing_value(kMissingOrdinary);
  }
  void copy_row(double* target, double stand_in) const;
  int32_t cov_row_parameter();
  bool store_cov_row(int32_t r);
  bool pair_agrees(int32_t r, int32_t j, double stored, double given);
  int32_t fail(int32_t message);
  int32_t fail_pair(int32_t message, int32_t column, int32_t row);
  int32_t finish();
  int32_t finish_precisions(bool variances);

  StepLedger* ledger_;
  StepSettings* settings_;
  BayesDataSet* set_;
  // Held by reference: the caller's layout may be a temporary, which lasts only as long as the
  // call that reads the prior.
  const NormalPriorLayout& layout_;
  NormalPriorRules rules_;
  NormalPriorBlock* out_;
  int32_t m_;
  int32_t previous_cov_ = -1;
  int32_t mean_rows_ = 0, precision_rows_ = 0, var_rows_ = 0;
  // Set by any COV row, even one that describes no parameter of the block.
  bool cov_seen_ = false;
  // The row parameter's `_NAME_` as read, for the messages.
  bool named_row_ = false;
};

// Copies the row's m values; the coefficients' rules put `stand_in` for a
// missing value.
void PriorReading::copy_row(double* target, double stand_in) const {
  for (int32_t k = 0; k < m_; ++k) {
    const double v = value(k);
    target[k] = is_missing(v) && coefficients() ? stand_in : v;
  }
}

// The parameter a COV row describes, or -1 when the row is not used.
int32_t PriorReading::cov_row_parameter() {
  int32_t r = -1;
  named_row_ = set_->name_length > 0;
  if (!named_row_) {
    // With three parameters, unnamed rows take 0, 1 and 2; a fourth gets 3 and is dropped by the
    // range test below.
    r = previous_cov_ + 1;
  } else if (trimmed_length(set_->name, set_->name_length) > 0) {
    for (int32_t k = 0; k < m_ && r < 0; ++k)
      if (names_match(set_->name, set_->name_length, layout_.names[k])) r = k;
  }
  // A name that matches no parameter leaves the order behind it.
  previous_cov_ = r >= 0 ? r : m_;
  // The range test must come before covariance_used, which indexes the mask with r.
  return r >= 0 && r < m_ && covariance_used(r) ? r : -1;
}

// Whether a pair given twice agrees: relative to the standard deviations
// of its two parameters, with the baseline rules' own scale and messages.
bool PriorReading::pair_agrees(int32_t r, int32_t j, double stored, double given) {
  // The row's own variance is taken from the row itself, because its diagonal may lie in a column
  // after j and not be stored yet. The other variance comes from what earlier rows stored.
  const double own = value(r), other = out_->cov[packed_diagonal_index(j)];
  if (coefficients()) {
    const double s = is_missing(own) ? own : own > kSmallestScaledVariance ? std::sqrt(own) : kSmallestScale;
    // For variances 4 and 9 the tolerance is 1e-4 x 2 x 3 = 6e-4, so 1.0 and 1.0005 agree but 1.0
    // and 1.001 do not.
    const double tolerance =
        is_missing(s) || is_missing(other)
            ? kAbsoluteTolerance
            : kSymmetryTolerance * s * (other > kSmallestScaledVariance ? std::sqrt(other) : kSmallestScale);
    if (std::fabs(stored - given) < tolerance) return true;
    fail_pair(kMessagePriorCovNotSymmetric, j, r);
    return false;
  }
  if (is_missing(own) || is_missing(other)) {
    fail_pair(kMessagePriorCovDiagonalMissing, -1, r);
    return false;
  }
  if (own <= kSmallestBaselineVariance || other <= kSmallestBaselineVariance) return true;
  if (std::fabs(stored - given) < kSymmetryTolerance * std::sqrt(own) * std::sqrt(other)) return true;
  fail_pair(kMessagePriorCovNotSymmetric, j, r);
  return false;
}

bool PriorReading::store_cov_row(int32_t r) {
  for (int32_t j = 0; j < m_; ++j) {
    const double v = value(j);
    if (is_missing(v) || !covariance_used(j)) continue;
    double& e = out_->cov[packed_symmetric_index(r, j)];
    // The (r, j) and (j, r) entries share one packed element, so a value already there came from
    // the mirrored row or a repeated one. The diagonal is exempt: a later row simply replaces it.
    // On false the message has already been written.
    if (!is_missing(e) && j != r && !pair_agrees(r, j, e, v)) return false;
    // The baseline rules keep a pair whose scale is too small to judge.
    const bool kept =
        !coefficients() && !is_missing(e) && j != r &&
        (value(r) <= kSmallestBaselineVariance || out_->cov[packed_diagonal_index(j)] <= kSmallestBaselineVariance);
    if (!kept) e = v;
  }
  return true;
}

// Returns 1 so that a caller can report and leave in one statement.
int32_t PriorReading::fail(int32_t message) {
  write_data_set_message(message, set_);
  raise_completion_code(ledger_, kCodeDataProblem);
  return 1;
}

// A message naming the data set, the column's parameter (none when
// `column` is -1) and the row's: its `_NAME_` as read, else its name.
int32_t PriorReading::fail_pair(int32_t message, int32_t column, int32_t row) {
  const ColumnNameRef own =
      named_row_ ? ColumnNameRef{static_cast<int32_t>(trimmed_length(set_->name, set_->name_length)), set_->name}
                 : layout_.names[row];
  const int32_t length = static_cast<int32_t>(set_->member.length);
  if (column >= 0)
    host_write_message(kCatalogueProcedure, message, set_->library, length, set_->member.text,
                       layout_.names[column].length, layout_.names[column].text, own.length, own.text);
  else
    host_write_message(kCatalogueProcedure, message, set_->library, length, set_->member.text, own.length, own.text);
  raise_completion_code(ledger_, kCodeDataProblem);
  return 1;
}

// Precisions from a PRECISION row, or from the variances of a VAR row.
int32_t PriorReading::finish_precisions(bool variances) {
  double* p = out_->precisions;
  for (int32_t k = 0; k < m_; ++k)
    if (is_missing(p[k])) return fail(variances ? kMessagePriorVarMissing : kMessagePriorPrecisionMissing);
  // A separate loop, so a missing value anywhere is reported ahead of a non-positive one. The
  // negated test also refuses a NaN.
  for (int32_t k = 0; k < m_; ++k)
    if (!(p[k] > 0)) return fail(variances ? kMessagePriorVarNotPositive : kMessagePriorPrecisionNotPositive);
  if (variances)
    for (int32_t k = 0; k < m_; ++k) p[k] = p[k] > kSmallestVariance ? 1 / p[k] : kLargestPrecision;
  // The caller tells the two kinds of prior apart by which pointer is null, so exactly one of them
  // is cleared on success.
  out_->cov = nullptr;
  return 0;
}

int32_t PriorReading::finish() {
  if (coefficients() && mean_rows_ > 1) return fail(kMessagePriorMeanRepeated);
  if (mean_rows_ == 0) {
    out_->mean = nullptr;
  } else {
    for (int32_t k = 0; k < m_; ++k)
      if (is_missing(out_->mean[k])) return fail(kMessagePriorMeanMissing);
  }
  const bool precision = precision_rows_ > 0, var = var_rows_ > 0;
  if (!precision && !var && !cov_seen_) return fail(kMessagePriorNoRows);
  // The test for all three kinds must precede the pairwise ones, which would otherwise catch that
  // case first. PRECISION and VAR rows share one array, so refusing the pair also keeps a mixture
  // from getting out.
  if (precision && var && cov_seen_) return fail(kMessagePriorAllKinds);
  if (precision && var) return fail(kMessagePriorPrecisionAndVar);
  if (precision && cov_seen_) return fail(kMessagePriorPrecisionAndCov);
  if (var && cov_seen_) return fail(kMessagePriorVarAndCov);
  if (coefficients() && precision_rows_ > 1) return fail(kMessagePriorPrecisionRepeated);
  if (coefficients() && var_rows_ > 1) return fail(kMessagePriorVarRepeated);
  if (precision || var) return finish_precisions(var);
  out_->precisions = nullptr;
  for (int32_t i = 0; i < m_; ++i) {
    for (int32_t j = 0; j <= i; ++j) {
      double& e = out_->cov[packed_index(i, j)];
      if (!is_missing(e)) continue;
      if (!coefficients()) return fail(kMessagePriorCovIncomplete);
      // If only the first of two variances is given, say 4, the covariance becomes diagonal with 4
      // and 1e6.
      e = i == j ? kMissingVariance : 0.0;
    }
  }
  return 0;
}

int32_t PriorReading::run() {
  GroupArrays arrays(ledger_);
  // One allocation holds three runs of m: for m = 3, precisions at 0 to 2, means at 3 to 5 and
  // work at 6 to 8. The size is computed in double, so 3m cannot overflow an int32_t.
  double* vectors = arrays.make<double>(3.0 * m_ + 1, "the prior's means and precisions");
  out_->cov = arrays.make<double>(static_cast<double>(packed_triangle_count(m_)) + 1, "the prior's covariance");
  if (arrays.failed()) return 1;
  out_->count = m_;
  out_->precisions = vectors;
  out_->mean = vectors + m_;
  out_->work = vectors + 2 * m_;
  const double missing = make_missing_value(kMissingOrdinary);
  // Only precisions and means are marked missing; the work run is left out, since nothing here
  // reads it.
  std::fill_n(vectors, 2 * m_, missing);
  std::fill_n(out_->cov, packed_triangle_count(m_), missing);
  if (!start_group_rows(settings_, set_)) {
    host_write_message(kCatalogueProcedure,
                       coefficients() ? kMessageCoeffPriorNotPositioned : kMessageHazardPriorNotPositioned);
    raise_completion_code(ledger_, kCodeDataProblem);
    return 1;
  }
  while (read_next_row(settings_, set_)) {
    switch (row_kind(set_->type)) {
      case kRowPrecision:
        ++precision_rows_;
        copy_row(out_->precisions, kMissingPrecision);
        break;
      case kRowVar:
        ++var_rows_;
        copy_row(out_->precisions, kMissingVariance);
        break;
      case kRowMean:
        ++mean_rows_;
        copy_row(out_->mean, 0.0);
        break;
      case kRowCov: {
        cov_seen_ = true;
        const int32_t r = cov_row_parameter();
        if (r >= 0 && !store_cov_row(r)) return 1;
        break;
      }
      case kRowOther:
        break;
    }
  }
  return finish();
}

}  // namespace

// The block is written to before the rows are checked, so after a return of 1 its contents must
// not be used.
int32_t read_normal_prior(StepLedger* ledger, StepSettings* settings, BayesDataSet* set,
                          const NormalPriorLayout& layout, NormalPriorRules rules, NormalPriorBlock* out) {
  PriorReading reading(ledger, settings, set, layout, rules, out);
  return reading.run();
}
