// The tables that describe the priors, written only when the step prints:
// the coefficient prior (CoeffPrior: flat, independent normal, or normal
// with its covariance matrix, over the coefficients or, as a joint prior,
// over the log hazards and the coefficients) and the hazard prior
// (HazardPrior: the hazard scale's improper, uniform, gamma and
// autoregressive gamma priors, or the log hazards' uniform and normal
// priors). Each table is a data object of the BY group whose rows are
// emitted from the fields its columns read, then published under the
// template of its prior. The spline parameters' prior table is built as
// the log hazards' is.
#include <algorithm>
#include <cstring>

#include "bayes/analysis/bayes_analysis.h"
#include "bayes/analysis/bayes_messages.h"
#include "bayes/analysis/table_fields.h"
#include "frontend/ground/table_definition.h"
#include "host/host_entries.h"
#include "host/message_catalogues.h"
#include "host/table_instance.h"
#include "host/text_routines.h"
#include "packed_index.h"

namespace {

// Widths of the text columns of the prior tables.
constexpr int32_t kConstantWidth = 8;
constexpr int32_t kHazardTextWidth = 20;

HostObject* begin_prior_table(StepSettings* settings, OutputSetup* output, HostObject** slot, const char* name,
                              int32_t label) {
  BayesSettings* bayes = settings->bayes;
  HostObject* table = create_table_object(output, slot, name, catalogue_label(label), 1);
  ColumnSpec parameter{kColumnCharacter, "Parameter", bayes->parameter_text};
  parameter.width = bayes->parameter_text_width;
  add_table_column(table, parameter);
  return table;
}

void add_text_column(HostObject* table, const char* name, char* field, int32_t width) {
  ColumnSpec column{kColumnCharacter, name, field};
  column.width = width;
  add_table_column(table, column);
}

// Opens the table's instance, emits its rows and publishes it.
template <class EmitRows>
void publish(OutputSetup* output, HostObject* table, const char* template_name, EmitRows emit_rows) {
  output->current_table = open_table_instance(output->output_manager, table, template_name);
  emit_rows();
  end_table_rows(table, kKeyEndRows291);
  close_table_instance(output->output_manager, output->current_table);
}

// A prior whose density is constant: one row per parameter, its Prior
// "Constant".
void publish_constant_prior(StepSettings* settings, OutputSetup* output, HostObject** slot, const char* name,
                            int32_t label, const char* template_name, const ColumnNameRef* names, int32_t count) {
  BayesSettings* bayes = settings->bayes;
  char prior[kConstantWidth];
  HostObject* table = begin_prior_table(settings, output, slot, name, label);
  copy_padded("Constant", 8, prior, kConstantWidth);
  add_text_column(table, "Prior", prior, kConstantWidth);
  end_table_columns(table);
  publish(output, table, template_name, [&] {
    for (int32_t j = 0; j < count; ++j) {
      stage_name(bayes, names[j]);
      emit_table_row(table);
    }
  });
}

// A normal prior: per parameter its Mean and its Precision (`precisions`,
// or one `precision` for all), or its Mean and its row of the covariance
// matrix `cov`, one column per parameter.
struct NormalPriorTable {
  const char* name;
  int32_t label;
  const char* template_name;
  const ColumnNameRef* names;
  int32_t count;
  const double* mean;        // null: zero means
  const double* precisions;  // null: `precision`, or the covariance
  double precision;
  const double* cov;  // packed; null for the precision forms
};

// The row lives in `chain_sums` (2 n_parms + 2 doubles at the binding, n_parms
// there at least the table's rows): the matrix's columns, then Mean and
// Precision.
void publish_normal_prior(StepSettings* settings, OutputSetup* output, HostObject** slot, const NormalPriorTable& t) {
  BayesSettings* bayes = settings->bayes;
  const int32_t n = t.count;
  double* row = bayes->chain_sums;
  HostObject* table = begin_prior_table(settings, output, slot, t.name, t.label);
  add_table_column(table, ColumnSpec{kColumnNumeric, "Mean", &row[n]});
  if (t.cov == nullptr) {
    add_table_column(table, ColumnSpec{kColumnNumeric, "Precision", &row[n + 1]});
  } else {
    for (int32_t j = 0; j < t.count; ++j) {
      const ColumnName column_name(t.names[j]);
      ColumnSpec column{kColumnNumeric, column_name.text, &row[j]};
      column.label = host_text_from_literal(t.names[j].text, t.names[j].length);
      column.column_template = kGenericVariable;
      add_table_column(table, column);
    }
  }
  end_table_columns(table);
  publish(output, table, t.template_name, [&] {
    for (int32_t i = 0; i < t.count; ++i) {
      stage_name(bayes, t.names[i]);
      row[n] = t.mean != nullptr ? t.mean[i] : 0;
      if (t.cov == nullptr)
        row[n + 1] = t.precisions != nullptr ? t.precisions[i] : t.precision;
      else
        for (int32_t j = 0; j < t.count; ++j) row[j] = t.cov[packed_symmetric_index(i, j)];
      emit_table_row(table);
    }
  });
}

// The hazard scale's gamma priors: each interval's Shape and IScale; the
// autoregressive priors state the inverse scale as "b / previous".
void publish_gamma_prior(StepSettings* settings, OutputSetup* output, const HazardPriorSpec* prior) {
  BayesSettings* bayes = settings->bayes;
  double* row = bayes->table_row;
  char text[kHazardTextWidth + 1];
  const bool autoregressive = prior->type == kHazardArgamma || prior->type == kHazardArgammaInput;
  HostObject* table =
      begin_prior_table(settings, output, &bayes->hazard_prior_object, "HazardPrior", kLabelHazardPrior);
  add_table_column(table, ColumnSpec{kColumnNumeric, "Shape", &row[0]});
  if (autoregressive)
    add_text_column(table, "IScale2", text, kHazardTextWidth);
  else
    add_table_column(table, ColumnSpec{kColumnNumeric, "IScale", &row[1]});
  end_table_columns(table);
  const ColumnNameRef* names = bayes->interval_names;
  const char* template_name = autoregressive ? "Quor.Tolma.AutoregGammaPrior" : "Quor.Tolma.IndepGammaPrior";
  publish(output, table, template_name, [&] {
    for (int32_t k = 0; k < bayes->interval_count; ++k) {
      stage_name(bayes, names[k]);
      const bool per_interval = prior->type == kHazardGammaInput || prior->type == kHazardArgammaInput;
      row[0] = prior->type == kHazardGamma || prior->type == kHazardArgamma ? prior->shape : prior->shape_vector[k];
      row[1] = per_interval                          ? prior->iscale_vector[k]
               : prior->type == kHazardGammaRelshape ? prior->shape
                                                     : prior->iscale;
      if (autoregressive) {
        char formatted[kHazardTextWidth + 1] = {};
        const int32_t length = k == 0 ? host_format_text(formatted, kHazardTextWidth + 1, "%g", row[1])
                                      : host_format_text(formatted, kHazardTextWidth + 1, "%g / %*s", row[1],
                                                         names[k - 1].length, names[k - 1].text);
        copy_padded(formatted, std::clamp(length, 0, kHazardTextWidth), text, kHazardTextWidth);
      }
      emit_table_row(table);
    }
  });
}

// The improper prior 1 / lambda and the uniform prior, in words.
void publish_flat_hazard_prior(StepSettings* settings, OutputSetup* output, const HazardPriorSpec* prior) {
  BayesSettings* bayes = settings->bayes;
  char text[kHazardTextWidth + 1];
  const bool improper = prior->type == kHazardImproper;
  HostObject* table = begin_prior_table(settings, output, &bayes->hazard_prior_object, "HazardPrior",
                                        improper ? kLabelImproperHazardPrior : kLabelHazardPrior);
  add_text_column(table, "Prior", text, kHazardTextWidth);
  end_table_columns(table);
  const ColumnNameRef* names = bayes->interval_names;
  publish(output, table, improper ? "Quor.Tolma.ImproperHazardPrior" : "Quor.Tolma.UniformHazardPrior", [&] {
    for (int32_t k = 0; k < bayes->interval_count; ++k) {
      stage_name(bayes, names[k]);
      char formatted[kHazardTextWidth + 1] = {};
      const int32_t length =
          improper ? host_format_text(formatted, kHazardTextWidth + 1, "1 / %*s", names[k].length, names[k].text)
                   : copy_padded("Constant", 8, formatted, 8);
      copy_padded(formatted, std::clamp(length, 0, kHazardTextWidth), text, kHazardTextWidth);
      emit_table_row(table);
    }
  });
}

// The baseline parameters' normal-scale prior (the log hazards' or the
// spline parameters'): uniform, or normal (its own, or the baseline part
// of a split INPUT= prior), each form under its model's template.
struct BaselinePriorTable {
  HostObject** slot;
  const ColumnNameRef* names;
  int32_t count;
  const char* uniform_template;
  const char* independent_template;
  const char* matrix_template;
};

void publish_baseline_prior(StepSettings* settings, OutputSetup* output, const HazardPriorSpec* prior,
                            const BaselinePriorTable& t) {
  const int32_t type = prior != nullptr ? prior->type : kHazardLogUniform;
  if (type == kHazardLogUniform) {
    publish_constant_prior(settings, output, t.slot, "HazardPrior", kLabelUniformBaselinePrior, t.uniform_template,
                           t.names, t.count);
    return;
  }
  const bool matrix = type == kHazardNormalCovariance || type == kHazardNormalCovarianceMeans;
  const NormalPriorTable table{"HazardPrior",
                               matrix ? kLabelNormalBaselinePrior : kLabelIndepNormalBaselinePrior,
                               matrix ? t.matrix_template : t.independent_template,
                               t.names,
                               t.count,
                               prior->shape_vector,
                               type == kHazardNormalPrecision ? nullptr : prior->iscale_vector,
                               prior->iscale,
                               matrix ? prior->cov_factor : nullptr};
  publish_normal_prior(settings, output, t.slot, table);
}

}  // namespace

