#include "bridges/level_rows.h"

#include <algorithm>
#include <cctype>

#include "bridges/postfit_messages.h"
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
  out->estimable.push_back(row->estimable == 1);
  out->complete.push_back(row->estimable >= 0);
  out->coefficients.insert(out->coefficients.end(), row->coefficients, row->coefficients + out->p);
  return 0;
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

bool collect_level_rows(const PostfitModelAccess& access, int32_t p, const EffectNode* effect, bool observed_margins,
                        const PostfitAtValues* at, LevelRows* out) {
  out->p = p;
  out->effect.assign(effect->name, effect->name_length);
  const int32_t margins = observed_margins ? kPostfitObservedMargins : kPostfitBalancedMargins;
  if (access.level_rows(access.context, effect, margins, at, &keep_row, out) == 0) return true;
  ++postfit_warning_count();  // the procedure wrote why
  return false;
}

}  // namespace rt
