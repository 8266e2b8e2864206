// The tables of a frailty fit: the global tests, CovParms, the Type 3
// tests with a row for the random effect, and the solution for the
// frailties.
//
// Every test is the Wald statistic b_S' A_SS^-1 b_S over the pivots S of a
// block A of the covariance that are not singular (kept at 0 and above: a
// slightly negative value is rounding), with its second, effective degrees
// of freedom trace(A_SS^-1 B_SS) for the sandwich block B of the same rows:
// sum_ij (A_SS^-1)_ij B_ij over S. The fixed effects' tests sweep a
// bordered matrix [A, b; b', 0], whose corner becomes minus the statistic;
// the global test and the frailties' row, of order up to p + q, invert A on
// the dense engine instead, whose Cholesky factor marks the pivots the
// sweep would refuse (at most their diagonal element times the tolerance).
#include <cassert>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "dataprep/group_arrays.h"
#include "design/description/design_model.h"
#include "design/hypotheses/hypothesis_matrix.h"
#include "distributions.h"
#include "extmodels/frailty_fit.h"
#include "frontend/ground/output_rows.h"
#include "frontend/ground/table_definition.h"
#include "host/host_entries.h"
#include "host/message_catalogues.h"
#include "host/pools.h"
#include "host/table_instance.h"
#include "inference/effect_tests.h"
#include "inference/inference_messages.h"
#include "missing_values.h"
#include "numeric/dense_engine.h"
#include "numeric/packed_kernels.h"
#include "packed_index.h"

namespace {

constexpr int32_t kLabelCovParms = 765;      // catalogue 0
constexpr int32_t kLabelSolution = 766;
constexpr int32_t kLabelEstimate = 767;
constexpr int32_t kLabelExpEstimate = 770;
constexpr int32_t kMessageLowerLabel = 768;  // (confidence)
constexpr int32_t kMessageUpperLabel = 769;
constexpr int32_t kMessageExpLowerLabel = 771;
constexpr int32_t kMessageExpUpperLabel = 772;
// exp is taken only below this argument; above it the value is missing.
constexpr double kLargestExpArgument = 709.782712893384;
// What the frailty tests' work is called when it cannot be allocated.
constexpr const char* kFrailtyTestsWork = "the frailty tests' matrix";
// Decimals of a numeric level with a format of none.
constexpr int32_t kUnformattedDecimals = 99;

double missing() { return make_missing_value(kMissingOrdinary); }
double guarded_exp(double x) { return x < kLargestExpArgument ? std::exp(x) : missing(); }

// A Wald statistic at 0 and above; a missing one stays missing.
double clamped(double chi_square) { return is_missing(chi_square) ? chi_square : std::max(0.0, chi_square); }

// trace(A_SS^-1 B_SS): the swept block of `swept` (packed, the pivots at
// `pivots[k]` marked '1' in `status`) against `second` (packed over the
// same pivots, at `second_index[k]`).
double effective_df(const double* swept, const char* status, const int32_t* pivots, int32_t count,
                    const double* second, const int32_t* second_index) {
  double sum = 0;
  for (int32_t a = 0; a < count; ++a) {
    if (status[pivots[a]] != '1') continue;
    for (int32_t b = 0; b <= a; ++b) {
      if (status[pivots[b]] != '1') continue;
      const double product = swept[packed_symmetric_index(pivots[a], pivots[b])] *
                             second[packed_symmetric_index(second_index[a], second_index[b])];
      sum += a == b ? product : 2 * product;
    }
  }
  return sum;
}

// A bordered matrix of order r + 1 from `count` rows and columns of the
// packed matrix `block` (order n) starting at `first`, bordered by the
// values at `values`, swept over every pivot with its diagonal times
// `relative` as tolerance. Returns the Wald result; `work` holds the swept
// matrix and its status.
WaldResult sweep_block(const double* block, int32_t first, int32_t count, const double* values, double relative,
                       const WaldWork& work) {
  assert(first >= 0 && count >= 0);
  for (int32_t i = 0; i < count; ++i) {
    for (int32_t j = 0; j <= i; ++j) work.bordered[packed_index(i, j)] = block[packed_index(first + i, first + j)];
    work.bordered[packed_index(count, i)] = values[i];
    work.pivots[i] = i;
    work.tolerances[i] = block[packed_diagonal_index(first + i)] * relative;
  }
  work.bordered[packed_diagonal_index(count)] = 0.0;
  return sweep_wald_statistic(work.bordered, count + 1, work.pivots, work.tolerances, count, work.status);
}

// sum_ab M_ab S_ab over the pivots a, b marked '1' in `marks`: M packed of
// order `count`, S the rows and columns from `first` of the packed `second`.
double marked_trace(const double* m, const char* marks, int32_t count, const double* second, int32_t first) {
  double sum = 0;
  for (int32_t a = 0; a < count; ++a) {
    if (marks[a] != '1') continue;
    for (int32_t b = 0; b <= a; ++b) {
      if (marks[b] != '1') continue;
      const double product = m[packed_index(a, b)] * second[packed_index(first + a, first + b)];
      sum += a == b ? product : 2 * product;
    }
  }
  return sum;
}

}  // namespace

