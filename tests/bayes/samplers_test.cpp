// The samplers on targets whose moments are known in closed form: the
// adaptive rejection Metropolis sampler on normal, gamma and bimodal log
// densities; the random-walk Metropolis engine on Gaussian targets (its
// tuning band by dimension, its scale factors, its history tables, its
// moments and pD, its progress notes); and the normal approximation of the posterior that
// centres the Gibbs sampler.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "bayes/analysis/arms_sampler.h"
#include "bayes/analysis/bayes_analysis.h"
#include "design/description/design_copies.h"
#include "mcmc/random_walk_metropolis.h"
#include "output/message_log.h"
#include "missing_values.h"
#include "output/output_renderers.h"
#include "output/output_system.h"
#include "rng/random_stream.h"
#include "support/method_calls.h"
#include "support/module_host.h"
#include "support/sanitizer_build.h"

namespace {

// The default starting abscissae of the BAYES statement, in standard
// deviations.
constexpr double kDefaultAbscissae[] = {-3.333334, -1.666667, 0.0, 1.666667, 3.333334};

double normal_log_density(double x, void* data) {
  const double* ms = static_cast<const double*>(data);
  const double z = (x - ms[0]) / ms[1];
  return -0.5 * z * z;
}

double gamma3_log_density(double x, void*) { return 2 * std::log(x) - x; }

// Two well separated normals: convex between them.
double bimodal_log_density(double x, void*) {
  return std::log(std::exp(-0.5 * (x + 3) * (x + 3)) + std::exp(-0.5 * (x - 3) * (x - 3)));
}

double not_a_number(double, void*) { return std::numeric_limits<double>::quiet_NaN(); }

struct Summary {
  double mean, variance;
};

Summary summarise(const std::vector<double>& x) {
  const double mean = std::accumulate(x.begin(), x.end(), 0.0) / x.size();
  double ss = 0;
  for (double v : x) ss += (v - mean) * (v - mean);
  return {mean, ss / x.size()};
}

class ArmsTest : public ModuleHostTest {
 protected:
  // One request as the Gibbs sampler makes it: abscissae at the defaults
  // scaled by `sd` around `centre`, ends at +-5 sd.
  ArmsRequest request(ArmsLogDensity f, void* data, double centre, double sd) {
    for (int i = 0; i < 5; ++i) abscissae_[i] = centre + kDefaultAbscissae[i] * sd;
    ArmsRequest r{};
    r.initial_x = abscissae_;
    r.initial_count = 5;
    r.lower_bound = centre - 5 * sd;
    r.upper_bound = centre + 5 * sd;
    r.log_density = f;
    r.user_data = data;
    r.convexity = 1.0;
    r.max_nodes = kArmsNodeCapacity;
    r.samples = &draw_;
    r.sample_count = 1;
    r.stream = stream_;
    r.nodes = nodes_;
    r.tries_per_sample = 50;
    return r;
  }
  std::vector<double> draws(ArmsRequest r, int n) {
    std::vector<double> out;
    for (int k = 0; k < n; ++k) {
      EXPECT_EQ(sample_arms(&r), kArmsSuccess);
      out.push_back(draw_);
      r.previous_x = draw_;
    }
    return out;
  }

