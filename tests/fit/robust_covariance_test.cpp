// The risk-set block file, the score residuals and the robust sandwich
// covariance on small data sets: the rows of a stratum worked out by hand
// and their blocks, the identities that hold whatever the data (the
// residuals sum to the score at any coefficients; AGGREGATE over unique IDs
// is COVS; FREQ=k is k records of one cluster), an aliased parameter, and
// the failures of the block file and of the sort by ID. The comparisons
// with R's robust variance are the end-to-end cases (tests/programs).
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "dataprep/group_files.h"
#include "likelihood/derivative_block.h"
#include "fit/fit_messages.h"
#include "fit/blocked_file.h"
#include "fit/risk_set_blocks.h"
#include "likelihood/newton_evaluators.h"
#include "step/fit_and_select.h"
#include "fit/risk_set_block_rows.h"
#include "fit/score_residuals.h"
#include "likelihood/likelihood_messages.h"
#include "step/by_group_run.h"
#include "frontend/ground/risk_set_block_file.h"
#include "host/host.h"
#include "host/host_entries.h"
#include "host/service_status.h"
#include "tests/dataprep/risk_set_fixture.h"
#include "tests/fit/risk_set_reference.h"

namespace {

LoglikNewtonFn evaluator_of(const ProcedureState& state) { return newton_evaluator_for(&state.settings, &state.data); }

// What the output set-up decides for programming statements that read the
// time: their covariates are recomputed (MULTIPASS) or written out per
// event time.
void set_program_mode(ProcedureState& state) {
  if (state.settings.program_reads_time) state.settings.has_program_statements = state.settings.risk_set_flag ? 2 : 3;
}

struct RobustFit {
  int32_t result = -1;
  std::vector<double> beta, robust, null_information;
};

class RobustCovarianceTest : public RiskSetFixture {
 protected:
  // What the step driver and the output set-up open for COVS.
  static void open_robust_files(ProcedureState& state, RiskSetBlockFile* file) {
    *file = RiskSetBlockFile{};
    state.data.risk_block_file = file;
    open_blocked_file(&state.settings, &state.data);
    const UtilityFileDescriptor descriptor = make_utility_descriptor();
    ASSERT_GE(host_utility_open(&state.data.robust_information_file, &descriptor), 0);
  }

  // Fits the model of one BY group with COVS options and keeps the robust
  // covariance and the bordered robust information at beta = 0.
  RobustFit fit(const std::string& csv, const std::string& proc_options, const std::string& statements) {
    write_data("trial", csv);
    RobustFit out;
    prepare("tolma data=trial noprint " + proc_options + "; " + statements,
            [&](ProcedureState& state, int32_t prepared) {
              ASSERT_EQ(prepared, 0);
              RiskSetBlockFile file;
              open_robust_files(state, &file);
              out.result = fit_and_select(&state, evaluator_of(state), nullptr, 0);
              const int32_t p = state.data.param_count;
              out.beta.assign(state.fit.beta, state.fit.beta + p);
              out.robust.assign(state.fit.robust_covariance, state.fit.robust_covariance + packed_triangle_count(p));
              out.null_information.resize(bordered_block_length(p));
              rewind_group_file(state.data.robust_information_file);
              read_group_file(state.data.robust_information_file, out.null_information.data(),
                              8 * bordered_block_length(p));
              close_blocked_file(&state.data);
            },
            set_program_mode);
    return out;
  }
};

// 16 subjects with tied times, two strata, FREQ, WEIGHT, OFFSET and a
// patient ID shared by some records.
const char* const kTrial =
    "time,status,x,z,f,w,off,g,id\n"
    "2,1,1,0.5,2,1.5,0.1,1,1\n3,1,0,1.2,1,0.7,-0.2,2,2\n3,1,1,-0.3,3,1.1,0,1,3\n4,0,0,0.8,1,2,0.3,2,4\n"
    "5,1,1,0.1,1,0.9,-0.1,1,1\n5,0,0,-1.1,2,1.3,0.2,2,5\n6,1,0,0.4,1,1,0,1,2\n7,1,1,1.6,1,0.6,0.1,2,6\n"
    "7,1,0,-0.2,1,1.2,-0.3,1,3\n8,0,1,0.9,2,0.8,0,2,7\n9,1,0,0.3,1,1.4,0.2,1,4\n10,1,1,-0.7,1,1.1,-0.2,2,8\n"
    "11,0,0,1.1,1,0.5,0.1,1,5\n12,1,0,-0.5,3,1,0,2,9\n13,1,1,0.2,1,1.6,0.3,1,6\n14,0,0,0.6,1,0.9,-0.1,2,10\n";

// The data set with every row repeated FREQ times (the column f dropped).
std::string expand_freq(const std::string& csv) {
  std::istringstream in(csv);
  std::string line, out = "time,status,x,z,w,off,g,id\n";
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::istringstream row(line);
    for (std::string v; std::getline(row, v, ',');) f.push_back(v);
    const std::string kept = f[0] + "," + f[1] + "," + f[2] + "," + f[3] + "," + f[5] + "," + f[6] + "," + f[7] + "," +
                             f[8] + "\n";
    for (int k = std::stoi(f[4]); k > 0; --k) out += kept;
  }
  return out;
}

