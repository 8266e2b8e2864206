/*
 * Builds design descriptions directly from a spec's strings, without the MODEL parser, and drives
 * levelization, column naming and row computation on them. An input has to be opened first,
 * because make_design looks its variables up through data_. make_design then starts a fresh
 * context_ on the new design, and the later calls all work through that context. Levelization must
 * come before rows, which takes its column count from the design, and names and labels can be read
 * once the design has them. The descriptions live in the host's global pool.
 */
#include "design_fixture.h"

#include <sstream>

#include "data/data_set_store.h"
#include "data/data_table.h"
#include "design/constructed/observation_values.h"
#include "design/description/effect_level_layout.h"
#include "design/description/parameter_names.h"
#include "design/design_memory.h"
#include "design/levels/levelize_design.h"
#include "design/rows/design_rows.h"
#include "host/host_entries.h"

namespace {

// Empty pieces are dropped, so an empty text gives no names and repeated separators do no harm.
std::vector<std::string> split_names(const std::string& text, char separator) {
  std::vector<std::string> names;
  std::stringstream in(text);
  std::string name;
  while (std::getline(in, name, separator))
    if (!name.empty()) names.push_back(name);
  return names;
}

// The result -1 for an unknown name is what make_design uses to tell continuous members from CLASS
// members.
int32_t index_of(const std::vector<std::string>& names, const std::string& name) {
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return static_cast<int32_t>(i);
  return -1;
}

// string::copy writes no terminator. The one extra character is allocated for it, and the code
// relies on allocate_array returning zeroed memory.
char* pool_text(const std::string& text) {
  char* copy = allocate_array<char>(design_global_pool(), static_cast<double>(text.size()) + 1);
  text.copy(copy, text.size());
  return copy;
}

// The lookup takes two steps, from name to number and from number to record. The checks are EXPECT
// because ASSERT cannot be used in a function that returns a value.
VariableEntry* variable_entry(DataSetHandle* data, const std::string& name) {
  int32_t number = 0;
  VariableEntry* entry = nullptr;
  EXPECT_GE(host_find_variable(data, name.c_str(), static_cast<int32_t>(name.size()), &number, 0), 0);
  EXPECT_GE(host_get_variable(data, number, &entry), 0);
  EXPECT_NE(entry, nullptr) << name;
  return entry;
}

}  // namespace

// With the test data folder as the work folder, open finds a member by its bare name.
DesignFixture::DesignFixture() { host_.data_sets().library().set_work_folder(test_data_path("")); }

void DesignFixture::open(const std::string& member) {
  std::string error;
  data_ = host_.data_sets().open_input(member, &error);
  ASSERT_NE(data_, nullptr) << error;
}

void DesignFixture::open_text(const std::string& csv,
                              const std::vector<std::pair<std::string, std::string>>& labels) {
  rt::DataTableLoad load = rt::load_data_table(csv, rt::NameRule::kV7);
  ASSERT_EQ(load.error, "");
  // Every labelled name must be a column of the CSV text, since the result of find is used as an
  // index at once.
  for (const auto& [name, label] : labels) load.table.variables[static_cast<size_t>(load.table.find(name))].label = label;
  rt::DataSetLocation where{"WORK", "inline", "", ""};
  data_ = host_.data_sets().add_input(std::make_unique<rt::InputDataSet>(where, std::move(load.table)));
}

rt::InputDataSet* DesignFixture::input() { return host_.data_sets().input(data_); }

// Both records are reset, so anything set on the context earlier, such as responses or weights, is
// gone. The context points to the fixture's own input_ and must not outlive it.
void DesignFixture::attach(DesignModel* design) {
  input_ = DesignInput{};
  input_.handle = data_;
  input_.pool = design_global_pool();
  context_ = DesignContext{};
  context_.input = &input_;
  context_.design = design;
}

