// Whole PROC TOLMA programs run by the built `tolma` in a scratch folder
// that serves as the WORK library, with their --tables CSV files read back.
// A test target that uses it defines TOLMA_BINARY (the program's path).
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/scratch_folder.h"

// A file of the bundled data sets (tests/data).
inline std::string test_data(const std::string& file) {
  const char* dir = std::getenv("TOLMA_TEST_DATA");
  return std::string(dir != nullptr ? dir : "tests/data") + "/" + file;
}

// One CSV table: its header and rows of fields.
struct Table {
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;

  int column(const std::string& name) const {
    for (size_t j = 0; j < columns.size(); ++j)
      if (columns[j] == name) return static_cast<int>(j);
    ADD_FAILURE() << "no column " << name;
    return 0;
  }
  double number(size_t row, const std::string& name) const { return std::stod(rows.at(row).at(column(name))); }
  const std::string& text(size_t row, const std::string& name) const { return rows.at(row).at(column(name)); }
  // The row whose first field is `key`.
  size_t row_of(const std::string& key) const {
    for (size_t i = 0; i < rows.size(); ++i)
      if (rows[i][0] == key) return i;
    ADD_FAILURE() << "no row " << key;
    return 0;
  }
};

inline std::vector<std::string> split_csv_line(const std::string& line) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (char c : line) {
    if (c == '"')
      quoted = !quoted;
    else if (c == ',' && !quoted)
      fields.emplace_back();
    else
      fields.back() += c;
  }
  return fields;
}

inline Table read_table(const std::string& path) {
  Table table;
  std::ifstream in(path);
  std::string line;
  if (!std::getline(in, line)) return table;
  table.columns = split_csv_line(line);
  while (std::getline(in, line)) table.rows.push_back(split_csv_line(line));
  return table;
}

// A run of tolma: its exit status, listing and log.
struct TolmaRun {
  int status = -1;
  std::string listing, log;
  const ScratchFolder* folder = nullptr;
  Table table(const std::string& name) const { return read_table(folder->file("tables/" + name + ".csv")); }
  bool has_table(const std::string& name) const {
    return std::filesystem::exists(folder->file("tables/" + name + ".csv"));
  }
};

// Runs the program text with the folder as WORK library, its tables into
// the folder's "tables"; `options` are further command-line options.
inline TolmaRun run_tolma_program(const ScratchFolder& folder, const std::string& program,
                                  const std::string& options = "") {
  folder.write("step.tolma", program);
  const std::string command = std::string(TOLMA_BINARY) + " " + options + " --work " + folder.path() + " --tables " +
                              folder.file("tables") + " " + folder.file("step.tolma") + " > " +
                              folder.file("listing.txt") + " 2> " + folder.file("log.txt");
  TolmaRun r;
  const int raw = std::system(command.c_str());
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.listing = folder.read("listing.txt");
  r.log = folder.read("log.txt");
  r.folder = &folder;
  return r;
}

// Steps on the bundled lung data: a scratch WORK library holding lung.csv,
// each run starting without the tables of the one before, and the OUTPOST=
// data set named POST.
class LungProgramTest : public ::testing::Test {
 protected:
  LungProgramTest() { folder_.write("lung.csv", read_text_file(test_data("lung.csv"))); }
  TolmaRun run(const std::string& program) {
    std::filesystem::remove_all(folder_.file("tables"));
    return run_tolma_program(folder_, program);
  }
  Table outpost() const { return read_table(folder_.file("POST.csv")); }
  // byg.csv: the lung observations' g (1 for the first 110, 2 for the
  // rest), time, status and age, for steps with BY g.
  void write_lung_in_two_groups() {
    const Table lung = read_table(test_data("lung.csv"));
    std::string data = "g,time,status,age\n";
    for (size_t i = 0; i < lung.rows.size(); ++i)
      data += std::to_string(i < 110 ? 1 : 2) + "," + lung.text(i, "time") + "," + lung.text(i, "status") + "," +
              lung.text(i, "age") + "\n";
    folder_.write("byg.csv", data);
  }
  ScratchFolder folder_;
};