  RandomStream* stream_ = create_random_stream(20261218);
  double abscissae_[5] = {};
  double draw_ = 0;
  ArmsHullNode nodes_[kArmsNodeCapacity] = {};
};

TEST_F(ArmsTest, DrawsHaveTheTargetsMoments) {
  const int n = kSanitizerBuild ? 1000 : 4000;
  // Independent draws: the mean within 4 standard errors, the variance
  // within 4 of its own (sqrt(2/n) of it for the normal, doubled for the
  // gamma's heavier tail).
  double normal[] = {1.0, 2.0};
  Summary s = summarise(draws(request(&normal_log_density, normal, 1.0, 2.0), n));
  EXPECT_NEAR(s.mean, 1.0, 4 * std::sqrt(4.0 / n));
  EXPECT_NEAR(s.variance, 4.0, 4 * 4.0 * std::sqrt(2.0 / n));
  // gamma(3, 1) on (0, 25], from abscissae of its own.
  const double gamma_abscissae[] = {0.5, 1.5, 3, 5, 8};
  ArmsRequest gamma = request(&gamma3_log_density, nullptr, 3.0, 1.0);
  gamma.initial_x = gamma_abscissae;
  gamma.lower_bound = 1e-9;
  gamma.upper_bound = 25;
  s = summarise(draws(gamma, n));
  EXPECT_NEAR(s.mean, 3.0, 4 * std::sqrt(3.0 / n));
  EXPECT_NEAR(s.variance, 3.0, 4 * 3.0 * std::sqrt(4.0 / n));
}

TEST_F(ArmsTest, ConvexDensitiesNeedTheMetropolisStep) {
  ArmsRequest r = request(&bimodal_log_density, nullptr, 0.0, 2.0);
  EXPECT_EQ(sample_arms(&r), kArmsNotConcave);
  r.metropolis = 1;
  r.previous_x = 3.0;
  const Summary s = summarise(draws(r, kSanitizerBuild ? 1000 : 4000));
  // The chain visits both modes: the mean stays near 0, the spread near
  // 1 + 9.
  EXPECT_NEAR(s.mean, 0.0, 1.0);
  EXPECT_NEAR(s.variance, 10.0, 2.0);
}

TEST_F(ArmsTest, RequestsTheSamplerCannotServeAreRefused) {
  double normal[] = {0.0, 1.0};
  ArmsRequest r = request(&normal_log_density, normal, 0.0, 1.0);
  r.metropolis = 1;
  r.previous_x = 5.0;  // at the upper end: accepted
  EXPECT_EQ(sample_arms(&r), kArmsSuccess);
  r.previous_x = 5.000001;
  EXPECT_EQ(sample_arms(&r), kArmsPreviousOutside);
  // A log density that is not a number at the starting points: no hull.
  ArmsRequest nan = request(&not_a_number, nullptr, 0.0, 1.0);
  EXPECT_EQ(sample_arms(&nan), kArmsNotConcave);
  // A hull of at most eleven nodes stops growing and samples on.
  ArmsRequest small = request(&normal_log_density, normal, 0.0, 1.0);
  small.max_nodes = 11;
  const Summary s = summarise(draws(small, 2000));
  EXPECT_NEAR(s.mean, 0.0, 4 * std::sqrt(1.0 / 2000));
}

// The engine's tables and the PosteriorSample rows, kept as the host
// closes them.
class CapturedTables : public rt::OutputSink {
 public:
  void table(const rt::TableRecord& record) override { tables[record.name].push_back(record); }
  void text_line(const rt::TextLineRecord&) override {}
  void graph(const rt::GraphRecord&) override {}
  std::map<std::string, std::vector<rt::TableRecord>> tables;
};

// A Gaussian target with independent coordinates of the given variances;
// its log likelihood is its log density.
struct GaussianTarget {
  std::vector<double> variances;
  static double log_posterior(double* point, void* data) {
    const auto* t = static_cast<const GaussianTarget*>(data);
    double lp = 0;
    for (size_t j = 0; j < t->variances.size(); ++j) lp -= 0.5 * point[j] * point[j] / t->variances[j];
    point[t->variances.size()] = lp;
    return lp;
  }
};

class MetropolisEngineTest : public ModuleHostTest {
 protected:
  MetropolisEngineTest() {
    auto sink = std::make_unique<CapturedTables>();
    captured_ = sink.get();
    host_.output().add_sink(std::move(sink));
  }

  // Runs the engine on `target` with the control `adjust` leaves; returns
  // the engine's status.
  int32_t run_engine(LogPosteriorFn f, void* data, int32_t d, const std::function<void(RwmControl&)>& adjust) {
    int32_t status = -1;
    names_.clear();
    labels_.clear();
    for (int32_t j = 0; j < d; ++j) {
      char label[16];
      std::snprintf(label, sizeof label, "b%d", j + 1);
      labels_.emplace_back(label);
    }
    for (const std::string& l : labels_) names_.push_back(ColumnNameRef{static_cast<int32_t>(l.size()), l.c_str()});
    point_.assign(d + 1, 0.0);
    run_step_on_state([&](ProcedureState&) {
      HostObject* root = nullptr;
      ASSERT_EQ(host_output_root_request(&root, 0, 0, 0), 0);
      MethodArgument create[] = {literal_argument(kKeyContext, "zym"), literal_argument(kKeyKind, "manager"),
                                 object_argument(kKeyResultObject, nullptr)};
      ASSERT_EQ(call_method(root, kMethodCreateObject, create), 0);
      RwmControl c{};
      c.n_parms = d;
      c.parms = point_.data();
      c.parm_names = names_.data();
      c.rng = create_random_stream(777);
      c.log_posterior = f;
      c.user_data = data;
      c.max_phases = c.phase_size = -1;
      c.nbi = 500;
      c.nmc = kSanitizerBuild ? 2000 : 8000;
      c.print_history = 1;
      c.result = &result_;
      c.output_manager = result_object(create[2]);
      c.sample_data = sample_name_;
      adjust(c);
      status = run_random_walk_metropolis(&c);
      scale_ = c.scale;
    });
    return status;
  }
  const rt::TableRecord& last(const std::string& name) { return captured_->tables.at(name).back(); }
  static double cell(const rt::TableRecord& t, size_t row, size_t column) { return t.rows.at(row).at(column).number; }
  std::vector<double> sample_column(size_t column) {
    std::vector<double> out;
    for (const auto& row : last("PosteriorSample").rows) out.push_back(row.at(column).number);
    return out;
  }

