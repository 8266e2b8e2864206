// FORWARD, BACKWARD and STEPWISE on lung's numeric covariates (the rows
// without missing values), step by step against a brute-force selection
// made in the test from the project's own fits: each candidate's score
// chi-square (to enter) or Wald chi-square (to stay) is computed here
// with a plain Gauss-Jordan elimination from the information and score that
// the evaluator gives at the fitted coefficients; the same rule then
// chooses the step. Also the hierarchy rules, INCLUDE= and STOPRES's undo.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "likelihood/derivative_block.h"
#include "tests/fit/dense_quadratic_form.h"
#include "selection/selection_steps.h"
#include "frontend/ground/output_rows.h"
#include "likelihood/newton_evaluators.h"
#include "step/fit_and_select.h"
#include "tests/dataprep/risk_set_fixture.h"
#include "support/text_file.h"

namespace {

constexpr const char* kCovariates = "age sex ph_ecog ph_karno pat_karno meal_cal wt_loss inst";
constexpr int kEffects = 8;

// One step as the selection records it, or as the brute force makes it.
struct Step {
  int effect;
  bool entry;
  double chi_square;
  bool operator==(const Step& o) const { return effect == o.effect && entry == o.entry; }
};

std::ostream& operator<<(std::ostream& out, const Step& s) {
  return out << (s.entry ? "+" : "-") << s.effect << " (" << s.chi_square << ")";
}

double chi2_one_df_tail(double x) { return std::erfc(std::sqrt(x / 2)); }

// The dense symmetric matrix of a packed one of order p.
std::vector<std::vector<double>> unpacked(const double* packed, int p) {
  std::vector<std::vector<double>> a(p, std::vector<double>(p));
  for (int i = 0; i < p; ++i)
    for (int j = 0; j <= i; ++j) a[i][j] = a[j][i] = packed[packed_triangle_count(i) + j];
  return a;
}

class EffectSelectionTest : public RiskSetFixture {
 protected:
  EffectSelectionTest() {
    const char* folder = std::getenv("TOLMA_TEST_DATA");
    write_data("lung", read_text_file(std::string(folder != nullptr ? folder : "tests/data") + "/lung.csv"));
  }

  // The steps that the selection of the MODEL options makes (quietly).
  std::vector<Step> selected_steps(const std::string& options, std::string* final_status = nullptr,
                                   const std::string& model = std::string("model time*status(1) = ") + kCovariates) {
    std::vector<Step> steps;
    prepare("tolma data=lung noprint; " + model + " / " + options + ";",
            [&](ProcedureState& state, int32_t prepared) {
              ASSERT_EQ(prepared, 0);
              fit_and_select(&state, &evaluate_breslow_newton, nullptr, 0);
              for (const SelectionStep* s = state.fit.selection_steps[0]; s != nullptr; s = s->next)
                steps.push_back({s->effect, s->entered != nullptr,
                                 s->entered != nullptr ? s->score_chi_square : s->wald_chi_square});
              if (final_status != nullptr)
                final_status->assign(state.fit.effect_status, state.fit.effect_status + state.design.model.design->effect_count);
            },
            [&](ProcedureState& state) { state.fit.selection_work = &residual_; });
    return steps;
  }

  // The residual row that the output set-up would make.
  SelectionWork residual_{};

