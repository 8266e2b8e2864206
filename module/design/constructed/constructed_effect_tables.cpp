/*
 * Turns the finished entries of a design into host tables. write_constructed_effect_tables opens
 * one outer group if some entry asks for details, and write_effect_group then opens a group per
 * primary entry and picks the writers by the entry's kind. The level and scaling tables keep a
 * fixed order: create the table, bind columns to storage, end the columns, open an instance, emit
 * rows, close the instance. Emitting takes the values from the bound storage, so that storage must
 * outlive the last row. The writers read the spec pointer that belongs to the entry's kind without
 * testing it.
 */
#include "design/constructed/constructed_effect_tables.h"

#include <algorithm>
#include <cstring>

#include "design/constructed/constructed_records.h"
#include "design/constructed/detail_table_protocol.h"
#include "design/description/design_model.h"
#include "design/design_memory.h"
#include "host/host_entries.h"
#include "host/message_catalogues.h"

namespace {

// The Values text of a level table: at most this many characters; a text
// cut short ends with the delimiter and "...".
constexpr int32_t kValuesBuffer = 253;
// A first label of exactly this length fills the whole buffer; with a longer one join_labels gives
// no text at all.
constexpr int32_t kLongestFirstLabel = 253;
constexpr char kEllipsis[] = "...";
constexpr int32_t kEllipsisLength = 3;
// Caps the WD value given to the table, not the column: a joined text of 120 characters gets a
// column of width 120 and a WD of 50.
constexpr int32_t kWidestValuesDisplay = 50;

// Uses the display name, so a title shows the statement's effect name even where the entry is one
// of several parts or terms.
TextObject* effect_message(int32_t number, const ConstructedEffectEntry& e) {
  return host_text_from_message(kCatalogueConstructedTables, number, e.display_length, e.display_name);
}

// A null variable gives an empty text, so the fact row still appears with its label.
TextObject* variable_name_text(const VariableEntry* v) {
  return host_text_from_format("%*v", 3, v != nullptr ? v->name_length : 0, v != nullptr ? v->name : "");
}

void write_polynomial_details(HostObject* group, const ConstructedEffectEntry& e) {
  const PolynomialSpec& spec = *e.polynomial;
  TextObject* title = effect_message(kTextPolynomialTitle, e);
  HostObject* facts = create_fact_table(group, "Quor.KORVELANT.PolynomialDetails", "PolynomialDetails", title,
                                        table_text(kTextPolynomialDescription));
  add_fact(facts, table_text(kTextPolynomialVariables), spec.variable_count);
  add_fact(facts, table_text(kTextPolynomialDegree), spec.degree);
  // The row appears when the two degrees differ; a table without it means that they are equal.
  if (spec.max_variable_degree != spec.degree)
    add_fact(facts, table_text(kTextPolynomialMaxDegree), spec.max_variable_degree);
  add_fact(facts, table_text(kTextPolynomialTerms), spec.term_count);
  if (spec.standardize != kStandardizeNone) {
    // Both texts are found by offset, so the message numbers must run in the same order as the
    // standardization constants: kStandardizeMoments gives 956, and a method one higher gives 957.
    add_fact(facts, table_text(kTextStandardizeMethod),
             table_text(kTextMethodMoments + spec.standardize_method - kStandardizeMoments));
    add_fact(facts, table_text(kTextStandardization),
             table_text(kTextCenter + spec.standardize - kStandardizeCenter));
  }
  release_detail_object(facts);
}

void write_lag_facts(HostObject* group, const DesignModel* design, const ConstructedEffectEntry& e) {
  const LagSpec& lag = *e.lag;
  HostObject* facts = create_fact_table(group, "Quor.KORVELANT.LagInfo", "LagInfo", effect_message(kTextLagTitle, e),
                                        table_text(kTextLagFactsDescription));
  add_fact(facts, table_text(kTextLagCount), lag.lag_count);
  add_fact(facts, table_text(kTextPeriodVariable), variable_name_text(design->classes[lag.period_class].variable));
  add_fact(facts, table_text(kTextLaggedVariable), variable_name_text(design->classes[lag.lagged_class].variable));
  // The value -1 marks a LAG without a design role; 0 would be a valid index into the numeric
  // variables.
  if (lag.role_variable != -1)
    add_fact(facts, table_text(kTextRoleVariable), variable_name_text(design->continuous[lag.role_variable].variable));
  for (int32_t i = 0; i < lag.within_count; ++i) {
    // One WITHIN variable gets the plain label; several are numbered from 1.
    TextObject* label = lag.within_count == 1
                            ? table_text(kTextWithinVariable)
                            : host_text_from_message(kCatalogueConstructedTables, kTextNumberedWithin, i + 1);
    add_fact(facts, label, variable_name_text(design->classes[lag.within_classes[i]].variable));
  }
  release_detail_object(facts);
}

// The column labels joined by the delimiter into `buffer`; a label that no
// longer fits ends the text with the delimiter and "..." (room for which is
// always kept). Returns the text's length.
int32_t join_labels(const ConstructedEffectEntry& e, char* buffer) {
  // The column count is tested first, since label_lengths[0] exists only when there is a column. A
  // result of 0 makes the caller leave out the Values column.
  if (e.column_count == 0 || e.labels == nullptr || e.label_lengths[0] > kLongestFirstLabel) return 0;
  int32_t n = 0;
  auto put = [&](int32_t k) {
    if (e.label_lengths[k] > 0) std::memcpy(buffer + n, e.labels[k], static_cast<size_t>(e.label_lengths[k]));
    n += e.label_lengths[k];
  };
  put(0);
  for (int32_t k = 1; k < e.column_count; ++k) {
    const int32_t room = kValuesBuffer - n;
    // A label is taken when it and its delimiter leave at least one character free. With n = 100
    // the room is 153: a label of 151 is added and n becomes 252, while one of 152 ends the text
    // as the delimiter and "..." at length 104.
    if (e.label_lengths[k] >= room - 1) {
      // Steps back when the ending would not fit, overwriting the tail of the last label. From n =
      // 252 it goes to 249, puts the delimiter there and the dots at 250 to 252, which fills the
      // buffer exactly.
      n = std::min(n, kValuesBuffer - 1 - kEllipsisLength);
      buffer[n++] = e.details_delimiter;
      std::memcpy(buffer + n, kEllipsis, kEllipsisLength);
      return n + kEllipsisLength;
    }
    buffer[n++] = e.details_delimiter;
    put(k);
  }
  return n;
}

void write_level_info(HostObject* group, const ConstructedEffectEntry& e) {
  const bool multimember = e.kind == kKindMultimember;
  char values[kValuesBuffer];
  // Joined before the columns are bound, because the length g sets the width of the Values column.
  const int32_t g = join_labels(e, values);
  TextObject* title = effect_message(multimember ? kTextMultimemberTitle : kTextCollectionTitle, e);
  HostObject* table = create_detail_table(group, multimember ? "MMLevelInfo" : "CollectionLevelInfo",
                                          table_text(kTextLevelsDescription), title);
  int32_t levels = e.column_count;
  ColumnArguments().kind(kColumnInteger).name("Levels").bind(table, &levels);
  if (g > 0) ColumnArguments().kind(kColumnCharacter).name("Values").width(g).bind(table, values);
  set_table_dynamic(table, "WD", std::min(g, kWidestValuesDisplay));
  end_detail_columns(table);
  HostObject* instance = open_detail_instance(group, table, title, "Quor.KORVELANT.LevelInfo");
  emit_detail_row(table);
  close_detail_instance(group, table, instance);
}

void write_effect_group(HostObject* info, const DesignModel* design, const ConstructedEffectEntry& e) {
  TextObject* name = host_text_from_format("%*s", 3, e.display_length, e.display_name);
  HostObject* group = open_detail_group(info, name, 1, nullptr);
  switch (e.kind) {
    case kKindSpline: {
      write_spline_knots_table(group, design, e);
      // The basis table gets a group of its own inside the effect's group, and that inner group is
      // released first.
      HostObject* basis = open_detail_group(group, literal_text("BasisDetails"), 0, table_text(kTextBasisGroup));
      if (e.spline->basis == kBasisBspline)
        write_bspline_details_table(basis, design, e);
      else
        write_tpf_details_table(basis, design, e);
      release_detail_object(basis);
      break;
    }
    case kKindPolynomial:
      write_polynomial_details(group, e);
      write_polynomial_scaling_table(group, design, e);
      break;
    case kKindLag:
      write_lag_facts(group, design, e);
      // build_lag sets this form from a flag of the statement, so an effect gets one of the two
      // tables and not both.
      if (e.lag->design_table_form != 0)
        write_lag_design_levels_table(group, e, design);
      else
        write_lag_design_table(group, e, design);
      break;
    case kKindMultimember:
    case kKindCollection: write_level_info(group, e); break;
    default: break;
  }
  release_detail_object(group);
}

}  // namespace

