// The recorder ("kqrec") and the block sampler ("kqbsamp") of the host,
// through the routines the module calls: records round-trip through a set
// in any order of fetching; the sampler's chains on toy densities of known
// moments (a correlated normal through block 0, a gamma through the last
// parameter's log conditional density, an inverse gamma through its
// conditional draw) match those moments within Monte Carlo error, and the
// stored rows, pD and the refusals are what the interface says.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "block_sampler.h"
#include "extensions/host_extensions.h"
#include "kernel_services.h"
#include "record_store.h"
#include "support/module_host.h"

namespace {

template <class Extension>
Extension* load(rt::Host& host, const char16_t* name, int64_t length) {
  KernelServices* ks = host.kernel_services();
  return reinterpret_cast<Extension*>(ks->load_extension(ks, name, length, 0));
}

class RecorderTest : public ModuleHostTest {};

TEST_F(RecorderTest, RecordsComeBackByTheirIndexAcrossGroups) {
  run_step([&] {
    auto* extension = load<RecorderExtension>(host_, u"kqrec", 5);
    ASSERT_NE(extension, nullptr);
    RecorderInstance* recorder = extension->create(extension, 0);
    ASSERT_NE(recorder, nullptr);
    const RecorderOperations& ops = *recorder->operations;
    const RecordSetShape shape{3 * 8, 5, 1};
    RecordSet* set = ops.define(recorder, &shape);
    ASSERT_NE(set, nullptr);
    for (int i = 0; i < 5; ++i) {
      const double record[3] = {i + 0.5, -i * 2.0, 1e300 * i};
      EXPECT_EQ(ops.append(recorder, set, record), 0);
      if (i == 1 || i == 4) {
        EXPECT_EQ(ops.end_group(recorder, set), 0);
      }
    }
    // A set holds what it was defined for, no more.
    const double extra[3] = {};
    EXPECT_LT(ops.append(recorder, set, extra), 0);
    for (int i : {4, 0, 2, 3, 1}) {
      double record[3] = {};
      ASSERT_EQ(set->operations->fetch(set, i, record), 0);
      EXPECT_EQ(record[0], i + 0.5);
      EXPECT_EQ(record[1], -i * 2.0);
      EXPECT_EQ(record[2], 1e300 * i);
    }
    double untouched[3] = {7, 7, 7};
    EXPECT_LT(set->operations->fetch(set, 5, untouched), 0);
    EXPECT_LT(set->operations->fetch(set, -1, untouched), 0);
    EXPECT_EQ(untouched[0], 7);
    // A set of another instance is not this one's.
    RecorderInstance* other = extension->create(extension, 0);
    EXPECT_LT(ops.append(other, set, extra), 0);
    ops.destroy(&other);
    ops.destroy(&recorder);
    EXPECT_EQ(recorder, nullptr);
    extension->release(extension);
  });
  EXPECT_EQ(host_.extensions().live_extensions(), 0u);
  EXPECT_EQ(host_.extensions().record_stores().live_instances(), 0u);
}

TEST_F(RecorderTest, ShapesThatCannotBeHeldAreRefused) {
  run_step([&] {
    auto* extension = load<RecorderExtension>(host_, u"kqrec", 5);
    RecorderInstance* recorder = extension->create(extension, 0);
    const RecordSetShape shapes[] = {{0, 4, 1}, {8, -1, 1}, {int64_t{1} << 40, int64_t{1} << 30, 1}};
    for (const RecordSetShape& shape : shapes) EXPECT_EQ(recorder->operations->define(recorder, &shape), nullptr);
    // An empty set is a set.
    const RecordSetShape empty{8, 0, 1};
    RecordSet* set = recorder->operations->define(recorder, &empty);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(recorder->operations->end_group(recorder, set), 0);
    double record = 0;
    EXPECT_LT(set->operations->fetch(set, 0, &record), 0);
    recorder->operations->destroy(&recorder);
    extension->release(extension);
  });
}

// One sampler run over G parameters: the control, its vectors, and the
// test's own data behind it (the callbacks find it from the control).
struct ToyRun {
  SamplerControl control{};
  std::vector<double> state, lower, upper;
  std::vector<std::string> name_texts;
  std::vector<ParameterNameEntry> names;
  SamplerBlock blocks[2]{};
  SamplerResult result{};
  // A correlated normal's mean and the inverse of its covariance.
  std::vector<double> mean;
  std::vector<double> precision;  // full, row-major
  double gamma_shape = 0, gamma_rate = 0;    // the log-conditional target
  double igamma_shape = 0, igamma_scale = 0;  // the conditional draw's target

