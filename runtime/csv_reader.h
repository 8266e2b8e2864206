// Splits CSV text into records of fields: fields separated by commas,
// records by LF or CRLF; a field in double quotes may hold commas, line
// breaks and doubled quotes. The reader checks the shape only (every record
// as wide as the first); what the fields mean is the data-set loader's.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rt {

struct CsvRecord {
  int line = 0;                       // 1-based line on which the record starts
  std::vector<std::string> fields;
};

struct CsvText {
  std::vector<CsvRecord> records;
  std::string error;                  // empty when the text was read whole
};

// Reads the whole text. On malformed text (a quote left open, text after a
// closing quote, a NUL byte, a record of another width than the first) the
// result holds the records read so far and an error naming the line.
CsvText read_csv(std::string_view text);

}  // namespace rt