BlockWald block_wald_test(const double* block, int32_t first, int32_t count, const double* values, double relative,
                          const double* second, FrailtyWork* engine_work, const WaldWork& work) {
  assert(first >= 0 && count >= 0);
  double* inverse = work.bordered;
  bool negative_variance = false;
  for (int32_t i = 0; i < count; ++i) {
    for (int32_t j = 0; j <= i; ++j) inverse[packed_index(i, j)] = block[packed_index(first + i, first + j)];
    negative_variance = negative_variance || inverse[packed_diagonal_index(i)] < 0;
  }
  // A negative variance, or a block the factor refuses as not positive
  // semidefinite, is swept: the sweep steps over pivots the factor cannot.
  if (negative_variance || count == 0 ||
      invert_packed_marking_below(count, inverse, relative, inverse, nullptr, engine_work) != kDenseSuccess) {
    const WaldResult wald = sweep_block(block, first, count, values, relative, work);
    return {wald, marked_trace(work.bordered, work.status, count, second, first)};
  }
  const char* marks = engine_work->singular_marks;
  double statistic = 0;
  int32_t usable = 0;
  for (int32_t a = 0; a < count; ++a) {
    if (marks[a] != '1') continue;
    ++usable;
    for (int32_t b = 0; b <= a; ++b) {
      if (marks[b] != '1') continue;
      const double product = inverse[packed_index(a, b)] * values[a] * values[b];
      statistic += a == b ? product : 2 * product;
    }
  }
  const double df2 = marked_trace(inverse, marks, count, second, first);
  if (usable == 0) return {{missing(), 0.0, missing()}, df2};
  return {{statistic, static_cast<double>(usable), chi2_upper_tail(statistic, usable)}, df2};
}

namespace {

void release_swept_block(StepLedger* ledger, const WaldWork& work) {
  for (void* block : {static_cast<void*>(work.bordered), static_cast<void*>(work.status),
                      static_cast<void*>(work.pivots), static_cast<void*>(work.tolerances)})
    if (block != nullptr) pool_free(ledger->group_pool, block);
}

// The random effect's row of the Type 3 table: the frailties' block of the
// covariance and of the sandwich.
void emit_random_effect_row(OutputSetup* output, const RandomEffectSpec* spec, double relative,
                            FrailtyWork* engine_work, const WaldWork& work) {
  const int32_t p = spec->fixed_count, q = spec->frailty_count;
  // The frailties follow the fixed effects in the fit's parameters.
  assert(spec->param_total == p + q);
  ResultRow* row = output->result_row;
  const BlockWald test =
      low_rank_factored(engine_work)
          ? low_rank_frailty_wald(spec, engine_work)
          : block_wald_test(spec->inverse_hessian, p, q, spec->parameters + p, relative, spec->sandwich, engine_work, work);
  const WaldResult& wald = test.wald;
  const double df2 = test.df2;
  const ModelEffect& effect = spec->random_design->effects[0];
  std::memset(row->default_text, ' ', kResultTextWidth);
  const size_t length = std::strlen(effect.name);
  std::memcpy(row->default_text, effect.name, std::min<size_t>(length, kResultTextWidth));
  std::memset(row->label_text, ' ', kResultTextWidth);
  row->chi_square = clamped(wald.chi_square);
  row->df = missing();
  row->p_value = missing();
  row->estimate = df2 > 0 ? df2 : missing();
  row->std_error = df2 > 0 ? chi2_upper_tail_real(row->chi_square, df2) : missing();
  emit_table_row(output->type3_table);
}

void fill_effect_statistics(ResultRow* row, const WaldResult& wald, double df2) {
  row->df = wald.df;
  row->chi_square = wald.df > 0 ? clamped(wald.chi_square) : missing();
  row->p_value = wald.df > 0 ? chi2_upper_tail(row->chi_square, static_cast<int32_t>(wald.df)) : missing();
  row->estimate = df2 > 0 ? df2 : missing();
  row->std_error = df2 > 0 && wald.df > 0 ? chi2_upper_tail_real(row->chi_square, df2) : missing();
}

// The Type 3 table: one row per model effect by `effect_row`, then the
// random effect's.
template <class EffectRow>
void print_type3_table(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data, FitState* fit, OutputSetup* output, double random_relative, EffectRow effect_row) {
  RandomEffectSpec* spec = settings->random_spec;
  WaldWork block{};
  WaldWork wald{};
  if (!make_wald_work(ledger, spec->frailty_count, kFrailtyTestsWork, &block) || !make_wald_work(ledger, data, &wald)) return;
  HostObject* table = output->type3_table;
  HostObject* instance = open_table_instance(output->output_manager, table, "Quor.Tolma.Type3AnalysisR");
  emit_wald_effect_rows(design, fit, output, table, [&](int32_t e) { effect_row(e, wald); });
  emit_random_effect_row(output, spec, random_relative, fit->frailty_work, block);
  end_table_rows(table, kKeyEndRows291);
  close_table_instance(output->output_manager, instance);
  release_swept_block(ledger, block);
}

}  // namespace