void describe_coeff_prior(ProcedureState* state, const ColumnNameRef* names, int32_t count) {
  BayesSettings* bayes = state->settings.bayes;
  const CoeffPriorSpec& prior = bayes->coeff_prior;
  switch (prior.form) {
    case kFormFlat:
      publish_constant_prior(&state->settings, &state->output, &bayes->coeff_prior_object, "CoeffPrior",
                             kLabelUniformPrior, "Quor.Tolma.UniformCoeffPrior", names, count);
      return;
    case kFormCovariance:
    case kFormCovarianceMeans:
    case kFormJointCovariance:
    case kFormJointCovarianceMeans:
      publish_normal_prior(&state->settings, &state->output, &bayes->coeff_prior_object,
                           {"CoeffPrior", prior.joint ? kLabelJointCoeffPrior : kLabelNormalCoeffPrior,
                            prior.joint ? "Quor.Tolma.NormalLoghaz_CoeffPrior" : "Quor.Tolma.NormalCoeffPrior", names,
                            count, prior.mean, nullptr, 0, prior.cov_factor});
      return;
    default:
      publish_normal_prior(
          &state->settings, &state->output, &bayes->coeff_prior_object,
          {"CoeffPrior", kLabelIndependentNormalPrior, "Quor.Tolma.IndepNormalCoeffPrior", names, count, prior.mean,
           prior.form == kFormCommonPrecision ? nullptr : prior.precisions, prior.precision, nullptr});
  }
}