DesignModel* DesignFixture::make_design(const DesignSpec& spec) {
  HostPool* pool = design_global_pool();
  auto* d = allocate_array<DesignModel>(pool, 1);
  attach(d);
  d->flags = spec.flags | kDesignCreated | (spec.full_rank ? kDesignFullRank : 0);
  d->defaults = {kOrderFormatted, kParamReference, 0, kReferenceLast, -1, -1, 0};
  d->level_width_setting = -1;
  d->effect_name_width = 20;

  const std::vector<std::string>& continuous = spec.continuous;
  std::vector<std::string> classes;
  d->continuous_count = static_cast<int32_t>(continuous.size());
  d->continuous = allocate_array<ClassVariable>(pool, d->continuous_count);
  for (size_t k = 0; k < continuous.size(); ++k) d->continuous[k].variable = variable_entry(data_, continuous[k]);
  d->class_count = static_cast<int32_t>(spec.classes.size());
  d->classes = allocate_array<ClassVariable>(pool, d->class_count);
  for (size_t i = 0; i < spec.classes.size(); ++i) {
    const ClassSpec& s = spec.classes[i];
    // This list runs parallel to d->classes, so a position found in it is the CLASS index stored
    // in the effects.
    classes.emplace_back(s.name);
    ClassVariable& c = d->classes[i];
    c.variable = variable_entry(data_, s.name);
    c.order = s.order;
    c.param = s.param;
    c.reference = s.reference;
    c.reference_text = s.reference_text;
    c.name_prefix_length = s.name_prefix;
    c.label_prefix_length = s.label_prefix;
    // The builder's widths: the format's, the character length, or 12.
    c.level_width = variable_has_format(c.variable) ? c.variable->formatted_width
                    : c.variable->type == kVariableNumeric ? kUnformattedLevelWidth
                                                           : c.variable->length;
    // The offset is taken before the width is added. Widths 8 and 5 give offsets 0 and 8 and a key
    // length of 13.
    c.key_offset = d->level_key_length;
    d->level_key_length += c.level_width;
    d->widest_level = std::max(d->widest_level, c.level_width);
  }

  d->effect_count = static_cast<int32_t>(spec.effects.size());
  d->effects = allocate_array<ModelEffect>(pool, d->effect_count);
  for (size_t r = 0; r < spec.effects.size(); ++r) {
    ModelEffect& e = d->effects[r];
    const std::string& text = spec.effects[r];
    e.name = pool_text(text);
    e.source_name = e.name;
    e.owner = d;
    // The intercept has a name and an owner but no members, so its counts and lists stay as
    // allocated.
    if (text == "Intercept") continue;
    const size_t open = text.find('(');
    std::vector<int32_t> crossed, nested, numeric;
    // Without a parenthesis, open is npos and substr takes the whole text. For "x*a" the split
    // puts x in numeric and a in crossed.
    for (const std::string& n : split_names(text.substr(0, open), '*')) {
      // A name that is not continuous is taken for a CLASS variable, so the spec must declare
      // every member. An undeclared one would be stored as -1.
      if (index_of(continuous, n) >= 0)
        numeric.push_back(index_of(continuous, n));
      else
        crossed.push_back(index_of(classes, n));
    }
    // The closing parenthesis has to be the last character. In "b(a)" the size is 4 and open is 1,
    // so one character from position 2 is taken: "a".
    if (open != std::string::npos)
      for (const std::string& n : split_names(text.substr(open + 1, text.size() - open - 2), ' '))
        nested.push_back(index_of(classes, n));
    e.continuous_count = static_cast<int32_t>(numeric.size());
    e.continuous = allocate_array<int32_t>(pool, e.continuous_count);
    std::copy(numeric.begin(), numeric.end(), e.continuous);
    e.crossed_count = static_cast<int32_t>(crossed.size());
    e.nested_count = static_cast<int32_t>(nested.size());
    e.class_count = e.crossed_count + e.nested_count;
    // One array holds the crossed members followed by the nested ones. It has room for twice the
    // members, of which the first half is filled here.
    e.class_members = allocate_array<int32_t>(pool, 2.0 * e.class_count);
    std::copy(crossed.begin(), crossed.end(), e.class_members);
    std::copy(nested.begin(), nested.end(), e.class_members + e.crossed_count);
    e.crossed = e.class_members;
    // An effect without CLASS members may have no array at all, so the offset is added only to a
    // real pointer.
    e.nested = e.class_members != nullptr ? e.class_members + e.crossed_count : nullptr;
    e.dependent_count = e.class_count;
    // Dependents share the member array instead of copying it, so a change through one pointer
    // shows in the other. For b(a) with classes a and b it reads 1, 0.
    e.dependents = e.class_members;
  }
  d->effect_work = allocate_array<EffectWork>(pool, d->effect_count);
  return d;
}

