// The spline-baseline analysis's names and its tables before sampling: the
// parameter names (Gamma1 .. Gamma(n+1) for the spline parameters, then the
// kept design columns), the maps from the model's parameters to the step's
// parameter order, the Knots table and the Mle table of the
// maximum-likelihood estimates (every design column, a dropped one with DF
// 0, estimate 0 and missing limits).
#include "bayes/models/spline/spline_tables.h"

#include <algorithm>

#include "bayes/analysis/bayes_analysis.h"
#include "bayes/models/spline/spline_model.h"
#include "dataprep/group_arrays.h"
#include "frontend/ground/bayes_settings.h"
#include "frontend/ground/table_definition.h"
#include "host/host_entries.h"
#include "host/table_instance.h"
#include "host/text_routines.h"
#include "inference/test_hypotheses.h"

namespace {

// "Gamma%i" of up to 10 digits fits this width, a NUL included.
constexpr int32_t kGammaNameRoom = 16;
// The Knots table's name column holds 8 characters, so "Gamma999" just fits and a longer name is
// cut to its first 8.
constexpr int32_t kKnotParameterWidth = 8;

// Prefers the BY group's active names and falls back to the step's list when the group has none of
// its own.
const ColumnNameRef* group_parameter_names(const DesignRoom* design) {
  return design->active_parameter_names != nullptr ? design->active_parameter_names : design->parameter_names;
}

}  // namespace

// Builds two name lists that share their text: the model's parameters and the Mle table's rows.
// When an array cannot be had it returns before `parm_names` or `names->full` is set.
bool name_spline_parameters(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data,
                            SplineNames* names) {
  BayesSettings* bayes = settings->bayes;
  SplineModel* m = spline_model_of(settings);
  const int32_t p = data->param_count, g = m->n_gamma_stratum;
  const int32_t step_columns = design->model_design->column_count;
  GroupArrays arrays(ledger);
  auto* model = arrays.make<ColumnNameRef>(std::max(m->n_param, 1), "the spline model's names");
  auto* full = arrays.make<ColumnNameRef>(m->n_gamma + p, "the spline model's names");
  char* texts = arrays.make<char>(static_cast<double>(g) * kGammaNameRoom, "the spline model's names");
  auto* step_map = arrays.make<int32_t>(std::max(step_columns, 1), "the spline model's names");
  if (arrays.failed()) return false;
  for (int32_t i = 0; i < g; ++i) {
    char* text = texts + static_cast<int64_t>(i) * kGammaNameRoom;
    const int32_t length = std::clamp(host_format_text(text, kGammaNameRoom, "Gamma%i", i + 1), 0, kGammaNameRoom - 1);
    // Strata share one text per spline parameter. With g = 4 and two strata, i = 1 puts "Gamma2"
    // at positions 1 and 5.
    for (int32_t b = i; b < m->n_gamma; b += g) model[b] = full[b] = ColumnNameRef{length, text};
  }
  const ColumnNameRef* design_names = group_parameter_names(design);
  for (int32_t j = 0; j < p; ++j) full[m->n_gamma + j] = design_names[j];
  map_step_columns_to_group(design, data, step_map);
  for (int32_t k = 0; k < m->n_coef; ++k) {
    const int32_t column = m->kept_columns[k];
    model[m->n_gamma + k] = design_names[column];
    // Inverts the map by search: if group column 1 stands at `step_map[2]`, the coefficient gets
    // step column 2. The COV rows of OUTEST= are matched in one forward pass, so these positions
    // must ascend with k.
    m->coef_columns[k] = static_cast<int32_t>(std::find(step_map, step_map + step_columns, column) - step_map);
  }
  bayes->parm_names = model;
  names->full = full;
  return true;
}

// Writes one row per knot for each stratum that is not excluded, with the names starting again at
// Gamma1 in every stratum.
void print_knots_table(StepSettings* settings, PreparedData* data, OutputSetup* output) {
  BayesSettings* bayes = settings->bayes;
  const SplineModel* m = spline_model_of(settings);
  HostObject* table = bayes->knots_object;
  output->current_table = open_table_instance(output->output_manager, table, "Quor.Tolma.Knots");
  char name[kGammaNameRoom];
  for (const StratumNode* node = data->strata_list; node != nullptr; node = node->next()) {
    if (node->excluded) continue;
    for (int32_t j = 0; j < m->n_gamma_stratum; ++j) {
      const int32_t length = std::clamp(host_format_text(name, sizeof name, "Gamma%i", j + 1), 0, kKnotParameterWidth);
      copy_padded(name, length, bayes->parameter_text, kKnotParameterWidth);
      // The second half of `knots` holds the knots as times, the same values the posterior curves
      // use as their default time list. With 4 knots these are entries 4 to 7.
      bayes->table_row[1] = node->knots[m->n_gamma_stratum + j];
      emit_table_row(table);
    }
  }
  end_table_rows(table, kKeyEndRows291);
  close_table_instance(output->output_manager, output->current_table);
}

bool print_spline_mle_table(StepLedger* ledger, StepSettings* settings, PreparedData* data, OutputSetup* output,
                            const SplineNames& names) {
  const SplineModel* m = spline_model_of(settings);
  const int32_t p = data->param_count, rows = m->n_gamma + p;
  GroupArrays arrays(ledger);
  double* estimates = arrays.make<double>(rows, "the Mle table");
  double* sd = arrays.make<double>(rows, "the Mle table");
  char* mask = arrays.make<char>(rows, "the Mle table");
  if (arrays.failed()) return false;
  // Every row starts as not estimated; only rows that receive a model parameter below are switched
  // to '1', so dropped columns keep '0'.
  std::fill(mask, mask + rows, '0');
  auto place = [&](int32_t row, int32_t parameter) {
    estimates[row] = m->estimate[parameter];
    sd[row] = m->std_error[parameter];
    mask[row] = '1';
  };
  for (int32_t i = 0; i < m->n_gamma; ++i) place(i, i);
  // Coefficients are packed but rows follow the design columns. With `n_gamma` 4 and kept columns
  // 0 and 2, parameters 4 and 5 go to rows 4 and 6, and row 5 stays masked.
  for (int32_t k = 0; k < m->n_coef; ++k) place(m->n_gamma + m->kept_columns[k], m->n_gamma + k);
  // `names.full` must have been filled by `name_spline_parameters` for the same group, since its
  // entries are matched to these rows by index.
  print_mle_rows(settings, output, {names.full, estimates, sd, mask, rows, 0, 0});
  return true;
}
