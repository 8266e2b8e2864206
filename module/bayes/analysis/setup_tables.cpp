// The tables of the Bayesian set-up, written only when the step prints:
// the piecewise model's intervals (Interval), the maximum-likelihood
// estimates the sampler starts from (Mle), the chains' initial values
// (InitialValues) and, after sampling, DIC and pD (BayesFitStatistics).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "bayes/analysis/bayes_analysis.h"
#include "bayes/analysis/table_fields.h"
#include "bayes/analysis/bayes_messages.h"
#include "design/description/design_copies.h"
#include "fit/fit_messages.h"
#include "frontend/ground/table_definition.h"
#include "host/host_entries.h"
#include "host/message_catalogues.h"
#include "host/table_instance.h"
#include "host/text_routines.h"
#include "missing_values.h"
#include "distributions.h"

namespace {

// The fit results whose estimates carry a footnote.
constexpr int32_t kFitIterationLimit = 1;
constexpr int32_t kFitNoImprovement = 2;
// Room for a footnote, a title or a criterion's name.
constexpr int32_t kNoteSize = 256;
// The missing value that stands for the last interval's open upper end.
constexpr uint8_t kMissingInfinite = 0xB6;

double missing() { return make_missing_value(kMissingOrdinary); }

}  // namespace

// Columns are bound to addresses in `table_row` and to the parameter text, so each pass of the row
// loop has to fill those fields before emit_table_row. The footnote is formatted before the
// instance opens because it is handed over as a dynamic of the template.
void print_interval_table(StepSettings* settings, OutputSetup* output) {
  BayesSettings* bayes = settings->bayes;
  const int32_t k = bayes->interval_count;
  double* row = bayes->table_row;
  HostObject* table =
      create_table_object(output, &bayes->partition_object, "Partition", catalogue_label(kLabelInterval));
  add_table_column(table, ColumnSpec{kColumnNumeric, "LowerTime", &row[0]});
  add_table_column(table, ColumnSpec{kColumnNumeric, "UpperTime", &row[1]});
  ColumnSpec name{kColumnCharacter, bayes->log_hazard ? "LogHazParm" : "HazParm", bayes->parameter_text};
  name.width = bayes->parameter_text_width;
  add_table_column(table, name);
  add_table_column(table, ColumnSpec{kColumnNumeric, "N", &row[2]});
  add_table_column(table, ColumnSpec{kColumnNumeric, "Event", &row[3]});
  // The row loop fills row[4] and row[5] even in an unweighted step, where no column of this table
  // reads them.
  if (settings->has_weight) {
    add_table_column(table, ColumnSpec{kColumnNumeric, "TotalWeight", &row[4]});
    add_table_column(table, ColumnSpec{kColumnNumeric, "EventWeight", &row[5]});
  }
  end_table_columns(table);
  int32_t empty = 0;
  // An interval counts as empty by its event weight, not its event count. One such interval takes
  // a fixed label, several take a message with their number, and none leaves the footnote an empty
  // string.
  for (int32_t i = 0; i < k; ++i) empty += bayes->intervals[i].event_weight == 0 ? 1 : 0;
  char footnote[kNoteSize] = {};
  if (empty == 1)
    (void)host_format_message(footnote, kNoteSize - 1, kCatalogueLabels, kLabelOneEmptyInterval);
  else if (empty > 1)
    (void)host_format_message(footnote, kNoteSize - 1, kCatalogueProcedure, kMessageEmptyIntervals, empty);
  output->current_table = open_table_instance(output->output_manager, table, "Quor.Tolma.Interval",
                                             {text_dynamic("FootMessage", footnote)});
  for (int32_t i = 0; i < k; ++i) {
    const IntervalRecord& r = bayes->intervals[i];
    stage_name(bayes, bayes->interval_names[i]);
    row[0] = r.interval_start;
    // Records hold only their start, so the upper end is the next record's start. With starts 0, 5
    // and 12 the rows run 0 to 5, 5 to 12, and 12 to the special missing value; the test also
    // keeps the read inside the k records.
    row[1] = i + 1 < k ? bayes->intervals[i + 1].interval_start : make_missing_value(kMissingInfinite);
    row[2] = r.n_obs;
    row[3] = r.events;
    row[4] = r.total_weight;
    row[5] = r.event_weight;
    emit_table_row(table);
  }
  end_table_rows(table, kKeyEndRows291);
  close_table_instance(output->output_manager, output->current_table);
}

// Expects `parameter_estimates_object` to be defined already. The first `interval_rows` of the
// rows are baseline intervals, whose missing estimates and lower limits depend on the hazard
// scale; the rows after them are treated alike on either scale.
void print_mle_rows(StepSettings* settings, OutputSetup* output, const MleRows& rows) {
  BayesSettings* bayes = settings->bayes;
  // Two-sided normal quantile: alpha 0.05 gives the 0.975 quantile, about 1.96, and a Confidence
  // of 95. Both come from the same alpha, so the stated level matches the limits.
  const double z = normal_quantile(1 - settings->alpha / 2);
  char footnote[kNoteSize] = {};
  if (rows.ml_status == kFitIterationLimit)
    (void)host_format_message(footnote, kNoteSize - 1, kCatalogueProcedure, kMessageIterationLimit, settings->maxiter);
  else if (rows.ml_status == kFitNoImprovement)
    (void)host_format_message(footnote, kNoteSize - 1, kCatalogueProcedure, kMessageMleNoImprovement);
  HostObject* table = bayes->parameter_estimates_object;
  output->current_table = open_table_instance(
      output->output_manager, table, "Quor.Tolma.Mle",
      {double_dynamic("Confidence", (1 - settings->alpha) * 100), text_dynamic("footnote", footnote)});
  double* row = bayes->table_row;
  for (int32_t j = 0; j < rows.count; ++j) {
    stage_name(bayes, rows.names[j]);
    const bool interval = j < rows.interval_rows;
    row[1] = rows.estimates[j];
    // Mask entries are characters, hence '1' and not the number 1. Any other code puts 0 in row[0]
    // and missing values in the deviation and both limits, while the estimate is kept unless an
    // interval row has code '2'.
    if (rows.mask[j] != '1') {
      // An interval without events has no estimate on the log scale and
      // the estimate 0 on the hazard scale.
      if (interval && rows.mask[j] == '2') row[1] = bayes->log_hazard ? missing() : 0;
      row[0] = 0;
      row[2] = row[3] = row[4] = missing();
    } else {
      row[0] = 1;
      row[2] = rows.sd[j];
      row[3] = rows.estimates[j] - z * rows.sd[j];
      // A hazard cannot be negative, but its symmetric limit can: estimate 0.02, deviation 0.015
      // and z 1.96 give -0.0094, shown as 0. Log hazards and coefficients keep a negative limit.
      if (interval && !bayes->log_hazard) row[3] = std::max(row[3], 0.0);
      row[4] = rows.estimates[j] + z * rows.sd[j];
    }
    emit_table_row(table);
  }
  end_table_rows(table, kKeyEndRows291);
  close_table_instance(output->output_manager, output->current_table);
}

