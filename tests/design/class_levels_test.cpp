// CLASS levels read from data sets through the design context: their order
// under every ORDER= and DESCENDING, the reference level under REF=, the
// coded columns under PARAM=, missing values under MISSING, and the ranges
// of continuous variables. Expected values are worked out by hand from the
// fixtures (veteran.csv: celltype squamous 35, smallcell 48, adeno 27,
// large 27 in that order of first appearance; trt 1 69, 2 68; prior 0 97,
// 10 40; karno from 10 to 99).
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/data_set_store.h"
#include "design/description/build_effect_table.h"
#include "design/description/design_model.h"
#include "design/design_memory.h"
#include "design/levels/class_level_tables.h"
#include "design/levels/design_context.h"
#include "design/levels/design_levels.h"
#include "design/levels/balanced_tree.h"
#include "design/levels/level_format_pool.h"
#include "design/levels/level_pass.h"
#include "design/levels/level_pass_input.h"
#include "design/levels/levelize_design.h"
#include "design/levels/observation_source.h"
#include "design/rows/class_level_coding.h"
#include "effect_syntax_harness.h"
#include "host/host_entries.h"
#include "host/thread_options.h"
#include "output/message_log.h"
#include "missing_values.h"
#include "support/module_host.h"
#include "support/sanitizer_build.h"
#include "support/scratch_folder.h"
#include "host/fault_injection.h"
#include "extensions/host_extensions.h"
#include "host/service_tables.h"
#include "programs/symbol_table.h"
#include "text_index_map.h"

namespace {

using Names = std::vector<std::string>;
using Row = std::vector<double>;
using ClassOptions = std::function<void(ClassVariable&)>;

class ClassLevelsTest : public ModuleHostTest {
 protected:
  ClassLevelsTest() { host_.data_sets().library().set_work_folder(test_data_path("")); }

  // Builds the design of `effects` with CLASS `classes` on data set `data`,
  // gives every CLASS variable `options` and collects the levels, all in one
  // step (the step's data sets close at its end).
  // `inspect` runs in the same step, while the data set's variable entries
  // that the design refers to are still there.
  int32_t levelize(const char* data, const Names& classes, const std::string& effects, const ClassOptions& options,
                   uint8_t flags = kDesignFullRank, const std::function<void()>& inspect = {},
                   bool report_failures = true) {
    int32_t result = -1;
    run_step([&] {
      std::string error;
      DataSetHandle* input = host_.data_sets().open_input(data, &error);
      ASSERT_NE(input, nullptr) << error;
      parser_.reset();
      parser_ = std::make_unique<EffectSyntaxHarness>(host_, std::vector<StandInVariable>{}, input);
      parser_->start_step();
      parser_->class_statement(classes);
      StatementNode* model = parser_->model(effects);
      design_ = DesignModel{};
      design_.flags = flags;
      design_.level_width_setting = -1;
      input_ = DesignInput{};
      input_.handle = input;
      input_.pool = table_pool_ != nullptr ? table_pool_ : design_global_pool();
      context_ = DesignContext{};
      context_.input = &input_;
      context_.design = &design_;
      if (build_effect_table(&design_, input, kSlotContinuousList, kSlotClassList, model, kSlotModelEffects, 0,
                             (flags & kDesignFullRank) != 0) != 0)
        return;
      for (int32_t j = 0; j < design_.class_count; ++j) options(design_.classes[j]);
      result = collect_design_levels(&context_);
      if (result == kLevelsCollected && inspect) inspect();
    });
    if (result < 0 && report_failures)
      for (const std::string& line : log_) ADD_FAILURE() << line;
    return result;
  }

  ClassVariable& variable(int32_t j) { return design_.classes[j]; }

  Names levels(int32_t j) {
    Names names;
    const ClassVariable& c = design_.classes[j];
    for (int32_t i = 0; i < c.level_count; ++i)
      names.emplace_back(c.level_texts[i], static_cast<size_t>(c.level_lengths[i]));
    return names;
  }

