// The crossproduct service of a design context: the weighted sums of
// squares and crossproducts of the design columns bordered by the
// responses, and the swept matrix, coefficients, sums of squares, factor
// and linear functions derived from them.
//
// Four observations of x, a CLASS variable a (levels p, q) and a response
// y with weights w:
//   x a y w          full-rank row (Intercept, x, a_p)
//   1 p 2 1          1 1 1
//   2 q 3 2          1 2 0
//   3 p 5 1          1 3 1
//   4 q 4 1          1 4 0
// The weighted crossproduct is summed by hand below. The regression
// figures (coefficients 6/7, 13/14, 11/14; residual sum of squares 8/7;
// the x diagonal of the inverse 3/14; 31/6 without x) were checked once
// with R's lm (tools/crossproduct_reference.R).
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "design/levels/levelize_design.h"
#include "design/rows/crossproduct_pass.h"
#include "design/rows/crossproduct_results.h"
#include "design/design_memory.h"
#include "design_fixture.h"
#include "host/host_entries.h"

namespace {

constexpr double kTolerance = 1e-12;

const char* const kData =
    "x,a,y,z,w\n"
    "1,p,2,1,1\n"
    "2,q,3,0,2\n"
    "3,p,5,2,1\n"
    "4,q,4,1,1\n";

// The packed crossproduct of (Intercept, x, a_p, y) with weights w.
const std::vector<double> kFullRankCross = {5, 12, 34, 2, 4, 2, 17, 45, 7, 63};
// The same of (Intercept, x, a_p, a_q, y): the less-than-full-rank design.
const std::vector<double> kLessThanFullRankCross = {5, 12, 34, 2, 4, 2, 3, 8, 0, 3, 17, 45, 7, 10, 63};

std::vector<double> packed(const double* a, int32_t n) {
  return a == nullptr ? std::vector<double>{} : std::vector<double>(a, a + n * (n + 1) / 2);
}

void expect_near(const std::vector<double>& actual, const std::vector<double>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(actual[i], expected[i], kTolerance) << "element " << i;
}

double element(const double* a, int32_t i, int32_t j) { return i >= j ? a[j + i * (i + 1) / 2] : a[i + j * (j + 1) / 2]; }

class CrossproductTest : public DesignFixture {
 protected:
  // Intercept, x and a with the responses named, weighted by w.
  void levelize_model(bool full_rank, const std::vector<std::string>& responses = {"y"}) {
    open_text(kData);
    DesignSpec spec;
    spec.continuous = {"x"};
    spec.classes = {{"a"}};
    spec.effects = {"Intercept", "x", "a"};
    spec.full_rank = full_rank;
    make_design(spec);
    responses_.assign(responses.size(), VariableRef{});
    for (size_t i = 0; i < responses.size(); ++i) responses_[i].variable = variable(responses[i]);
    weight_.variable = variable("w");
    context_.responses = responses_.data();
    context_.response_count = static_cast<int32_t>(responses.size());
    context_.weights = &weight_;
    ASSERT_EQ(levelize(), kLevelizeDone);
  }

  VariableEntry* variable(const std::string& name) {
    int32_t number = 0;
    VariableEntry* entry = nullptr;
    EXPECT_GE(host_find_variable(data_, name.c_str(), static_cast<int32_t>(name.size()), &number, 0), 0);
    EXPECT_GE(host_get_variable(data_, number, &entry), 0);
    return entry;
  }

  double* request(int32_t code) { return static_cast<double*>(get_crossproduct_result(&context_, code)); }
  double* request(int32_t code, int32_t index) {
    return static_cast<double*>(get_crossproduct_result(&context_, code, index));
  }
  int32_t order() const { return context_.cross.order + context_.cross.extra_count; }

