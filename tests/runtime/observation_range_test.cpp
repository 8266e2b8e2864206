// Ranges of an input data set's observations copied through a variable
// list (host_copy_observation_range): the rows are the bytes the
// one-at-a-time read copies, from several threads at once; a call that
// moves the read leaves it where those reads would have, handing back the
// memory behind it in the step's last read; and every call the host cannot
// answer so is refused with nothing written and the read where it was.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "data/data_set_store.h"
#include "data/data_table.h"
#include "host/host_entries.h"
#include "host_pool.h"
#include "support/data_set_reading.h"
#include "support/module_host.h"
#include "support/scratch_folder.h"

namespace {

// Enough observations for the read to pass bands of a column's memory.
constexpr int64_t kObservations = 600000;
// Rows of 32 bytes: b, a, the observation number; the last 8 bytes are
// the caller's own, never written.
constexpr int64_t kStride = 32;
constexpr unsigned char kUntouched = 0xA5;

double a_value(int64_t i) { return 0.25 * static_cast<double>(i % 1000) - 3; }

class ObservationRangeTest : public ModuleHostTest {
 protected:
  ObservationRangeTest() {
    std::string text = "a,b,name\n";
    for (int64_t i = 0; i < kObservations; ++i)
      text += std::to_string(a_value(i)) + "," + (i % 7 == 0 ? std::string(".") : std::to_string(i)) + ",n" +
              std::to_string(i % 5) + "\n";
    folder_.write("long.csv", text);
    host_.data_sets().library().set_work_folder(folder_.path());
  }

  // b, a and the observation number bound raw to positions 0, 8, 16.
  static VariableList* row_list(DataSetHandle* input) {
    VariableList* list = nullptr;
    EXPECT_EQ(host_begin_variable_list(input, 3, &list), 0);
    EXPECT_EQ(host_define_variable(list, 2, 0, nullptr, 8, kBindRaw, 0, 0), 0);
    EXPECT_EQ(host_define_variable(list, 1, 8, nullptr, 8, kBindRaw, 0, 0), 0);
    EXPECT_EQ(host_define_variable(list, rt::InputDataSet::kObservationNumberVariable, 16, nullptr, 8, kBindRaw, 0, 0),
              0);
    EXPECT_EQ(host_end_variable_list(list), 0);
    return list;
  }

  // The rows the one-at-a-time read copies of every observation left to it.
  static std::vector<unsigned char> rows_read_one_at_a_time(DataSetHandle* input, VariableList* list, int64_t rows) {
    std::vector<unsigned char> block(static_cast<size_t>(rows * kStride), kUntouched);
    for (int64_t i = 0; i < rows && read_next_observation(input); ++i)
      EXPECT_EQ(host_write_observation(list, block.data() + i * kStride), 0);
    return block;
  }

  ScratchFolder folder_;
};

TEST_F(ObservationRangeTest, RangesCopiedOnThreadsAreTheRowsOfTheOneAtATimeRead) {
  DataSetHandle* input = open_work_input("long");
  VariableList* list = row_list(input);
  std::vector<unsigned char> ranged(static_cast<size_t>(kObservations * kStride), kUntouched);
  constexpr int kThreads = 4;
  std::vector<std::thread> threads;
  std::vector<HostStatus> statuses(kThreads, -1);
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      const int64_t first = kObservations / kThreads * t;
      const int64_t count = t + 1 < kThreads ? kObservations / kThreads : kObservations - first;
      statuses[t] = host_copy_observation_range(input, list, first, count, ranged.data() + first * kStride, kStride,
                                                count * kStride, 0);
    });
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(statuses[t], 0) << t;
  // The copies moved nothing: the one-at-a-time read starts at the first.
  EXPECT_EQ(host_.data_sets().input(input)->read_position(), 0);
  const std::vector<unsigned char> one_at_a_time = rows_read_one_at_a_time(input, list, kObservations);
  EXPECT_EQ(std::memcmp(ranged.data(), one_at_a_time.data(), ranged.size()), 0);
  double row[3];
  std::memcpy(row, ranged.data() + 12345 * kStride, sizeof row);
  EXPECT_EQ(row[1], a_value(12345));
  EXPECT_EQ(row[2], 12346);
  EXPECT_EQ(ranged[kStride - 1], kUntouched);
}