  // Runs `body` with a function that fits the model of a set of effects
  // and returns the chi-squares of the brute force: score for the effects
  // out of it, Wald for those in it.
  using Tests = std::vector<double>;
  using Fitter = std::function<Tests(const std::set<int>&)>;
  void brute_force(const std::function<void(const Fitter&)>& body) {
    prepare("tolma data=lung noprint; model time*status(1) = " + std::string(kCovariates) + ";",
            [&](ProcedureState& state, int32_t prepared) {
              ASSERT_EQ(prepared, 0);
              const int32_t p = state.data.param_count;
              ASSERT_EQ(p, kEffects);
              body([&](const std::set<int>& model) {
                for (int j = 0; j < p; ++j) state.fit.param_status[j] = model.count(j) ? '0' : '2';
                fit_and_select(&state, &evaluate_breslow_newton, nullptr, 0);
                evaluate_breslow_newton(&state, state.fit.beta);
                const double* block = state.fit.derivative_block;
                const std::vector<double> score(block + score_row_offset(p), block + score_row_offset(p) + p);
                const std::vector<double> beta(state.fit.beta, state.fit.beta + p);
                const std::vector<std::vector<double>> information = unpacked(block, p);
                std::vector<int> in(model.begin(), model.end());
                Tests tests(p);
                for (int e = 0; e < p; ++e) {
                  if (model.count(e)) {
                    // Wald: beta_e^2 / [I_MM^-1]_ee = beta_e^2 (I_ee - I_eO I_OO^-1 I_Oe),
                    // O the other effects of the model.
                    std::vector<int> others;
                    for (int m : in)
                      if (m != e) others.push_back(m);
                    const double profiled = dense_quadratic_form(information, information[e], others);
                    tests[e] = beta[e] * beta[e] * (information[e][e] - profiled);
                  } else {
                    std::vector<int> with = in;
                    with.push_back(e);
                    tests[e] = dense_quadratic_form(information, score, with);
                  }
                }
                return tests;
              });
            });
  }
};

// The rule of one step: the candidate with the smallest p-value (the
// first in MODEL order on a tie) enters below SLENTRY= or leaves above
// SLSTAY=; -1 when none does.
int best_entry(const std::set<int>& model, const std::vector<double>& tests, double slentry) {
  int best = -1;
  for (int e = 0; e < kEffects; ++e)
    if (!model.count(e) && (best < 0 || tests[e] > tests[best])) best = e;
  return best >= 0 && chi2_one_df_tail(tests[best]) < slentry ? best : -1;
}

int best_removal(const std::set<int>& model, const std::vector<double>& tests, double slstay) {
  int best = -1;
  for (int e = 0; e < kEffects; ++e)
    if (model.count(e) && (best < 0 || tests[e] < tests[best])) best = e;
  return best >= 0 && chi2_one_df_tail(tests[best]) > slstay ? best : -1;
}

void expect_same_steps(const std::vector<Step>& selected, const std::vector<Step>& expected) {
  ASSERT_EQ(selected, expected);
  for (size_t i = 0; i < selected.size(); ++i)
    EXPECT_NEAR(selected[i].chi_square, expected[i].chi_square, 1e-6 * std::max(1.0, expected[i].chi_square)) << i;
}

TEST_F(EffectSelectionTest, ForwardEntersByScoreChiSquareAsTheBruteForceDoes) {
  for (const double slentry : {0.05, 0.3}) {
    std::vector<Step> expected;
    brute_force([&](const Fitter& fit) {
      std::set<int> model;
      for (;;) {
        const Tests tests = fit(model);
        const int e = best_entry(model, tests, slentry);
        if (e < 0) break;
        expected.push_back({e, true, tests[e]});
        model.insert(e);
      }
    });
    ASSERT_GE(expected.size(), 2u) << slentry;
    std::ostringstream options;
    options << "selection=forward slentry=" << slentry;
    expect_same_steps(selected_steps(options.str()), expected);
  }
}

TEST_F(EffectSelectionTest, BackwardRemovesByWaldChiSquareAsTheBruteForceDoes) {
  std::vector<Step> expected;
  brute_force([&](const Fitter& fit) {
    std::set<int> model;
    for (int e = 0; e < kEffects; ++e) model.insert(e);
    for (;;) {
      const Tests tests = fit(model);
      const int e = best_removal(model, tests, 0.1);
      if (e < 0) break;
      expected.push_back({e, false, tests[e]});
      model.erase(e);
    }
  });
  ASSERT_GE(expected.size(), 2u);
  expect_same_steps(selected_steps("selection=backward slstay=0.1"), expected);
}

TEST_F(EffectSelectionTest, StepwiseAlternatesRemovalAndEntryAsTheBruteForceDoes) {
  for (const auto& [slentry, slstay] : {std::pair{0.15, 0.1}, std::pair{0.3, 0.05}}) {
    std::vector<Step> expected;
    brute_force([&, slentry = slentry, slstay = slstay](const Fitter& fit) {
      std::set<int> model;
      Tests tests = fit(model);
      for (;;) {
        for (int e; (e = best_removal(model, tests, slstay)) >= 0;) {
          expected.push_back({e, false, tests[e]});
          model.erase(e);
          tests = fit(model);
        }
        const int e = best_entry(model, tests, slentry);
        // The selection stops when nothing enters or when the effect to
        // enter is the one removed just before.
        if (e < 0 || (!expected.empty() && expected.back().effect == e)) break;
        expected.push_back({e, true, tests[e]});
        model.insert(e);
        tests = fit(model);
      }
    });
    ASSERT_GE(expected.size(), 3u);
    std::ostringstream options;
    options << "selection=stepwise slentry=" << slentry << " slstay=" << slstay;
    expect_same_steps(selected_steps(options.str()), expected);
  }
}

TEST_F(EffectSelectionTest, IncludedEffectsStayInEveryModel) {
  std::string status;
  const std::vector<Step> steps = selected_steps("selection=backward include=2 slstay=0.0001", &status);
  ASSERT_FALSE(steps.empty());
  for (const Step& s : steps) EXPECT_GE(s.effect, 2);
  EXPECT_EQ(status.substr(0, 2), "00");
  EXPECT_EQ(status.find('1'), std::string::npos) << status;
}

// STOPRES: the removal whose refit makes the residual chi-square
// significant is undone, and the state holds the fit of the model kept:
// its estimates, log likelihood and fit status are those of a fresh fit
// of that model.
TEST_F(EffectSelectionTest, StopresUndoRestoresTheFitOfTheModelKept) {
  struct Kept {
    std::string status;
    std::vector<double> beta;
    double loglik = 0;
    int32_t fit_status = -1, result = -1;
  };
  const auto run = [&](const std::string& options, const std::string& keep) {
    Kept kept;
    prepare("tolma data=lung noprint; model time*status(1) = " + std::string(kCovariates) + " / " + options + ";",
            [&](ProcedureState& state, int32_t prepared) {
              ASSERT_EQ(prepared, 0);
              for (int j = 0; j < kEffects && !keep.empty(); ++j) state.fit.param_status[j] = keep[j] < '2' ? '0' : '2';
              kept.result = fit_and_select(&state, &evaluate_breslow_newton, nullptr, 0);
              kept.status.assign(state.fit.effect_status, state.fit.effect_status + kEffects);
              kept.beta.assign(state.fit.beta, state.fit.beta + kEffects);
              kept.loglik = state.fit.log_likelihood;
              kept.fit_status = state.fit.fit_status;
            },
            [&](ProcedureState& state) { state.fit.selection_work = &residual_; });
    return kept;
  };
  const Kept selected = run("selection=backward stopres slstay=0.1", "");
  ASSERT_NE(selected.status, std::string(kEffects, '1')) << "something was removed";
  ASSERT_NE(selected.status.find('1'), std::string::npos) << "the undo kept some effects";
  const Kept fresh = run("", selected.status);
  EXPECT_EQ(selected.result, 0);
  EXPECT_EQ(selected.fit_status, 0);
  EXPECT_NEAR(selected.loglik, fresh.loglik, 1e-9);
  for (int j = 0; j < kEffects; ++j) EXPECT_NEAR(selected.beta[j], fresh.beta[j], 1e-9) << j;
}

// Under NOPRINT a forward selection in which nothing can enter makes no
// fit at all (result -1: no post-fit analysis runs).
TEST_F(EffectSelectionTest, QuietForwardWithNothingToEnterMakesNoFit) {
  int32_t result = 0;
  prepare("tolma data=lung noprint; model time*status(1) = meal_cal wt_loss / selection=forward;",
          [&](ProcedureState& state, int32_t) { result = fit_and_select(&state, &evaluate_breslow_newton, nullptr, 0); },
          [&](ProcedureState& state) { state.fit.selection_work = &residual_; });
  EXPECT_EQ(result, -1);
}

// A CLASS-by-continuous interaction listed first: under SINGLE it is not
// a candidate until both of its main effects are in; under MULTIPLE it may
// enter at once, bringing them in with it in the same step.
TEST_F(EffectSelectionTest, HierarchyKeepsAnInteractionOutUntilItsMainEffectsAreIn) {
  const std::string model = "class sex; model time*status(1) = sex*age age sex ph_ecog";
  const std::vector<Step> single = selected_steps("selection=forward slentry=0.99 hierarchy=single", nullptr, model);
  ASSERT_EQ(single.size(), 4u);
  EXPECT_EQ(single.back().effect, 0) << "the interaction enters last";
  std::string status;
  const std::vector<Step> multiple = selected_steps("selection=forward slentry=0.99 hierarchy=multiple", &status, model);
  EXPECT_EQ(status, "1111");
  // Three steps for four effects: the interaction entered with age.
  ASSERT_EQ(multiple.size(), 3u);
  EXPECT_EQ(multiple.back().effect, 0);
}

}  // namespace