void write_constructed_effect_tables(HostObject* parent, DesignModel* design) {
  // Searched beforehand so that no empty outer group is opened when there is nothing to show.
  bool any = false;
  for (int32_t i = 0; i < design->entry_count; ++i) any = any || design->entries[i].details != 0;
  if (!any) return;
  HostObject* info =
      open_detail_group(parent, literal_text("ConstructedEffectInfo"), 0, table_text(kTextConstructedGroup));
  for (int32_t i = 0; i < design->entry_count; ++i) {
    const ConstructedEffectEntry& e = design->entries[i];
    // A statement can yield several entries; taking the primary one gives a single group per
    // statement.
    if (e.is_primary != 0 && e.details != 0) write_effect_group(info, design, e);
  }
  release_detail_object(info);
}

void write_polynomial_scaling_table(HostObject* group, const DesignModel* design, const ConstructedEffectEntry& e) {
  const PolynomialSpec& spec = *e.polynomial;
  if (spec.standardize == kStandardizeNone) return;
  const int32_t method = spec.standardize_method;
  // The range method has no moment sums, so s stays null and the columns that need sums are not
  // bound.
  const StandardizationSums* s =
      method == kStandardizeRange ? nullptr : design->standardization[method - kStandardizeMoments];
  const bool moments = s != nullptr;
  // Starts at 1 so that the name column and its buffer have a width even if no variable has a
  // name.
  int32_t widest = 1;
  for (int32_t j = 0; j < spec.variable_count; ++j) {
    const VariableEntry* v = design->continuous[e.numeric_indices[j]].variable;
    if (v != nullptr) widest = std::max<int32_t>(widest, v->name_length);
  }
  // One row buffer serves all variables: the columns are bound to its fields once, and each pass
  // of the loop below overwrites them before emitting.
  struct Row {
    double minimum, maximum, observations, frequencies, weights, sum, sum_of_squares, center, scale;
  } row{};
  char* name = allocate_array<char>(design_global_pool(), widest);
  TextObject* title = effect_message(kTextScalingTitle, e);
  HostObject* table = create_detail_table(group, "PolynomialScaling", table_text(kTextScalingDescription), title);
  ColumnArguments().kind(kColumnCharacter).name("Variable").width(widest).bind(table, name);
  ColumnArguments().kind(kColumnNumeric).name("Minimum").bind(table, &row.minimum);
  ColumnArguments().kind(kColumnNumeric).name("Maximum").bind(table, &row.maximum);
  if (moments) {
    ColumnArguments().kind(kColumnNumeric).name("nObs").bind(table, &row.observations);
    ColumnArguments().kind(kColumnNumeric).name("SumFreqs").bind(table, &row.frequencies);
    if (method == kStandardizeWeightedMoments)
      ColumnArguments().kind(kColumnNumeric).name("SumWeights").bind(table, &row.weights);
    // The plain sum is shown only with centres and the sum of squares only with scales, so the
    // columns match the standardization asked for.
    if (spec.centers != nullptr) ColumnArguments().kind(kColumnNumeric).name("Sum").bind(table, &row.sum);
    if (spec.scales != nullptr) ColumnArguments().kind(kColumnNumeric).name("SumSq").bind(table, &row.sum_of_squares);
  }
  if (spec.centers != nullptr) ColumnArguments().kind(kColumnNumeric).name("Center").bind(table, &row.center);
  if (spec.scales != nullptr) ColumnArguments().kind(kColumnNumeric).name("Scale").bind(table, &row.scale);
  end_detail_columns(table);
  HostObject* instance = open_detail_instance(group, table, title, "Quor.KORVELANT.PolynomialScaling");
  for (int32_t j = 0; j < spec.variable_count; ++j) {
    // Two numberings meet here: index is the variable's place in the whole design and selects the
    // sums, while j is its place in this effect and selects the centre and scale.
    const int32_t index = e.numeric_indices[j];
    const ClassVariable& v = design->continuous[index];
    // Blanks out the name of the row before, which may have been longer; the text has no
    // terminating zero.
    std::memset(name, ' ', static_cast<size_t>(widest));
    if (v.variable != nullptr) std::memcpy(name, v.variable->name, static_cast<size_t>(v.variable->name_length));
    // The data pass keeps the range as midpoint and half range: 5 and 3 give a minimum of 2 and a
    // maximum of 8.
    row.minimum = v.midpoint - v.half_range;
    row.maximum = v.midpoint + v.half_range;
    if (moments) {
      // The sums are of deviations from the midpoint m: the plain sums are
      // W m + S1 and m (2 S1 + m W) + S2.
      const double m = v.midpoint;
      row.observations = s->observation_count;
      row.frequencies = s->frequency_sum;
      row.weights = s->weight_sum;
      // For the values 1, 2 and 5 with weight 1 and midpoint 3, W is 3, S1 is -1 and S2 is 9. The
      // sum is 3 * 3 - 1 = 8 and the sum of squares 3 * (-2 + 9) + 9 = 30.
      row.sum = s->weight_sum * m + s->deviation_sums[index];
      row.sum_of_squares = m * (2 * s->deviation_sums[index] + m * s->weight_sum) + s->squared_deviation_sums[index];
    }
    if (spec.centers != nullptr) row.center = spec.centers[j];
    if (spec.scales != nullptr) row.scale = spec.scales[j];
    emit_detail_row(table);
  }
  close_detail_instance(group, table, instance);
  // Freed only after the instance is closed, since the Variable column is bound to this buffer.
  pool_free(design_global_pool(), name);
}