  std::unique_ptr<EffectSyntaxHarness> parser_;
  HostPool* table_pool_ = nullptr;  // the pool of the level tables, when not the global pool
  DesignModel design_{};
  DesignInput input_{};
  DesignContext context_{};
};

ClassOptions order(int32_t code, int32_t descending = 0) {
  return [=](ClassVariable& c) {
    c.order = code;
    c.descending = descending;
  };
}

struct OrderCase {
  int32_t order;
  int32_t descending;
  Names celltype;
  Names trt;
  Names prior;
};

TEST_F(ClassLevelsTest, LevelOrderUnderEachOrderAndDescending) {
  const OrderCase cases[] = {
      {kOrderFormatted, 0, {"adeno", "large", "smallcell", "squamous"}, {"1", "2"}, {"0", "10"}},
      {kOrderFormatted, 1, {"squamous", "smallcell", "large", "adeno"}, {"2", "1"}, {"10", "0"}},
      {kOrderData, 0, {"squamous", "smallcell", "adeno", "large"}, {"1", "2"}, {"0", "10"}},
      {kOrderData, 1, {"large", "adeno", "smallcell", "squamous"}, {"2", "1"}, {"10", "0"}},
      // Frequency order: 48, 35, then the two levels of 27 as the sort leaves them.
      {kOrderFrequency, 0, {"smallcell", "squamous", "adeno", "large"}, {"1", "2"}, {"0", "10"}},
      {kOrderFrequency, 1, {"adeno", "large", "squamous", "smallcell"}, {"2", "1"}, {"10", "0"}},
      {kOrderInternal, 0, {"adeno", "large", "smallcell", "squamous"}, {"1", "2"}, {"0", "10"}},
      {kOrderInternal, 1, {"squamous", "smallcell", "large", "adeno"}, {"2", "1"}, {"10", "0"}},
      {kOrderUnset, 0, {"adeno", "large", "smallcell", "squamous"}, {"1", "2"}, {"0", "10"}},  // the default
  };
  for (const OrderCase& c : cases) {
    ASSERT_EQ(levelize("veteran", {"celltype", "trt", "prior"}, "celltype trt prior", order(c.order, c.descending)),
              kLevelsCollected);
    EXPECT_EQ(levels(0), c.celltype) << static_cast<char>(c.order) << c.descending;
    EXPECT_EQ(levels(1), c.trt) << static_cast<char>(c.order) << c.descending;
    EXPECT_EQ(levels(2), c.prior) << static_cast<char>(c.order) << c.descending;
    EXPECT_EQ(variable(0).reference, 3);  // the last level by default
    EXPECT_EQ(variable(1).raw_values[0].number, c.trt[0] == "1" ? 1.0 : 2.0);
  }
}

TEST_F(ClassLevelsTest, AnUnformattedNumberKeepsValueOrderAndNotesWhenTextsWouldDiffer) {
  // diagtime's texts put "10" before "2"; its levels follow the values.
  ASSERT_EQ(levelize("veteran", {"diagtime"}, "diagtime", order(kOrderFormatted), kDesignFullRank), 0);
  ASSERT_EQ(variable(0).level_count, 28);
  EXPECT_EQ((Names{levels(0)[0], levels(0)[1], levels(0)[9]}), (Names{"1", "2", "10"}));
  EXPECT_EQ(variable(0).order_changed, 1);
  ASSERT_EQ(levelize("veteran", {"diagtime"}, "diagtime", order(kOrderFormatted), kDesignFullRank | kDesignCreated), 0);
  EXPECT_EQ(variable(0).order_changed, 0);
  ASSERT_EQ(levelize("veteran", {"diagtime"}, "diagtime", order(kOrderFormatted, 1), kDesignFullRank), 0);
  EXPECT_EQ(variable(0).order_changed, 0);
  EXPECT_EQ(levels(0)[0], "87");
}

struct ReferenceCase {
  int32_t selector;
  const char* text;
  uint8_t flags;
  int32_t result;
  int32_t reference;
  Names order;
};

TEST_F(ClassLevelsTest, TheReferenceLevelUnderEachRef) {
  const Names usual{"adeno", "large", "smallcell", "squamous"};
  const ReferenceCase cases[] = {
      {kReferenceFirst, nullptr, kDesignFullRank, 0, 0, usual},
      {kReferenceLast, nullptr, kDesignFullRank, 0, 3, usual},
      {kReferenceText, "large", kDesignFullRank, 0, 1, usual},
      {kReferenceText, " large  ", kDesignFullRank, 0, 1, usual},  // blanks around the text do not count
      {kReferenceText, "Large", kDesignFullRank, kReferenceNotLevel, 0, {}},  // case does
      // Without full-rank coding the reference level goes last, and so does its index.
      {kReferenceText, "large", 0, 0, 3, {"adeno", "smallcell", "squamous", "large"}},
      {kReferenceFirst, nullptr, 0, 0, 3, {"large", "smallcell", "squamous", "adeno"}},
  };
  for (const ReferenceCase& c : cases) {
    int32_t result = levelize("veteran", {"celltype"}, "celltype", [&](ClassVariable& v) {
      v.reference = c.selector;
      v.reference_text = c.text;
    }, c.flags);
    EXPECT_EQ(result, c.result) << (c.text ? c.text : "");
    if (result != 0) continue;
    EXPECT_EQ(variable(0).reference, c.reference) << (c.text ? c.text : "");
    EXPECT_EQ(levels(0), c.order) << (c.text ? c.text : "");
  }
  EXPECT_EQ(host_.messages().find(172, 394).size(), 1u);
}

struct CodingCase {
  int32_t param;
  int32_t reference;
  std::vector<Row> rows;  // per level of celltype in its default order
};

TEST_F(ClassLevelsTest, CodedColumnsOfTheCelltypeLevels) {
  const double c = std::sqrt(0.4);
  const double l1 = 1.341640786499874, l2 = 0.447213595499958;
  const CodingCase cases[] = {
      {kParamEffect, kReferenceLast, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-1, -1, -1}}},
      {kParamReference, kReferenceLast, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}},
      {kParamPolynomial, kReferenceLast, {{1, 1, 1}, {2, 4, 8}, {3, 9, 27}, {4, 16, 64}}},
      {kParamOrdinal, kReferenceFirst, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1, 1, 1}}},
      {kParamBath, kReferenceLast, {{-c, -c, -c}, {c, -c, -c}, {c, c, -c}, {c, c, c}}},
      // Orthogonal polynomials of four equally spaced levels, times 2.
      {kParamOrthPolynomial, kReferenceLast, {{-l1, 1, -l2}, {-l2, -1, l1}, {l2, -1, -l1}, {l1, 1, l2}}},
  };
  for (const CodingCase& k : cases) {
    ClassOptions options = [&](ClassVariable& v) {
      v.param = k.param;
      v.reference = k.reference;
    };
    ASSERT_EQ(levelize("veteran", {"celltype"}, "celltype", options, kDesignFullRank, [&] {
      for (int32_t level = 0; level < 4; ++level) {
        double row[3];
        code_class_level(&variable(0), row, level, 3, 1.0);
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(row[j], k.rows[level][j], 1e-9) << k.param << " " << level << " " << j;
      }
    }), 0);
  }
  // A REFERENCE coding with REF='large': that level's row is all zero.
  ClassOptions reference_large = [](ClassVariable& v) {
    v.param = kParamReference;
    v.reference = kReferenceText;
    v.reference_text = "large";
  };
  ASSERT_EQ(levelize("veteran", {"celltype"}, "celltype", reference_large, kDesignFullRank, [&] {
    double row[3];
    code_class_level(&variable(0), row, 1, 3, 1.0);
    EXPECT_EQ((Row{row[0], row[1], row[2]}), (Row{0, 0, 0}));
    code_class_level(&variable(0), row, 2, 3, 1.0);
    EXPECT_EQ((Row{row[0], row[1], row[2]}), (Row{0, 1, 0}));
  }), 0);
  // Numeric levels code their values: prior's levels 0 and 10.
  ClassOptions orthogonal = [](ClassVariable& v) { v.param = kParamOrthPolynomial; };
  ASSERT_EQ(levelize("veteran", {"trt", "prior"}, "trt prior", orthogonal, kDesignFullRank, [&] {
    double one[1];
    code_class_level(&variable(1), one, 1, 1, 1.0);
    EXPECT_NEAR(one[0], 1.0, 1e-12);
    variable(1).param = kParamPolynomial;
    code_class_level(&variable(1), one, 1, 1, 1.0);
    EXPECT_EQ(one[0], 10.0);
  }), 0);
}

// A pool that counts the bytes asked of it and takes them from the global
// pool.
struct CountingPool {
  HostPool base;
  int64_t bytes;
};
void* allocate_counted(HostPool* pool, int64_t size, int64_t flags) {
  reinterpret_cast<CountingPool*>(pool)->bytes += size;
  return design_global_pool()->allocate(design_global_pool(), size, flags);
}
void* free_counted(HostPool*, void* block, int64_t word, int64_t mode) {
  return design_global_pool()->free(design_global_pool(), block, word, mode);
}