// Every record its own ID (the row number).
std::string unique_ids(const std::string& csv) {
  std::istringstream in(csv);
  std::string line, out;
  std::getline(in, line);
  out = line + "\n";
  for (int n = 1; std::getline(in, line); ++n) out += line.substr(0, line.rfind(',') + 1) + std::to_string(n) + "\n";
  return out;
}

void expect_near_all(const std::vector<double>& a, const std::vector<double>& b, double tolerance) {
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], tolerance * std::max(1.0, std::fabs(b[i]))) << i;
}

TEST_F(RobustCovarianceTest, ResidualsSumToTheScoreAtAnyCoefficients) {
  // U(beta) = sum of F W' L_i, whatever beta: at zero (the border of the
  // stored robust information) and at a point away from the estimate.
  for (const char* ties : {"breslow", "efron"}) {
    for (const char* normalize : {"", " / normalize"}) {
      SCOPED_TRACE(std::string(ties) + normalize);
      write_data("trial", kTrial);
      const std::string statements = std::string("model time*status(0) = x z / offset=off ties=") + ties +
                                     "; strata g; freq f; weight w" + normalize + ";";
      prepare("tolma data=trial noprint covs; " + statements, [&](ProcedureState& state, int32_t prepared) {
        ASSERT_EQ(prepared, 0);
        RiskSetBlockFile file;
        open_robust_files(state, &file);
        const int32_t p = state.data.param_count;
        for (const std::vector<double>& point : {std::vector<double>{0.0, 0.0}, std::vector<double>{0.7, -0.4}}) {
          std::copy(point.begin(), point.end(), state.fit.beta);
          evaluator_of(state)(&state, state.fit.beta);
          const std::vector<double> score(state.fit.derivative_block + score_row_offset(p),
                                          state.fit.derivative_block + score_row_offset(p) + p);
          write_risk_set_blocks(&state, &file);
          std::vector<double> sum(p, 0.0), cross_product(packed_triangle_count(p), 0.0);
          ResidualTargets targets{cross_product.data(), sum.data(), false, false, 0};
          rewind_group_file(state.data.sorted_obs_file);
          accumulate_score_residuals(&state.ledger, &state.settings, &state.design, &state.data, &state.fit, &file, &targets);
          expect_near_all(sum, score, 1e-12);
        }
        close_blocked_file(&state.data);
      });
    }
  }
}

TEST_F(RobustCovarianceTest, AggregateOverUniqueIdsIsCovs) {
  const std::string data = unique_ids(kTrial);
  for (const char* ties : {"breslow", "efron"}) {
    SCOPED_TRACE(ties);
    const std::string model = std::string("model time*status(0) = x z / ties=") + ties + "; strata g; id id;";
    const RobustFit plain = fit(data, "covs", model);
    const RobustFit aggregated = fit(data, "covs(aggregate)", model);
    ASSERT_EQ(plain.result, 0);
    expect_near_all(aggregated.robust, plain.robust, 1e-13);
    expect_near_all(aggregated.null_information, plain.null_information, 1e-13);
  }
}

TEST_F(RobustCovarianceTest, FreqKIsKRecords) {
  // Without AGGREGATE each copy is a cluster of its own; with it the k
  // copies share their record's ID and form one cluster, as the record of
  // FREQ k does (its residual counts F W' L).
  const std::string weighted = unique_ids(kTrial);
  const std::string copies = expand_freq(weighted);
  for (const char* options : {"covs", "covs(aggregate)"}) {
    SCOPED_TRACE(options);
    const std::string model = "model time*status(0) = x z / ties=breslow gconv=1e-16; strata g; id id;";
    const RobustFit with_freq = fit(weighted, options, model + " freq f;");
    const RobustFit expanded = fit(copies, options, model);
    ASSERT_EQ(with_freq.result, 0);
    expect_near_all(with_freq.beta, expanded.beta, 1e-10);
    expect_near_all(with_freq.robust, expanded.robust, 1e-10);
    expect_near_all(with_freq.null_information, expanded.null_information, 1e-10);
  }
}

