// Every statistic of the summary on the fixed chains against values computed
// once with R (coda 0.19 where it computes the same quantity; otherwise the
// stated rule written out in R, see tools/mcmc_reference_values.R):
// - percentile definition 5 is R's quantile type 2;
// - HPD intervals are coda's HPDinterval (same windows);
// - autocorrelations are coda's autocorr (acf, divided by n);
// - the ESS is not coda's effectiveSize (an AR-spectrum method): it is the
//   cut-off rule, checked against its R transcription and, loosely, against
//   the AR(1) closed form n (1 - phi) / (1 + phi);
// - the spectral density at 0 is coda's spectrum0 (max.length 200, order
//   1): the same gamma GLM, fitted to looser tolerances here, hence 1e-3;
// - Geweke's z uses that spectral density (coda's geweke.diag uses an AR
//   fit instead), so the R value substitutes spectrum0;
// - the Cramer-von Mises distribution is coda's pcramer;
// - Gelman-Rubin is coda's gelman.diag without transform or burn-in;
// - Raftery-Lewis follows its formulas with the (n + 1) q quantile estimate
//   (coda's raftery.diag uses R's type 7 quantile).
#include <cmath>

#include <gtest/gtest.h>

#include "mcmc/chain_statistics.h"
#include "mcmc/mcmc_summary.h"
#include "mcmc/zero_frequency_density.h"
#include "mcmc_chains.h"
#include "output/message_log.h"

namespace {

class McmcReferenceTest : public ModuleHostTest {
 protected:
  McmcReferenceTest() : chains_(read_mcmc_chains()) {}

  // Every statistic on; Gelman-Rubin fed with the two chains' sums.
  McmcSummary* summarize(const std::vector<double>& chain, double raftery_q, double raftery_r) {
    McmcSummaryRequest r = default_mcmc_summary_request();
    r.mean_sd = r.mcse = r.autocorrelations = r.percentiles = r.hpd = r.ess = 1;
    r.geweke = r.heidelberger = r.raftery = r.gelman = 1;
    r.ac_lags = lags_;
    r.ac_len = 4;
    r.perc = perc_;
    r.qlen = 5;
    r.eqt_alpha = alpha_;
    r.eqt_len = 1;
    r.hpd_alpha = alpha_;
    r.hpd_len = 1;
    r.raftery_quantile = raftery_q;
    r.raftery_accuracy = raftery_r;
    McmcSummary* s = nullptr;
    EXPECT_EQ(zmcmssc(&s, chain.data(), static_cast<int32_t>(chain.size()), &r), 0);
    *s->name = McmcParameterName{"beta", 4};
    double sums[2] = {0, 0}, squares[2] = {0, 0};
    const std::vector<double>* both[] = {&chains_.chain_a, &chains_.chain_b};
    for (int j = 0; j < 2; ++j)
      for (double v : *both[j]) {
        sums[j] += v;
        squares[j] += v * v;
      }
    std::copy(sums, sums + 2, gelman_sums_);
    std::copy(squares, squares + 2, gelman_squares_);
    *s->gelman = GelmanResult{s->name, 1, 1000, 2, gelman_sums_, gelman_squares_, 0.05, 0, 0, 0};
    return s;
  }

