#include "bridges/level_rows.h"

#include <algorithm>
#include <cassert>
#include <cctype>

#include "bridges/postfit_messages.h"
#include "combination_statistics.h"
#include "effect_syntax.h"

namespace rt {
namespace {

int32_t keep_row(void* sink, const PostfitLevelRow* row) {
  auto* out = static_cast<LevelRows*>(sink);
  if (out->members.empty())
    for (int32_t m = 0; m < row->member_count; ++m) out->members.emplace_back(row->member_names[m]);
  std::vector<std::string> texts;
  std::vector<int32_t> indices;
  for (int32_t m = 0; m < row->member_count; ++m) {
    texts.emplace_back(row->level_texts[m]);
    indices.push_back(row->level_indices[m]);
  }
  out->levels.push_back(std::move(texts));
  out->level_indices.push_back(std::move(indices));
  out->complete.push_back(row->complete == 1);
  out->coefficients.insert(out->coefficients.end(), row->coefficients, row->coefficients + out->p);
  return 0;
}

// The weighted mean design row over the p columns: the border of the
// stored crossproducts (packed, order n + 1 over the n kept columns, the
// first row the sums of the weights) over the sum of the weights; zeros
// when the group has no weight.
std::vector<double> mean_design_row(const StoredFit& fit) {
  const auto p = static_cast<size_t>(fit.p);
  std::vector<double> mean(p, 0.0);
  const size_t n = fit.kept_columns.size();
  if (fit.crossproducts.size() < (n + 1) * (n + 2) / 2 || !(fit.crossproducts[0] > 0)) return mean;
  for (size_t k = 0; k < n; ++k)
    mean[static_cast<size_t>(fit.kept_columns[k])] = fit.crossproducts[(k + 1) * (k + 2) / 2] / fit.crossproducts[0];
  return mean;
}

}  // namespace

std::string levels_text(const LevelRows& means, size_t r) {
  std::string text;
  for (const std::string& l : means.levels[r]) {
    if (!text.empty()) text += ' ';
    text += l;
  }
  return text;
}

bool same_text(std::string_view shown, std::string_view given) {
  return shown.size() == given.size() && std::equal(shown.begin(), shown.end(), given.begin(), [](char a, char b) {
           return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
         });
}

std::vector<bool> rows_estimable(const PostfitModelAccess& access, const double* rows, size_t k, size_t,
                                 double singular, HostPool* pool) {
  PoolVector<int32_t> flags(k, PoolAllocator<int32_t>(pool));
  if (k > 0) access.check_rows(access.context, rows, static_cast<int32_t>(k), singular, flags.data());
  std::vector<bool> out;
  for (int32_t f : flags) out.push_back(f == 0);
  return out;
}

std::vector<bool> mean_combinations_estimable(const PostfitModelAccess& access, const StoredFit& fit,
                                              const PoolVector<double>& rows, const std::vector<double>& intercepts,
                                              double singular, HostPool* pool) {
  const auto p = static_cast<size_t>(fit.p);
  const size_t k = intercepts.size();
  assert(rows.size() == k * p);
  const std::vector<double> mean = mean_design_row(fit);
  PoolVector<double> centred(rows.begin(), rows.end(), PoolAllocator<double>(pool));
  for (size_t r = 0; r < k; ++r)
    for (size_t j = 0; j < p; ++j) centred[r * p + j] -= intercepts[r] * mean[j];
  std::vector<bool> estimable = rows_estimable(access, centred.data(), k, p, singular, pool);
  // A row beyond the largest double (a sum of means held at 1e308) is no
  // question of estimability: its statistics cannot be computed, which its
  // table says (combination_statistics.h).
  for (size_t r = 0; r < k; ++r)
    if (!all_computed(rows.data() + r * p, p)) estimable[r] = true;
  return estimable;
}

bool collect_level_rows(const PostfitModelAccess& access, const StoredFit& fit, const EffectNode* effect,
                        bool observed_margins, const PostfitAtValues* at, LevelRows* out) {
  out->p = fit.p;
  out->effect.assign(effect->name, effect->name_length);
  const int32_t margins = observed_margins ? kPostfitObservedMargins : kPostfitBalancedMargins;
  if (access.level_rows(access.context, effect, margins, at, &keep_row, out) != 0) {
    ++postfit_warning_count();  // the procedure wrote why
    return false;
  }
  // Each mean is one mean's worth of the intercept.
  out->estimable = mean_combinations_estimable(access, fit, out->coefficients, std::vector<double>(out->size(), 1.0),
                                               kMeansSingular, out->coefficients.get_allocator().pool());
  for (size_t r = 0; r < out->size(); ++r) out->estimable[r] = out->estimable[r] && out->complete[r];
  return true;
}

}  // namespace rt
