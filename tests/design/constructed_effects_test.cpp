// The design columns of constructed effects, on a small data set, against
// columns computed here independently: B-spline bases by the Cox-de Boor
// recursion from the knots the SplineKnots table prints, truncated powers
// and natural cubic splines from their closed forms, polynomial terms,
// lags, collections and multimember effects by hand. Tolerance 1e-12
// (1e-10 for the B-splines, whose recursions differ in the order of their
// operations).
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "design/constructed/constructed_records.h"
#include "design/description/design_model.h"
#include "dataprep/group_design.h"
#include "design/rows/effect_summaries.h"
#include "host_services.h"
#include "host/service_tables.h"
#include "output/message_log.h"
#include "tests/design/constructed_effect_fixture.h"

namespace {

double positive_power(double v, int q) { return v > 0 ? std::pow(v, q) : 0.0; }

// The R quantile of type 2 (the averaged empirical distribution).
double averaged_quantile(std::vector<double> x, double p) {
  std::sort(x.begin(), x.end());
  const double t = p * static_cast<double>(x.size());
  const double j = std::floor(t);
  const size_t i = static_cast<size_t>(j);
  if (t == j) return (x[i - 1] + x[i]) / 2;
  return x[i];
}

using Basis = std::function<std::vector<double>(double x, const std::vector<double>& knots)>;

struct SplineCase {
  std::string options;
  int columns;
  Basis basis;
};

class ConstructedEffectsTest : public ConstructedEffectFixture {
 protected:
  // Runs one SPLINE effect of x with DETAILS and the options, and checks
  // its columns against `basis` evaluated with the printed knots.
  void check_spline(const SplineCase& c, std::vector<double>* printed = nullptr) {
    SCOPED_TRACE(c.options);
    Matrix actual;
    EXPECT_LT(run({"effect s = spline(x / details " + c.options + ");", "model time*status(0) = s;"},
                  [&](ProcedureState& state) {
                    ASSERT_EQ(state.design.model_design->column_count, c.columns);
                    actual = rows(state);
                    write_tables(state);
                  }),
              1000);
    const rt::TableRecord* knots_table = table("SplineKnots");
    ASSERT_NE(knots_table, nullptr);
    const std::vector<double> knots = table_numbers(*knots_table, "x");
    if (printed != nullptr) *printed = knots;
    Matrix expected;
    for (double x : data_values("x")) expected.push_back(c.basis(x, knots));
    expect_matrix_near(actual, expected, 1e-10);
  }
};

// 500 ulps of 1: how far outside the data the boundary knots lie.
constexpr double kOffset = 1.110223024625157e-13;

TEST_F(ConstructedEffectsTest, CubicBsplineOfEqualKnotsContinuesTheSpacingBeyondTheData) {
  std::vector<double> knots;
  check_spline({"", 7, [](double x, const std::vector<double>& t) { return cox_de_boor(t, 3, x); }}, &knots);
  // The data run from 0 to 4: interior knots 1, 2, 3 a quarter apart.
  const std::vector<double> expected = {-2, -1, -kOffset, 1, 2, 3, 4 + kOffset, 5, 6};
  ASSERT_EQ(knots.size(), expected.size());
  for (size_t i = 0; i < knots.size(); ++i) EXPECT_DOUBLE_EQ(knots[i], expected[i]);
  const rt::TableRecord* knots_table = table("SplineKnots");
  EXPECT_EQ(table_numbers(*knots_table, "Boundary"), (std::vector<double>{1, 1, 1, 0, 0, 0, 1, 1, 1}));
  const rt::TableRecord* details = table("BSplineDetails");
  ASSERT_NE(details, nullptr);
  EXPECT_EQ(table_texts(*details, "SupportingKnots"),
            (std::vector<std::string>{"1-4", "1-5", "2-6", "3-7", "4-8", "5-9", "6-9"}));
  EXPECT_EQ(table_numbers(*details, "Right").back(), knots.back());
}

TEST_F(ConstructedEffectsTest, SplineBasesEqualTheirClosedForms) {
  const std::vector<double> x = data_values("x");
  const std::vector<double> quartiles = {averaged_quantile(x, 0.25), averaged_quantile(x, 0.5),
                                         averaged_quantile(x, 0.75)};
  const std::vector<SplineCase> cases = {
      // Repeated boundary knots at the data's ends.
      {"basis=bspline degree=2 knotmethod=list(1 2.5) databoundary", 5,
       [](double v, const std::vector<double>& t) { return cox_de_boor(t, 2, v); }},
      // Knots at the quartiles of x.
      {"knotmethod=percentiles(3)", 7,
       [&](double v, const std::vector<double>& t) {
         EXPECT_DOUBLE_EQ(t[3], quartiles[0]);
         EXPECT_DOUBLE_EQ(t[4], quartiles[1]);
         EXPECT_DOUBLE_EQ(t[5], quartiles[2]);
         return cox_de_boor(t, 3, v);
       }},
      {"degree=1 knotmethod=rangefractions(0.5)", 3,
       [](double v, const std::vector<double>& t) { return cox_de_boor(t, 1, v); }},
      // Truncated powers of degree 2 with the knot 1 twice: the repeated
      // knot's power drops by one.
      {"basis=tpf degree=2 knotmethod=list(1 1 2)", 6,
       [](double v, const std::vector<double>&) {
         return std::vector<double>{1, v, v * v, positive_power(v - 1, 2), positive_power(v - 1, 1),
                                    positive_power(v - 2, 2)};
       }},
      {"basis=tpf degree=1 noint knotmethod=equal(1)", 2,
       [](double v, const std::vector<double>&) { return std::vector<double>{v, positive_power(v - 2, 1)}; }},
      // Natural cubic spline: d_0 - d_1 with
      // d_k = ((x - k_k)+^3 - (x - k_2)+^3) / (k_2 - k_k).
      {"naturalcubic knotmethod=list(1 2 3)", 3,
       [](double v, const std::vector<double>&) {
         auto d = [&](double k) { return (positive_power(v - k, 3) - positive_power(v - 3, 3)) / (3 - k); };
         return std::vector<double>{1, v, d(1) - d(2)};
       }},
  };
  for (const SplineCase& c : cases) {
    tables_.clear();
    check_spline(c);
  }
}

TEST_F(ConstructedEffectsTest, SplitSplineColumnsBecomeOneEffectEach) {
  run({"effect s = spline(x / split knotmethod=equal(1) degree=2);", "model time*status(0) = s;"},
      [](ProcedureState& state) {
        const DesignModel* d = state.design.model_design;
        ASSERT_EQ(d->effect_count, 4);  // 1 + 2 + 1 columns
        ASSERT_EQ(d->column_count, 4);
        EXPECT_STREQ(d->effects[0].name, "s:1");
        EXPECT_STREQ(d->effects[3].name, "s:4");
        const SplineSpec& spec = *d->entries[0].spline;
        const std::vector<double> knots(spec.variable_knots[0], spec.variable_knots[0] + spec.variable_knot_counts[0]);
        const Matrix actual = rows(state);
        const std::vector<double> x = data_values("x");
        for (size_t i = 0; i < x.size(); ++i) {
          const std::vector<double> b = cox_de_boor(knots, 2, x[i]);
          for (size_t j = 0; j < b.size(); ++j) EXPECT_NEAR(actual[i][j], b[j], 1e-10);
        }
      });
}

TEST_F(ConstructedEffectsTest, PolynomialTermsAreProductsOfTheirVariables) {
  const std::vector<double> x = data_values("x");
  const std::vector<double> y = data_values("y");
  struct Case {
    std::string options;
    std::vector<std::string> names;
    std::function<std::vector<double>(double, double)> terms;
  };
  // x runs from 0 to 4 (midpoint 2, half-range 2), y from 0 to 4 too.
  double mean_x = 0;
  for (double v : x) mean_x += v / static_cast<double>(x.size());
  double mean_y = 0;
  for (double v : y) mean_y += v / static_cast<double>(y.size());
  const std::vector<Case> cases = {
      {"degree=2", {"x", "y", "x^2", "x*y", "y^2"},
       [](double a, double b) { return std::vector<double>{a, b, a * a, a * b, b * b}; }},
      {"degree=2 mdegree=1", {"x", "y", "x*y"},
       [](double a, double b) { return std::vector<double>{a, b, a * b}; }},
      {"degree=2 expand standardize", {"s_x", "s_y", "s_x*s_x", "s_x*s_y", "s_y*s_y"},
       [](double a, double b) {
         const double u = (a - 2) / 2;
         const double v = (b - 2) / 2;
         return std::vector<double>{u, v, u * u, u * v, v * v};
       }},
      {"degree=3 mdegree=2 standardize(method=moments)=center prefix=none productsymbol='.'",
       {"x", "y", "x^2", "x.y", "y^2", "x^2.y", "x.y^2"},
       [&](double a, double b) {
         const double u = a - mean_x;
         const double v = b - mean_y;
         return std::vector<double>{u, v, u * u, u * v, v * v, u * u * v, u * v * v};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    run({"effect p = poly(x y / " + c.options + ");", "model time*status(0) = p;"}, [&](ProcedureState& state) {
      const DesignModel* d = state.design.model_design;
      ASSERT_EQ(d->column_count, static_cast<int32_t>(c.names.size()));
      std::vector<std::string> names;
      for (int32_t r = 0; r < d->effect_count; ++r) names.emplace_back(d->effects[r].name);
      EXPECT_EQ(names, c.names);
      Matrix expected;
      for (size_t i = 0; i < x.size(); ++i) expected.push_back(c.terms(x[i], y[i]));
      expect_matrix_near(rows(state), expected, 1e-12);
    });
  }
}

TEST_F(ConstructedEffectsTest, PolynomialDetailsListItsTermsAndScaling) {
  run({"effect p = poly(x y / degree=3 mdegree=2 noseparate standardize(method=moments) details);",
       "model time*status(0) = p;"},
      [](ProcedureState& state) {
        EXPECT_EQ(state.design.model_design->effect_count, 1);
        EXPECT_EQ(state.design.model_design->column_count, 7);
        write_tables(state);
      });
  const rt::TableRecord* facts = table("PolynomialDetails");
  ASSERT_NE(facts, nullptr);
  EXPECT_EQ(table_texts(*facts, "cValue1"), (std::vector<std::string>{"2", "3", "2", "7", "Moments", "Center and Scale"}));
  const rt::TableRecord* scaling = table("PolynomialScaling");
  ASSERT_NE(scaling, nullptr);
  // Sums over the 12 observations, and the sample standard deviation.
  const std::vector<double> x = data_values("x");
  double sum = 0, squares = 0;
  for (double v : x) {
    sum += v;
    squares += v * v;
  }
  const double sd = std::sqrt((squares - sum * sum / 12) / 11);
  EXPECT_EQ(table_numbers(*scaling, "nObs").front(), 12);
  EXPECT_NEAR(table_numbers(*scaling, "Sum").front(), sum, 1e-12);
  EXPECT_NEAR(table_numbers(*scaling, "SumSq").front(), squares, 1e-12);
  EXPECT_NEAR(table_numbers(*scaling, "Center").front(), sum / 12, 1e-12);
  EXPECT_NEAR(table_numbers(*scaling, "Scale").front(), sd, 1e-12);
}

// lv by subject and period:     1  2  3  4
//   subject 1                   p  q  p  r
//   subject 2                   q  p  r  q
//   subject 3                   r  p  q  p
// The lagged level one period earlier under reference coding (r last):
// p (1, 0), q (0, 1), r (0, 0); none in the first period.
TEST_F(ConstructedEffectsTest, LagTakesTheLevelOfThePreviousPeriodWithinTheSubject) {
  run({"class lv;", "effect l = lag(lv / period=period within=subj details);", "model time*status(0) = l;"},
      [](ProcedureState& state) {
        const Matrix expected = {{0, 0}, {1, 0}, {0, 1}, {1, 0}, {0, 0}, {0, 1},
                                 {1, 0}, {0, 0}, {0, 0}, {0, 0}, {1, 0}, {0, 1}};
        std::vector<int32_t> masks;
        expect_matrix_near(rows(state, &masks), expected, 0);
        EXPECT_EQ(masks, std::vector<int32_t>(12, 0));
        write_tables(state);
      });
  const rt::TableRecord* design = table("LagDesign");
  ASSERT_NE(design, nullptr);
  ASSERT_EQ(design->rows.size(), 3u);
  EXPECT_EQ(table_texts(*design, "Period1"), (std::vector<std::string>{"p", "q", "r"}));
  EXPECT_EQ(table_texts(*design, "Period4"), (std::vector<std::string>{"r", "q", "p"}));
  const rt::TableRecord* facts = table("LagInfo");
  ASSERT_NE(facts, nullptr);
  EXPECT_EQ(table_texts(*facts, "cValue1"), (std::vector<std::string>{"1", "period", "lv", "subj"}));
}

TEST_F(ConstructedEffectsTest, LagOfTwoPeriodsAndItsTableOfLevelNumbers) {
  run({"class lv;", "effect l = lag(lv / period=period within=subj nlag=2 details(levels));",
       "model time*status(0) = l;"},
      [](ProcedureState& state) {
        const Matrix actual = rows(state);
        // Two periods back: subject 1 period 3 has p, period 4 has q.
        EXPECT_EQ(actual[2], (std::vector<double>{1, 0}));
        EXPECT_EQ(actual[3], (std::vector<double>{0, 1}));
        EXPECT_EQ(actual[1], (std::vector<double>{0, 0}));
        write_tables(state);
      });
  const rt::TableRecord* levels = table("LagDesignLevels");
  ASSERT_NE(levels, nullptr);
  EXPECT_EQ(table_numbers(*levels, "Period1"), (std::vector<double>{1, 2, 3}));
}

TEST_F(ConstructedEffectsTest, CollectionAndMultimemberColumns) {
  const std::vector<double> x = data_values("x");
  const std::vector<double> w1 = data_values("w1");
  const std::vector<double> w2 = data_values("w2");
  const std::vector<std::string> g = {"a", "b", "c", "a", "b", "c", "a", "b", "c", "a", "b", "c"};
  const std::vector<std::string> h = {"b", "c", "b", "d", "b", "d", "c", "d", "c", "b", "d", "c"};
  auto indicator = [](const std::string& level, const std::string& of) { return level == of ? 1.0 : 0.0; };
  run({"class g h;", "effect c = collection(x g / details);", "effect m = mm(g h / weight=w1 w2 details);",
       "effect n = mm(g h / stdize);", "model time*status(0) = c m n;"},
      [&](ProcedureState& state) {
        ASSERT_EQ(state.design.model_design->column_count, 3 + 4 + 4);
        Matrix expected;
        for (size_t i = 0; i < x.size(); ++i) {
          std::vector<double> row = {x[i], indicator(g[i], "a"), indicator(g[i], "b")};
          for (const char* level : {"a", "b", "c", "d"})
            row.push_back(w1[i] * indicator(g[i], level) + w2[i] * indicator(h[i], level));
          for (const char* level : {"a", "b", "c", "d"})
            row.push_back((indicator(g[i], level) + indicator(h[i], level)) / 2);
          expected.push_back(row);
        }
        expect_matrix_near(rows(state), expected, 1e-12);
        write_tables(state);
      });
  const rt::TableRecord* mm = table("MMLevelInfo");
  ASSERT_NE(mm, nullptr);
  EXPECT_EQ(table_texts(*mm, "Values"), (std::vector<std::string>{"a b c d"}));
  const rt::TableRecord* collection = table("CollectionLevelInfo");
  ASSERT_NE(collection, nullptr);
  EXPECT_EQ(table_numbers(*collection, "Levels"), (std::vector<double>{3}));
  EXPECT_EQ(table_texts(*collection, "Values"), (std::vector<std::string>{"x g:a g:b"}));
}

// Each malformed statement is refused with its message and one naming the
// EFFECT statement's line (line 3).
TEST_F(ConstructedEffectsTest, MalformedEffectStatementsAreRefusedNamingTheirLine) {
  struct Case {
    std::string statement;
    int32_t catalogue;
    int32_t number;
  };
  const std::vector<Case> cases = {
      {"effect s = spline(name);", 405, 9061},
      {"effect p = poly(x / degree=0);", 405, 9062},
      {"effect s = spline(x / knotmethod=list(-1 2));", 174, 63},
      {"effect s = spline(x / knotmethod=percentilelist(50 101));", 174, 96},
      {"effect s = spline(x / knotmethod=multiscale(startscale=8 endscale=7));", 174, 81},
      {"effect m = mm(g x);", 174, 24},
      {"effect l = lag(lv / within=subj);", 174, 76},
      {"effect p = poly(g);", 174, 69},
      {"effect m = mm(g h / weight=w1);", 174, 23},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    host_.messages().clear();
    const int32_t code = run({"class g h lv;", c.statement, "model time*status(0) = x;"});
    EXPECT_GE(code, 1000);
    EXPECT_TRUE(has_message(c.catalogue, c.number));
    ASSERT_TRUE(has_message(405, 9060));
    EXPECT_EQ(message_integers(405, 9060), (std::vector<int32_t>{3}));
  }
  // An unknown type is a parse error naming the line.
  log_.clear();
  EXPECT_GE(run({"class g;", "effect s = wiggle(x);", "model time*status(0) = x;"}), 1000);
  EXPECT_TRUE(std::any_of(log_.begin(), log_.end(),
                          [](const std::string& l) { return l.find("Line 3") != std::string::npos; }));
}

}  // namespace

namespace {

TEST_F(ConstructedEffectsTest, MultiscaleSplineHasOneEffectPerScale) {
  EXPECT_LT(run({"effect s = spline(x / knotmethod=multiscale(endscale=1) degree=1 details);",
                 "model time*status(0) = s;"},
                [](ProcedureState& state) {
                  const DesignModel* d = state.design.model_design;
                  ASSERT_EQ(d->effect_count, 2);
                  EXPECT_STREQ(d->effects[0].name, "s_S0");
                  EXPECT_STREQ(d->effects[1].name, "s_S1");
                  // 2^s interior knots and degree + 1 more columns per scale.
                  EXPECT_EQ(d->effects[0].column_count, 3);
                  EXPECT_EQ(d->effects[1].column_count, 4);
                  write_tables(state);
                }),
            1000);
  const rt::TableRecord* knots = table("SplineKnots");
  ASSERT_NE(knots, nullptr);
  EXPECT_EQ(table_numbers(*knots, "Scale"), (std::vector<double>{0, 0, 0, 1, 1, 1, 1}));
  // Scale 0 puts one knot in the middle of the data, scale 1 two at its
  // thirds; the boundary knots lie just outside it.
  EXPECT_EQ(table_numbers(*knots, "x")[1], 2);
  EXPECT_DOUBLE_EQ(table_numbers(*knots, "x")[4], 4.0 / 3);
  EXPECT_EQ(table("BSplineDetails")->rows.size(), 3u + 4u);
}

// Two WITHIN= variables key the design by their combination: here no
// combination recurs in consecutive periods, so every observation after
// the first period has no level to lag and no usable row.
TEST_F(ConstructedEffectsTest, LagOfACombinationWithoutAPreviousPeriodIsMissing) {
  run({"class lv h;", "effect l = lag(lv / period=period within=subj h);", "model time*status(0) = l;"},
      [](ProcedureState& state) {
        std::vector<int32_t> masks;
        const Matrix actual = rows(state, &masks);
        for (size_t i = 0; i < actual.size(); ++i) {
          const bool first_period = i % 4 == 0;
          EXPECT_EQ(masks[i] == 0, first_period) << "observation " << i + 1;
          if (first_period) {
            EXPECT_EQ(actual[i], (std::vector<double>{0, 0}));
          }
        }
      });
}

// A SPLINE crossed with a 3-level CLASS variable: its columns form one
// group per basis column, each holding the mean of the group's inputs; a
// COLLECTION of two numeric variables alone doubles its inputs.
TEST_F(ConstructedEffectsTest, EffectSummariesGroupTheColumnsOfABasisColumn) {
  run({"class g;", "effect s = spline(x / degree=1 knotmethod=equal(2));", "effect c = collection(x y);",
       "model time*status(0) = s*g c;"},
      [](ProcedureState& state) {
        const DesignModel* d = state.design.model_design;
        ASSERT_EQ(d->effect_count, 2);
        ASSERT_EQ(d->effects[0].column_count, 8);
        std::vector<double> input(static_cast<size_t>(d->column_count));
        for (size_t j = 0; j < input.size(); ++j) input[j] = static_cast<double>(j + 1);
        double output[2] = {};
        const double divisors[2] = {2, 0};
        summarize_vector_by_effect(&state.design.model, input.data(), output, divisors, 0.5);
        EXPECT_DOUBLE_EQ(output[0], 0.5 * 36 / 2);
        EXPECT_DOUBLE_EQ(output[1], 0.5 * (9 + 10));
        const double* spline_summary = d->effects[0].column_summary;
        for (int k = 0; k < 4; ++k)
          for (int t = 0; t < 2; ++t) EXPECT_DOUBLE_EQ(spline_summary[2 * k + t], 0.5 * (2 * k + 1.5));
        EXPECT_DOUBLE_EQ(d->effects[1].column_summary[0], 2 * 0.5 * 9);
        EXPECT_DOUBLE_EQ(d->effects[1].column_summary[1], 2 * 0.5 * 10);
      });
}

// The knot placement reads the sorted percentile files: a failed read ends
// the step (1020) with every file released, rather than placing knots from
// what the buffer held.
HostStatus (*real_read)(UtilityHandle, void*, int64_t) = nullptr;
HostStatus (*real_open)(UtilityHandle*, const UtilityFileDescriptor*) = nullptr;
HostStatus (*real_release)(UtilityHandle, int32_t) = nullptr;
int opened = 0;
int released = 0;
HostStatus failing_read(UtilityHandle, void*, int64_t) { return make_status(true, 48, 9); }
HostStatus counting_open(UtilityHandle* slot, const UtilityFileDescriptor* d) {
  ++opened;
  return real_open(slot, d);
}
HostStatus counting_release(UtilityHandle handle, int32_t word) {
  ++released;
  return real_release(handle, word);
}

TEST_F(ConstructedEffectsTest, AFailedReadOfTheKnotFilesEndsTheStepWithTheFilesReleased) {
  real_read = host_.tables().installed<host_service::host_utility_read>();
  real_open = host_.tables().installed<host_service::host_utility_open>();
  real_release = host_.tables().installed<host_service::host_utility_release>();
  host_.tables().install<host_service::host_utility_open>(&counting_open);
  host_.tables().install<host_service::host_utility_release>(&counting_release);
  host_.tables().install<host_service::host_utility_read>(&failing_read);
  opened = released = 0;
  EXPECT_EQ(run({"effect s = spline(x y / knotmethod=percentiles(2));", "model time*status(0) = s;"}), 1020);
  EXPECT_TRUE(has_message(405, 9064));
  EXPECT_EQ(opened, 4);  // a value file and a sorted file per variable
  EXPECT_EQ(released, opened);
  host_.tables().install<host_service::host_utility_read>(real_read);
}

}  // namespace

namespace {

// With BY groups each group's design places its own knots, from the
// group's range; the design of the whole input keeps its own.
TEST_F(ConstructedEffectsTest, EachByGroupPlacesItsOwnKnots) {
  std::vector<double> middles;
  std::vector<double> live_middles;
  run_procedure({"by subj;", "effect s = spline(x / degree=1 knotmethod=equal(1));", "model time*status(0) = s;"},
                [&](ProcedureState* state) {
                  ASSERT_EQ(clone_design_for_scoring(state), 0);
                  const DesignModel* group = state->design.model.design;
                  const DesignModel* live = state->design.model_design;
                  ASSERT_NE(group, live);
                  middles.push_back(group->entries[0].spline->variable_knots[0][1]);
                  live_middles.push_back(live->entries[0].spline->variable_knots[0][1]);
                });
  // Subjects 1 to 3 have x from 0 to 1.3, 1.7 to 2.9 and 3.1 to 4.
  ASSERT_EQ(middles.size(), 3u);
  EXPECT_DOUBLE_EQ(middles[0], 0.65);
  EXPECT_DOUBLE_EQ(middles[1], 2.3);
  EXPECT_DOUBLE_EQ(middles[2], 3.55);
  EXPECT_EQ(live_middles, std::vector<double>(3, 2.0));
}

// lag_roles.csv: subjects 1 and 2 over periods 1 to 3, and two design-role-0
// observations of subject 2 (missing responses) that form a design of
// their own: lv a in period 1 and b in period 2 there, where the main
// design has b then a. The lag of lv (levels a, b; reference b) is the
// indicator of a one period earlier in the observation's own design.
TEST_F(ConstructedEffectsTest, DesignRoleZeroObservationsFormADesignOfTheirOwn) {
  data_set_ = "lag_roles";
  run({"class lv;", "effect l = lag(lv / period=period within=subj designrole=role details);",
       "model time*status(0) = l;"},
      [](ProcedureState& state) {
        expect_matrix_near(rows(state), {{0}, {1}, {0}, {0}, {0}, {0}, {1}}, 0);
        write_tables(state);
      });
  const rt::TableRecord* design = table("LagDesign");
  ASSERT_NE(design, nullptr);
  EXPECT_EQ(table_numbers(*design, "Role"), (std::vector<double>{1, 1, 0}));
  EXPECT_EQ(table_texts(*design, "Period1"), (std::vector<std::string>{"a", "b", "a"}));
  EXPECT_EQ(table_texts(*design, "Period2"), (std::vector<std::string>{"b", "a", "b"}));
}

}  // namespace

namespace {

// The 186 times of lung as the levels of a MULTIMEMBER effect, merged in
// the order of their texts: their labels do not fit the Values text, which
// ends with the delimiter and "..." within its 253 characters; the display
// width stays at 50.
TEST_F(ConstructedEffectsTest, ALevelListTooLongForItsTextEndsWithAnEllipsis) {
  data_set_ = "lung";
  run({"class time;", "effect m = mm(time / details(delimiter=','));", "model time*status(1) = age;"},
      [](ProcedureState& state) { write_tables(state); });
  const rt::TableRecord* levels = table("MMLevelInfo");
  ASSERT_NE(levels, nullptr);
  EXPECT_EQ(table_numbers(*levels, "Levels"), (std::vector<double>{186}));
  const std::string values = table_texts(*levels, "Values").front();
  EXPECT_LE(values.size(), 253u);
  EXPECT_EQ(values.substr(0, 9), "1010,1022");
  EXPECT_EQ(values.substr(values.size() - 4), ",...");
  EXPECT_NE(std::find(levels->dynamics.begin(), levels->dynamics.end(), std::make_pair(std::string("WD"), std::string("50"))),
            levels->dynamics.end());
}

}  // namespace

namespace {

// Truncated powers with the knot 1 twice: the details list each column's
// power, the repeated knot one power lower.
TEST_F(ConstructedEffectsTest, TruncatedPowerDetailsListEachColumnsPowerAndKnot) {
  run({"effect s = spline(x / basis=tpf degree=2 knotmethod=list(1 1 2) details);", "model time*status(0) = s;"},
      [](ProcedureState& state) { write_tables(state); });
  const rt::TableRecord* details = table("TPFSplineDetails");
  ASSERT_NE(details, nullptr);
  EXPECT_EQ(table_numbers(*details, "Column"), (std::vector<double>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(table_numbers(*details, "Power"), (std::vector<double>{0, 1, 2, 2, 1, 2}));
  const std::vector<double> knots = table_numbers(*details, "BreakKnot");
  EXPECT_TRUE(std::isnan(knots[0]));
  EXPECT_EQ(std::vector<double>(knots.begin() + 3, knots.end()), (std::vector<double>{1, 1, 2}));
}

// Under FREQ (w2, rounded down) x stands for 17 sorted values
// 0 0 .4 .8 1.3 1.7 1.7 1.7 2 2.5 2.9 2.9 3.1 3.6 3.8 3.8 4. At p = 5/17 the
// knot is the mean of the 5th and 6th values, which lie in records of
// their own; at the quartiles it is the value at ceil(17 p).
TEST_F(ConstructedEffectsTest, PercentileKnotsUnderFreqCountEachValueByItsFrequency) {
  for (const auto& [list, expected] : std::vector<std::pair<std::string, std::vector<double>>>{
           {"percentilelist(29.41176470588235)", {1.5}}, {"percentiles(3)", {1.3, 2, 3.1}}}) {
    SCOPED_TRACE(list);
    run({"freq w2;", "effect s = spline(x / degree=1 knotmethod=" + list + ");", "model time*status(0) = s;"},
        [&](ProcedureState& state) {
          const SplineSpec& spec = *state.design.model_design->entries[0].spline;
          ASSERT_EQ(spec.variable_knot_counts[0], static_cast<int32_t>(expected.size()) + 2);
          for (size_t k = 0; k < expected.size(); ++k) EXPECT_DOUBLE_EQ(spec.variable_knots[0][k + 1], expected[k]);
        });
  }
}

}  // namespace
