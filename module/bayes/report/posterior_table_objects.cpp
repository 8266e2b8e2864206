// The definitions of the ten posterior tables. Every table has a Parameter
// column, `name_width` characters (Gelman's as wide as the longest
// parameter name); its other columns read the summary's results:
//   PostSumInt     N, Mean, StdDev, the HPD interval of the first alpha
//   PostSummaries  N, Mean, StdDev, one column per percentile ("P2_5")
//   PostIntervals  Alpha, the equal-tail and the HPD limits
//   Gelman         the potential scale reduction and its upper bound
//   Geweke         z and p
//   Raftery        burn-in, total, minimum and dependence factor
//   Heidelberger   the stationarity test (1 passed, 0 failed, -1 not
//                  done), draws discarded, Cramer-von Mises statistic and
//                  p, the half-width test, half-width, mean, relative
//                  half-width
//   AutoCorr       one column per lag ("Lag_1")
//   ESS            ESS, correlation time, efficiency
//   MCSE           standard deviation, Monte Carlo error, their ratio
#include "bayes/report/posterior_table_objects.h"

#include <algorithm>
#include <cstdio>

#include "bayes/report/posterior_report.h"
#include "bayes/report/report_messages.h"
#include "inference/inference_messages.h"
#include "dataprep/group_arrays.h"
#include "frontend/ground/bayes_settings.h"
#include "frontend/ground/table_definition.h"
#include "host/host_entries.h"
#include "host/message_catalogues.h"
#include "mcmc/percentile_names.h"

namespace {

// The column names the percentile and lag columns take, and room for them.
constexpr int32_t kLagNameSize = 24;

// Carries what the table definitions share. Columns are bound to addresses inside `tables` and its
// summary, so both must stay where they are until the last row is emitted.
struct Definer {
  OutputSetup* output;
  PosteriorTables* tables;
  int32_t name_width;
  int32_t gelman_width;

