// The level pass's shortcut for designs of continuous variables alone: the
// ranges from the host's column summaries must be those of the pass to the
// bit, and the design, the context and the handle must be left as the pass
// leaves them. Each case levelizes its data set twice, once as the module
// does and once with the host refusing every summary (so that the pass
// runs), and compares the two; it also says whether the module's run read
// the observations (the pass builds the read lists, the shortcut does not).
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/data_set_services.h"
#include "design_fixture.h"
#include "design/levels/levelize_design.h"

namespace {

HostStatus refuse_summaries(DataSetHandle*, const int32_t*, int32_t, NumericColumnSummary*, int64_t*) {
  return rt::kStatusDataSetRequestRefused;
}

struct Levelized {
  int32_t result = -1;
  bool observations_read = false;
  std::vector<uint64_t> ranges;  // per continuous variable: status, midpoint and half-range bits
  std::vector<int32_t> level_counts;
  std::vector<int32_t> design_fields;
  std::vector<int64_t> context_fields;
  std::vector<std::vector<uint64_t>> rows;  // the bits of each design row
};

struct RangeCase {
  const char* name;
  const char* csv;
  std::vector<std::string> continuous;
  std::vector<ClassSpec> classes;
  std::vector<std::string> effects;
  bool programs_provide_variables;  // the programming statements provide variables of the model
  bool reads_observations;          // the module's levelization reads the observations one by one
};

// Names the case in the test's messages.
void PrintTo(const RangeCase& c, std::ostream* out) { *out << c.name; }

class SummarizedRangesTest : public DesignFixture, public ::testing::WithParamInterface<RangeCase> {
 protected:
  Levelized levelize_case() {
    const RangeCase& c = GetParam();
    Levelized got;
    in_step([&] {
      open_text(c.csv);
      DesignModel* design = make_design({c.continuous, c.classes, c.effects});
      VariableProvider provider{};
      if (c.programs_provide_variables) design->provider = &provider;
      got.result = levelize();
      design->provider = nullptr;
      got.observations_read = input_.plain_list != nullptr || input_.formatted_list != nullptr;
      for (int32_t k = 0; k < design->continuous_count; ++k) {
        const ClassVariable& v = design->continuous[k];
        got.ranges.insert(got.ranges.end(), {static_cast<uint64_t>(v.range_status), std::bit_cast<uint64_t>(v.midpoint),
                                             std::bit_cast<uint64_t>(v.half_range)});
      }
      for (int32_t j = 0; j < design->class_count; ++j) got.level_counts.push_back(design->classes[j].level_count);
      got.design_fields = {design->column_count, design->level_key_length, design->widest_level,
                           design->completion_code};
      got.context_fields = {context_.threaded, context_.read_formatted, context_.read_failed,
                            data_->observation_count};
      if (got.result == kLevelizeDone)
        for (const std::vector<double>& row : rows()) {
          got.rows.emplace_back();
          for (double x : row) got.rows.back().push_back(std::bit_cast<uint64_t>(x));
        }
    });
    return got;
  }
};

TEST_P(SummarizedRangesTest, GivesWhatThePassGives) {
  const Levelized module = levelize_case();
  host_.tables().install<host_service::host_summarize_numeric_columns>(&refuse_summaries);
  const Levelized pass = levelize_case();
  EXPECT_EQ(module.observations_read, GetParam().reads_observations);
  EXPECT_EQ(module.result, pass.result);
  EXPECT_EQ(module.ranges, pass.ranges);
  EXPECT_EQ(module.level_counts, pass.level_counts);
  EXPECT_EQ(module.design_fields, pass.design_fields);
  EXPECT_EQ(module.context_fields, pass.context_fields);
  EXPECT_EQ(module.rows, pass.rows);
}

const RangeCase kRangeCases[] = {
    {"NoMissingValue", "x,y,name\n3,-1.5,a\n-2,7,b\n11,0.25,c\n4,7,d\n", {"x", "y"}, {}, {"x", "y"}, false, false},
    // The row with the missing x holds y's largest value: the pass's range
    // of y (complete rows only) is not the column's.
    {"MissingValueInOneColumn", "x,y\n3,-1.5\n.,70\n11,0.25\n", {"x", "y"}, {}, {"x", "y"}, false, true},
    {"SpecialMissingValue", "x,y\n3,-1.5\n.A,70\n11,0.25\n", {"x", "y"}, {}, {"x", "y"}, false, true},
    // The host reads an infinity written out as a missing value.
    {"InfinityWrittenOut", "x,y\n3,-1.5\n-inf,70\n11,0.25\n", {"x", "y"}, {}, {"x", "y"}, false, true},
    {"OneObservation", "x,y\n2.5,-4\n", {"x", "y"}, {}, {"x", "y"}, false, false},
    // Nothing to read: the pass finds no value, and the levelization says so.
    {"NoObservation", "x,y\n", {"x", "y"}, {}, {"x", "y"}, false, false},
    // Of two equal values the first is kept, as the pass keeps it.
    {"SignedZeros", "x,y,z\n-0,-0,0\n0,-0,-0\n5,0,-3\n", {"x", "y", "z"}, {}, {"x", "y", "z"}, false, false},
    {"ClassDesign", "x,g\n3,a\n4,b\n5,a\n", {"x"}, {{"g"}}, {"x", "g"}, false, true},
    {"VariablesOfTheProgrammingStatements", "x,y\n3,-1.5\n4,70\n", {"x", "y"}, {}, {"x", "y"}, true, true},
};

INSTANTIATE_TEST_SUITE_P(Designs, SummarizedRangesTest, ::testing::ValuesIn(kRangeCases),
                         [](const ::testing::TestParamInfo<RangeCase>& info) { return info.param.name; });

}  // namespace
