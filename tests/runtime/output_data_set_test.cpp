// Output data sets written through the module's host entries: variables
// bound to fields, by position and copied from the input; the written file
// reads back equal; a data set whose writing was not ended leaves the
// earlier file as it was.
#include <charconv>
#include <cstring>
#include <iterator>
#include <filesystem>
#include <string>
#include <vector>

#include "data/data_set_store.h"
#include "host/host_entries.h"
#include "missing_values.h"
#include "support/data_set_reading.h"
#include "support/file_size_limit.h"
#include "support/module_host.h"
#include "support/scratch_folder.h"

namespace {

class OutputDataSetTest : public ModuleHostTest {
 protected:
  OutputDataSetTest() {
    folder_.write("source.csv", "id,name\n1,Ann\n2,\"Lee, Jo\"\n3,\n");
    host_.data_sets().library().set_work_folder(folder_.path());
    std::string error;
    input_ = host_.data_sets().open_input("source", &error);
    EXPECT_NE(input_, nullptr) << error;
  }

  // Creates WORK.result with the input's variables, a numeric variable bound
  // to `score`, a character variable bound to `grade` and a numeric variable
  // bound by position 8 in the writer's row.
  OutputDataSet* define_result(double* score, char* grade) {
    std::string error;
    target_ = host_.data_sets().open_output("result", &error);
    EXPECT_NE(target_, nullptr) << error;
    OutputDataSet* output = nullptr;
    EXPECT_EQ(host_create_output_data_set(target_, 5, 32, &output), 0);
    EXPECT_EQ(host_copy_variable_definitions(output, input_, nullptr, 0, 0), 0);
    VariableEntry d;
    EXPECT_GE(host_data_set_request_66(&d), 0);
    d.name = "score";
    d.name_length = 5;
    d.label = "Score of the subject";
    d.label_length = 20;
    d.type = kVariableNumeric;
    d.length = 8;
    EXPECT_EQ(host_define_output_variable(output, &d, 0, score, 0, 0, 0), 0);
    EXPECT_EQ(d.number, 3);
    EXPECT_GE(host_data_set_request_66(&d), 0);
    d.name = "grade";
    d.name_length = 5;
    d.type = kVariableCharacter;
    d.length = 2;
    EXPECT_EQ(host_define_output_variable(output, &d, 0, grade, 0, 0, 0), 0);
    EXPECT_GE(host_data_set_request_66(&d), 0);
    d.name = "rank";
    d.name_length = 4;
    d.type = kVariableNumeric;
    d.length = 8;
    EXPECT_EQ(host_define_output_variable(output, &d, 8, nullptr, 0, 0, 0), 0);
    EXPECT_LT(host_define_output_variable(output, &d, 8, nullptr, 0, 0, 0), 0);  // no room, and twice
    EXPECT_EQ(host_open_output_data_set(output), 0);
    return output;
  }

  HostStatus end_output() {
    ReadRequest request{};
    request.handle = target_;
    return target_->routines->end_output(&request);
  }

  ScratchFolder folder_;
  DataSetHandle* input_ = nullptr;
  DataSetHandle* target_ = nullptr;
};

TEST_F(OutputDataSetTest, WrittenObservationsReadBackEqual) {
  double score = 0;
  char grade[2];
  double row[2] = {0, 0};
  OutputDataSet* output = define_result(&score, grade);
  output->buffer = row;
  const double scores[] = {0.1, make_missing_value(missing_letter_kind('B')), -1.0 / 3};
  const char* grades[] = {"A ", "B+", "  "};
  for (int k = 0; k < 3; ++k) {
    ASSERT_TRUE(read_next_observation(input_));
    score = scores[k];
    std::memcpy(grade, grades[k], 2);
    row[1] = 10 + k;
    ASSERT_EQ(host_write_observation_2(output, 0), 0);
  }
  ASSERT_EQ(end_output(), 0);

  std::string error;
  DataSetHandle* back = host_.data_sets().open_input("result", &error);
  ASSERT_NE(back, nullptr) << error;
  const rt::DataTable& table = host_.data_sets().input(back)->table();
  ASSERT_EQ(table.variables.size(), 5u);
  EXPECT_EQ(table.variables[1].texts, (std::vector<std::string>{"Ann", "Lee, Jo", ""}));
  EXPECT_EQ(table.variables[2].numbers[0], 0.1);
  EXPECT_EQ(missing_kind(table.variables[2].numbers[1]), missing_letter_kind('B'));
  EXPECT_EQ(table.variables[2].numbers[2], -1.0 / 3);  // full precision
  EXPECT_EQ(table.variables[3].texts, (std::vector<std::string>{"A", "B+", ""}));
  EXPECT_EQ(table.variables[4].numbers, (std::vector<double>{10, 11, 12}));
}

TEST_F(OutputDataSetTest, AnUnfinishedDataSetLeavesTheEarlierFile) {
  folder_.write("result.csv", "old\n1\n");
  double score = 1;
  char grade[2] = {'A', ' '};
  double row[2] = {0, 0};
  OutputDataSet* output = define_result(&score, grade);
  output->buffer = row;
  ASSERT_TRUE(read_next_observation(input_));
  ASSERT_EQ(host_write_observation_2(output, 0), 0);
  const std::vector<std::string> abandoned = host_.data_sets().close_step();
  EXPECT_EQ(abandoned, (std::vector<std::string>{"WORK.result"}));
  EXPECT_EQ(folder_.read("result.csv"), "old\n1\n");
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder_.path())) files += entry.is_regular_file();
  EXPECT_EQ(files, 2);  // source.csv and result.csv: no temporary file is left
}

