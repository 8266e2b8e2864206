// The validity of observations and the rows of observations that cannot
// give a full row: missing continuous values, values that are not CLASS
// levels, level combinations absent from a less-than-full-rank design, and
// the levelization's results when the data give no design.
#include <bit>
#include <cmath>

#include <gtest/gtest.h>

#include "design/constructed/observation_values.h"
#include "design/levels/levelize_design.h"
#include "design/rows/design_rows.h"
#include "design/rows/level_combination_search.h"
#include "design_fixture.h"
#include "host/host_entries.h"
#include "host/number_routines.h"
#include "host_services.h"
#include "missing_values.h"

namespace {

const double kMissingValue = make_missing_value(kMissingOrdinary);

// Comparing bits accepts this one pattern and no other NaN. Comparing doubles would not do, as a
// NaN is unequal even to itself.
bool is_d1_missing(double x) { return std::bit_cast<uint64_t>(x) == kMissingD1Bits; }

// A restart the host refuses; a read that fails after `reads_left` reads.
HostStatus refuse_restart(DataSetHandle*, int32_t, int64_t, int64_t) { return make_status(true, 0x3f, 0x2e); }
// The host calls plain function pointers, which carry no state, so the replacement read finds the
// real routines and its counter in these globals. Both must be set before it is installed.
DataSetRoutines* real_routines = nullptr;
int32_t reads_left = 0;
// The counter is tested before it is lowered: with 5, five reads go through and the sixth fails.
// After that it is negative and reads succeed again, so each failure needs a new count.
HostStatus read_until_failure(ReadRequest* request) {
  return reads_left-- == 0 ? make_status(true, 0x3f, 0x2e) : real_routines->read_next(request);
}

// The helpers below pass one continuous value and two CLASS levels, so they suit designs made of
// x, a and b.
class DesignRowsTest : public DesignFixture {
 protected:

  // x, a, b and a*b; a and b with the last level as reference.
  DesignModel* levelize_model(bool full_rank) {
    // At full rank the nine columns are x at 0, a at 1 and 2, b at 3 and 4, and a*b at 5 to 8.
    // Otherwise a and b keep three columns each, at 1 to 3 and 4 to 6, and a*b starts at 7 with
    // one column for each observed combination.
    DesignSpec spec;
    spec.continuous = {"x"};
    spec.classes = {{"a"}, {"b"}};
    spec.effects = {"x", "a", "b", "a*b"};
    spec.full_rank = full_rank;
    DesignModel* d = make_design(spec);
    EXPECT_EQ(levelize(), kLevelizeDone);
    return d;
  }

  // Levels are passed as indexes from 0, not as their texts. The row starts out filled with 7.0, a
  // value the expected rows do not contain, so a column left unwritten shows.
  std::vector<double> row(double x, int32_t a, int32_t b) {
    std::vector<double> out(static_cast<size_t>(context_.design->column_count), 7.0);
    const double values[] = {x};
    const int32_t levels[] = {a, b};
    compute_design_row(&context_, values, levels, out.data());
    return out;
  }

