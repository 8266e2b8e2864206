// Input data sets read through the module's own host entries: variables,
// bindings, raw and formatted values, missing kinds, BY groups, the end of
// the data, and the inputs the runtime refuses.
#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <fstream>
#include <string>
#include <vector>

#include "data/data_set_store.h"
#include "data/data_table.h"
#include "host/host_entries.h"
#include "missing_values.h"
#include "support/data_set_reading.h"
#include "support/module_host.h"
#include "support/sanitizer_build.h"
#include "support/scratch_folder.h"
#include "output/message_log.h"

namespace {

class DataSetServicesTest : public ModuleHostTest {
 protected:
  DataSetServicesTest() { host_.data_sets().library().set_work_folder(test_data_path("")); }

  DataSetHandle* open(const std::string& name) {
    std::string error;
    DataSetHandle* handle = host_.data_sets().open_input(name, &error);
    EXPECT_NE(handle, nullptr) << error;
    return handle;
  }

  int32_t number_of(DataSetHandle* handle, const char* name) {
    int32_t number = -1;
    EXPECT_EQ(host_find_variable(handle, name, static_cast<int32_t>(std::strlen(name)), &number, 0), 0) << name;
    return number;
  }
};

TEST_F(DataSetServicesTest, LungVariablesAttributesAndEntries) {
  DataSetHandle* lung = open("lung");
  int64_t value = 0;
  EXPECT_EQ(host_get_data_set_attribute(lung, kAttributeObservationTotal, &value), 0);
  EXPECT_EQ(value, 228);
  EXPECT_EQ(host_get_data_set_attribute(lung, kAttributeVariableCount, &value), 0);
  EXPECT_EQ(value, 10);
  EXPECT_EQ(host_get_data_set_attribute(lung, kAttributeHasObservations, &value), 0);
  EXPECT_EQ(value, 1);

  EXPECT_EQ(number_of(lung, "AGE"), 4);  // names match ignoring case and trailing blanks
  EXPECT_EQ(number_of(lung, "age   "), 4);
  int32_t number = 7;
  EXPECT_EQ(host_find_variable(lung, "weight", 6, &number, 0), kStatusNoSuchVariable);
  EXPECT_EQ(number, 0);

  VariableEntry* entry = nullptr;
  ASSERT_EQ(host_get_variable(lung, 4, &entry), 0);
  EXPECT_EQ(std::string(entry->name, entry->name_length), "age");
  EXPECT_EQ(entry->type, kVariableNumeric);
  EXPECT_EQ(entry->length, 8);
  EXPECT_EQ(entry->formatted_width, 12);
  EXPECT_EQ(entry->format_width, 0);  // no declared format
  EXPECT_LT(host_get_variable(lung, 11, &entry), 0);
  EXPECT_EQ(entry, nullptr);

  const char* full_name = nullptr;
  EXPECT_EQ(host_get_data_set_attribute(lung, kAttributeFullName, reinterpret_cast<int64_t*>(&full_name)), 0);
  EXPECT_STREQ(full_name, "WORK.lung");
  DataSetNameAttribute member{};
  EXPECT_EQ(host_get_data_set_attribute(lung, kAttributeMemberName, reinterpret_cast<int64_t*>(&member)), 0);
  EXPECT_EQ(std::string(member.text, member.length), "lung");
}

TEST_F(DataSetServicesTest, ADeclaredFormatDecidesTheFormattedValue) {
  DataSetHandle* trial = open("trial_by_center");
  const auto format = rt::parse_format("6.3", nullptr);
  ASSERT_TRUE(format);
  ASSERT_EQ(host_.data_sets().input(trial)->set_format("dose", *format), "");
  EXPECT_NE(host_.data_sets().input(trial)->set_format("arm", *format), "");  // a character variable
  VariableEntry* entry = nullptr;
  ASSERT_EQ(host_get_variable(trial, 5, &entry), 0);
  EXPECT_EQ(entry->format_width, 6);
  EXPECT_EQ(entry->format_decimals, 3);
  char text[8];
  ASSERT_TRUE(read_next_observation(trial));
  EXPECT_EQ(host_get_formatted_value(trial, 5, 8, text), 0);
  EXPECT_EQ(std::string(text, 8), "1.500   ");
  EXPECT_EQ(host_get_character_value(trial, 2, 8, text), 0);
  EXPECT_EQ(std::string(text, 8), "control ");
  EXPECT_LT(host_get_character_value(trial, 3, 8, text), 0);  // days is numeric
}

TEST_F(DataSetServicesTest, BindingCopiesEachReadAndTheEndIsNeverReadTwice) {
  DataSetHandle* lung = open("lung");
  struct Row {
    double time, age, wt_loss;
    char sex[4];
  } row{};
  VariableList* list = nullptr;
  ASSERT_EQ(host_begin_variable_list(lung, 4, &list), 0);
  ASSERT_EQ(host_define_variable(list, number_of(lung, "time"), 0, &row.time, 8, kBindRaw, 0, 0), 0);
  ASSERT_EQ(host_define_variable(list, number_of(lung, "age"), 0, &row.age, 8, kBindRaw, 0, 0), 0);
  ASSERT_EQ(host_define_variable(list, number_of(lung, "wt_loss"), 0, &row.wt_loss, 8, kBindRaw, 0, 0), 0);
  ASSERT_EQ(host_define_variable(list, number_of(lung, "sex"), 0, row.sex, 4, kBindFormatted, 0, 0), 0);
  ASSERT_EQ(host_end_variable_list(list), 0);

  ASSERT_TRUE(read_next_observation(lung));  // 3,306,2,74,1,1,90,100,1175,
  EXPECT_EQ(row.time, 306);
  EXPECT_EQ(row.age, 74);
  EXPECT_TRUE(is_missing(row.wt_loss));
  EXPECT_EQ(missing_kind(row.wt_loss), kMissingOrdinary);
  EXPECT_EQ(std::string(row.sex, 4), "1   ");
  ASSERT_TRUE(read_next_observation(lung));  // 3,455,2,68,1,0,90,90,1225,15
  EXPECT_EQ(row.age, 68);
  EXPECT_EQ(row.wt_loss, 15);

  double value = 0;
  EXPECT_EQ(host_get_numeric_value(lung, number_of(lung, "meal_cal"), &value), 0);
  EXPECT_EQ(value, 1225);
  char text[6];
  EXPECT_EQ(host_get_formatted_value(lung, number_of(lung, "meal_cal"), 6, text), 0);
  EXPECT_EQ(std::string(text, 6), "1225  ");

  // A variable bound by position is copied only into a row handed over.
  VariableList* by_position = nullptr;
  double moved[2] = {0, 0};
  ASSERT_EQ(host_begin_variable_list(lung, 1, &by_position), 0);
  ASSERT_EQ(host_define_variable(by_position, number_of(lung, "inst"), 8, nullptr, 8, kBindRaw, 0, 0), 0);
  EXPECT_EQ(by_position->flags & kListDirectCopy, 0u);
  ASSERT_EQ(host_end_variable_list(by_position), 0);
  ASSERT_EQ(host_write_observation(by_position, moved), 0);
  EXPECT_EQ(moved[1], 3);
  // The ended list offers its own copy routine, which copies the same into
  // the row set in the list.
  ASSERT_NE(by_position->flags & kListDirectCopy, 0u);
  double copied[2] = {0, 0};
  by_position->record = copied;
  ASSERT_EQ(by_position->direct_copy(by_position), 0);
  EXPECT_EQ(copied[1], 3);

  int reads = 2;
  while (read_next_observation(lung)) ++reads;
  EXPECT_EQ(reads, 228);
  EXPECT_EQ(lung->observation_count, 228);
  EXPECT_EQ(lung->current_record, nullptr);
  EXPECT_FALSE(read_next_observation(lung));
  EXPECT_EQ(lung->current_record, nullptr);
  EXPECT_EQ(lung->observation_count, 228);
  EXPECT_LT(host_get_numeric_value(lung, 4, &value), 0);  // no current observation
}

// Lists of raw numbers only, as the passes over the data bind them: all to
// addresses (copied at each read), all to positions (copied only into a
// row handed over), or some of each (each value where it is bound).
TEST_F(DataSetServicesTest, ListsOfRawNumbersAreCopiedWhereTheyAreBound) {
  DataSetHandle* lung = open("lung");
  const int32_t time = number_of(lung, "time");
  const int32_t age = number_of(lung, "age");
  double addressed[2] = {0, 0};
  double mixed_address = 0;
  VariableList* to_addresses = nullptr;
  VariableList* to_positions = nullptr;
  VariableList* mixed = nullptr;
  ASSERT_EQ(host_begin_variable_list(lung, 2, &to_addresses), 0);
  ASSERT_EQ(host_define_variable(to_addresses, time, 0, &addressed[0], 8, kBindRaw, 0, 0), 0);
  ASSERT_EQ(host_define_variable(to_addresses, age, 0, &addressed[1], 8, kBindRaw, 0, 0), 0);
  ASSERT_EQ(host_end_variable_list(to_addresses), 0);
  ASSERT_EQ(host_begin_variable_list(lung, 2, &to_positions), 0);
  ASSERT_EQ(host_define_variable(to_positions, age, 0, nullptr, 8, kBindRaw, 0, 0), 0);
  ASSERT_EQ(host_define_variable(to_positions, time, 8, nullptr, 8, kBindRaw, 0, 0), 0);
  ASSERT_EQ(host_end_variable_list(to_positions), 0);
  ASSERT_EQ(host_begin_variable_list(lung, 2, &mixed), 0);
  ASSERT_EQ(host_define_variable(mixed, time, 0, &mixed_address, 8, kBindRaw, 0, 0), 0);
  ASSERT_EQ(host_define_variable(mixed, age, 8, nullptr, 8, kBindRaw, 0, 0), 0);
  ASSERT_EQ(host_end_variable_list(mixed), 0);

  ASSERT_TRUE(read_next_observation(lung));  // 3,306,2,74,...
  ASSERT_TRUE(read_next_observation(lung));  // 3,455,2,68,...
  EXPECT_EQ(addressed[0], 455);
  EXPECT_EQ(addressed[1], 68);
  EXPECT_EQ(mixed_address, 455);
  double row[2] = {0, 0};
  ASSERT_EQ(host_write_observation(to_positions, row), 0);
  EXPECT_EQ(row[0], 68);
  EXPECT_EQ(row[1], 455);
  double mixed_row[2] = {0, 0};
  mixed_address = 0;
  ASSERT_EQ(host_write_observation(mixed, mixed_row), 0);
  EXPECT_EQ(mixed_address, 455);
  EXPECT_EQ(mixed_row[0], 0);
  EXPECT_EQ(mixed_row[1], 68);
}

// Raw numbers bound out of the data set's order, with character values
// and missing values between them, some to positions and some to
// addresses: each value lands where it is bound at every read, also at an
// observation read out of turn. The numbers of neighbouring columns bound
// side by side are copied as one run; any other binding starts a new one.
TEST_F(DataSetServicesTest, BindingsOutOfOrderCopyEachValueWhereItIsBound) {
  rt::DataTableLoad load = rt::load_data_table(
      "a,s,b,c,d,t,e\n"
      "1,x,2,3,4,pq,5\n"
      ".,yy,-7,.A,8,,9.5\n"
      "10,z,11,12,.,r,13\n",
      rt::NameRule::kV7);
  ASSERT_EQ(load.error, "");
  DataSetHandle* data =
      host_.data_sets().add_input(std::make_unique<rt::InputDataSet>(rt::DataSetLocation{"WORK", "BOUND", "", ""}, std::move(load.table)));
  ASSERT_NE(data, nullptr);
  // The row: c d e b (numbers of columns 4 5 7 3), s (2 bytes), a, the
  // observation number, t (3 bytes); e and a are also bound to addresses,
  // between position-bound values.
  constexpr int64_t kRowBytes = 8 * 4 + 2 + 8 + 8 + 3;
  struct Place {
    const char* name;
    int64_t position;
  };
  const Place kNumbers[] = {{"c", 0}, {"d", 8}, {"e", 16}, {"b", 24}, {"a", 34}};
  double e_address = 0, a_address = 0;
  VariableList* list = nullptr;
  ASSERT_EQ(host_begin_variable_list(data, 10, &list), 0);
  auto bind = [&](const char* name, int64_t position, void* address, int length) {
    ASSERT_EQ(host_define_variable(list, number_of(data, name), position, address, length, kBindRaw, 0, 0), 0);
  };
  bind("c", 0, nullptr, 8);
  bind("d", 8, nullptr, 8);
  bind("e", 16, nullptr, 8);
  bind("e", 0, &e_address, 8);
  bind("b", 24, nullptr, 8);
  bind("s", 32, nullptr, 2);
  bind("a", 34, nullptr, 8);
  bind("a", 0, &a_address, 8);
  ASSERT_EQ(host_define_variable(list, rt::InputDataSet::kObservationNumberVariable, 42, nullptr, 8, kBindRaw, 0, 0), 0);
  ASSERT_EQ(host_define_variable(list, number_of(data, "t"), 50, nullptr, 3, kBindRaw, 0, 0), 0);
  ASSERT_EQ(host_end_variable_list(list), 0);

  const double kDot = make_missing_value(kMissingOrdinary);
  const double kDotA = make_missing_value(missing_letter_kind('A'));
  struct Expected {
    double c, d, e, b;
    const char* s;
    double a;
    const char* t;
  };
  const Expected kRows[] = {
      {3, 4, 5, 2, "x ", 1, "pq "}, {kDotA, 8, 9.5, -7, "yy", kDot, "   "}, {12, kDot, 13, 11, "z ", 10, "r  "}};
  auto bits = [](const char* at) {
    uint64_t b;
    std::memcpy(&b, at, 8);
    return b;
  };
  auto check_row = [&](int64_t number) {
    const Expected& x = kRows[number - 1];
    char row[kRowBytes];
    std::memset(row, '#', sizeof row);
    list->record = row;
    ASSERT_EQ(list->direct_copy(list), 0);
    const double numbers[] = {x.c, x.d, x.e, x.b, x.a};
    for (size_t k = 0; k < 5; ++k)
      EXPECT_EQ(bits(row + kNumbers[k].position), std::bit_cast<uint64_t>(numbers[k]))
          << "observation " << number << " variable " << kNumbers[k].name;
    EXPECT_EQ(std::string(row + 32, 2), x.s) << number;
    EXPECT_EQ(bits(row + 42), std::bit_cast<uint64_t>(static_cast<double>(number)));
    EXPECT_EQ(std::string(row + 50, 3), x.t) << number;
    EXPECT_EQ(std::bit_cast<uint64_t>(e_address), std::bit_cast<uint64_t>(x.e)) << number;
    EXPECT_EQ(std::bit_cast<uint64_t>(a_address), std::bit_cast<uint64_t>(x.a)) << number;
  };
  for (int64_t number = 1; number <= 3; ++number) {
    ASSERT_TRUE(read_next_observation(data));
    check_row(number);
  }
  ASSERT_EQ(host_set_read_mode(data, kReadModeGroupObservation, 2, 0), 0);
  ASSERT_TRUE(read_next_observation(data));
  check_row(2);
}

TEST_F(DataSetServicesTest, RefusesBindingsThatCannotBeServed) {
  DataSetHandle* lung = open("lung");
  double field;
  VariableList* list = nullptr;
  ASSERT_EQ(host_begin_variable_list(lung, 1, &list), 0);
  EXPECT_LT(host_define_variable(list, 0, 0, &field, 8, kBindRaw, 0, 0), 0);   // no variable 0
  EXPECT_LT(host_define_variable(list, 4, 0, &field, 4, kBindRaw, 0, 0), 0);   // a double is 8 bytes
  EXPECT_LT(host_define_variable(list, 4, 0, &field, 8, 5, 0, 0), 0);          // unknown value type
  EXPECT_EQ(host_define_variable(list, 4, 0, &field, 8, kBindRaw, 0, 0), 0);
  EXPECT_LT(host_define_variable(list, 5, 0, &field, 8, kBindRaw, 0, 0), 0);   // beyond the count
  int fake;
  EXPECT_LT(host_end_variable_list(reinterpret_cast<VariableList*>(&fake)), 0);
}

TEST_F(DataSetServicesTest, ByGroupsRestartsAndSpecialMissingValues) {
  DataSetHandle* trial = open("trial_by_center");
  ASSERT_EQ(host_.data_sets().input(trial)->set_by_variables({"CENTER"}), "");
  std::vector<std::string> lines;
  host_.data_sets().set_by_group_listener([&](int64_t n, const std::string& line) {
    lines.push_back(std::to_string(n) + ":" + line);
  });
  struct Row {
    double days, dose;
    char arm[7];
  } row{};
  VariableList* list = nullptr;
  ASSERT_EQ(host_begin_variable_list(trial, 3, &list), 0);
  EXPECT_GE(host_define_variable(list, number_of(trial, "days"), 0, &row.days, 8, kBindRaw, 0, 0), 0);
  EXPECT_GE(host_define_variable(list, number_of(trial, "dose"), 0, &row.dose, 8, kBindRaw, 0, 0), 0);
  EXPECT_GE(host_define_variable(list, number_of(trial, "arm"), 0, row.arm, 7, kBindRaw, 0, 0), 0);
  EXPECT_GE(host_end_variable_list(list), 0);

  std::vector<std::vector<double>> days_by_group;
  std::vector<uint8_t> dose_kinds;
  const int32_t code = run_step([&] {
    EXPECT_GE(host_set_read_mode(trial, kReadModeByGroups, 0, 0), 0);
    while (host_next_by_group(trial, 0) > 0) {
      EXPECT_GE(host_set_read_mode(trial, kReadModeRestartGroup, 0, 0), 0);
      days_by_group.emplace_back();
      while (read_next_observation(trial)) {
        days_by_group.back().push_back(row.days);
        if (is_missing(row.dose)) dose_kinds.push_back(missing_kind(row.dose));
      }
      // A second pass over the same group sees its first observation again.
      EXPECT_GE(host_set_read_mode(trial, kReadModeRestartGroup, 0, 0), 0);
      ASSERT_TRUE(read_next_observation(trial));
      EXPECT_EQ(row.days, days_by_group.back().front());
      // A read positioned at the group's last observation, and reads that
      // name no observation of the group.
      const auto count = static_cast<int64_t>(days_by_group.back().size());
      EXPECT_GE(host_set_read_mode(trial, kReadModeGroupObservation, count, 0), 0);
      ASSERT_TRUE(read_next_observation(trial));
      EXPECT_EQ(row.days, days_by_group.back().back());
      EXPECT_FALSE(read_next_observation(trial));
      EXPECT_LT(host_set_read_mode(trial, kReadModeGroupObservation, count + 1, 0), 0);
      EXPECT_LT(host_set_read_mode(trial, kReadModeGroupObservation, 0, 0), 0);
    }
  });
  EXPECT_EQ(code, 0);
  EXPECT_NE(log_.back().find("the current BY group of data set WORK.trial_by_center has no observation 0"),
            std::string::npos)
      << log_.back();
  EXPECT_EQ(days_by_group, (std::vector<std::vector<double>>{{12, 30, 7}, {45, 3}, {60}}));
  EXPECT_EQ(dose_kinds, (std::vector<uint8_t>{missing_letter_kind('A'), kMissingOrdinary, kMissingUnderscore}));
  EXPECT_EQ(lines, (std::vector<std::string>{"1:center=A", "2:center=B", "3:center=C"}));
  EXPECT_EQ(std::string(row.arm, 7), "control");
}

TEST_F(DataSetServicesTest, AnUnsortedInputEndsTheStepNamingTheObservation) {
  ScratchFolder folder;
  folder.write("unsorted.csv", "g,x\n1,1\n2,2\n2,3\n1,4\n");
  host_.data_sets().library().set_work_folder(folder.path());
  DataSetHandle* data = open("unsorted");
  ASSERT_EQ(host_.data_sets().input(data)->set_by_variables({"g"}), "");
  int groups = 0;
  const int32_t code = run_step([&] {
    EXPECT_GE(host_set_read_mode(data, kReadModeByGroups, 0, 0), 0);
    while (host_next_by_group(data, 0) > 0) ++groups;
  });
  EXPECT_EQ(code, kCodeUnusableInput);
  EXPECT_EQ(groups, 0);  // the order is checked before the first group
  ASSERT_FALSE(log_.empty());
  EXPECT_NE(log_.back().find("observation 4 (g=1) follows observation 3 (g=2)"), std::string::npos) << log_.back();
}

TEST_F(DataSetServicesTest, SecondaryDataSetsFollowTheInputsByGroup) {
  ScratchFolder folder;
  folder.write("main.csv", "center,x\nA,1\nB,2\nC,3\n");
  folder.write("init.csv", "center,beta\nA,0.5\nC,0.7\nC,0.9\n");
  folder.write("plain.csv", "beta\n0.1\n");
  folder.write("other.csv", "center,beta\n1,0.5\n");
  host_.data_sets().library().set_work_folder(folder.path());
  DataSetHandle* input = open("main");
  DataSetHandle* init = open("init");
  host_.data_sets().input(input)->set_by_variables({"center"});
  EXPECT_EQ(host_data_set_request_47(input, init), kByVariablesPresent);
  EXPECT_EQ(host_data_set_request_47(input, open("plain")), kByVariablesAbsent);
  EXPECT_EQ(host_data_set_request_47(input, open("other")), kByVariablesMismatch);  // numeric center

  double beta = 0;
  VariableList* list = nullptr;
  EXPECT_GE(host_begin_variable_list(init, 1, &list), 0);
  EXPECT_GE(host_define_variable(list, 2, 0, &beta, 8, kBindRaw, 0, 0), 0);
  EXPECT_GE(host_end_variable_list(list), 0);
  std::vector<int32_t> answers;
  std::vector<double> betas;
  run_step([&] {
    EXPECT_GE(host_set_read_mode(input, kReadModeByGroups, 0, 0), 0);
    while (host_next_by_group(input, 0) > 0) {
      answers.push_back(host_data_set_request_6(input, init, 0, 0));
      while (answers.back() == kByGroupPositioned && read_next_observation(init)) betas.push_back(beta);
    }
  });
  EXPECT_EQ(answers, (std::vector<int32_t>{kByGroupPositioned, kByGroupNotFound, kByGroupPositioned}));
  EXPECT_EQ(betas, (std::vector<double>{0.5, 0.7, 0.9}));
}

// Under a DESCENDING BY variable the input and a secondary data set are
// both read from the last value to the first; a secondary data set sorted
// the other way cannot follow the input's groups.
TEST_F(DataSetServicesTest, SecondaryDataSetsFollowADescendingByGroup) {
  ScratchFolder folder;
  folder.write("main.csv", "center,x\nC,3\nB,2\nA,1\n");
  folder.write("init.csv", "center,beta\nC,0.7\nC,0.9\nA,0.5\n");
  folder.write("ascending.csv", "center,beta\nA,0.5\nC,0.7\n");
  host_.data_sets().library().set_work_folder(folder.path());
  DataSetHandle* input = open("main");
  DataSetHandle* init = open("init");
  DataSetHandle* ascending = open("ascending");
  ASSERT_EQ(host_.data_sets().input(input)->set_by_variables({"center"}, {true}), "");
  double beta = 0;
  VariableList* list = nullptr;
  EXPECT_GE(host_begin_variable_list(init, 1, &list), 0);
  EXPECT_GE(host_define_variable(list, 2, 0, &beta, 8, kBindRaw, 0, 0), 0);
  EXPECT_GE(host_end_variable_list(list), 0);
  std::vector<int32_t> answers, ascending_answers;
  std::vector<double> betas;
  const int32_t code = run_step([&] {
    EXPECT_GE(host_set_read_mode(input, kReadModeByGroups, 0, 0), 0);
    while (host_next_by_group(input, 0) > 0) {
      answers.push_back(host_data_set_request_6(input, init, 0, 0));
      while (answers.back() == kByGroupPositioned && read_next_observation(init)) betas.push_back(beta);
      ascending_answers.push_back(host_data_set_request_6(input, ascending, 0, 0));
    }
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(answers, (std::vector<int32_t>{kByGroupPositioned, kByGroupNotFound, kByGroupPositioned}));
  EXPECT_EQ(betas, (std::vector<double>{0.7, 0.9, 0.5}));
  EXPECT_EQ(ascending_answers, (std::vector<int32_t>(3, kByGroupUnsorted)));
}

struct RefusedInput {
  const char* name;
  const char* file;
  const char* text;
  const char* message;
};

TEST_F(DataSetServicesTest, MalformedInputsAreRefusedWithAReason) {
  ScratchFolder folder;
  ScratchFolder outside;
  outside.write("secret.csv", "a\n1\n");
  std::filesystem::create_symlink(outside.path() + "/secret.csv", folder.path() + "/leak.csv");
  const RefusedInput cases[] = {
      {"ragged", "ragged.csv", "a,b\n1,2\n3\n", "line 3 has 1 fields, the header has 2"},
      {"quote", "quote.csv", "a,b\n1,\"open\n2,3\n", "line 2: a quoted field is not closed"},
      {"longname", "longname.csv", "abcdefghijabcdefghijabcdefghijabc\n1\n", "longer than 32 characters"},
      {"badname", "badname.csv", "a,2b\n1,2\n", "column 2 name \"2b\" is not a valid variable name"},
      {"twice", "twice.csv", "a,A\n1,2\n", "column 2 repeats the variable name A"},
      {"empty", "empty.csv", "", "has no header row"},
      {"absent", nullptr, nullptr, "does not exist"},
      {"../outside", nullptr, nullptr, "has a library name that is empty"},
      {"work.a/b", nullptr, nullptr, "member name that holds the character \"/\""},
      {"/etc/passwd", nullptr, nullptr, "member name that does not start with a letter"},
      {"leak", nullptr, nullptr, "a link that leads out of its library's folder"},
      {"nolib.lung", nullptr, nullptr, "names the library NOLIB, which is not assigned"},
      {"twin", "Twin.csv", "a\n1\n", "matches both TWIN.csv and Twin.csv in the folder"},
  };
  // Names differ only in case: TWIN.csv and Twin.csv are both the data set twin.
  folder.write("TWIN.csv", "a\n2\n");
  host_.data_sets().library().set_work_folder(folder.path());
  for (const RefusedInput& c : cases) {
    if (c.file != nullptr) folder.write(c.file, c.text);
    std::string error;
    EXPECT_EQ(host_.data_sets().open_input(c.name, &error), nullptr) << c.name;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
  }
  // Nor is either of them replaced by an output data set of that name.
  EXPECT_NE(host_.data_sets().library().locate_output("TWIN").error.find("matches both"), std::string::npos);
}

// Only a regular file is read, and one no larger than the memory it would be
// read into: a pipe or a device named like a data set would block the run or
// never end, and a sparse file of many gigabytes would be read for hours.
// The check is made on the open file, so nothing swapped in after the name
// was looked up is read.
TEST_F(DataSetServicesTest, OnlyRegularFilesOfABoundedSizeAreLoaded) {
  ScratchFolder folder;
  ASSERT_EQ(mkfifo(folder.file("pipe.csv").c_str(), 0600), 0);
  folder.write("wide.csv", "a,b\n1,22\n");  // 9 bytes
  struct Case {
    std::string path;
    uint64_t largest;
    const char* why;
  } cases[] = {
      {folder.file("pipe.csv"), 0, "it is a pipe, not a regular file"},
      {"/dev/zero", 0, "it is a device, not a regular file"},
      {folder.path(), 0, "it is a folder"},
      {folder.file("wide.csv"), 8, "it is larger than the 8 bytes of memory it could be read into"},
      {folder.file("none.csv"), 0, "No such file or directory"},
  };
  for (const Case& c : cases) {
    rt::CsvLoadSettings settings;
    settings.largest_file_bytes = c.largest;
    rt::DataTableLoad load;
    EXPECT_FALSE(rt::load_data_table_file(c.path, settings, &load)) << c.path;
    EXPECT_EQ(load.error, c.why) << c.path;
  }
  rt::CsvLoadSettings settings;
  settings.largest_file_bytes = 9;
  rt::DataTableLoad load;
  EXPECT_TRUE(rt::load_data_table_file(folder.file("wide.csv"), settings, &load));
  EXPECT_EQ(load.table.observation_count, 1);
  // Through the library the name is refused before anything is opened.
  host_.data_sets().library().set_work_folder(folder.path());
  std::string error;
  EXPECT_EQ(host_.data_sets().open_input("pipe", &error), nullptr);
  EXPECT_EQ(error, "data set pipe is not a regular file");
}

// A data set whose values would take more memory than a data set may have
// is read into a work file instead, with a note that says how much memory
// it would take (its observations counted in the file's first megabyte and
// scaled to its size: here 300,000 lines of six bytes, some 1.7 MB, a
// double per variable), and gives the values it gives in memory. Its
// malformed lines are named as in memory.
TEST_F(DataSetServicesTest, ADataSetBeyondItsMemoryIsReadIntoAWorkFileWithTheSameValues) {
  ScratchFolder folder;
  std::string text = "a,\"b\"\n";
  for (int i = 0; i < 300000; ++i) text += i % 2 ? "12,34\n" : std::to_string(i % 1000) + ",78\n";
  folder.write("long.csv", text);
  rt::CsvLoadSettings settings;
  settings.threads = 3;
  settings.largest_table_bytes = 5000000;
  rt::DataTableLoad held;
  ASSERT_TRUE(rt::load_data_table_file(folder.file("long.csv"), settings, &held));
  EXPECT_EQ(held.error, "");
  EXPECT_EQ(held.table.paged_values, nullptr);
  settings.largest_table_bytes = 4000000;
  rt::DataTableLoad paged;
  ASSERT_TRUE(rt::load_data_table_file(folder.file("long.csv"), settings, &paged));
  EXPECT_EQ(paged.error, "");
  ASSERT_NE(paged.table.paged_values, nullptr);
  EXPECT_TRUE(paged.table.paged_values->in_file());
  ASSERT_EQ(paged.notes.size(), 1u);
  EXPECT_EQ(paged.notes[0],
            "holding it would take about 4.6 MB of memory (some 300000 observations of 2 variables), more than the "
            "3.8 MB a data set may take; its values are read into a work file in " +
                std::filesystem::temp_directory_path().string() + " and held in memory a part at a time");
  ASSERT_EQ(paged.table.observation_count, 300000);
  ASSERT_EQ(paged.table.variables.size(), 2u);
  for (size_t v = 0; v < 2; ++v) {
    const rt::NumberColumn& in_memory = held.table.variables[v].numbers;
    const rt::NumberColumn& in_file = paged.table.variables[v].numbers;
    ASSERT_EQ(in_file.size(), in_memory.size());
    EXPECT_TRUE(std::equal(in_file.begin(), in_file.end(), in_memory.begin())) << v;
  }
  // Handing its memory back keeps its values.
  paged.table.release_paged_memory();
  EXPECT_EQ(paged.table.variables[0].numbers[299998], 998);
  folder.write("long.csv", text + "9\n1,2\n");
  EXPECT_TRUE(rt::load_data_table_file(folder.file("long.csv"), settings, &paged));
  EXPECT_EQ(paged.error, "line 300002 has 1 fields, the header has 2");
}

// One whose work file the scratch folder has no room for is refused before
// anything is read, with the bytes it needs and those free there: a sparse
// file of some terabytes whose first megabyte holds lines.
TEST_F(DataSetServicesTest, ADataSetBeyondTheScratchFoldersRoomIsRefusedUpFront) {
  ScratchFolder folder;
  std::string text = "a,b\n";
  while (text.size() < (size_t{2} << 20)) text += "12,34\n";
  folder.write("huge.csv", text);
  std::filesystem::resize_file(folder.file("huge.csv"), uintmax_t{4} << 40);
  rt::CsvLoadSettings settings;
  rt::DataTableLoad load;
  EXPECT_FALSE(rt::load_data_table_file(folder.file("huge.csv"), settings, &load));
  EXPECT_GT(load.scratch_needed, load.scratch_free);
  EXPECT_GT(load.scratch_needed, 1e13);  // some 7.3e11 lines of two values
  EXPECT_EQ(load.scratch_folder, std::filesystem::temp_directory_path().string());
  // Through the store, the message says both.
  host_.data_sets().library().set_work_folder(folder.path());
  std::string error = "unset";
  EXPECT_EQ(host_.data_sets().open_input("huge", &error), nullptr);
  EXPECT_EQ(error, "");
  const auto records = host_.messages().find(405, 9880);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].arguments[0], rt::MessageArgument(std::string("WORK.huge")));
  EXPECT_EQ(records[0].arguments[1], rt::MessageArgument(load.scratch_needed));
}

// A number beyond the range of a double is a missing value with a warning
// that names its line and variable, and its column stays numeric (it turned
// the column to character before, with no word); one too small to be held
// reads as the nearest double.
TEST_F(DataSetServicesTest, NumbersBeyondTheRangeOfADoubleAreMissingWithAWarning) {
  const rt::DataTableLoad load = rt::load_data_table("a,b\n1e400,1e-400\n2,-4.9e-324\n-1E+999,1e-310\n", rt::NameRule::kV7);
  ASSERT_EQ(load.error, "");
  ASSERT_EQ(load.table.variables.size(), 2u);
  const rt::DataVariable& a = load.table.variables[0];
  const rt::DataVariable& b = load.table.variables[1];
  EXPECT_EQ(a.type, kVariableNumeric);
  EXPECT_TRUE(is_missing(a.numbers[0]));
  EXPECT_EQ(a.numbers[1], 2);
  EXPECT_TRUE(is_missing(a.numbers[2]));
  EXPECT_EQ(b.numbers[0], 0);
  EXPECT_EQ(b.numbers[1], -std::numeric_limits<double>::denorm_min());
  EXPECT_EQ(b.numbers[2], 1e-310);
  ASSERT_EQ(load.warnings.size(), 2u);
  EXPECT_EQ(load.warnings[0], "line 2: the value 1e400 of a is beyond the range of a number; it is read as a missing value");
  EXPECT_NE(load.warnings[1].find("line 4: the value -1E+999 of a"), std::string::npos);

  // The step that reads such a data set ends with a warning at least.
  ScratchFolder folder;
  folder.write("huge.csv", "t\n1e400\n");
  host_.data_sets().library().set_work_folder(folder.path());
  EXPECT_EQ(run_step([&] { open("huge"); }), kCodeWarning);
}

// An infinity as other programs write it is a missing value with a warning
// naming its line and variable, and its column stays numeric (one such
// cell turned the column to character before, with no word); in a
// character column the same words are text like any other. A NaN is a
// missing value as R and pandas write one, with a note and no warning.
TEST_F(DataSetServicesTest, InfinitiesWrittenOutAreMissingWithAWarning) {
  const rt::DataTableLoad load =
      rt::load_data_table("x,y,z\n1,a,nano\nNaN,b,2\n-inf,c,3\n2.5,Infinity,4\n", rt::NameRule::kV7);
  ASSERT_EQ(load.error, "");
  const rt::DataVariable& x = load.table.variables[0];
  ASSERT_EQ(x.type, kVariableNumeric);
  EXPECT_EQ(x.numbers[0], 1);
  EXPECT_TRUE(is_missing(x.numbers[1]));
  EXPECT_TRUE(is_missing(x.numbers[2]));
  EXPECT_EQ(x.numbers[3], 2.5);
  EXPECT_EQ(load.table.variables[1].type, kVariableCharacter);
  EXPECT_EQ(load.table.variables[1].texts[3], "Infinity");
  EXPECT_EQ(load.table.variables[2].type, kVariableCharacter);  // "nano" is no number
  EXPECT_EQ(load.warnings,
            std::vector<std::string>{"line 4: the value -inf of x is not a finite number; it is read as a missing value"});
  EXPECT_EQ(load.notes, std::vector<std::string>{"1 value of x, empty or written NA or NaN, is read as a missing value"});
}

// A column of many values out of range names the first ten and counts the rest.
TEST_F(DataSetServicesTest, OutOfRangeWarningsAreBounded) {
  std::string csv = "t\n";
  for (int k = 0; k < 1000; ++k) csv += "1e999\n";
  const rt::DataTableLoad load = rt::load_data_table(csv, rt::NameRule::kV7);
  ASSERT_EQ(load.warnings.size(), 11u);
  EXPECT_EQ(load.warnings.back(), "990 more values that are not finite numbers are read as missing values");
}

// The repeated-name check of a wide header grows with its width (160,000
// columns took hours when each name was compared with every one before it).
TEST_F(DataSetServicesTest, AWideHeaderIsCheckedForRepeatedNamesInOnePass) {
  // A check of each name against all earlier ones would take far too long
  // at this width.
  constexpr int kColumns = kSanitizerBuild ? 20000 : 160000;
  std::string header, row;
  for (int k = 0; k < kColumns; ++k) {
    header += (k > 0 ? ",v" : "v") + std::to_string(k);
    row += (k > 0 ? ",1" : "1");
  }
  rt::DataTableLoad load = rt::load_data_table(header + "\n" + row + "\n", rt::NameRule::kV7);
  EXPECT_EQ(load.error, "");
  EXPECT_EQ(load.table.variables.size(), static_cast<size_t>(kColumns));
  load = rt::load_data_table(header + ",V17\n" + row + ",1\n", rt::NameRule::kV7);
  EXPECT_EQ(load.error, "column " + std::to_string(kColumns + 1) + " repeats the variable name V17");
}

TEST_F(DataSetServicesTest, TwoLevelNamesReadFromTheirLibrary) {
  ScratchFolder empty_work;
  rt::DataLibrary& library = host_.data_sets().library();
  library.set_work_folder(empty_work.path());
  EXPECT_EQ(library.add_library("mylib=" + test_data_path("")), "");
  EXPECT_NE(open("MyLib.LUNG"), nullptr);  // names ignore case, the file is lung.csv
  std::string error;
  EXPECT_EQ(host_.data_sets().open_input("lung", &error), nullptr);  // not in WORK
  EXPECT_NE(library.add_library("toolonglib=" + test_data_path("")), "");
  EXPECT_NE(library.add_library("work=" + test_data_path("")), "");
  EXPECT_NE(library.add_library("other=" + empty_work.path() + "/none"), "");
}

}  // namespace
