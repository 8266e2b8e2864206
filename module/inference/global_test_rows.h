// The rows of a GlobalTests table as the fit's report and the ROC
// sub-model fits write them: the instance opened on the step's table, one
// row per test with its label message, statistic and degrees of freedom.
#pragma once

#include <cstdint>
#include <cstring>

#include "distributions.h"
#include "frontend/ground/output_rows.h"
#include "frontend/ground/output_setup.h"
#include "host/host_entries.h"
#include "host/table_instance.h"
#include "inference/inference_messages.h"
#include "missing_values.h"

class GlobalTestRows {
 public:
  explicit GlobalTestRows(OutputSetup* output) : output_(output), row_(output->fit_statistics_row) {
    instance_ = open_table_instance(output->output_manager, output->global_tests_table, "Quor.Tolma.GlobalTests");
  }

  // One row; a df of 0 or a missing statistic leaves the p-value missing.
  void emit(int32_t label, double chi_square, int32_t df) {
    const double missing = make_missing_value(kMissingOrdinary);
    std::memset(row_->text, ' ', sizeof row_->text);
    host_format_message(row_->text, sizeof row_->text, kCatalogueProcedure, label);
    row_->chi_square = chi_square;
    row_->df = df;
    row_->p_value = df > 0 && !is_missing(chi_square) ? chi2_upper_tail(chi_square, df) : missing;
    emit_table_row(output_->global_tests_table);
  }

  void close() {
    end_table_rows(output_->global_tests_table, kKeyEndRows300);
    close_table_instance(output_->output_manager, instance_);
  }

 private:
  OutputSetup* output_;
  FitStatisticsRow* row_;
  HostObject* instance_;
};

