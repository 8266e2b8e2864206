// Designs of BY groups: the live description levelized over the whole
// input and named, its untouched copy, and a clone per group levelized on
// the group's observations (tests/data/design_by_groups.csv: groups 1 to 4
// of rows 0-3, 4-6, 7-9 and 10-11; a has the levels p, q, r overall, group
// 1 all three, group 2 q and r, group 3 r and p, group 4 p alone).
#include <gtest/gtest.h>

#include "design/description/design_copies.h"
#include "design/design_memory.h"
#include "design/levels/levelize_design.h"
#include "design/levels/observation_source.h"
#include "design_fixture.h"
#include "host/host_entries.h"

namespace {

class ByGroupDesignsTest : public DesignFixture {
 protected:
  // The input with its BY variable g.
  void open_groups() {
    open("design_by_groups");
    ASSERT_EQ(input()->set_by_variables({"g"}), "");
  }

  // The front end's set-up of the step: the untouched copy, the live
  // description levelized through the whole-input closures and named, and
  // the live name tables.
  void set_up_step(int32_t order, const char* reference_text = nullptr) {
    DesignSpec spec;
    spec.continuous = {"x"};
    spec.classes = {{"a", kParamReference, reference_text != nullptr ? kReferenceText : kReferenceLast, order,
                     reference_text}};
    spec.effects = {"x", "a"};
    live_ = make_design(spec);
    untouched_ = allocate_array<DesignModel>(design_global_pool(), 1);
    copy_design_description(design_global_pool(), live_, untouched_);
    live_->flags |= kDesignAlternativeInput;
    ASSERT_EQ(levelize(), kLevelizeDone);
    live_->flags &= static_cast<uint8_t>(~kDesignAlternativeInput);
    wrap_closure(reinterpret_cast<void*>(&rewind_observation_input), &context_.rewind);
    wrap_closure(reinterpret_cast<void*>(&fetch_next_observation), &context_.next_observation);
    name_columns();
    for (int32_t j = 0; j < live_->column_count; ++j) {
      live_names_.push_back({static_cast<int32_t>(std::strlen(live_->parameter_names[j])), live_->parameter_names[j]});
      live_labels_.push_back(
          {static_cast<int32_t>(std::strlen(live_->parameter_labels[j])), live_->parameter_labels[j]});
    }
    step_.context = &context_;
    step_.live = live_;
    step_.untouched = untouched_;
    step_.by_variable_count = 1;
    step_.live_names = live_names_.data();
    step_.live_labels = live_labels_.data();
    EXPECT_GE(host_set_read_mode(data_, kReadModeByGroups, 0, 0), 0);
  }

  // The RANDOM description of effect a: less than full rank, no intercept,
  // sharing the model's variables; and its untouched copy.
  void add_random_design() {
    HostPool* pool = design_global_pool();
    random_ = allocate_array<DesignModel>(pool, 1);
    *random_ = *untouched_;
    random_->flags = kDesignCreated | kDesignNoIntercept | kDesignCallerNames | kDesignNotRescaled;
    random_->effect_count = 1;
    random_->effects = allocate_array<ModelEffect>(pool, 1);
    random_->effects[0] = untouched_->effects[1];
    random_->effects[0].owner = random_;
    random_->effect_work = allocate_array<EffectWork>(pool, 1);
    random_untouched_ = allocate_array<DesignModel>(pool, 1);
    copy_design_description(pool, random_, random_untouched_);
    step_.random = random_;
    step_.random_untouched = random_untouched_;
  }

  // Moves on to group g (0-based) and clones its design in a pool of its
  // own, kept to the end of the step; returns the clone's result.
  int32_t clone_group(int g) {
    while (group_ <= g) {
      EXPECT_GT(host_next_by_group(data_, 0), 0);
      ++group_;
    }
    step_.group_pool = host_create_pool(0, 1024, 0);
    return clone_design_for_by_group(&step_);
  }

  std::vector<std::string> active_names() const {
    std::vector<std::string> names;
    for (int32_t j = 0; j < context_.design->column_count; ++j)
      names.emplace_back(step_.active_names[j].text, static_cast<size_t>(step_.active_names[j].length));
    return names;
  }