  std::vector<VariableRef> responses_;
  VariableRef weight_{};
};

// The dense method (full rank) and the sparse one (less than full rank)
// each give the hand-summed crossproduct and count the rows they added.
TEST_F(CrossproductTest, BothRowMethodsGiveTheWeightedCrossproduct) {
  struct Case {
    bool full_rank;
    const std::vector<double>* expected;
  };
  for (const Case& c : {Case{true, &kFullRankCross}, Case{false, &kLessThanFullRankCross}}) {
    in_step([&] {
      levelize_model(c.full_rank);
      const double* cross = request(kCrossMatrix);
      expect_near(packed(cross, order()), *c.expected);
      EXPECT_EQ(context_.rows_accumulated, 4);
      EXPECT_EQ(request(kCrossMatrix), cross) << "cached";
    });
  }
}

// Coefficients, residual, raw and explained sums of squares of the
// response from the sweep of the full-rank crossproduct.
TEST_F(CrossproductTest, SweepGivesTheWeightedRegression) {
  in_step([&] {
    levelize_model(true);
    const double* b = request(kCrossCoefficients, 0);
    ASSERT_NE(b, nullptr);
    EXPECT_NEAR(b[0], 6.0 / 7, kTolerance);
    EXPECT_NEAR(b[1], 13.0 / 14, kTolerance);
    EXPECT_NEAR(b[2], 11.0 / 14, kTolerance);
    EXPECT_NEAR(*request(kCrossResidualSscp, 0), 8.0 / 7, kTolerance);
    EXPECT_NEAR(*request(kCrossExtraSscp, 0), 63, kTolerance);
    EXPECT_NEAR(*request(kCrossExplainedSscp, 0), 63 - 8.0 / 7, kTolerance);
    EXPECT_EQ(request(kCrossSwept), request(kCrossSwept));
  });
}

// The less-than-full-rank design has a_q = Intercept - a_p: its pivot is
// refused, the record marks the three independent columns and holds the
// dependency, and the fit is the full-rank one.
TEST_F(CrossproductTest, DependencyRecordMarksTheIndependentColumns) {
  in_step([&] {
    levelize_model(false);
    const double* swept = request(kCrossSwept);
    auto* record = static_cast<DependencyRecord*>(get_crossproduct_result(&context_, kCrossDependencies));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(request(kCrossSwept), swept) << "request 12 after request 1 sweeps a copy";
    EXPECT_EQ(std::vector<int32_t>(record->swept, record->swept + 5), (std::vector<int32_t>{1, 1, 1, 0, 0}));
    const int32_t stride = context_.design->column_count;
    EXPECT_NEAR(record->dependencies[0 * stride + 3], 1, kTolerance);
    EXPECT_NEAR(record->dependencies[1 * stride + 3], 0, kTolerance);
    EXPECT_NEAR(record->dependencies[2 * stride + 3], -1, kTolerance);
    const double* b = request(kCrossCoefficients, 0);
    EXPECT_NEAR(b[0], 6.0 / 7, kTolerance);
    EXPECT_NEAR(b[2], 11.0 / 14, kTolerance);
    EXPECT_EQ(b[3], 0.0);
    EXPECT_EQ(element(swept, 3, 3), 0.0);
    EXPECT_NEAR(*request(kCrossResidualSscp, 0), 8.0 / 7, kTolerance);
  });
}

// The factor reproduces the crossproduct; its inverted design block times
// the factor's design block is the identity, the response row untouched.
TEST_F(CrossproductTest, FactorAndItsInvertedDesignBlock) {
  in_step([&] {
    levelize_model(true);
    const double* cross = request(kCrossMatrix);
    const double* l = request(kCrossFactor);
    const double* inverse = request(kCrossFactorInverse);
    const int32_t n = order();
    for (int32_t i = 0; i < n; ++i)
      for (int32_t j = 0; j <= i; ++j) {
        double llt = 0;
        for (int32_t k = 0; k <= j; ++k) llt += element(l, i, k) * element(l, j, k);
        EXPECT_NEAR(llt, element(cross, i, j), 1e-10) << i << "," << j;
      }
    for (int32_t i = 0; i < 3; ++i)
      for (int32_t j = 0; j <= i; ++j) {
        double product = 0;
        for (int32_t k = j; k <= i; ++k) product += element(inverse, i, k) * element(l, k, j);
        EXPECT_NEAR(product, i == j ? 1.0 : 0.0, 1e-12) << i << "," << j;
      }
    for (int32_t j = 0; j < n; ++j) EXPECT_EQ(element(inverse, 3, j), element(l, 3, j));
  });
}

// The test of x: its estimate, the variance factor 3/14, rank 1, and the
// hypothesis sum of squares, the residual sum of squares without x less
// the one with it.
TEST_F(CrossproductTest, LinearFunctionOfTheCoefficients) {
  in_step([&] {
    levelize_model(true);
    double l[] = {0, 1, 0};
    LinearFunctionSet functions{nullptr, 1, l};
    auto* r = static_cast<LinearFunctionResult*>(
        get_crossproduct_result(&context_, kCrossLinearFunction, &functions, -1, "vdse"));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->rank, 1);
    EXPECT_EQ(r->row_count, 1);
    EXPECT_NEAR(r->estimates[0], 13.0 / 14, kTolerance);
    EXPECT_NEAR(r->covariance_factor[0], 3.0 / 14, kTolerance);
    EXPECT_NEAR(r->hypothesis_sscp[0], 31.0 / 6 - 8.0 / 7, 1e-11);
    EXPECT_EQ(get_crossproduct_result(&context_, kCrossLinearFunction, &functions, 1, "e"), nullptr)
        << "an extra index past the responses";
  });
}