// Levels are kept at their own length: one value of 32,000 characters among
// 300 short ones does not make every level (and its raw text) as long, and
// every value still finds its level.
TEST_F(ClassLevelsTest, LevelsAreKeptAtTheirOwnLength) {
  const std::string longest(32000, 'x');
  std::string csv = "time,status,g\n1,1," + longest + "\n";
  for (int i = 0; i < 300; ++i) csv += "2,0,v" + std::to_string(100 + i) + "\n";
  ScratchFolder folder;
  folder.write("long.csv", csv);
  host_.data_sets().library().set_work_folder(folder.path());
  CountingPool tables{{&allocate_counted, &free_counted}, 0};
  table_pool_ = &tables.base;
  for (const int32_t descending : {0, 1}) {
    tables.bytes = 0;
    ASSERT_EQ(levelize("long", {"g"}, "g", order(kOrderInternal, descending), kDesignFullRank, [&] {
      ClassVariable& g = variable(0);
      ASSERT_EQ(g.level_count, 301);
      const int32_t last = descending != 0 ? 0 : 300;
      EXPECT_EQ(g.level_lengths[last], 32000);
      EXPECT_EQ(g.raw_values[last].length, 32000);
      EXPECT_EQ(g.level_lengths[300 - last], 4);
      std::string probe(static_cast<size_t>(g.level_width), ' ');
      probe.replace(0, 4, "v250");
      EXPECT_EQ(std::string(g.level_texts[find_class_level(nullptr, &g, probe.data())], 4), "v250");
      probe.replace(0, longest.size(), longest);
      EXPECT_EQ(find_class_level(nullptr, &g, probe.data()), last);
    }), kLevelsCollected);
    // The texts and raw texts themselves take about 35,000 bytes; at the
    // widest level's width they took 19 MB.
    EXPECT_LT(tables.bytes, 100000) << descending;
  }
}

TEST_F(ClassLevelsTest, ANarrowLevelWidthCutsTheTextsAndWarnsOnce) {
  ASSERT_EQ(levelize("veteran", {"celltype"}, "celltype", [](ClassVariable& v) { v.level_width = 3; }), 0);
  EXPECT_EQ(levels(0), (Names{"ade", "lar", "sma", "squ"}));
  EXPECT_EQ(host_.messages().find(172, 14).size(), 1u);
}

// A caller's hook that keeps the first CLASS variable out of every
// observation and drops every other observation.
int32_t hook_calls = 0;
int32_t keep_second_only(int32_t* include, int64_t, DesignContext*) {
  include[0] = 0;
  return ++hook_calls % 2;
}

TEST_F(ClassLevelsTest, AnObservationHookKeepsVariablesOrObservationsOut) {
  // On one thread, and on workers that take the include flags with the values.
  for (const int32_t threaded : {0, 1}) {
    host_.symbols().set_switch("_testthreadzlev", threaded);
    hook_calls = 0;
    int32_t result = levelize("veteran", {"trt", "celltype"}, "trt celltype", [&](ClassVariable& v) {
      if (context_.observation_hook == nullptr) wrap_closure(reinterpret_cast<void*>(&keep_second_only),
                                                             &context_.observation_hook);
      v.order = kOrderFrequency;
    });
    ASSERT_EQ(result, 0);
    EXPECT_EQ(hook_calls, 137);
    EXPECT_EQ(variable(0).level_count, 0);
    // The 1st, 3rd, ... observations only: smallcell 24, squamous 18, large 14, adeno 13.
    EXPECT_EQ(levels(1), (Names{"smallcell", "squamous", "large", "adeno"})) << threaded;
  }
}

// A data set whose third read fails.
int32_t reads = 0;
double record_word = 0;
HostStatus read_then_fail(ReadRequest* request) {
  if (++reads == 3) return make_status(true, 0x20, 5);
  request->record = &record_word;
  return 0;
}

int32_t refuse_rewind(DesignContext*, void*, void*) { return 1; }

TEST_F(ClassLevelsTest, AFailedReadEndsThePassAndNeverRepeatsAnObservation) {
  DataSetRoutines routines{&read_then_fail, nullptr, nullptr, nullptr};
  DataSetHandle handle{};
  handle.routines = &routines;
  DesignInput in{};
  in.handle = &handle;
  DesignContext c{};
  c.input = &in;
  reads = 0;
  run_step([&] {
    EXPECT_EQ(fetch_next_observation(&c, nullptr, nullptr), 1);
    EXPECT_EQ(fetch_next_observation(&c, nullptr, nullptr), 1);
    EXPECT_EQ(fetch_next_observation(&c, nullptr, nullptr), 0);
  });
  EXPECT_EQ(c.read_failed, 1);
  EXPECT_EQ(handle.current_record, nullptr);
  EXPECT_EQ(handle.observation_count, 2);

  // An input that cannot be restarted gives no levels at all.
  EXPECT_EQ(levelize("veteran", {"celltype"}, "celltype",
                     [&](ClassVariable&) { wrap_closure(reinterpret_cast<void*>(&refuse_rewind), &context_.rewind); }),
            kLevelInputUnreadable);
}

// The host's reading services, failing: the handle still says that the
// previous observation is there.
HostStatus refuse_read(ReadRequest*) { return make_status(true, 0x20, 5); }
HostStatus refuse_alternative_read(ReadRequest*, DataSetHandle*, int64_t, int64_t) {
  return make_status(true, 0x20, 5);
}

TEST_F(ClassLevelsTest, AReadTheHostRefusesIsAFailedReadNotTheEndOfTheData) {
  host_.tables().install<host_service::host_read_observation>(&refuse_read);
  host_.tables().install<host_service::host_data_set_request_12>(&refuse_alternative_read);
  using Fetch = int32_t (*)(DesignContext*, void*, void*);
  for (Fetch fetch : {&fetch_next_observation, &fetch_next_observation_alt}) {
    DataSetHandle handle{};
    handle.flags = kHandleReadThroughHost;
    handle.observation_available = 1;
    DesignInput in{};
    in.handle = &handle;
    DesignContext c{};
    c.input = &in;
    int32_t fetched = -1;
    run_step([&] { fetched = fetch(&c, nullptr, nullptr); });
    EXPECT_EQ(fetched, 0);
    EXPECT_EQ(c.read_failed, 1);  // the pass's caller sees a failure
  }
}

// The value setter copies the observation through the read list's own copy
// routine when the list offers one, else through host_write_observation;
// a copy that fails ends the step instead of leaving the last values.
HostStatus (*runtime_write_observation)(void*, void*) = nullptr;
int writes_through_host = 0;
HostStatus count_write_observation(void* list, void* buffer) {
  ++writes_through_host;
  return runtime_write_observation(list, buffer);
}
HostStatus refuse_direct_copy(VariableList*) { return make_status(true, 0x20, 5); }