  CapturedTables* captured_ = nullptr;
  std::vector<std::string> labels_;
  std::vector<ColumnNameRef> names_;
  std::vector<double> point_;
  RwmResult result_{};
  char sample_name_[kInstanceNameBufferSize] = {};
  double scale_ = 0;
};

// Tuning from a proposal a hundred times too wide ends in the band around
// the target of the dimension, and the draws have the target's moments;
// pD of a Gaussian target is its dimension.
TEST_F(MetropolisEngineTest, TuningReachesTheBandOfEachDimension) {
  struct Case {
    int32_t d;
    double low, high;
  };
  for (const Case& c : {Case{1, 0.375, 0.525}, Case{3, 0.275, 0.425}, Case{6, 0.159, 0.309}}) {
    SCOPED_TRACE(c.d);
    GaussianTarget target;
    for (int32_t j = 0; j < c.d; ++j) target.variances.push_back(1.0 + j);
    std::vector<double> start_cov(c.d * (c.d + 1) / 2, 0.0);
    for (int32_t j = 0; j < c.d; ++j) start_cov[j * (j + 1) / 2 + j] = 100 * target.variances[j];
    ASSERT_EQ(run_engine(&GaussianTarget::log_posterior, &target, c.d,
                         [&](RwmControl& r) { r.start_cov = start_cov.data(); }),
              0);
    const rt::TableRecord& tuning = last("TuningHistory");
    ASSERT_GE(tuning.rows.size(), 2u);
    const double rate = cell(tuning, tuning.rows.size() - 1, 2);
    EXPECT_GE(rate, c.low);
    EXPECT_LE(rate, c.high);
    EXPECT_EQ(last("BurnInHistory").rows.size(), 1u);
    const double sampling_rate = cell(last("SamplingHistory"), 0, 2);
    EXPECT_NEAR(sampling_rate, (c.low + c.high) / 2, 0.12);
    for (int32_t j = 0; j < c.d; ++j) {
      const Summary s = summarise(sample_column(1 + j));
      // Correlated draws: a tolerance of a few effective standard errors.
      EXPECT_NEAR(s.mean, 0.0, 0.15 * std::sqrt(target.variances[j]) * (kSanitizerBuild ? 2 : 1));
      EXPECT_NEAR(s.variance, target.variances[j], 0.25 * target.variances[j] * (kSanitizerBuild ? 2 : 1));
    }
    EXPECT_NEAR(result_.effective_parms, c.d, 0.25 * c.d + 0.2);
    EXPECT_NEAR(result_.dic, result_.mean_deviance + result_.effective_parms, 1e-12);
  }
}

double nothing_but_the_origin(double* point, void*) {
  point[5] = 0;
  for (int j = 0; j < 5; ++j)
    if (point[j] != 0) return make_missing_value(kMissingOrdinary);
  return 0;
}
double flat(double* point, void*) { return point[5] = 0; }

// Target 0.234 (five parameters): a phase that accepted nothing scales by
// log(0.234)/log(0.002) = 0.2337, one that accepted everything by
// log(0.234)/log(0.8) = 6.509; each row shows the scale its phase ran with.
TEST_F(MetropolisEngineTest, PhasesOutOfTheBandRescaleByTheirRule) {
  struct Case {
    const char* name;
    LogPosteriorFn f;
    double second_scale;
  };
  for (const Case& c : {Case{"none accepted", &nothing_but_the_origin, 0.5562}, Case{"all accepted", &flat, 15.491}}) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(run_engine(c.f, nullptr, 5, [](RwmControl& r) { r.max_phases = 2, r.phase_size = 20, r.nbi = 0, r.nmc = 5; }),
              0);
    const rt::TableRecord& tuning = last("TuningHistory");
    ASSERT_EQ(tuning.rows.size(), 2u);
    EXPECT_EQ(cell(tuning, 0, 1), 2.38);
    EXPECT_NEAR(cell(tuning, 1, 1), c.second_scale, 1e-3);
    // NBI=0: no burn-in table.
    EXPECT_EQ(captured_->tables.count("BurnInHistory"), 0u);
  }
}

