// A table defined, opened, filled and closed through the object methods
// renders the same rows in the listing, the HTML report and its CSV file;
// the objects refuse calls they cannot serve; BY groups name the files.
#include <filesystem>
#include <sstream>
#include <string>

#include "data/data_set_store.h"
#include "output/message_catalogue.h"
#include "missing_values.h"
#include "output/output_renderers.h"
#include "output/output_system.h"
#include "support/data_set_reading.h"
#include "support/method_calls.h"
#include "support/module_host.h"
#include "support/scratch_folder.h"

namespace {

// The fields a table's columns are bound to.
struct EstimateRow {
  // Eight bytes padded with blanks and without a terminating null. The length must agree with the
  // width of 8 that define_estimates_table declares for this column.
  char parameter[8];
  double df;
  double estimate;
  double p_value;
  // A 32-bit integer among doubles. The column bound to it is declared kColumnInteger, since the
  // kind has to match the type of the field behind the address.
  int32_t count;
  // Bound as a kColumnControl column and left at zero by emit. It takes part in each row, but the
  // expected listing and CSV header have no trace of it.
  double control;
};

// Fixture that gives each test a manager object and three sinks: a listing in a string stream, an
// HTML report and CSV files in a scratch folder. The helpers follow the order the objects need:
// define a table and end its columns, open an instance of it through the manager, emit rows on the
// table, then close the instance through the manager. Rows travel through row_, whose field
// addresses are bound when the columns are added, so a test changes row_ and asks for a row
// instead of passing values.
class OutputObjectsTest : public ModuleHostTest {
 protected:
  // Registers the sinks before the manager is created, so whatever a test writes reaches all
  // three. The manager itself comes from the root object, by the same create call that later makes
  // tables and factoids.
  OutputObjectsTest() {
    auto listing = std::make_unique<rt::ListingSink>(listing_);
    auto html = std::make_unique<rt::HtmlReportSink>("");
    // The raw pointer has to be taken before the sink is moved into the output system, which owns
    // it from then on. Tests read the report through it.
    html_ = html.get();
    host_.output().add_sink(std::move(listing));
    host_.output().add_sink(std::move(html));
    host_.output().add_sink(std::make_unique<rt::TableCsvSink>(tables_.path()));
    HostObject* root = nullptr;
    EXPECT_EQ(host_output_root_request(&root, 0, 0, 0), 0);
    MethodArgument create[] = {literal_argument(kKeyContext, "zym"), literal_argument(kKeyKind, "manager"),
                               object_argument(kKeyResultObject, nullptr), integer_argument(kKeyCatalogue, 405)};
    EXPECT_EQ(call_method(root, kMethodCreateObject, create), 0);
    // The create call writes the new object into the argument keyed kKeyResultObject, so the index
    // here must follow that argument's place in the array, which is 2.
    manager_ = result_object(create[2]);
  }

  // Defines the table most tests use. The order of the add_column calls is the order of the
  // columns in the listing, the report and the CSV file. Tables made here share row_ as their row
  // storage. The label holds angle brackets, an ampersand and quotes so that the report's escaping
  // can be checked.
  HostObject* define_estimates_table() {
    MethodArgument create[] = {literal_argument(kKeyContext, "zym"),      literal_argument(kKeyKind, "data"),
                               object_argument(kKeyResultObject, nullptr), integer_argument(kKeyUnknown148, -1),
                               literal_argument(kKeyName, "ParameterEstimates"),
                               literal_argument(kKeyLabel, "Estimates <of> \"A & B\"")};
    EXPECT_EQ(call_method(manager_, kMethodCreateObject, create), 0);
    HostObject* table = result_object(create[2]);
    add_column(table, "Parameter", kColumnCharacter, row_.parameter, 8);
    add_column(table, "DF", kColumnDegrees, &row_.df);
    add_column(table, "Estimate", kColumnNumeric, &row_.estimate);
    add_column(table, "ProbChiSq", kColumnNumeric, &row_.p_value);
    add_column(table, "Count", kColumnInteger, &row_.count);
    add_column(table, "control_var", kColumnControl, &row_.control);
    // Ends the definition. A column added to this table after this call is refused, as
    // RefusesCallsItCannotServe checks.
    EXPECT_EQ(call_method(table, kMethodEndColumns, 0, nullptr), 0);
    return table;
  }

  // Binds one column to the address of its field. The address is kept for later rows, so the field
  // must stay in place as long as rows are emitted. Numeric kinds pass the default width of 0,
  // while a character column needs a real width or the call is refused.
  void add_column(HostObject* table, const char* name, int32_t kind, void* field, int32_t width = 0) {
    MethodArgument column[] = {integer_argument(kKeyColumnKind, kind), literal_argument(kKeyName, name),
                               integer_argument(kKeyCharacterWidth, width), address_argument(kKeyFieldAddress, field)};
    EXPECT_EQ(call_method(table, kMethodAddColumn, column), 0) << name;
  }

  // Opens an instance of the table under a fixed template with one dynamic variable, alpha = 0.05,
  // and returns the object written into the first argument. A caller that wants the instance's
  // name passes a buffer of kInstanceNameBufferSize characters.
  HostObject* open(HostObject* table, char* name_buffer = nullptr) {
    MethodArgument open[] = {object_argument(kKeyPositional, nullptr), object_argument(kKeyPositional, table),
                             literal_argument(kKeyTemplate, "Quor.Tolma.ParameterEstimates"),
                             literal_argument(kKeyDynamicName, "alpha"), double_argument(kKeyDynamicValue, 0.05),
                             address_argument(kKeyDataObjectName, name_buffer, kArgBuffer)};
    // The name buffer is the last argument, so passing a count of 5 instead of 6 leaves it out
    // when the caller gave none.
    EXPECT_EQ(call_method(manager_, kMethodOpenInstance, name_buffer != nullptr ? 6 : 5, open), 0);
    return result_object(open[0]);
  }

