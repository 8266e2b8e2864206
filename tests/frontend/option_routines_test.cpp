// The small routines of the option handling: number lists and the registry
// reader of yes/no settings.
#include <cstring>

#include "frontend/statements/number_lists.h"
#include "frontend/statements/registry_flag.h"
#include "frontend/statements/variable_descriptor.h"
#include "variable_entry.h"
#include "host/registry.h"
#include "tests/frontend/step_test_host.h"

namespace {

// Checks three helpers by their results: sorting and compacting number lists in place, building
// variable descriptors from a name array, and reading a yes/no setting from the host's registry.
// The list routines need no host; the other two run in fixtures on the module host, and the
// registry cases share one registry under one key.
TEST(NumberLists, ShellSortAndUniqueValues) {
  double values[] = {3, 1, 2};
  shell_sort_doubles(values, 3);
  EXPECT_EQ(std::vector<double>(values, values + 3), (std::vector<double>{1, 2, 3}));
  double repeated[] = {5, 1, 3, 1, 5, 2};
  shell_sort_doubles(repeated, 6);
  EXPECT_EQ(std::vector<double>(repeated, repeated + 6), (std::vector<double>{1, 1, 2, 3, 5, 5}));
  double sorted[] = {1, 1, 2, 2, 3};
  // Compacts in place and returns the new count: 1 1 2 2 3 becomes 1 2 3 with count 3. Only that
  // many leading elements are compared, as the rest are not part of the result.
  EXPECT_EQ(unique_sorted_doubles(sorted, 5), 3);
  EXPECT_EQ(std::vector<double>(sorted, sorted + 3), (std::vector<double>{1, 2, 3}));
  double one[] = {7};
  EXPECT_EQ(unique_sorted_doubles(one, 1), 1);
}

class VariableDescriptorTest : public ModuleHostTest {};

TEST_F(VariableDescriptorTest, DescribesEachNameInTurn) {
  char first[] = "age";
  // The null second element checks that an absent name still yields an entry, with name length 0.
  char* names[] = {first, nullptr};
  // Each call takes the name at this index and advances it, so two calls leave 2. The entry's
  // number follows the index used: -1 for 0, -2 for 1.
  int32_t index = 0;
  VariableEntry* made[2] = {};
  make_variable_descriptor(names, nullptr, &made[0], &index);
  make_variable_descriptor(names, nullptr, &made[1], &index);
  EXPECT_EQ(index, 2);
  ASSERT_NE(made[0], nullptr);
  EXPECT_EQ(made[0]->type, kVariableNumeric);
  EXPECT_EQ(made[0]->length, 8);
  // Compares addresses, not text: the entry points into the caller's buffer.
  EXPECT_EQ(made[0]->name, first);
  EXPECT_EQ(made[0]->name_length, 3);
  EXPECT_EQ(made[0]->number, -1);
  EXPECT_EQ(made[0]->second_number, -2);
  EXPECT_EQ(made[1]->name_length, 0);
  EXPECT_EQ(made[1]->number, -2);
}

class RegistryFlagTest : public ModuleHostTest {};

constexpr char kKey[] = "\\PRODUCTS\\QUOR\\ROZEZE";

TEST_F(RegistryFlagTest, ReadsYesNoTextsAndNumbersAndKeepsTheDefaultOtherwise) {
  struct Case {
    std::function<void(rt::Registry&, const std::string&)> set;
    int32_t code;
    int32_t result;
  };
  // The default passed below is 7, which no yes or no gives, so a result of 7 shows the default
  // was kept. Blank text keeps it yet counts as read, while MAYBE and 2.0 keep it with the
  // not-yes-no code.
  const Case cases[] = {
      {[](rt::Registry& r, const std::string& n) { r.set_text(kKey, n, "Y"); }, kRegistryFlagRead, 1},
      {[](rt::Registry& r, const std::string& n) { r.set_text(kKey, n, " tr "); }, kRegistryFlagRead, 1},
      {[](rt::Registry& r, const std::string& n) { r.set_text(kKey, n, "YESPLEASE"); }, kRegistryFlagRead, 1},
      {[](rt::Registry& r, const std::string& n) { r.set_text(kKey, n, "f"); }, kRegistryFlagRead, 0},
      {[](rt::Registry& r, const std::string& n) { r.set_text(kKey, n, "0"); }, kRegistryFlagRead, 0},
      {[](rt::Registry& r, const std::string& n) { r.set_text(kKey, n, "MAYBE"); }, kRegistryFlagNotYesNo, 7},
      {[](rt::Registry& r, const std::string& n) { r.set_text(kKey, n, "  "); }, kRegistryFlagRead, 7},
      {[](rt::Registry& r, const std::string& n) { r.set_double(kKey, n, 1.0); }, kRegistryFlagRead, 1},
      {[](rt::Registry& r, const std::string& n) { r.set_double(kKey, n, 2.0); }, kRegistryFlagNotYesNo, 7},
      {[](rt::Registry& r, const std::string& n) { r.set_integer(kKey, n, 0); }, kRegistryFlagRead, 0},
      {[](rt::Registry& r, const std::string&) { r.set_text(kKey, "ELSEWHERE", "Y"); }, kRegistryFlagValueMissing, 7},
  };
  for (size_t k = 0; k < std::size(cases); ++k) {
    SCOPED_TRACE(k);
    // A name per case keeps values set by earlier cases out of later ones; the last case relies on
    // this to find its own name missing under an existing key.
    const std::string name = "LOGSCALE" + std::to_string(k);
    cases[k].set(host_.registry(), name);
    // Starting from -1 shows that the routine stores a result even when it reports a failure.
    int32_t result = -1;
    EXPECT_EQ(read_registry_flag(kKey, static_cast<int32_t>(std::strlen(kKey)), name.c_str(),
                                 static_cast<int32_t>(name.size()), 7, 0, &result),
              cases[k].code);
    EXPECT_EQ(result, cases[k].result);
  }
  int32_t result = -1;
  EXPECT_EQ(read_registry_flag("\\NO\\SUCH", 10, "LOGSCALE", 8, 7, 0, &result), kRegistryFlagKeyMissing);
  EXPECT_EQ(result, 7);
}

}  // namespace