void print_frailty_global_tests(ProcedureState* state) {
  RandomEffectSpec* spec = state->settings.random_spec;
  const int32_t n = spec->param_total;
  WaldWork block{};
  if (!make_wald_work(&state->ledger, n, kFrailtyTestsWork, &block)) return;
  const BlockWald test = low_rank_factored(state->fit.frailty_work)
                             ? low_rank_global_wald(spec, state->fit.frailty_work)
                             : block_wald_test(spec->inverse_hessian, 0, n, spec->parameters, state->settings.singular,
                                               spec->sandwich, state->fit.frailty_work, block);
  const WaldResult& wald = test.wald;
  const double df2 = test.df2;
  // The partial likelihood at 0 and at the estimates: under LOGNORMAL the
  // penalty taken back out of the minimised objective.
  std::fill_n(spec->gradient, n, 0.0);
  double null_loglik = 0, loglik = 0;
  state->fit.loglik_random(state, spec->gradient, &null_loglik, nullptr, nullptr);
  if (spec->distribution == kFrailtyGamma) {
    state->fit.loglik_random(state, spec->parameters, &loglik, nullptr, nullptr);
  } else {
    double ss = 0;
    for (int32_t i = 0; i < spec->frailty_count; ++i) ss += spec->parameters[spec->fixed_count + i] * spec->parameters[spec->fixed_count + i];
    loglik = 0.5 / spec->theta_estimate * ss - spec->objective;
  }
  FitStatisticsRow* row = state->output.fit_statistics_row;
  HostObject* table = state->output.global_tests_table;
  HostObject* instance = open_table_instance(state->output.output_manager, table, "Quor.Tolma.GlobalTestsR");
  row->df2 = df2;
  const struct {
    int32_t message;
    double chi_square;
  } rows[] = {{kMessageLikelihoodRatio, 2 * (loglik - null_loglik)}, {kMessageWald, clamped(wald.chi_square)}};
  for (const auto& r : rows) {
    std::memset(row->text, ' ', sizeof row->text);
    host_format_message(row->text, sizeof row->text, kCatalogueProcedure, r.message);
    row->chi_square = r.chi_square;
    row->p_value = df2 > 0 && !is_missing(r.chi_square) ? chi2_upper_tail_real(r.chi_square, df2) : missing();
    emit_table_row(table);
  }
  end_table_rows(table, kKeyEndRows300);
  close_table_instance(state->output.output_manager, instance);
  release_swept_block(&state->ledger, block);
}

void print_frailty_type3(ProcedureState* state) {
  const RandomEffectSpec* spec = state->settings.random_spec;
  print_type3_table(&state->ledger, &state->settings, &state->design, &state->data, &state->fit, &state->output, state->settings.singular, [&](int32_t e, const WaldWork& work) {
    const WaldResult wald = effect_wald_test(&state->settings, &state->design, &state->data, &state->fit, spec->fixed_covariance, e, work);
    int32_t count = 0;
    for (int32_t j = 0; j < state->data.param_count; ++j)
      if (work.status[j] == '1') work.pivots[count++] = j;
    fill_effect_statistics(state->output.result_row, wald,
                           effective_df(work.bordered, work.status, work.pivots, count, spec->fixed_sandwich,
                                        work.pivots));
  });
}

