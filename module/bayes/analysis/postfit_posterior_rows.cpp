// The posterior draws of a BY group as the post-fitting bridge reads them
// back from the post-fit store: the group's published sample, opened
// through the output manager at the first call, its kept draws one by one
// with the coefficients spread over the design columns (0 for a column the
// sample does not hold), and the sample given back after the last draw.
// The reader lives in the group's pool, held in the BAYES record between
// calls.
#include "bayes/analysis/postfit_posterior_rows.h"

#include <algorithm>
#include <new>

#include "bayes/analysis/bayes_analysis.h"
#include "dataprep/group_arrays.h"
#include "frontend/ground/statement_requests.h"

struct PostfitPosteriorReader {
  PosteriorCoefficients where;
  double* draw;                  // Iteration, then the sample's parameters
  PosteriorSampleReader sample;
};

namespace {

// Where a draw holds the coefficients: the frailty model's sample holds
// the fixed effects' (the columns the start check kept) first among its
// parameters, each in the column its layout gives; the Cox model's as its
// driver says.
bool locate_coefficients(StepLedger* ledger, StepSettings* settings, PreparedData* data, PosteriorCoefficients* where) {
  const RandomEffectSpec* random = settings->random_spec;
  if (random == nullptr) return coefficient_draws(ledger, settings, data, where);
  const int32_t p = random->fixed_count;
  *where = PosteriorCoefficients{settings->bayes->posterior_data,
                                 1,
                                 p + random->frailty_count + 1,
                                 0,
                                 p,
                                 random->fixed_subset != nullptr ? random->fixed_subset->indices : nullptr,
                                 0,
                                 settings->bayes->sample_columns};
  return true;
}

// Null when the group's arrays could not be had (after their message).
PostfitPosteriorReader* open_reader(StepLedger* ledger, StepSettings* settings, PreparedData* data,
                                    OutputSetup* output) {
  PosteriorCoefficients where{};
  if (!locate_coefficients(ledger, settings, data, &where)) return nullptr;
  GroupArrays arrays(ledger);
  void* block = arrays.make<PostfitPosteriorReader>(1, "the post-fit store's posterior draws");
  auto* draw = arrays.make<double>(where.parameter_count + 1.0, "the post-fit store's posterior draws");
  if (arrays.failed()) return nullptr;
  return new (block) PostfitPosteriorReader{where,
                                            draw,
                                            {output->output_manager, where.data_name, where.iteration_column,
                                             where.parameter_count, draw, where.sample_columns}};
}

}  // namespace

int64_t read_posterior_rows_for_postfit(void* context, int64_t restart, double* row) {
  auto* state = static_cast<ProcedureState*>(context);
  BayesSettings* bayes = state->settings.bayes;
  if (restart <= 0) {
    if (bayes->postfit_reader == nullptr)
      bayes->postfit_reader = open_reader(&state->ledger, &state->settings, &state->data, &state->output);
    if (bayes->postfit_reader != nullptr) bayes->postfit_reader->sample.rewind();
  }
  PostfitPosteriorReader* reader = bayes->postfit_reader;
  if (reader == nullptr) return 0;
  if (!reader->sample.next()) {
    release_posterior_rows_for_postfit(&state->settings);
    return 0;
  }
  const PosteriorCoefficients& where = reader->where;
  std::fill_n(row, state->data.param_count + 1, 0.0);
  for (int32_t k = 0; k < where.count; ++k)
    row[1 + (where.columns != nullptr ? where.columns[k] : k)] = reader->draw[1 + where.first + k];
  return 1;
}

void release_posterior_rows_for_postfit(StepSettings* settings) {
  BayesSettings* bayes = settings->bayes;
  if (bayes == nullptr || bayes->postfit_reader == nullptr) return;
  bayes->postfit_reader->sample.close();
  bayes->postfit_reader->~PostfitPosteriorReader();
  bayes->postfit_reader = nullptr;
}
