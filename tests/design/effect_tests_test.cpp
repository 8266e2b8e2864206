// Containment of effects, the hierarchy of effect selection, Type 3
// hypothesis rows, contrast rows and their estimability.
//
// The Type 3 rows are checked against the textbook form of the Type 3
// hypothesis of a two-way layout with every cell observed: the effect's
// level differences of the unweighted cell means (A_i - A_k plus the mean
// over B of AB_ij - AB_kj). A construction is right when its rows span
// exactly that space.
#include <bit>
#include <cmath>

#include <gtest/gtest.h>

#include "design/constructed/constructed_records.h"
#include "design/design_memory.h"
#include "design/levels/levelize_design.h"
#include "design/rows/class_level_coding.h"
#include "design/rows/design_rows.h"
#include "design/hypotheses/contrast_rows.h"
#include "design/hypotheses/effect_containment.h"
#include "design/hypotheses/effect_hierarchy.h"
#include "design/hypotheses/hypothesis_matrix.h"
#include "design/hypotheses/row_projection.h"
#include "design_fixture.h"
#include "missing_values.h"
#include "packed_index.h"

namespace {

// ---------------------------------------------------------------- key lists

TEST(KeyComparisons, SetsMultisetsInclusionAndPairs) {
  struct Case {
    std::vector<int32_t> a, b;
    int32_t sets, multisets, inclusion;
  };
  const Case cases[] = {
      {{1, 1}, {1}, 0, 999, 1},        // repeats count each time as sets
      {{1}, {1, 1}, -1, 999, -1},
      {{1, 2}, {2, 3, 1}, -1, -1, -1},
      {{1, 2}, {2, 1}, 0, 0, 0},
      {{1, 4}, {2, 3}, 999, 999, 999},
      {{1, 2, 3}, {3}, 1, 1, 1},
      {{}, {5}, -1, -1, -1},
      {{}, {}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const auto na = static_cast<int32_t>(c.a.size());
    const auto nb = static_cast<int32_t>(c.b.size());
    EXPECT_EQ(compare_key_sets(c.a.data(), na, c.b.data(), nb), c.sets);
    EXPECT_EQ(compare_key_multisets(c.a.data(), na, c.b.data(), nb), c.multisets);
    EXPECT_EQ(compare_key_inclusion(c.a.data(), na, c.b.data(), nb), c.inclusion);
  }
  const int32_t a[] = {4, 7, 4};
  const int32_t b[] = {4, 9, 7};
  int32_t ia[9], ib[9];
  ASSERT_EQ(match_key_pairs(a, 3, ia, b, 3, ib), 3);
  EXPECT_EQ(std::vector<int32_t>(ia, ia + 3), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(std::vector<int32_t>(ib, ib + 3), (std::vector<int32_t>{0, 2, 0}));
  EXPECT_EQ(find_key(a, 3, 7), 1);
  EXPECT_EQ(find_key(a, 3, 8), 3);
}

// ---------------------------------------------------------------- containment

// Effects written by their members: continuous x (0), z (1); CLASS A (0),
// B (1).
struct Members {
  std::vector<int32_t> continuous, classes;
};

ModelEffect effect_of(Members& m) {
  ModelEffect e{};
  e.continuous_count = static_cast<int32_t>(m.continuous.size());
  e.continuous = m.continuous.data();
  e.class_count = static_cast<int32_t>(m.classes.size());
  e.class_members = m.classes.data();
  return e;
}

TEST(EffectContainment, MemberListsDecideEffectsWithoutConstructedMembers) {
  Members a{{}, {0}}, ab{{}, {0, 1}}, ba{{}, {1, 0}}, b{{}, {1}}, x{{0}, {}}, xa{{0}, {0}}, xx{{0, 0}, {}},
      xb{{0}, {1}}, xz{{0, 1}, {}}, none{{}, {}};
  struct Case {
    Members* first;
    Members* second;
    int32_t expected;
  };
  const Case cases[] = {{&ab, &ba, 0},    {&a, &ab, -1},  {&ab, &a, 1},   {&a, &b, 999},
                        {&x, &xa, -1},    {&x, &xx, 999}, {&xa, &xb, 999}, {&x, &xz, 999},
                        {&none, &a, -1}};
  for (const Case& c : cases) {
    const ModelEffect e1 = effect_of(*c.first);
    const ModelEffect e2 = effect_of(*c.second);
    EXPECT_EQ(compare_effect_containment(&e1, &e2), c.expected);
  }
}

// The packed cross-product X'X of the columns of X (rows of observations).
std::vector<double> packed_crossproduct(const Matrix& x, double scale = 1.0) {
  const size_t p = x.empty() ? 0 : x[0].size();
  std::vector<double> a(p * (p + 1) / 2);
  for (const auto& row : x)
    for (size_t i = 0; i < p; ++i)
      for (size_t j = 0; j <= i; ++j) a[packed_triangle_count(static_cast<int64_t>(i)) + j] += scale * row[i] * row[j];
  return a;
}

class EffectTestsFixture : public DesignFixture {};

TEST_F(EffectTestsFixture, SpansAreComparedRelativeToEachColumnsVariance) {
  in_step([&] {
    // Columns 0, 1 make effect a; column 2 = column 0 + column 1 makes b;
    // column 3 is new (effect c).
    const Matrix x = {{1, 0, 1, 0.3}, {0, 1, 1, -1}, {1, 1, 2, 2}, {2, 0, 2, 0.5}, {0, 3, 3, 1}};
    ModelEffect a{}, b{}, c{};
    a.first_column = 0;
    a.column_count = 2;
    b.first_column = 2;
    b.column_count = 1;
    c.first_column = 3;
    c.column_count = 1;
    EXPECT_EQ(compare_effect_spans(&a, &b, nullptr), 999);
    // Large information entries leave rounding far above an absolute
    // tolerance; the relative test still finds the span.
    for (double scale : {1.0, 1e12}) {
      std::vector<double> matrix = packed_crossproduct(x, scale);
      EffectComparisonCache cache{matrix.data(), 4, nullptr, nullptr};
      EXPECT_EQ(compare_effect_spans(&a, &b, &cache), 1) << scale;
      EXPECT_EQ(compare_effect_spans(&b, &a, &cache), 999) << scale;
      EXPECT_EQ(compare_effect_spans(&a, &c, &cache), 999) << scale;
      EXPECT_EQ(compare_effect_spans(&a, &a, &cache), 0) << scale;
    }
  });
}

// ---------------------------------------------------------------- hierarchy

TEST_F(EffectTestsFixture, HierarchyListsContainedAndContainingEffects) {
  in_step([&] {
    open("design_levels");
    DesignSpec spec;
    spec.continuous = {"x", "id"};
    spec.classes = {{"a"}, {"b"}};
    spec.effects = {"x", "a", "b", "a*b", "x*a", "x*id"};
    make_design(spec);
    auto run = [&](int32_t mode, int32_t second_mode) {
      const int32_t n = context_.design->effect_count;
      std::vector<int32_t> containing(n), contained(n);
      std::vector<int32_t*> containing_lists(n), contained_lists(n);
      EffectHierarchyRequest request{&context_, design_global_pool(), mode, second_mode, containing.data(),
                                     contained.data(), containing_lists.data(), contained_lists.data()};
      EXPECT_EQ(build_effect_hierarchy(&request), 0);
      std::vector<std::vector<int32_t>> out(2 * n);
      for (int32_t e = 0; e < n; ++e) {
        out[e].assign(contained_lists[e], contained_lists[e] + contained[e]);
        out[n + e].assign(containing_lists[e], containing_lists[e] + containing[e]);
      }
      return out;
    };
    using Lists2 = std::vector<std::vector<int32_t>>;
    // General: x is in x*a and x*id; a in a*b and x*a; b in a*b.
    EXPECT_EQ(run(kHierarchyGeneral, 0),
              (Lists2{{}, {}, {}, {1, 2}, {0, 1}, {0}, {4, 5}, {3, 4}, {3}, {}, {}, {}}));
    // CLASS only: x and x*id have no CLASS member and are unrelated.
    EXPECT_EQ(run(kHierarchyClassOnly, 0),
              (Lists2{{}, {}, {}, {1, 2}, {0, 1}, {}, {4}, {3, 4}, {3}, {}, {}, {}}));
    EXPECT_EQ(run(kHierarchyNoLists, kHierarchyGeneralAlways), run(kHierarchyGeneral, 0));
    EXPECT_EQ(run(kHierarchyNoLists, 0), Lists2(12));

    // An intercept (effect 0 without members, the flag clear) takes no part.
    spec.effects = {"Intercept", "a", "a*b"};
    make_design(spec);
    EXPECT_EQ(run(kHierarchyGeneral, 0), (Lists2{{}, {}, {1}, {}, {2}, {}}));
    spec.effects = {};
    make_design(spec);
    std::vector<int32_t> none(1);
    std::vector<int32_t*> lists(1);
    EffectHierarchyRequest empty{&context_, design_global_pool(), kHierarchyGeneral, 0, none.data(), none.data(),
                                 lists.data(), lists.data()};
    EXPECT_EQ(build_effect_hierarchy(&empty), -2);
  });
}


// The terms of a split polynomial count as products of their variables:
// the term x is contained in x^2 and in x*y, as the plain effect x is.
TEST_F(EffectTestsFixture, HierarchyReadsPolynomialTermsAsProducts) {
  in_step([&] {
    open("design_levels");
    DesignSpec spec;
    spec.continuous = {"x", "id"};
    spec.effects = {"Intercept", "Intercept", "Intercept", "x"};
    DesignModel* design = make_design(spec);
    PolynomialSpec polynomial{};
    int32_t term_x[] = {0}, term_xx[] = {0, 0}, term_xy[] = {0, 1};
    ConstructedEffectEntry entries[3] = {};
    int32_t* terms[] = {term_x, term_xx, term_xy};
    int32_t members[][1] = {{0}, {1}, {2}};
    for (int32_t k = 0; k < 3; ++k) {
      entries[k].kind = kKindPolynomial;
      entries[k].polynomial = &polynomial;
      entries[k].numeric_indices = terms[k];
      entries[k].numeric_count = k == 0 ? 1 : 2;
      design->effects[k].constructed_count = 1;
      design->effects[k].constructed = members[k];
    }
    design->entries = entries;
    design->entry_count = 3;
    design->flags |= kDesignNoIntercept;
    const int32_t n = design->effect_count;
    std::vector<int32_t> containing(n), contained(n);
    std::vector<int32_t*> containing_lists(n), contained_lists(n);
    EffectHierarchyRequest request{&context_, design_global_pool(), kHierarchyGeneral, 0, containing.data(),
                                   contained.data(), containing_lists.data(), contained_lists.data()};
    ASSERT_EQ(build_effect_hierarchy(&request), 0);
    auto list = [](int32_t* l, int32_t c) { return std::vector<int32_t>(l, l + c); };
    EXPECT_EQ(list(contained_lists[1], contained[1]), (std::vector<int32_t>{0, 3}));
    EXPECT_EQ(list(contained_lists[2], contained[2]), (std::vector<int32_t>{0, 3}));
    EXPECT_EQ(list(containing_lists[0], containing[0]), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(contained[0], 0);
    design->entries = nullptr;
    design->entry_count = 0;
  });
}

// ---------------------------------------------------------------- Type 3 rows

// A two-way layout with every cell observed, unequal cell counts; a2 is a
// copy of a.
const char kTwoWay[] =
    "a,b,a2,x\n"
    "p,1,p,0.5\np,1,p,1\np,2,p,2\np,3,p,-1\np,3,p,0\np,3,p,3\n"
    "q,1,q,1.5\nq,2,q,2.5\nq,2,q,-0.5\nq,3,q,1\n";

// Whether two sets of rows span the same space: each row of either lies in
// the span of the other (Gram-Schmidt residual below 1e-9 of its norm).
bool same_span(const Matrix& a, const Matrix& b) {
  auto inside = [](const Matrix& rows, const Matrix& basis) {
    Matrix q;
    for (auto v : basis) {
      for (const auto& u : q) {
        double d = 0;
        for (size_t j = 0; j < v.size(); ++j) d += u[j] * v[j];
        for (size_t j = 0; j < v.size(); ++j) v[j] -= d * u[j];
      }
      double norm = 0;
      for (double x : v) norm += x * x;
      if (norm < 1e-20) continue;
      for (double& x : v) x /= std::sqrt(norm);
      q.push_back(v);
    }
    for (auto v : rows) {
      double before = 0;
      for (double x : v) before += x * x;
      for (const auto& u : q) {
        double d = 0;
        for (size_t j = 0; j < v.size(); ++j) d += u[j] * v[j];
        for (size_t j = 0; j < v.size(); ++j) v[j] -= d * u[j];
      }
      double after = 0;
      for (double x : v) after += x * x;
      if (after > 1e-18 * before) return false;
    }
    return true;
  };
  return a.size() == b.size() && inside(a, b) && inside(b, a);
}

class HypothesisRowsTest : public DesignFixture {
 protected:
  // Levelizes the layout under the given coding and records the general
  // form of its estimable functions from the centred cross-products (the
  // Cox model's information has the constant's direction as a null space
  // too).
  HypothesisRequest* prepare(const std::vector<std::string>& effects, bool full_rank, int32_t param) {
    open_text(kTwoWay);
    DesignSpec spec;
    spec.continuous = {"x"};
    spec.classes = {{"a", param}, {"b", param}, {"a2", param}};
    spec.effects = effects;
    spec.full_rank = full_rank;
    DesignModel* design = make_design(spec);
    EXPECT_EQ(levelize(), kLevelizeDone);
    name_columns();
    Matrix x = rows();
    const size_t n = static_cast<size_t>(design->column_count);
    std::vector<double> mean(n);
    for (const auto& row : x)
      for (size_t j = 0; j < n; ++j) mean[j] += row[j] / static_cast<double>(x.size());
    for (auto& row : x)
      for (size_t j = 0; j < n; ++j) row[j] -= mean[j];
    std::vector<double> information = packed_crossproduct(x);
    HypothesisRequest* request = make_hypothesis_request(design_global_pool(), design);
    std::vector<double> diagonal(n), work(n);
    std::string status(n + 1, '0');
    record_estimable_functions(request, information.data(), 1e-12, diagonal.data(), status.data(), work.data());
    return request;
  }

  Matrix hypothesis(HypothesisRequest* request, int32_t effect) {
    restore_hypothesis_request(request);
    CoefficientRows* rows = build_hypothesis_matrix(kType3Rows, effect, request, design_global_pool());
    const auto n = static_cast<size_t>(request->design->column_count);
    Matrix out;
    for (int32_t r = 0; r < rows->row_count; ++r)
      out.emplace_back(rows->rows + r * n, rows->rows + (r + 1) * n);
    free_coefficient_rows(design_global_pool(), rows);
    return out;
  }
};

TEST_F(HypothesisRowsTest, MainEffectsOfAFullRankDesignTestTheirOwnColumns) {
  in_step([&] {
    HypothesisRequest* request = prepare({"x", "a", "b"}, true, kParamReference);
    // x | a:p | b:1 b:2
    EXPECT_EQ(hypothesis(request, 0), (Matrix{{1, 0, 0, 0}}));
    EXPECT_EQ(hypothesis(request, 1), (Matrix{{0, 1, 0, 0}}));
    EXPECT_EQ(hypothesis(request, 2), (Matrix{{0, 0, 1, 0}, {0, 0, 0, 1}}));
  });
}

TEST_F(HypothesisRowsTest, LessThanFullRankRowsAreTheUnweightedMeanHypotheses) {
  in_step([&] {
    HypothesisRequest* request = prepare({"a", "b", "a*b"}, false, kParamEffect);
    // a:p a:q | b:1 b:2 b:3 | p1 p2 p3 q1 q2 q3
    const double t = 1.0 / 3;
    EXPECT_TRUE(same_span(hypothesis(request, 0), Matrix{{1, -1, 0, 0, 0, t, t, t, -t, -t, -t}}));
    EXPECT_TRUE(same_span(hypothesis(request, 1), Matrix{{0, 0, 1, 0, -1, .5, 0, -.5, .5, 0, -.5},
                                                         {0, 0, 0, 1, -1, 0, .5, -.5, 0, .5, -.5}}));
    EXPECT_TRUE(same_span(hypothesis(request, 2), Matrix{{0, 0, 0, 0, 0, 1, 0, -1, -1, 0, 1},
                                                         {0, 0, 0, 0, 0, 0, 1, -1, 0, -1, 1}}));
    // Each call consumes the working rows; restored, the next gives the same.
    EXPECT_TRUE(same_span(hypothesis(request, 0), Matrix{{1, -1, 0, 0, 0, t, t, t, -t, -t, -t}}));
  });
}

TEST_F(HypothesisRowsTest, EffectsThatAliasEachOtherHaveNoRows) {
  in_step([&] {
    // a2 copies a: neither contains the other, so each loses its only row
    // to the other's elimination.
    HypothesisRequest* request = prepare({"a", "a2", "b"}, false, kParamEffect);
    EXPECT_EQ(hypothesis(request, 0).size(), 0U);
    EXPECT_EQ(hypothesis(request, 1).size(), 0U);
    EXPECT_EQ(hypothesis(request, 2).size(), 2U);
  });
}

TEST_F(EffectTestsFixture, ThreadedProjectionGivesTheRowsOfTheInlineOne) {
  in_step([&] {
    const int32_t n = 400;
    std::vector<double> serial(static_cast<size_t>(n) * n), threaded;
    uint64_t seed = 12345;
    for (double& v : serial) {
      seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
      v = static_cast<double>(seed >> 11) / 9007199254740992.0 - 0.5;
    }
    threaded = serial;
    auto table = [&](std::vector<double>& block) {
      std::vector<double*> rows(n);
      for (int32_t i = 0; i < n; ++i) rows[i] = block.data() + static_cast<size_t>(i) * n;
      return rows;
    };
    std::vector<double*> serial_rows = table(serial), threaded_rows = table(threaded);
    std::vector<int32_t> flags(n, 1);
    flags[0] = 0;  // the pivot row itself is not active
    const double* pivot_serial = serial_rows[0];
    const double norm = [&] {
      double s = 0;
      for (int32_t j = 0; j < n; ++j) s += pivot_serial[j] * pivot_serial[j];
      return s;
    }();
    project_active_rows(nullptr, serial_rows.data(), flags.data(), n, pivot_serial, norm, 1e-8);
    ProjectionPool pool{};
    pool.thread_count = 3;
    pool.minimum_order = kProjectionMinimumOrder;
    open_projection(&pool, threaded_rows.data(), flags.data(), n, 1e-8);
    ASSERT_EQ(pool.open, 1);
    project_active_rows(&pool, threaded_rows.data(), flags.data(), n, threaded_rows[0], norm, 1e-8);
    EXPECT_EQ(pool.ranges[0].end - pool.ranges[0].first, 133);
    EXPECT_EQ(pool.ranges[2].end - pool.ranges[2].first, 133);
    EXPECT_EQ(pool.ranges[2].end, n - 1);
    close_projection(&pool);
    EXPECT_EQ(serial, threaded);
  });
}

// ---------------------------------------------------------------- contrast rows

class ContrastRowsTest : public HypothesisRowsTest {
 protected:
  // Terms as (effect, values); rows as the number of terms of each.
  Matrix contrast(const std::vector<std::pair<int32_t, std::vector<double>>>& terms, const std::vector<int32_t>& row_terms,
                  std::vector<int32_t>* flags = nullptr, HypothesisRequest* request = nullptr) {
    DesignModel* design = context_.design;
    for (const auto& [effect, values] : terms) {
      effects_.push_back(effect);
      values_.insert(values_.end(), values.begin(), values.end());
      value_counts_.push_back(static_cast<int32_t>(values_.size()));
    }
    int32_t total = 0;
    for (int32_t k : row_terms) row_ends_.push_back(total += k);
    ContrastRowSpec spec{design_global_pool(), static_cast<int32_t>(row_terms.size()), design,
                         static_cast<int32_t>(effects_.size()), effects_.data(), value_counts_.data(),
                         static_cast<int32_t>(value_counts_.size()), values_.data(), row_ends_.data(),
                         (design->flags & kDesignFullRank) == 0 ? 1 : 0, nullptr};
    CoefficientRows* rows = build_contrast_rows(&spec);
    effects_.clear();
    values_.clear();
    value_counts_.clear();
    row_ends_.clear();
    if (rows == nullptr) return {{-1}};
    const auto n = static_cast<size_t>(design->column_count);
    Matrix out;
    for (int32_t r = 0; r < rows->row_count; ++r) out.emplace_back(rows->rows + r * n, rows->rows + (r + 1) * n);
    if (flags != nullptr) {
      flags->assign(static_cast<size_t>(rows->row_count), 7);
      if (request != nullptr) restore_hypothesis_request(request);
      check_rows_estimable(rows, request, 1e-4, flags->data());
    }
    free_coefficient_rows(design_global_pool(), rows);
    return out;
  }

  std::vector<int32_t> effects_, value_counts_, row_ends_;
  std::vector<double> values_;
};

TEST_F(ContrastRowsTest, ValuesFillTheNamedEffectsColumnsInOrder) {
  in_step([&] {
    prepare({"x", "a", "b"}, true, kParamReference);
    // x | a:p | b:1 b:2
    EXPECT_EQ(contrast({{2, {1}}, {0, {2}}}, {2}), (Matrix{{2, 0, 1, 0}}));       // fewer values than columns
    EXPECT_EQ(contrast({{2, {1, 2}}, {2, {5}}}, {2}), (Matrix{{0, 0, 5, 2}}));    // a later term replaces
    EXPECT_EQ(contrast({{1, {1}}}, {0, 1}), (Matrix{{0, 0, 0, 0}, {0, 1, 0, 0}}));  // a row without terms
    EXPECT_FALSE(logged("takes"));
    EXPECT_EQ(contrast({{1, {1, 2, 3}}}, {1}), (Matrix{{0, 1, 0, 0}}));
    EXPECT_TRUE(logged("effect a takes"));
    EXPECT_EQ(contrast({{3, {1}}}, {1}), (Matrix{{-1}}));                         // no such effect
  });
}

TEST_F(ContrastRowsTest, LessThanFullRankRowsAreCompletedAndTestedForEstimability) {
  in_step([&] {
    HypothesisRequest* request = prepare({"a", "b", "a*b"}, false, kParamEffect);
    std::vector<int32_t> flags;
    // a:p a:q | b:1 b:2 b:3 | p1 p2 p3 q1 q2 q3
    const double t = 1.0 / 3;
    EXPECT_EQ(contrast({{0, {1, -1}}}, {1}, &flags, request),
              (Matrix{{1, -1, 0, 0, 0, t, t, t, -t, -t, -t}}));
    EXPECT_EQ(flags, std::vector<int32_t>{0});
    // The interaction named too: nothing is spread over it.
    EXPECT_EQ(contrast({{0, {1, -1}}, {2, {1, 0, 0, -1}}}, {2}, &flags, request),
              (Matrix{{1, -1, 0, 0, 0, 1, 0, 0, -1, 0, 0}}));
    EXPECT_EQ(flags, std::vector<int32_t>{0});
    // A row of b alone leaves the interaction to the fill-in; a zero row
    // is estimable; without fill-in a - b main-effect row over an
    // interaction is not.
    EXPECT_EQ(contrast({{1, {1, 0, -1}}}, {1}, &flags, request),
              (Matrix{{0, 0, 1, 0, -1, .5, 0, -.5, .5, 0, -.5}}));
    EXPECT_EQ(flags, std::vector<int32_t>{0});
    DesignModel* design = context_.design;
    design->flags |= kDesignFullRank;  // no fill-in
    EXPECT_EQ(contrast({{0, {1, -1}}}, {1, 0}, &flags, request).size(), 2U);
    EXPECT_EQ(flags, (std::vector<int32_t>{1, 0}));
    design->flags &= static_cast<uint8_t>(~kDesignFullRank);
    // A missing value is never estimable; without a request every row is
    // flagged.
    EXPECT_EQ(contrast({{0, {make_missing_value(kMissingOrdinary), 0}}}, {1}, &flags, request)[0][2], 0);
    EXPECT_EQ(flags, std::vector<int32_t>{1});
    contrast({{0, {1, -1}}}, {1}, &flags, nullptr);
    EXPECT_EQ(flags, std::vector<int32_t>{1});
  });
}


// ---------------------------------------------------------------- supplied codes

// A supplied code vector for a stands for a mixture of a's levels: the row
// must be the mixture of the rows at each level, whatever the coding of the
// other members (an EFFECT-coded reference level of b gives -1 in b's
// columns of a*b).
TEST_F(EffectTestsFixture, SuppliedCodesGiveTheRowOfAMixtureOfLevels) {
  in_step([&] {
    struct Case {
      const char* data;
      bool full_rank;
      int32_t param;
    };
    for (const Case c : {Case{"design_levels", true, kParamEffect}, Case{"design_levels", true, kParamReference},
                         Case{"", false, kParamEffect}}) {
      if (*c.data != 0)
        open(c.data);
      else
        open_text(kTwoWay);
      DesignSpec spec;
      spec.continuous = {"x"};
      spec.classes = {{"a", c.param}, {"b", c.param}};
      spec.effects = {"x", "a", "b", "a*b", "x*a"};
      spec.full_rank = c.full_rank;
      DesignModel* design = make_design(spec);
      ASSERT_EQ(levelize(), kLevelizeDone);
      name_columns();
      const int32_t levels_a = design->classes[0].level_count;
      const int32_t b_last = design->classes[1].level_count - 1;
      const std::vector<double> weights = levels_a == 3 ? std::vector<double>{0.5, 0.2, 0.3} : std::vector<double>{0.25, 0.75};
      const auto n = static_cast<size_t>(design->column_count);
      std::vector<double> mixture(n), row(n);
      const double values[] = {1.5};
      for (int32_t l = 0; l < levels_a; ++l) {
        const int32_t levels[] = {l, b_last};
        compute_design_row(&context_, values, levels, row.data());
        for (size_t j = 0; j < n; ++j) mixture[j] += weights[static_cast<size_t>(l)] * row[j];
      }
      // The vector is indexed as a's level entries are: by level under
      // less-than-full-rank coding, by coded column under full rank.
      std::vector<double> w(static_cast<size_t>(levels_a));
      if (!c.full_rank) {
        w = weights;
      } else {
        std::vector<double> coded(static_cast<size_t>(levels_a - 1));
        for (int32_t l = 0; l < levels_a; ++l) {
          code_class_level(&design->classes[0], coded.data(), l, levels_a - 1, weights[static_cast<size_t>(l)]);
          for (int32_t k = 0; k < levels_a - 1; ++k) {
            const int32_t entry = k >= design->classes[0].reference ? k + 1 : k;
            w[static_cast<size_t>(entry)] += coded[static_cast<size_t>(k)];
          }
        }
      }
      std::vector<double*> supplied = {w.data(), nullptr};
      context_.supplied_codes = supplied.data();
      const int32_t any_level[] = {0, b_last};
      compute_design_row(&context_, values, any_level, row.data());
      context_.supplied_codes = nullptr;
      for (size_t j = 0; j < n; ++j) EXPECT_NEAR(row[j], mixture[j], 1e-15) << c.param << " column " << j;
    }
  });
}

}  // namespace
