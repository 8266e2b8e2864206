// The step's last read of an input data set (host_read_input_last_time):
// the memory of the columns behind the read goes back to the system, every
// value the read meets is the data set's own, and from then on no read
// starts over, no column is summarized and no output carries a value over
// from an observation given up. A data set the step does not own takes the call as advice.
#include <memory>
#include <string>
#include <utility>

#include "data/data_set_store.h"
#include "data/data_table.h"
#include "host/host_entries.h"
#include "support/data_set_reading.h"
#include "support/module_host.h"
#include "support/scratch_folder.h"

namespace {

// Enough observations for a column to fill several large pages, so that
// the read passes bands of them.
constexpr int kObservations = 600000;

double first_value(int i) { return 1 + i % 1000; }

class LastReadTest : public ModuleHostTest {
 protected:
  LastReadTest() {
    std::string text = "a,b\n";
    for (int i = 0; i < kObservations; ++i) text += std::to_string(i % 1000 + 1) + ",7\n";
    folder_.write("long.csv", text);
    host_.data_sets().library().set_work_folder(folder_.path());
  }

  // Binds both variables to `row` and reads every observation, checking
  // each value read; the observations read.
  int read_all(DataSetHandle* handle, double* row) {
    VariableList* list = nullptr;
    EXPECT_EQ(host_begin_variable_list(handle, 2, &list), 0);
    EXPECT_EQ(host_define_variable(list, 1, 0, &row[0], 8, kBindRaw, 0, 0), 0);
    EXPECT_EQ(host_define_variable(list, 2, 0, &row[1], 8, kBindRaw, 0, 0), 0);
    EXPECT_EQ(host_end_variable_list(list), 0);
    int read = 0;
    for (; read_next_observation(handle); ++read) {
      if (row[0] != first_value(read) || row[1] != 7) {
        ADD_FAILURE() << "observation " << read + 1 << " reads " << row[0] << "," << row[1];
        break;
      }
    }
    return read;
  }

  ScratchFolder folder_;
};

TEST_F(LastReadTest, TheValuesBehindTheReadGoBackAndTheReadNeverStartsOver) {
  DataSetHandle* input = open_work_input("long");
  const rt::InputDataSet* data = host_.data_sets().input(input);
  ASSERT_EQ(host_read_input_last_time(input), 0);
  double row[2] = {0, 0};
  EXPECT_EQ(read_all(input, row), kObservations);
  // The memory of the first observations was handed back: they read as zeros.
  EXPECT_TRUE(data->observation_released(0));
  EXPECT_EQ(data->table().variables[0].numbers[0], 0.0);

  EXPECT_LT(host_set_read_mode(input, kReadModeRestartGroup, 0, 0), 0);
  EXPECT_LT(host_set_read_mode(input, kReadModeByGroups, 0, 0), 0);
  EXPECT_LT(host_set_read_mode(input, kReadModeGroupObservation, 1, 0), 0);
  ReadRequest request{};
  request.handle = input;
  request.operation = kReadRestart;
  EXPECT_LT(input->routines->read_next(&request), 0);
  EXPECT_LT(host_data_set_request_18(&request, input, 0, 0), 0);
  EXPECT_FALSE(read_next_observation(input));
  // Nor are its columns summarized from what is left of them.
  const int32_t variables[] = {1, 2};
  NumericColumnSummary summaries[2]{};
  int64_t observations = 0;
  EXPECT_LT(host_summarize_numeric_columns(input, variables, 2, summaries, &observations), 0);
}

// An output data set that carries the input's variables over would take
// them from the group's first observation once the read has ended: that
// observation was given up, so the row is refused.
TEST_F(LastReadTest, AnOutputCarryingAValueGivenUpIsRefused) {
  DataSetHandle* input = open_work_input("long");
  ASSERT_EQ(host_read_input_last_time(input), 0);
  double row[2] = {0, 0};
  EXPECT_EQ(read_all(input, row), kObservations);
  std::string error;
  DataSetHandle* target = host_.data_sets().open_output("carried", &error);
  ASSERT_NE(target, nullptr) << error;
  OutputDataSet* output = nullptr;
  ASSERT_EQ(host_create_output_data_set(target, 2, 32, &output), 0);
  ASSERT_EQ(host_copy_variable_definitions(output, input, nullptr, 0, 0), 0);
  ASSERT_EQ(host_open_output_data_set(output), 0);
  double empty[1] = {0};
  output->buffer = empty;
  EXPECT_LT(host_write_observation_2(output, 0), 0);
}

// Data the runtime holds for other steps (here an output object's rows), a
// data set in a work file, and one read by BY groups keep their memory,
// and their reading may start over.
TEST_F(LastReadTest, ADataSetTheStepDoesNotOwnKeepsItsMemory) {
  rt::CsvLoadSettings paged_settings;
  paged_settings.largest_table_bytes = 4000000;
  rt::DataTableLoad paged;
  ASSERT_TRUE(rt::load_data_table_file(folder_.file("long.csv"), paged_settings, &paged));
  ASSERT_NE(paged.table.paged_values, nullptr);
  rt::DataTableLoad held;
  ASSERT_TRUE(rt::load_data_table_file(folder_.file("long.csv"), rt::CsvLoadSettings{}, &held));
  rt::DataSetLocation where = host_.data_sets().library().locate_input("long");
  DataSetHandle* kept = host_.data_sets().add_input(std::make_unique<rt::InputDataSet>(where, std::move(held.table)));
  DataSetHandle* in_file = host_.data_sets().add_input(std::make_unique<rt::InputDataSet>(where, std::move(paged.table)));
  DataSetHandle* by_groups = open_work_input("long");
  ASSERT_EQ(host_.data_sets().input(by_groups)->set_by_variables({"b"}), "");
  for (DataSetHandle* input : {kept, in_file, by_groups}) {
    ASSERT_EQ(host_read_input_last_time(input), 0);
    double row[2] = {0, 0};
    EXPECT_EQ(read_all(input, row), kObservations);
    EXPECT_FALSE(host_.data_sets().input(input)->observation_released(0));
    EXPECT_EQ(host_set_read_mode(input, kReadModeRestartGroup, 0, 0), 0);
    EXPECT_TRUE(read_next_observation(input));
    EXPECT_EQ(row[0], first_value(0));
  }
}

TEST_F(LastReadTest, AHandleThatIsNoInputIsRefused) {
  std::string error;
  DataSetHandle* target = host_.data_sets().open_output("carried", &error);
  ASSERT_NE(target, nullptr) << error;
  EXPECT_LT(host_read_input_last_time(target), 0);
  EXPECT_LT(host_read_input_last_time(nullptr), 0);
}

}  // namespace