void print_frailty_type3_class(ProcedureState* state) {
  const RandomEffectSpec* spec = state->settings.random_spec;
  GroupArrays arrays(&state->ledger);
  const int32_t m = state->data.param_count;
  double* second = arrays.make<double>(packed_triangle_count(m) + 1, "the frailty tests' sandwich rows");
  int32_t* order = arrays.make<int32_t>(std::max(m, 1), "the frailty tests' sandwich rows");
  if (arrays.failed()) return;
  for (int32_t k = 0; k < m; ++k) order[k] = k;
  DesignModel* hypotheses = state->fit.hypothesis_request != nullptr ? state->fit.hypothesis_request->design : nullptr;
  print_type3_table(&state->ledger, &state->settings, &state->design, &state->data, &state->fit, &state->output, 1e-12, [&](int32_t e, const WaldWork& work) {
    ResultRow* row = state->output.result_row;
    if (hypotheses == nullptr) {
      fill_effect_statistics(row, WaldResult{missing(), 0.0, missing()}, 0.0);
      return;
    }
    CoefficientRows* rows = type3_hypothesis_rows(&state->ledger, &state->settings, &state->design, &state->fit, e);
    const int32_t r = rows->row_count;
    WaldResult wald{missing(), 0.0, missing()};
    double df2 = 0;
    if (r > 0) {
      wald = rows_wald_test(&state->settings, &state->data, &state->fit, spec->fixed_covariance, rows, work);
      std::fill_n(second, packed_triangle_count(r), 0.0);
      quadratic_form(m, spec->fixed_sandwich, rows->rows, r, second, state->fit.host_sweep_work, 0);
      df2 = effective_df(work.bordered, work.status, order, r, second, order);
    }
    fill_effect_statistics(row, wald, df2);
    free_coefficient_rows(state->ledger.group_pool, rows);
  });
  pool_free(state->ledger.group_pool, second);
  pool_free(state->ledger.group_pool, order);
}

void print_covariance_parameters(StepSettings* settings, OutputSetup* output) {
  RandomEffectSpec* spec = settings->random_spec;
  const ModelEffect& effect = spec->random_design->effects[0];
  const int32_t name_length = static_cast<int32_t>(std::strlen(effect.name));
  HostObject* table = nullptr;
  create_table_object(output, &table, "CovParms", catalogue_label(kLabelCovParms));
  add_table_column(table, ColumnSpec{kColumnCharacter, "CovParm", effect.name, nullptr, std::max(name_length, 1)});
  add_table_column(table, ColumnSpec{kColumnNumeric, "Estimate", &spec->theta_estimate});
  const bool lognormal = spec->distribution == kFrailtyLognormal;
  if (lognormal) add_table_column(table, ColumnSpec{kColumnNumeric, "StdErr", &spec->theta_stderr});
  end_table_columns(table);
  HostObject* instance =
      lognormal ? open_table_instance(output->output_manager, table, "Quor.Tolma.CovParms",
                                      {text_dynamic("method", spec->ml != 0 ? "MLE" : "REML")})
                : open_table_instance(output->output_manager, table, "Quor.Tolma.CovParms");
  emit_table_row(table);
  end_table_rows(table, kKeyEndRows291);
  close_table_instance(output->output_manager, instance);
}