TEST_F(ObservationRangeTest, MovingTheReadHandsBackBehindItAndEndsItAtTheEnd) {
  DataSetHandle* input = open_work_input("long");
  const rt::InputDataSet* data = host_.data_sets().input(input);
  VariableList* list = row_list(input);
  ASSERT_EQ(host_read_input_last_time(input), 0);
  constexpr int64_t kMoved = 400000;
  ASSERT_EQ(host_copy_observation_range(input, list, kMoved, 0, nullptr, kStride, 0, kMoved), 0);
  EXPECT_TRUE(data->observation_released(0));
  EXPECT_EQ(input->observation_available, 1);
  // Nothing is copied from memory handed back, and the read never moves back.
  std::vector<unsigned char> block(kStride, kUntouched);
  EXPECT_LT(host_copy_observation_range(input, list, 0, 1, block.data(), kStride, kStride, 0), 0);
  EXPECT_EQ(host_copy_observation_range(input, list, kMoved, 1, block.data(), kStride, kStride, 10), 0);
  EXPECT_EQ(data->read_position(), kMoved);
  // The one-at-a-time read goes on from the first observation not moved past.
  ASSERT_TRUE(read_next_observation(input));
  std::vector<unsigned char> next(kStride, kUntouched);
  ASSERT_EQ(host_write_observation(list, next.data()), 0);
  EXPECT_EQ(next, block);
  ASSERT_EQ(host_copy_observation_range(input, list, kObservations, 0, nullptr, kStride, 0, kObservations), 0);
  EXPECT_EQ(input->observation_available, 0);
  EXPECT_FALSE(read_next_observation(input));
  EXPECT_LT(host_set_read_mode(input, kReadModeRestartGroup, 0, 0), 0);
}

// A move may name memory still to be written: when that is a pool block's
// own mapping, the large pages of the columns' memory it hands back move
// there, into pages that have no memory yet, instead of going back to the
// system; memory of the heap takes none. The data set's values behind the
// read read as zeros either way.
TEST_F(ObservationRangeTest, AMoveGivesTheMemoryItHandsBackToThePoolBlockItNames) {
  DataSetHandle* input = open_work_input("long");
  const rt::InputDataSet* data = host_.data_sets().input(input);
  VariableList* list = row_list(input);
  ASSERT_EQ(host_read_input_last_time(input), 0);
  constexpr int64_t kBand = int64_t{1} << 18;  // a column's large page of values
  std::vector<unsigned char> heap(size_t{8} << 20, kUntouched);
  ASSERT_EQ(host_copy_observation_range(input, list, 270000, 0, heap.data(), kStride, 8 << 20, 270000), 0);
  EXPECT_TRUE(std::all_of(heap.begin(), heap.end(), [](unsigned char c) { return c == kUntouched; }));
  HostPool* pool = host_create_pool(0, 1024, 0);
  ASSERT_NE(pool, nullptr);
  constexpr int64_t kBlockBytes = int64_t{32} << 20;
  auto* block = static_cast<double*>(pool->allocate(pool, kBlockBytes, kPoolPlain));
  ASSERT_NE(block, nullptr);
  ASSERT_EQ(host_copy_observation_range(input, list, 540000, 0, block, kStride, kBlockBytes, 540000), 0);
  EXPECT_EQ(data->read_position(), 540000);
  // Column a's second large page of values, observations 262,144 on.
  const auto holds_second_page_of_a = [&](int64_t page) {
    const double* values = block + page * kBand;
    for (int64_t i = 0; i < kBand; i += 997)
      if (values[i] != a_value(kBand + i)) return false;
    return values[kBand - 1] == a_value(2 * kBand - 1);
  };
  int64_t pages_with_it = 0;
  for (int64_t page = 0; page < kBlockBytes / 8 / kBand; ++page) pages_with_it += holds_second_page_of_a(page) ? 1 : 0;
  EXPECT_EQ(pages_with_it, 1);
  EXPECT_EQ(data->number_at(0, 5), 0.0);
  EXPECT_EQ(data->number_at(0, kBand + 5), 0.0);
  EXPECT_EQ(data->number_at(0, 539999), a_value(539999));
  host_destroy_pool(pool);
}

