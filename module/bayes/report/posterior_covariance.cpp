// The posterior covariance of the parameters over the first `kept` draws of
// the sample (or a model's own, PostCov and PostCorr alike),
//   C = (1/m) sum_k (x_k - xbar)(x_k - xbar)',
// accumulated as A = sum x x' - (1/m) s s' (s = sum x) over the m draws
// that hold no missing value, and its correlations. A draw with a missing
// value takes part in neither sum, and m counts the draws used, so a short
// or damaged sample gives the covariance of what it holds. With fewer than
// two draws every element is missing.
#include "bayes/report/posterior_covariance.h"

#include <algorithm>

#include "bayes/report/report_messages.h"
#include "inference/inference_messages.h"
#include "dataprep/group_arrays.h"
#include "frontend/ground/bayes_settings.h"
#include "inference/matrix_output.h"
#include "missing_values.h"
#include "numeric/packed_kernels.h"
#include "numeric/vector_kernels.h"
#include "packed_index.h"

namespace {

// Sums the centred cross products into `a`; returns the draws used.
int32_t centred_cross_products(const PosteriorSampleSource& source, PosteriorSampleReader& reader, const double* row,
                               double* a, double* sums) {
  const int32_t n = source.parameter_count;
  reader.rewind();
  int32_t used = 0;
  for (int32_t k = 0; k < source.kept && reader.next(); ++k) {
    if (packed_rank1_update(row + 1, n, 1.0, a) == 0) continue;
    vector_add(sums, sums, row + 1, n);
    ++used;
  }
  if (used > 0) packed_rank1_update(sums, n, -1.0 / used, a);
  return used;
}

}  // namespace

void write_posterior_covariance(StepLedger* ledger, StepSettings* settings, OutputSetup* output,
                                const PosteriorSampleSource& source, PosteriorSampleReader& reader, double* row) {
  const int32_t n = source.parameter_count;
  const int64_t elements = packed_triangle_count(n);
  GroupArrays arrays(ledger);
  double* a = arrays.make<double>(static_cast<double>(elements), "the posterior covariance");
  double* work = arrays.make<double>(n, "the posterior covariance");
  if (arrays.failed()) return;
  const int32_t used = centred_cross_products(source, reader, row, a, work);
  const bool computed = used >= 2;
  if (computed) scale_vector(a, a, static_cast<int32_t>(elements), 1.0 / used);
  write_posterior_matrices(ledger, settings, output, a, n, source.names, computed);
}

void write_posterior_matrices(StepLedger* ledger, StepSettings* settings, OutputSetup* output, double* a, int32_t n,
                              const ColumnNameRef* names, bool computed) {
  const int64_t elements = packed_triangle_count(n);
  if (!computed) std::fill_n(a, elements, make_missing_value(kMissingOrdinary));
  const int32_t stats = settings->bayes->stat_bits;
  if ((stats & kStatisticCovariance) != 0)
    write_matrix_output(output, {"Quor.Tolma.PostCov", "Cov", kLabelCovarianceMatrix, kTextPostCovTitle, a, n, n, true,
                                 names, nullptr, nullptr, 0, false});
  if ((stats & kStatisticCorrelation) != 0) {
    GroupArrays arrays(ledger);
    double* work = arrays.make<double>(std::max(n, 1), "the posterior correlations");
    if (arrays.failed()) return;
    if (computed) cov_to_corr(n, a, work);
    write_matrix_output(output, {"Quor.Tolma.PostCorr", "Corr", kLabelCorrelationMatrix, kTextPostCorrTitle, a, n, n,
                                 true, names, nullptr, nullptr, 0, true});
  }
}