// The file holds each value as the old cell-by-cell writer wrote it: a
// number in the shortest form that reads back as it (a negative zero as 0,
// a missing value as its dot and letter), a character value without its
// trailing blanks, quoted when it holds a comma or a quote or begins with a
// blank; the input's variables after its last observation stay as they
// were.
TEST_F(OutputDataSetTest, EveryValueIsWrittenInTheFormTheFileHadCellByCell) {
  double score = 0;
  char grade[2];
  double row[2] = {0, 0};
  OutputDataSet* output = define_result(&score, grade);
  output->buffer = row;
  const struct {
    double score;
    const char* grade;
    double rank;
  } rows[] = {{0.0, "A ", 1},
              {-0.0, "a,", -2},
              {1e21, "\"q", 123456789012345680000.0},
              {-1.5e-300, " b", 0.015444396567304813},
              {1.0 / 3, "  ", 1e-7},
              {1.7976931348623157e308, "\r ", 4.9406564584124654e-324},
              {make_missing_value(kMissingOrdinary), "''", 100000},
              {make_missing_value(missing_letter_kind('A')), "z ", -1234.5},
              {make_missing_value(missing_letter_kind('Z')), "\",", 1e15},
              {make_missing_value(kMissingUnderscore), "\n.", 9007199254740993.0}};
  for (size_t k = 0; k < std::size(rows); ++k) {
    if (k < 3) {
      ASSERT_TRUE(read_next_observation(input_));
    }
    score = rows[k].score;
    std::memcpy(grade, rows[k].grade, 2);
    row[1] = rows[k].rank;
    ASSERT_EQ(host_write_observation_2(output, 0), 0);
  }
  ASSERT_EQ(end_output(), 0);
  EXPECT_EQ(folder_.read("result.csv"),
            "id,name,score,grade,rank\n"
            "1,Ann,0,A,1\n"
            "2,\"Lee, Jo\",0,\"a,\",-2\n"
            "3,,1e+21,\"\"\"q\",123456789012345683968\n"
            "3,,-1.5e-300,\" b\",0.015444396567304813\n"
            "3,,0.3333333333333333,,1e-07\n"
            "3,,1.7976931348623157e+308,\"\r\",5e-324\n"
            "3,,.,'',1e+05\n"
            "3,,.A,z,-1234.5\n"
            "3,,.Z,\"\"\",\",1e+15\n"
            "3,,._,\"\n.\",9007199254740992\n");
}

// A data set of many blocks reads the same on one thread and on four, each
// line the values as std::to_chars writes them.
TEST_F(OutputDataSetTest, ManyBlocksReadTheSameOnOneThreadAndOnFour) {
  constexpr int kObservations = 150000;
  std::string expected = "id,name,score,grade,rank\n";
  char text[64];
  const auto number = [&](double v) { return std::string(text, std::to_chars(text, text + sizeof text, v).ptr); };
  for (int k = 0; k < kObservations; ++k)
    expected += "3,," + number(k * 0.37 - 1e4) + ",G," + number(1.0 / (k + 1)) + "\n";
  for (const char* threads : {"1", "4"}) {
    host_.options().set("CPUCOUNT", threads);
    double score = 0;
    char grade[2] = {'G', ' '};
    double row[2] = {0, 0};
    OutputDataSet* output = define_result(&score, grade);
    output->buffer = row;
    for (int k = 0; k < kObservations; ++k) {
      if (k < 3) {
        ASSERT_TRUE(read_next_observation(input_));
      }
      score = k * 0.37 - 1e4;
      row[1] = 1.0 / (k + 1);
      ASSERT_EQ(host_write_observation_2(output, 0), 0);
    }
    ASSERT_EQ(end_output(), 0);
    const std::string written = folder_.read("result.csv");
    const std::string head = "id,name,score,grade,rank\n1,Ann,-10000,G,1\n2,\"Lee, Jo\",-9999.63,G,0.5\n";
    EXPECT_EQ(written.substr(0, head.size()), head) << threads;
    const size_t third = expected.find('\n', expected.find('\n', expected.find('\n') + 1) + 1) + 1;
    EXPECT_TRUE(written.size() > head.size() && written.substr(head.size()) == expected.substr(third)) << threads;
    host_.data_sets().close_step();
    host_.input_files().forget_step();
    std::string error;
    input_ = host_.data_sets().open_input("source", &error);
  }
}

