// How the listing and the HTML report show a table's numbers: each column in
// the format its template gives it, with one layout (fixed decimals or E
// notation) chosen from all of the column's values.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "host_object.h"
#include "missing_values.h"
#include "output/cell_display.h"
#include "output/table_templates.h"

namespace {

// A table of one row per value in each of the named numeric columns, laid
// out by its template.
rt::TableRecord table_of(const std::string& template_name, const std::vector<std::string>& names,
                         const std::vector<std::vector<double>>& rows) {
  rt::TableRecord record;
  record.template_name = template_name;
  for (const std::string& name : names) record.columns.push_back(rt::make_output_column(name, name, kColumnNumeric));
  for (const std::vector<double>& values : rows) {
    std::vector<rt::OutputCell> row;
    for (double value : values) row.push_back({false, value, ""});
    record.rows.push_back(row);
  }
  rt::apply_table_template(record);
  return record;
}

// The texts of the table's first column, row by row.
std::vector<std::string> first_column(const rt::TableRecord& record) {
  std::vector<std::string> texts;
  for (const std::vector<std::string>& row : rt::display_cells(record, rt::displayed_columns(record)))
    texts.push_back(row.front());
  return texts;
}

// Each column's values with one number of decimals, as many as its format's
// width holds, at least as many as give its value nearest zero four
// significant digits (E notation for the whole column when that is clearly
// narrower), and never more than its values have (0.05 stays 0.05). The
// expected texts are the values rounded by hand.
TEST(CellDisplayTest, AColumnHasOneLayoutChosenFromAllOfItsValues) {
  struct Case {
    const char* what;
    const char* template_name;
    const char* column;
    std::vector<double> values;
    std::vector<std::string> texts;
  };
  const double p = 0.074979;
  const Case cases[] = {
      {"estimates of unlike size", "Quor.Tolma.ParameterEstimates", "Estimate", {-0.31772, p}, {"-0.31772", "0.07498"}},
      {"an estimate near 0", "Quor.Tolma.ParameterEstimates", "Estimate", {-0.000197351, 0.5},
       {"-0.0001974", "0.5000000"}},
      {"its hazard ratio", "Quor.Tolma.ParameterEstimates", "HazardRatio", {std::exp(-0.000197)}, {"0.9998"}},
      {"hazard ratios from 1 on", "Quor.Tolma.ParameterEstimates", "HazardRatio", {2.51234, 150.21234},
       {"2.512", "150.212"}},
      {"fit criteria", "Quor.Tolma.FitStatistics", "WithCovariates", {5006.525, 5026.97}, {"5006.525", "5026.970"}},
      {"a large log likelihood", "Quor.Tolma.FitStatistics", "WithCovariates", {3546008.93335}, {"3546009"}},
      {"a small log likelihood", "Quor.Tolma.FitStatistics", "WithCovariates", {0.0123456789}, {"0.012346"}},
      {"an iteration history's log likelihood", "Quor.Tolma.IterHistory", "LogLikelihood",
       {-744.692819266, -729.488705649}, {"-744.692819266", "-729.488705649"}},
      {"p-values", "Quor.Tolma.ParameterEstimates", "ProbChiSq", {0.2324, 0.00009, 1}, {"0.2324", "<.0001", "1.0000"}},
      {"chi-squares", "Quor.Tolma.GlobalTests", "ChiSq", {30.50069, 0.5}, {"30.5007", "0.5000"}},
      {"a chi-square too large for four decimals", "Quor.Tolma.GlobalTests", "ChiSq", {1e300}, {"1.000E+300"}},
      {"z values", "Quor.Tolma.LSMeans", "zValue", {-2.48666, 0.004}, {"-2.49", "0.00"}},
      {"a gradient far below its start", "Quor.Tolma.IterHistoryR", "Change", {0.172939, 1.11e-16},
       {"1.729E-01", "1.110E-16"}},
      {"a wide range, still fixed", "Quor.Tolma.BayesFitStatistics", "Value", {184215.2341, 3.0214},
       {"184215.234", "3.021"}},
      {"counts", "Quor.Tolma.SimpleStatistics", "N", {3, 228}, {"3", "228"}},
      {"values with few decimals of their own", "Quor.Tolma.LSMeans", "Alpha", {0.05, 0.1}, {"0.05", "0.10"}},
      {"zeros", "Quor.Tolma.ParameterEstimates", "Estimate", {-0.0, 0}, {"0", "0"}},
      {"a negative value rounded to zero", "Quor.Tolma.GlobalTests", "ChiSq", {-1e-9, 2}, {"0.0000", "2.0000"}},
  };
  for (const Case& c : cases) {
    std::vector<std::vector<double>> rows;
    for (double v : c.values) rows.push_back({v});
    EXPECT_EQ(first_column(table_of(c.template_name, {c.column}, rows)), c.texts) << c.what;
  }
}

// An estimate and its limits, the hazard ratio and its limits, the fit
// criteria with and without covariates, and every entry of a matrix each
// share one layout; other columns choose their own.
TEST(CellDisplayTest, FamiliesOfColumnsShareTheirLayout) {
  const rt::TableRecord estimates = table_of("Quor.Tolma.ParameterEstimates",
                                             {"Estimate", "StdErr", "HazardRatio", "HRLowerCL", "HRUpperCL"},
                                             {{-0.0003038, 0.0001647, 0.9996962, 0.9993736, 1.0000190},
                                              {-0.5125648, 0.1674621, 0.5989574, 0.4313720, 0.8316487}});
  const auto cells = rt::display_cells(estimates, rt::displayed_columns(estimates));
  EXPECT_EQ(cells[0], (std::vector<std::string>{"-0.0003038", "0.0001647", "0.9997", "0.9994", "1.0000"}));
  EXPECT_EQ(cells[1], (std::vector<std::string>{"-0.5125648", "0.1674621", "0.5990", "0.4314", "0.8316"}));

  const rt::TableRecord limits =
      table_of("Quor.Tolma.HazardRatios", {"HazardRatio", "WaldLower", "WaldUpper"}, {{12.5, 0.0123, 1000.25}});
  EXPECT_EQ(rt::display_cells(limits, {0, 1, 2})[0], (std::vector<std::string>{"12.5000", "0.0123", "1000.2500"}));

  const rt::TableRecord fit =
      table_of("Quor.Tolma.FitStatistics", {"WithoutCovariates", "WithCovariates"}, {{1011.7679, 950.47621}});
  EXPECT_EQ(rt::display_cells(fit, {0, 1})[0], (std::vector<std::string>{"1011.768", "950.476"}));
}

// Missing values show their kind, or the text the template gives it; a
// value the template names shows its word; text cells stay as they are.
TEST(CellDisplayTest, MissingValuesAndNamedValues) {
  rt::TableRecord outcomes = table_of("Quor.Tolma.Heidelberger", {"StationarityTest"}, {{1}, {0}, {-1}});
  outcomes.columns[0].value_texts = {{1, "Passed"}, {0, "Failed"}, {-1, ""}};
  EXPECT_EQ(first_column(outcomes), (std::vector<std::string>{"Passed", "Failed", ""}));

  rt::TableRecord estimates = table_of("Quor.Tolma.ParameterEstimates", {"Estimate"},
                                       {{make_missing_value(kMissingOrdinary)},
                                        {make_missing_value(missing_letter_kind('C'))},
                                        {0.25}});
  EXPECT_EQ(first_column(estimates), (std::vector<std::string>{".", "C", "0.25"}));
  rt::TableRows rows;
  rows.push_back({{true, 0, "Total"}});
  estimates.rows = std::move(rows);
  EXPECT_EQ(first_column(estimates), (std::vector<std::string>{"Total"}));
}

// A column named after a parameter or a variable (it has a column template
// of its own) is shown as any other statistic, whatever its name says: a
// covariate named ProbHigh is no p-value.
TEST(CellDisplayTest, ColumnsNamedAfterParametersTakeNoStatisticsFormat) {
  rt::TableRecord record;
  record.template_name = "Quor.Tolma.IterHistory";
  record.columns.push_back(rt::make_output_column("ProbHigh", "ProbHigh", kColumnNumeric));
  record.columns.back().column_template = "GenericXvar";
  record.rows.push_back({{false, -0.5, ""}});
  record.rows.push_back({{false, 0.0000234567, ""}});
  rt::apply_table_template(record);
  EXPECT_EQ(first_column(record), (std::vector<std::string>{"-0.50000000", "0.00002346"}));
}

}  // namespace
