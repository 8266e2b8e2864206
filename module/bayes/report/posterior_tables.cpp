// The posterior summary and diagnostic tables of a BY group: the sample is
// read once per reported parameter, its chain summarised by the chain
// library into the fields the tables' columns read (or those fields filled
// from a model's own statistics of its draws), and one row emitted into
// every requested table; the tables are published together at the
// end, the summaries (with PostCov and PostCorr) in the group "Stats", the
// diagnostics in "Diagnostics". Only one parameter's chain is held at a
// time.
//
// The Gelman-Rubin diagnostic reads each chain's sum and sum of squares of
// the parameter (kept by the sampler) and needs two chains at least: with
// one chain its table is left out.
#include <algorithm>

#include "bayes/report/posterior_covariance.h"
#include "bayes/report/posterior_report.h"
#include "bayes/report/posterior_table_objects.h"
#include "bayes/report/report_messages.h"
#include "dataprep/group_arrays.h"
#include "frontend/ground/bayes_settings.h"
#include "frontend/ground/completion_code.h"
#include "frontend/ground/output_group.h"
#include "frontend/ground/table_definition.h"
#include "host/host_entries.h"
#include "host/host_objects.h"
#include "host/message_catalogues.h"
#include "host/status_check.h"
#include "host/table_instance.h"
#include "host/text_routines.h"
#include "mcmc/posterior_sample_reader.h"

namespace {

// Room for the Raftery-Lewis foot message.
constexpr int32_t kFootMessageSize = 256;

int32_t longest_name(const PosteriorSampleSource& source) {
  int32_t width = 0;
  for (int32_t j = 0; j < source.parameter_count; ++j) width = std::max(width, source.names[j].length);
  return width;
}

bool reported(const PosteriorSampleSource& source, int32_t j) {
  return source.mask == nullptr || source.mask[j] != '0';
}

// The parameter's chain into the summary's draw array: the first `kept`
// draws of the sample; a draw the sample does not hold is missing, and the
// library leaves it out with a message.
void load_chain(PosteriorSampleReader& reader, const double* row, int32_t j, McmcSummary* summary, int32_t kept) {
  reader.rewind();
  int32_t k = 0;
  for (; k < kept && reader.next(); ++k) summary->draws[k] = row[1 + j];
  std::fill(summary->draws + k, summary->draws + kept, mcmc_missing());
}

void load_gelman_inputs(const PosteriorSampleSource& source, int32_t j, GelmanResult* gelman) {
  const int32_t n = source.parameter_count;
  for (int32_t c = 0; c < source.chain_count; ++c) {
    gelman->chain_sums[c] = source.chain_sums[static_cast<int64_t>(c) * n + j];
    gelman->chain_sums_of_squares[c] = source.chain_sums_of_squares[static_cast<int64_t>(c) * n + j];
  }
}

void emit_rows(PosteriorTables* t) {
  for (int32_t k = 0; k < kPosteriorTableCount; ++k) {
    HostObject* table = t->objects[k];
    if (table == nullptr) continue;
    if (k != kTablePostIntervals) {
      emit_table_row(table);
      continue;
    }
    const HpdResult* hpd = t->summary->hpd;
    const PercentileResult* equal_tail = t->summary->percentiles;
    for (int32_t a = 0; a < hpd->alpha_count; ++a) {
      t->interval_row[0] = hpd->alphas[a];
      t->interval_row[1] = equal_tail->intervals[2 * a];
      t->interval_row[2] = equal_tail->intervals[2 * a + 1];
      t->interval_row[3] = hpd->intervals[2 * a];
      t->interval_row[4] = hpd->intervals[2 * a + 1];
      emit_table_row(table);
    }
  }
}

// PostCov and PostCorr of the reported parameters from a model's own
// covariance; missing when it has none.
void write_fed_covariance(StepLedger* ledger, StepSettings* settings, OutputSetup* output,
                          const PosteriorSampleSource& source) {
  int32_t b = 0;
  for (int32_t j = 0; j < source.parameter_count; ++j) b += reported(source, j) ? 1 : 0;
  const int64_t elements = static_cast<int64_t>(b) * (b + 1) / 2;
  GroupArrays arrays(ledger);
  auto* names = arrays.make<ColumnNameRef>(std::max(b, 1), "the posterior covariance");
  double* a = arrays.make<double>(std::max<double>(static_cast<double>(elements), 1), "the posterior covariance");
  if (arrays.failed()) return;
  for (int32_t j = 0, k = 0; j < source.parameter_count; ++j)
    if (reported(source, j)) names[k++] = source.names[j];
  const double* fed = source.feed->covariance(source.feed->context);
  if (fed != nullptr) std::copy_n(fed, elements, a);
  write_posterior_matrices(ledger, settings, output, a, b, names, fed != nullptr);
}

void publish(OutputSetup* output, PosteriorTables* t, PosteriorTable which, const char* template_name,
             std::initializer_list<DynamicVariable> dynamics = {}) {
  HostObject* table = t->objects[which];
  if (table == nullptr) return;
  HostObject* instance = open_table_instance(output->output_manager, table, template_name, dynamics);
  end_table_rows(table, kKeyEndRows291);
  close_table_instance(output->output_manager, instance);
}

void publish_stats(StepLedger* ledger, StepSettings* settings, OutputSetup* output, PosteriorTables* t,
                   const PosteriorSampleSource& source, PosteriorSampleReader& reader, double* row) {
  const BayesSettings* bayes = settings->bayes;
  HostObject* group = open_output_group(output, "Stats", catalogue_label(kLabelStatsGroup));
  publish(output, t, kTablePostSumInt, "Quor.Tolma.PostSumInt", {double_dynamic("prob", (1 - bayes->alphas[0]) * 100)});
  publish(output, t, kTablePostSummaries, "Quor.Tolma.PostSummaries");
  publish(output, t, kTablePostIntervals, "Quor.Tolma.PostIntervals");
  if ((bayes->stat_bits & (kStatisticCovariance | kStatisticCorrelation)) != 0) {
    if (source.feed != nullptr)
      write_fed_covariance(ledger, settings, output, source);
    else
      write_posterior_covariance(ledger, settings, output, source, reader, row);
  }
  check_host_call(complete_host_object(group));
}

void publish_diagnostics(StepSettings* settings, OutputSetup* output, PosteriorTables* t) {
  const BayesSettings* bayes = settings->bayes;
  HostObject* group = open_output_group(output, "Diagnostics", catalogue_label(kLabelDiagnosticsGroup));
  publish(output, t, kTableAutoCorr, "Quor.Tolma.AutoCorr");
  publish(output, t, kTableGelman, "Quor.Tolma.Gelman");
  publish(output, t, kTableGeweke, "Quor.Tolma.Geweke");
  char foot[kFootMessageSize] = {};
  const RafteryResult* raftery = t->summary->raftery;
  if (raftery->outcome == 1)
    (void)host_format_message(foot, kFootMessageSize - 1, kCatalogueProcedure, kMessageRafteryShortChain,
                              raftery->n_min, t->kept);
  publish(output, t, kTableRaftery, "Quor.Tolma.Raftery",
          {text_dynamic("FootMessage", foot), double_dynamic("quant", bayes->raftery_quantile),
           double_dynamic("acc", bayes->raftery_accuracy), double_dynamic("prob", bayes->raftery_probability),
           double_dynamic("eps", bayes->raftery_epsilon)});
  publish(output, t, kTableHeidelberger, "Quor.Tolma.Heidelberger");
  publish(output, t, kTableEss, "Quor.Tolma.ESS");
  publish(output, t, kTableMcse, "Quor.Tolma.MCSE");
  check_host_call(complete_host_object(group));
}

}  // namespace