TEST_F(RobustCovarianceTest, AnAliasedParameterHasNoRobustVariance) {
  std::string with_copy;
  std::istringstream in(kTrial);
  std::string line;
  std::getline(in, line);
  with_copy = line + ",x2\n";
  while (std::getline(in, line)) with_copy += line + "," + line.substr(line.find(',', line.find(',') + 1) + 1, 1) + "\n";
  const RobustFit full = fit(with_copy, "covs", "model time*status(0) = x z x2 / gconv=1e-16; strata g;");
  const RobustFit reduced = fit(with_copy, "covs", "model time*status(0) = x z / gconv=1e-16; strata g;");
  ASSERT_EQ(full.result, 0);
  // x2 (index 2) gets zeros in its row and column; the rest is the fit
  // without it.
  for (int j = 0; j < 3; ++j) EXPECT_EQ(full.robust[packed_triangle_count(2) + j], 0.0) << j;
  expect_near_all(std::vector<double>(full.robust.begin(), full.robust.begin() + 3), reduced.robust, 1e-10);
}

// Subjects waiting for a transplant: plant switches from 0 to 1 after the
// waiting time x2 (none when missing). Computed by the statements from the
// time, the covariate is recomputed at every event time of each residual's
// walk; split into (start, stop] records of fixed plant sharing the
// subject's ID, the same model has the same risk sets, and each subject's
// residual is the sum of its records' residuals: COVS of the first is
// COVS(AGGREGATE) of the second.
TEST_F(RobustCovarianceTest, CovariatesOfTheTimeGiveTheRobustCovarianceOfTheSplitRecords) {
  struct Subject {
    double stop, status, x1, x2;  // x2 < 0: never transplanted
  };
  const std::vector<Subject> subjects = {{5, 1, 0.5, -1}, {8, 1, 1.2, 3},  {3, 1, -0.3, -1}, {10, 0, 0.8, 4},
                                         {6, 1, 0.1, 2},  {12, 1, -1.1, 7}, {7, 0, 0.4, -1},  {9, 1, 1.6, 5},
                                         {11, 1, -0.2, -1}, {4, 1, 0.9, 1},  {14, 0, 0.3, 9},  {2, 1, -0.7, -1}};
  std::ostringstream whole, split;
  whole << "stop,status,x1,x2\n";
  split << "start,stop,status,x1,plant,id\n";
  for (size_t i = 0; i < subjects.size(); ++i) {
    const Subject& s = subjects[i];
    if (s.x2 < 0) {
      whole << s.stop << "," << s.status << "," << s.x1 << ",.\n";
      split << "0," << s.stop << "," << s.status << "," << s.x1 << ",0," << i + 1 << "\n";
      continue;
    }
    whole << s.stop << "," << s.status << "," << s.x1 << "," << s.x2 << "\n";
    split << "0," << s.x2 << ",0," << s.x1 << ",0," << i + 1 << "\n";
    split << s.x2 << "," << s.stop << "," << s.status << "," << s.x1 << ",1," << i + 1 << "\n";
  }
  for (const char* ties : {"breslow", "efron"}) {
    const std::string options = std::string(" / ties=") + ties + " gconv=1e-16;";
    const RobustFit reference = fit(split.str(), "covs(aggregate)",
                                    "model (start, stop)*status(0) = x1 plant" + options + " id id;");
    ASSERT_EQ(reference.result, 0);
    for (const char* multipass : {"covs", "covs multipass"}) {
      SCOPED_TRACE(std::string(ties) + ", " + multipass);
      const RobustFit computed =
          fit(whole.str(), multipass,
              "model stop*status(0) = x1 plant" + options + " if x2 = . or stop <= x2 then plant = 0; else plant = 1;");
      expect_near_all(computed.beta, reference.beta, 1e-9);
      expect_near_all(computed.robust, reference.robust, 1e-9);
      expect_near_all(computed.null_information, reference.null_information, 1e-9);
    }
  }
}

