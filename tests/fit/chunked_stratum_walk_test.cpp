// A large stratum held in memory is walked in chunks shared among threads.
// Its log likelihood, score and information must be those of the
// definition, every event time's risk set summed on its own
// (risk_set_reference.h, 1e-10 relative), and agree to rounding (1e-12
// relative) in every value of the derivative block and in the fit with the
// evaluation of the same records with the block given up; records that the
// paired pass wrote to the file are then read from it and walked in the
// same chunks, to the same bits. The chunked walk must give the same bits
// whatever THREADS and CPUCOUNT= say. Where far riskier
// records enter late, both walks find that their running sums lost their
// digits and walk the stratum again by level, with the same bits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "likelihood/chunked_stratum_walk.h"
#include "likelihood/derivative_block.h"
#include "likelihood/newton_evaluators.h"
#include "step/fit_and_select.h"
#include "host/system_options.h"
#include "tests/dataprep/risk_set_fixture.h"
#include "tests/fit/risk_set_reference.h"
#include "tests/fit/relative_comparison.h"

namespace {

struct Case {
  const char* name;
  const char* ties;
  bool entry;       // entry times, in the paired layout
  bool long_group;  // one tied group longer than several chunks
  bool risky;       // far riskier records entering just before they leave
};

const Case kCases[] = {
    {"breslow", "breslow", false, false, false},
    {"efron", "efron", false, false, false},
    {"breslow paired entries", "breslow", true, false, false},
    {"efron paired entries", "efron", true, false, false},
    {"efron long tied group", "efron", false, true, false},
    {"breslow late risky entries", "breslow", true, false, true},
    {"efron late risky entries", "efron", true, false, true},
};

// A stratum a little above the size walked in chunks, and a small one
// walked record by record. Heavy ties (about 80 records per time), FREQ,
// WEIGHT and OFFSET; x3 grows as the time falls (with noise, so that the
// fit has a maximum), so that the predictors rise along the walk and the
// shift moves inside later chunks. With entry times the paired layout
// takes the records of the entries out of the risk sets again; a long
// tied group (a quarter of the stratum at time 150) leaves chunks empty.
// Late risky entries: every 50th record has x3 18 higher (its predictor 36
// higher at kBeta) and enters one or two time units before it leaves.
std::vector<CountingRecord> generated_records(const Case& c) {
  const int32_t large = kChunkedStratumRecords + kChunkedStratumRecords / 5;
  std::vector<CountingRecord> records;
  for (int32_t i = 0; i < large + 600; ++i) {
    const int32_t time = c.long_group && i < large / 4 ? 150 : 1 + (i * 7919) % 300;
    const bool risky = c.risky && i % 50 == 7;
    const int32_t start = risky ? std::max(0, time - 1 - i % 2) : c.entry ? (i * 13) % time : 0;
    const double x3 = (300 - time) / 30.0 + ((i * 71) % 23) / 2.0 + (risky ? 18 : 0);
    records.push_back({static_cast<double>(start), static_cast<double>(time), i % 3 != 0,
                       {((i * 37) % 101) / 25.0 - 2, ((i * 53) % 17) / 4.0 - 2, x3}, 1.0 + i % 3,
                       0.5 + (i % 5) / 4.0, (i % 7) / 10.0, i < large ? 1 : 2});
  }
  return records;
}

std::string generated_csv(const std::vector<CountingRecord>& records) {
  std::ostringstream out;
  out.precision(17);
  out << "time,start,status,x1,x2,x3,f,w,off,grp\n";
  for (const CountingRecord& r : records)
    out << r.stop << ',' << r.start << ',' << r.event << ',' << r.x[0] << ',' << r.x[1] << ',' << r.x[2] << ','
        << r.freq << ',' << r.weight << ',' << r.offset << ',' << r.stratum << '\n';
  return out.str();
}

const std::vector<double> kBeta = {0.3, -0.2, 2.0};

class ChunkedStratumWalkTest : public RiskSetFixture {
 protected:
  // The group prepared with its records held in memory, or under NOTINCORE
  // read from the file at every evaluation.
  void with_group(const Case& c, const std::function<void(ProcedureState&)>& body, bool not_in_core = false) {
    write_data("large", generated_csv(generated_records(c)));
    const std::string time = c.entry ? "(start, time)" : "time";
    const std::string program = std::string("tolma data=large noprint") + (c.entry ? " fast" : "") +
                                (not_in_core ? " notincore" : "") + "; model " +
                                time + "*status(0) = x1 x2 x3 / ties=" + c.ties +
                                " offset=off; strata grp; freq f; weight w;";
    // The statements do not set the paired layout on their own yet.
    const auto paired = [&c](ProcedureState& state) { state.data.paired_records = c.entry ? 1 : 0; };
    prepare(
        program,
        [&](ProcedureState& state, int32_t result) {
          ASSERT_EQ(result, 0);
          ASSERT_EQ(state.data.block_in_memory, not_in_core ? 0 : 1);
          body(state);
        },
        paired);
  }