TEST_F(MetropolisEngineTest, StartsAndTargetsItCannotUseStopTheRun) {
  GaussianTarget target{{1.0}};
  EXPECT_EQ(run_engine(&GaussianTarget::log_posterior, &target, 1, [](RwmControl& r) { r.target_accept = 0.995; }),
            kRwmBadSetting);
  EXPECT_EQ(host_.messages().find(943, 5117).size(), 1u);
  EXPECT_EQ(run_engine(&nothing_but_the_origin, nullptr, 5, [](RwmControl& r) { r.parms[0] = 1; }), kRwmStartFailed);
  EXPECT_EQ(host_.messages().find(943, 5116).size(), 1u);
  EXPECT_EQ(captured_->tables.count("PosteriorSample"), 0u);
}

// The engine looks at its clock every 64 steps of tuning, burn-in and
// sampling alike, and counts the steps of the whole run: two tuning phases
// of 64, 64 burn-in and 128 sampling steps make 320. With a clock that
// moves ten seconds a read every look finds a note due: after 64k steps
// and 10k seconds the rest take 10k (320 - 64k) / 64k seconds.
TEST_F(MetropolisEngineTest, NotesHowFarTheRunIsAndTheTimeLeft) {
  move_clock_ten_seconds_a_read();
  GaussianTarget target{{1.0, 2.0}};
  ASSERT_EQ(run_engine(&GaussianTarget::log_posterior, &target, 2,
                       [](RwmControl& r) { r.max_phases = r.min_phases = 2, r.phase_size = 64, r.nbi = 64, r.nmc = 128; }),
            0);
  const std::vector<rt::MessageRecord> notes = host_.messages().find(405, 9660);
  ASSERT_EQ(notes.size(), 5u);
  for (int k = 1; k <= 5; ++k) {
    char expected[160];
    std::snprintf(expected, sizeof expected,
                  "The Bayesian sampling has run for %d seconds: %d of its 320 iterations are done, and the rest will "
                  "take about %d seconds more.",
                  10 * k, 64 * k, 10 * (5 - k));
    EXPECT_EQ(notes[k - 1].text, expected);
  }
}

TEST(NormalApproximationTest, CombinesEstimateAndPriorCoordinateByCoordinate) {
  // An estimate of 2 with standard error 1 and a prior of precision 1:
  // mean 1, standard deviation sqrt(0.5). RELVAR=r: the precision is
  // 1 / (r s^2), so estimate and variance shrink by r / (1 + r). A zero
  // standard error leaves the estimate as it is.
  struct Case {
    int32_t form;
    double precision, estimate, sd, mean, posterior_sd;
  };
  const double r = 3;
  const Case cases[] = {
      {kFormFlat, 0, 2, 1, 2, 1},
      {kFormCommonPrecision, 1, 2, 1, 1, std::sqrt(0.5)},
      {kFormPrecisions, 1 / (r * 0.25), 2, 0.5, 2 * r / (1 + r), std::sqrt(0.25 * r / (1 + r))},
      {kFormCommonPrecision, 1, 2, 0, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form);
    double mle[] = {c.estimate}, sd[] = {c.sd}, precisions[] = {c.precision};
    char mask[] = "1";
    BayesSettings bayes{};
    bayes.n_parms = 1;
    bayes.mle = mle;
    bayes.sd = sd;
    bayes.parm_mask = mask;
    bayes.coeff_prior.form = c.form;
    bayes.coeff_prior.precision = c.precision;
    bayes.coeff_prior.precisions = precisions;
    approximate_posterior_normal(&bayes);
    EXPECT_NEAR(mle[0], c.mean, 1e-14);
    EXPECT_NEAR(sd[0], c.posterior_sd, 1e-14);
  }
}

}  // namespace