TEST_F(ClassLevelsTest, ValuesComeThroughTheListsOwnCopyElseThroughTheHost) {
  runtime_write_observation = host_.tables().installed<host_service::host_write_observation>();
  host_.tables().install<host_service::host_write_observation>(&count_write_observation);
  writes_through_host = 0;
  double karno[3] = {0, 0, 0};
  bool returned_after_failed_copy = false;
  const auto read_first = [&](double* value) {
    ASSERT_EQ(context_rewind(&context_, nullptr, nullptr), 0);
    ASSERT_EQ(context_next_observation(&context_, nullptr, nullptr), 1);  // 1,"squamous",72,1,60,...
    context_set_values(&context_)(&context_, "z", value);
  };
  ASSERT_EQ(levelize("veteran", {"trt"}, "karno trt", order(kOrderUnset), kDesignFullRank,
                     [&] {
                       context_.read_formatted = 0;  // the plain read list
                       VariableList* list = input_.plain_list;
                       ASSERT_NE(list, nullptr);
                       EXPECT_NE(list->flags & kListDirectCopy, 0u);
                       read_first(&karno[0]);
                       EXPECT_EQ(writes_through_host, 0);
                       list->flags &= ~kListDirectCopy;
                       read_first(&karno[1]);
                       EXPECT_EQ(writes_through_host, 1);
                       list->flags |= kListDirectCopy;
                       list->direct_copy = &refuse_direct_copy;
                       read_first(&karno[2]);
                       returned_after_failed_copy = true;
                     }),
            kLevelsCollected);
  EXPECT_EQ(karno[0], 60);
  EXPECT_EQ(karno[1], 60);
  EXPECT_EQ(karno[2], 0);
  EXPECT_FALSE(returned_after_failed_copy);
}

TEST_F(ClassLevelsTest, LaterValuesFindTheirLevel) {
  ASSERT_EQ(levelize("veteran", {"celltype"}, "celltype", order(kOrderData)), 0);
  char probe[9];
  std::memcpy(probe, "  large  ", 9);
  EXPECT_EQ(find_class_level(nullptr, &variable(0), probe), 3);
  std::memcpy(probe, "other    ", 9);
  EXPECT_EQ(find_class_level(nullptr, &variable(0), probe), -1);
}

TEST_F(ClassLevelsTest, ContinuousRangesAndTheirMidpoints) {
  ASSERT_EQ(levelize("veteran", {"trt"}, "karno trt", order(kOrderUnset)), 0);
  ASSERT_EQ(design_.continuous_count, 1);
  EXPECT_EQ(design_.continuous[0].range_status, 2);
  EXPECT_DOUBLE_EQ(design_.continuous[0].midpoint, 54.5);
  EXPECT_DOUBLE_EQ(design_.continuous[0].half_range, 44.5);
}

struct RangeCase {
  int32_t missing_level;
  bool keep_unusable;
  double x_midpoint, x_half_range, z_midpoint, z_half_range;
};

TEST_F(ClassLevelsTest, OnlyUsableObservationsWidenTheRangesUnlessUnusableOnesAreKept) {
  // continuous_ranges.csv: grp a, blank, b, b; x 1, 100, ., 3; z 10, 20, 30, -5.
  const RangeCase cases[] = {
      {0, false, 2, 1, 2.5, 7.5},         // rows 1 and 4
      {1, false, 50.5, 49.5, 7.5, 12.5},  // the blank group is a level: rows 1, 2 and 4
      {0, true, 50.5, 49.5, 12.5, 17.5},  // every row, its missing values left out
  };
  for (const RangeCase& c : cases) {
    ASSERT_EQ(levelize("continuous_ranges", {"grp"}, "grp x z", [&](ClassVariable& v) {
      v.missing_level = c.missing_level;
      if (c.keep_unusable) design_.pass_options |= kPassKeepUnusable;
    }), 0);
    ASSERT_EQ(design_.continuous_count, 2);
    const ClassVariable& x = design_.continuous[0];
    const ClassVariable& z = design_.continuous[1];
    const double got[] = {x.midpoint, x.half_range, z.midpoint, z.half_range};
    const double wanted[] = {c.x_midpoint, c.x_half_range, c.z_midpoint, c.z_half_range};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(got[k], wanted[k]) << c.missing_level << c.keep_unusable << k;
  }
}

// A pass without CLASS variables leaves the level look-ups out for each
// observation; its ranges are those of a pass whose CLASS variable drops no
// observation (the blank group a level of its own).
TEST_F(ClassLevelsTest, RangesWithoutClassVariablesEqualThoseOfAClassVariableThatDropsNone) {
  std::vector<double> ranges[2];
  for (const bool with_class : {true, false}) {
    ASSERT_EQ(levelize("continuous_ranges", with_class ? Names{"grp"} : Names{}, with_class ? "grp x z" : "x z",
                       [](ClassVariable& v) { v.missing_level = 1; }),
              0);
    ASSERT_EQ(design_.class_count, with_class ? 1 : 0);
    ASSERT_EQ(design_.continuous_count, 2);
    for (int k = 0; k < 2; ++k)
      ranges[with_class].insert(ranges[with_class].end(),
                                {design_.continuous[k].midpoint, design_.continuous[k].half_range});
  }
  // Rows 1, 2 and 4 (row 3 has no x): x 1, 100, 3; z 10, 20, -5.
  EXPECT_EQ(ranges[1], (std::vector<double>{50.5, 49.5, 7.5, 12.5}));
  EXPECT_EQ(ranges[0], ranges[1]);
}

struct MissingCase {
  int32_t group_missing;
  int32_t dose_missing;
  Names group;
  Names dose;
};

TEST_F(ClassLevelsTest, MissingValuesAreLeftOutOrKeptAsMissingSays) {
  // Row 6 has no y and never counts; row 2 has no grp, row 3 no dose.
  const MissingCase cases[] = {
      {0, 0, {"a", "b"}, {"1", "2"}},
      {1, 0, {"", "a", "b"}, {"1", "2"}},
      {0, 1, {"a", "b"}, {".", "1", "2"}},
      {1, 1, {"", "a", "b"}, {".", "1", "2"}},
  };
  for (const MissingCase& c : cases) {
    ASSERT_EQ(levelize("class_missing", {"grp", "dose"}, "grp dose y", [&](ClassVariable& v) {
      v.missing_level = v.variable->type == kVariableCharacter ? c.group_missing : c.dose_missing;
    }), 0);
    EXPECT_EQ(levels(0), c.group) << c.group_missing << c.dose_missing;
    EXPECT_EQ(levels(1), c.dose) << c.group_missing << c.dose_missing;
    EXPECT_DOUBLE_EQ(design_.continuous[0].midpoint, 3.5);
  }
  EXPECT_TRUE(is_missing(variable(1).raw_values[0].number));
}