// Rows of stratum "c" (x -1, 0, 1 at the event times 2, 6, 7: mean 0) at
// beta = 0: every risk score is 1, so S0 counts the records at risk and
// S1 sums their x.
TEST_F(RobustCovarianceTest, RowsAndBlocksOfEachStratum) {
  const char* data =
      "time,status,x,g\n1,1,2,a\n2,1,1,a\n2,1,0,a\n3,0,1,a\n4,1,3,a\n5,1,1,a\n4,0,1,b\n9,0,2,b\n"
      "2,1,-1,c\n6,1,0,c\n7,1,1,c\n";
  for (const char* ties : {"breslow", "efron"}) {
    SCOPED_TRACE(ties);
    write_data("trial", data);
    prepare(std::string("tolma data=trial noprint covs; model time*status(0) = x / ties=") + ties + "; strata g;",
            [&](ProcedureState& state, int32_t prepared) {
              ASSERT_EQ(prepared, 0);
              RiskSetBlockFile file;
              open_robust_files(state, &file);
              // Two rows per block: stratum a's 4 event times fill blocks
              // 1 and 2, b has no events and no block, c's 3 take 3 and 4.
              file.rows_per_block = 2;
              state.fit.beta[0] = 0.0;
              write_risk_set_blocks(&state, &file);
              EXPECT_EQ(file.stratum_blocks, 2);
              EXPECT_EQ(file.last_block_rows, 1);
              const std::vector<StratumNode*> nodes = strata(state);
              ASSERT_EQ(nodes.size(), 3u);
              EXPECT_EQ(stratum_block_count(&file, nodes[0]), 2);
              EXPECT_EQ(stratum_block_count(&file, nodes[1]), 0);
              BlockRowReader rows(&file, 3, nodes[2]->group_count);
              const bool efron = state.settings.ties == kTiesEfron;
              const double times[] = {2, 6, 7}, at_risk[] = {3, 2, 1}, x_sum[] = {0, 1, 1}, own_x[] = {-1, 0, 1};
              for (int32_t k = 0; k < 3; ++k) {
                const double* row = rows.row(k);
                EXPECT_EQ(row[kBlockRowTime], times[k]);
                EXPECT_EQ(row[kBlockRowEventWeight], 1.0);
                if (efron) {
                  EXPECT_EQ(row[kBlockRowRiskSum], at_risk[k]);
                  EXPECT_EQ(row[kBlockRowRiskRow], x_sum[k]);
                  EXPECT_EQ(row[efron_tied_count_index(1)], 1.0);
                  EXPECT_EQ(row[efron_tied_risk_sum_index(1)], 1.0);
                  EXPECT_EQ(row[efron_tied_risk_row_index(1)], own_x[k]);
                } else {
                  EXPECT_DOUBLE_EQ(row[kBlockRowRiskSum], 1.0 / at_risk[k]);
                  EXPECT_DOUBLE_EQ(row[kBlockRowRiskRow], x_sum[k] / at_risk[k]);
                }
              }
              rows.finish();
              // Stratum a's tied time 2 has two events.
              BlockRowReader first(&file, 1, nodes[0]->group_count);
              EXPECT_EQ(first.row(1)[kBlockRowTime], 2.0);
              EXPECT_EQ(first.row(1)[kBlockRowEventWeight], 2.0);
              if (efron) {
                EXPECT_EQ(first.row(1)[efron_tied_count_index(1)], 2.0);
              }
              EXPECT_EQ(first.row(3)[kBlockRowTime], 5.0);
              first.finish();
              close_blocked_file(&state.data);
            });
  }
}

TEST_F(RobustCovarianceTest, ARiskScoreAboveTheCapIsTheSquareRootOfTheLargestDouble) {
  // Centred x: -400 and 400; with beta = 1 the later record's linear
  // predictor is 400, above the cap, in the sorted layout and in the
  // per-event layout of counting-process input alike.
  write_data("trial", "start,time,status,x\n0,1,1,0\n0,2,1,800\n");
  for (const char* response : {"time*status(0)", "(start, time)*status(0)"}) {
    SCOPED_TRACE(response);
    prepare(std::string("tolma data=trial noprint covs; model ") + response + " = x;",
            [&](ProcedureState& state, int32_t prepared) {
              ASSERT_EQ(prepared, 0);
              RiskSetBlockFile file;
              open_robust_files(state, &file);
              state.fit.beta[0] = 1.0;
              write_risk_set_blocks(&state, &file);
              BlockRowReader rows(&file, 1, 2);
              EXPECT_EQ(rows.row(1)[kBlockRowRiskSum], 1.0 / kRiskScoreCap);
              EXPECT_DOUBLE_EQ(rows.row(1)[kBlockRowRiskRow], 400.0);
              EXPECT_TRUE(std::isfinite(rows.row(0)[kBlockRowRiskRow]));
              rows.finish();
              close_blocked_file(&state.data);
            });
  }
}

