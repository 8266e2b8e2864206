// SELECTION=SCORE: the BestSubsets table of lung's eight numeric
// covariates against a brute-force enumeration of U_S' I_SS^-1 U_S over
// all 255 subsets, from the information and score at beta = 0 that the
// project's own evaluator gives; the admission rule of the kept lists; and
// the bound on the search's work: the notes of its size, its stop at the
// limit and its progress notes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "selection/best_subset_bounds.h"
#include "likelihood/derivative_block.h"
#include "tests/fit/dense_quadratic_form.h"
#include "likelihood/newton_evaluators.h"
#include "selection/best_subsets_driver.h"
#include "selection/subset_search_state.h"
#include "host_status.h"
#include "support/tolma_program.h"
#include "tests/dataprep/risk_set_fixture.h"

namespace {

const std::vector<std::string> kNames = {"age", "sex", "ph_ecog", "ph_karno", "pat_karno", "meal_cal", "wt_loss",
                                         "inst"};

std::string covariates() {
  std::string text;
  for (const std::string& name : kNames) text += " " + name;
  return text;
}

class BestSubsetsTest : public RiskSetFixture {
 protected:
  BestSubsetsTest() {
    const char* folder = std::getenv("TOLMA_TEST_DATA");
    lung_ = read_text_file(std::string(folder != nullptr ? folder : "tests/data") + "/lung.csv");
    write_data("lung", lung_);
    run_folder_.write("lung.csv", lung_);
  }

  // The information and score at beta = 0.
  void null_derivatives(std::vector<std::vector<double>>* information, std::vector<double>* score) {
    prepare("tolma data=lung noprint; model time*status(1) =" + covariates() + ";",
            [&](ProcedureState& state, int32_t prepared) {
              ASSERT_EQ(prepared, 0);
              const int32_t p = state.data.param_count;
              std::vector<double> beta(p, 0.0);
              evaluate_breslow_newton(&state, beta.data());
              const double* block = state.fit.derivative_block;
              information->assign(p, std::vector<double>(p));
              for (int i = 0; i < p; ++i)
                for (int j = 0; j <= i; ++j)
                  (*information)[i][j] = (*information)[j][i] = block[packed_triangle_count(i) + j];
              score->assign(block + score_row_offset(p), block + score_row_offset(p) + p);
            });
  }

  // Every subset holding `forced` (bit mask), by size, best first: names
  // joined in model order and the chi-square.
  std::map<int, std::vector<std::pair<double, std::string>>> enumerate(unsigned forced) {
    std::vector<std::vector<double>> information;
    std::vector<double> score;
    null_derivatives(&information, &score);
    std::map<int, std::vector<std::pair<double, std::string>>> by_size;
    for (unsigned mask = 1; mask < (1u << kNames.size()); ++mask) {
      if ((mask & forced) != forced || mask == forced) continue;
      std::vector<int> set;
      std::string names;
      for (size_t j = 0; j < kNames.size(); ++j)
        if (mask & (1u << j)) {
          set.push_back(static_cast<int>(j));
          names += (names.empty() ? "" : " ") + kNames[j];
        }
      by_size[static_cast<int>(set.size())].emplace_back(dense_quadratic_form(information, score, set), names);
    }
    for (auto& [size, list] : by_size)
      std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    return by_size;
  }