// Requests 6 to 8 point at the diagonal element of the index, on the first
// request as on later ones; an index past the responses gives none.
TEST_F(CrossproductTest, IndexedBlocksPointAtTheirDiagonal) {
  in_step([&] {
    levelize_model(true, {"y", "z"});
    for (int32_t code : {kCrossResidualSscp, kCrossExtraSscp, kCrossExplainedSscp}) {
      const double* first = request(code, 1);
      const double* whole = request(code, -1);
      EXPECT_EQ(first, whole + 2) << code;
      EXPECT_EQ(request(code, 1), first) << code;
      EXPECT_EQ(request(code, 2), nullptr) << code;
    }
    EXPECT_NEAR(*request(kCrossExtraSscp, 1), 1 + 4 + 1, kTolerance);  // sum of w z^2
    EXPECT_EQ(request(kCrossCoefficients, 1), request(kCrossCoefficients, 0) + 3);
  });
}

// Sweeping in place turns the cached crossproduct into the swept matrix,
// so the crossproduct is read again; release empties the cache and a
// stored result replaces the cached one.
TEST_F(CrossproductTest, CacheLifecycle) {
  in_step([&] {
    levelize_model(true);
    context_.cross.flags = kCrossSweepInPlace;
    const double* cross = request(kCrossMatrix);
    EXPECT_EQ(request(kCrossSwept), cross);
    const double* again = request(kCrossMatrix);
    EXPECT_NE(again, cross);
    expect_near(packed(again, order()), kFullRankCross);

    EXPECT_EQ(get_crossproduct_result(&context_, kCrossRelease), nullptr);
    EXPECT_EQ(context_.cross.cache, nullptr);
    auto* mine = allocate_array<double>(context_.input->pool, 1);
    EXPECT_EQ(get_crossproduct_result(&context_, kCrossStore, kCrossFactor, mine), mine);
    EXPECT_EQ(request(kCrossFactor), mine);
    EXPECT_EQ(get_crossproduct_result(&context_, 11), nullptr);
  });
}

// An observation whose weight equals the threshold adds nothing in the
// dense method and is still counted by the sparse one.
TEST_F(CrossproductTest, WeightAtTheThreshold) {
  for (bool full_rank : {true, false}) {
    in_step([&] {
      levelize_model(full_rank);
      context_.cross.weight_threshold = 1.0;  // only observation 2 (w = 2) is above it
      const double* cross = request(kCrossMatrix);
      EXPECT_EQ(context_.rows_accumulated, full_rank ? 1 : 4);
      EXPECT_NEAR(cross[0], 2, kTolerance);
      EXPECT_NEAR(element(cross, order() - 1, order() - 1), 18, kTolerance);
    });
  }
}