// 150 subjects at risk from time 0 with x between -2 and 2, and 20 whose x
// lies 33 to 38 higher, each entering late and leaving one to four time
// units later (the data of tools/fast_late_entry_reference.R), in two
// strata, with weights. At x = 1 the linear predictors span about 40: under
// FAST the entry records take the risky subjects' terms away again from
// sums they outweighed by e^40, so running sums would keep nothing of the
// others.
std::vector<CountingRecord> late_risky_entries() {
  std::vector<CountingRecord> data;
  for (int i = 1; i <= 150; ++i)
    data.push_back({0, 5.0 + (i * 37) % 150, i % 4 != 0, {((i * 53) % 41) / 10.0 - 2}, 1, 0.5 + (i % 4) / 4.0, 0,
                    i % 2});
  for (int j = 1; j <= 20; ++j)
    data.push_back({110.0 + 2 * j, 111.0 + 2 * j + j % 4, j % 5 != 0, {32.0 + j % 7}, 1, 1, 0, j % 2});
  return data;
}

// Columns start, stop, status, x (and z for a second covariate), f, w,
// off, g.
std::string counting_csv(const std::vector<CountingRecord>& data) {
  std::ostringstream csv;
  csv.precision(17);
  csv << "start,stop,status,x" << (data[0].x.size() > 1 ? ",z" : "") << ",f,w,off,g\n";
  for (const CountingRecord& r : data) {
    csv << r.start << ',' << r.stop << ',' << r.event;
    for (const double x : r.x) csv << ',' << x;
    csv << ',' << r.freq << ',' << r.weight << ',' << r.offset << ',' << r.stratum << '\n';
  }
  return csv.str();
}

// The rows of the entry and exit records are the risk sets of every event
// time summed on their own (risk_set_reference.h, in long double) over the
// records centred as the rows are: S0 to 1e-11 relative, the mean S1 / S0
// to 1e-9 (x spans 40); and the score residuals computed from them sum to
// the score of the definition.
TEST_F(RobustCovarianceTest, RowsOfFarRiskierLateEntriesUnderFastAreTheRiskSetsSummedOnTheirOwn) {
  const std::vector<CountingRecord> data = late_risky_entries();
  const std::vector<double> beta = {1.0};
  for (const char* ties : {"breslow", "efron"}) {
    SCOPED_TRACE(ties);
    write_data("trial", counting_csv(data));
    prepare(std::string("tolma data=trial noprint fast covs; model (start, stop)*status(0) = x / ties=") + ties +
                "; strata g; weight w;",
            [&](ProcedureState& state, int32_t prepared) {
              ASSERT_EQ(prepared, 0);
              RiskSetBlockFile file;
              open_robust_files(state, &file);
              state.fit.beta[0] = beta[0];
              write_risk_set_blocks(&state, &file);
              const bool efron = state.settings.ties == kTiesEfron;
              const std::vector<StratumNode*> nodes = strata(state);
              ASSERT_EQ(nodes.size(), 2u);
              int32_t first_block = 1;
              for (int g = 0; g < 2; ++g) {
                std::vector<CountingRecord> centred;
                for (CountingRecord r : data)
                  if (r.stratum == g) {
                    r.x[0] -= nodes[g]->design_means[0];
                    centred.push_back(r);
                  }
                const std::vector<DirectRiskSet> sets = direct_risk_sets(centred, beta);
                ASSERT_EQ(static_cast<size_t>(nodes[g]->group_count), sets.size());
                BlockRowReader rows(&file, first_block, nodes[g]->group_count);
                for (int32_t k = 0; k < rows.row_count(); ++k) {
                  const double* row = rows.row(k);
                  const DirectRiskSet& set = sets[k];
                  EXPECT_EQ(row[kBlockRowTime], set.time);
                  EXPECT_DOUBLE_EQ(row[kBlockRowEventWeight], set.event_weight);
                  const double s0 = efron ? row[kBlockRowRiskSum] : 1.0 / row[kBlockRowRiskSum];
                  const double mean = efron ? row[kBlockRowRiskRow] / s0 : row[kBlockRowRiskRow];
                  EXPECT_NEAR(s0, set.s0, 1e-11 * set.s0) << "stratum " << g << " time " << set.time;
                  EXPECT_NEAR(mean, set.s1[0] / set.s0, 1e-9) << "stratum " << g << " time " << set.time;
                }
                rows.finish();
                first_block += stratum_block_count(&file, nodes[g]);
              }
              std::vector<double> sum(1, 0.0), cross_product(1, 0.0);
              ResidualTargets targets{cross_product.data(), sum.data(), false, false, 0};
              rewind_group_file(state.data.sorted_obs_file);
              accumulate_score_residuals(&state.ledger, &state.settings, &state.design, &state.data, &state.fit, &file, &targets);
              const double score = direct_block(data, beta, efron).score[0];
              EXPECT_NEAR(sum[0], score, 1e-9 * std::fabs(score));
              EXPECT_EQ(state.ledger.completion_code, 0);
              close_blocked_file(&state.data);
            },
            // What the output set-up chooses for FAST.
            [](ProcedureState& state) { state.data.paired_records = state.settings.paired_record_option; });
  }
}