TEST_F(ObservationRangeTest, WhatCannotBeCopiedSoIsRefusedWithNothingWrittenOrMoved) {
  DataSetHandle* input = open_work_input("long");
  VariableList* list = row_list(input);
  VariableList* formatted = nullptr;
  ASSERT_EQ(host_begin_variable_list(input, 1, &formatted), 0);
  ASSERT_EQ(host_define_variable(formatted, 1, 0, nullptr, 8, kBindFormatted, 0, 0), 0);
  ASSERT_EQ(host_end_variable_list(formatted), 0);
  VariableList* text = nullptr;
  ASSERT_EQ(host_begin_variable_list(input, 1, &text), 0);
  ASSERT_EQ(host_define_variable(text, 3, 0, nullptr, 8, kBindRaw, 0, 0), 0);
  ASSERT_EQ(host_end_variable_list(text), 0);
  double field = 0;
  VariableList* to_address = nullptr;
  ASSERT_EQ(host_begin_variable_list(input, 1, &to_address), 0);
  ASSERT_EQ(host_define_variable(to_address, 1, 0, &field, 8, kBindRaw, 0, 0), 0);
  ASSERT_EQ(host_end_variable_list(to_address), 0);
  VariableList* open_list = nullptr;
  ASSERT_EQ(host_begin_variable_list(input, 1, &open_list), 0);
  ASSERT_EQ(host_define_variable(open_list, 1, 0, nullptr, 8, kBindRaw, 0, 0), 0);
  std::string error;
  DataSetHandle* output = host_.data_sets().open_output("elsewhere", &error);
  ASSERT_NE(output, nullptr) << error;

  struct Call {
    const char* what;
    DataSetHandle* input;
    VariableList* list;
    int64_t first, count, stride, room, read_before;
  };
  const int64_t rows = 4;
  const Call calls[] = {
      {"an output data set", output, list, 0, rows, kStride, rows * kStride, 0},
      {"no list", input, nullptr, 0, rows, kStride, rows * kStride, 0},
      {"a formatted value", input, formatted, 0, rows, kStride, rows * kStride, 0},
      {"a character value", input, text, 0, rows, kStride, rows * kStride, 0},
      {"a value bound to an address", input, to_address, 0, rows, kStride, rows * kStride, 0},
      {"a list not ended", input, open_list, 0, rows, kStride, rows * kStride, 0},
      {"a row narrower than the list", input, list, 0, rows, 16, rows * 16, 0},
      {"rows past the room", input, list, 0, rows, kStride, rows * kStride - 1, 0},
      {"a range before the first", input, list, -1, rows, kStride, rows * kStride, 0},
      {"a range past the last", input, list, kObservations - rows + 1, rows, kStride, rows * kStride, 0},
      {"a negative count", input, list, 0, -1, kStride, rows * kStride, 0},
      {"a move past the end", input, list, 0, rows, kStride, rows * kStride, kObservations + 1},
  };
  for (const Call& call : calls) {
    std::vector<unsigned char> block(static_cast<size_t>(rows * kStride), kUntouched);
    EXPECT_LT(host_copy_observation_range(call.input, call.list, call.first, call.count, block.data(), call.stride,
                                          call.room, call.read_before),
              0)
        << call.what;
    EXPECT_EQ(block, std::vector<unsigned char>(block.size(), kUntouched)) << call.what;
  }
  EXPECT_EQ(host_.data_sets().input(input)->read_position(), 0);
  EXPECT_EQ(input->observation_available, 0);

  // Nor does the host answer for observations read by BY groups, or for
  // values kept in a work file.
  rt::CsvLoadSettings paged_settings;
  paged_settings.largest_table_bytes = 4000000;
  rt::DataTableLoad paged;
  ASSERT_TRUE(rt::load_data_table_file(folder_.file("long.csv"), paged_settings, &paged));
  ASSERT_NE(paged.table.paged_values, nullptr);
  rt::DataSetLocation where = host_.data_sets().library().locate_input("long");
  DataSetHandle* in_file =
      host_.data_sets().add_input(std::make_unique<rt::InputDataSet>(where, std::move(paged.table)));
  DataSetHandle* by_groups = open_work_input("long");
  ASSERT_EQ(host_.data_sets().input(by_groups)->set_by_variables({"name"}), "");
  for (DataSetHandle* other : {in_file, by_groups}) {
    std::vector<unsigned char> block(static_cast<size_t>(rows * kStride), kUntouched);
    EXPECT_LT(host_copy_observation_range(other, row_list(other), 0, rows, block.data(), kStride, rows * kStride, 0),
              0);
    EXPECT_EQ(block, std::vector<unsigned char>(block.size(), kUntouched));
  }
  // A list of another data set.
  std::vector<unsigned char> block(static_cast<size_t>(rows * kStride), kUntouched);
  EXPECT_LT(host_copy_observation_range(in_file, list, 0, rows, block.data(), kStride, rows * kStride, 0), 0);
}

}  // namespace
