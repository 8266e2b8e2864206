// The set-up tables of the Bayesian frailty analysis, written only when
// the step prints: the maximum-likelihood estimates of the frailty fit
// (Mle: the fixed effects, then Theta with the lognormal variance's
// standard error and no limits), the dispersion prior (DispersionPrior)
// and the chain's initial values (InitialValues, one column per
// parameter). The coefficient prior and the fit statistics are the Cox
// analysis's tables (bayes/analysis/setup_tables.cpp).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "bayes/analysis/bayes_analysis.h"
#include "bayes/analysis/bayes_messages.h"
#include "bayes/models/frailty/frailty_analysis.h"
#include "distributions.h"
#include "frontend/ground/statement_requests.h"
#include "frontend/ground/table_definition.h"
#include "host/host_entries.h"
#include "host/message_catalogues.h"
#include "host/table_instance.h"
#include "host/text_routines.h"
#include "missing_values.h"
#include "packed_index.h"

namespace {

// Template name shared by the InitialValues columns, whose own names are known only at run time
// because they are the parameters' names.
constexpr char kGenericVariable[] = "GenericVariable";
// Widths of the DispersionPrior table's text columns.
constexpr int32_t kDispersionTextWidth = 8;

// The ordinary missing value, for cells that have no statistic to show.
double missing() { return make_missing_value(kMissingOrdinary); }

}  // namespace

// Emits one row per fixed effect and then one for Theta. emit_table_row receives only the table,
// so the values travel through the shared buffers parameter_text and table_row, which must be
// completely refilled before each call. The names come from run->name_refs, so
// fill_frailty_sampler_control has to succeed first.
void print_frailty_mle_table(StepSettings* settings, OutputSetup* output, const FrailtySamplerRun* run) {
  BayesSettings* bayes = settings->bayes;
  const RandomEffectSpec* random = settings->random_spec;
  // Two-sided normal quantile: with alpha 0.05 this is the 0.975 quantile, about 1.96, and the
  // Confidence value passed below is 95.
  const double z = normal_quantile(1 - settings->alpha / 2);
  HostObject* table = bayes->parameter_estimates_object;
  output->current_table =
      open_table_instance(output->output_manager, table, "Quor.Tolma.Mle",
                          {double_dynamic("Confidence", (1 - settings->alpha) * 100), text_dynamic("footnote", "")});
  double* row = bayes->table_row;
  for (int32_t k = 0; k < run->p; ++k) {
    // The estimates and the covariance are indexed by design column, but name_refs by position
    // among the p fitted effects. With subset indices {0, 2}, k = 1 takes its name from
    // name_refs[1] and its estimate from fixed_estimates[2].
    const int32_t column = random->fixed_subset != nullptr ? random->fixed_subset->indices[k] : k;
    const ColumnNameRef& name = run->name_refs[k];
    copy_padded(name.text, name.length, bayes->parameter_text, bayes->parameter_text_width);
    const double estimate = random->fixed_estimates[column];
    const double variance = random->fixed_covariance[packed_diagonal_index(column)];
    // A variance that is zero, negative or NaN gives a standard error of 0, which keeps the square
    // root defined and makes both limits equal the estimate.
    const double se = variance > 0 ? std::sqrt(variance) : 0.0;
    row[0] = 1;
    row[1] = estimate;
    row[2] = se;
    row[3] = estimate - z * se;
    row[4] = estimate + z * se;
    emit_table_row(table);
  }
  // Theta is the last of the g parameters, after the coefficients and the frailties; the frailties
  // themselves get no row here.
  const ColumnNameRef& theta = run->name_refs[run->g - 1];
  copy_padded(theta.text, theta.length, bayes->parameter_text, bayes->parameter_text_width);
  row[0] = 1;
  row[1] = random->theta_estimate;
  // Cells without a statistic must be set to missing explicitly, since the buffer still holds the
  // last coefficient's numbers.
  row[2] = random->distribution == kFrailtyLognormal ? random->theta_stderr : missing();
  row[3] = row[4] = missing();
  emit_table_row(table);
  end_table_rows(table, kKeyEndRows291);
  close_table_instance(output->output_manager, output->current_table);
}

// Builds a one-row table whose columns point at local arrays, so the row has to be emitted before
// this function returns. The set of columns depends on the prior: the 1/Theta form has no shape or
// scale and shows just the two text columns.
void describe_dispersion_prior(StepSettings* settings, OutputSetup* output) {
  const DispersionPriorSpec* prior = settings->bayes->dispersion_prior;
  char parameter[kDispersionTextWidth], form[kDispersionTextWidth];
  copy_padded("Theta", 5, parameter, kDispersionTextWidth);
  const char* label = prior->kind == kDispersionIgamma  ? "IGAMMA"
                      : prior->kind == kDispersionGamma ? "GAMMA"
                                                        : "1/Theta";
  copy_padded(label, static_cast<int32_t>(std::strlen(label)), form, kDispersionTextWidth);
  double values[2] = {prior->first, prior->second};
  HostObject* table = nullptr;
  create_table_object(output, &table, "DispersionPrior", literal_label("Prior Distribution of the Frailty Variance"));
  add_table_column(table, ColumnSpec{kColumnCharacter, "Parameter", parameter, nullptr, kDispersionTextWidth});
  add_table_column(table, ColumnSpec{kColumnCharacter, "Prior", form, nullptr, kDispersionTextWidth});
  if (prior->kind == kDispersionIgamma || prior->kind == kDispersionGamma) {
    add_table_column(table, ColumnSpec{kColumnNumeric, "Shape", &values[0]});
    // The second number is a scale under IGAMMA but an inverse scale under GAMMA, so the column's
    // name and label change with the kind while the value's source stays the same.
    add_table_column(table,
                     ColumnSpec{kColumnNumeric, prior->kind == kDispersionIgamma ? "Scale" : "InvScale", &values[1],
                                literal_label(prior->kind == kDispersionIgamma ? "Scale" : "Inverse Scale")});
  }
  end_table_columns(table);
  HostObject* instance = open_table_instance(output->output_manager, table, "Quor.Tolma.DispersionPrior");
  emit_table_row(table);
  end_table_rows(table, kKeyEndRows291);
  close_table_instance(output->output_manager, instance);
}

// Lays the chain's start out as a single row with g columns. Each column points into
// run->initial_values, which must therefore hold its final values by the time the row is emitted.
void print_frailty_initial_values(OutputSetup* output, const FrailtySamplerRun* run) {
  HostObject* table = nullptr;
  create_table_object(output, &table, "InitialValues", catalogue_label(kLabelInitialValues));
  for (int32_t j = 0; j < run->g; ++j) {
    const ColumnNameRef& parameter = run->name_refs[j];
    ColumnSpec column{kColumnNumeric, parameter.text, &run->initial_values[j]};
    // The length is passed along with the text, so the name is not measured by looking for a
    // terminator.
    column.name_length = parameter.length;
    column.label = host_text_from_literal(parameter.text, parameter.length);
    column.column_template = kGenericVariable;
    add_table_column(table, column);
  }
  end_table_columns(table);
  char title[256] = {};
  (void)host_format_message(title, sizeof title - 1, kCatalogueLabels, kLabelInitialValuesChain);
  HostObject* instance =
      open_table_instance(output->output_manager, table, "Quor.Tolma.InitialValues", {text_dynamic("Title", title)});
  emit_table_row(table);
  end_table_rows(table, kKeyEndRows291);
  close_table_instance(output->output_manager, instance);
}