// kTrial's records, at risk from before the first time.
std::vector<CountingRecord> trial_records() {
  std::vector<CountingRecord> data;
  std::istringstream in(kTrial);
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::vector<double> v;
    std::istringstream row(line);
    for (std::string cell; std::getline(row, cell, ',');) v.push_back(std::stod(cell));
    data.push_back({-1, v[0], v[1] != 0, {v[2], v[3]}, v[4], v[5], v[6], static_cast<int>(v[7])});
  }
  return data;
}

// Each record's score residual (the rows kept for OUTSCORES=) against its
// definition, every record walking every event time of its risk interval
// (risk_set_reference.h): tied right-censored records with FREQ, WEIGHT,
// OFFSET and strata away from the estimate, and the far riskier late
// entries at the widest linear predictors their data allow, in both
// layouts of the entry records. The residuals are formed from sums over
// intervals (x A - B), not term by term: 1e-10 relative to the largest of
// 1 and the residual for the first, 1e-8 for the second (x spans 40).
TEST_F(RobustCovarianceTest, EachResidualIsItsDefinition) {
  struct Case {
    const char* name;
    std::vector<CountingRecord> data;
    std::string model;
    std::vector<double> beta;
    bool fast;
    double tolerance;
  };
  const std::vector<Case> cases = {
      {"tied, weighted", trial_records(), "stop*status(0) = x z / offset=off", {0.7, -0.4}, false, 1e-10},
      {"late entries", late_risky_entries(), "(start, stop)*status(0) = x /", {1.0}, false, 1e-8},
      {"late entries, fast", late_risky_entries(), "(start, stop)*status(0) = x /", {1.0}, true, 1e-8},
  };
  for (const Case& c : cases) {
    for (const bool efron : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (efron ? ", efron" : ", breslow"));
      const std::vector<std::vector<double>> expected = direct_score_residuals(c.data, c.beta, efron);
      write_data("trial", counting_csv(c.data));
      prepare(std::string("tolma data=trial noprint covs") + (c.fast ? " fast" : "") + "; model " + c.model +
                  " ties=" + (efron ? "efron" : "breslow") + "; strata g; freq f; weight w;",
              [&](ProcedureState& state, int32_t prepared) {
                ASSERT_EQ(prepared, 0);
                RiskSetBlockFile file;
                open_robust_files(state, &file);
                const int32_t p = state.data.param_count;
                std::copy(c.beta.begin(), c.beta.end(), state.fit.beta);
                write_risk_set_blocks(&state, &file);
                std::vector<double> sum(p, 0.0), cross_product(packed_triangle_count(p), 0.0);
                ResidualTargets targets{cross_product.data(), sum.data(), false, true, 0};
                rewind_group_file(state.data.sorted_obs_file);
                empty_group_file(state.data.scratch_file);
                accumulate_score_residuals(&state.ledger, &state.settings, &state.design, &state.data, &state.fit, &file, &targets);
                const int32_t row_doubles = residual_row_bytes(&state.settings, &state.data) / 8;
                ASSERT_EQ(group_file_position(state.data.scratch_file), 8.0 * row_doubles * c.data.size());
                rewind_group_file(state.data.scratch_file);
                std::vector<double> row(row_doubles);
                for (size_t n = 0; n < c.data.size(); ++n) {
                  read_group_file(state.data.scratch_file, row.data(), 8 * row_doubles);
                  const auto record = static_cast<size_t>(row[row_doubles - 1]) - 1;
                  ASSERT_LT(record, c.data.size());
                  for (int32_t j = 0; j < p; ++j) {
                    const double want = expected[record][j];
                    EXPECT_NEAR(row[j], want, c.tolerance * std::max(1.0, std::fabs(want)))
                        << "record " << record + 1 << " column " << j;
                  }
                }
                close_blocked_file(&state.data);
              },
              [&](ProcedureState& state) {
                if (c.fast) state.data.paired_records = state.settings.paired_record_option;
              });
    }
  }
}