  // Starts a table with its Parameter column, which reads the shared label buffer: the caller
  // rewrites that buffer for each parameter, and the next row shows the new name. The label must
  // be allocated before the first call.
  HostObject* create(PosteriorTable which, const char* name, int32_t label, int32_t parameter_width) {
    // The slot in `objects` is what emit_rows and publish test; a table that is not created keeps
    // its null slot and is skipped.
    HostObject* table = create_table_object(output, &tables->objects[which], name, catalogue_label(label), 1);
    ColumnSpec parameter{kColumnCharacter, "Parameter", tables->label};
    parameter.width = parameter_width;
    add_table_column(table, parameter);
    return table;
  }
  HostObject* create(PosteriorTable which, const char* name, int32_t label) {
    return create(which, name, label, name_width);
  }
};

// Binds the field's address, not its value, so the number shown is the one held when a row is
// emitted.
void numeric(HostObject* table, const char* name, double* field, TextObject* label = nullptr) {
  ColumnSpec column{kColumnNumeric, name, field};
  column.label = label;
  add_table_column(table, column);
}

// Only the first alpha fits here: with alphas 0.05 and 0.1, intervals[0] and [1] belong to 0.05,
// and the pair at [2] and [3] is left to PostIntervals.
void post_sum_int_columns(Definer& d) {
  McmcSummary* s = d.tables->summary;
  HostObject* t = d.create(kTablePostSumInt, "PostSumInt", kLabelPostSumInt);
  add_table_column(t, ColumnSpec{kColumnInteger, "N", &d.tables->kept});
  numeric(t, "Mean", &s->mean_sd->mean);
  numeric(t, "StdDev", &s->mean_sd->sd);
  numeric(t, "HPDLower", &s->hpd->intervals[0], catalogue_label(kLabelHpdLower));
  numeric(t, "HPDUpper", &s->hpd->intervals[1], catalogue_label(kLabelHpdUpper));
  end_table_columns(t);
}

void post_summaries_columns(Definer& d, const BayesSettings* bayes) {
  McmcSummary* s = d.tables->summary;
  HostObject* t = d.create(kTablePostSummaries, "PostSummaries", kLabelPostSummaries);
  add_table_column(t, ColumnSpec{kColumnInteger, "N", &d.tables->kept});
  numeric(t, "Mean", &s->mean_sd->mean);
  numeric(t, "StdDev", &s->mean_sd->sd);
  // The summary request is given this same percentile list, so names and results line up by index.
  add_percentile_columns(t, bayes->percentiles, bayes->percentile_count, s->percentiles->percentiles);
  end_table_columns(t);
}

// A parameter has one row per alpha, while a column holds one address. emit_rows therefore copies
// each alpha's limits into interval_row before emitting: the second alpha takes intervals[2] and
// [3] of both interval results.
void post_intervals_columns(Definer& d) {
  double* row = d.tables->interval_row;
  HostObject* t = d.create(kTablePostIntervals, "PostIntervals", kLabelPostIntervals);
  numeric(t, "Alpha", &row[0]);
  numeric(t, "CredibleLower", &row[1], catalogue_label(kLabelCredibleLower));
  numeric(t, "CredibleUpper", &row[2], catalogue_label(kLabelCredibleUpper));
  numeric(t, "HPDLower", &row[3], catalogue_label(kLabelHpdLower));
  numeric(t, "HPDUpper", &row[4], catalogue_label(kLabelHpdUpper));
  end_table_columns(t);
}

// With fewer than two chains write_posterior_tables clears this table's slot after it is defined,
// so no row is emitted.
void gelman_columns(Definer& d, const BayesSettings* bayes) {
  GelmanResult* g = d.tables->summary->gelman;
  HostObject* t = d.create(kTableGelman, "Gelman", kLabelGelman, d.gelman_width);
  numeric(t, "Estimate", &g->psrf);
  // A gelman_alpha of 0.05 puts (1 - 0.025) * 100 = 97.5 in the label.
  numeric(t, "UpperBound", &g->psrf_upper,
          host_text_from_message(kCatalogueProcedure, kMessageGelmanUpperLabel, (1 - bayes->gelman_alpha / 2) * 100));
  end_table_columns(t);
}

void geweke_columns(Definer& d) {
  GewekeResult* g = d.tables->summary->geweke;
  HostObject* t = d.create(kTableGeweke, "Geweke", kLabelGeweke);
  numeric(t, "zScore", &g->z);
  numeric(t, "pValue", &g->p_value);
  end_table_columns(t);
}

void raftery_columns(Definer& d) {
  RafteryResult* r = d.tables->summary->raftery;
  HostObject* t = d.create(kTableRaftery, "Raftery", kLabelRaftery);
  numeric(t, "NBurn", &r->burn_in);
  numeric(t, "NTotal", &r->total);
  numeric(t, "NMin", &r->n_min);
  numeric(t, "DepFactor", &r->dependence_factor);
  end_table_columns(t);
}

void heidelberger_columns(Definer& d) {
  HeidelbergerResult* h = d.tables->summary->heidelberger;
  HostObject* t = d.create(kTableHeidelberger, "Heidelberger", kLabelHeidelberger);
  // The outcome is an integer code shown through a named template, which numeric() cannot express,
  // so the column is built by hand, as is the half-width test's.
  ColumnSpec stationarity{kColumnInteger, "StationarityTest", &h->stationarity_result};
  stationarity.label = catalogue_label(kLabelStationarityTest);
  stationarity.column_template = "TestOutcome";
  add_table_column(t, stationarity);
  numeric(t, "Discarded", &h->discarded);
  numeric(t, "CVMStat", &h->cvm_statistic);
  numeric(t, "CVMpValue", &h->cvm_p_value);
  ColumnSpec halfwidth{kColumnInteger, "HalfwidthTest", &h->halfwidth_result};
  halfwidth.label = catalogue_label(kLabelHalfwidthTest);
  halfwidth.column_template = "TestOutcome";
  add_table_column(t, halfwidth);
  numeric(t, "Halfwidth", &h->halfwidth);
  numeric(t, "Mean", &h->mean);
  numeric(t, "RelHalfwidth", &h->relative_halfwidth);
  end_table_columns(t);
}

void autocorr_columns(Definer& d, const BayesSettings* bayes) {
  AutocorrResult* a = d.tables->summary->autocorr;
  HostObject* t = d.create(kTableAutoCorr, "AutoCorr", kLabelAutoCorr);
  // Lags 1, 5 and 10 give Lag_1, Lag_5 and Lag_10 bound to values[0], [1] and [2]: the position in
  // the list, not the lag, picks the result.
  for (int32_t i = 0; i < bayes->lag_count; ++i) {
    // The prefix, a 32-bit integer of at most 11 characters and the terminator need 16 bytes, so
    // no name is cut.
    char name[kLagNameSize];
    std::snprintf(name, sizeof name, "Lag_%d", bayes->lags[i]);
    ColumnSpec column{kColumnNumeric, name, &a->values[i]};
    column.label = host_text_from_message(kCatalogueProcedure, kMessageLagLabel, bayes->lags[i]);
    column.column_template = "Lag";
    add_table_column(t, column);
  }
  end_table_columns(t);
}

void ess_columns(Definer& d) {
  EssResult* e = d.tables->summary->ess;
  HostObject* t = d.create(kTableEss, "ESS", kLabelEss);
  numeric(t, "ESS", &e->ess);
  numeric(t, "CorrTime", &e->correlation_time);
  numeric(t, "Efficiency", &e->efficiency);
  end_table_columns(t);
}

void mcse_columns(Definer& d) {
  // StdDev comes from the Monte Carlo error result, not from mean_sd, which the request can leave
  // off when only diagnostics are asked for.
  McseResult* m = d.tables->summary->mcse;
  HostObject* t = d.create(kTableMcse, "MCSE", kLabelMcse);
  numeric(t, "StdDev", &m->sd);
  numeric(t, "MCerror", &m->mcse);
  numeric(t, "Ratio", &m->mcse_ratio);
  end_table_columns(t);
}

}  // namespace

