// The kept posterior draws of a Bayesian analysis, read back from the
// sample the sampler published: a data set over the published data whose
// Iteration column and the parameters' columns (after it, or where the
// sample's layout places them) are bound to a row of doubles (element 0 the iteration, 1..n the parameters in sampling
// order). Every reporting pass rewinds it and reads it through once.
#pragma once

#include <cstdint>

#include "data_set.h"
#include "host_object.h"

class PosteriorSampleReader {
 public:
  // `iteration_column` is the 1-based variable number of Iteration in the
  // published sample; `columns` those of the n parameters, or null when
  // they follow it. `row` has room for n + 1 doubles.
  PosteriorSampleReader(HostObject* output_manager, const char* data_name, int32_t iteration_column, int32_t n,
                        double* row, const int32_t* columns = nullptr);
  PosteriorSampleReader(const PosteriorSampleReader&) = delete;
  PosteriorSampleReader& operator=(const PosteriorSampleReader&) = delete;
  void rewind();
  // The next draw into the row; false after the last one.
  bool next();
  // Gives the data back to the output manager.
  void close();

 private:
  HostObject* manager_;
  DataSetHandle* data_ = nullptr;
  VariableList* binding_ = nullptr;
};

// Where a posterior sample keeps the regression coefficients of a draw.
struct PosteriorCoefficients {
  const char* data_name;        // the published sample
  int32_t iteration_column;     // 1-based variable number of Iteration
  int32_t parameter_count;      // parameters per draw
  int32_t first;                // the first coefficient's place among them (after any baseline parameters)
  int32_t count;                // coefficients in the draw
  const int32_t* columns;       // the design column of each; null: the design columns in order
  int32_t kept;                 // draws to read
  // The 1-based variable number of each parameter; null: they follow
  // Iteration.
  const int32_t* sample_columns = nullptr;
};