  DesignModel* live_ = nullptr;
  DesignModel* untouched_ = nullptr;
  DesignModel* random_ = nullptr;
  DesignModel* random_untouched_ = nullptr;
  std::vector<ColumnNameRef> live_names_;
  std::vector<ColumnNameRef> live_labels_;
  ByGroupDesigns step_{};
  int group_ = 0;
};

TEST_F(ByGroupDesignsTest, EachGroupLevelizesItsOwnCloneAndTakesTheLiveNames) {
  in_step([&] {
    open_groups();
    set_up_step(kOrderUnset);
    ASSERT_EQ(live_->column_count, 3);  // x ap aq

    ASSERT_EQ(clone_group(0), 0);
    DesignModel* first = context_.design;
    EXPECT_NE(first, live_);
    EXPECT_EQ(first->column_count, 3);
    EXPECT_EQ(step_.active_names, live_names_.data());

    // Group 2 lacks p: one column for a, named after the live column of q.
    ASSERT_EQ(clone_group(1), 0);
    DesignModel* second = context_.design;
    EXPECT_EQ(second->column_count, 2);
    EXPECT_EQ(active_names(), (std::vector<std::string>{"x", "aq"}));
    EXPECT_EQ(rows(), (Matrix{{5, 1}, {6, 0}, {7, 1}}));

    // Group 4 has p alone: a gives no column.
    ASSERT_EQ(clone_group(3), 0);
    EXPECT_EQ(active_names(), (std::vector<std::string>{"x"}));

    // What one group levelized changed nothing of another's design, of the
    // live description or of the untouched copy.
    EXPECT_EQ(first->classes[0].level_count, 3);
    EXPECT_EQ(std::string(first->classes[0].level_texts[0], 1), "p");
    EXPECT_EQ(first->effects[1].column_count, 2);
    EXPECT_EQ(second->classes[0].level_count, 2);
    EXPECT_EQ(std::string(second->classes[0].level_texts[0], 1), "q");
    EXPECT_EQ(live_->column_count, 3);
    EXPECT_EQ(live_->classes[0].level_count, 3);
    EXPECT_STREQ(live_->parameter_names[2], "aq");
    EXPECT_EQ(untouched_->classes[0].level_count, 0);
    EXPECT_EQ(untouched_->effects[1].column_count, 0);
    EXPECT_EQ(untouched_->continuous[0].range_status, 0);
    EXPECT_EQ(untouched_->effects[1].class_members[0], 0);
    EXPECT_EQ(untouched_->effects[1].class_members[1], 0);
  });
}

TEST_F(ByGroupDesignsTest, WithoutByVariablesTheContextKeepsTheLiveDescription) {
  in_step([&] {
    open_groups();
    set_up_step(kOrderUnset);
    step_.by_variable_count = 0;
    EXPECT_EQ(clone_group(1), 0);
    EXPECT_EQ(context_.design, live_);
  });
}

TEST_F(ByGroupDesignsTest, UnmatchedColumnsOfADataOrderedVariableSkipTheGroup) {
  in_step([&] {
    open_groups();
    set_up_step(kOrderData);  // live order p, q, r: columns ap, aq
    EXPECT_EQ(clone_group(1), 0);  // q, r: column aq
    EXPECT_EQ(active_names(), (std::vector<std::string>{"x", "aq"}));
    // Group 3 meets r first: its column of r has no live column.
    EXPECT_EQ(clone_group(2), 1);
    EXPECT_EQ(step_.completion_code, 4);
    EXPECT_TRUE(logged("cannot be matched"));
  });
}

TEST_F(ByGroupDesignsTest, AColumnWithoutALiveMatchTakesItsOwnName) {
  in_step([&] {
    open_groups();
    set_up_step(kOrderFrequency);  // live order p (5), r (4), q (3): columns ap, ar
    // Group 2 orders q (2) before r (1): its column of q has no live column.
    ASSERT_EQ(clone_group(1), 0);
    EXPECT_EQ(active_names(), (std::vector<std::string>{"x", "aq"}));
    EXPECT_EQ(step_.completion_code, 0);
  });
}

TEST_F(ByGroupDesignsTest, TheRandomEffectOfAGroupNeedsMoreThanOneLevel) {
  in_step([&] {
    open_groups();
    set_up_step(kOrderUnset);
    add_random_design();
    ASSERT_EQ(clone_group(1), 0);
    EXPECT_EQ(random_->column_count, 2);
    EXPECT_EQ(context_.design->column_count, 2);  // the model's clone is the context's design again
    EXPECT_EQ(clone_group(3), 1);
    EXPECT_GE(step_.completion_code, 108);
    EXPECT_TRUE(logged("The random effect a has a single level."));
    EXPECT_EQ(random_untouched_->effects[0].column_count, 0);
  });
}

// The code a group's levelization raises on the clone is the step's: a
// REF= text that is a level overall but not of the group skips the group
// with the clone's 112, not only the 108 of a skipped group.
TEST_F(ByGroupDesignsTest, TheClonesCompletionCodeIsTheSteps) {
  in_step([&] {
    open_groups();
    set_up_step(kOrderUnset, "p");
    EXPECT_EQ(clone_group(0), 0);
    EXPECT_EQ(step_.completion_code, 0);
    EXPECT_EQ(clone_group(1), kLevelizeReferenceNotLevel);  // group 2 lacks p
    EXPECT_EQ(step_.completion_code, 112);
  });
}

TEST_F(ByGroupDesignsTest, AGroupWithoutUsableObservationsIsSkipped) {
  in_step([&] {
    open_text("g,a,x\n1,p,1\n1,q,2\n2,p,.\n");
    ASSERT_EQ(input()->set_by_variables({"g"}), "");
    set_up_step(kOrderUnset);
    EXPECT_EQ(clone_group(1), kLevelizeNoUsableObservations);
    EXPECT_GE(step_.completion_code, 108);
    EXPECT_TRUE(logged("no usable observations"));
  });
}

}  // namespace
