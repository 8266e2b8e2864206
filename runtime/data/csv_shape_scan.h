// Finds the first malformed line of a data set's CSV text without holding
// any of it: a byte at a time, in stretches read one after another, so that
// a text the data-set loader cannot hold in memory (a quote left open makes
// the rest of the file one field) still has its malformed line named. A
// malformed line is the cause to mend before the memory the text would
// take: the loader's refusals for want of memory look here first.
//
// The verdict is the loader's (data_table.h): the first problem in text
// order that the record parser finds (csv_reader.h), or a record whose width
// is not the header's; blank lines before the header, and in the body of a
// text of more than one column, are passed over.
#pragma once

#include <cstddef>

#include "data/csv_reader.h"
#include "data/csv_source.h"

namespace rt {

// Nothing (line 0) when every line is well formed, the text has no header,
// or it cannot be read whole. Reads `stretch_bytes` at a time: by default
// few enough to be had from the heap after the loader ran out of memory.
CsvProblem first_malformed_line(const CsvSource& source, size_t stretch_bytes = size_t{32} << 10);

}  // namespace rt