// A write that the file system refuses (here a file-size limit, as a full
// disk) loses the data set: one error names it, its folder and the system's
// reason, the step ends with an error, the earlier file stays whole, and
// neither the later writes, the end nor the module's report of them add a
// word (the truncated file once replaced the earlier one, the step ending
// with a warning and a message of addresses and status words).
TEST_F(OutputDataSetTest, AFailedWriteKeepsTheEarlierFileAndEndsTheStepWithAnError) {
  const std::string earlier = "id,name,score\n9,Old,1\n";
  folder_.write("result.csv", earlier);
  double score = 1;
  char grade[2] = {'A', ' '};
  double row[2] = {0, 0};
  const int32_t code = run_step([&] {
    OutputDataSet* output = define_result(&score, grade);
    output->buffer = row;
    const FileSizeLimit full_disk(256);
    HostStatus status = 0;
    // The observations are written a block at a time: the first block's
    // write fails.
    for (int k = 0; k < 200000 && status == 0; ++k) status = host_write_observation_2(output, 0);
    EXPECT_LT(status, 0);
    EXPECT_LT(host_write_observation_2(output, 0), 0);
    ReadRequest request{};
    request.handle = target_;
    EXPECT_LT(target_->routines->end_output(&request), 0);
    EXPECT_EQ(host_report_handle_status(&request, target_->status, 4), 0);
  });
  EXPECT_EQ(code, kCodeFileFailure);
  EXPECT_EQ(folder_.read("result.csv"), earlier);
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder_.path())) files += entry.is_regular_file();
  EXPECT_EQ(files, 2);  // source.csv and result.csv
  // After the refusal that define_result asks for, one line.
  ASSERT_EQ(log_.size(), 2u) << ::testing::PrintToString(log_);
  EXPECT_EQ(log_[1], "ERROR: the data set WORK.result cannot be written: writing result.csv in the folder " +
                         folder_.path() + " failed: File too large; the earlier WORK.result is left as it was");
}

// A data set's label and type are written into its attributes file when
// it ends and read back with it (attributes 22 and 21); a data set written
// without them removes the file an earlier one left.
TEST_F(OutputDataSetTest, LabelAndTypeLiveBesideTheDataSet) {
  double score = 1;
  char grade[2] = {'A', ' '};
  double row[2] = {0, 0};
  OutputDataSet* output = define_result(&score, grade);
  output->buffer = row;
  char label[] = "Scores of\nthe subjects";
  char type[8] = {'E', 'S', 'T', ' ', ' ', ' ', ' ', ' '};
  EXPECT_EQ(host_get_data_set_attribute(target_, kAttributeLabel, reinterpret_cast<int64_t*>(label)), 0);
  EXPECT_EQ(host_get_data_set_attribute(target_, kAttributeType, reinterpret_cast<int64_t*>(type)), 0);
  ASSERT_TRUE(read_next_observation(input_));
  ASSERT_EQ(host_write_observation_2(output, 0), 0);
  ASSERT_EQ(end_output(), 0);
  EXPECT_EQ(folder_.read("result.csv.attributes"), "label=Scores of the subjects\ntype=EST\n");

  std::string error;
  DataSetHandle* back = host_.data_sets().open_input("result", &error);
  ASSERT_NE(back, nullptr) << error;
  int64_t word = 0;
  ASSERT_EQ(host_get_data_set_attribute(back, kAttributeLabel, &word), 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(word), "Scores of the subjects");
  ASSERT_EQ(host_get_data_set_attribute(back, kAttributeType, &word), 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(word), "EST     ");
  ASSERT_EQ(host_get_data_set_attribute(input_, kAttributeType, &word), 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(word), "        ");  // none
  // The step ends as a step's end hooks end it: its data sets are no longer
  // inputs that an output may not replace.
  host_.data_sets().close_step();
  host_.input_files().forget_step();

  input_ = host_.data_sets().open_input("source", &error);
  output = define_result(&score, grade);
  output->buffer = row;
  ASSERT_EQ(end_output(), 0);
  EXPECT_FALSE(std::filesystem::exists(folder_.file("result.csv.attributes")));
}

