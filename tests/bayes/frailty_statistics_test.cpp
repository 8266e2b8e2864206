// The host's posterior statistics ("kqbstat") over a block sampler's kept
// draws, with the frailty analysis's chain-summary routine: every result of
// every included column equals the MCMC library's summary of the same
// draws read straight from the sampler's rows, under the request of every
// posterior table (summaries, intervals, HPD,
// autocorrelations, ESS, MCSE, Geweke, Raftery-Lewis, Heidelberger-Welch),
// excluded columns take no part, and the covariance of the included
// columns equals the two-pass covariance of their draws.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "bayes/models/frailty/frailty_analysis.h"
#include "bayes/report/posterior_report.h"
#include "extensions/host_extensions.h"
#include "block_sampler.h"
#include "frontend/ground/bayes_settings.h"
#include "host/host_entries.h"
#include "kernel_services.h"
#include "mcmc/mcmc_summary.h"
#include "posterior_statistics.h"
#include "support/module_host.h"

namespace {

// Three correlated parameters, x[G] the log density as the deviance's half.
double correlated_density(double* x, SamplerControl*) {
  // Given x[0], the second parameter is normal about -0.5 * x[0] with standard deviation 0.5
  // (precision 4). The third is independent of both, with standard deviation 0.2 (precision 25).
  const double a = x[0] - 1, b = x[1] + 0.5 * x[0], c = x[2];
  const double value = -0.5 * (a * a + 4 * b * b + 25 * c * c);
  // Slot 3 lies just past the three parameters, so the state vector must be longer than three; the
  // test gives it 8 doubles.
  x[3] = value;
  return value;
}

// Equal doubles, a missing value equal to the same missing value.
bool same(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

template <class Extension>
Extension* load(KernelServices* ks, const char16_t* name, int64_t length) {
  // The cast is unchecked: the caller has to pair the Extension type with the right name. The
  // length counts UTF-16 units without the terminator, 7 for "kqbsamp".
  return reinterpret_cast<Extension*>(ks->load_extension(ks, name, length, 0));
}

class FrailtyStatisticsTest : public ModuleHostTest {};

TEST_F(FrailtyStatisticsTest, ResultsAreTheLibrarysSummariesOfTheSameDraws) {
  KernelServices* ks = host_.kernel_services();
  // The step's state keeps a pointer to this local and to the arrays it refers to, so they are
  // declared outside the lambda and outlive the step.
  BayesSettings bayes{};
  bayes.geweke_frac1 = 0.1;
  bayes.geweke_frac2 = 0.5;
  bayes.raftery_quantile = 0.025;
  bayes.raftery_accuracy = 0.005;
  bayes.raftery_probability = 0.95;
  bayes.raftery_epsilon = 0.001;
  bayes.heidel_salpha = 0.05;
  bayes.heidel_halpha = 0.05;
  bayes.heidel_eps = 0.1;
  // What the tables ask for: summaries and intervals, every diagnostic but
  // Gelman's.
  double percentile_list[] = {0.25, 0.5, 0.75}, alpha_list[] = {0.05, 0.2};
  int32_t lag_list[] = {1, 5, 10};
  bayes.stat_bits = kStatisticSummary | kStatisticInterval;
  bayes.diag_bits = kDiagnosticAutocorrelation | kDiagnosticGeweke | kDiagnosticRaftery | kDiagnosticHeidelberger |
                    kDiagnosticEss | kDiagnosticMcError;
  // These lists feed the library's side of the comparison. The same values are repeated below for
  // the options of the statistics operations; results are matched by index, so both copies must
  // change together.
  bayes.percentiles = percentile_list;
  bayes.percentile_count = 3;
  bayes.alphas = alpha_list;
  bayes.alpha_count = 2;
  bayes.lags = lag_list;
  bayes.lag_count = 3;
  run_step_on_state([&](ProcedureState& state) {
    state.settings.bayes = &bayes;
    state.ledger.group_pool = host_create_pool(0, 1024, kPoolKindByGroup);
    // The sampler's run.
    std::vector<double> vector(8, 0.0), lower(3, -1e15), upper(3, 1e15);
    const char* texts[] = {"a", "b", "c"};
    ParameterNameEntry names[3];
    for (int j = 0; j < 3; ++j) names[j] = ParameterNameEntry{nullptr, 1, texts[j]};
    SamplerResult result{};
    SamplerBlock blocks[1] = {{nullptr, &correlated_density}};
    SamplerControl control{};
    control.seed = 99;
    control.block_count = 3;
    control.sub_block_size = 3;
    control.block_table_count = 1;
    control.nbi = 500;
    // With thin at 1 this gives 4000 kept rows. The library's draw count, the size check and the
    // divisors of the means and covariances below all repeat that number.
    control.nmc = 4000;
    control.thin = 1;
    control.state = vector.data();
    control.names = names;
    // The control block only points at these locals, and it is passed again when the sampler is
    // destroyed, so they have to live until then.
    control.blocks = blocks;
    control.lower_bounds = lower.data();
    control.upper_bounds = upper.data();
    control.result = &result;
    control.keep_draws = control.extra_values = 1;
    auto* samplers = load<SamplerExtension>(ks, u"kqbsamp", 7);
    const uint8_t option = 1;
    SamplerInstance* sampler = samplers->create(samplers, &option, 0);
    ASSERT_EQ(sampler->operations->run(sampler, &control), 0);
    SamplerOutput* output = control.output;
    // The parameters b and c take part; the iteration, a and the two extra
    // columns do not.
    std::vector<const SamplerColumn*> columns;
    for (SamplerColumn* c = output->columns; c != nullptr; c = c->next) {
      columns.push_back(c);
      // The size is taken after the push: 1 is the iteration, 2 is a, 3 is b, 4 is c, and 5 and 6
      // are the extra columns. The flags are set before the statistics instance is created over
      // this output.
      if (columns.size() != 3 && columns.size() != 4) c->flags |= kSamplerColumnExcluded;
    }
    // One iteration, three parameters and two extra columns. The indexes 2 and 3 used below for b
    // and c rest on this layout.
    ASSERT_EQ(columns.size(), 6u);

    auto* statistics = load<StatisticsExtension>(ks, u"kqbstat", 7);
    // This context goes to create together with the summary routine. The test owns it and releases
    // it separately at the end.
    FrailtyChainSummaries summaries{&state.settings, &state.inference, &state.output, nullptr, 0};
    const StatisticsCreateRequest create{1, 1, output, &summarize_frailty_chain, &summaries};
    SummaryInstance* instance = statistics->create(statistics, &create, 0);
    ASSERT_NE(instance, nullptr);
    const SummaryOperations& ops = *instance->operations;
    const double percentiles[] = {0.25, 0.5, 0.75};
    const double alphas[] = {0.05, 0.2};
    const int32_t lags[] = {1, 5, 10};
    SummaryOptions summary_options{};
    summary_options.percentile_count = 3;
    summary_options.alpha_count = 2;
    summary_options.percentiles = percentiles;
    summary_options.alphas = alphas;
    summary_options.equal_tail = summary_options.hpd = summary_options.mean_sd = 1;
    // The leading 3 is the length of lags and has to match it.
    DiagnosticOptions diagnostic_options{3, 50, 250, 0, lags, 1, 1, {}};
    ASSERT_EQ(ops.begin(instance), 0);
    ASSERT_EQ(ops.summaries(instance, &summary_options), 0);
    ASSERT_EQ(ops.geweke(instance, 0), 0);
    ASSERT_EQ(ops.raftery(instance, 0), 0);
    ASSERT_EQ(ops.heidelberger(instance, 0), 0);
    ASSERT_EQ(ops.diagnostics(instance, &diagnostic_options), 0);
    int32_t reported = 0;
    ASSERT_EQ(ops.query(instance, kStatisticsQueryLags, &reported, 0), 0);
    EXPECT_EQ(reported, 3);

    // The library's own summary of each included column's draws, under the
    // request every posterior table shares.
    McmcSummary* library = nullptr;
    // One library object serves both columns. Its draws and results are overwritten for each k, so
    // every comparison has to happen before the next pass.
    ASSERT_EQ(create_posterior_summary(&state.settings, &state.inference, &state.output, 4000, &library), 0);
    std::vector<std::vector<double>> draws(2);
    for (int k = 0; k < 2; ++k) {
      SCOPED_TRACE(k);
      const ParameterSummary* s = ops.result(instance, k);
      ASSERT_NE(s, nullptr);
      // Results are numbered over the included columns only: result 0 is b, at columns[2], and
      // result 1 is c, at columns[3].
      ASSERT_EQ(s->column, columns[2 + k]);
      SampleReader* reader = nullptr;
      ASSERT_EQ(output->operations->query(output, kSampleQueryReader, &reader, 0), 0);
      // The same query code means two things here: asked of the output it yields a reader, asked
      // of the reader it yields the block through which fetched rows are seen.
      SampleRowBlock* block = nullptr;
      ASSERT_EQ(reader->operations->query(reader, kSampleQueryReader, &block, 0), 0);
      int64_t row_bytes = 0;
      ASSERT_EQ(reader->operations->query(reader, kSampleQueryRowBytes, &row_bytes, 0), 0);
      int64_t first = 0;
      // Each fetch starts at row first and returns how many rows it delivered. Zero or a negative
      // value ends the loop, so a failed fetch shows up only as a short count in the size check
      // below.
      for (int64_t n; (n = reader->operations->fetch(reader, first)) > 0; first += n)
        for (int64_t i = 0; i < n; ++i) {
          double v = 0;
          // Rows are addressed in bytes, i counting from the start of the fetched block, not of
          // the chain. Copying the bytes avoids relying on the alignment of the value.
          std::memcpy(&v, block->rows + i * row_bytes + columns[2 + k]->row_offset, sizeof v);
          draws[k].push_back(v);
        }
      // This must stop the test before the copy below, since the library object was created for
      // 4000 draws.
      ASSERT_EQ(draws[k].size(), 4000u);
      std::copy(draws[k].begin(), draws[k].end(), library->draws);
      summarize_mcmc_parameter(library);
      // The comparison is bit for bit, which asks for the same arithmetic on the same draws in the
      // same order; a rounding difference in the last place fails.
      EXPECT_TRUE(same(s->mean, library->mean_sd->mean));
      EXPECT_TRUE(same(s->sd, library->mean_sd->sd));
      for (int i = 0; i < 3; ++i) EXPECT_TRUE(same(s->intervals->percentiles[i], library->percentiles->percentiles[i]));
      // Two alphas with a lower and an upper limit each make four values.
      for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(same(s->intervals->equal_tail[i], library->percentiles->intervals[i]));
        EXPECT_TRUE(same(s->intervals->hpd[i], library->hpd->intervals[i]));
      }
      for (int i = 0; i < 3; ++i) EXPECT_TRUE(same(s->autocorrelations[i], library->autocorr->values[i]));
      EXPECT_TRUE(same(s->ess[0], library->ess->ess));
      EXPECT_TRUE(same(s->ess[2], library->ess->efficiency));
      EXPECT_TRUE(same(s->mcse[0], library->mcse->mcse));
      EXPECT_TRUE(same(s->mcse[2], library->mcse->mcse_ratio));
      EXPECT_TRUE(same(s->geweke[0], library->geweke->z));
      EXPECT_TRUE(same(s->geweke[1], library->geweke->p_value));
      EXPECT_TRUE(same(s->raftery->total, library->raftery->total));
      EXPECT_TRUE(same(s->raftery->dependence_factor, library->raftery->dependence_factor));
      EXPECT_EQ(s->heidelberger->stationarity, library->heidelberger->stationarity_result);
      EXPECT_TRUE(same(s->heidelberger->cvm_p_value, library->heidelberger->cvm_p_value));
      EXPECT_TRUE(same(s->heidelberger->halfwidth, library->heidelberger->halfwidth));
      // Two identical missing values would pass the bitwise checks, so this makes sure that real
      // numbers were compared.
      for (double v : {s->mean, s->ess[0], s->geweke[0], s->raftery->total, s->heidelberger->halfwidth})
        EXPECT_TRUE(std::isfinite(v));
    }
    // Only two columns are included, so the index just past them gives null.
    EXPECT_EQ(ops.result(instance, 2), nullptr);
    release_mcmc_summary(library);

    const double* covariance = ops.covariance(instance, kCovarianceGet);
    ASSERT_NE(covariance, nullptr);
    double mean[2] = {};
    for (int k = 0; k < 2; ++k) {
      for (double v : draws[k]) mean[k] += v;
      // First pass of the covariance: the means must be complete before any deviation is summed.
      mean[k] /= 4000;
    }
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j <= i; ++j) {
        double sum = 0;
        for (size_t t = 0; t < 4000; ++t) sum += (draws[i][t] - mean[i]) * (draws[j][t] - mean[j]);
        // The matrix is a packed lower triangle: (0,0) is at 0, (1,0) at 0 + 1 = 1 and (1,1) at 1
        // + 1 = 2. The divisor is the number of draws, not one less, and a small tolerance allows
        // for a different order of summation.
        EXPECT_NEAR(covariance[j + i * (i + 1) / 2], sum / 4000, 1e-13);
      }
    // The covariance pointer obtained above is not to be used after this call.
    EXPECT_EQ(ops.covariance(instance, kCovarianceRelease), nullptr);
    release_frailty_chain_summaries(&summaries);
    // Teardown runs from user to provider: the statistics instance goes before its extension, and
    // both go before the sampler whose output it was created over.
    ops.destroy(&instance);
    statistics->release(statistics);
    sampler->operations->destroy(&sampler, &control);
    samplers->release(samplers);
  });
  // Both extensions must have been released by now. A failed ASSERT inside the lambda returns from
  // the lambda alone and skips the releases, so a failure here may only follow from an earlier
  // one.
  EXPECT_EQ(host_.extensions().live_extensions(), 0u);
}

}  // namespace
