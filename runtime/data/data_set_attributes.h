// The attributes of a data set that its CSV file has no place for: its
// label (attribute 22, at most 256 characters) and its type (attribute 21,
// at most 8: "EST" for the estimates OUTEST= writes). They live in a small
// text file beside the data set, named after its file with ".attributes"
// added (EST.csv.attributes), one attribute a line:
//
//   label=Parameter Estimates of the Proportional Hazards Model
//   type=EST
//
// so that the CSV file stays one that any program reads. A data set without
// a label and a type has no such file: writing one removes a file left by
// an earlier data set of the name. Reading a data set reads its file when
// there is one; a file that is not a regular file of this form is warned of
// and the data set is read without attributes.
#pragma once

#include <string>

namespace rt {

struct DataSetAttributes {
  std::string label;
  std::string type;  // without the blanks that pad it to 8 characters
  bool empty() const { return label.empty() && type.empty(); }
};

// The attributes file of the data set whose CSV file is `data_path`.
std::string attributes_path(const std::string& data_path);

// Reads the attributes of the data set whose CSV file is `data_path`: none
// when it has no attributes file; none and the reason in `*warning` when
// the file cannot be read or is not of the form above.
DataSetAttributes read_data_set_attributes(const std::string& data_path, std::string* warning);

// The text of an attributes file. A label's line breaks are written as
// blanks, and a label or type is cut to its room.
std::string attributes_text(const DataSetAttributes& attributes);

}  // namespace rt