int32_t DesignFixture::levelize() { return levelize_design(&context_); }

// The saved flags are put back as a whole byte, so flag changes made by the two calls are undone
// together with the no-intercept flag.
void DesignFixture::name_columns() {
  DesignModel* d = context_.design;
  const uint8_t flags = d->flags;
  d->flags |= kDesignNoIntercept;
  layout_effect_levels(&context_, 0, nullptr);
  build_parameter_names(&context_, 0, nullptr);
  d->flags = flags;
}

// A row is computed whatever the mask says, so row i and mask i belong to the same observation.
// Masks are appended, and the caller's vector is not cleared first.
Matrix DesignFixture::rows(std::vector<int32_t>* masks) {
  Matrix result;
  DesignModel* d = context_.design;
  // Levelization has already read the input, so the reading has to start again from the first
  // observation.
  context_rewind(&context_, nullptr, nullptr);
  while (context_next_observation(&context_, nullptr, nullptr) != 0) {
    const int32_t mask = load_observation_values(&context_, nullptr, nullptr, nullptr);
    if (masks != nullptr) masks->push_back(mask);
    std::vector<double> row(static_cast<size_t>(d->column_count));
    compute_design_row(&context_, context_.values, context_.levels, row.data());
    result.push_back(row);
  }
  return result;
}

bool DesignFixture::logged(const std::string& text) const {
  for (const std::string& line : log_)
    if (line.find(text) != std::string::npos) return true;
  return false;
}

// The names are copied, one for each column. They must have been built before, either by
// levelization or by name_columns.
std::vector<std::string> DesignFixture::names() const {
  const DesignModel* d = context_.design;
  return std::vector<std::string>(d->parameter_names, d->parameter_names + d->column_count);
}

std::vector<std::string> DesignFixture::labels() const {
  const DesignModel* d = context_.design;
  return std::vector<std::string>(d->parameter_labels, d->parameter_labels + d->column_count);
}

// The sizes are asserted before any element is indexed, so a short matrix ends the check instead
// of being read past its end. A NaN never passes EXPECT_NEAR, even against another NaN.
void expect_matrix(const Matrix& actual, const Matrix& expected, double tolerance) {
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(actual[i].size(), expected[i].size()) << "row " << i;
    for (size_t j = 0; j < expected[i].size(); ++j)
      EXPECT_NEAR(actual[i][j], expected[i][j], tolerance) << "row " << i << " column " << j;
  }
}

// The table is built once and shared by reference. In its first row a is p, b is 1 and c is u, so
// ap, b1, ap:b1, cu, ap:cu and b1:cu are 1. A factor at its last level has zeros in all its
// columns.
const Matrix& bar_degree_two_reference_rows() {
  static const Matrix expected = {
      // ap aq b1 b2 ap:b1 ap:b2 aq:b1 aq:b2 cu ap:cu aq:cu b1:cu b2:cu
      {1, 0, 1, 0, 1, 0, 0, 0, 1, 1, 0, 1, 0}, {1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0},
      {1, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0}, {0, 1, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0},
      {0, 1, 0, 1, 0, 0, 0, 1, 1, 0, 1, 0, 1}, {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0}, {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {1, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 0, 1, 0, 0, 0, 1, 1, 0, 1, 0, 1},
      {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0}, {0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1},
      {1, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0, 0, 1}, {0, 1, 1, 0, 0, 0, 1, 0, 1, 0, 1, 1, 0},
  };
  return expected;
}
