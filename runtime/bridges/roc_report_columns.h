// The columns and cells that the ROC bridge's tables share: an estimate
// with, where computed, its standard error and limits, and its z test.
#pragma once

#include <string>
#include <vector>

#include "bridges/estimate_limits.h"
#include "bridges/roc_sample.h"
#include "output/report_tables.h"

namespace rt {

inline constexpr char kRocTemplateRoot[] = "Quor.Tolma.";

std::string model_label(const RocGroupSample& sample, size_t model);

// "Estimate" headed `estimate_header`; with errors "StdErr", "LowerCL" and
// "UpperCL" (their headers naming the confidence level 1 - alpha); with
// tests "Z" and "ProbZ".
void add_estimate_columns(ReportTable& table, const char* estimate_header, bool errors, bool tests, double alpha);
void append_estimate_cells(std::vector<OutputCell>& row, const EstimateWithLimits& e, bool errors, bool tests);

}  // namespace rt