// An observation callback that stores a weight only for the first
// observation: the later ones count with weight 1, not with the weight an
// earlier observation left.
int32_t first_weight_only(DesignContext* context, double* weight, void* calls) {
  if ((*static_cast<int32_t*>(calls))++ == 0) *weight = 0.5;
  return accept_observation_second_slot(context, nullptr, nullptr) | 1;
}

TEST_F(CrossproductTest, EveryObservationStartsFromWeightOne) {
  in_step([&] {
    levelize_model(true);
    context_.weights = nullptr;
    int32_t calls = 0;
    context_.cross.observation_callback = reinterpret_cast<void*>(&first_weight_only);
    context_.cross.observation_arg = &calls;
    context_.cross.weight_threshold = 0.6;
    const double* cross = request(kCrossMatrix);
    EXPECT_EQ(context_.rows_accumulated, 3);
    EXPECT_NEAR(cross[0], 3, kTolerance);
  });
}

// A column map gathers design columns into crossproduct rows; the order is
// one past the largest entry, so the response keeps a row of its own.
TEST_F(CrossproductTest, ColumnMapGathersColumns) {
  for (bool full_rank : {true, false}) {
    in_step([&] {
      levelize_model(full_rank);
      std::vector<int32_t> map = full_rank ? std::vector<int32_t>{0, -1, 1} : std::vector<int32_t>{0, -1, 1, 1};
      context_.cross.column_map = map.data();
      const double* cross = request(kCrossMatrix);
      EXPECT_EQ(context_.cross.order, 2);
      // (Intercept, a_p, y), or (Intercept, a_p + a_q, y) = (1, 1, y).
      const std::vector<double> expected =
          full_rank ? std::vector<double>{5, 2, 2, 17, 7, 63} : std::vector<double>{5, 5, 5, 17, 17, 63};
      expect_near(packed(cross, order()), expected);
      context_.cross.column_map = nullptr;
    });
  }
}

// A read failing halfway gives no crossproduct and nothing derived from
// it: a partial sum never passes for the whole.
DataSetRoutines* real_routines = nullptr;
int32_t reads_left = 0;
HostStatus read_until_failure(ReadRequest* request) {
  return reads_left-- == 0 ? make_status(true, 0x3f, 0x2e) : real_routines->read_next(request);
}

TEST_F(CrossproductTest, UnreadableInputGivesNothing) {
  in_step([&] {
    levelize_model(true);
    real_routines = data_->routines;
    DataSetRoutines failing = *real_routines;
    failing.read_next = &read_until_failure;
    data_->routines = &failing;
    for (int32_t code : {kCrossMatrix, kCrossCoefficients, kCrossFactor}) {
      reads_left = 2;
      EXPECT_EQ(request(code, 0), nullptr) << code;
    }
    EXPECT_EQ(context_.cross.cache, nullptr);
    data_->routines = real_routines;
    expect_near(packed(request(kCrossMatrix), order()), kFullRankCross);
  });
}

// Before a levelization has set the block up, every request gives none.
TEST_F(CrossproductTest, NothingBeforeLevelization) {
  DesignContext fresh{};
  for (int32_t code : {kCrossMatrix, kCrossSwept, kCrossFactor, kCrossFactorInverse, kCrossDependencies})
    EXPECT_EQ(get_crossproduct_result(&fresh, code, 0), nullptr) << code;
  LinearFunctionSet none{nullptr, 0, nullptr};
  EXPECT_EQ(get_crossproduct_result(&fresh, kCrossLinearFunction, &none, -1, "e"), nullptr);
}

// The largest crossproduct: order 22,937 passes, 22,938 ends the step.
TEST_F(CrossproductTest, SizeGuard) {
  EXPECT_EQ(run_step([&] { check_crossproduct_size(22937); }), 0);
  EXPECT_EQ(run_step([&] { check_crossproduct_size(22938); }), 1012);
  EXPECT_TRUE(logged("more than 2147483647 bytes"));
}

}  // namespace
