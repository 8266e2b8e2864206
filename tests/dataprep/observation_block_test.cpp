// A group whose observation records only the default pass reads holds them
// in the record block, sorted there and made into the fit's records in
// place; every other step keeps them in the group's files. The records made
// either way are the same.
#include <gtest/gtest.h>

#include <utility>

#include "data_set.h"
#include "dataprep/preparation_messages.h"
#include "frontend/ground/completion_code.h"
#include "host/host.h"
#include "tests/dataprep/risk_set_fixture.h"

namespace {

using AttributeFn = host_service::host_get_data_set_attribute::type;
AttributeFn* real_attribute = nullptr;

// A data set that says it has one observation fewer than it gives.
HostStatus one_observation_short(DataSetHandle* handle, int32_t code, int64_t* value) {
  const HostStatus status = real_attribute(handle, code, value);
  if (code == kAttributeObservationCount) --*value;
  return status;
}

// Ties at 5 and 0 (written -0 and 0) in input order among events and
// censored rows, FREQ and WEIGHT, and rows the pass refuses between them: a
// missing time, a negative time and a missing covariate; times that differ
// only in their last bits. Stratum s = 3 holds one record, s = 7 only
// refused ones, and one row has no s.
const char* const kUnsorted =
    "time,status,x,c,f,w,s\n"
    "3,1,0.5,a,1,1,1\n"
    "5,0,1.5,b,2,0.5,2\n"
    "-0,0,2.5,b,1,1,1\n"
    ",1,2,b,1,1,7\n"
    "5,1,0.25,c,1,1,2\n"
    "9,1,3,a,3,1.5,1\n"
    "0,1,-1,a,1,2,\n"
    "-2,1,1,a,1,1,7\n"
    "5,1,.,c,1,1,7\n"
    "5,1,-0.75,a,1,0.25,1\n"
    "1,0,4,b,2,1,3\n"
    "1000000.375,1,0.1,a,1,1,1\n"
    "1000000.125,1,0.2,b,1,1,2\n"
    "1000000.375,0,0.3,c,1,1,2\n"
    "1000000.25,1,0.4,a,2,1,1\n";

class ObservationBlockTest : public RiskSetFixture {
 protected:
  ObservationBlockTest() { write_data("trial", kUnsorted); }

  struct Road {
    bool held = false;
    std::vector<std::vector<double>> records;
    // Per stratum in list order: its observations and its records.
    std::vector<std::pair<int32_t, int32_t>> counts;
  };

  Road prepared(const std::string& program) {
    Road road;
    prepare(program, [&](ProcedureState& state, int32_t result) {
      ASSERT_EQ(result, 0);
      road.held = state.data.observations_in_block != 0;
      for (const StratumNode* node : strata(state)) {
        const auto records = stratum_records(state, node);
        road.records.insert(road.records.end(), records.begin(), records.end());
        road.counts.emplace_back(node->obs_read, node->record_count);
      }
    });
    return road;
  }
};

TEST_F(ObservationBlockTest, APlainFitHoldsItsRecordsInTheBlockAndMakesTheRecordsOfTheFiles) {
  const std::string statements[] = {
      "model time*status(0) = x;",
      "freq f; weight w / normalize; model time*status(0) = x / ties=efron;",
      "class c; model time*status(0) = x c;",
  };
  for (const std::string& model : statements) {
    const Road held = prepared("tolma data=trial; " + model);
    const Road files = prepared("tolma data=trial notincore; " + model);
    EXPECT_TRUE(held.held) << model;
    EXPECT_FALSE(files.held) << model;
    ASSERT_EQ(held.records.size(), 12u) << model;
    EXPECT_EQ(held.records, files.records) << model;
  }
}

// With STRATA the records are sorted in the block by stratum, then by time,
// and each stratum's records made where its pass reads them: character and
// numeric strata, a stratum of one record, one of refused records only,
// observations without a stratum, and a stratum for nearly every time.
TEST_F(ObservationBlockTest, AStrataFitHoldsItsRecordsInTheBlockStratumByStratum) {
  const std::string statements[] = {
      "model time*status(0) = x; strata c;",
      "freq f; weight w / normalize; model time*status(0) = x / ties=efron; strata s;",
      "model time*status(0) = x; strata c s;",
      "model time*status(0) = x; strata time;",
  };
  for (const std::string& model : statements) {
    const Road held = prepared("tolma data=trial; " + model);
    const Road files = prepared("tolma data=trial notincore; " + model);
    EXPECT_TRUE(held.held) << model;
    EXPECT_FALSE(files.held) << model;
    EXPECT_FALSE(held.records.empty()) << model;
    EXPECT_EQ(held.records, files.records) << model;
    EXPECT_EQ(held.counts, files.counts) << model;
  }
}

// Steps that read the records again after the fit, or whose records are not
// the plain ones, keep them in the files.
TEST_F(ObservationBlockTest, StepsThatReadTheRecordsAgainKeepThemInTheFiles) {
  const char* const programs[] = {
      "tolma data=trial covs; model time*status(0) = x;",
      "tolma data=trial zph; model time*status(0) = x;",
      "tolma data=trial; model time*status(0) = x; strata c; output out=scored xbeta=xb;",
      "tolma data=trial; model time*status(0) = x; assess ph;",
      "tolma data=trial; model time*status(0) = x; output out=scored xbeta=xb;",
      "tolma data=trial; model time*status(0) = x; baseline out=curves survival=s;",
      // Five columns of c beside one stored level: a record of the fit
      // would not fit in the place of its observation's.
      "tolma data=trial; class c / param=glm; model time*status(0) = c x*c;",
  };
  for (const char* program : programs) EXPECT_FALSE(prepared(program).held) << program;
}

// The block has room for the observations the data set says it has: one
// more ends the group with its memory code, not a write past the block.
TEST_F(ObservationBlockTest, AnObservationBeyondTheCountTheDataSetGaveEndsTheGroup) {
  real_attribute = host_.tables().installed<host_service::host_get_data_set_attribute>();
  host_.tables().install<host_service::host_get_data_set_attribute>(&one_observation_short);
  int32_t result = 0;
  prepare("tolma data=trial; model time*status(0) = x;", [&](ProcedureState&, int32_t code) { result = code; });
  EXPECT_EQ(result, kCodeGroupMemory);
  const auto refused = messages(kCatalogueProcedure, kMessageGroupArrayRefused);
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(std::get<std::string>(refused[0].arguments[0]), "observation records");
}

}  // namespace