TEST_F(ClassLevelsTest, TheValueSetterAveragesWeightsAndReadsOnlyWhatItIsAsked) {
  // class_missing.csv: dose 1, 2, ., 2, 1, 3 and y 1.5, 2.5, 3.5, 4.5, 5.5, .
  ASSERT_EQ(levelize("class_missing", {"grp"}, "grp y", order(kOrderUnset), kDesignFullRank, [&] {
    DataSetHandle* input = input_.handle;
    VariableRef weights[2]{};
    const char* names[2] = {"dose", "y"};
    for (int i = 0; i < 2; ++i) {
      int32_t number = 0;
      EXPECT_GE(host_find_variable(input, names[i], static_cast<int32_t>(std::strlen(names[i])), &number, 0), 0);
      EXPECT_GE(host_get_variable(input, number, &weights[i].variable), 0);
    }
    DesignInput in{};
    in.handle = input;
    in.pool = design_global_pool();
    DesignContext c{};
    c.input = &in;
    c.design = &design_;
    c.weights = weights;
    c.weight_count = 2;
    install_default_closures(&c);
    context_rewind(&c, nullptr, nullptr);
    std::vector<double> means, ys;
    double w = 0, f = -7, z[1] = {0};
    while (context_next_observation(&c, nullptr, nullptr) != 0) {
      context_set_values(&c)(&c, "wzqf", &w, z, &f);  // 'q' is no letter and takes no argument
      means.push_back(w);
      ys.push_back(z[0]);
      // 'v' shows the continuous values where the setter holds them: those 'z' copies.
      const double* view = nullptr;
      double w_again = 0;
      context_set_values(&c)(&c, "vw", &view, &w_again);
      ASSERT_NE(view, nullptr);
      EXPECT_EQ(std::memcmp(view, z, sizeof z), 0);
      EXPECT_EQ(std::memcmp(&w_again, &w, sizeof w), 0);
    }
    ASSERT_EQ(means.size(), 6u);
    EXPECT_EQ(means[0], 1.25);
    EXPECT_EQ(means[3], 3.25);
    EXPECT_EQ(missing_kind(means[2]), kMissingOrdinary);
    EXPECT_EQ(missing_kind(means[5]), kMissingOrdinary);
    EXPECT_EQ(ys[0], 1.5);
    EXPECT_EQ(ys[4], 5.5);
    EXPECT_EQ(f, -7);  // without a FREQ variable 'f' is left alone
  }), 0);
}

// The level pass takes the FREQ value in the same call as the other values:
// under ORDER=FREQ DESCENDING the level with the smaller FREQ sum comes
// first. class_missing.csv with FREQ=dose: a has rows 1 and 4 (1 + 2 = 3),
// b rows 3 and 5 (a missing FREQ counts 0, then 1); row 2 has no grp and
// row 6 no y. Without FREQ both would count 2.
TEST_F(ClassLevelsTest, TheLevelPassWeighsEachLevelByItsFrequencies) {
  VariableRef dose{};
  ASSERT_EQ(levelize("class_missing", {"grp"}, "grp y", [&](ClassVariable& v) {
    v.order = kOrderFrequency;
    v.descending = 1;
    int32_t number = 0;
    EXPECT_GE(host_find_variable(input_.handle, "dose", 4, &number, 0), 0);
    EXPECT_GE(host_get_variable(input_.handle, number, &dose.variable), 0);
    design_.freq = &dose;
    context_.freq = &dose;
  }), kLevelsCollected);
  EXPECT_EQ(levels(0), (Names{"b", "a"}));
}

// The single-threaded level pass over a design context calls the
// context's closures straight; the pass's own closures (the road of the
// threaded pass) give the same levels, weight counts, raw values and
// ranges. class_missing.csv with FREQ=dose and a WEIGHT variable on the
// context, the character grp and the numeric dose as CLASS variables, y
// continuous, and a hook that drops every other observation.
struct PassResult {
  std::vector<std::string> levels;  // per variable: text, weight count, order, raw value
  std::vector<double> minimum, maximum;
  bool operator==(const PassResult&) const = default;
};

int32_t drop_every_other(int32_t*, int64_t, DesignContext*) { return ++hook_calls % 2; }

PassResult run_pass(DesignContext& context, DesignModel& design, bool through_own_closures) {
  LevelizationPass* pass = create_levelization_pass(context.input->handle, &design);
  read_pass_through_context(pass, &context);
  if (through_own_closures) pass->context = nullptr;
  hook_calls = 0;
  PassResult result;
  EXPECT_EQ(run_level_pass(context.input->handle, pass, &design), 0);
  for (int32_t j = 0; j < design.class_count; ++j) {
    const bool numeric = design.classes[j].variable->type == kVariableNumeric;
    for (TreeNode* n = ZTREORD(pass->level_trees[j]); n != nullptr; n = ZTREORD(pass->level_trees[j])) {
      const auto* level = reinterpret_cast<const LevelNode*>(n);
      result.levels.push_back(std::to_string(j) + " " + std::string(level->formatted, level->formatted_length) + " " +
                              std::to_string(level->weight_count) + " " + std::to_string(level->first_key) + " " +
                              (numeric ? std::to_string(level->raw.number)
                                       : std::string(level->raw.text, static_cast<size_t>(level->raw_length))));
    }
  }
  result.minimum.assign(pass->minimum, pass->minimum + design.continuous_count);
  result.maximum.assign(pass->maximum, pass->maximum + design.continuous_count);
  release_levelization_pass(pass);
  return result;
}

TEST_F(ClassLevelsTest, TheLevelPassGivesTheSameLevelsAndRangesThroughItsOwnClosures) {
  VariableRef dose{}, weight{};
  PassResult straight, own;
  ASSERT_EQ(levelize("class_missing", {"grp", "dose"}, "grp dose y",
                     [&](ClassVariable&) {
                       if (context_.observation_hook != nullptr) return;
                       wrap_closure(reinterpret_cast<void*>(&drop_every_other), &context_.observation_hook);
                       int32_t number = 0;
                       EXPECT_GE(host_find_variable(input_.handle, "dose", 4, &number, 0), 0);
                       EXPECT_GE(host_get_variable(input_.handle, number, &dose.variable), 0);
                       EXPECT_GE(host_find_variable(input_.handle, "y", 1, &number, 0), 0);
                       EXPECT_GE(host_get_variable(input_.handle, number, &weight.variable), 0);
                       design_.freq = context_.freq = &dose;
                       context_.weights = &weight;
                     },
                     kDesignFullRank,
                     [&] {
                       straight = run_pass(context_, design_, false);
                       own = run_pass(context_, design_, true);
                     }),
            kLevelsCollected);
  // The hook keeps the 1st, 3rd and 5th observations; the 3rd has no dose
  // and is not usable. Left: a with dose 1 and y 1.5, b with dose 1 and y
  // 5.5, each of FREQ 1.
  EXPECT_EQ(straight.levels, (std::vector<std::string>{"0 a 1 0 a", "0 b 1 1 b", "1 1 2 0 1.000000"}));
  EXPECT_EQ(straight.minimum, (std::vector<double>{1.5}));
  EXPECT_EQ(straight.maximum, (std::vector<double>{5.5}));
  EXPECT_EQ(own, straight);
}