// 130 subjects whose linear predictors lie 8 apart (those above the cap of
// the risk scores held together there) and the riskiest entering late:
// more levels than are kept apart, so that the lowest are held together,
// and a warning says so.
TEST_F(RobustCovarianceTest, RowsOfLinearPredictorsSpanningMoreThanTheLevelsKeptApartAreWarnedOf) {
  std::vector<CountingRecord> data;
  for (int i = 0; i < 129; ++i) data.push_back({0, 20.0 + i, i % 2 == 0, {static_cast<double>(i)}, 1, 1, 0, 0});
  data.push_back({50, 60, true, {129}, 1, 1, 0, 0});
  write_data("trial", counting_csv(data));
  prepare("tolma data=trial noprint fast covs; model (start, stop)*status(0) = x / ties=breslow; weight w;",
          [&](ProcedureState& state, int32_t prepared) {
            ASSERT_EQ(prepared, 0);
            RiskSetBlockFile file;
            open_robust_files(state, &file);
            state.fit.beta[0] = 8.0;
            write_risk_set_blocks(&state, &file);
            EXPECT_EQ(state.ledger.completion_code, kCodeWarning);
            close_blocked_file(&state.data);
          },
          [](ProcedureState& state) { state.data.paired_records = state.settings.paired_record_option; });
  EXPECT_EQ(messages(kCatalogueProcedure, kMessageRiskLevelsMerged).size(), 1u);
}

// ---- failures

HostStatus fetch_failing(PagedFile*, int64_t, int32_t, void**) { return rt::kStatusFileSystemFailure; }
HostStatus sort_failing(SortRequest*) { return rt::kStatusFileSystemFailure; }

// The trial's records in descending time, which the preparation does not
// sort.
std::string in_descending_time(const std::string& csv) {
  std::istringstream in(csv);
  std::string header, line;
  std::getline(in, header);
  std::vector<std::string> rows;
  while (std::getline(in, line)) rows.push_back(line);
  std::string out = header + "\n";
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) out += *it + "\n";
  return out;
}

class RobustFailureTest : public RobustCovarianceTest {
 protected:
  // The fit of the program never returns: the step ends with a file
  // failure and the message.
  void expect_step_end(const std::string& program, int32_t message) {
    write_data("trial", in_descending_time(kTrial));
    bool fitted = false;
    const int32_t code = prepare(program, [&](ProcedureState& state, int32_t prepared) {
      ASSERT_EQ(prepared, 0);
      RiskSetBlockFile file;
      open_robust_files(state, &file);
      fit_and_select(&state, evaluator_of(state), nullptr, 0);
      fitted = true;
    });
    EXPECT_FALSE(fitted);
    EXPECT_EQ(code, kCodeFileFailure);
    EXPECT_EQ(messages(kCatalogueProcedure, message).size(), 1u);
  }
};

TEST_F(RobustFailureTest, APageThatCannotBeMadeEndsTheStep) {
  host_.tables().install<host_service::host_paged_file_fetch>(&fetch_failing);
  expect_step_end("tolma data=trial noprint covs; model time*status(0) = x z;", kMessageBlockPageFailed);
}

TEST_F(RobustFailureTest, AFailedSortByIdEndsTheStepInsteadOfSplittingClusters) {
  host_.tables().install<host_service::host_run_sort>(&sort_failing);
  expect_step_end("tolma data=trial noprint covs(aggregate); model time*status(0) = x z; id id;",
                  kMessageRobustSortFailed);
}

}  // namespace
