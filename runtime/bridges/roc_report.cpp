/*
 * Lays out the concordance results as report tables and hands them to the output system.
 * print_concordance_tables builds one table with a row per model and, when there are differences,
 * a second with a row per comparison. The columns and cells of an estimate come from a pair of
 * helpers that are declared in a header for the bridge's other tables to share. Rows find their
 * labels by position, so the results must be in the same order as the sample's models.
 */
#include "bridges/roc_report.h"

#include <cstdio>

#include "bridges/roc_report_columns.h"
#include "host_object.h"

namespace rt {
namespace {

// An alpha of 0.05 gives "95%"; %g drops trailing zeros but keeps a fraction, so 0.001 gives
// "99.9%".
std::string percent_text(double alpha) {
  char text[32];
  std::snprintf(text, sizeof text, "%g%%", 100 * (1 - alpha));
  return text;
}

}  // namespace

std::string model_label(const RocGroupSample& sample, size_t model) {
  return std::string(sample.models[model].label.data(), sample.models[model].label.size());
}

// append_estimate_cells must be called with the same errors and tests flags and keep the same
// order, or the cells of a row end up under the wrong headers.
void add_estimate_columns(ReportTable& table, const char* estimate_header, bool errors, bool tests, double alpha) {
  table.columns.push_back({"Estimate", estimate_header, kColumnNumeric});
  if (errors) {
    table.columns.push_back({"StdErr", "Standard Error", kColumnNumeric});
    table.columns.push_back({"LowerCL", "Lower " + percent_text(alpha) + " Limit", kColumnNumeric});
    table.columns.push_back({"UpperCL", "Upper " + percent_text(alpha) + " Limit", kColumnNumeric});
  }
  if (tests) {
    table.columns.push_back({"Z", "Z", kColumnNumeric});
    table.columns.push_back({"ProbZ", "Pr > |Z|", kColumnNumeric});
  }
}

void append_estimate_cells(std::vector<OutputCell>& row, const EstimateWithLimits& e, bool errors, bool tests) {
  row.push_back(number_cell(e.estimate));
  if (errors) {
    row.push_back(number_cell(e.std_error));
    row.push_back(number_cell(e.lower));
    row.push_back(number_cell(e.upper));
  }
  if (tests) {
    row.push_back(number_cell(e.z));
    row.push_back(number_cell(e.p_value));
  }
}

void print_concordance_tables(OutputSystem& output, const RocSettings& settings, const RocGroupSample& sample,
                              const ConcordanceResults& results) {
  const double alpha = settings.concordance_alpha;
  ReportTable table;
  table.template_name = std::string(kRocTemplateRoot) + "Concordance";
  table.name = "Concordance";
  table.label = results.uno ? "Uno's Concordance Statistics" : "Harrell's Concordance Statistics";
  table.columns.push_back({"Source", "Source", kColumnCharacter});
  add_estimate_columns(table, "Concordance", results.errors, results.tests, alpha);
  for (size_t m = 0; m < results.models.size(); ++m) {
    std::vector<OutputCell> row{text_cell(model_label(sample, m))};
    append_estimate_cells(row, results.models[m], results.errors, results.tests);
    table.rows.push_back(std::move(row));
  }
  print_report_table(output, std::move(table));
  // With nothing to compare, the second table is not printed at all, not even empty.
  if (results.differences.empty()) return;

  ReportTable differences;
  differences.template_name = std::string(kRocTemplateRoot) + "ConcordanceDiff";
  differences.name = "ConcordanceDiff";
  differences.label = results.uno ? "Differences of Uno's Concordance" : "Differences of Harrell's Concordance";
  differences.columns.push_back({"Comparison", "Comparison", kColumnCharacter});
  // Differences always carry errors and tests, whatever the flags of the first table; the cells
  // below pass the same two values.
  add_estimate_columns(differences, "Difference", true, true, alpha);
  for (size_t k = 0; k < results.differences.size(); ++k) {
    // Difference k sets the first model against model k + 1: models A, B and C give "A - B" for k
    // = 0 and "A - C" for k = 1.
    std::vector<OutputCell> row{text_cell(model_label(sample, 0) + " - " + model_label(sample, k + 1))};
    append_estimate_cells(row, results.differences[k], true, true);
    differences.rows.push_back(std::move(row));
  }
  print_report_table(output, std::move(differences));
}

}  // namespace rt