int32_t write_posterior_tables(ProcedureState* state, const PosteriorSampleSource& source) {
  BayesSettings* bayes = state->settings.bayes;
  const int32_t n = source.parameter_count;
  PosteriorTables t{};
  if (const int32_t status = define_diagnostic_objects(&state->ledger, &state->settings, &state->inference,
                                                       &state->output, &t, source.kept, longest_name(source), 0);
      status != 0)
    return status;
  McmcSummary* summary = t.summary;
  GelmanResult* gelman = summary->gelman;
  GroupArrays arrays(&state->ledger);
  double* row = arrays.make<double>(n + 1.0, "the posterior tables");
  if (gelman->on && source.chain_count >= 2) {
    gelman->chain_count = source.chain_count;
    gelman->draws_per_chain = source.draws_per_chain;
    gelman->alpha = bayes->gelman_alpha;
    gelman->chain_sums = arrays.make<double>(source.chain_count, "the Gelman-Rubin sums");
    gelman->chain_sums_of_squares = arrays.make<double>(source.chain_count, "the Gelman-Rubin sums");
  } else if (gelman->on) {
    gelman->on = 0;
    t.objects[kTableGelman] = nullptr;
  }
  if (arrays.failed()) {
    release_mcmc_summary(summary);
    return kCodeGroupMemory;
  }
  PosteriorSampleReader reader(state->output.output_manager, source.data_name, source.iteration_column, n, row,
                               source.parameter_columns);
  *summary->name = McmcParameterName{t.label, 0};
  for (int32_t j = 0, k = 0; j < n; ++j) {
    if (!reported(source, j)) continue;
    const ColumnNameRef& name = source.names[j];
    copy_padded(name.text, name.length, t.label, t.label_width);
    summary->name->length = std::min(name.length, t.label_width);
    if (source.feed != nullptr) {
      raise_completion_code(&state->ledger, source.feed->fill(source.feed->context, k++, summary));
    } else {
      load_chain(reader, row, j, summary, source.kept);
      if (gelman->on) load_gelman_inputs(source, j, gelman);
      raise_completion_code(&state->ledger, summarize_mcmc_parameter(summary));
    }
    emit_rows(&t);
  }
  if (bayes->stat_bits != 0) publish_stats(&state->ledger, &state->settings, &state->output, &t, source, reader, row);
  if (bayes->diag_bits != 0) publish_diagnostics(&state->settings, &state->output, &t);
  reader.close();
  release_mcmc_summary(summary);
  return 0;
}