void print_mle_table(StepSettings* settings, PreparedData* data, OutputSetup* output) {
  const BayesSettings* bayes = settings->bayes;
  const int32_t k = bayes->interval_count;
  // The parallel arrays hold the k intervals first and the coefficients after them, so the closing
  // k marks where interval rows end.
  print_mle_rows(settings, output, {bayes->parm_names, bayes->mle, bayes->sd, bayes->parm_mask, k + data->param_count,
                         bayes->ml_status, k});
}

// Has to run before publish_initial_values, which opens the object stored here. The columns point
// into `sample_row`, the seed at 0 and parameter j at 1 + j, so that buffer needs n_parms + 1
// elements and must stay in place until the rows are emitted.
void define_initial_values_object(StepSettings* settings, OutputSetup* output) {
  BayesSettings* bayes = settings->bayes;
  HostObject* table = create_table_object(output, &bayes->initial_values_object, "InitialValues",
                                          catalogue_label(kLabelInitialValues), 1);
  add_table_column(table, ColumnSpec{kColumnInteger, "Chain", &bayes->chain_number});
  add_table_column(table, ColumnSpec{kColumnNumeric, "Seed", &bayes->sample_row[0]});
  for (int32_t j = 0; j < bayes->n_parms; ++j) {
    const ColumnName name(bayes->parm_names[j]);
    ColumnSpec column{kColumnNumeric, name.text, &bayes->sample_row[1 + j]};
    column.label = host_text_from_literal(bayes->parm_names[j].text, bayes->parm_names[j].length);
    column.column_template = kGenericVariable;
    add_table_column(table, column);
  }
  end_table_columns(table);
}

void publish_initial_values(StepSettings* settings, OutputSetup* output, const double* starts, int32_t chains,
                            double first_seed) {
  BayesSettings* bayes = settings->bayes;
  HostObject* table = bayes->initial_values_object;
  const int32_t n = bayes->n_parms;
  char title[kNoteSize] = {};
  (void)host_format_message(title, kNoteSize - 1, kCatalogueLabels,
                            chains > 1 ? kLabelInitialValuesChains : kLabelInitialValuesChain);
  output->current_table =
      open_table_instance(output->output_manager, table, "Quor.Tolma.InitialValues", {text_dynamic("Title", title)});
  for (int32_t c = 0; c < chains; ++c) {
    bayes->chain_number = c + 1;
    bayes->sample_row[0] = c == 0 ? first_seed : make_missing_value(kMissingUnderscore);
    // `starts` holds the chains one after another, n values each: with n = 3 the third chain
    // begins at element 6. The cast makes the product 64-bit, so a large c times n does not
    // overflow.
    std::copy_n(starts + static_cast<int64_t>(c) * n, n, bayes->sample_row + 1);
    emit_table_row(table);
  }
  end_table_rows(table, kKeyEndRows300);
  close_table_instance(output->output_manager, output->current_table);
}

void write_bayes_fit_statistics(ProcedureState* state) {
  BayesSettings* bayes = state->settings.bayes;
  HostObject* table = bayes->fit_statistics_object;
  // With a mean log likelihood of -100 and -98 at the posterior mean, the deviances are 200 and
  // 196. Then pD is 200 - 196 = 4 and DIC is 400 - 196 = 204, the mean deviance plus pD.
  const double mean_deviance = -2 * bayes->dic_mean_loglik, deviance_at_mean = -2 * bayes->dic_loglik_at_mean;
  state->output.current_table =
      open_table_instance(state->output.output_manager, table, "Quor.Tolma.BayesFitStatistics");
  const struct {
    int32_t message;
    const char* criterion;
    double value;
  } rows[] = {{kMessageCriterionName, "DIC", 2 * mean_deviance - deviance_at_mean},
              {kMessageCriterionNameSecond, "pD", mean_deviance - deviance_at_mean}};
  for (const auto& r : rows) {
    char text[kNoteSize] = {};
    const int32_t length = host_format_message(text, kNoteSize, kCatalogueProcedure, r.message, r.criterion);
    // Clamping keeps a negative or oversized length from making the copy read outside `text`.
    copy_padded(text, std::clamp(length, 0, kNoteSize - 1), bayes->criterion_text, kCriterionTextWidth);
    bayes->table_row[0] = r.value;
    emit_table_row(table);
  }
  end_table_rows(table, kKeyEndRows291);
  close_table_instance(state->output.output_manager, state->output.current_table);
}