  std::string lung_;
  ScratchFolder run_folder_;
};

std::string trim(const std::string& text) {
  const size_t end = text.find_last_not_of(' ');
  return end == std::string::npos ? "" : text.substr(0, end + 1);
}

TEST_F(BestSubsetsTest, TableHoldsTheThreeLargestScoreChiSquaresOfEverySize) {
  const auto expected = enumerate(0);
  const TolmaRun r = run_tolma_program(run_folder_, "proc tolma data=lung; model time*status(1) =" + covariates() +
                                                        " / selection=score best=3; run;");
  ASSERT_EQ(r.status, 0) << r.log;
  const Table table = r.table("BestSubsets");
  // The control column is the renderers' and is not shown.
  EXPECT_EQ(table.columns, (std::vector<std::string>{"NumberInModel", "ScoreChiSq", "VariablesInModel"}));
  size_t row = 0;
  for (const auto& [size, list] : expected) {
    for (size_t k = 0; k < std::min<size_t>(3, list.size()); ++k, ++row) {
      ASSERT_LT(row, table.rows.size());
      EXPECT_EQ(table.number(row, "NumberInModel"), size);
      EXPECT_NEAR(table.number(row, "ScoreChiSq"), list[k].first, 1e-9 * list[k].first) << list[k].second;
      EXPECT_EQ(trim(table.text(row, "VariablesInModel")), list[k].second);
    }
  }
  EXPECT_EQ(row, table.rows.size());
}

// INCLUDE=1 START=3: the forced candidate alone leads, then sizes 3 and
// up, each subset holding it.
TEST_F(BestSubsetsTest, ForcedCandidateLeadsAndSizesBelowStartAreNotKept) {
  const auto expected = enumerate(1u);
  const TolmaRun r = run_tolma_program(run_folder_, "proc tolma data=lung; model time*status(1) =" + covariates() +
                                                        " / selection=score include=1 start=3 stop=4 best=2; run;");
  ASSERT_EQ(r.status, 0) << r.log;
  const Table table = r.table("BestSubsets");
  ASSERT_EQ(table.rows.size(), 5u);
  EXPECT_EQ(trim(table.text(0, "VariablesInModel")), "age");
  size_t row = 1;
  for (int size : {3, 4})
    for (size_t k = 0; k < 2; ++k, ++row) {
      EXPECT_EQ(trim(table.text(row, "VariablesInModel")), expected.at(size)[k].second);
      EXPECT_NEAR(table.number(row, "ScoreChiSq"), expected.at(size)[k].first, 1e-9 * expected.at(size)[k].first);
    }
}

// BEST=3: values -1 (a), -2 (b), -1 (c), then -1 (d) keep b, a, c: equal
// values keep the subset found first, and one equal to the worst of a full
// block does not enter; a subset kept already is not kept twice.
TEST(KeptLists, AdmissionKeepsOrderTiesAndNoDuplicates) {
  SubsetSearchState state{};
  std::vector<double> values(6);
  std::vector<uint64_t> sets(6);
  state.kept_values = values.data();
  state.kept_sets = sets.data();
  state.chunk_count = 1;
  state.best_count = 3;
  state.candidate_count = 2;
  state.capacity = 6;
  state.start_size = 1;
  state.stop_size = 2;
  clear_kept_lists(&state);
  const uint64_t a = 1, b = 2, c = 4, d = 8;
  record_best_subset(&state, -1, &a, 1);
  record_best_subset(&state, -2, &b, 1);
  record_best_subset(&state, -1, &c, 1);
  record_best_subset(&state, -1, &d, 1);
  record_best_subset(&state, -5, &a, 1);
  EXPECT_EQ(std::vector<uint64_t>(sets.begin(), sets.begin() + 3), (std::vector<uint64_t>{b, a, c}));
  EXPECT_EQ(std::vector<double>(values.begin(), values.begin() + 3), (std::vector<double>{-2, -1, -1}));
  // Sizes outside START=..STOP= keep nothing.
  state.stop_size = 1;
  record_best_subset(&state, -3, &d, 2);
  EXPECT_EQ(values[3], 2.0);
}

// The number of subsets ranked, exact below 2^53 and rounded beyond, and
// the note that the search may stop, given exactly when the subsets it may
// visit (every size up to STOP=) would take more work than its limit, each
// at the most work of one include step.
class SubsetBoundNotes : public RiskSetFixture {};

TEST_F(SubsetBoundNotes, CountTheRankedSubsetsAndWarnOfTheLimit) {
  struct Case {
    int32_t candidates, forced, start, stop;
    double subsets_limit;  // the work limit in subsets of the most work
    const char* ranked;
    bool may_stop;
  };
  const Case cases[] = {
      {40, 0, 1, 40, 2e12, "1099511627775", false},       // 2^40 - 1
      {20, 0, 1, 20, 1048575, "1048575", false},          // the limit equals 2^20 - 1
      {20, 0, 1, 20, 1048574, "1048575", true},
      {20, 0, 15, 20, 1000, "21700", true},               // sizes below START= are visited on the way
      {8, 1, 3, 4, 1e9, "56", false},                     // C(7, 2) + C(7, 3)
      {60, 0, 60, 60, 1e9, "1", true},                    // from the far side of the middle
      {60, 0, 1, 60, 1e9, "about 1.15e18", true},         // 2^60 - 1
      {3000, 0, 1, 3000, 1e9, "about 1.23e903", true},    // 2^3000 = 10^903.09
      {173, 0, 50, 50, 1e9, "about 1.00e44", true},       // C(173, 50) = 9.99616e43 rounds up a power
      {5, 0, 4, 2, 1e9, "0", false},                      // START= above STOP=
  };
  constexpr int32_t kBest = 3;
  for (const Case& c : cases) {
    host_.messages().clear();
    run_step_on_state([&](ProcedureState&) {
      SubsetSearchState search{};
      search.candidate_count = c.candidates;
      search.forced_count = c.forced;
      search.start_size = c.start;
      search.stop_size = c.stop;
      search.best_count = kBest;
      search.work_limit = c.subsets_limit * subset_step_work(c.candidates, kBest);
      note_subset_search_size(search);
    });
    const auto ranked = messages(405, 9095);
    ASSERT_EQ(ranked.size(), 1u) << c.candidates;
    EXPECT_EQ(ranked[0].text,
              "SELECTION=SCORE ranks " + std::string(c.ranked) + " subsets of " + std::to_string(c.candidates) +
                  " candidates.");
    EXPECT_EQ(messages(405, 9096).size(), c.may_stop ? 1u : 0u) << c.candidates << " " << c.start;
  }
  // The note gives the limit and the subsets it holds at the most work of
  // each: 4 sweeps of 41 x 42 / 2 entries, two rows of 41 and 3 kept
  // subsets, 3,529 units a subset.
  EXPECT_EQ(subset_step_work(40, kBest), 3529.0);
  host_.messages().clear();
  run_step_on_state([&](ProcedureState&) {
    SubsetSearchState search{};
    search.candidate_count = 40;
    search.start_size = 1;
    search.stop_size = 40;
    search.best_count = kBest;
    search.work_limit = kSubsetSearchWork;
    note_subset_search_size(search);
  });
  ASSERT_EQ(messages(405, 9096).size(), 1u);
  EXPECT_EQ(messages(405, 9096)[0].text,
            "The best-subset search stops after 2e+10 units of work (an entry of its matrix swept or read, a kept "
            "subset compared), the work of some 5667327 subsets, and then prints no table.");
}

// The subsets a search stopped at its limit has evaluated, from its warning.
double subsets_at_stop(const std::vector<rt::MessageRecord>& warnings) {
  EXPECT_EQ(warnings.size(), 1u);
  if (warnings.empty()) return -1;
  const std::string& text = warnings[0].text;
  const size_t at = text.find(", after ");
  EXPECT_NE(at, std::string::npos) << text;
  return at == std::string::npos ? -1 : std::stod(text.substr(at + 8));
}

// Lung's eight covariates under a limit of the work of 20 include steps at
// their most: the search stops, the step ends with a warning and no table
// is attempted (the test state has no output manager, so a table would end
// the step with 120).
TEST_F(BestSubsetsTest, SearchStoppedAtItsLimitWarnsAndPrintsNoTable) {
  // Eight candidates, BEST= 70 by default: 4 x 45 + 2 x 9 + 70 units a step.
  const double limit = 20 * subset_step_work(8, 70);
  const int32_t code = prepare("tolma data=lung; model time*status(1) =" + covariates() + " / selection=score;",
                               [&](ProcedureState& state, int32_t prepared) {
                                 ASSERT_EQ(prepared, 0);
                                 std::vector<double> beta(state.data.param_count, 0.0);
                                 evaluate_breslow_newton(&state, beta.data());
                                 run_best_subsets(&state, state.fit.derivative_block, limit);
                               });
  EXPECT_EQ(code, kCodeWarning);
  ASSERT_EQ(messages(405, 9095).size(), 1u);
  EXPECT_EQ(messages(405, 9095)[0].text, "SELECTION=SCORE ranks 255 subsets of 8 candidates.");
  ASSERT_EQ(messages(405, 9096).size(), 1u);
  ASSERT_EQ(messages(405, 279).size(), 1u);
  EXPECT_NE(messages(405, 279)[0].text.find("limit of 5.36e+03 units of work, after "), std::string::npos);
  EXPECT_NE(messages(405, 279)[0].text.find("no table is printed"), std::string::npos);
  // No step takes more than its most, and the ordering's sweeps come first.
  const double evaluated = subsets_at_stop(messages(405, 279));
  EXPECT_GE(evaluated, 10);
  EXPECT_LE(evaluated, 20);
}

// The search stops where its work reaches the limit, counted from the
// problem: a larger BEST= compares each subset with more kept ones, so the
// same limit holds fewer subsets; and a clock that moves ten seconds a read
// (a machine a thousand times slower) stops it at the very same subset.
TEST_F(BestSubsetsTest, TheLimitIsOfWorkNotOfSubsetsOrTime) {
  const auto stopped_after = [&](const char* best, bool slow) {
    host_.messages().clear();
    if (slow) move_clock_ten_seconds_a_read();
    prepare("tolma data=lung; model time*status(1) =" + covariates() + " / selection=score best=" + best + ";",
            [&](ProcedureState& state, int32_t prepared) {
              ASSERT_EQ(prepared, 0);
              std::vector<double> beta(state.data.param_count, 0.0);
              evaluate_breslow_newton(&state, beta.data());
              run_best_subsets(&state, state.fit.derivative_block, 4000);
            });
    return subsets_at_stop(messages(405, 279));
  };
  const double few_kept = stopped_after("1", false);
  EXPECT_GT(few_kept, stopped_after("70", false));
  EXPECT_EQ(stopped_after("1", true), few_kept);
}

// Twelve covariates with BEST=924 keep every one of the 4,095 subsets, so
// the search would make 4,095 include steps; stopped at the work of 3,500
// at their most, it has looked at a clock that moves ten seconds a read
// after 1,024, 2,048 and 3,072: three progress notes.
TEST_F(BestSubsetsTest, LongSearchNotesItsProgress) {
  std::ostringstream csv;
  csv << "time,status";
  for (int j = 1; j <= 12; ++j) csv << ",x" << j;
  csv << "\n";
  uint32_t seed = 12345;
  const auto uniform = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) / 16777216.0;
  };
  for (int i = 0; i < 60; ++i) {
    csv << 1 + i << "," << (uniform() < 0.8 ? 1 : 0);
    for (int j = 0; j < 12; ++j) csv << "," << uniform();
    csv << "\n";
  }
  write_data("wide", csv.str());
  move_clock_ten_seconds_a_read();
  const double limit = 3500 * subset_step_work(12, 924);
  prepare("tolma data=wide; model time*status(0) = x1-x12 / selection=score best=924;",
          [&](ProcedureState& state, int32_t prepared) {
            ASSERT_EQ(prepared, 0);
            std::vector<double> beta(state.data.param_count, 0.0);
            evaluate_breslow_newton(&state, beta.data());
            run_best_subsets(&state, state.fit.derivative_block, limit);
          });
  const auto notes = messages(405, 9097);
  ASSERT_EQ(notes.size(), 3u);
  for (size_t k = 0; k < notes.size(); ++k) {
    const std::string start = "The best-subset search has evaluated " + std::to_string(1024 * (k + 1)) +
                              " subsets in " + std::to_string(10 * (k + 1)) + " seconds; it has done ";
    EXPECT_EQ(notes[k].text.substr(0, start.size()), start);
    EXPECT_NE(notes[k].text.find(" of the 4.6e+06 units of work at which it stops."), std::string::npos)
        << notes[k].text;
  }
}

}  // namespace