// A folder where the attributes file would go: with a label to write the
// data set is lost (the earlier one stays); without one the data set is
// written and the folder, which is no attributes file it could remove, is
// an error of the step.
TEST_F(OutputDataSetTest, AFolderInTheWayOfTheAttributesFileIsAnError) {
  folder_.write("result.csv", "old\n1\n");
  std::filesystem::create_directory(folder_.file("result.csv.attributes"));
  double score = 1;
  char grade[2] = {'A', ' '};
  double row[2] = {0, 0};
  for (const bool labelled : {true, false}) {
    log_.clear();
    const int32_t code = run_step([&] {
      OutputDataSet* output = define_result(&score, grade);
      output->buffer = row;
      char label[] = "Scores";
      const char* none = "";
      EXPECT_EQ(host_get_data_set_attribute(target_, kAttributeLabel,
                                            reinterpret_cast<int64_t*>(labelled ? label : const_cast<char*>(none))),
                0);
      EXPECT_EQ(host_write_observation_2(output, 0), 0);
      EXPECT_EQ(end_output() == 0, !labelled);
    });
    EXPECT_EQ(code, kCodeFileFailure);
    EXPECT_EQ(folder_.read("result.csv") == "old\n1\n", labelled);
    const std::string why = folder_.file("result.csv.attributes") + " is a folder";
    EXPECT_NE(::testing::PrintToString(log_).find(why), std::string::npos) << ::testing::PrintToString(log_);
    host_.data_sets().close_step();
    std::string error;
    input_ = host_.data_sets().open_input("source", &error);
  }
  const std::string unchanged = "the data set WORK.result was written, but its attributes file was not brought up";
  EXPECT_NE(::testing::PrintToString(log_).find(unchanged), std::string::npos);
}

// An attributes file that is not of the form, or not a regular file of at
// most 4096 bytes, is warned of, naming it and why, and the data set is
// read without a label or type.
TEST_F(OutputDataSetTest, AnAttributesFileNotOfTheFormIsWarnedOfAndIgnored) {
  enum Kind { kText, kFolder, kLink };
  struct Case {
    Kind kind;
    const char* text;
    size_t padding;  // letters x after the text
    const char* why;
  } cases[] = {
      {kText, "label=a\nlabel=b\n", 0, "line 2 gives the label a second time"},
      {kText, "type=EST\r\ntype=EST\r\n", 0, "line 2 gives the type a second time"},
      {kText, "type=ESTIMATES\n", 0, "line 1 gives a type longer than 8 characters"},
      {kText, "label=", 257, "line 1 gives a label longer than 256 characters"},
      {kText, "\nsize=3\n", 0, "line 2 is neither label=TEXT nor type=TEXT"},
      {kText, "label=", 4091, "it is larger than 4096 bytes"},
      {kFolder, "", 0, "it is a folder"},
      {kLink, "type=EST\n", 0, "it is a link, not a regular file"},
  };
  const std::string path = folder_.file("source.csv.attributes");
  for (const Case& c : cases) {
    std::filesystem::remove_all(path);
    std::filesystem::remove(folder_.file("elsewhere"));
    std::string text = c.text;
    text.append(c.padding, 'x');
    if (c.kind == kText) folder_.write("source.csv.attributes", text);
    if (c.kind == kFolder) std::filesystem::create_directory(path);
    if (c.kind == kLink) {
      folder_.write("elsewhere", text);
      std::filesystem::create_symlink(folder_.file("elsewhere"), path);
    }
    log_.clear();
    std::string error;
    DataSetHandle* data = host_.data_sets().open_input("source", &error);
    ASSERT_NE(data, nullptr) << error;
    int64_t word = 0;
    ASSERT_EQ(host_get_data_set_attribute(data, kAttributeType, &word), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(word), "        ") << c.why;
    ASSERT_EQ(log_.size(), 1u) << c.why;
    std::string warning = "its attributes file " + path;
    warning.append(" cannot be read (").append(c.why).append("); the data set is read without a label or type");
    EXPECT_NE(log_[0].find(warning), std::string::npos) << log_[0];
  }
}

TEST_F(OutputDataSetTest, RefusesWritesItCannotServe) {
  double score = 0;
  char grade[2] = {' ', ' '};
  OutputDataSet* output = define_result(&score, grade);
  EXPECT_LT(host_write_observation_2(output, 0), 0);  // rank is bound by position and there is no row
  int fake = 0;
  EXPECT_LT(host_write_observation_2(&fake, 0), 0);
  EXPECT_LT(host_open_output_data_set(output), 0);  // already open
}

}  // namespace