// The threaded level pass, under its test switch, against the
// single-threaded one on a generated input large enough for several
// batches per worker: the same levels in the same order with the same raw
// values and references, the same ranges and the same messages, whatever
// THREADS and CPUCOUNT say. Narrow level widths make several raw values
// share a level, so the representative raw value (the smallest) matters;
// ORDER=INTERNAL sorts by it, ORDER=DATA by first appearance, ORDER=FREQ
// by the weight counts the workers add up.
struct LevelSnapshot {
  std::vector<Names> texts;
  std::vector<std::vector<double>> raw_numbers;
  std::vector<Names> raw_texts;
  std::vector<int32_t> references;
  std::vector<double> ranges;
  std::vector<std::string> messages;

  bool operator==(const LevelSnapshot&) const = default;
};

class ThreadedLevelsTest : public ClassLevelsTest {
 protected:
  ThreadedLevelsTest() { host_.data_sets().library().set_work_folder(work_.path()); }

  // 20,000 observations: g numeric with 4,000 raw values on fewer levels
  // of width 4; s character with 60 raw texts on 6 levels of width 3 and a
  // blank now and then (the observation is dropped); h numeric with 13
  // levels of unequal counts; k character with 300 levels in an order of
  // first appearance unlike their sorted order; x continuous with a missing
  // value now and then.
  static std::string generated_input(int32_t rows) {
    std::string csv = "g,s,h,k,x\n";
    char line[96];
    for (int32_t i = 0; i < rows; ++i) {
      const int32_t a = static_cast<int32_t>((static_cast<int64_t>(i) * 7919) % 4000);
      char s[8] = "";
      if (i % 97 != 5) std::snprintf(s, sizeof s, "%cbc%d", 'a' + i % 6, i % 10);
      char x[16] = ".";
      if (i % 101 != 7) std::snprintf(x, sizeof x, "%d", i % 1000 - 500);
      std::snprintf(line, sizeof line, "%d.%03d,%s,%d,k%d,%s\n", 1 + a / 100, a % 100, s, (i * i) % 13,
                    (i * 131) % 300, x);
      csv += line;
    }
    return csv;
  }

  void set_threads(bool on, int32_t cpus) {
    host_.options().set(on ? "THREADS" : "NOTHREADS", "");
    host_.options().set("CPUCOUNT", std::to_string(cpus));
  }

  // Levelizes g, s, h, k with x, under the switch or not; the allocations
  // the step made tell whether workers were set up.
  LevelSnapshot levelize_generated(bool threaded, int64_t* allocations = nullptr, const rt::FaultPlan& plan = {}) {
    host_.symbols().set_switch("_testthreadzlev", threaded ? 1 : 0);
    host_.messages().clear();
    host_.tables().arm_faults(plan);
    const Names classes{"g", "s", "h", "k"};
    const bool injected = plan.failing_allocation != 0 || plan.failing_call != 0;
    const auto options = [](ClassVariable& c) {
      if (c.variable->name[0] == 'g' || c.variable->name[0] == 's') {
        c.level_width = c.variable->name[0] == 'g' ? 4 : 3;
        c.order = kOrderInternal;
      }
      if (c.variable->name[0] == 'h') c.order = kOrderFrequency;
      if (c.variable->name[0] == 'k') c.order = kOrderData;
    };
    const int32_t result = levelize("generated", classes, "g s h k x", options, kDesignFullRank, {}, !injected);
    if (allocations != nullptr) *allocations = host_.tables().faults().allocations_counted();
    host_.tables().disarm_faults();
    LevelSnapshot snapshot;
    if (!injected) {
      EXPECT_EQ(result, 0);
    }
    if (result != 0) return snapshot;
    for (int32_t j = 0; j < design_.class_count; ++j) {
      const ClassVariable& c = design_.classes[j];
      snapshot.texts.push_back(levels(j));
      snapshot.references.push_back(c.reference);
      std::vector<double> numbers;
      Names texts;
      for (int32_t i = 0; i < c.level_count; ++i) {
        numbers.push_back(c.raw_values[i].number);
        texts.emplace_back(c.raw_values[i].text != nullptr ? std::string(c.raw_values[i].text, c.raw_values[i].length)
                                                          : std::string());
      }
      snapshot.raw_numbers.push_back(numbers);
      snapshot.raw_texts.push_back(texts);
    }
    const ClassVariable& x = design_.continuous[0];
    snapshot.ranges = {static_cast<double>(x.range_status), x.midpoint, x.half_range};
    for (const rt::MessageRecord& m : host_.messages().messages())
      snapshot.messages.push_back(std::to_string(m.catalogue) + "/" + std::to_string(m.number));
    return snapshot;
  }

  ScratchFolder work_;
};

// The general switch and the levelization's own: 1 on, 0 off, -1 neither;
// of two that are set the larger wins; a missing value is not set.
TEST_F(ThreadedLevelsTest, TheTestSwitchesOfTheLevelization) {
  struct Case {
    std::optional<double> general;
    std::optional<double> component;
    int32_t expected;
  };
  const std::optional<double> unset;
  for (const Case& c : {Case{unset, unset, -1}, Case{1, 0, 1}, Case{0, 1, 1}, Case{unset, 0, 0}, Case{0, unset, 0},
                        Case{make_missing_value(0), unset, -1}, Case{unset, make_missing_value(0), -1}}) {
    host_.symbols().clear_switch("_testthread");
    host_.symbols().clear_switch("_testthreadzlev");
    if (c.general) host_.symbols().set_switch("_testthread", *c.general);
    if (c.component) host_.symbols().set_switch("_testthreadzlev", *c.component);
    int32_t result = 2;
    EXPECT_EQ(run_step([&] { result = read_test_switch("zlev", 4); }), 0);
    EXPECT_EQ(result, c.expected) << c.general.value_or(-9) << " " << c.component.value_or(-9);
  }
}

// The format pool formats a raw value as the data set's formatted read of
// the same width gives it, in each worker's own slot.
TEST_F(ThreadedLevelsTest, TheFormatPoolFormatsRawValuesAsTheFormattedReadDoes) {
  host_.data_sets().library().set_work_folder(test_data_path(""));
  run_step([&] {
    std::string error;
    DataSetHandle* input = host_.data_sets().open_input("veteran", &error);
    ASSERT_NE(input, nullptr) << error;
    int32_t numbers[2] = {0, 0};
    ASSERT_GE(host_find_variable(input, "trt", 3, &numbers[0], 0), 0);
    ASSERT_GE(host_find_variable(input, "celltype", 8, &numbers[1], 0), 0);
    const int32_t types[2] = {kVariableNumeric, kVariableCharacter};
    const int32_t widths[2] = {12, 5};
    int32_t code = -1;
    EXPECT_EQ(create_format_pool(input, numbers, types, widths, 0, 2, &code), nullptr);
    EXPECT_EQ(code, kFormatPoolBadArguments);
    FormatPool* pool = create_format_pool(input, numbers, types, widths, 2, 2, &code);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(code, kFormatPoolDone);
    FormatSlot* slot = &pool->slots[1];
    slot->raw_number = 2;
    ASSERT_EQ(format_level_value(slot, 0), kFormatDone);
    EXPECT_EQ(std::string(slot->output, static_cast<size_t>(slot->output_length)), "2           ");
    slot->raw_text = "smallcell";
    slot->raw_length = 9;
    ASSERT_EQ(format_level_value(slot, 1), kFormatDone);
    EXPECT_EQ(std::string(slot->output, static_cast<size_t>(slot->output_length)), "small");
    for (const int32_t outside : {-1, 2}) EXPECT_EQ(format_level_value(slot, outside), kFormatBadIndex);
    EXPECT_EQ(std::string(slot->output, static_cast<size_t>(slot->output_length)), "small");
    release_format_pool(&pool);
    EXPECT_EQ(pool, nullptr);
    EXPECT_EQ(host_.extensions().live_formats(), 0u);
  });
}

