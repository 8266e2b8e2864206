#include "output/table_templates.h"

#include <algorithm>

#include "host_object.h"
#include "output/column_formats.h"
#include "missing_values.h"
#include "data/variable_names.h"

namespace rt {
namespace {

constexpr char kTemplateRoot[] = "Quor.Tolma.";

const std::string* dynamic_value(const TableRecord& record, const std::string& name) {
  for (const auto& [key, value] : record.dynamics)
    if (upper_case(key) == upper_case(name)) return &value;
  return nullptr;
}

OutputColumn* column_named(TableRecord& record, const std::string& name) {
  for (OutputColumn& c : record.columns)
    if (c.name == name) return &c;
  return nullptr;
}

// Counts: whole numbers.
constexpr ColumnFormat kCountFormat = fixed_format(12, 0);

// Headers the templates give the statistics columns that the module defines
// without a label of their own.
const std::pair<const char*, const char*> kColumnHeaders[] = {
    {"CVALUE", "Value"},
    {"STDERR", "Standard Error"},
    {"CHISQ", "Chi-Square"},
    {"PROBCHISQ", "Pr > ChiSq"},
    {"HAZARDRATIO", "Hazard Ratio"},
    {"NEG2LOGLIKE", "-2 Log Likelihood"},
    {"LRCHISQ", "LR Chi-Square"},
    {"WALDCHISQ", "Wald Chi-Square"},
    {"PROBWALDCHISQ", "Pr > ChiSq"},
    {"SCORECHISQ", "Score Chi-Square"},
    {"PROBSCORECHISQ", "Pr > ChiSq"},
    {"PROBLRCHISQ", "Pr > ChiSq"},
};

// Headers the templates give columns of particular tables that the module
// defines without a label, where the column's name alone would not say
// what it holds (a p-value of a t test, a z score).
struct TemplateColumnHeader {
  const char* template_name;
  const char* column;
  const char* header;
};
constexpr TemplateColumnHeader kTemplateColumnHeaders[] = {
    {"Quor.Tolma.zphTest", "ChiSquare", "Chi-Square"},
    {"Quor.Tolma.zphTest", "pValue", "Pr > ChiSq"},
    {"Quor.Tolma.zphTest", "tValue", "t Value"},
    {"Quor.Tolma.zphTest", "Probt", "Pr > |t|"},
    {"Quor.Tolma.TestAverage", "zScore", "z Value"},
    {"Quor.Tolma.TestAverage", "Probz", "Pr > |z|"},
    {"Quor.Tolma.TestAverageCovM", "zScore", "z Value"},
    {"Quor.Tolma.TestAverageCovM", "Probz", "Pr > |z|"},
    {"Quor.Tolma.TestAverageCovS", "zScore", "z Value"},
    {"Quor.Tolma.TestAverageCovS", "Probz", "Pr > |z|"},
    {"Quor.Tolma.Geweke", "zScore", "z"},
    {"Quor.Tolma.Geweke", "pValue", "Pr > |z|"},
};

// A column template whose columns carry no header of their own: the CLASS
// levels beside a parameter's name, which that name already heads.
constexpr char kUnheadedColumnTemplate[] = "GenericClassValue";

// A column's header is its label; a column the module gave none is headed
// by what its table's template, its column template or its name says.
void apply_column_header(const TableRecord& record, OutputColumn& column) {
  if (column.header != column.name) return;
  if (column.column_template == kUnheadedColumnTemplate) {
    column.header.clear();
    return;
  }
  for (const TemplateColumnHeader& h : kTemplateColumnHeaders)
    if (record.template_name == h.template_name && column.name == h.column) {
      column.header = h.header;
      return;
    }
  const std::string name = upper_case(column.name);
  for (const auto& [known, header] : kColumnHeaders)
    if (name == known) column.header = header;
}

// The headers every table shares, by column name.
void apply_column_headers(TableRecord& record) {
  for (OutputColumn& c : record.columns) apply_column_header(record, c);
}

size_t column_index(const TableRecord& record, const OutputColumn* column) {
  return static_cast<size_t>(column - record.columns.data());
}

bool all_zero_or_missing(const TableRecord& record, const OutputColumn* column) {
  const size_t j = column_index(record, column);
  return std::all_of(record.rows.begin(), record.rows.end(), [j](const TableRows::Row row) {
    return j >= row.size() || row[j].is_text || is_missing(row[j].number) || row[j].number == 0;
  });
}

// The event summary: counts as integers unless FREQ values keep their
// fractions ("ndec"), the Total row's stratum named, and the count of
// observations whose event is missing only when there are any.
void apply_event_summary(TableRecord& record) {
  const std::string* ndec = dynamic_value(record, "ndec");
  const bool whole = ndec == nullptr || *ndec == "0";
  for (const char* name : {"Total", "Event", "Compete", "Censored", "Freq", "EventMissing"})
    if (OutputColumn* c = column_named(record, name); c != nullptr && whole) c->format = kCountFormat;
  if (OutputColumn* stratum = column_named(record, "Stratum"))
    stratum->missing_texts.emplace_back(kMissingLetterA, "Total");
  if (OutputColumn* missing = column_named(record, "EventMissing"); missing != nullptr)
    missing->displayed = !all_zero_or_missing(record, missing);
}

// The observation counts: the frequency sums only with FREQ, and each
// column headed by its text.
void apply_nobs(TableRecord& record) {
  const std::string* freq = dynamic_value(record, "PFreq");
  const bool with_freq = freq != nullptr && *freq == "1";
  const struct {
    const char* column;
    const char* text;
    bool shown;
  } columns[] = {{"NObsRead", "NObsReadText", true},
                 {"NObsUsed", "NObsUsedText", true},
                 {"SumFreqsRead", "SumFreqsReadText", with_freq},
                 {"SumFreqsUsed", "SumFreqsUsedText", with_freq}};
  for (const auto& c : columns) {
    OutputColumn* column = column_named(record, c.column);
    if (column == nullptr) continue;
    column->displayed = c.shown;
    column->format = kCountFormat;
    if (const std::string* text = dynamic_value(record, c.text)) column->header = *text;
  }
}

// The numeric values of the censoring row are for the data set only.
void apply_model_info(TableRecord& record) {
  for (OutputColumn& c : record.columns)
    if (c.name.rfind("nValue", 0) == 0) c.displayed = false;
}

// The design columns in the format the definition asked for (D6. for the
// orthogonal codings, else 2.0); a column the variable's coding does not
// have is blank.
void apply_class_level_info(TableRecord& record) {
  const std::string* format = dynamic_value(record, "designfmt");
  for (OutputColumn& c : record.columns) {
    if (c.column_template != "designvar") continue;
    c.format = format != nullptr && upper_case(*format) == "D6." ? decimal_format(6) : fixed_format(2, 0);
    c.missing_texts.emplace_back(kMissingUnderscore, "");
  }
}

// The tables of one TEST statement (its test, coefficients and average)
// name the statement under their title.
void apply_test_subtitle(TableRecord& record) {
  if (const std::string* test = dynamic_value(record, "TestLabel")) record.subtitle = "Test " + *test;
}

void apply_stratum_subtitle(TableRecord& record) {
  if (const std::string* stratum = dynamic_value(record, "StratumID")) record.subtitle = *stratum;
}

// The outcomes of the Heidelberger-Welch tests as words: 1 passed, 0
// failed, -1 not done.
void apply_test_outcomes(TableRecord& record) {
  for (OutputColumn& c : record.columns)
    if (c.column_template == "TestOutcome") c.value_texts = {{1, "Passed"}, {0, "Failed"}, {-1, ""}};
}

// The dynamic variables whose texts the templates show: as the table's
// title, in place of its label, or as a footnote under its rows; a rule
// without a template holds for every table. An empty text shows nothing.
enum class ShownAs { kTitle, kFootnote };
struct TemplateText {
  const char* template_name;
  const char* dynamic;
  ShownAs shown_as;
};
constexpr TemplateText kTemplateTexts[] = {
    // One chain's or several chains' starting values.
    {"Quor.Tolma.InitialValues", "Title", ShownAs::kTitle},
    // Intervals of the piecewise baseline without events.
    {"Quor.Tolma.Interval", "FootMessage", ShownAs::kFootnote},
    // A maximum-likelihood fit that stopped short of convergence.
    {"Quor.Tolma.Mle", "footnote", ShownAs::kFootnote},
    // A chain too short for the Raftery-Lewis diagnostic.
    {"Quor.Tolma.Raftery", "FootMessage", ShownAs::kFootnote},
    // The detail tables of constructed effects, each headed by its effect.
    {"Quor.KORVELANT.LevelInfo", "Header", ShownAs::kTitle},
    {"Quor.KORVELANT.PolynomialScaling", "Header", ShownAs::kTitle},
    {"Quor.KORVELANT.SplineKnots", "Header", ShownAs::kTitle},
    {"Quor.KORVELANT.BSplineDetails", "Header", ShownAs::kTitle},
    {"Quor.KORVELANT.TPFSplineDetails", "Header", ShownAs::kTitle},
    {"Quor.KORVELANT.LagDesignLevels", "Header", ShownAs::kTitle},
    {"Quor.KORVELANT.LagDesign", "Header", ShownAs::kTitle},
    // The covariance estimate that standard errors and Wald tests use.
    {nullptr, "CovarianceNote", ShownAs::kFootnote},
    // What the hazard ratio of an EFFECT-coded CLASS level compares.
    {nullptr, "HazardRatioNote", ShownAs::kFootnote},
};

void apply_template_texts(TableRecord& record) {
  for (const TemplateText& t : kTemplateTexts) {
    if (t.template_name != nullptr && record.template_name != t.template_name) continue;
    const std::string* text = dynamic_value(record, t.dynamic);
    if (text == nullptr || text->empty()) continue;
    if (t.shown_as == ShownAs::kTitle)
      record.title = *text;
    else
      record.notes.push_back(*text);
  }
}

// A table of hazard ratios is labelled by its variable alone: its title
// names what it compares, after the statement's label ("H1: ") when the
// statement has one.
void apply_hazard_ratio_title(TableRecord& record) {
  const std::string* variable = dynamic_value(record, "VarName");
  if (variable == nullptr || variable->empty()) return;
  const std::string* label = dynamic_value(record, "Label");
  record.title = (label != nullptr ? *label : std::string()) + "Hazard Ratios for " + *variable;
}

// What the templates of the procedure's own tables ("Quor.Tolma.") add.
void apply_procedure_template(TableRecord& record) {
  const std::string name = record.template_name.substr(sizeof kTemplateRoot - 1);
  if (name == "CensoredSummary" || name == "FailureSummary")
    apply_event_summary(record);
  else if (name == "NObs")
    apply_nobs(record);
  else if (name == "ModelInfo")
    apply_model_info(record);
  else if (name == "ClassLevelInfo")
    apply_class_level_info(record);
  else if (name == "HazardRatios" || name == "BayesHazardRatios")
    apply_hazard_ratio_title(record);
  else if (name == "Heidelberger")
    apply_test_outcomes(record);
  else if (name == "zphPhantom")
    // The scaled Schoenfeld residuals are the data of the residual plots and
    // of ZPH OUT=; like every plot data instance they are kept out of the
    // listing and the report (the --tables file still holds them).
    record.plot_data = true;
  apply_test_subtitle(record);
  apply_stratum_subtitle(record);
}

}  // namespace

void apply_table_template(TableRecord& record) {
  apply_column_headers(record);
  apply_column_formats(record);
  // A posterior sample holds every kept draw: it is the data of OUTPOST=
  // and of the posterior summaries, kept out of the listing and the report
  // like plot data (the --tables file still holds it).
  if (record.template_name == "Quor.Tolma.PosteriorSample" || record.template_name == "Quor.MCMC.PosteriorSample")
    record.plot_data = true;
  apply_template_texts(record);
  if (record.template_name.rfind(kTemplateRoot, 0) == 0) apply_procedure_template(record);
  mark_row_labels(record);
}

}  // namespace rt
