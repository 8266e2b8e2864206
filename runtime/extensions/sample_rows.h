// The kept draws of a block sampler's run and the SamplerOutput through
// which the module reads them (interface/block_sampler.h): one row of
// doubles per kept draw (the iteration, the parameters, and with the extra
// values the callback's value and the log density), the columns that name
// them, and the reader that hands them out a block of rows at a time. The
// output and the reader are the records' first members, so that their
// routines find the rows from the handles alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "block_sampler.h"

namespace rt {

class SampleRows {
 public:
  SampleRows();
  SampleRows(const SampleRows&) = delete;
  SampleRows& operator=(const SampleRows&) = delete;

  // The columns of a run over the parameters named in `names` (`count`),
  // with the two extra columns when asked; no rows yet.
  void describe(const ParameterNameEntry* names, int32_t count, bool extra_values);
  // Room for `rows` rows: false (nothing reserved) when they would not fit
  // the machine's memory.
  bool reserve(int64_t rows);
  int64_t row_doubles() const { return row_doubles_; }
  // Appends one row of row_doubles() values.
  void append(const double* row);
  int64_t row_count() const { return static_cast<int64_t>(values_.size()) / row_doubles_; }
  const double* row(int64_t i) const { return values_.data() + i * row_doubles_; }

  SamplerOutput* output() { return &output_.ops; }

 private:
  struct OutputRecord {
    SamplerOutput ops;
    SampleRows* rows;
  };
  struct ReaderRecord {
    SampleReader ops;
    SampleRows* rows;
    SampleRowBlock block;
  };
  static_assert(offsetof(OutputRecord, ops) == 0 && offsetof(ReaderRecord, ops) == 0);

  static HostStatus query_output(SamplerOutput* output, int32_t code, void* out, int64_t zero);
  static HostStatus query_reader(SampleReader* reader, int32_t code, void* out, int64_t zero);
  static int64_t fetch_rows(SampleReader* reader, int64_t first);

  OutputRecord output_{};
  ReaderRecord reader_{};
  std::vector<SamplerColumn> columns_;
  std::vector<std::string> texts_;  // the columns' names and labels
  int64_t row_doubles_ = 1;
  std::vector<double> values_;
};

}  // namespace rt