// A worker that cannot have a node ends, says so, and the levels come from
// the single-threaded pass as if nothing had failed; the design's code is
// at least 1012.
TEST_F(ThreadedLevelsTest, AWorkerFailureFallsBackToTheSingleThreadedPass) {
  work_.write("generated.csv", generated_input(2000));
  set_threads(true, 1);
  const LevelSnapshot serial = levelize_generated(false);
  int64_t allocations = 0;
  levelize_generated(true, &allocations);
  bool failed_worker = false;
  for (int64_t n = 1; n <= allocations && !failed_worker; ++n) {
    const LevelSnapshot fallen_back = levelize_generated(true, nullptr, rt::FaultPlan{rt::kEveryHostCall, 0, n});
    if (host_.messages().find(174, 56).empty()) continue;
    failed_worker = true;
    EXPECT_EQ(host_.messages().find(174, 66).size(), 1u);
    EXPECT_GE(design_.completion_code, kCodeSetupFailure);
    EXPECT_EQ(fallen_back.texts, serial.texts);
    EXPECT_EQ(fallen_back.raw_numbers, serial.raw_numbers);
    EXPECT_EQ(fallen_back.raw_texts, serial.raw_texts);
    EXPECT_EQ(fallen_back.ranges, serial.ranges);
  }
  EXPECT_TRUE(failed_worker) << "no refused allocation was a worker's";
}

TEST_F(ThreadedLevelsTest, ThreadedLevelsEqualSingleThreadedOnesUnderEveryThreadSetting) {
  work_.write("generated.csv", generated_input(20000));
  int64_t serial_allocations = 0;
  const LevelSnapshot serial = levelize_generated(false, &serial_allocations);
  ASSERT_LT(serial.texts[0].size(), 4000u);  // raw values share levels
  ASSERT_EQ(serial.texts[1].size(), 6u);
  EXPECT_EQ(serial.texts[3].front(), "k0");
  // Sorted by raw value, the first level of g holds the smallest value of
  // all, and of s the smallest text.
  EXPECT_EQ(serial.raw_numbers[0].front(), 1.0);
  EXPECT_EQ(serial.raw_texts[1].front(), "abc0");

  struct Setting {
    bool threads;
    int32_t cpus;
    bool workers;  // whether the pass may use workers
  };
  for (const Setting& setting : {Setting{true, 1, true}, Setting{true, 2, true}, Setting{true, 8, true},
                                 Setting{false, 8, false}}) {
    set_threads(setting.threads, setting.cpus);
    int64_t allocations = 0;
    const LevelSnapshot threaded = levelize_generated(true, &allocations);
    SCOPED_TRACE(std::to_string(setting.threads) + " " + std::to_string(setting.cpus));
    EXPECT_TRUE(threaded == serial);
    EXPECT_EQ(threaded.texts, serial.texts);
    EXPECT_EQ(threaded.raw_numbers, serial.raw_numbers);
    EXPECT_EQ(threaded.raw_texts, serial.raw_texts);
    EXPECT_EQ(threaded.messages, serial.messages);
    if (setting.workers)
      EXPECT_GT(allocations, serial_allocations) << "no workers were set up";
    else
      EXPECT_EQ(allocations, serial_allocations);
  }
}

}  // namespace

namespace {

// The level-combination pass of a less-than-full-rank design on workers,
// against the serial pass: every effect's combinations, in the same order,
// the same column counts and messages. Observations with a missing x are
// left out by both.
struct CombinationSnapshot {
  std::vector<std::vector<int32_t>> tables;
  int32_t columns = -1;
  std::vector<std::string> messages;