  void set_threads(bool on, int32_t cpus) {
    host_.options().set(on ? "THREADS" : "NOTHREADS", "");
    host_.options().set("CPUCOUNT", std::to_string(cpus));
  }
};

LoglikNewtonFn evaluator(const Case& c) {
  return std::string(c.ties) == "efron" ? &evaluate_efron_newton : &evaluate_breslow_newton;
}

// The log likelihood, then the derivative block, at kBeta.
std::vector<double> evaluated_block(ProcedureState& state, const Case& c) {
  std::vector<double> beta = kBeta;
  evaluator(c)(&state, beta.data());
  std::vector<double> block{state.fit.log_likelihood};
  block.insert(block.end(), state.fit.derivative_block,
               state.fit.derivative_block + bordered_block_length(state.data.param_count));
  return block;
}

// The log likelihood, the information and the score, from the state after
// an evaluation and from the definition.
std::vector<double> likelihood_terms(const ProcedureState& state) {
  const int32_t p = state.data.param_count;
  std::vector<double> terms{state.fit.log_likelihood};
  terms.insert(terms.end(), state.fit.derivative_block, state.fit.derivative_block + score_row_offset(p) + p);
  return terms;
}
std::vector<double> direct_terms(const Case& c) {
  std::vector<CountingRecord> records = generated_records(c);
  // Without entry times every record is at risk from the start.
  if (!c.entry)
    for (CountingRecord& r : records) r.start = -1;
  const DirectBlock direct = direct_block(records, kBeta, std::string(c.ties) == "efron");
  std::vector<double> terms{direct.loglik};
  terms.insert(terms.end(), direct.information.begin(), direct.information.end());
  terms.insert(terms.end(), direct.score.begin(), direct.score.end());
  return terms;
}

TEST_F(ChunkedStratumWalkTest, ChunksAgreeWithTheDefinitionAndTheRecordByRecordWalk) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::vector<double> direct = direct_terms(c);
    with_group(c, [&](ProcedureState& state) {
      const std::vector<double> chunked = evaluated_block(state, c);
      expect_relatively_near(likelihood_terms(state), direct, 1e-10);
      state.data.block_in_memory = 0;
      const std::vector<double> walked = evaluated_block(state, c);
      expect_relatively_near(likelihood_terms(state), direct, 1e-10);
      const bool same_bits = std::memcmp(chunked.data(), walked.data(), chunked.size() * sizeof(double)) == 0;
      EXPECT_EQ(same_bits, c.risky || c.entry)
          << (c.entry ? "the walk of the records read from the file differs" : "the chunked walk did not run");
      expect_relatively_near(chunked, walked, 1e-12);
    });
  }
}

TEST_F(ChunkedStratumWalkTest, FitsAgreeWithTheRecordByRecordWalk) {
  for (const Case& c : {kCases[1], kCases[2]}) {
    SCOPED_TRACE(c.name);
    with_group(c, [&](ProcedureState& state) {
      const int32_t p = state.data.param_count;
      ASSERT_EQ(fit_and_select(&state, evaluator(c), nullptr, 0), 0);
      std::vector<double> chunked(state.fit.beta, state.fit.beta + p);
      chunked.push_back(state.fit.log_likelihood);
      state.data.block_in_memory = 0;
      ASSERT_EQ(fit_and_select(&state, evaluator(c), nullptr, 0), 0);
      std::vector<double> walked(state.fit.beta, state.fit.beta + p);
      walked.push_back(state.fit.log_likelihood);
      expect_relatively_near(chunked, walked, 1e-12);
    });
  }
}

// The records read from the file under NOTINCORE are walked in the same
// chunks, summed in the same order, as those held in memory.
TEST_F(ChunkedStratumWalkTest, ThreadOptionsAndNotInCoreLeaveEveryBitAsItIs) {
  for (const Case& c : {kCases[0], kCases[3], kCases[4], kCases[6]}) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<double>> blocks;
    for (const auto& [on, cpus] : {std::pair{true, 8}, std::pair{false, 8}, std::pair{true, 1}, std::pair{true, 3}}) {
      set_threads(on, cpus);
      with_group(c, [&](ProcedureState& state) { blocks.push_back(evaluated_block(state, c)); });
    }
    set_threads(true, 8);
    with_group(c, [&](ProcedureState& state) { blocks.push_back(evaluated_block(state, c)); }, true);
    for (size_t i = 1; i < blocks.size(); ++i)
      EXPECT_EQ(std::memcmp(blocks[i].data(), blocks[0].data(), blocks[0].size() * sizeof(double)), 0) << i;
  }
}

}  // namespace
