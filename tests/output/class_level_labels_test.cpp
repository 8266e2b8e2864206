// The CLASS level labels by parameterisation, and the text lines of linear
// combinations.
#include <cstring>
#include <string>
#include <vector>

#include "design/description/design_model.h"
#include "frontend/ground/class_level_labels.h"
#include "frontend/ground/output_rows.h"
#include "host/host_entries.h"
#include "host/host_objects.h"
#include "host/method_arguments.h"
#include "output/output_renderers.h"
#include "output/output_system.h"
#include "support/module_host.h"

namespace {

class ClassLevelLabelsTest : public ModuleHostTest {
 protected:
  // A CLASS variable under `param` with these level texts, each kept at its
  // own length as the design keeps them.
  ClassVariable variable(int32_t param, std::vector<std::string> texts) {
    texts_.push_back(std::move(texts));
    std::vector<char*>& pointers = pointers_.emplace_back();
    std::vector<int32_t>& lengths = lengths_.emplace_back();
    for (std::string& t : texts_.back()) {
      pointers.push_back(t.data());
      lengths.push_back(static_cast<int32_t>(t.size()));
    }
    ClassVariable c{};
    c.param = param;
    c.level_count = static_cast<int32_t>(pointers.size());
    c.level_texts = pointers.data();
    c.level_lengths = lengths.data();
    return c;
  }

  std::string label(const ClassLevelLabels& entry, const ClassVariable& c, int32_t level) {
    return std::string(entry.labels[level], static_cast<size_t>(class_level_label_length(entry, c, level)));
  }

  std::vector<std::vector<std::string>> texts_;
  std::vector<std::vector<char*>> pointers_;
  std::vector<std::vector<int32_t>> lengths_;
};

std::vector<std::string> numbered(int n) {
  std::vector<std::string> out;
  for (int i = 1; i <= n; ++i) out.push_back(std::to_string(i));
  return out;
}

TEST_F(ClassLevelLabelsTest, EachParameterisationGetsItsLabels) {
  ClassVariable classes[] = {variable(kParamOrthPolynomial, numbered(12)), variable(kParamOrthEffect, numbered(9)),
                             variable(kParamOrthEffect, numbered(10)), variable(kParamReference, {"a", "bcd"}),
                             variable(kParamBath, {"x", "y"})};
  DesignModel design{};
  design.class_count = 5;
  design.classes = classes;
  ProcedureState state{};
  state.design.model.design = &design;
  // The labels live in the step's pool: they are read within the step.
  run_step([&] {
    HostPool* pool = host_create_pool(0, 1024, kPoolKindStepFirst);
    build_class_level_labels(&state, pool);
    const ClassLevelLabels* t = state.design.class_level_labels;
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t[0].width, 7);
    EXPECT_EQ(label(t[0], classes[0], 0), "OPOLY1 ");
    EXPECT_EQ(label(t[0], classes[0], 11), "OPOLY12");
    EXPECT_EQ(t[1].width, 5);
    EXPECT_EQ(label(t[1], classes[1], 8), "OEFF9");
    EXPECT_EQ(t[2].width, 6);
    EXPECT_EQ(label(t[2], classes[2], 9), "OEFF10");
    EXPECT_EQ(t[3].width, 3);  // the level texts themselves; the width is the longest
    EXPECT_EQ(label(t[3], classes[3], 0), "a");
    EXPECT_EQ(label(t[3], classes[3], 1), "bcd");
    EXPECT_EQ(t[4].has_labels, 1);
  });

  ProcedureState none{};
  DesignModel empty{};
  none.design.model.design = &empty;
  run_step([&] { build_class_level_labels(&none, nullptr); });
  EXPECT_EQ(none.design.class_level_labels, nullptr);
}

// One 32,000-character level among many short ones: the labels are the
// design's own texts, not copies blank-padded to the longest, which took
// the longest level's width for every level (20,000 levels: 640 MB).
TEST_F(ClassLevelLabelsTest, LevelTextLabelsAreNotPaddedToTheLongest) {
  std::vector<std::string> texts = numbered(2000);
  texts[7] = std::string(32000, 'w');
  ClassVariable classes[] = {variable(kParamEffect, texts)};
  DesignModel design{};
  design.class_count = 1;
  design.classes = classes;
  ProcedureState state{};
  state.design.model.design = &design;
  run_step([&] {
    HostPool* pool = host_create_pool(0, 1024, kPoolKindStepFirst);
    build_class_level_labels(&state, pool);
    const ClassLevelLabels& entry = state.design.class_level_labels[0];
    EXPECT_EQ(entry.width, 32000);
    for (int32_t i = 0; i < classes[0].level_count; ++i) ASSERT_EQ(entry.labels[i], classes[0].level_texts[i]) << i;
    EXPECT_EQ(label(entry, classes[0], 6), "7");
    EXPECT_EQ(label(entry, classes[0], 7), texts[7]);
  });
}

TEST_F(ClassLevelLabelsTest, LinearCombinationsAreWrittenAsTextLines) {
  std::ostringstream listing;
  host_.output().add_sink(std::make_unique<rt::ListingSink>(listing));
  const ColumnNameRef names[] = {{2, "X1"}, {2, "X2"}, {2, "X3"}, {2, "X4"}};
  // Row k of the packed lower triangle: parameter k on the ones before it.
  const double packed[] = {0, 0, 0, 0.5, -2, 0, 1e-7, 0, 0, 0};
  const char status[] = "1100";
  run_step([&] {
    HostObject* root = nullptr;
    ASSERT_EQ(host_output_root_request(&root, 0, 0, 0), 0);
    EXPECT_EQ(print_linear_combination(root, 4, status, packed, names), 0);
  });
  EXPECT_EQ(listing.str(), "      X3 = 0.5 * X1 - 2 * X2 \n      X4 = 0\n");
}

}  // namespace