  bool operator==(const CombinationSnapshot&) const = default;
};

class ThreadedCombinationsTest : public ThreadedLevelsTest {
 protected:
  CombinationSnapshot combine(const char* data, const Names& classes, const std::string& effects, bool threaded,
                              int64_t* allocations = nullptr, const rt::FaultPlan& plan = {}) {
    host_.symbols().set_switch("_testthreadzlev", threaded ? 1 : 0);
    host_.messages().clear();
    const bool injected = plan.failing_allocation != 0 || plan.failing_call != 0;
    CombinationSnapshot snapshot;
    int32_t result = -1;
    levelize(data, classes, effects, [](ClassVariable&) {}, 0, [&] {
      // The levels are known: the levelization now reads for combinations.
      host_.tables().arm_faults(plan);
      result = levelize_design(&context_);
      if (allocations != nullptr) *allocations = host_.tables().faults().allocations_counted();
      host_.tables().disarm_faults();
    }, !injected);
    if (!injected) {
      EXPECT_EQ(result, 0);
    }
    if (result != 0) return snapshot;
    for (int32_t r = 0; r < design_.effect_count; ++r) {
      const ModelEffect& e = design_.effects[r];
      const int32_t* table = e.combinations;
      snapshot.tables.emplace_back(table, table + (table != nullptr ? e.class_count * e.combination_count : 0));
    }
    snapshot.columns = design_.column_count;
    for (const rt::MessageRecord& m : host_.messages().messages())
      snapshot.messages.push_back(std::to_string(m.catalogue) + "/" + std::to_string(m.number));
    return snapshot;
  }
  CombinationSnapshot combine_generated(bool threaded, int64_t* allocations = nullptr, const rt::FaultPlan& plan = {}) {
    return combine("generated", {"g", "s", "h", "k"}, "g*s h*k s(h) k*g*s x", threaded, allocations, plan);
  }
  // Text-index maps made so far: whether the combination pass could find
  // the levels in the level pass's caches.
  int64_t maps_made() { return host_.extensions().text_index_maps().maps_made(); }
};

TEST_F(ThreadedCombinationsTest, ThreadedCombinationsEqualSerialOnesUnderEveryThreadSetting) {
  // Each worker takes two batches at any size: a smaller input under the
  // sanitizers shares out the same way.
  work_.write("generated.csv", generated_input(kSanitizerBuild ? 5000 : 20000));
  int64_t serial_allocations = 0;
  const CombinationSnapshot serial = combine_generated(false, &serial_allocations);
  ASSERT_EQ(serial.tables.size(), 6u);  // intercept, g*s, h*k, s(h), k*g*s, x
  EXPECT_GT(serial.tables[4].size(), serial.tables[1].size());
  EXPECT_EQ(serial.tables[5].size(), 0u);
  // s(h): rows hold s then h, ascending by h first.
  const std::vector<int32_t>& nested = serial.tables[3];
  ASSERT_GE(nested.size(), 4u);
  EXPECT_LE(nested[1], nested[3]);

  struct Setting {
    bool threads;
    int32_t cpus;
  };
  for (const Setting& setting : {Setting{true, 1}, Setting{true, 2}, Setting{true, 8}, Setting{false, 8}}) {
    set_threads(setting.threads, setting.cpus);
    int64_t allocations = 0;
    const int64_t maps_before = maps_made();
    const CombinationSnapshot threaded = combine_generated(true, &allocations);
    SCOPED_TRACE(std::to_string(setting.threads) + " " + std::to_string(setting.cpus));
    EXPECT_TRUE(threaded == serial);
    EXPECT_EQ(threaded.columns, serial.columns);
    EXPECT_EQ(threaded.messages, serial.messages);
    if (setting.threads) {
      EXPECT_GT(allocations, serial_allocations) << "no workers were set up";
      // One map per CLASS variable indexed the kept caches.
      EXPECT_EQ(maps_made() - maps_before, 4);
    } else {
      EXPECT_EQ(allocations, serial_allocations);
      EXPECT_EQ(maps_made(), maps_before);
    }
  }
}

// Two levels whose texts are one once justified (" c" and "c" of a
// character variable): the serial pass's lookup finds one of them, the
// bisection's choice, which is not the first (level 0, " c"). The caches
// of such a variable are not indexed, and its values are looked up as the
// serial pass does.
TEST_F(ThreadedCombinationsTest, LevelsThatShareATextAreFoundAsTheSerialPassFindsThem) {
  const char* texts[] = {"\" c\"", "a", "b", "c", "d", "e", "f"};
  std::string csv = "t,x\n";
  for (int32_t i = 0; i < 700; ++i) csv += std::string(texts[i % 7]) + "," + std::to_string(i % 3) + "\n";
  work_.write("shared.csv", csv);
  const CombinationSnapshot serial = combine("shared", {"t", "x"}, "t*x", false);
  ASSERT_EQ(serial.tables.size(), 2u);
  set_threads(true, 2);
  const CombinationSnapshot threaded = combine("shared", {"t", "x"}, "t*x", true);
  EXPECT_EQ(threaded.tables, serial.tables);
  EXPECT_EQ(threaded.columns, serial.columns);
}


// The text-index maps that index the caches, failing in turn: the extension
// is not there, a map cannot be made, a text cannot be filed, a lookup
// fails. The caches are then given up and the combinations are read
// serially, the same as without threads.
enum class MapFault { kNoExtension, kNoMap, kAddFails, kFindFails };
MapFault map_fault = MapFault::kNoExtension;
HostExtension* (*host_load_extension)(KernelServices*, const char16_t*, int64_t, int64_t) = nullptr;
constexpr HostStatus kMapCallFailed = make_status(true, kTextIndexFacility, 9);

HostStatus add_text(TextIndexMap*, const int32_t*, const char*, int64_t) {
  return map_fault == MapFault::kAddFails ? kMapCallFailed : kStatusOk;
}
HostStatus find_text(TextIndexMap*, const char*, int64_t, const int32_t**) { return kMapCallFailed; }
void destroy_map(TextIndexMap*) {}
TextIndexMap failing_map{&add_text, &find_text, &destroy_map};
TextIndexMap* create_map(TextIndexExtension*, const TextIndexMapParameters*) {
  return map_fault == MapFault::kNoMap ? nullptr : &failing_map;
}
void release_maps(TextIndexExtension*) {}
TextIndexExtension failing_maps{nullptr, nullptr, &release_maps, &create_map};

HostExtension* load_with_failing_maps(KernelServices* ks, const char16_t* name, int64_t length, int64_t zero) {
  if (std::u16string_view(name, static_cast<size_t>(length)) != u"kqeaa") return host_load_extension(ks, name, length, zero);
  return map_fault == MapFault::kNoExtension ? nullptr : reinterpret_cast<HostExtension*>(&failing_maps);
}

TEST_F(ThreadedCombinationsTest, WithoutUsableTextMapsTheCombinationsAreReadSerially) {
  work_.write("generated.csv", generated_input(kSanitizerBuild ? 1000 : 3000));
  const CombinationSnapshot serial = combine_generated(false);
  set_threads(true, 2);
  KernelServices* ks = host_.kernel_services();
  host_load_extension = ks->load_extension;
  ks->load_extension = &load_with_failing_maps;
  for (const MapFault fault : {MapFault::kNoExtension, MapFault::kNoMap, MapFault::kAddFails, MapFault::kFindFails}) {
    SCOPED_TRACE(static_cast<int>(fault));
    map_fault = fault;
    const CombinationSnapshot threaded = combine_generated(true);
    EXPECT_EQ(threaded.tables, serial.tables);
    EXPECT_EQ(threaded.columns, serial.columns);
    EXPECT_EQ(threaded.messages, serial.messages);
  }
  ks->load_extension = host_load_extension;
}

// A combination worker that cannot have a node ends, says so (174/66 and
// 174/56, the design's code at least 1012), and the tables come from the
// serial read as if nothing had failed.
TEST_F(ThreadedCombinationsTest, AWorkerFailureFallsBackToTheSerialRead) {
  work_.write("generated.csv", generated_input(kSanitizerBuild ? 1000 : 3000));
  const CombinationSnapshot serial = combine_generated(false);
  set_threads(true, 1);
  int64_t allocations = 0;
  combine_generated(true, &allocations);
  bool failed_worker = false;
  for (int64_t n = 1; n <= allocations && !failed_worker; ++n) {
    const CombinationSnapshot fallen_back = combine_generated(true, nullptr, rt::FaultPlan{rt::kEveryHostCall, 0, n});
    if (host_.messages().find(174, 56).empty()) continue;
    failed_worker = true;
    EXPECT_EQ(host_.messages().find(174, 66).size(), 1u);
    EXPECT_GE(design_.completion_code, kCodeSetupFailure);
    EXPECT_EQ(fallen_back.tables, serial.tables);
    EXPECT_EQ(fallen_back.columns, serial.columns);
  }
  EXPECT_TRUE(failed_worker) << "no refused allocation was a worker's";
}

}  // namespace
