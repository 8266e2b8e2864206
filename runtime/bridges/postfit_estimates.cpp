// ESTIMATE and LSMESTIMATE: rows of coefficients, their estimates and tests.
#include <string>

#include "bridges/combination_table.h"
#include "bridges/level_rows.h"
#include "bridges/postfit_analyses.h"
#include "bridges/postfit_messages.h"
#include "host_object.h"
#include "output/output_system.h"

namespace rt {
namespace {

// The row's DIVISOR= or TESTVALUE= value: one value serves every row, else
// row r takes value r, and a row without one the default.
double per_row(const PoolVector<double>& values, size_t r, double otherwise) {
  // A single value is broadcast, so DIVISOR=2 with three rows divides all three; with two values 2
  // and 4, the third row falls through to `otherwise`.
  if (values.size() == 1) return values[0];
  return r < values.size() ? values[r] : otherwise;
}

// The table rows over `coefficients` (k x p), with the statement's labels,
// divisors and test values, after the key cells that `keys` adds.
template <class Keys>
void add_rows(CombinationTable* table, const PostfitStatement& statement, const PoolVector<double>& coefficients,
              const std::vector<bool>& estimable, size_t p, Keys keys) {
  const PostfitOptions& o = statement.options;
  // The rows of `coefficients` lie one after another, p values each, in the order of
  // statement.rows, and `estimable` must have an entry for each of them.
  for (size_t r = 0; r < statement.rows.size(); ++r) {
    CombinationRow row;
    row.label = postfit_row_label(statement, r);
    // The label must already be set here, because both callers' `keys` functions copy row.label
    // into the Label cell.
    keys(row, r);
    // The span only points into `coefficients`: with p = 3, row 2 starts at element 6. The
    // caller's vector therefore has to outlive the table and must not be resized while the table
    // is in use.
    row.row = std::span<const double>(coefficients.data() + r * p, p);
    row.estimable = estimable[r];
    // The coefficients stay undivided in the table and the divisor travels beside them, so
    // whatever uses the row has to apply it, as print_joint_test does. The defaults 1 and 0 leave
    // a row unscaled and tested against zero.
    row.divisor = per_row(o.divisors, r, 1.0);
    row.test_value = per_row(o.test_values, r, 0.0);
    table->rows.push_back(std::move(row));
  }
}

void print_extras(const PostfitContext& context, const PostfitStatement& statement, const CombinationTable& table) {
  const PostfitOptions& o = statement.options;
  print_combinations(context, table, o);
  if (o.coefficients) print_coefficient_table(context.output, context.fit, table, context.parameter_names);
  // The posterior draws have no joint test: JOINT was noted as ignored.
  if (o.joint && !context.fit.bayesian) print_joint_test(context, table, o);
}

// The mean each of an LSMESTIMATE row's coefficients stands for: by
// position, or the level named before it (the members' levels, in any
// case). False after a warning when a row gives more coefficients than
// there are means, names a level the effect has not, or mixes the two.
bool row_means(const PostfitStatement& statement, const PostfitRow& row, const std::string& label,
               const LevelRows& means, std::vector<size_t>* mean_of) {
  // The row owns the half-open range [first_value, value_end) of statement.values.
  const auto given = static_cast<size_t>(row.value_end - row.first_value);
  std::vector<const PostfitString*> named(given, nullptr);
  size_t names = 0;
  // Positions and names are parallel lists for the whole statement, and a position counts in
  // statement.values, not within the row. For a row owning values 3 to 5, a name at position 4
  // lands in named[1]; names of other rows are passed over.
  for (size_t k = 0; k < statement.level_positions.size() && k < statement.level_names.size(); ++k) {
    const int32_t at = statement.level_positions[k];
    if (at < row.first_value || at >= row.value_end) continue;
    named[static_cast<size_t>(at - row.first_value)] = &statement.level_names[k];
    ++names;
  }
  if (names == 0) {
    // Fewer coefficients than means is allowed: 1 -1 over three means weights the first two and
    // leaves the third out.
    if (given > means.size()) {
      warn_postfit(kPostfitCoefficientCount, label.c_str(), static_cast<int32_t>(given),
                   static_cast<int32_t>(means.size()));
      return false;
    }
    for (size_t i = 0; i < given; ++i) mean_of->push_back(i);
    return true;
  }
  // One name in the row commits it to the named form, so a coefficient without a name is refused
  // just like an unknown level.
  for (size_t i = 0; i < given; ++i) {
    const PostfitString* name = named[i];
    size_t m = 0;
    while (name != nullptr && m < means.size() && !same_text(levels_text(means, m), *name)) ++m;
    // The search ends at means.size() when no level matches. A coefficient without a name is
    // reported with an empty level text.
    if (name == nullptr || m == means.size()) {
      warn_postfit(kPostfitLevelUnknown, label.c_str(), name != nullptr ? std::string(*name).c_str() : "",
                   means.effect.c_str());
      return false;
    }
    // A level named twice is entered twice, and the caller's sum then adds its coefficients
    // together.
    mean_of->push_back(m);
  }
  return true;
}

}  // namespace

// Tests all estimable rows of the table at once against their test values. The degrees of freedom
// shown are those joint_wald_test returns, not the number of rows passed in.
void print_joint_test(const PostfitContext& context, const CombinationTable& table, const PostfitOptions&) {
  const auto p = static_cast<size_t>(context.fit.p);
  PoolVector<double> rows(PoolAllocator<double>(context.pool));
  PoolVector<double> values(PoolAllocator<double>(context.pool));
  int32_t k = 0;
  for (const CombinationRow& r : table.rows) {
    // Skipping the row before anything is pushed keeps `rows`, `values` and k in step: k rows of p
    // coefficients and k test values.
    if (!r.estimable) continue;
    // The divisor is applied here because the table holds raw coefficients. A row 1 1 with divisor
    // 2 enters as 0.5 0.5, and its test value is compared with that divided estimate, so it is not
    // divided itself.
    for (size_t j = 0; j < p; ++j) rows.push_back(r.row[j] / r.divisor);
    values.push_back(r.test_value);
    ++k;
  }
  const JointWald wald = joint_wald_test(context.fit, rows, k, values, context.pool);
  // A lost statistic gets a message, but the table is still printed.
  if (wald.lost) write_postfit_message(kPostfitNotComputed, table.keyword, "the joint test");
  ReportTable out;
  out.template_name = "Quor.Tolma.JointTest";
  out.name = "JointTest";
  out.label = "Chi-Square Test for " + table.title;
  out.columns = {{"NumDF", "Num DF", kColumnDegrees}, {"ChiSq", "Chi-Square", kColumnNumeric},
                 {"ProbChiSq", "Pr > ChiSq", kColumnNumeric, CellStyle::kPValue}};
  // With zero degrees of freedom there is nothing to test: Num DF shows 0 and the other two cells
  // take kNotComputed.
  out.rows.push_back({number_cell(wald.df), number_cell(wald.df > 0 ? wald.chi_square : kNotComputed),
                      number_cell(wald.df > 0 ? wald.p_value : kNotComputed)});
  print_report_table(context.output, std::move(out));
}

void run_estimate_statement(const PostfitContext& context, const PostfitStatement& statement) {
  const auto k = static_cast<int32_t>(statement.rows.size());
  const auto p = static_cast<size_t>(context.fit.p);
  // The label below reads rows[0], so a statement without rows has to leave first.
  if (k == 0) return;
  PoolVector<double> coefficients(static_cast<size_t>(k) * p, PoolAllocator<double>(context.pool));
  PoolVector<int32_t> not_estimable(static_cast<size_t>(k), PoolAllocator<int32_t>(context.pool));
  // Messages name the statement by its first row's label.
  const std::string first_label =
      statement.rows[0].label.empty() ? "ESTIMATE" : "ESTIMATE '" + std::string(statement.rows[0].label) + "'";
  // `terms` only borrows the statement's arrays and first_label, which all stay alive through the
  // call. The row ends count effects: ends 2 and 3 give row 0 the effects 0 and 1, and row 1 the
  // effect 2.
  const PostfitTerms terms{static_cast<int32_t>(statement.effects.size()),
                           k,
                           statement.effects.data(),
                           statement.value_ends.data(),
                           statement.values.data(),
                           statement.row_ends.data(),
                           first_label.c_str(),
                           statement.options.singular};
  if (context.access.term_rows(context.access.context, &terms, coefficients.data(), not_estimable.data()) != 0) {
    ++postfit_warning_count();  // the procedure named the effect
    return;
  }
  // The procedure flags rows that are not estimable, while the table wants the opposite sense, so
  // a flag of 0 becomes true.
  std::vector<bool> estimable;
  for (int32_t flag : not_estimable) estimable.push_back(flag == 0);
  CombinationTable table;
  table.template_name = "Quor.Tolma.Estimates";
  table.name = "Estimates";
  table.title = "Estimate";
  table.keyword = "ESTIMATE";
  table.key_columns = {{"Label", "Label", kColumnCharacter}};
  add_rows(&table, statement, coefficients, estimable, p,
           [](CombinationRow& row, size_t) { row.keys.push_back(text_cell(row.label)); });
  print_extras(context, statement, table);
}

void run_lsmestimate_statement(const PostfitContext& context, const PostfitStatement& statement) {
  if (statement.effects.empty()) return;
  LevelRows means(context.pool);
  if (!collect_level_rows(context.access, context.fit, statement.effects[0], false, nullptr, &means)) return;
  const auto p = static_cast<size_t>(context.fit.p);
  const size_t k = statement.rows.size();
  PoolVector<double> coefficients(k * p, PoolAllocator<double>(context.pool));
  // Each row's sum of coefficients, its weight on the intercept that every mean contains: 1 -1
  // gives 0, a pure difference, while 0.5 0.5 gives 1. The estimability check needs it beside the
  // p coefficients.
  std::vector<double> intercepts(k, 0.0);
  std::vector<bool> estimable(k, true);
  for (size_t r = 0; r < k; ++r) {
    const PostfitRow& row = statement.rows[r];
    std::vector<size_t> mean_of;
    // One bad row gives up the whole statement, so no partial table is printed.
    if (!row_means(statement, row, postfit_row_label(statement, r), means, &mean_of)) return;
    // L = sum_i c_i L_m(i) over the means the coefficients stand for.
    for (size_t i = 0; i < mean_of.size(); ++i) {
      const double c = statement.values[static_cast<size_t>(row.first_value) + i];
      // A zero coefficient is skipped before the completeness test, so a mean the row does not use
      // cannot make the row non-estimable.
      if (c == 0) continue;
      if (!means.complete[mean_of[i]]) estimable[r] = false;
      intercepts[r] += c;
      for (size_t j = 0; j < p; ++j) coefficients[r * p + j] += c * means.row(mean_of[i])[j];
    }
  }
  const std::vector<bool> checked = mean_combinations_estimable(context.access, context.fit, coefficients, intercepts,
                                                                statement.options.singular, context.pool);
  // Both conditions must hold: every mean used is complete, and the combination as a whole passes
  // the check.
  for (size_t r = 0; r < k; ++r) estimable[r] = estimable[r] && checked[r];
  CombinationTable table;
  table.template_name = "Quor.Tolma.LSMEstimates";
  table.name = "LSMEstimates";
  table.title = "Least Squares Means Estimates";
  table.keyword = "LSMESTIMATE";
  table.key_columns = {{"Effect", "Effect", kColumnCharacter}, {"Label", "Label", kColumnCharacter}};
  add_rows(&table, statement, coefficients, estimable, p, [&](CombinationRow& row, size_t) {
    row.keys.push_back(text_cell(means.effect));
    row.keys.push_back(text_cell(row.label));
  });
  print_extras(context, statement, table);
}

}  // namespace rt