  explicit ToyRun(int32_t g) {
    static_assert(offsetof(ToyRun, control) == 0);
    state.assign(static_cast<size_t>(g) + 5, 0.0);
    lower.assign(static_cast<size_t>(g), -1e15);
    upper.assign(static_cast<size_t>(g), 1e15);
    for (int32_t j = 0; j < g; ++j) {
      char text[16];
      std::snprintf(text, sizeof text, "P%d", j + 1);
      name_texts.emplace_back(text);
    }
    for (const std::string& text : name_texts)
      names.push_back(ParameterNameEntry{nullptr, static_cast<int32_t>(text.size()), text.data()});
    control.seed = 271828;
    control.state = state.data();
    control.names = names.data();
    control.blocks = blocks;
    control.block_table_count = 2;
    control.reserved20 = control.reserved24 = -1;
    control.lower_bounds = lower.data();
    control.upper_bounds = upper.data();
    control.result = &result;
    control.keep_draws = 1;
    control.extra_values = 1;
    blocks[0].user_data = blocks[1].user_data = &control;
  }
  static ToyRun& of(SamplerControl* control) { return *reinterpret_cast<ToyRun*>(control); }
  // Block 0 one normal parameter of mean `m` and precision `p`, NBI, NMC
  // and THIN as given.
  void one_normal(double m, double p, int32_t nbi, int32_t nmc, int32_t thin);
};

// Block 0: -1/2 (x - m)' P (x - m) over the block's parameters (the first
// `mean.size()`), also written after the parameters.
double normal_density(double* x, SamplerControl* control) {
  ToyRun& run = ToyRun::of(control);
  const size_t d = run.mean.size();
  double q = 0;
  for (size_t r = 0; r < d; ++r)
    for (size_t c = 0; c < d; ++c) q += (x[r] - run.mean[r]) * run.precision[r * d + c] * (x[c] - run.mean[c]);
  const size_t g = run.names.size();
  x[g] = -0.5 * q;
  return -0.5 * q;
}

// Block 1's log conditional density of the last parameter t: Gamma(a, b),
// read from the state vector.
double gamma_logcond(double*, SamplerControl* control) {
  ToyRun& run = ToyRun::of(control);
  const double t = control->state[run.names.size() - 1];
  return (run.gamma_shape - 1) * std::log(t) - run.gamma_rate * t;
}

// Block 1's conditional draw: t = b / Gamma(a, 1), an inverse gamma.
double igamma_draw(double* out, SamplerControl* control) {
  ToyRun& run = ToyRun::of(control);
  out[0] = run.igamma_scale / control->variates->gamma(control->variates, run.igamma_shape);
  return 0;
}

void ToyRun::one_normal(double m, double p, int32_t nbi, int32_t nmc, int32_t thin) {
  mean = {m};
  precision = {p};
  control.block_count = 1;
  control.sub_block_size = 1;
  control.nbi = nbi;
  control.nmc = nmc;
  control.thin = thin;
  blocks[0].callback = &normal_density;
}

struct Moments {
  double mean;
  double variance;
  double mcse;  // of the mean, by batch means
};

// The mean and variance of column `column` of the rows, and the mean's
// Monte Carlo error from 50 batch means.
Moments column_moments(const std::vector<std::vector<double>>& rows, size_t column) {
  const size_t n = rows.size(), batches = 50, per = n / batches;
  double sum = 0, squares = 0;
  for (const auto& row : rows) sum += row[column];
  const double mean = sum / n;
  for (const auto& row : rows) squares += (row[column] - mean) * (row[column] - mean);
  double batch_squares = 0;
  for (size_t b = 0; b < batches; ++b) {
    double s = 0;
    for (size_t i = b * per; i < (b + 1) * per; ++i) s += rows[i][column];
    batch_squares += (s / per - mean) * (s / per - mean);
  }
  return {mean, squares / (n - 1), std::sqrt(batch_squares / (batches - 1) / batches)};
}

class BlockSamplerTest : public ModuleHostTest {
 protected:
  // Runs the control on a fresh instance; the rows read back through the
  // output's reader, in order.
  int32_t run(ToyRun& toy, std::vector<std::vector<double>>* rows = nullptr) {
    int32_t status = -1;
    run_step([&] {
      auto* extension = load<SamplerExtension>(host_, u"kqbsamp", 7);
      ASSERT_NE(extension, nullptr);
      const uint8_t option = 1;
      SamplerInstance* instance = extension->create(extension, &option, 0);
      ASSERT_NE(instance, nullptr);
      status = instance->operations->run(instance, &toy.control);
      if (status == 0 && rows != nullptr) read_rows(toy.control, rows);
      instance->operations->destroy(&instance, &toy.control);
      extension->release(extension);
    });
    return status;
  }