void print_frailty_solution(ProcedureState* state) {
  RandomEffectSpec* spec = state->settings.random_spec;
  const int32_t p = spec->fixed_count;
  const ClassVariable& c = spec->group_design->classes[spec->random_class];
  const VariableEntry* v = c.variable;
  const bool character = v->type == kVariableCharacter;
  const double confidence = (1 - spec->alpha) * 100;
  const double z = normal_quantile(1 - spec->alpha / 2);
  // The level field: the raw number, or the raw text in a field of the
  // variable's own length, however long.
  double level_number = 0;
  char* level_text = nullptr;
  if (character) {
    level_text = static_cast<char*>(pool_alloc(state->ledger.work_pool, step_allocation_size(v->length, 1), kPoolPlain));
    if (level_text == nullptr) end_step_without_memory("the levels of SolutionR");
  }
  struct Values {
    double estimate, std_error, z_value, p_z, lower, upper, exp_estimate, exp_lower, exp_upper;
  } values{};
  HostObject* table = nullptr;
  create_table_object(&state->output, &table, "SolutionR", catalogue_label(kLabelSolution));
  char* effect_name = state->output.row_text;
  std::memset(effect_name, ' ', kResultTextWidth);
  const int32_t name_length = std::min<int32_t>(v->name_length, kResultTextWidth);
  std::memcpy(effect_name, v->name, static_cast<size_t>(name_length));
  add_table_column(table, ColumnSpec{kColumnCharacter, "Effect", effect_name, nullptr, name_length});
  char name[kMaxVariableNameLength + 1] = {};
  std::memcpy(name, v->name, static_cast<size_t>(std::min<int32_t>(v->name_length, kMaxVariableNameLength)));
  ColumnSpec level{character ? kColumnCharacter : kColumnNumeric, name,
                   character ? static_cast<void*>(level_text) : static_cast<void*>(&level_number),
                   literal_label(name)};
  level.column_template = "GenericValue";
  if (character) {
    level.width = v->length;
    level.time_format_code = v->formatted_width;
  } else {
    level.format_code = v->format_decimals != 0 ? v->format_decimals : kUnformattedDecimals;
    level.time_format_code = v->formatted_width;
  }
  add_table_column(table, level);
  add_table_column(table, ColumnSpec{kColumnNumeric, "Estimate", &values.estimate, catalogue_label(kLabelEstimate)});
  add_table_column(table, ColumnSpec{kColumnNumeric, "StdErr", &values.std_error});
  if (spec->solution_z_tests) {
    add_table_column(table, ColumnSpec{kColumnNumeric, "zValue", &values.z_value});
    add_table_column(table, ColumnSpec{kColumnNumeric, "Probz", &values.p_z});
  }
  auto limit_label = [&](int32_t message) { return host_text_from_message(kCatalogueProcedure, message, confidence); };
  add_table_column(table, ColumnSpec{kColumnNumeric, "Lower", &values.lower, limit_label(kMessageLowerLabel)});
  add_table_column(table, ColumnSpec{kColumnNumeric, "Upper", &values.upper, limit_label(kMessageUpperLabel)});
  add_table_column(table,
                   ColumnSpec{kColumnNumeric, "ExpEstimate", &values.exp_estimate, catalogue_label(kLabelExpEstimate)});
  add_table_column(table, ColumnSpec{kColumnNumeric, "ExpLower", &values.exp_lower, limit_label(kMessageExpLowerLabel)});
  add_table_column(table, ColumnSpec{kColumnNumeric, "ExpUpper", &values.exp_upper, limit_label(kMessageExpUpperLabel)});
  end_table_columns(table);
  HostObject* instance = open_table_instance(state->output.output_manager, table, "Quor.Tolma.SolutionR",
                                             {double_dynamic("Confidence", confidence)});
  for (int32_t level_index = 0; level_index < c.level_count; ++level_index) {
    const int32_t f = spec->level_frailty_index[level_index];
    if (f < 0) continue;
    const LevelRawValue& raw = c.raw_values[level_index];
    if (character) {
      std::memset(level_text, ' ', static_cast<size_t>(v->length));
      std::memcpy(level_text, raw.text, static_cast<size_t>(std::clamp<int32_t>(raw.length, 0, v->length)));
    } else {
      level_number = raw.number;
    }
    values = Values{};
    values.estimate = spec->parameters[p + f];
    values.exp_estimate = guarded_exp(values.estimate);
    const double variance = low_rank_factored(state->fit.frailty_work)
                                ? low_rank_frailty_variance(state->fit.frailty_work, f)
                                : spec->inverse_hessian[packed_diagonal_index(p + f)];
    // A variance at most the smallest has no standard error.
    if (variance > kSmallestVariance) {
      const double s = std::sqrt(variance);
      values.std_error = s;
      values.z_value = values.estimate / s;
      values.p_z = chi2_upper_tail(values.z_value * values.z_value, 1);
      values.lower = values.estimate - z * s;
      values.upper = values.estimate + z * s;
      values.exp_lower = guarded_exp(values.lower);
      values.exp_upper = guarded_exp(values.upper);
    } else {
      values.std_error = values.z_value = values.p_z = values.lower = values.upper = missing();
      values.exp_lower = values.exp_upper = missing();
    }
    emit_table_row(table);
  }
  end_table_rows(table, kKeyEndRows291);
  close_table_instance(state->output.output_manager, instance);
  if (level_text != nullptr) pool_free(state->ledger.work_pool, level_text);
}
