// LSMEANS and SLICE: the least-squares means of an effect's level
// combinations on the linear-predictor scale, their differences, and the
// simple effects of an interaction.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <string>

#include "bridges/combination_table.h"
#include "bridges/level_rows.h"
#include "bridges/lsmeans_graphs.h"
#include "bridges/postfit_analyses.h"
#include "bridges/postfit_messages.h"
#include "effect_syntax.h"
#include "host_object.h"
#include "output/output_system.h"

namespace rt {
namespace {

// The columns must stand in the order in which the rows' keys are filled: the effect, the first
// mean's levels, then the second mean's. Two members give 3 columns, or 5 for differences, where
// an underscore keeps the second set's names distinct.
std::vector<ReportColumn> effect_columns(const LevelRows& means, bool with_others) {
  std::vector<ReportColumn> columns{{"Effect", "Effect", kColumnCharacter}};
  for (const std::string& m : means.members) columns.push_back({m, m, kColumnCharacter});
  if (with_others)
    for (const std::string& m : means.members) columns.push_back({"_" + m, "_" + m, kColumnCharacter});
  return columns;
}

std::vector<OutputCell> mean_keys(const LevelRows& means, size_t r) {
  std::vector<OutputCell> keys{text_cell(means.effect)};
  for (const std::string& l : means.levels[r]) keys.push_back(text_cell(l));
  return keys;
}

// Differences are rows of their own: each is kept while the table lives.
struct Differences {
  explicit Differences(HostPool* pool) : coefficients(PoolAllocator<double>(pool)) {}
  PoolVector<double> coefficients;
  // Row numbers within the LevelRows, not positions among the chosen means.
  std::vector<std::pair<size_t, size_t>> pairs;
  std::vector<bool> estimable;
};

// The pairs of `chosen` means to compare: all pairs, or each with the first
// (the control, which the caller puts first).
Differences make_differences(const PostfitModelAccess& access, const LevelRows& means,
                             const std::vector<size_t>& chosen, int32_t kind, HostPool* pool) {
  Differences d(pool);
  const auto p = static_cast<size_t>(means.p);
  for (size_t a = 0; a < chosen.size(); ++a)
    for (size_t b = a + 1; b < chosen.size(); ++b) {
      // With 4 chosen means all pairs are 6; against a control only the 3 pairs that hold the
      // first mean remain. The sign follows the order: the mean chosen earlier minus the later
      // one.
      if (kind == kControlDifferences && a != 0) break;
      d.pairs.emplace_back(chosen[a], chosen[b]);
    }
  d.coefficients.resize(d.pairs.size() * p);
  for (size_t i = 0; i < d.pairs.size(); ++i)
    for (size_t j = 0; j < p; ++j)
      d.coefficients[i * p + j] = means.row(d.pairs[i].first)[j] - means.row(d.pairs[i].second)[j];
  // The intercept's share cancels in a difference, so the rows are checked as they stand, without
  // the centring that single means go through in collect_level_rows.
  d.estimable = rows_estimable(access, d.coefficients.data(), d.pairs.size(), p, kMeansSingular, pool);
  for (size_t i = 0; i < d.pairs.size(); ++i)
    if (!means.complete[d.pairs[i].first] || !means.complete[d.pairs[i].second]) d.estimable[i] = false;
  return d;
}

void print_differences(const PostfitContext& context, const PostfitOptions& options, const LevelRows& means,
                       const Differences& d, int32_t kind, const char* template_name, const std::string& title,
                       const char* keyword, int32_t compared, std::vector<CombinationResult>* results = nullptr) {
  CombinationTable table;
  table.template_name = template_name;
  const std::string full(template_name);
  // "Quor.Tolma.Diffs" gives "Diffs". A name without a point would be kept whole, since npos + 1
  // is 0.
  table.name = full.substr(full.rfind('.') + 1);
  table.title = title;
  table.keyword = keyword;
  table.shape = kind == kControlDifferences ? FamilyShape::kControl : FamilyShape::kPairwise;
  // The number of means compared, not of rows: 4 means make 6 rows pairwise and 3 against a
  // control.
  table.means = compared;
  table.key_columns = effect_columns(means, true);
  const auto p = static_cast<size_t>(means.p);
  for (size_t i = 0; i < d.pairs.size(); ++i) {
    const auto [a, b] = d.pairs[i];
    CombinationRow row;
    row.keys = mean_keys(means, a);
    for (const std::string& l : means.levels[b]) row.keys.push_back(text_cell(l));
    row.label = levels_text(means, a) + " - " + levels_text(means, b);
    // The row is a view into the differences' coefficients, not a copy, so `d` must stay unchanged
    // until the table has been printed.
    row.row = std::span<const double>(d.coefficients.data() + i * p, p);
    row.estimable = d.estimable[i];
    table.rows.push_back(std::move(row));
  }
  print_combinations(context, table, options, results);
}

// AT's variables and values as the title shows them: " at karno=60".
std::string at_text(const PostfitOptions& o) {
  std::string text;
  for (size_t k = 0; k < o.at_names.size(); ++k) {
    char value[32];
    std::snprintf(value, sizeof value, "%.12g", o.at_values[k]);
    text.append(k == 0 ? " at " : ", ").append(o.at_names[k]).append("=").append(value);
  }
  return text;
}

// DIFF=CONTROL('level' ...): the mean whose members take the levels given
// (in any case) goes first among the chosen; false after a warning when no
// mean does.
bool put_control_first(const PostfitOptions& o, const LevelRows& means, std::vector<size_t>* chosen) {
  // Without levels given, the first of the chosen means stays the control.
  if (o.control.empty()) return true;
  for (size_t k = 0; k < chosen->size(); ++k) {
    const std::vector<std::string>& levels = means.levels[(*chosen)[k]];
    // The sizes are compared first, so that the loop never reads past the end of the levels given.
    bool match = levels.size() == o.control.size();
    for (size_t m = 0; match && m < levels.size(); ++m) match = same_text(levels[m], o.control[m]);
    if (!match) continue;
    // Rotating keeps the other means in their order: with the control at position 2, {0, 1, 2, 3}
    // becomes {2, 0, 1, 3}, where a swap would also move 0 behind 1.
    std::rotate(chosen->begin(), chosen->begin() + static_cast<std::ptrdiff_t>(k),
                chosen->begin() + static_cast<std::ptrdiff_t>(k) + 1);
    return true;
  }
  std::string given;
  for (const PostfitString& level : o.control) {
    if (!given.empty()) given += ' ';
    given.append(level.data(), level.size());
  }
  warn_postfit(kPostfitControlUnknown, means.effect.c_str(), given.c_str());
  return false;
}

void lsmeans_of_effect(const PostfitContext& context, const PostfitStatement& statement, const EffectNode* effect,
                       const PostfitAtValues* at) {
  const PostfitOptions& o = statement.options;
  LevelRows means(context.pool);
  // The refusal has been reported and counted by then, so the effect is just left out and the
  // statement goes on to its next one.
  if (!collect_level_rows(context.access, context.fit, effect, o.observed_margins, at, &means)) return;
  CombinationTable table;
  table.template_name = "Quor.Tolma.LSMeans";
  table.name = "LSMeans";
  table.title = means.effect + " Least Squares Means" + at_text(o);
  table.keyword = "LSMEANS";
  table.shape = FamilyShape::kMeans;
  table.key_columns = effect_columns(means, false);
  const auto p = static_cast<size_t>(means.p);
  std::vector<size_t> chosen;
  for (size_t r = 0; r < means.size(); ++r) {
    CombinationRow row;
    row.keys = mean_keys(means, r);
    row.label = levels_text(means, r);
    // A view into `means`, which therefore must outlive the table and get no more rows.
    row.row = std::span<const double>(means.row(r), p);
    row.estimable = means.estimable[r];
    // A mean with an averaged combination that lacks its column keeps its row in the table, shown
    // as not estimable, but takes no part in the differences.
    if (means.complete[r]) chosen.push_back(r);
    table.rows.push_back(std::move(row));
  }
  // The means themselves are not a family: ADJUST= is for the differences.
  PostfitOptions plain = o;
  plain.adjust = kAdjustNone;
  ComparedMeans compared{means.effect, {}, {}, {}, {}};
  // Labels are kept for incomplete means too, because the pairs handed on below are row numbers
  // and would otherwise point at the wrong label.
  for (size_t r = 0; r < means.size(); ++r) compared.levels.push_back(levels_text(means, r));
  print_combinations(context, table, plain, &compared.means);
  if (o.coefficients) print_coefficient_table(context.output, context.fit, table, context.parameter_names);
  if (context.graphics && o.means_plot)
    draw_means_plot(context.output, compared, o.means_plot_join, o.means_plot_limits);
  if (o.differences == kNoDifferences) return;
  // Checked only after the means, their coefficients and their plot are out, so an unknown control
  // level costs the differences alone.
  if (o.differences == kControlDifferences && !put_control_first(o, means, &chosen)) return;
  const Differences d = make_differences(context.access, means, chosen, o.differences, context.pool);
  print_differences(context, o, means, d, o.differences, "Quor.Tolma.Diffs",
                    "Differences of " + means.effect + " Least Squares Means", "LSMEANS",
                    static_cast<int32_t>(chosen.size()), &compared.differences);
  // The diffogram needs the pairs beside the results that print_differences has just filled in, so
  // both must be in place before it is drawn.
  compared.pairs = d.pairs;
  if (context.graphics && o.diffogram && !draw_diffogram(context.output, compared))
    write_postfit_message(kPostfitOptionIgnored, "LSMEANS", "PLOTS=DIFFOGRAM",
                          "the least-squares means it is drawn at are not estimable");
}

// The members the statement slices by: SLICEBY= names (with an optional
// ='level'), else each member in turn. -1 for a level: every level.
struct SliceBy {
  size_t member;
  // Empty when the statement names no level, which selects every level of the member.
  std::string level;
};

// The words are read as a flat list: trt = A sex gives trt at level A, then sex at each of its
// levels. Names are matched in any case; an unknown one is warned about and passed over, and the
// others still count.
std::vector<SliceBy> slice_members(const PostfitStatement& statement, const LevelRows& means) {
  std::vector<SliceBy> out;
  const auto& words = statement.options.slice_by;
  if (words.empty()) {
    for (size_t m = 0; m < means.members.size(); ++m) out.push_back({m, {}});
    return out;
  }
  for (size_t w = 0; w < words.size(); ++w) {
    const std::string name(words[w]);
    if (name == "=") continue;
    const auto it = std::find_if(means.members.begin(), means.members.end(),
                                 [&](const std::string& m) { return same_text(m, name); });
    if (it == means.members.end()) {
      warn_postfit(kPostfitSliceByUnknown, name.c_str(), means.effect.c_str());
      continue;
    }
    SliceBy s{static_cast<size_t>(it - means.members.begin()), {}};
    if (w + 2 < words.size() && std::string(words[w + 1]) == "=") {
      s.level = std::string(words[w + 2]);
      // Steps over the equals sign and the level; the loop's own step then moves to the next name.
      w += 2;
    }
    out.push_back(std::move(s));
  }
  return out;
}

// One slice: a sliced member at one of its levels, and the means there.
struct Slice {
  std::string name;
  std::vector<size_t> chosen;
};

// Makes one slice per distinct level of each slicing member, in order of first appearance. An
// interaction of 2 by 3 levels without SLICEBY= gives 2 + 3 = 5 slices, and a mean then belongs to
// one slice of each member.
std::vector<Slice> slices_of(const PostfitStatement& statement, const LevelRows& means) {
  std::vector<Slice> slices;
  for (const SliceBy& by : slice_members(statement, means)) {
    std::vector<std::string> seen;
    for (size_t r = 0; r < means.size(); ++r) {
      const std::string& level = means.levels[r][by.member];
      if (!by.level.empty() && level != by.level) continue;
      // A level recurs in as many rows as the other members have combinations; only its first row
      // opens a slice.
      if (std::find(seen.begin(), seen.end(), level) != seen.end()) continue;
      seen.push_back(level);
      Slice slice{means.members[by.member] + " " + level, {}};
      // Gathers the slice's means from all rows, since a level's rows need not be adjacent.
      // Incomplete means are left out, so a slice may end up with one mean or none.
      for (size_t s = 0; s < means.size(); ++s)
        if (means.levels[s][by.member] == level && means.complete[s]) slice.chosen.push_back(s);
      slices.push_back(std::move(slice));
    }
  }
  return slices;
}

// The joint Wald test of the equality of each slice's means.
void print_slice_tests(const PostfitContext& context, const LevelRows& means, const std::vector<Slice>& slices) {
  ReportTable tests;
  tests.template_name = "Quor.Tolma.SliceTests";
  tests.name = "SliceTests";
  tests.label = means.effect + " Simple Effects by Slice";
  tests.columns = {{"Slice", "Slice", kColumnCharacter},
                   {"NumDF", "Num DF", kColumnDegrees},
                   {"ChiSq", "Chi-Square", kColumnNumeric},
                   {"ProbChiSq", "Pr > ChiSq", kColumnNumeric}};
  const auto p = static_cast<size_t>(means.p);
  for (const Slice& slice : slices) {
    // The means of the slice are all equal: each differs from the last by 0.
    const size_t k = slice.chosen.size() > 0 ? slice.chosen.size() - 1 : 0;
    // Three means give 2 rows, first minus third and second minus third, which are enough to state
    // that all are equal. One mean or none gives no row, and then the reference mean is never
    // looked up.
    PoolVector<double> rows(k * p, PoolAllocator<double>(context.pool));
    for (size_t i = 0; i < k; ++i)
      for (size_t j = 0; j < p; ++j) rows[i * p + j] = means.row(slice.chosen[i])[j] - means.row(slice.chosen[k])[j];
    const JointWald wald = joint_wald_test(context.fit, rows, static_cast<int32_t>(k), {}, context.pool);
    if (wald.lost) write_postfit_message(kPostfitNotComputed, "SLICE", slice.name.c_str());
    // A slice with nothing to test keeps its line in the table, with its degrees of freedom and
    // missing values for the statistic and its probability.
    tests.rows.push_back({text_cell(slice.name), number_cell(wald.df),
                          number_cell(wald.df > 0 ? wald.chi_square : kNotComputed),
                          number_cell(wald.df > 0 ? wald.p_value : kNotComputed)});
  }
  print_report_table(context.output, std::move(tests));
}

}  // namespace

void run_lsmeans_statement(const PostfitContext& context, const PostfitStatement& statement) {
  const PostfitOptions& o = statement.options;
  // The names and values are paired by position, and both at_text and the AT structure take their
  // count from the names, so unequal lists stop the statement before anything is read.
  if (o.at_names.size() != o.at_values.size()) {
    warn_postfit(kPostfitAtCounts, static_cast<int32_t>(o.at_names.size()), static_cast<int32_t>(o.at_values.size()));
    return;
  }
  std::vector<const char*> names;
  for (const PostfitString& name : o.at_names) names.push_back(name.c_str());
  // Holds pointers into the statement's options and into `names`, so it is good only within this
  // call. Without AT a null pointer is passed, and continuous variables stay at their means.
  const PostfitAtValues at{static_cast<int32_t>(names.size()), names.data(), o.at_values.data()};
  for (const EffectNode* effect : statement.effects)
    lsmeans_of_effect(context, statement, effect, names.empty() ? nullptr : &at);
}

void run_slice_statement(const PostfitContext& context, const PostfitStatement& statement) {
  if (statement.effects.empty()) return;
  const PostfitOptions& o = statement.options;
  LevelRows means(context.pool);
  // Slices are built on balanced margins and without AT values.
  if (!collect_level_rows(context.access, context.fit, statement.effects[0], false, nullptr, &means)) return;
  const std::vector<Slice> slices = slices_of(statement, means);
  // The posterior draws have no tests: the slices' simple differences
  // stand for them.
  const bool tested = !context.fit.bayesian;
  if (tested) print_slice_tests(context, means, slices);
  const auto p = static_cast<size_t>(means.p);
  if (o.coefficients) {
    // Serves the coefficient listing only and never reaches print_combinations, so its keys, shape
    // and estimability flags are left unset.
    CombinationTable table;
    table.title = means.effect + " Least Squares Means";
    for (size_t r = 0; r < means.size(); ++r) {
      CombinationRow row;
      row.label = levels_text(means, r);
      row.row = std::span<const double>(means.row(r), p);
      table.rows.push_back(std::move(row));
    }
    print_coefficient_table(context.output, context.fit, table, context.parameter_names);
  }
  // A Bayesian fit goes on even when no differences were asked for, because it has printed no
  // tests and would otherwise show nothing of its slices.
  if (tested && o.differences == kNoDifferences) return;
  for (const Slice& slice : slices) {
    // Within a slice all pairs are compared, whatever kind of differences the statement asked for:
    // 3 means give 3 rows, and fewer than 2 give none.
    const Differences d = make_differences(context.access, means, slice.chosen, kAllDifferences, context.pool);
    print_differences(context, o, means, d, kAllDifferences, "Quor.Tolma.SliceDiffs",
                      "Simple Differences of " + means.effect + " Least Squares Means for " + slice.name, "SLICE",
                      static_cast<int32_t>(slice.chosen.size()));
  }
}

}  // namespace rt
