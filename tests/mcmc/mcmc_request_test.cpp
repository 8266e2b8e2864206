// The summary request's checks, its defaults, and chains the statistics
// cannot use: too short, missing, constant. Each gives its message and
// status and leaves missing results, never a division by zero.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "host/module_globals.h"
#include "mcmc/chain_statistics.h"
#include "mcmc/mcmc_summary.h"
#include "output/message_log.h"
#include "memory/pool_registry.h"
#include "support/module_host.h"

namespace {

// Each test turns on a few statistics in a default request, has zmcmssc build a record from it,
// and then checks either the status of that call or what summarize_mcmc_parameter leaves in the
// record. A record that was built goes back through release_mcmc_summary.
class McmcRequestTest : public ModuleHostTest {
 protected:
  size_t count(int32_t number) { return host_.messages().find(943, number).size(); }
  // Passes no chain, only its length n, so tests that stop at the request checks need no data and
  // the others fill s->draws afterwards. The request is taken by reference because the call may
  // rewrite it, as DefaultsAndSortedLists shows. The result can be null when a failure is
  // expected, hence the test before the name is set.
  McmcSummary* build(McmcSummaryRequest& r, int32_t n, int32_t expected = 0) {
    McmcSummary* s = nullptr;
    EXPECT_EQ(zmcmssc(&s, nullptr, n, &r), expected);
    if (s != nullptr) *s->name = McmcParameterName{"x", 1};
    return s;
  }
  // The record is built for exactly draws.size() values, so the copy fills s->draws to its end.
  McmcSummary* with_draws(McmcSummaryRequest& r, const std::vector<double>& draws) {
    McmcSummary* s = build(r, static_cast<int32_t>(draws.size()));
    std::copy(draws.begin(), draws.end(), s->draws);
    return s;
  }
};

TEST_F(McmcRequestTest, ListsInconsistentWithTheirCountsAreRefused) {
  int32_t lags[] = {1};
  double values[] = {0.5};
  struct Case {
    const char* what;
    // A plain function pointer takes only lambdas without captures, so the two lists are handed in
    // as arguments.
    void (*set)(McmcSummaryRequest&, int32_t*, double*);
  };
  const Case cases[] = {
      {"AC_LAGS without AC_LEN", [](McmcSummaryRequest& r, int32_t* l, double*) { r.autocorrelations = 1, r.ac_lags = l; }},
      {"AC_LEN without AC_LAGS", [](McmcSummaryRequest& r, int32_t*, double*) { r.autocorrelations = 1, r.ac_len = 2; }},
      {"PERC without QLEN", [](McmcSummaryRequest& r, int32_t*, double* v) { r.percentiles = 1, r.perc = v; }},
      {"EQT_LEN without EQTALPHA", [](McmcSummaryRequest& r, int32_t*, double*) { r.percentiles = 1, r.eqt_len = 1; }},
      {"HPDALPHA without HPD_LEN", [](McmcSummaryRequest& r, int32_t*, double* v) { r.hpd = 1, r.hpd_alpha = v; }},
      {"negative MINESS", [](McmcSummaryRequest& r, int32_t*, double*) { r.ess = 1, r.min_ess = -1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    McmcSummaryRequest r = default_mcmc_summary_request();
    c.set(r, lags, values);
    // A list mismatch leaves no record at all, so there is nothing to release here, unlike a
    // setting out of range.
    McmcSummary* s = build(r, 100, kMcmcListMismatch);
    EXPECT_EQ(s, nullptr);
  }
  // MINESS -1 with ESS off is accepted.
  McmcSummaryRequest r = default_mcmc_summary_request();
  r.min_ess = -1;
  release_mcmc_summary(build(r, 100));
}

TEST_F(McmcRequestTest, SettingsOutOfRangeGiveTheirMessages) {
  struct Case {
    int32_t message;
    void (*set)(McmcSummaryRequest&);
  };
  // Each entry spoils one setting and leaves the rest at their defaults. The two 5952 entries use
  // fractions that lie between 0 and 1 and fail only together with the default of the other
  // fraction.
  const Case cases[] = {
      {5950, [](McmcSummaryRequest& r) { r.geweke = 1, r.geweke_frac1 = 1.5; }},
      {5951, [](McmcSummaryRequest& r) { r.geweke = 1, r.geweke_frac2 = 0; }},
      {5952, [](McmcSummaryRequest& r) { r.geweke = 1, r.geweke_frac1 = 0.6; }},
      {5952, [](McmcSummaryRequest& r) { r.geweke = 1, r.geweke_frac2 = 0.95; }},
      {5994, [](McmcSummaryRequest& r) { r.geweke = 1, r.geweke_alpha = 1; }},
      {5953, [](McmcSummaryRequest& r) { r.heidelberger = 1, r.stationarity_alpha = 0; }},
      {5954, [](McmcSummaryRequest& r) { r.heidelberger = 1, r.halfwidth_alpha = 2; }},
      {5955, [](McmcSummaryRequest& r) { r.heidelberger = 1, r.halfwidth_epsilon = 0; }},
      {5990, [](McmcSummaryRequest& r) { r.raftery = 1, r.raftery_quantile = 1; }},
      {5991, [](McmcSummaryRequest& r) { r.raftery = 1, r.raftery_accuracy = -1; }},
      {5992, [](McmcSummaryRequest& r) { r.raftery = 1, r.raftery_probability = 0; }},
      {5993, [](McmcSummaryRequest& r) { r.raftery = 1, r.raftery_epsilon = 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // Without this the second 5952 case would count the message of the first as well and find 2.
    host_.messages().clear();
    McmcSummaryRequest r = default_mcmc_summary_request();
    c.set(r);
    McmcSummary* s = build(r, 100, kMcmcSettingOutOfRange);
    EXPECT_EQ(count(c.message), 1u);
    release_mcmc_summary(s);  // the partial record, when the pool was made
  }
  // Fractions adding up to exactly 1 pass here but fail in the test itself.
  McmcSummaryRequest r = default_mcmc_summary_request();
  r.geweke = 1;
  r.geweke_frac1 = 0.5;
  r.geweke_frac2 = 0.5;
  McmcSummary* s = build(r, 100);
  EXPECT_EQ(summarize_mcmc_parameter(s), kMcmcSettingOutOfRange);
  release_mcmc_summary(s);
}

TEST_F(McmcRequestTest, DefaultsAndSortedLists) {
  // Unsorted and with 0.025 twice: the list is sorted and stripped of duplicates in the caller's
  // own array, so qlen drops from 4 to 3 and only the first three elements count afterwards.
  double perc[] = {0.975, 0.025, 0.5, 0.025};
  McmcSummaryRequest r = default_mcmc_summary_request();
  r.percentiles = r.autocorrelations = r.ess = 1;
  r.perc = perc;
  r.qlen = 4;
  // A definition that is not known is replaced by 5 without failing the request.
  r.percentile_definition = 7;
  McmcSummary* s = build(r, 30);
  EXPECT_EQ(r.qlen, 3);
  EXPECT_EQ((std::vector<double>(perc, perc + 3)), (std::vector<double>{0.025, 0.5, 0.975}));
  EXPECT_EQ(s->percentiles->definition, 5);
  // The largest lag is n - 1, here 30 - 1 = 29.
  EXPECT_EQ(s->autocorr->max_lag, 29);
  EXPECT_EQ((std::vector<int32_t>(s->autocorr->lags, s->autocorr->lags + s->autocorr->lag_count)),
            (std::vector<int32_t>{1, 2, 10, 25}));
  EXPECT_EQ(s->ess->min_ess, 1000);
  EXPECT_EQ(s->ess->max_lag, 29);
  release_mcmc_summary(s);
}

TEST_F(McmcRequestTest, PercentileDefinitions) {
  std::vector<double> draws = {4, 1, 3, 2};
  double perc[] = {0.25, 0.5};
  McmcSummaryRequest r = default_mcmc_summary_request();
  r.percentiles = r.mean_sd = 1;
  r.perc = perc;
  r.qlen = 2;
  McmcSummary* s = with_draws(r, draws);
  summarize_mcmc_parameter(s);
  // Sorted, the draws are 1, 2, 3, 4. With n p = 4 * 0.25 = 1 a whole number, definition 5
  // averages x(1) and x(2) to 1.5; p = 0.5 likewise averages 2 and 3.
  EXPECT_EQ(s->percentiles->percentiles[0], 1.5);
  EXPECT_EQ(s->percentiles->percentiles[1], 2.5);
  // The definition is read again at each summary, so the same record can be reused; definition 1
  // takes x(1) itself when n p is whole.
  s->percentiles->definition = 1;
  summarize_mcmc_parameter(s);
  EXPECT_EQ(s->percentiles->percentiles[0], 1);
  release_mcmc_summary(s);
  // Definition 2 with n = 10: c = 2.5 gives x(2), c = 3.5 gives x(4).
  double lower, upper;
  EXPECT_EQ(interpolate_percentile(2, 10, 0.25, &lower, &upper), 0);
  // The positions returned count from zero, so x(2) is 1 and x(4) is 3; a tie goes to the even
  // rank.
  EXPECT_EQ(lower, 1);
  interpolate_percentile(2, 10, 0.35, &lower, &upper);
  EXPECT_EQ(lower, 3);
  // Definition 4 with n = 10 and p = 0.975 clamps to x(10).
  interpolate_percentile(4, 10, 0.975, &lower, &upper);
  // (n + 1) p = 11 * 0.975 = 10.725 lies past the last draw, so both positions stop at 9.
  EXPECT_EQ(lower, 9);
  EXPECT_EQ(upper, 9);
}

TEST_F(McmcRequestTest, MissingDrawsAreDroppedAndAllMissingIsReported) {
  McmcSummaryRequest r = default_mcmc_summary_request();
  r.mean_sd = 1;
  McmcSummary* s = with_draws(r, {1, mcmc_missing(), 3});
  EXPECT_EQ(summarize_mcmc_parameter(s), 0);
  EXPECT_EQ(s->mean_sd->mean, 2);
  ASSERT_EQ(count(5110), 1u);
  // One of the three draws is missing, and the message carries that count; the mean is (1 + 3) / 2
  // = 2.
  EXPECT_EQ(host_.messages().find(943, 5110)[0].arguments[1], rt::MessageArgument(int32_t{1}));
  std::fill(s->draws, s->draws + 3, mcmc_missing());
  EXPECT_EQ(summarize_mcmc_parameter(s), kMcmcWarning);
  EXPECT_EQ(count(5111), 1u);
  EXPECT_TRUE(is_missing(s->mean_sd->mean));
  // All three draws count again, (5 + 7 + 9) / 3 = 7. Had the earlier drop shortened the record to
  // two draws, the mean would be 6.
  s->draws[0] = 5;
  s->draws[1] = 7;
  s->draws[2] = 9;
  EXPECT_EQ(summarize_mcmc_parameter(s), 0);
  EXPECT_EQ(s->mean_sd->mean, 7);
  release_mcmc_summary(s);
}

TEST_F(McmcRequestTest, ShortChainsWarnOncePerRecord) {
  McmcSummaryRequest r = default_mcmc_summary_request();
  r.geweke = r.heidelberger = 1;
  McmcSummary* s = with_draws(r, {1, 2, 3, 4, 5, 6, 7});
  EXPECT_EQ(summarize_mcmc_parameter(s), 0);
  // The second run on the same record must not log 5972 again. The status stays 0, so callers
  // learn of the short chain from the message and the missing results.
  EXPECT_EQ(summarize_mcmc_parameter(s), 0);
  EXPECT_EQ(count(5972), 1u);
  EXPECT_EQ(s->heidelberger->stationarity_result, 0);
  EXPECT_TRUE(is_missing(s->geweke->z));
  release_mcmc_summary(s);
}

// A chain that drifts all along fails the stationarity test at every
// start point tried: it is reported as failed, never as passed, and no
// half-width test follows.
TEST_F(McmcRequestTest, ADriftingChainFailsTheStationarityTest) {
  McmcSummaryRequest r = default_mcmc_summary_request();
  r.heidelberger = 1;
  std::vector<double> drift;
  // The trend climbs by about 10 over the chain while the sine only swings between -1 and 1, so
  // dropping early draws does not remove the drift.
  for (int i = 0; i < 1000; ++i) drift.push_back(0.01 * i + std::sin(0.37 * i));
  McmcSummary* s = with_draws(r, drift);
  summarize_mcmc_parameter(s);
  EXPECT_EQ(s->heidelberger->stationarity_result, 0);
  EXPECT_NE(s->heidelberger->halfwidth_result, 1);
  release_mcmc_summary(s);
}

TEST_F(McmcRequestTest, ConstantChainGivesMissingDiagnosticsWithMessages) {
  McmcSummaryRequest r = default_mcmc_summary_request();
  r.mean_sd = r.mcse = r.ess = r.geweke = r.heidelberger = r.raftery = r.gelman = r.hpd = 1;
  // At these settings 385 draws are enough, as the reference test shows, so 1000 get past the
  // length check. The defaults need 3746 and would end in outcome 1 instead of the 4 expected
  // below.
  r.raftery_quantile = 0.5;
  r.raftery_accuracy = 0.05;
  McmcSummary* s = with_draws(r, std::vector<double>(1000, 2.5));
  // 1000 draws of 2.5 give a sum of 2500 and a sum of squares of 6250, so 6250 - 2500 * 2500 /
  // 1000 = 0 is left within each chain.
  double sums[2] = {2500, 2500}, squares[2] = {6250, 6250};
  *s->gelman = GelmanResult{s->name, 1, 1000, 2, sums, squares, 0.05, 0, 0, 0};
  EXPECT_EQ(summarize_mcmc_parameter(s), kMcmcWarning);
  EXPECT_EQ(s->mean_sd->sd, 0);
  EXPECT_EQ(s->ess->ess, 1);
  EXPECT_EQ(s->ess->ess_ok, 0);
  EXPECT_EQ(s->mcse->mcse, 0);
  // The error is 0 and so is the standard deviation; their ratio would be 0 / 0 and is set to
  // missing.
  EXPECT_TRUE(is_missing(s->mcse->mcse_ratio));
  EXPECT_EQ(s->hpd->intervals[0], 2.5);
  EXPECT_EQ(s->hpd->intervals[1], 2.5);
  for (int32_t message : {5966, 5965, 5964, 5969}) EXPECT_EQ(count(message), 1u) << message;
  EXPECT_TRUE(is_missing(s->gelman->psrf));
  EXPECT_EQ(s->raftery->outcome, 4);
  release_mcmc_summary(s);
}

TEST_F(McmcRequestTest, GelmanRubinNeedsTwoChainsOfTwoDrawsAndSomeSpread) {
  double sums[2] = {1, 2}, squares[2] = {1, 4};
  GelmanResult g{nullptr, 1, 10, 1, sums, squares, 0.05, 0, 0, 0};
  McmcParameterName name{"b", 1};
  g.name = &name;
  EXPECT_EQ(compute_gelman_rubin(&g), kMcmcWarning);
  EXPECT_EQ(count(5967), 1u);
  // Two chains pass the first check, so the single draw per chain is what fails now.
  g.chain_count = 2;
  g.draws_per_chain = 1;
  EXPECT_EQ(compute_gelman_rubin(&g), kMcmcWarning);
  EXPECT_EQ(count(5968), 1u);
  // Each chain constant, at different values: no within-chain variance.
  double constant_sums[2] = {10, 20}, constant_squares[2] = {10, 40};
  // Ten draws of 1 and ten of 2: 10 - 100 / 10 and 40 - 400 / 10 are both 0, although the means
  // differ.
  GelmanResult c{&name, 1, 10, 2, constant_sums, constant_squares, 0.05, 0, 0, 0};
  EXPECT_EQ(compute_gelman_rubin(&c), kMcmcWarning);
  EXPECT_TRUE(is_missing(c.psrf));
}

TEST_F(McmcRequestTest, PoolThatCannotBeHadGivesNoMemory) {
  McmcSummaryRequest r = default_mcmc_summary_request();
  r.mean_sd = 1;
  host_.pools().set_refusing_all(true);
  McmcSummary* s = build(r, 100, kMcmcNoMemory);
  // Must be switched off before the next build, or that one would fail for the refusal and not for
  // its size.
  host_.pools().set_refusing_all(false);
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(count(5987), 1u);
  // A chain whose arrays would exceed the largest block.
  McmcSummary* huge = build(r, 2000000000, kMcmcNoMemory);
  // The count still fits an int32_t, but 2,000,000,000 doubles take 16 GB for the draws alone.
  EXPECT_EQ(huge, nullptr);
}

}  // namespace