// The order is fixed by the bindings: the summary comes first because columns point at its result
// fields, then the label that the Parameter columns read, and the tables last.
int32_t define_diagnostic_objects(StepLedger* ledger, StepSettings* settings, InferenceResults* inference,
                                  OutputSetup* output, PosteriorTables* tables, int32_t kept, int32_t name_width,
                                  int32_t frailty_name_width) {
  BayesSettings* bayes = settings->bayes;
  *tables = PosteriorTables{};
  if (const int32_t status = create_posterior_summary(settings, inference, output, kept, &tables->summary); status != 0)
    return status;
  tables->kept = kept;
  const int32_t gelman_width = std::max(kLeastNameWidth, name_width);
  // With a longest parameter name of 12 and a longest frailty name of 20, the label and the other
  // tables take 20 and Gelman 12.
  tables->label_width = std::max(gelman_width, frailty_name_width);
  GroupArrays arrays(ledger);
  tables->label = arrays.make<char>(tables->label_width, "the posterior tables");
  if (arrays.failed()) {
    // No table has been defined yet, so releasing the summary is the only undoing needed.
    release_mcmc_summary(tables->summary);
    tables->summary = nullptr;
    return kMcmcNoMemory;
  }
  Definer d{output, tables, tables->label_width, gelman_width};
  const int32_t stats = bayes->stat_bits, diags = bayes->diag_bits;
  // Each bit tested from here on also makes create_posterior_summary request the results its table
  // binds to. A new table, or a changed condition, has to be matched there, or its columns would
  // read results that were not asked for.
  if ((stats & kStatisticBrief) != 0) post_sum_int_columns(d);
  if ((stats & kStatisticSummary) != 0) post_summaries_columns(d, bayes);
  if ((stats & kStatisticInterval) != 0) post_intervals_columns(d);
  if ((diags & kDiagnosticGelman) != 0) gelman_columns(d, bayes);
  if ((diags & kDiagnosticGeweke) != 0) geweke_columns(d);
  if ((diags & kDiagnosticRaftery) != 0) raftery_columns(d);
  if ((diags & kDiagnosticHeidelberger) != 0) heidelberger_columns(d);
  if ((diags & kDiagnosticAutocorrelation) != 0) autocorr_columns(d, bayes);
  if ((diags & kDiagnosticEss) != 0) ess_columns(d);
  if ((diags & kDiagnosticMcError) != 0) mcse_columns(d);
  return 0;
}