  static void read_rows(const SamplerControl& control, std::vector<std::vector<double>>* rows) {
    SamplerOutput* output = control.output;
    ASSERT_NE(output->has_sample, 0);
    SampleReader* reader = nullptr;
    ASSERT_EQ(output->operations->query(output, kSampleQueryReader, &reader, 0), 0);
    int64_t row_bytes = 0;
    SampleRowBlock* block = nullptr;
    ASSERT_EQ(reader->operations->query(reader, kSampleQueryRowBytes, &row_bytes, 0), 0);
    ASSERT_EQ(reader->operations->query(reader, kSampleQueryReader, &block, 0), 0);
    ASSERT_EQ(row_bytes, 8 * (control.row_parameters + 3));
    const auto doubles = static_cast<size_t>(row_bytes / 8);
    int64_t first = 0;
    for (int64_t n; (n = reader->operations->fetch(reader, first)) > 0; first += n)
      for (int64_t i = 0; i < n; ++i) {
        std::vector<double> row(doubles);
        std::memcpy(row.data(), block->rows + i * row_bytes, static_cast<size_t>(row_bytes));
        rows->push_back(row);
      }
  }
};

TEST_F(BlockSamplerTest, CorrelatedNormalThroughSubBlocksHasItsMomentsAndPd) {
  ToyRun toy(3);
  toy.mean = {1.0, -2.0, 0.5};
  // Covariance [[1, 0.8, 0.3], [0.8, 1, 0.2], [0.3, 0.2, 0.16]] inverted
  // (the third parameter has a much smaller scale than the others).
  const double cov[9] = {1, 0.8, 0.3, 0.8, 1, 0.2, 0.3, 0.2, 0.16};
  // Inverse by cofactors.
  const double det = cov[0] * (cov[4] * cov[8] - cov[5] * cov[7]) - cov[1] * (cov[3] * cov[8] - cov[5] * cov[6]) +
                     cov[2] * (cov[3] * cov[7] - cov[4] * cov[6]);
  toy.precision = {(cov[4] * cov[8] - cov[5] * cov[7]) / det, -(cov[1] * cov[8] - cov[2] * cov[7]) / det,
                   (cov[1] * cov[5] - cov[2] * cov[4]) / det,  -(cov[3] * cov[8] - cov[5] * cov[6]) / det,
                   (cov[0] * cov[8] - cov[2] * cov[6]) / det,  -(cov[0] * cov[5] - cov[2] * cov[3]) / det,
                   (cov[3] * cov[7] - cov[4] * cov[6]) / det,  -(cov[0] * cov[7] - cov[1] * cov[6]) / det,
                   (cov[0] * cov[4] - cov[1] * cov[3]) / det};
  toy.control.block_count = 3;
  toy.control.sub_block_size = 2;
  toy.control.block_table_count = 1;
  toy.control.nbi = 2000;
  toy.control.nmc = 40000;
  toy.control.thin = 2;
  toy.blocks[0].callback = &normal_density;
  std::vector<std::vector<double>> rows;
  ASSERT_EQ(run(toy, &rows), kSamplerRunOk);
  ASSERT_EQ(rows.size(), 20000u);
  EXPECT_EQ(rows[0][0], 2001);
  EXPECT_EQ(rows[1][0], 2003);
  for (size_t j = 0; j < 3; ++j) {
    const Moments m = column_moments(rows, 1 + j);
    EXPECT_NEAR(m.mean, toy.mean[j], 4 * m.mcse) << j;
    EXPECT_NEAR(m.variance, cov[4 * j], 0.1 * cov[4 * j]) << j;
  }
  // The extra values: the callback's value and the log density.
  EXPECT_DOUBLE_EQ(rows[7][4], normal_density(rows[7].data() + 1, &toy.control));
  EXPECT_EQ(rows[7][4], rows[7][5]);
  // Deviance -2 f: its mean less its value at the mean is the number of
  // parameters, E[(x - m)' P (x - m)] = 3 (within Monte Carlo error).
  EXPECT_NEAR(toy.result.effective_parameters, 3.0, 0.25);
  EXPECT_NEAR(toy.result.dic, toy.result.mean_deviance + toy.result.effective_parameters, 1e-12);
  EXPECT_EQ(toy.control.row_parameters, 3);
  EXPECT_EQ(toy.result.kept, 20000);
}

TEST_F(BlockSamplerTest, LastParameterByItsLogConditionalDensityIsAGamma) {
  ToyRun toy(2);
  toy.one_normal(0.0, 1.0, 1000, 40000, 1);
  toy.gamma_shape = 3;
  toy.gamma_rate = 2;
  toy.state[1] = 1.0;
  toy.lower[1] = 1e-8;
  toy.control.last_by_density = 1;
  toy.blocks[1].callback = &gamma_logcond;
  std::vector<std::vector<double>> rows;
  ASSERT_EQ(run(toy, &rows), kSamplerRunOk);
  const Moments t = column_moments(rows, 2);
  EXPECT_NEAR(t.mean, 1.5, 4 * t.mcse);
  EXPECT_NEAR(t.variance, 0.75, 0.075);
  const Moments x = column_moments(rows, 1);
  EXPECT_NEAR(x.mean, 0.0, 4 * x.mcse);
  EXPECT_NEAR(x.variance, 1.0, 0.1);
  EXPECT_GT(toy.result.last_acceptance, 0.2);
}

TEST_F(BlockSamplerTest, LastParameterByItsConditionalDrawIsAnInverseGamma) {
  ToyRun toy(2);
  toy.one_normal(0.0, 4.0, 100, 40000, 1);
  toy.igamma_shape = 5;
  toy.igamma_scale = 4;
  toy.state[1] = 3.0;
  toy.control.last_by_draw = 1;
  toy.blocks[1].callback = &igamma_draw;
  std::vector<std::vector<double>> rows;
  ASSERT_EQ(run(toy, &rows), kSamplerRunOk);
  // Inverse gamma(5, 4): mean 4 / 4 = 1, variance 16 / (16 x 3); the draws
  // are independent, so their error is sd / sqrt(n).
  const Moments t = column_moments(rows, 2);
  EXPECT_NEAR(t.mean, 1.0, 4 * std::sqrt(1.0 / 3 / 40000));
  EXPECT_NEAR(t.variance, 1.0 / 3, 0.05);
  EXPECT_TRUE(std::isnan(toy.result.last_acceptance));
}

TEST_F(BlockSamplerTest, ASeedGivesTheSameChain) {
  std::vector<std::vector<double>> first, second;
  for (auto* rows : {&first, &second}) {
    ToyRun toy(1);
    toy.one_normal(0.3, 2.0, 50, 200, 3);
    toy.control.block_table_count = 1;
    ASSERT_EQ(run(toy, rows), kSamplerRunOk);
  }
  ASSERT_EQ(first.size(), 67u);
  EXPECT_EQ(first, second);
}

TEST_F(BlockSamplerTest, ControlsItCannotRunAreRefused) {
  struct Case {
    const char* what;
    void (*spoil)(ToyRun&);
    int32_t status;
  };
  const Case cases[] = {
      {"no iterations", [](ToyRun& t) { t.control.nmc = 0; }, kSamplerBadControl},
      {"no thinning", [](ToyRun& t) { t.control.thin = 0; }, kSamplerBadControl},
      {"no sub-block size", [](ToyRun& t) { t.control.sub_block_size = 0; }, kSamplerBadControl},
      {"both last-parameter forms", [](ToyRun& t) { t.control.last_by_draw = t.control.last_by_density = 1; },
       kSamplerBadControl},
      {"no bounds", [](ToyRun& t) { t.control.lower_bounds = nullptr; }, kSamplerBadControl},
      {"a start outside its bounds", [](ToyRun& t) { t.state[0] = 2e15; }, kSamplerNoDensity},
      {"a start of no density", [](ToyRun& t) { t.mean[0] = std::nan(""); }, kSamplerNoDensity},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ToyRun toy(1);
    toy.one_normal(0.0, 1.0, 0, 10, 1);
    toy.control.block_table_count = 1;
    c.spoil(toy);
    EXPECT_EQ(run(toy), c.status);
    EXPECT_EQ(toy.result.status, c.status);
  }
}

}  // namespace
