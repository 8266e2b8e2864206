#include "output/column_formats.h"

#include "host_object.h"
#include "data/variable_names.h"

namespace rt {
namespace {

// The families of columns that share one layout in a table.
enum Family { kNoFamily, kFitCriteria, kEstimates, kHazardRatios, kMatrixValues };

ColumnFormat in_family(ColumnFormat format, Family family) {
  format.family = family;
  return format;
}

// Chi-squares with four decimals as long as they are below 10^7.
constexpr ColumnFormat kChiSquareFormat = fixed_format(12, 4);
// z and t statistics with two decimals.
constexpr ColumnFormat kNormalDeviateFormat = fixed_format(8, 2);
// Hazard ratios and other exponentiated estimates, with their limits:
// about four decimals near 1, so that a ratio a little away from 1 does not
// read as 1.000.
const ColumnFormat kHazardRatioFormat = in_family(decimal_format(6), kHazardRatios);
// The fit criteria with and without covariates, and estimates with their
// limits, each family alike.
const ColumnFormat kFitCriterionFormat = in_family(decimal_format(8), kFitCriteria);
const ColumnFormat kEstimateFormat = in_family(decimal_format(8), kEstimates);
constexpr ColumnFormat kPercentFormat = fixed_format(8, 2);
// The log likelihood of an iteration history, with the digits that show
// its last iterations agree.
constexpr ColumnFormat kIterationLogLikelihoodFormat = decimal_format(14);
// Every other statistic: standard errors, means, counts (whole numbers
// show no decimals) ...
constexpr ColumnFormat kStatisticFormat = decimal_format(8);
const ColumnFormat kMatrixValueFormat = in_family(kStatisticFormat, kMatrixValues);

bool starts_with(const std::string& text, const char* head) { return text.rfind(head, 0) == 0; }

bool ends_with(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// A limit's name: WaldLower, PLUpper, AdjLower, LowerLimit ...
bool limit_name(const std::string& name) {
  for (const char* tail : {"LOWER", "UPPER", "LOWERLIMIT", "UPPERLIMIT"})
    if (ends_with(name, tail)) return true;
  return false;
}

// The format a numeric column's name asks for (upper-cased).
ColumnFormat format_for(const std::string& name) {
  if (starts_with(name, "PROB") || ends_with(name, "PVALUE") || name == "ADJP") return pvalue_format();
  if (ends_with(name, "CHISQ") || name == "CHISQUARE") return kChiSquareFormat;
  if (name == "Z" || name == "ZVALUE" || name == "ZSCORE" || name == "TVALUE") return kNormalDeviateFormat;
  if (name == "HAZARDRATIO" || starts_with(name, "HRLOWER") || starts_with(name, "HRUPPER") ||
      name.find("EXP") != std::string::npos)
    return kHazardRatioFormat;
  if (name == "PCTCENS") return kPercentFormat;
  if (name == "LOGLIKELIHOOD" || name == "OBJECTIVE") return kIterationLogLikelihoodFormat;
  if (name == "WITHCOVARIATES" || name == "WITHOUTCOVARIATES") return kFitCriterionFormat;
  if (name == "ESTIMATE" || limit_name(name) || ends_with(name, "LOWERCL") || ends_with(name, "UPPERCL"))
    return kEstimateFormat;
  return kStatisticFormat;
}

}  // namespace

void apply_column_formats(TableRecord& record) {
  const bool hazard_ratios = record.template_name == "Quor.Tolma.HazardRatios";
  for (OutputColumn& c : record.columns) {
    if (c.kind == kColumnCharacter) continue;
    const std::string name = upper_case(c.name);
    if (c.column_template == kMatrixValueTemplate)
      c.format = kMatrixValueFormat;
    else if (!c.column_template.empty())
      c.format = kStatisticFormat;
    else
      // The limits of a HazardRatios table (WaldLower, PLUpper, ...) are
      // hazard ratios too.
      c.format = hazard_ratios && limit_name(name) ? kHazardRatioFormat : format_for(name);
  }
}

void mark_row_labels(TableRecord& record) {
  OutputColumn* first = nullptr;
  bool any = false;
  for (OutputColumn& c : record.columns) {
    if (!c.displayed) continue;
    if (first == nullptr) first = &c;
    if (c.kind != kColumnCharacter) break;
    c.row_label = any = true;
  }
  if (!any && first != nullptr) first->row_label = true;
}

}  // namespace rt
