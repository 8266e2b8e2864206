// Knots at percentiles of the data: one pass over the input writes the
// values of every variable that needs them to a utility file of its own
// (with the frequency under FREQ), the host sorts each file, and each knot
// is then read from the sorted file.
//
// A file that cannot be opened, written, sorted, positioned or read ends
// the step (completion code 1020) after every file was released: knots are
// never placed from a failed read.
#pragma once

#include <cstdint>

#include "utility_file.h"

struct DesignContext;
struct SplineSpec;

struct PercentileFiles {
  int32_t status;               // the last host status
  int32_t variable_count;       // variables that need percentile knots
  int32_t* variables;           // their numeric-variable indices, ascending
  int32_t* slot_map;            // per numeric variable: its position in the list
  UtilityHandle* value_files;   // records in input order
  UtilityHandle* sorted_files;  // the same sorted ascending by value
  double observation_count;
  double frequency_sum;         // 0 without a FREQ variable
};

// Fills the files of every variable of a SPLINE effect with percentile
// knots. 0 done (also when no variable needs them); 1 when no observation
// could be read or none was usable.
int32_t prepare_percentile_data(DesignContext* context, PercentileFiles* files);

// The spec's percentile knots of one numeric variable into `knots`
// (knot_count of them, ascending).
void place_percentile_knots(const DesignContext* context, PercentileFiles* files, const SplineSpec& spec,
                            int32_t variable, double* knots);

// Releases every file and array; the record is left cleared.
void release_percentile_files(PercentileFiles* files);
