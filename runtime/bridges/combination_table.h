// A table of linear combinations L'b of one stored fit, as ESTIMATE,
// LSMESTIMATE, LSMEANS and the differences of LSMEANS and SLICE show them:
// per row the estimate, its standard error, the z test of the row's test
// value (two-sided, or one-sided with LOWER or UPPER), the adjusted p-value
// of the family, the limits (CL, ALPHA=; simultaneous ones under an
// adjustment) and the exponentiated estimate and limits (EXP, the hazard
// ratio of the combination). A row that is not estimable is shown with
// missing statistics and named in a message; what cannot be computed of a
// row (combination_statistics.h) is missing with what derives from it, with
// a note.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "bridges/estimate_limits.h"
#include "bridges/postfit_statements.h"
#include "bridges/stored_fit.h"
#include "output/report_tables.h"

namespace rt {

class OutputSystem;

// How the rows of a family relate, for the adjustments that need it.
enum class FamilyShape {
  kRows,          // rows of an ESTIMATE or LSMESTIMATE: Tukey and Dunnett do not apply
  kMeans,         // least-squares means themselves: neither does any adjustment
  kPairwise,      // every difference of `means` means: Tukey applies
  kControl,       // differences with a control: Dunnett applies
};

struct CombinationRow {
  std::vector<OutputCell> keys;     // the leading cells
  std::string label;                // names the row in messages
  std::span<const double> row;      // p coefficients
  bool estimable = true;
  double divisor = 1;
  double test_value = 0;
};

struct CombinationTable {
  std::string template_name;        // "Quor.Tolma.Estimates"
  std::string name;
  std::string title;
  std::vector<ReportColumn> key_columns;
  std::vector<CombinationRow> rows;
  FamilyShape shape = FamilyShape::kRows;
  int32_t means = 0;                // kPairwise: the number of means compared
  const char* keyword = "";         // the statement, for messages
};

// The numbers behind one row, as the table shows them (the exponentials
// under EXP only).
struct CombinationResult {
  double estimate, std_error, z, p_value, adjusted_p;
  double lower, upper, adjusted_lower, adjusted_upper;
  double exp_estimate, exp_lower, exp_upper, exp_adjusted_lower, exp_adjusted_upper;
};

// Prints the table; the rows' results, in order, go to `results` when given.
void print_combination_table(OutputSystem& output, const StoredFit& fit, const CombinationTable& table,
                             const PostfitOptions& options, HostPool* pool,
                             std::vector<CombinationResult>* results = nullptr);

// The E option's table: the coefficients of every row by parameter.
void print_coefficient_table(OutputSystem& output, const StoredFit& fit, const CombinationTable& table,
                             const std::vector<std::string>& parameter_names);

}  // namespace rt