  // The row is filled with 7.0 again on each call, which lets a test prove that a refused row
  // wrote nothing.
  int32_t validated(double x, int32_t a, int32_t b, std::vector<double>* out) {
    out->assign(static_cast<size_t>(context_.design->column_count), 7.0);
    const double values[] = {x};
    const int32_t levels[] = {a, b};
    return compute_design_row_validated(&context_, values, levels, out->data());
  }
};

TEST_F(DesignRowsTest, ValidatedRowsRefuseWhatCannotGiveARowAndWriteNothing) {
  in_step([&] {
    open("design_levels");
    levelize_model(true);
    std::vector<double> out;
    // a=q (1), b=2 (1): x | ap aq | b1 b2 | a*b
    EXPECT_EQ(validated(2.5, 1, 1, &out), 0);
    EXPECT_EQ(out, (std::vector<double>{2.5, 0, 1, 0, 1, 0, 0, 0, 1}));
    struct Case {
      double x;
      int32_t a;
      int32_t b;
      int32_t mask;
    };
    // The cases are a missing x, an unknown level of a, and level 3 of b, which is one past its
    // last index 2. Each refusal combines the general bit for no row with the bit for its cause.
    for (Case c : {Case{kMissingValue, 1, 1, kMaskNoDesignRow | kMaskNumericMissing},
                   Case{1.0, -1, 1, kMaskNoDesignRow | kMaskLevelAbsent},
                   Case{1.0, 0, 3, kMaskNoDesignRow | kMaskLevelAbsent}}) {
      EXPECT_EQ(validated(c.x, c.a, c.b, &out), c.mask);
      EXPECT_EQ(out, std::vector<double>(9, 7.0));
    }
  });
}

TEST_F(DesignRowsTest, UncheckedRowsMarkTheColumnsTheyCannotComputeAsMissing) {
  in_step([&] {
    open("design_levels");
    levelize_model(true);
    // A missing x: only the x column is missing.
    std::vector<double> r = row(kMissingValue, 0, 0);
    EXPECT_TRUE(is_d1_missing(r[0]));
    EXPECT_EQ(std::vector<double>(r.begin() + 1, r.end()), (std::vector<double>{1, 0, 1, 0, 1, 0, 0, 0}));
    // An unknown level of a: the columns of a and a*b are missing, b's are not.
    r = row(1.0, -1, 0);
    EXPECT_EQ(r[0], 1.0);
    // Columns 1 and 2 belong to a, and 5 to 8 to a*b, which inherits the unknown level. Columns 3
    // and 4 are b's and keep their values.
    for (int j : {1, 2, 5, 6, 7, 8}) EXPECT_TRUE(is_d1_missing(r[static_cast<size_t>(j)])) << j;
    EXPECT_EQ(r[3], 1.0);
    EXPECT_EQ(r[4], 0.0);
  });
}

TEST_F(DesignRowsTest, OneEffectsColumnsComeFromItsWorkRecordAlone) {
  in_step([&] {
    open("design_levels");
    DesignModel* d = levelize_model(true);
    row(2.0, 0, 1);  // the work records of a=p, b=2, x=2
    std::vector<double> out(9, 7.0);
    // Effect 3 owns columns 5 to 8 and leaves the rest at 7. For a=p and b=2 its second column,
    // ap:b2, is 1, which is index 6 of the row.
    build_effect_columns(&context_, 3, out.data());  // a*b: ap:b1 ap:b2 aq:b1 aq:b2
    EXPECT_EQ(out, (std::vector<double>{7, 7, 7, 7, 7, 0, 1, 0, 0}));
    // The row was computed with x = 2, so a 3 in the x column can come only from the altered work
    // record and not from the values.
    d->effect_work[0].continuous_product = 3.0;
    build_effect_columns(&context_, 0, out.data());
    EXPECT_EQ(out[0], 3.0);
  });
}

TEST_F(DesignRowsTest, AnAbsentLevelCombinationIsNeverASilentZeroRow) {
  in_step([&] {
    open("design_levels");
    DesignModel* d = levelize_model(false);
    // a=r, b=3 never occurs: a*b has 8 observed combinations.
    const int32_t absent[] = {2, 2};
    // The search reports failure by returning the number of combinations, here 8, which is one
    // past the last valid index. A caller has to compare before indexing with it.
    EXPECT_EQ(find_level_combination(&d->effects[3], absent), 8);
    const int32_t present[] = {2, 1};
    // Combinations are ordered by a, then b. With p and q complete they fill 0 to 5, r with 1 is
    // 6, and r with 2 is 7.
    EXPECT_EQ(find_level_combination(&d->effects[3], present), 7);

    std::vector<double> out;
    // Each level is known by itself, so the bit set is the one for the effect and not the one for
    // an absent level.
    EXPECT_EQ(validated(1.0, 2, 2, &out), kMaskNoDesignRow | kMaskEffectProblem);
    EXPECT_EQ(out, std::vector<double>(static_cast<size_t>(d->column_count), 7.0));

    const std::vector<double> r = row(1.0, 2, 2);
    const ModelEffect& ab = d->effects[3];
    // Where no column of a*b matches, all of them are marked missing. A row of zeros would look
    // like a valid result.
    for (int32_t j = 0; j < ab.column_count; ++j)
      EXPECT_TRUE(is_d1_missing(r[static_cast<size_t>(ab.first_column + j)]));
    // The effects that do not involve the combination keep their values: x at 0, a=r at 3 and b=3
    // at 6.
    EXPECT_EQ(r[0], 1.0);
    EXPECT_EQ(r[3], 1.0);  // a=r
    EXPECT_EQ(r[6], 1.0);  // b=3
  });
}

TEST_F(DesignRowsTest, ObservationValuesJudgeEveryObservation) {
  in_step([&] {
    open_text(
        "a,b,x,y,w\n"
        "p,1,0.5,1,1\n"
        "q,2,.,2,1\n"
        ",1,1,3,1\n"
        "r,2,2,.,1\n"
        "p,2,1.5,4,0\n"
        "q,1,3,5,2\n");
    // This must come before the response and the weight are set, because make_design resets the
    // context and would drop them. Their unusable values therefore play no part in finding the
    // levels.
    levelize_model(true);
    // The response and the weight, read from here on.
    VariableRef response{};
    VariableRef weight{};
    int32_t number = 0;
    EXPECT_GE(host_find_variable(data_, "y", 1, &number, 0), 0);
    EXPECT_GE(host_get_variable(data_, number, &response.variable), 0);
    EXPECT_GE(host_find_variable(data_, "w", 1, &number, 0), 0);
    EXPECT_GE(host_get_variable(data_, number, &weight.variable), 0);
    context_.responses = &response;
    context_.response_count = 1;
    context_.weights = &weight;
    // Whatever levelization left in these lists dates from before the response and the weight
    // joined the context, so both are cleared before the rewind.
    context_.input->plain_list = context_.input->formatted_list = nullptr;
    std::vector<int32_t> masks;
    double y = 0;
    double w = 0;
    context_rewind(&context_, nullptr, nullptr);
    while (context_next_observation(&context_, nullptr, nullptr) != 0)
      masks.push_back(load_observation_values(&context_, &y, &w, nullptr));
    // The second observation lacks x and the third lacks a, so neither gives a design row. The
    // fourth has no response and the fifth a zero weight, but their masks lack kMaskNoDesignRow
    // because x, a and b are all usable.
    EXPECT_EQ(masks, (std::vector<int32_t>{0, kMaskNoDesignRow | kMaskNumericMissing | kMaskEffectProblem,
                                           kMaskNoDesignRow | kMaskLevelAbsent | kMaskEffectProblem,
                                           kMaskResponseMissing, kMaskUnusableWeight, 0}));
  });
}

// Without CLASS variables both parameterizations must give the same three columns, and the levels
// argument may be null.
TEST_F(DesignRowsTest, DesignsOfContinuousEffectsAloneGiveTheirProductsOrTheMissingValue) {
  for (const bool full_rank : {true, false}) {
    in_step([&] {
      open_text("x,z\n1,2\n");
      DesignSpec spec;
      spec.continuous = {"x", "z"};
      spec.effects = {"x", "z", "x*z"};
      spec.full_rank = full_rank;
      DesignModel* d = make_design(spec);
      ASSERT_EQ(levelize(), kLevelizeDone);
      ASSERT_EQ(d->column_count, 3);
      // Each factor is finite, but the product 1e400 exceeds the largest double, about 1.8e308.
      const double huge = 1e200;
      struct Case {
        double x;
        double z;
        int32_t mask;                  // of the checked row, which writes nothing unless 0
        std::vector<double> unchecked;  // NaN stands for the missing value
      };
      const double m = std::nan("");
      // In the second case -0.5 times 0 is -0.0, which equals 0 as a number. Only the comparison
      // of bits below can tell the two apart.
      for (const Case& c : {Case{2, 3, 0, {2, 3, 6}},
                            Case{-0.5, 0, 0, {-0.5, 0, -0.0}},
                            Case{2, kMissingValue, kMaskNoDesignRow | kMaskNumericMissing, {2, m, m}},
                            // A product that overflows is missing too.
                            Case{huge, huge, kMaskNoDesignRow | kMaskNumericMissing, {huge, huge, m}}}) {
        const double values[] = {c.x, c.z};
        std::vector<double> out(3, 7.0);
        EXPECT_EQ(compute_design_row_validated(&context_, values, nullptr, out.data()), c.mask) << c.x;
        if (c.mask != 0) {
          EXPECT_EQ(out, std::vector<double>(3, 7.0));
        }
        std::vector<double> unchecked(3, 7.0);
        compute_design_row(&context_, values, nullptr, unchecked.data());
        for (size_t j = 0; j < 3; ++j) {
          // The NaN in the table is a mark for the test and not the expected bit pattern, so such
          // columns are checked for the missing value instead.
          if (std::isnan(c.unchecked[j])) {
            EXPECT_TRUE(is_d1_missing(unchecked[j])) << c.x << " column " << j;
            continue;
          }
          EXPECT_EQ(std::bit_cast<uint64_t>(unchecked[j]), std::bit_cast<uint64_t>(c.unchecked[j])) << j;
          if (c.mask == 0) {
            EXPECT_EQ(std::bit_cast<uint64_t>(out[j]), std::bit_cast<uint64_t>(c.unchecked[j])) << j;
          }
        }
      }
    });
  }
}

// A row equals the values when effect k is continuous variable k by itself. Leaving out a later
// variable keeps this true. A changed order, a product or a CLASS effect breaks it.
TEST_F(DesignRowsTest, OnlySingleVariablesInTheirOwnColumnsMakeRowsThatAreTheValues) {
  struct Case {
    std::vector<std::string> continuous;
    std::vector<ClassSpec> classes;
    std::vector<std::string> effects;
    bool are_values;
  };
  for (const Case& c : {Case{{"x", "z"}, {}, {"x", "z"}, true},
                        Case{{"x", "z"}, {}, {"x"}, true},
                        Case{{"x", "z"}, {}, {"z", "x"}, false},
                        Case{{"x", "z"}, {}, {"x", "x*z"}, false},
                        Case{{"x"}, {{"a"}}, {"x", "a"}, false}}) {
    in_step([&] {
      open_text("x,z,a\n1,2,p\n3,4,q\n");
      DesignSpec spec;
      spec.continuous = c.continuous;
      spec.classes = c.classes;
      spec.effects = c.effects;
      make_design(spec);
      ASSERT_EQ(levelize(), kLevelizeDone);
      EXPECT_EQ(rows_are_continuous_values(&context_), c.are_values) << c.effects.back();
      // This return leaves only the body of the current step, and the loop goes on with the next
      // case.
      if (!c.are_values) return;
      // Such rows are the values as given.
      const double values[] = {-0.0, 2.5e-310};
      const int32_t columns = context_.design->column_count;
      std::vector<double> out(static_cast<size_t>(columns), 7.0);
      ASSERT_EQ(compute_design_row_validated(&context_, values, nullptr, out.data()), 0);
      for (int32_t j = 0; j < columns; ++j)
        EXPECT_EQ(std::bit_cast<uint64_t>(out[static_cast<size_t>(j)]), std::bit_cast<uint64_t>(values[j])) << j;
    });
  }
}

TEST_F(DesignRowsTest, ContinuousValuesAreCentredAndScaledUnlessKeptAsRead) {
  in_step([&] {
    open("design_levels");
    DesignSpec spec;
    spec.continuous = {"x"};
    spec.effects = {"x"};
    // Leaving out kDesignNotRescaled is what turns the scaling on, in contrast to the spec's
    // default flags.
    spec.flags = kDesignCallerNames;
    make_design(spec);
    ASSERT_EQ(levelize(), kLevelizeDone);
    // x runs from -2.5 to 4: midpoint 0.75, half-range 3.25.
    const Matrix r = rows();
    EXPECT_NEAR(r[6][0], 1.0, 1e-15);   // x = 4
    EXPECT_NEAR(r[7][0], -1.0, 1e-15);  // x = -2.5
    // The first observation has x = 0.5, and 0.5 - 0.75 is -0.25 before the division by the
    // half-range.
    EXPECT_NEAR(r[0][0], -0.25 / 3.25, 1e-15);
  });
}

TEST_F(DesignRowsTest, WithoutAnInterceptTheFirstMemberOfTheFirstEffectKeepsAllItsLevels) {
  in_step([&] {
    open("design_levels");
    DesignSpec spec;
    spec.classes = {{"a"}, {"b"}};
    spec.effects = {"a", "b"};
    // Without kDesignCallerNames levelization builds the names itself, so names() is read here
    // without a call to name_columns.
    spec.flags = kDesignNotRescaled | kDesignNoIntercept;
    make_design(spec);
    ASSERT_EQ(levelize(), kLevelizeDone);
    // The first effect keeps all three levels of a, while b still drops its last level as
    // reference, which makes five columns.
    EXPECT_EQ(names(), (std::vector<std::string>{"ap", "aq", "ar", "b1", "b2"}));
    const Matrix r = rows();
    EXPECT_EQ(r[4], (std::vector<double>{0, 1, 0, 0, 1}));  // a=q, b=2
    EXPECT_EQ(r[6], (std::vector<double>{0, 0, 1, 1, 0}));  // a=r, b=1
  });
}

TEST_F(DesignRowsTest, LevelizationResultsWhenTheDataGiveNoDesign) {
  in_step([&] {
    // A continuous variable without a value, a CLASS variable without a level.
    open_text("a,x\n.,.\n.,.\n");
    // Both columns hold nothing but missing values. Each is tried as the one variable of its
    // design, x as continuous and a as CLASS, and the result must be the same.
    for (const char* variable : {"x", "a"}) {
      DesignSpec spec;
      if (variable[0] == 'x')
        spec.continuous = {"x"};
      else
        spec.classes = {{"a"}};
      spec.effects = {variable};
      make_design(spec);
      EXPECT_EQ(levelize(), kLevelizeNoUsableObservations) << variable;
    }
    // A REF= text that is no level.
    open("design_levels");
    DesignSpec spec;
    // The members are given by position: kReferenceText selects the text at the end, "z", as the
    // reference. The levels of a are p, q and r, so it matches none.
    spec.classes = {{"a", kParamReference, kReferenceText, kOrderUnset, "z"}};
    spec.effects = {"a"};
    DesignModel* d = make_design(spec);
    EXPECT_EQ(levelize(), kLevelizeReferenceNotLevel);
    EXPECT_GE(d->completion_code, 112);
    EXPECT_TRUE(logged("The REF= value of a is not one of its levels."));
  });
}

TEST_F(DesignRowsTest, AnInputThatCannotBeReadWholeGivesNoDesign) {
  in_step([&] {
    open("design_levels");
    DesignSpec spec;
    spec.classes = {{"a"}, {"b"}};
    spec.effects = {"a*b"};
    spec.full_rank = false;
    DataSetRoutines failing{};
    real_routines = data_->routines;
    // The copy keeps every other routine of the data set and replaces just the read. The handle
    // points to this local copy, so the real routines have to be put back before it goes away.
    failing = *real_routines;
    failing.read_next = &read_until_failure;

    // A read failing in the level pass.
    data_->routines = &failing;
    // Five reads succeed and the sixth fails, while the levels are still being collected.
    reads_left = 5;
    make_design(spec);
    EXPECT_EQ(levelize(), kLevelizeInputUnreadable);

    // The levels known, a read failing in the level-combination pass leaves
    // every combination table empty.
    data_->routines = real_routines;
    // This design is levelized once with working reads, so its levels are known and its table is
    // filled before the next failure.
    DesignModel* d = make_design(spec);
    ASSERT_EQ(levelize(), kLevelizeDone);
    EXPECT_EQ(d->effects[0].combination_count, 8);
    data_->routines = &failing;
    // The same design is levelized again, so the failing read falls in the pass over the
    // combinations. The count must drop from 8 to 0, or a later search would use a table from the
    // earlier run.
    reads_left = 3;
    EXPECT_EQ(levelize(), kLevelizeInputUnreadable);
    EXPECT_EQ(d->effects[0].combination_count, 0);

    // An input that cannot be restarted.
    data_->routines = real_routines;
    // Reads work again at this point, so the failure that follows comes from the refused restart
    // alone.
    host_.tables().install<host_service::host_set_read_mode>(&refuse_restart);
    make_design(spec);
    EXPECT_EQ(levelize(), kLevelizeInputUnreadable);
  });
}

}  // namespace
