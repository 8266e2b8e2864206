// Posterior hazard ratios. For every comparison L of a HAZARDRATIO
// statement (the same comparisons as after a maximum-likelihood fit, but
// every one is shown: the posterior has no estimability question) the
// draws of exp(L'b) are summarised by the chain library. A draw whose L'b
// reaches 709.782712893384 (exp overflows) is a missing draw, which the
// library leaves out with a message; a draw that does not hold every
// coefficient is missing too.
#include "inference/bayes_hazard_ratios.h"

#include <algorithm>

#include "dataprep/group_arrays.h"
#include "frontend/ground/bayes_settings.h"
#include "frontend/ground/completion_code.h"
#include "frontend/ground/table_definition.h"
#include "host/host_entries.h"
#include "host/table_instance.h"
#include "inference/combination_draw_summary.h"
#include "inference/hazard_ratio_columns.h"
#include "inference/hazard_ratio_comparisons.h"
#include "inference/inference_messages.h"
#include "mcmc/mcmc_summary.h"
#include "mcmc/percentile_names.h"
#include "mcmc/posterior_sample_reader.h"
#include "missing_values.h"

namespace {

// The table's columns are bound to the addresses of these fields, so one row is refilled for each
// comparison and must outlive the last emitted row.
struct BayesHazardRatioRow {
  int32_t kept;
  // The order is shared with the column names and labels in define_table and with the four copies
  // in print_request; all must change together.
  double limits[4];  // equal-tail lower and upper, HPD lower and upper
};

// Binds each column to the place its value will be written later, so nothing is printed here. The
// mean, deviation and percentiles are read straight from `summary`, N and the limits from `row`.
// Null means the comparison columns could not be defined, and `coefficients` is then of no use.
HostObject* define_table(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data,
                         OutputSetup* output, const HazardRatioRequest* r, HazardRatioComparisonSet* set,
                         McmcSummary* summary, BayesHazardRatioRow* row, double** coefficients) {
  const BayesSettings* bayes = settings->bayes;
  HostObject* object = nullptr;
  HostObject* table = define_comparison_columns(ledger, design, data, output, r, set, &object, coefficients);
  if (table == nullptr) return nullptr;
  add_table_column(table, ColumnSpec{kColumnInteger, "N", &row->kept});
  add_table_column(table, ColumnSpec{kColumnNumeric, "Mean", &summary->mean_sd->mean});
  add_table_column(table, ColumnSpec{kColumnNumeric, "StdDev", &summary->mean_sd->sd});
  add_percentile_columns(table, bayes->percentiles, bayes->percentile_count, summary->percentiles->percentiles);
  const char* names[] = {"CredibleLower", "CredibleUpper", "HPDLower", "HPDUpper"};
  for (int32_t k = 0; k < 4; ++k) {
    ColumnSpec column{kColumnNumeric, names[k], &row->limits[k]};
    // Relies on four consecutive label numbers in the order of `names`.
    column.label = catalogue_label(kLabelCredibleLower + k);
    add_table_column(table, column);
  }
  end_table_columns(table);
  return table;
}

// exp(L'b) of every kept draw into the summary's draws; L gathered onto
// the coefficients the draw holds.
void load_posterior_draws(PosteriorSampleReader& reader, const double* row, const PosteriorCoefficients& where,
                          const double* gathered, McmcSummary* summary) {
  // One reader serves every comparison, so each pass has to start again at the first draw.
  reader.rewind();
  // The row holds one double ahead of the parameters, hence the 1. The pointer stays valid through
  // the loop because each read refills the same buffer.
  const double* b = row + 1 + where.first;
  int32_t k = 0;
  // The bound is tested before the read, so no draw is taken that `draws` has no room for. With
  // gathered {1, -1} and b {0.9, 0.2} the log ratio is 0.7 and the draw about 2.01.
  for (; k < where.kept && reader.next(); ++k) {
    double log_ratio = 0;
    for (int32_t j = 0; j < where.count; ++j) log_ratio += gathered[j] * b[j];
    summary->draws[k] = exp_of_draw(log_ratio);
  }
  // A sample that ends early leaves k short of `kept`: with 1000 expected and 990 read, draws 990
  // to 999 become missing instead of keeping the previous comparison's values.
  std::fill(summary->draws + k, summary->draws + where.kept, mcmc_missing());
}

void print_request(ProcedureState* state, const HazardRatioRequest* r, const PosteriorCoefficients& where,
                   PosteriorSampleReader& reader, const double* row, double* gathered) {
  HazardRatioComparisonSet* set = setup_hazard_ratio_comparisons(state, r);
  if (set == nullptr) return;
  McmcSummary* summary = make_combination_summary(&state->ledger, &state->settings, r->alpha, where.kept);
  if (summary == nullptr) return;
  GroupArrays arrays(&state->ledger);
  auto* fields = arrays.make<BayesHazardRatioRow>(1, "the HAZARDRATIO row");
  double* coefficients = nullptr;
  HostObject* table = fields != nullptr ? define_table(&state->ledger, &state->settings, &state->design, &state->data,
                                                       &state->output, r, set, summary, fields, &coefficients)
                                        : nullptr;
  // A refused row and a refused table both end here; the summary already exists by now and has to
  // be released.
  if (table == nullptr) {
    release_mcmc_summary(summary);
    return;
  }
  // Set once, since N is the same for every comparison of the request.
  fields->kept = where.kept;
  *summary->name = McmcParameterName{hazard_ratio_variable(set)->name,
                                     static_cast<int32_t>(hazard_ratio_variable(set)->name_length)};
  HostObject* instance = open_hazard_ratio_instance(&state->output, r, set, table, "Quor.Tolma.BayesHazardRatios");
  HazardRatioComparison c{};
  while (next_hazard_ratio_comparison(set, &c)) {
    const int32_t p = state->data.param_count;
    // The printed contrast covers all p parameters, while the one used for the draws covers just
    // those in the sample.
    std::copy_n(c.contrast, p, coefficients);
    // With columns {0, 2} and contrast {1, 0, -1}, gathered is {1, -1}, which lines up with b.
    // Null columns mean the sample holds the leading coefficients in order.
    for (int32_t j = 0; j < where.count; ++j) gathered[j] = c.contrast[where.columns != nullptr ? where.columns[j] : j];
    load_posterior_draws(reader, row, where, gathered, summary);
    // A bad code is recorded but does not stop the loop: the row is still emitted.
    raise_completion_code(&state->ledger, summarize_mcmc_parameter(summary));
    fields->limits[0] = summary->percentiles->intervals[0];
    fields->limits[1] = summary->percentiles->intervals[1];
    fields->limits[2] = summary->hpd->intervals[0];
    fields->limits[3] = summary->hpd->intervals[1];
    emit_table_row(table);
  }
  end_table_rows(table, kKeyEndRows291);
  close_table_instance(state->output.output_manager, instance);
  // Released last, because the table's columns point into the summary.
  release_mcmc_summary(summary);
}

}  // namespace

// The two work arrays and the reader are made once and shared by all requests, each of which gets
// its own table.
void print_bayes_hazard_ratios(ProcedureState* state, const PosteriorCoefficients& where) {
  GroupArrays arrays(&state->ledger);
  double* row = arrays.make<double>(where.parameter_count + 1.0, "the posterior hazard ratios");
  // At least one double is requested, even when the sample holds no coefficients.
  double* gathered = arrays.make<double>(std::max(where.count, 1), "the posterior hazard ratios");
  // One test covers both arrays, and comes before the reader is given `row` to fill.
  if (arrays.failed()) return;
  PosteriorSampleReader reader(state->output.output_manager, where.data_name, where.iteration_column,
                               where.parameter_count, row, where.sample_columns);
  for (const HazardRatioRequest* r = state->settings.hazard_ratio_requests[0]; r != nullptr; r = r->next)
    if (r->skip == 0) print_request(state, r, where, reader, row, gathered);
  reader.close();
}
