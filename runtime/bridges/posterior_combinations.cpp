// The tables of the statements' combinations L'b: after a
// maximum-likelihood fit their estimates and tests (combination_table.h);
// after a Bayesian fit the posterior of each row over the fit's kept draws
// b_1 ... b_K, summarised by the procedure's chain library from the draws
// L'b_k / divisor: the mean, the standard deviation and the equal-tail and
// HPD intervals at ALPHA= (the BAYES statement's first ALPHA= when the
// statement gives none). EXP gives the same summaries of exp(L'b_k / divisor)
// draw by draw, the posterior of the hazard ratio, which is not the
// exponential of the summaries. A row that is not estimable is shown with
// missing summaries and named in a message, as after a maximum-likelihood
// fit: its draws would hold only what the coding fixed. A row whose draws
// cannot be computed (combination_statistics.h) has missing summaries, with
// a note.
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "bridges/combination_table.h"
#include "bridges/postfit_analyses.h"
#include "bridges/postfit_messages.h"
#include "combination_statistics.h"
#include "host_object.h"
#include "output/output_system.h"

namespace rt {
namespace {

// The summaries of one row, and of its exponential under EXP.
struct PosteriorRow {
  PostfitPosteriorSummary log_scale{kNotComputed, kNotComputed, {kNotComputed, kNotComputed},
                                    {kNotComputed, kNotComputed}};
  PostfitPosteriorSummary exponentiated = log_scale;
};

// The draws of L'b / divisor into `draws`.
void combination_draws(const StoredFit& fit, const CombinationRow& row, PoolVector<double>* draws) {
  const auto p = static_cast<size_t>(fit.p);
  draws->assign(fit.draw_count(), 0.0);
  for (size_t k = 0; k < draws->size(); ++k) {
    const double* b = fit.draw(k);
    double sum = 0;
    for (size_t j = 0; j < p; ++j) sum += row.row[j] * b[j];
    (*draws)[k] = sum / row.divisor;
  }
}

// A summary whose memory could not be had ends the group's statements as
// memory that ran out (the library has named it).
void summarize(const PostfitMcmcSummary& summaries, const PoolVector<double>& draws, double alpha, bool exponentiate,
               const std::string& name, PostfitPosteriorSummary* out) {
  if (summaries.summarize(summaries.context, draws.data(), static_cast<int32_t>(draws.size()), alpha,
                          exponentiate ? 1 : 0, name.data(), static_cast<int32_t>(name.size()), out) != 0)
    throw std::bad_alloc();
}

ReportColumn numeric(std::string name, std::string header) {
  return {std::move(name), std::move(header), kColumnNumeric};
}

// The summary columns, prefixed "Exp" and headed "Exponentiated" for EXP's.
void add_summary_columns(std::vector<ReportColumn>* columns, const char* prefix, const std::string& header) {
  const std::pair<const char*, const char*> names[] = {
      {"Mean", "Mean"},
      {"StdDev", "Standard Deviation"},
      {"CredibleLower", "Equal-Tail Lower"},
      {"CredibleUpper", "Equal-Tail Upper"},
      {"HPDLower", "HPD Lower"},
      {"HPDUpper", "HPD Upper"},
  };
  for (const auto& [name, label] : names) columns->push_back(numeric(prefix + std::string(name), header + label));
}

void add_summary_cells(std::vector<OutputCell>* row, const PostfitPosteriorSummary& s) {
  for (double v : {s.mean, s.std_dev, s.equal_tail[0], s.equal_tail[1], s.hpd[0], s.hpd[1]})
    row->push_back(number_cell(v));
}

// What the graphs of LSMEANS draw of a row: the posterior mean over its
// equal-tail interval.
CombinationResult graphed(const PostfitPosteriorSummary& s) {
  CombinationResult x{};
  x.estimate = s.mean;
  x.std_error = s.std_dev;
  x.lower = s.equal_tail[0];
  x.upper = s.equal_tail[1];
  x.z = x.p_value = x.adjusted_p = x.adjusted_lower = x.adjusted_upper = kNotComputed;
  return x;
}

void print_posterior_combinations(const PostfitContext& context, const CombinationTable& table,
                                  const PostfitOptions& options, std::vector<CombinationResult>* results) {
  const double alpha = options.alpha_given ? options.alpha : context.posterior_alpha;
  std::vector<PosteriorRow> rows(table.rows.size());
  PoolVector<double> draws(PoolAllocator<double>(context.pool));
  for (size_t i = 0; i < table.rows.size(); ++i) {
    const CombinationRow& r = table.rows[i];
    if (!r.estimable) {
      warn_postfit(kPostfitRowNotEstimable, table.keyword, r.label.c_str());
      continue;
    }
    combination_draws(context.fit, r, &draws);
    // Draws beyond the largest double have no summary.
    if (!all_computed(draws.data(), draws.size())) {
      write_postfit_message(kPostfitNotComputed, table.keyword, r.label.c_str());
      continue;
    }
    summarize(*context.summaries, draws, alpha, false, r.label, &rows[i].log_scale);
    if (options.exponentiate) summarize(*context.summaries, draws, alpha, true, r.label, &rows[i].exponentiated);
  }
  ReportTable out;
  out.template_name = table.template_name;
  out.name = table.name;
  out.label = table.title;
  out.columns = table.key_columns;
  out.columns.push_back(numeric("Alpha", "Alpha"));
  add_summary_columns(&out.columns, "", "");
  if (options.exponentiate) add_summary_columns(&out.columns, "Exp", "Exponentiated ");
  for (size_t i = 0; i < table.rows.size(); ++i) {
    std::vector<OutputCell> row = table.rows[i].keys;
    row.push_back(number_cell(alpha));
    add_summary_cells(&row, rows[i].log_scale);
    if (options.exponentiate) add_summary_cells(&row, rows[i].exponentiated);
    out.rows.push_back(std::move(row));
  }
  print_report_table(context.output, std::move(out));
  if (results == nullptr) return;
  results->clear();
  for (const PosteriorRow& r : rows) results->push_back(graphed(r.log_scale));
}

}  // namespace

void print_combinations(const PostfitContext& context, const CombinationTable& table, const PostfitOptions& options,
                        std::vector<CombinationResult>* results) {
  if (context.summaries != nullptr)
    print_posterior_combinations(context, table, options, results);
  else
    print_combination_table(context.output, context.fit, table, options, context.pool, results);
}

}  // namespace rt
