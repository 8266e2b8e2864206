// The output data sets of the time-dependent ROC analysis, written as each
// BY group is analysed:
//   OUTROC=  one row per model, analysis time and cut point: the BY
//            variables, _SOURCE_ (the model's label), _TIME_, _CUTOFF_ (the
//            risk score c; a subject scored above c is called a case),
//            _SENSIT_ and _1MSPEC_ (sensitivity and 1 - specificity at c);
//            each curve starts at the point (1, 1) below every score, whose
//            cut-off is missing;
//   OUTAUC=  one row per model and analysis time: the BY variables,
//            _SOURCE_, _TIME_, _AUC_, and with resampled errors _STDERR_,
//            _LOWER_ and _UPPER_.
// The rows go to a file beside each target through the runtime's output
// data-set writer, which renames it over the target only when the step
// went through whole; a failed write is reported by the writer, naming the
// data set, and the target stays as it was.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "bridge_objects.h"
#include "bridges/auc_analysis.h"
#include "bridges/roc_sample.h"

namespace rt {

class OutputDataSetWriter;

class RocDataSets {
 public:
  // `input` is the procedure's input data set: its BY variables are
  // copied into both data sets.
  RocDataSets(const RocSettings* settings, void* input) : settings_(settings), input_(input) {}

  // The group's rows. False when a data set could not be written (the
  // writer has told why, and the step ends with an error code).
  bool write_group(const RocGroupSample& sample, const AucResults& auc, HostPool* pool);

  // At the step's end: `keep` puts the written data sets in place of their
  // targets; otherwise the files are removed and the targets left alone.
  void finish(bool keep);

 private:
  // The fields the rows are written from: the model's label (as long as
  // the longest label of the first group's models), the time and up to
  // four values.
  struct Row {
    std::string source;
    double time = 0;
    double values[4] = {};
  };

  OutputDataSetWriter* open_writer(void* data_set, std::initializer_list<const char*> names);
  bool append(OutputDataSetWriter* writer, const std::string& source);
  bool write_curves(const RocGroupSample& sample, const AucResults& auc, HostPool* pool);
  bool write_areas(const RocGroupSample& sample, const AucResults& auc);

  const RocSettings* settings_;
  void* input_;
  OutputDataSetWriter* roc_ = nullptr;
  OutputDataSetWriter* auc_ = nullptr;
  bool failed_ = false;
  Row row_;
};

}  // namespace rt
