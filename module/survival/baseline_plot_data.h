// The plot data of the baseline graphs: instances of the BaselinePhantom
// data object that the BASELINE writer fills row by row, and the graphs
// drawn from them. Layouts that group the curves otherwise than they are
// written (one graph per stratum over the covariate sets; one per stratum
// and GROUP value) read the written rows back and copy each graph's rows
// into an instance of its own.
#pragma once

#include <cstdint>

#include "frontend/ground/procedure_state.h"
#include "data_set.h"
#include "host_object.h"

class BaselinePlotInstance {
 public:
  explicit BaselinePlotInstance(OutputSetup* output) : output_(output) {}
  bool is_open() const { return instance_ != nullptr; }
  void open();
  // A row from the fields the BaselinePhantom columns are bound to.
  void emit();
  // Ends the rows and closes the instance; its data name stays readable.
  void close();
  const char* data_name() const { return data_name_; }

 private:
  OutputSetup* output_;
  HostObject* instance_ = nullptr;
  char data_name_[kInstanceNameBufferSize] = {};
};

// The rows written to a closed instance, read back: a data set over the
// instance's data whose variables are bound, by position, to the fields
// the BaselinePhantom columns read (`baseline_plot_fields`), so that a row
// read can be emitted again into another instance.
class WrittenPlotRows {
 public:
  WrittenPlotRows(OutputSetup* output, const char* data_name);
  WrittenPlotRows(const WrittenPlotRows&) = delete;
  WrittenPlotRows& operator=(const WrittenPlotRows&) = delete;
  void rewind();
  // The next row into the bound fields; false at the end.
  bool next();
  // Gives the data back to the output manager.
  void release();

 private:
  OutputSetup* output_;
  DataSetHandle* data_ = nullptr;
  VariableList* binding_ = nullptr;
};

// The graphs of the rows written to `data_name` (layout 1 to 4, see
// survival/baseline_plots.h): one per stratum, every stratum of the strata
// list, or with `group_values` (`group_count` of them, sorted and made
// distinct here) one per GROUP value of each stratum that has event times
// and takes part in the fit. `covariate_sets` is the curve count of a
// per-stratum graph.
void draw_regrouped_baseline_plots(ProcedureState* state, const char* data_name, double* group_values,
                                   int32_t group_count, int32_t covariate_sets);