void describe_hazard_prior(ProcedureState* state) {
  BayesSettings* bayes = state->settings.bayes;
  const HazardPriorSpec* prior = bayes->hazard_prior;
  if (bayes->log_hazard) {
    if (!bayes->coeff_prior.joint)
      publish_baseline_prior(&state->settings, &state->output, prior,
                             {&bayes->hazard_prior_object, bayes->interval_names, bayes->interval_count,
                              "Quor.Tolma.UniformLoghazPrior", "Quor.Tolma.IndepNormalLoghazPrior",
                              "Quor.Tolma.NormalLogHazPrior"});
    return;
  }
  if (prior->type == kHazardImproper || prior->type == kHazardUniform)
    publish_flat_hazard_prior(&state->settings, &state->output, prior);
  else
    publish_gamma_prior(&state->settings, &state->output, prior);
}

void describe_spline_prior(StepSettings* settings, OutputSetup* output) {
  BayesSettings* bayes = settings->bayes;
  if (bayes->coeff_prior.joint) return;
  publish_baseline_prior(settings, output, bayes->hazard_prior,
                         {&bayes->spline_prior_object, bayes->spline_names, bayes->spline_count + 1,
                          "Quor.Tolma.UniformSplineParmPrior", "Quor.Tolma.IndepNormalSplineParmPrior",
                          "Quor.Tolma.NormalSplineParmPrior"});
}
