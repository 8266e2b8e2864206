// A data set's contents in memory: its variables with their values, read
// from CSV text whose first record names the variables.
//
// A column is numeric when every non-missing cell is a number, otherwise
// character, as long as its longest value. "." and an empty cell are
// missing, and so are "NA" and "NaN", as R and pandas write a missing value
// in either kind of column (in a numeric column a NaN in any case, "nan" or
// "-nan" too); in a numeric column ".A" to ".Z" and "._" are the special
// missing values. A column whose header cell is empty (where R's write.csv
// and pandas' to_csv write their row names) is named V and its number, as
// data.table's fread names it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/number_column.h"
#include "data/numeric_column_join.h"
#include "data/regular_file.h"
#include "data/text_column.h"
#include "data/value_formats.h"
#include "variable_entry.h"
#include "data/variable_names.h"

namespace rt {

struct DataVariable {
  std::string name;
  std::string label;
  VariableType type = kVariableNumeric;
  int length = 8;                      // bytes; 8 for numeric variables
  ValueFormat format;
  bool format_declared = false;
  NumberColumn numbers;                // numeric variables: one value per observation
  TextColumn texts;                    // character variables: without trailing blanks
};

struct DataTable {
  std::vector<DataVariable> variables;
  int64_t observation_count = 0;
  // The block the numeric columns lie in when it is a work file mapped
  // into memory (a data set larger than the memory it may take), else null.
  std::shared_ptr<LargeArray<double>> paged_values;
  // With paged_values: the observations read in order between two
  // hand-backs of the block's memory (release_paged_memory).
  int64_t paged_window = 0;

  // Hands the memory of the paged block back to the system (its values
  // stay in the file); nothing for a table held in memory.
  void release_paged_memory() const {
    if (paged_values) paged_values->release_resident(0, paged_values->size());
  }

  // 0-based index of the variable of that name (case ignored), or -1.
  int find(std::string_view name) const;
};

struct DataTableLoad {
  DataTable table;
  std::string error;                   // empty on success
  std::vector<std::string> warnings;   // cells read as missing values, naming the first of them
  // Per variable, the cells read as missing values that other programs
  // write so (empty, NA, NaN), and the names given to unnamed columns.
  std::vector<std::string> notes;
  FileIdentity file;                   // the file read (none for a text in memory)
  // A data set refused before it is read because the scratch folder has
  // no room for the work file its values would take: the bytes it would
  // need, the bytes free there (needed > 0 only then).
  double scratch_needed = 0;
  double scratch_free = 0;
  std::string scratch_folder;
};

// How a CSV text is read: the rule its names must follow, the threads that
// parse stretches of it at once, and the bytes of one stretch. Stretches of
// half a megabyte keep the blocks in flight (a few per thread) small, so
// that they are reused from early on in a file of some hundred megabytes;
// a text too small to give each thread many of them is cut finer, down to
// stretches of 128 KB.
struct CsvLoadSettings {
  NameRule rule = NameRule::kV7;
  int threads = 1;
  size_t stretch_bytes = size_t{512} << 10;
  // A file larger than this is refused before it is read; 0: any size.
  uint64_t largest_file_bytes = 0;
  // A file whose values would take more memory than this (table_memory.h;
  // 0: half of the memory the run may have) is read into a work file in
  // the scratch folder instead, mapped into memory a part at a time; it is
  // refused when the folder has no room for it.
  uint64_t largest_table_bytes = 0;
  // Set by the reading when the numeric columns go to a work file.
  PagedColumns* paged = nullptr;
};

// A cell of a numeric column beyond the range of a double (1e400) is read as
// a missing value with a warning naming its line and variable, and its column
// stays numeric; one too small to be held (1e-400) reads as 0 or the nearest
// subnormal number.
DataTableLoad load_data_table(std::string_view csv_text, const CsvLoadSettings& settings);
inline DataTableLoad load_data_table(std::string_view csv_text, NameRule rule) {
  return load_data_table(csv_text, CsvLoadSettings{rule});
}
// The same for a file, read in stretches (never whole). False, with the
// reason in the load's error, when the file cannot be read: it cannot be
// opened, it is not a regular file (a pipe or a device would block or
// never end) or it is larger than the settings allow. A malformed file
// gives true and the load's error, which names the first malformed line
// also where the table cannot be held in memory (csv_shape_scan.h). A
// file whose values would take more memory than they may is read into a
// work file (CsvLoadSettings::largest_table_bytes), with a note that says
// so; it is refused (false) when the scratch folder has no room for them
// (scratch_needed) or the work file cannot be had. One whose table cannot
// be held in memory throws std::bad_alloc, on whichever thread the memory
// ran out.
bool load_data_table_file(const std::string& path, const CsvLoadSettings& settings, DataTableLoad* load);

}  // namespace rt