  // Puts the values into row_ and then asks the table for a row, which reads them through the
  // bound addresses. The fields must therefore be set before the call. The parameter may have at
  // most eight characters, because its full length is copied into the eight-byte field.
  void emit(HostObject* table, const char* parameter, double df, double estimate, double p, int32_t count) {
    // Blanks first, so a short name leaves nothing of the previous one behind: "age" is stored as
    // "age" and five blanks.
    std::memset(row_.parameter, ' ', sizeof row_.parameter);
    std::memcpy(row_.parameter, parameter, std::strlen(parameter));
    row_.df = df;
    row_.estimate = estimate;
    row_.p_value = p;
    row_.count = count;
    EXPECT_EQ(call_method(table, kMethodEmitRow, 0, nullptr), 0);
  }

  // Closing goes through the manager with the instance as a positional argument, not through the
  // table the rows were emitted on.
  void close(HostObject* instance) {
    MethodArgument close[] = {object_argument(kKeyPositional, instance)};
    EXPECT_EQ(call_method(manager_, kMethodCloseInstance, close), 0);
  }

  // A table file as it stands once the sinks have put their files in place
  // (at the end of a step or of the run).
  std::string written_table(const std::string& name) {
    // The sinks are finished on each call, so a test that reads several files finishes them
    // several times. FactoidsMatricesAndGraphsAreRecorded even writes more tables between two
    // calls, which means finishing must not end the use of the sinks.
    host_.output().finish();
    return tables_.read(name);
  }

