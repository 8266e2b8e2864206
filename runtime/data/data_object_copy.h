// Copying a published data object into an output data set. The module
// registers the data object by name together with the output data set that
// a statement named (method 286 on the output manager); after each BY
// group it reads the closed instance back as data (method 708), attaches
// that to a publisher (method 318) and asks for the transfer (method 323).
//
// The first transfer of a step defines the data set's variables: the BY
// variables of the step's input, then the data object's columns; later
// transfers append their rows under those variables, matched by name. A
// column that a BY variable names, or that the first BY group's data object
// did not have, is left out with a warning. The
// module ends the data set's writing once its BY groups are done, so a
// step that fails before then leaves an earlier data set as it was.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "data_set.h"

namespace rt {

class DataSetStore;
class InputDataSet;

struct CopiedColumn {
  std::string name;
  bool text = false;
  int length = 8;          // bytes in the row
  size_t position = 0;     // offset in the row
};

struct DataSetCopy {
  DataSetHandle* target = nullptr;     // the output data set named in the statement
  std::vector<CopiedColumn> columns;   // the data object's columns, fixed by the first transfer
  size_t row_bytes = 0;
  std::vector<std::string> left_out;   // columns not copied, each warned of once
};

// Appends the rows of `rows` (a closed instance read back as data) to the
// copy's data set, defining its variables on the first call; `by_input` is
// the input whose BY group is current, or null. The reason when it fails.
std::string copy_data_object(DataSetStore& store, DataSetCopy& copy, const InputDataSet& rows,
                             InputDataSet* by_input);

}  // namespace rt