  McmcChains chains_;
  int32_t lags_[4] = {50, 1, 10, 5};
  double perc_[5] = {0.975, 0.25, 0.5, 0.75, 0.025};
  double alpha_[1] = {0.05};
  double gelman_sums_[2];
  double gelman_squares_[2];
};

void expect_relative(double got, double want, double tolerance) { EXPECT_NEAR(got, want, tolerance * std::fabs(want)); }

struct ChainReference {
  const char* name;
  double mean, sd;
  double quantiles[5];  // 0.025, 0.25, 0.5, 0.75, 0.975
  double hpd[2];
  double autocorr[4];   // lags 1, 5, 10, 50
  double ess;
  double spectrum0;
  double geweke_z;
};

const ChainReference kReferences[] = {
    {"ar1", 0.17597229913461931, 1.6487259174082456,
     {-3.0121450874026658, -0.93470451306131186, 0.23096204255193703, 1.2364162902993483, 3.2925402403980479},
     {-2.9341834005648453, 3.3068510617930205},
     {0.80963736574160916, 0.37368146281465398, 0.12045713396075368, 0.04840791415065139},
     95.89965755639335, 30.101775236138948, -1.4667580852673612},
    {"iid", 0.028316598053114726, 0.98238780195866926,
     {-1.8824085141244145, -0.64789651027823336, 0.058897128604578214, 0.6816350942282734, 1.9802547267502475},
     {-1.9345630927827417, 1.9105331554336236},
     {-0.0060760034959923808, -0.0079456631335749102, -0.064297992108397317, -0.0025423303312660578},
     1000, 1.1304238393390253, -0.96442082090699299},
};

TEST_F(McmcReferenceTest, EveryStatisticAgreesWithTheReferenceValues) {
  for (const ChainReference& ref : kReferences) {
    SCOPED_TRACE(ref.name);
    const std::vector<double>& chain = std::string(ref.name) == "ar1" ? chains_.ar1 : chains_.iid;
    McmcSummary* s = summarize(chain, 0.5, 0.05);
    EXPECT_EQ(summarize_mcmc_parameter(s), 0);
    expect_relative(s->mean_sd->mean, ref.mean, 1e-13);
    expect_relative(s->mean_sd->sd, ref.sd, 1e-13);
    // The lists were sorted in place: probabilities 0.025 .. 0.975.
    for (int i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(s->percentiles->percentiles[i], ref.quantiles[i]);
    EXPECT_DOUBLE_EQ(s->percentiles->intervals[0], ref.quantiles[0]);
    EXPECT_DOUBLE_EQ(s->percentiles->intervals[1], ref.quantiles[4]);
    EXPECT_DOUBLE_EQ(s->hpd->intervals[0], ref.hpd[0]);
    EXPECT_DOUBLE_EQ(s->hpd->intervals[1], ref.hpd[1]);
    for (int i = 0; i < 4; ++i) expect_relative(s->autocorr->values[i], ref.autocorr[i], 1e-12);
    expect_relative(s->ess->ess, ref.ess, 1e-10);
    expect_relative(s->mcse->mcse, ref.sd / std::sqrt(ref.ess), 1e-10);
    expect_relative(s->geweke->z, ref.geweke_z, 2e-3);
    EXPECT_EQ(s->heidelberger->stationarity_result, 1);
    expect_relative(s->gelman->psrf, 1.0296258289596021, 1e-12);
    expect_relative(s->gelman->psrf_upper, 1.1265221365726179, 1e-9);
    release_mcmc_summary(s);

    double out, scratch1[1000], scratch2[1000];
    ASSERT_EQ(estimate_spectral_density_zero(chain.data(), 1000, 1, scratch1, scratch2, &out), 0);
    expect_relative(out, ref.spectrum0, 1e-3);
  }
  // The AR(1) ESS is near its closed form n (1 - phi) / (1 + phi) = 111.1.
  EXPECT_NEAR(kReferences[0].ess, 111.11111111111107, 0.2 * 111.1);
}

TEST_F(McmcReferenceTest, RafteryLewisOfTheAutocorrelatedChain) {
  McmcSummary* s = summarize(chains_.ar1, 0.5, 0.05);
  EXPECT_EQ(summarize_mcmc_parameter(s), 0);
  const RafteryResult& r = *s->raftery;
  EXPECT_EQ(r.outcome, 0);
  EXPECT_EQ(r.n_min, 385);
  EXPECT_EQ(r.burn_in, 17);
  EXPECT_EQ(r.total, 2192);
  EXPECT_DOUBLE_EQ(r.dependence_factor, 5.6935064935064936);
  EXPECT_EQ(r.long_enough, 0);
  release_mcmc_summary(s);
  // With the defaults 3746 draws are needed: the chain is too short, noted
  // once for the record.
  McmcSummary* d = summarize(chains_.ar1, mcmc_missing(), mcmc_missing());
  summarize_mcmc_parameter(d);
  summarize_mcmc_parameter(d);
  EXPECT_EQ(d->raftery->outcome, 1);
  EXPECT_EQ(d->raftery->n_min, 3746);
  ASSERT_EQ(host_.messages().find(943, 5959).size(), 1u);
  release_mcmc_summary(d);
}

TEST_F(McmcReferenceTest, CramerVonMisesDistributionMatchesCoda) {
  const double statistics[] = {0.1, 0.46136, 1};
  const double pcramer[] = {0.41512656159319566, 0.94999961686734857, 0.9975395478198662};
  for (int i = 0; i < 3; ++i) {
    CvmRequest request{1, statistics[i], 0, 0};
    ASSERT_EQ(compute_cvm_pvalue(&request), 0);
    expect_relative(request.probability, pcramer[i], 1e-8);
    EXPECT_EQ(request.tolerance, 1e-12);
  }
  CvmRequest negative{1, -1, 0, 0};
  EXPECT_EQ(compute_cvm_pvalue(&negative), 1);
}

}  // namespace