  // The listing sink writes into this stream, so tests can look at the text at once, without
  // finishing the sinks.
  std::ostringstream listing_;
  // Not owned: the output system holds the sink, and the pointer is good as long as that system
  // keeps it.
  rt::HtmlReportSink* html_ = nullptr;
  ScratchFolder tables_;
  HostObject* manager_ = nullptr;
  // Row storage shared by the tables of define_estimates_table. It starts zeroed, which is also
  // the value the control field keeps.
  EstimateRow row_{};
};

// Sends two rows to the three sinks and compares how each one shows them. The listing and the
// report round and use display headings such as "Pr > ChiSq", while the CSV file keeps the column
// name ProbChiSq and the full values: 0.0110667646 appears as 0.011067 in the first two and
// unrounded in the third.
TEST_F(OutputObjectsTest, OneTableRendersTheSameRowsEverywhere) {
  HostObject* table = define_estimates_table();
  HostObject* instance = open(table);
  emit(table, "age", 1, 0.0110667646, 0.2325, 227);
  // The second row carries the special cases. The missing value of letter B is shown as B in the
  // listing and the report but as .B in the file. The p-value 0.0000123 lies below 0.0001, so it
  // is shown as <.0001, and the file has 1.23e-05.
  emit(table, "sex", 1, make_missing_value(missing_letter_kind('B')), 0.0000123, 227);
  MethodArgument end_rows[] = {integer_argument(kKeyEndRows291, 1)};
  EXPECT_EQ(call_method(table, kMethodEndRows, end_rows), 0);
  close(instance);

  const std::string listing = listing_.str();
  EXPECT_NE(listing.find("Estimates <of> \"A & B\""), std::string::npos) << listing;
  EXPECT_NE(listing.find("Parameter  DF  Estimate  Pr > ChiSq  Count"), std::string::npos) << listing;
  EXPECT_NE(listing.find("age         1  0.011067      0.2325    227"), std::string::npos) << listing;
  EXPECT_NE(listing.find("sex         1         B      <.0001    227"), std::string::npos) << listing;
  // The control column was defined with the others, so its name would turn up here if the listing
  // treated it as data.
  EXPECT_EQ(listing.find("control_var"), std::string::npos);

  const std::string html = html_->document();
  EXPECT_NE(html.find("id=\"Quor.Tolma.ParameterEstimates\""), std::string::npos);
  // The label's markup characters must arrive escaped, or they would be taken as tags in the
  // report.
  EXPECT_NE(html.find("<caption>Estimates &lt;of&gt; &quot;A &amp; B&quot;</caption>"), std::string::npos);
  EXPECT_NE(html.find("<tr><td>age</td><td class=\"n\">1</td><td class=\"n\">0.011067</td><td class=\"n\">0.2325</td>"
                      "<td class=\"n\">227</td></tr>"),
            std::string::npos)
      << html;
  EXPECT_NE(html.find("<td class=\"n\">B</td><td class=\"n\">&lt;.0001</td>"), std::string::npos);

  EXPECT_EQ(written_table("ParameterEstimates.csv"),
            "Parameter,DF,Estimate,ProbChiSq,Count\n"
            "age,1,0.0110667646,0.2325,227\n"
            "sex,1,.B,1.23e-05,227\n");
}

// The text cells of the tables a sink is handed, with the memory each
// holds there (a copy would hold only its characters).
class CellSink : public rt::OutputSink {
 public:
  // Flattens the text cells into one list in row order and skips numeric ones. The capacity is
  // read from the record's own cell, because the copy stored beside it has an allocation of its
  // own.
  void table(const rt::TableRecord& record) override {
    for (const auto& row : record.rows)
      for (const rt::OutputCell& cell : row)
        if (cell.is_text) cells.push_back({cell.text, cell.text.capacity()});
  }
  void text_line(const rt::TextLineRecord&) override {}
  void graph(const rt::GraphRecord&) override {}
  std::vector<std::pair<std::string, size_t>> cells;
};

// A short value in a column 32,000 characters wide keeps its own
// characters: its cell once kept the column's width allocated (20,000
// rows of such a column took 640 MB).
TEST_F(OutputObjectsTest, ACellOfAWideColumnHoldsOnlyItsOwnCharacters) {
  auto sink = std::make_unique<CellSink>();
  // Taken before the move, as the output system owns the sink afterwards and the test still has to
  // read what it collected.
  CellSink* cells = sink.get();
  host_.output().add_sink(std::move(sink));
  MethodArgument create[] = {literal_argument(kKeyKind, "data"), object_argument(kKeyResultObject, nullptr),
                             literal_argument(kKeyName, "Wide")};
  ASSERT_EQ(call_method(manager_, kMethodCreateObject, create), 0);
  HostObject* table = result_object(create[1]);
  std::string field(32000, ' ');
  add_column(table, "Value", kColumnCharacter, field.data(), 32000);
  ASSERT_EQ(call_method(table, kMethodEndColumns, 0, nullptr), 0);
  HostObject* instance = open(table);
  // Replaces three characters by three, so the string keeps its length and its buffer. The address
  // bound by add_column above stays valid, which a reallocation would break.
  field.replace(0, 3, "abc");
  ASSERT_EQ(call_method(table, kMethodEmitRow, 0, nullptr), 0);
  close(instance);
  ASSERT_EQ(cells->cells.size(), 1u);
  EXPECT_EQ(cells->cells[0].first, "abc");
  // The limit of 64 leaves room for the small capacity a string has even when it holds three
  // characters, yet lies far below the 32,000 of the column's width.
  EXPECT_LT(cells->cells[0].second, 64u);
}

// A table whose rows are made before it is published: the rows emitted
// while no instance is open go to the next instance, before its own.
TEST_F(OutputObjectsTest, RowsEmittedBeforeTheInstanceOpensGoToIt) {
  auto sink = std::make_unique<CellSink>();
  CellSink* cells = sink.get();
  host_.output().add_sink(std::move(sink));
  MethodArgument create[] = {literal_argument(kKeyKind, "data"), object_argument(kKeyResultObject, nullptr),
                             literal_argument(kKeyName, "Early")};
  ASSERT_EQ(call_method(manager_, kMethodCreateObject, create), 0);
  HostObject* table = result_object(create[1]);
  std::string field(8, ' ');
  add_column(table, "Value", kColumnCharacter, field.data(), 8);
  ASSERT_EQ(call_method(table, kMethodEndColumns, 0, nullptr), 0);
  // Writes a text into the bound field, padded to its eight characters: "first" gets three blanks.
  // The total length does not change, so the bound address stays valid. The text may have at most
  // eight characters, since the number of blanks is 8 minus its size.
  const auto set = [&field](const std::string& text) { field.replace(0, 8, text + std::string(8 - text.size(), ' ')); };
  for (const char* text : {"first", "second"}) {
    set(text);
    // No instance is open at this point. The call must still succeed, and the values must be taken
    // now, because the next pass overwrites the same field.
    ASSERT_EQ(call_method(table, kMethodEmitRow, 0, nullptr), 0);
  }
  HostObject* instance = open(table);
  set("third");
  ASSERT_EQ(call_method(table, kMethodEmitRow, 0, nullptr), 0);
  close(instance);
  // Three cells in the order of emission show that the two early rows were neither lost nor placed
  // after the instance's own row.
  ASSERT_EQ(cells->cells.size(), 3u);
  EXPECT_EQ(cells->cells[0].first, "first");
  EXPECT_EQ(cells->cells[1].first, "second");
  EXPECT_EQ(cells->cells[2].first, "third");
}

// Makes calls that break one rule or another and expects a status back, not a crash: a column
// after the end of the columns, a text object the host did not make, a pointer that is no object,
// a character column without a width, too large an argument count and an unknown method.
TEST_F(OutputObjectsTest, RefusesCallsItCannotServe) {
  HostObject* table = define_estimates_table();
  MethodArgument late[] = {integer_argument(kKeyColumnKind, kColumnNumeric), literal_argument(kKeyName, "Late"),
                           address_argument(kKeyFieldAddress, &row_.df)};
  EXPECT_EQ(call_method(table, kMethodAddColumn, late), rt::kStatusMethodRefused);  // after the end of the columns
  ASSERT_FALSE(log_.empty());
  EXPECT_NE(log_.back().find("the columns of ParameterEstimates are already ended"), std::string::npos) << log_.back();
  // Built on the stack here and not obtained from one of the host_text functions, so the host has
  // no record of it as a text of its own.
  TextObject foreign{"not a host text"};
  MethodArgument bad_text[] = {integer_argument(kKeyColumnKind, 5), address_argument(kKeyName, &foreign, kArgTextObject)};
  EXPECT_EQ(call_method(table, kMethodAddColumn, bad_text), rt::kStatusMethodRefused);
  // The address of a plain int stands in for a table. The manager has to recognise that it is none
  // of its objects.
  int not_an_object = 0;
  MethodArgument open_other[] = {object_argument(kKeyPositional, nullptr), object_argument(kKeyPositional, &not_an_object),
                                 literal_argument(kKeyTemplate, "Quor.Tolma.X")};
  EXPECT_EQ(call_method(manager_, kMethodOpenInstance, open_other), rt::kStatusMethodRefused);
  MethodArgument no_width[] = {integer_argument(kKeyColumnKind, kColumnCharacter), literal_argument(kKeyName, "T"),
                               address_argument(kKeyFieldAddress, row_.parameter)};
  // A fresh table is needed for the missing width, because the columns of the first are already
  // ended and that alone would refuse the call.
  HostObject* second = nullptr;
  {
    MethodArgument create[] = {literal_argument(kKeyKind, "data"), object_argument(kKeyResultObject, nullptr)};
    ASSERT_EQ(call_method(manager_, kMethodCreateObject, create), 0);
    second = result_object(create[1]);
  }
  EXPECT_EQ(call_method(second, kMethodAddColumn, no_width), rt::kStatusMethodRefused);
  // The count claims 4097 arguments while the array holds three, so the refusal must come from the
  // count before the arguments are walked.
  EXPECT_EQ(call_method(manager_, kMethodOpenInstance, 4097, open_other), rt::kStatusMethodRefused);
  // An unknown method number has a status of its own, distinct from kStatusMethodRefused, so a
  // caller can tell a missing method from a refused call.
  EXPECT_EQ(call_method(manager_, 12345, 0, nullptr), kStatusNoSuchMethod);
}

// Opens an instance, emits a row and leaves the instance open. Calling the manager's completion
// routine must then close it and pass its row to the sinks, which the CSV file proves.
TEST_F(OutputObjectsTest, TheManagersCompletionClosesWhatTheStepLeftOpen) {
  HostObject* table = define_estimates_table();
  open(table);
  emit(table, "age", 1, 0.5, 0.5, 1);
  const MethodTable* first = manager_->methods;
  ASSERT_NE(first->completion, nullptr);
  // The routine is reached through the manager's method table and gets the instance recorded
  // beside it, with kOperationTerminate as the operation and no further arguments.
  EXPECT_EQ(first->completion->routine(manager_, first->completion_instance, kOperationTerminate, 0, nullptr), 0);
  EXPECT_EQ(written_table("ParameterEstimates.csv"), "Parameter,DF,Estimate,ProbChiSq,Count\nage,1,0.5,0.5,1\n");
}

// Opens one instance of the same table in each BY group of the data set and emits a row for each
// observation. Later instances take a numbered suffix: the second group's file ends in _2 and
// holds two rows, the third's ends in _3 and holds one. The report's ids carry the same suffix,
// and the listing has a line naming the group.
TEST_F(OutputObjectsTest, ByGroupsNameTheirFilesAndLines) {
  host_.data_sets().library().set_work_folder(test_data_path(""));
  std::string error;
  DataSetHandle* trial = host_.data_sets().open_input("trial_by_center", &error);
  ASSERT_NE(trial, nullptr) << error;
  // The BY variables must be set on the input before the step switches it to reading by groups.
  host_.data_sets().input(trial)->set_by_variables({"center"});
  HostObject* table = define_estimates_table();
  run_step([&] {
    EXPECT_GE(host_set_read_mode(trial, kReadModeByGroups, 0, 0), 0);
    // A result above zero means another group has begun. The inner loop then reads that group's
    // observations until none is left, so the instance is opened and closed once per group.
    while (host_next_by_group(trial, 0) > 0) {
      HostObject* instance = open(table);
      while (read_next_observation(trial)) emit(table, "x", 1, 2, 0.5, 3);
      close(instance);
    }
  });
  EXPECT_NE(written_table("ParameterEstimates.csv"), "");
  EXPECT_EQ(written_table("ParameterEstimates_2.csv"), "Parameter,DF,Estimate,ProbChiSq,Count\nx,1,2,0.5,3\nx,1,2,0.5,3\n");
  EXPECT_EQ(written_table("ParameterEstimates_3.csv"), "Parameter,DF,Estimate,ProbChiSq,Count\nx,1,2,0.5,3\n");
  EXPECT_NE(listing_.str().find("----- center=B -----"), std::string::npos);
  EXPECT_NE(html_->document().find("id=\"Quor.Tolma.ParameterEstimates_3\""), std::string::npos);
}

// A closed instance can be read back while its BY group runs; when the next
// group begins it goes, with its rows (the sinks have written them): a run
// of 20,000 BY groups kept every instance of every group until the step
// ended (518 MB).
TEST_F(OutputObjectsTest, ClosedInstancesGoWhenTheNextByGroupBegins) {
  host_.data_sets().library().set_work_folder(test_data_path(""));
  std::string error;
  DataSetHandle* trial = host_.data_sets().open_input("trial_by_center", &error);
  ASSERT_NE(trial, nullptr) << error;
  host_.data_sets().input(trial)->set_by_variables({"center"});
  HostObject* table = define_estimates_table();
  // Tries to open a closed instance's rows by name and tells whether that worked. On success it
  // closes the handle again, so one probe leaves nothing open that could affect the next.
  auto read_back = [&](const char* name) {
    DataSetHandle* handle = nullptr;
    MethodArgument open_data[] = {literal_argument(kKeyDataObjectName, name), address_argument(kKeyHandleSlot, &handle)};
    if (call_method(manager_, kMethodOpenOutputData, open_data) != 0) return false;
    MethodArgument close_data[] = {address_argument(kKeyHandleSlot, &handle)};
    EXPECT_EQ(call_method(manager_, kMethodCloseOutputData, close_data), 0);
    return true;
  };
  char first_name[kInstanceNameBufferSize] = {};
  HostObject* first = nullptr;
  // A failed ASSERT inside this lambda leaves the lambda alone, and the check after the step still
  // runs.
  run_step([&] {
    EXPECT_GE(host_set_read_mode(trial, kReadModeByGroups, 0, 0), 0);
    ASSERT_GT(host_next_by_group(trial, 0), 0);
    first = open(table, first_name);
    emit(table, "x", 1, 2, 0.5, 3);
    close(first);
    EXPECT_TRUE(read_back(first_name));
    // Beginning the next group is what drops the first instance. The same probe that succeeded
    // just before this call must fail just after it.
    ASSERT_GT(host_next_by_group(trial, 0), 0);
    EXPECT_FALSE(read_back(first_name));
    // The old pointer serves purely as a key for the lookup and is not followed, since the object
    // it named is gone.
    EXPECT_EQ(host_.output().object(first), nullptr);
    char second_name[kInstanceNameBufferSize] = {};
    // An instance without rows can be read back too, as long as its group is running.
    close(open(table, second_name));
    EXPECT_TRUE(read_back(second_name));
  });
  // The first instance's rows were written by the sinks before it was dropped, so its file is
  // complete although the object no longer exists.
  EXPECT_EQ(written_table("ParameterEstimates.csv"), "Parameter,DF,Estimate,ProbChiSq,Count\nx,1,2,0.5,3\n");
}

// The report goes into its partial file beside the earlier one as the
// output comes, not into memory until the run ends; the earlier report is
// replaced only by the complete one.
TEST(HtmlReport, IsWrittenAsTheOutputComesAndReplacesTheEarlierOneAtTheEnd) {
  const ScratchFolder folder;
  folder.write("report.html", "earlier report");
  rt::TableRecord table;
  table.template_name = "Quor.Tolma.Rows";
  table.columns.push_back(rt::make_output_column("Value", "Value", kColumnNumeric));
  // Enough rows to make the size check meaningful: at well over five characters of markup a row,
  // 20,000 rows come to more than the 100,000 bytes expected on disk before the end.
  for (int i = 0; i < 20000; ++i) table.rows.push_back({rt::OutputCell{false, static_cast<double>(i), {}}});
  rt::HtmlReportSink html(folder.file("report.html"));
  html.table(table);
  uintmax_t partial_bytes = 0;
  // The partial file is found by the start of its name, a dot followed by the report's name, so
  // the test does not depend on what comes after. If none is found the size stays 0 and the check
  // fails.
  for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
    if (entry.path().filename().string().rfind(".report.html", 0) == 0) partial_bytes = entry.file_size();
  EXPECT_GT(partial_bytes, 100000u);
  EXPECT_EQ(folder.read("report.html"), "earlier report");
  html.finish();
  EXPECT_FALSE(html.failed());
  const std::string report = folder.read("report.html");
  EXPECT_EQ(report.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_NE(report.find("<td class=\"n\">19999</td>"), std::string::npos);
  // The closing tag and its line break make eight characters, so this compares the very end of the
  // report and would catch a truncated one.
  EXPECT_EQ(report.substr(report.size() - 8), "</html>\n");
  // One entry left in the folder means the partial file is gone and the report alone remains.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

// Covers the ways of making a text object: from the message catalogue, from a catalogue message
// with values, from a literal with a length and from a format with a length.
TEST_F(OutputObjectsTest, TextObjectsFromEachSource) {
  rt::register_message({0, 990001, "", rt::LogClass::kNote, "Hazard Ratio"});
  // The format takes a double: %g prints 95.0 as 95 and %% gives the percent sign, hence "95%
  // Lower Confidence Limit" below.
  rt::register_message({405, 990002, "d", rt::LogClass::kNote, "%g%% Lower Confidence Limit"});
  EXPECT_EQ(host_text_from_catalogue(0, 990001)->text, "Hazard Ratio");
  EXPECT_EQ(host_text_from_message(405, 990002, 95.0)->text, "95% Lower Confidence Limit");
  // The length cuts the literal after nine characters, leaving "Parameter". In the last check a
  // null pointer with a length of -1 must give an empty text.
  EXPECT_EQ(host_text_from_literal("Parameter and more", 9)->text, "Parameter");
  EXPECT_EQ(host_text_from_format("Sim%iX", 5, 3)->text, "Sim3");  // the format ends at its length
  EXPECT_EQ(host_text_from_literal(nullptr, -1)->text, "");
}

// Writes a text line from a text object, then reads a closed instance back as a data set. The name
// the instance received on opening is the key for opening its rows, and the value must come back
// exactly as it was emitted.
TEST_F(OutputObjectsTest, TextLinesFromTextObjectsAndDataObjectsReadBack) {
  // The length of 16 covers the whole format, including the final %g, which prints 2.0 as 2.
  TextObject* text = host_text_from_format("Covariate Set %g", 16, 2.0);
  MethodArgument line[] = {character_argument(kKeyJustification, 'l'), address_argument(kKeyTextObject, text, kArgTextObject)};
  EXPECT_EQ(call_method(manager_, kMethodWriteTextLine, line), 0);
  EXPECT_NE(listing_.str().find("Covariate Set 2\n"), std::string::npos) << listing_.str();

  HostObject* table = define_estimates_table();
  char name[kInstanceNameBufferSize] = {};
  HostObject* instance = open(table, name);
  emit(table, "age", 1, 0.25, 0.5, 7);
  close(instance);
  EXPECT_STREQ(name, "ParameterEstimates");
  DataSetHandle* handle = nullptr;
  // Opening fills the handle through the address of its slot. Closing takes the same address and
  // sets the handle back to null, which the last line checks.
  MethodArgument open_data[] = {literal_argument(kKeyDataObjectName, name), address_argument(kKeyHandleSlot, &handle)};
  ASSERT_EQ(call_method(manager_, kMethodOpenOutputData, open_data), 0);
  double estimate = 0;
  VariableList* list = nullptr;
  int32_t number = 0;
  // Reading follows a fixed order: find the variable's number by name, begin a list, bind the
  // variable to the address of estimate, end the list. After that each observation read puts its
  // value into estimate.
  ASSERT_EQ(host_find_variable(handle, "Estimate", 8, &number, 0), 0);
  EXPECT_GE(host_begin_variable_list(handle, 1, &list), 0);
  EXPECT_GE(host_define_variable(list, number, 0, &estimate, 8, kBindRaw, 0, 0), 0);
  EXPECT_GE(host_end_variable_list(list), 0);
  ASSERT_TRUE(read_next_observation(handle));
  // 0.25 has an exact binary form, so plain equality is right here. The next read must fail,
  // because the instance holds a single row.
  EXPECT_EQ(estimate, 0.25);
  EXPECT_FALSE(read_next_observation(handle));
  MethodArgument close_data[] = {address_argument(kKeyHandleSlot, &handle)};
  EXPECT_EQ(call_method(manager_, kMethodCloseOutputData, close_data), 0);
  EXPECT_EQ(handle, nullptr);
}

// Covers the outputs that are not row tables: a factoid of label and value pairs, a matrix given
// as packed values and a graph, which the report describes in text.
TEST_F(OutputObjectsTest, FactoidsMatricesAndGraphsAreRecorded) {
  MethodArgument create[] = {literal_argument(kKeyContext, "zym"), literal_argument(kKeyKind, "factoid"),
                             object_argument(kKeyResultObject, nullptr), literal_argument(kKeyTemplate, "Quor.Tolma.CoeffPrior"),
                             literal_argument(kKeyName, "CoeffPrior"), literal_argument(kKeyLabel, "Prior")};
  ASSERT_EQ(call_method(manager_, kMethodCreateObject, create), 0);
  HostObject* factoid = result_object(create[2]);
  MethodArgument fact[] = {literal_argument(kKeyLabel, "Distribution"), literal_argument(kKeyDynamicValue, "Normal")};
  ASSERT_EQ(call_method(factoid, kMethodAddFact, fact), 0);
  // No template is passed here, as the factoid already received its own when it was created.
  MethodArgument open[] = {object_argument(kKeyPositional, nullptr), object_argument(kKeyPositional, factoid)};
  ASSERT_EQ(call_method(manager_, kMethodOpenInstance, open), 0);
  // The first fact was added before the instance opened and this one after. Both must appear in
  // the file, in the order they were added, and the integer is written as plain 3.
  MethodArgument count_fact[] = {literal_argument(kKeyLabel, "Count"), integer_argument(kKeyDynamicValue, 3)};
  ASSERT_EQ(call_method(factoid, kMethodAddFact, count_fact), 0);
  close(result_object(open[0]));
  EXPECT_EQ(written_table("CoeffPrior.csv"), "Label1,cValue1\nDistribution,Normal\nCount,3\n");

  double packed[] = {4, 1, 9};  // the lower triangle of [[4 1] [1 9]], row by row
  // Each record holds a name's length and its characters. The argument's length of 2 below counts
  // records, not bytes.
  const MatrixName names[] = {{3, "age"}, {3, "sex"}};
  MethodArgument name_records{};
  name_records.key = kKeyMatrixColumnNames;
  name_records.type = kArgArray28;
  name_records.length = 2;
  name_records.data = names;
  // Two labels of four characters each, side by side and padded with blanks. The label width of 4
  // passed with the matrix tells where the second begins.
  char labels[] = "Age Sex ";
  MethodArgument storage{};
  storage.key = kKeyMatrixStorage;
  storage.type = kArgText;
  storage.length = 2;
  storage.data = "sa";
  MethodArgument matrix[] = {literal_argument(kKeyTemplate, "Quor.Tolma.CovB"), literal_argument(kKeyName, "CovB"),
                             address_argument(kKeyMatrixValues, packed, kArgDoubleArray), integer_argument(kKeyMatrixRows, 2),
                             integer_argument(kKeyMatrixColumns, 2), storage, name_records,
                             address_argument(kKeyRowLabels, labels, kArgMatrixOut6), integer_argument(kKeyRowLabelWidth, 4)};
  // The packed values 4, 1, 9 must be unfolded into a full matrix: 1 is stored once but appears
  // both in age's row under sex and in sex's row under age.
  ASSERT_EQ(call_method(manager_, kMethodWriteMatrix, matrix), 0);
  // A square matrix's rows take the column names; the labels are a column.
  EXPECT_EQ(written_table("CovB.csv"), "RowName,Label,age,sex\nage,Age,4,1\nsex,Sex,1,9\n");

  // The graph's data object is passed by name as an array of one buffer of kInstanceNameBufferSize
  // characters. The report repeats that name together with the dynamic variable, whose angle
  // brackets must be escaped.
  char data_name[kInstanceNameBufferSize] = "BaselinePhantom";
  MethodArgument data{};
  data.key = kKeyGraphData;
  data.type = kArgArray27;
  data.length = 1;
  data.data = data_name;
  MethodArgument graph[] = {literal_argument(kKeyName, "SurvivalPlot"), literal_argument(kKeyTemplate, "Quor.Tolma.Graphics.Survival"),
                            data, literal_argument(kKeyDynamicName, "xVar"), literal_argument(kKeyDynamicValue, "time <days>")};
  ASSERT_EQ(call_method(manager_, kMethodOpenGraph, graph), 0);
  host_.output().finish();
  EXPECT_NE(html_->document().find("data-template=\"Quor.Tolma.Graphics.Survival\"><p>Graph SurvivalPlot "
                                   "(Quor.Tolma.Graphics.Survival, data BaselinePhantom, xVar=time &lt;days&gt;)"),
            std::string::npos)
      << html_->document();
}

}  // namespace

namespace {

// The templates shape what the listing shows of a table; of the CSV file
// only the texts they give as a table's title and footnotes, in fields of
// their own.
class TableTemplatesTest : public OutputObjectsTest {
 protected:
  // Defines a table of numeric columns, column k bound to row[k]. The array must have at least as
  // many elements as there are names and must outlive the rows emitted. A column template, when
  // given, is applied to every column.
  HostObject* define_table(const std::string& name, const std::vector<std::string>& numeric, double* row,
                           const char* column_template = nullptr) {
    MethodArgument create[] = {literal_argument(kKeyContext, "zym"), literal_argument(kKeyKind, "data"),
                               object_argument(kKeyResultObject, nullptr), literal_argument(kKeyName, name)};
    EXPECT_EQ(call_method(manager_, kMethodCreateObject, create), 0);
    HostObject* table = result_object(create[2]);
    for (size_t k = 0; k < numeric.size(); ++k) {
      // A vector and not an array, because the template argument is present only when one was
      // given and the count passed to the call must match.
      std::vector<MethodArgument> column = {integer_argument(kKeyColumnKind, kColumnNumeric),
                                            literal_argument(kKeyName, numeric[k])};
      if (column_template != nullptr) column.push_back(literal_argument(kKeyTemplate, column_template));
      column.push_back(address_argument(kKeyFieldAddress, &row[k]));
      EXPECT_EQ(call_method(table, kMethodAddColumn, static_cast<int>(column.size()), column.data()), 0);
    }
    EXPECT_EQ(call_method(table, kMethodEndColumns, 0, nullptr), 0);
    return table;
  }

  // Opens an instance with one dynamic variable, emits the rows and closes it.
  void fill(HostObject* table, const std::string& template_name, const std::string& dynamic, const std::string& value,
            double* row, const std::vector<std::vector<double>>& rows) {
    // The instance gets its template and a single dynamic variable, whose value is passed as text
    // even where it looks like a number.
    MethodArgument open[] = {object_argument(kKeyPositional, nullptr), object_argument(kKeyPositional, table),
                             literal_argument(kKeyTemplate, template_name), literal_argument(kKeyDynamicName, dynamic),
                             literal_argument(kKeyDynamicValue, value)};
    ASSERT_EQ(call_method(manager_, kMethodOpenInstance, open), 0);
    for (const auto& values : rows) {
      // The row array must be the one the table was defined with: the emit call that follows reads
      // the bound addresses and knows nothing of these vectors.
      std::copy(values.begin(), values.end(), row);
      ASSERT_EQ(call_method(table, kMethodEmitRow, 0, nullptr), 0);
    }
    close(result_object(open[0]));
  }
};

// Checks what the template does to the listing while the file keeps the raw values. The percentage
// 63/228 is shown as 27.63 but stored in full. The header line ending right after PctCens shows
// that EventMissing, 0 in both rows, is left out of the listing though the file has it.
TEST_F(TableTemplatesTest, EventSummaryCountsPercentagesAndTheTotalRow) {
  double row[6];
  HostObject* table = define_table("CensoredSummary", {"Stratum", "Total", "Event", "Censored", "PctCens", "EventMissing"}, row);
  // Used as the stratum of the second row, this missing value marks the total: the listing shows
  // the word Total in its place and the file has .A.
  const double total = make_missing_value(kMissingLetterA);
  fill(table, "Quor.Tolma.CensoredSummary", "ndec", "0", row,
       {{1, 228, 165, 63, 27.631578947368421, 0}, {total, 228, 165, 63, 27.631578947368421, 0}});
  const std::string listing = listing_.str();
  EXPECT_NE(listing.find("Stratum  Total  Event  Censored  PctCens\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find("      1    228    165        63    27.63\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find("  Total    228    165        63    27.63\n"), std::string::npos) << listing;
  EXPECT_EQ(written_table("CensoredSummary.csv"),
            "Stratum,Total,Event,Censored,PctCens,EventMissing\n1,228,165,63,27.63157894736842,0\n"
            ".A,228,165,63,27.63157894736842,0\n");
}

// With PFreq set to 0 the listing stops after NObsUsed, while the file still has the four columns.
// The choice affects what is displayed, not what is stored.
TEST_F(TableTemplatesTest, NobsShowsFrequencySumsOnlyWithFreq) {
  double row[4];
  HostObject* table = define_table("NObs", {"NObsRead", "NObsUsed", "SumFreqsRead", "SumFreqsUsed"}, row);
  fill(table, "Quor.Tolma.NObs", "PFreq", "0", row, {{228, 227, 228, 227}});
  EXPECT_NE(listing_.str().find("NObsRead  NObsUsed\n"), std::string::npos) << listing_.str();
  EXPECT_EQ(written_table("NObs.csv"), "NObsRead,NObsUsed,SumFreqsRead,SumFreqsUsed\n228,227,228,227\n");
}

TEST_F(TableTemplatesTest, DesignColumnsTakeTheDefinitionsFormat) {
  double row[2];
  HostObject* table = define_table("ClassLevelInfo", {"X1", "X2"}, row, "designvar");
  // The missing value in X2 is shown as nothing at all: the expected line ends right after the 1.
  fill(table, "Quor.Tolma.ClassLevelInfo", "designfmt", "2.0", row, {{1, make_missing_value(kMissingUnderscore)}});
  fill(table, "Quor.Tolma.ClassLevelInfo", "designfmt", "D6.", row, {{-0.670820393249937, 0.5}});
  const std::string listing = listing_.str();
  EXPECT_NE(listing.find("X1  X2\n--  --\n 1\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find("-0.6708  0.5\n"), std::string::npos) << listing;
  // The report shows the cells as the listing does.
  EXPECT_NE(html_->document().find("<td class=\"n\">-0.6708</td><td class=\"n\">0.5</td>"), std::string::npos)
      << html_->document();
}

// Every template that carries a title or a footnote, each the way its
// text comes: a dynamic variable of the instance, a matrix's title, a fact
// table's title, a note handed over as the instance closes. The title
// heads the table in the listing and the report in place of the label; a
// footnote stands under the rows; the table's file holds each in a field of
// its own, in every row. An empty text shows nothing.
TEST_F(TableTemplatesTest, TitlesAndFootnotesReachTheListingTheReportAndTheFiles) {
  // The way a case's text enters the output. The first loop below branches on it, because each way
  // needs a different call.
  enum class Source { kDynamic, kMatrixTitle, kFactTitle, kClosingNote };
  struct Case {
    const char* template_name;
    const char* file;  // the table file's stem
    Source source;
    // The name of the dynamic variable that carries the text, null for the cases where the text
    // comes another way.
    const char* dynamic;
    const char* text;
    // True for a title, false for a footnote. It decides which listing layout, report markup and
    // CSV field name are expected.
    bool title;
  };
  const Case cases[] = {
      {"Quor.Tolma.InitialValues", "InitialValues", Source::kDynamic, "Title", "Initial Values of the Chains", true},
      {"Quor.Tolma.Interval", "Interval", Source::kDynamic, "FootMessage", "2 intervals have no events.", false},
      {"Quor.Tolma.Mle", "Mle", Source::kDynamic, "footnote", "The log likelihood could not be improved further.", false},
      {"Quor.Tolma.Raftery", "Raftery", Source::kDynamic, "FootMessage", "The chain is shorter than the 937 needed.", false},
      {"Quor.KORVELANT.SplineKnots", "SplineKnots", Source::kDynamic, "Header", "Knots for Spline Effect s", true},
      {"Quor.KORVELANT.LagDesign", "LagDesign", Source::kDynamic, "Header", "Lag Design for Effect l", true},
      {"Quor.Tolma.PostCov", "PostCov", Source::kMatrixTitle, nullptr, "Posterior Covariance Matrix", true},
      {"Quor.Tolma.PostCorr", "PostCorr", Source::kMatrixTitle, nullptr, "Posterior Correlation Matrix", true},
      {"Quor.KORVELANT.PolynomialDetails", "PolynomialDetails", Source::kFactTitle, nullptr, "Details for Polynomial p",
       true},
      {"Quor.Tolma.BestSubsets", "BestSubsets", Source::kClosingNote, nullptr, "Fewer candidates were ordered.", false},
  };
  double row[1];
  double matrix_values[] = {4, 1, 9};
  const MatrixName names[] = {{3, "age"}, {3, "sex"}};
  // Produces the output of every case first. The sinks are finished once after the loop, and a
  // second loop checks the results, so the cases also share one listing and one report.
  for (const Case& c : cases) {
    if (c.source == Source::kMatrixTitle) {
      MethodArgument name_records{};
      name_records.key = kKeyMatrixColumnNames;
      name_records.type = kArgArray28;
      name_records.length = 2;
      name_records.data = names;
      MethodArgument storage{};
      storage.key = kKeyMatrixStorage;
      storage.type = kArgText;
      storage.length = 2;
      storage.data = "sa";
      // Both matrices are named Cov, yet their files are looked up as PostCov.csv and
      // PostCorr.csv, the last parts of their template names. The label is given along with the
      // title so that the end of the test can check that the title displaced it.
      MethodArgument matrix[] = {literal_argument(kKeyTemplate, c.template_name), literal_argument(kKeyName, "Cov"),
                                 literal_argument(kKeyLabel, "Estimated Covariance Matrix"),
                                 address_argument(kKeyMatrixValues, matrix_values, kArgDoubleArray),
                                 integer_argument(kKeyMatrixRows, 2), integer_argument(kKeyMatrixColumns, 2), storage,
                                 name_records, literal_argument(kKeyMatrixTitle, c.text)};
      ASSERT_EQ(call_method(manager_, kMethodWriteMatrix, matrix), 0);
      continue;
    }
    if (c.source == Source::kFactTitle) {
      // A factoid receives its title when it is created, together with its template, so the open
      // call below needs neither.
      MethodArgument create[] = {literal_argument(kKeyContext, "zym"), literal_argument(kKeyKind, "factoid"),
                                 object_argument(kKeyResultObject, nullptr), literal_argument(kKeyTemplate, c.template_name),
                                 literal_argument(kKeyName, c.file), literal_argument(kKeyFactTitle, c.text),
                                 literal_argument(kKeyLabel, "Details")};
      ASSERT_EQ(call_method(manager_, kMethodCreateObject, create), 0);
      HostObject* facts = result_object(create[2]);
      MethodArgument fact[] = {literal_argument(kKeyLabel, "Degree"), integer_argument(kKeyDynamicValue, 2)};
      ASSERT_EQ(call_method(facts, kMethodAddFact, fact), 0);
      MethodArgument open[] = {object_argument(kKeyPositional, nullptr), object_argument(kKeyPositional, facts)};
      ASSERT_EQ(call_method(manager_, kMethodOpenInstance, open), 0);
      close(result_object(open[0]));
      continue;
    }
    HostObject* table = define_table(c.file, {"Value"}, row);
    if (c.source == Source::kDynamic) {
      // This instance becomes the file under the plain stem. The one opened next, with the value
      // 2, gets the suffix _2.
      fill(table, c.template_name, c.dynamic, c.text, row, {{1}});
      // The same template without a text.
      fill(table, c.template_name, c.dynamic, "", row, {{2}});
      continue;
    }
    MethodArgument open[] = {object_argument(kKeyPositional, nullptr), object_argument(kKeyPositional, table),
                             literal_argument(kKeyTemplate, c.template_name)};
    ASSERT_EQ(call_method(manager_, kMethodOpenInstance, open), 0);
    row[0] = 1;
    ASSERT_EQ(call_method(table, kMethodEmitRow, 0, nullptr), 0);
    // The note arrives with the close call, after the row has been emitted, yet it must still end
    // up in that row's field in the file. The fixture's close helper passes no note, so the call
    // is made directly.
    MethodArgument close_with_note[] = {object_argument(kKeyPositional, result_object(open[0])),
                                        literal_argument(kKeyCloseNote, c.text)};
    ASSERT_EQ(call_method(manager_, kMethodCloseInstance, close_with_note), 0);
  }
  host_.output().finish();
  const std::string listing = listing_.str();
  const std::string html = html_->document();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.template_name);
    const std::string text = c.text;
    // A title is followed by an empty line, while a footnote stands on a line of its own.
    EXPECT_NE(listing.find(c.title ? text + "\n\n" : "\n" + text + "\n"), std::string::npos) << listing;
    EXPECT_NE(html.find(c.title ? "<caption>" + text : "<p class=\"note\">" + text + "</p>"), std::string::npos);
    const std::string file = tables_.read(std::string(c.file) + ".csv");
    const std::string field = c.title ? "Title" : "Footnote";
    const std::string header = file.substr(0, file.find('\n'));
    // Cuts out the second line of the file. For the header "Value,Title" of 11 characters the row
    // starts at position 12, just past the line break, and runs up to the next one.
    const std::string first_row = file.substr(header.size() + 1, file.find('\n', header.size() + 1) - header.size() - 1);
    // The title or footnote must be the last field of the header and of the row. None of the texts
    // contains a comma or a quote, so they can be compared as they stand.
    EXPECT_TRUE(header.ends_with("," + field) && first_row.ends_with("," + text)) << file;
    if (c.source == Source::kDynamic) {
      // The instance without a text has the columns alone.
      EXPECT_EQ(tables_.read(std::string(c.file) + "_2.csv"), "Value\n2\n");
    }
  }
  // The titles head the tables in place of their labels.
  EXPECT_EQ(listing.find("Estimated Covariance Matrix"), std::string::npos) << listing;
  // Searched with its line break, because the title "Details for Polynomial p" starts with the
  // same word and rightly appears in the listing.
  EXPECT_EQ(listing.find("Details\n"), std::string::npos) << listing;
}

}  // namespace

