// The SPLINE detail tables: the knots of every variable at every scale,
// and per variable the basis columns (the knots each B-spline rests on, or
// the power and break knot of each truncated-power column).
//
// The parts of a split effect follow its first entry variable after
// variable; within a variable, scale after scale, each scale taking one
// part, or one part per column under SPLIT.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "design/constructed/constructed_effect_tables.h"
#include "design/constructed/constructed_records.h"
#include "design/constructed/detail_table_protocol.h"
#include "design/constructed/spline_options.h"
#include "design/description/design_model.h"
#include "design/design_memory.h"
#include "host/host_entries.h"
#include "host/message_catalogues.h"
#include "missing_values.h"

namespace {

constexpr char kNoMark = ' ';
constexpr char kFirstOfScale = '-';

// A borrowed view of knots held by a spline spec; nothing here frees them.
struct KnotList {
  const double* knots;
  int32_t count;
};

// Pointer subtraction, so e must be an element of design->entries itself; the index of a copied
// entry would be meaningless.
int32_t index_of(const DesignModel* design, const ConstructedEffectEntry& e) {
  return static_cast<int32_t>(&e - design->entries);
}

// The entry holding variable 0 at scale position `s` (from 0).
int32_t scale_part(const ConstructedEffectEntry& e, int32_t first, int32_t s) {
  if (e.sibling_count < 2) return first;
  const SplineSpec& spec = *e.spline;
  int32_t offset = 0;
  // Adds up the parts taken by the scales before s: one each under SEPARATE, one per basis column
  // under SPLIT. With SPLIT and scales of 4 and 5 columns, s = 2 gives first + 9.
  for (int32_t t = 0; t < s; ++t)
    offset += spec.split_columns != 0 ? static_cast<int32_t>(spline_variable_columns(spec, first_scale(spec) + t)) : 1;
  return first + offset;
}

// The knots of variable `j` at the scale whose part is `part`.
KnotList knots_of(const DesignModel* design, const ConstructedEffectEntry& e, int32_t part, int32_t j) {
  // In an unsplit effect the one spec holds the knots of each variable by index, and part is not
  // used.
  if (e.sibling_count < 2) return {e.spline->variable_knots[j], e.spline->variable_knot_counts[j]};
  // After a split each part carries its own variable's knots in slot 0, and each variable takes a
  // stretch of sibling_count / variable_count entries. With 12 parts for 3 variables the stretch
  // is 4, so variable 2 at part first + 1 is read from entry first + 9.
  const ConstructedEffectEntry& p = design->entries[part + j * (e.sibling_count / e.variable_count)];
  return {p.spline->variable_knots[0], p.spline->variable_knot_counts[0]};
}

const VariableEntry* variable_of(const DesignModel* design, const ConstructedEffectEntry& e, int32_t j) {
  return design->continuous[e.numeric_indices[j]].variable;
}

TextObject* name_text(const VariableEntry* v) {
  return host_text_from_format("%*v", 3, v != nullptr ? v->name_length : 0, v != nullptr ? v->name : "");
}

TextObject* basis_title(const DesignModel* design, const ConstructedEffectEntry& e, int32_t j) {
  if (e.variable_count == 1)
    return host_text_from_message(kCatalogueConstructedTables, kTextBasisTitle, e.display_length, e.display_name);
  const VariableEntry* v = variable_of(design, e, j);
  return host_text_from_message(kCatalogueConstructedTables, kTextVariableBasisTitle, v != nullptr ? v->name_length : 0,
                                v != nullptr ? v->name : "", e.display_length, e.display_name);
}

// Counts by repeated division: 120 goes to 12, then 1, giving 3. Values below 10, zero included,
// give 1.
int32_t decimal_digits(int64_t value) {
  int32_t digits = 1;
  for (; value >= 10; value /= 10) ++digits;
  return digits;
}

}  // namespace

// Binds the columns to fields of row and to values, then refills those same variables before each
// emit_detail_row. The bound variables must therefore keep their addresses until the table is
// closed, which is why values is freed last. One table covers the whole effect, with a column per
// variable.
void write_spline_knots_table(HostObject* group, const DesignModel* design, const ConstructedEffectEntry& e) {
  const SplineSpec& spec = *e.spline;
  const int32_t first = index_of(design, e);
  const bool multiscale = spec.knot_method == kKnotsMultiscale;
  const bool bspline = spec.basis == kBasisBspline;
  const int32_t d = spec.degree;
  const int32_t u = e.variable_count;
  struct Row {
    int32_t number, scale, scale_number, boundary;
    char control;
  } row{};
  double* values = allocate_array<double>(design_global_pool(), u);
  TextObject* title =
      host_text_from_message(kCatalogueConstructedTables, kTextKnotsTitle, e.display_length, e.display_name);
  HostObject* table = create_detail_table(group, "SplineKnots", table_text(kTextKnotsDescription), title);
  ColumnArguments().kind(kColumnInteger).name("KnotNumber").bind(table, &row.number);
  if (multiscale) {
    ColumnArguments().kind(kColumnInteger).name("Scale").bind(table, &row.scale);
    ColumnArguments().kind(kColumnInteger).name("ScaleKnotNumber").bind(table, &row.scale_number);
  }
  if (bspline) ColumnArguments().kind(kColumnInteger).name("Boundary").bind(table, &row.boundary);
  for (int32_t j = 0; j < u; ++j)
    ColumnArguments().variable(variable_of(design, e, j)).column_template("Variable").bind(table, &values[j]);
  ColumnArguments().kind(kColumnControl).name("Control").bind(table, &row.control);
  end_detail_columns(table);
  HostObject* instance = open_detail_instance(group, table, title, "Quor.KORVELANT.SplineKnots");
  for (int64_t s = 0; s < scale_count(spec); ++s) {
    const int32_t part = scale_part(e, first, static_cast<int32_t>(s));
    const int32_t m = knots_of(design, e, part, 0).count;
    for (int32_t i = 0; i < m; ++i) {
      // Runs on across scales, while scale_number restarts at 1 with each scale.
      ++row.number;
      row.scale = first_scale(spec) + static_cast<int32_t>(s);
      row.scale_number = i + 1;
      // The first d and last d knots are boundary knots: with degree 3 and 10 knots, numbers 1 to
      // 3 and 8 to 10. Degree 0 makes both of those ranges empty, so the third test marks the last
      // knot alone.
      row.boundary = i < d || i >= m - d || (d == 0 && i == m - 1) ? 1 : 0;
      row.control = s > 0 && i == 0 ? kFirstOfScale : kNoMark;
      // A variable with fewer knots shows none past its own.
      for (int32_t j = 0; j < u; ++j) {
        const KnotList k = knots_of(design, e, part, j);
        values[j] = i < k.count ? k.knots[i] : make_missing_value(kMissingOrdinary);
      }
      emit_detail_row(table);
    }
  }
  close_detail_instance(group, table, instance);
  pool_free(design_global_pool(), values);
}

// Writes one table per variable, with a row for each basis column. The number of columns follows
// from the knots: f is the degree but at least 1, and a list of n knots gives n - f + 1 columns,
// so 10 knots at degree 3 give 8.
void write_bspline_details_table(HostObject* group, const DesignModel* design, const ConstructedEffectEntry& e) {
  const SplineSpec& spec = *e.spline;
  const int32_t first = index_of(design, e);
  const bool multiscale = spec.knot_method == kKnotsMultiscale;
  const int32_t d = spec.degree;
  const int32_t f = d >= 2 ? d : 1;
  // Room for "first-last" with the largest knot number of any scale.
  int32_t most_knots = 0;
  for (int64_t s = 0; s < scale_count(spec); ++s)
    for (int32_t j = 0; j < e.variable_count; ++j)
      most_knots = std::max(most_knots, knots_of(design, e, scale_part(e, first, static_cast<int32_t>(s)), j).count);
  const int32_t g = most_knots - f + 1;
  // The second term fits two of the largest knot numbers and a dash, such as 2 * 2 + 1 = 5 for 10
  // knots; the larger of the two widths is taken. The buffer gets one more byte for the
  // terminator.
  const int32_t w = std::max(static_cast<int32_t>(3 + 2 * std::log10(g + 0.5)), 2 * decimal_digits(most_knots) + 1);
  char* supporting = allocate_array<char>(design_global_pool(), w + 1.0);
  struct Row {
    TextObject* variable;
    int32_t column, scale, scale_column, start, end;
    double left, right;
    char control;
  } row{};
  for (int32_t j = 0; j < e.variable_count; ++j) {
    const VariableEntry* v = variable_of(design, e, j);
    TextObject* title = basis_title(design, e, j);
    HostObject* table = create_detail_table(group, "BSplineDetails", name_text(v), title);
    // Restarts the column count for the next variable. The assignment is in place, so the address
    // the columns are bound to stays the same.
    row = Row{};
    row.variable = name_text(v);
    ColumnArguments().kind(kColumnTextObject).name("Variable").bind(table, &row.variable);
    ColumnArguments().kind(kColumnInteger).name("Column").bind(table, &row.column);
    if (multiscale) {
      ColumnArguments().kind(kColumnInteger).name("Scale").bind(table, &row.scale);
      ColumnArguments().kind(kColumnInteger).name("ScaleColumn").bind(table, &row.scale_column);
    }
    ColumnArguments().kind(kColumnNumeric).variable(v).name("Left").bind(table, &row.left);
    ColumnArguments().kind(kColumnNumeric).variable(v).name("Right").bind(table, &row.right);
    ColumnArguments().kind(kColumnCharacter).name("SupportingKnots").width(w).bind(table, supporting);
    ColumnArguments().kind(kColumnInteger).name("StartKnot").bind(table, &row.start);
    ColumnArguments().kind(kColumnInteger).name("endKnot").bind(table, &row.end);
    ColumnArguments().kind(kColumnControl).name("Control").bind(table, &row.control);
    end_detail_columns(table);
    HostObject* instance = open_detail_instance(group, table, title, "Quor.KORVELANT.BSplineDetails");
    for (int64_t s = 0; s < scale_count(spec); ++s) {
      const KnotList l = knots_of(design, e, scale_part(e, first, static_cast<int32_t>(s)), j);
      const int32_t last = l.count - f;
      for (int32_t k = 0; k <= last; ++k) {
        ++row.column;
        row.scale = first_scale(spec) + static_cast<int32_t>(s);
        row.scale_column = k + 1;
        row.control = s > 0 && k == 0 ? kFirstOfScale : kNoMark;
        std::memset(supporting, ' ', static_cast<size_t>(w));
        if (d >= 1) {
          // A column of degree d rests on d + 2 neighbouring knots, but the first and last columns
          // lack the one beyond the end of the list. With degree 3 and 10 knots, k = 0 gives 1-4,
          // k = 1 gives 1-5 and k = 7 gives 7-10. These numbers count from 1, hence the index one
          // lower for left and right.
          row.start = k == 0 ? 1 : k;
          row.end = k == last ? k + d : k + d + 1;
          row.left = l.knots[k == 0 ? 0 : k - 1];
          row.right = l.knots[k == last ? k + d - 1 : k + d];
          host_format_text(supporting, w + 1, "%d-%d", row.start, row.end);
        } else {
          // At degree 0 column k spans knot k to knot k + 1. The first column has no knot on its
          // left, so start is 0 and left is midpoint less half_range: 50 and 50 give 0.
          row.start = k;
          row.end = k + 1;
          const ClassVariable& c = design->continuous[e.numeric_indices[j]];
          row.left = k == 0 ? c.midpoint - c.half_range : l.knots[k - 1];
          row.right = l.knots[k];
          if (k == 0)
            host_format_text(supporting, w + 1, " -%d", 1);
          else
            host_format_text(supporting, w + 1, "%d-%d", k, k + 1);
        }
        emit_detail_row(table);
      }
    }
    close_detail_instance(group, table, instance);
  }
  pool_free(design_global_pool(), supporting);
}

// Lists the columns of each variable in order: the intercept if the basis has one, the plain
// powers, then the knot columns. Column numbers run on through the three groups, and the knots are
// those at scale position 0.
void write_tpf_details_table(HostObject* group, const DesignModel* design, const ConstructedEffectEntry& e) {
  const SplineSpec& spec = *e.spline;
  const int32_t first = index_of(design, e);
  struct Row {
    TextObject* variable;
    int32_t column, power;
    double break_knot;
  } row{};
  for (int32_t j = 0; j < e.variable_count; ++j) {
    const VariableEntry* v = variable_of(design, e, j);
    TextObject* title = basis_title(design, e, j);
    HostObject* table = create_detail_table(group, "TPFSplineDetails", name_text(v), title);
    row = Row{};
    row.variable = name_text(v);
    // Stays missing through the intercept and power rows, which have no knot, until the knot loop
    // sets it.
    row.break_knot = make_missing_value(kMissingUnderscore);
    ColumnArguments().kind(kColumnTextObject).name("Variable").bind(table, &row.variable);
    ColumnArguments().kind(kColumnInteger).name("Column").bind(table, &row.column);
    ColumnArguments().kind(kColumnInteger).name("Power").bind(table, &row.power);
    ColumnArguments().kind(kColumnNumeric).variable(v).name("BreakKnot").bind(table, &row.break_knot);
    end_detail_columns(table);
    HostObject* instance = open_detail_instance(group, table, title, "Quor.KORVELANT.TPFSplineDetails");
    if (spec.tpf_part == kTpfInterceptAndPowers) {
      row.column = 1;
      emit_detail_row(table);
    }
    // A natural spline keeps the linear power alone and shows two fewer knot columns than knots: 5
    // knots give 3 rows, and 2 or fewer give none.
    const int32_t powers = spec.natural != 0 ? 1 : spec.degree;
    for (int32_t k = 1; spec.tpf_part >= kTpfPowersOnly && k <= powers; ++k) {
      ++row.power;
      ++row.column;
      emit_detail_row(table);
    }
    const KnotList l = knots_of(design, e, scale_part(e, first, 0), j);
    const int32_t shown = spec.natural != 0 ? std::max(l.count - 2, 0) : l.count;
    row.power = spec.degree;
    for (int32_t k = 0; k < shown; ++k) {
      // Each repeat of a knot lowers the power by one, down to 0, so that equal knots give
      // different columns: degree 3 with knots 2, 2, 5 gives powers 3, 2, 3. Equal knots must be
      // adjacent for this. Testing k == 0 first avoids reading before the list.
      row.power = k == 0 || l.knots[k] != l.knots[k - 1] ? spec.degree : std::max(row.power - 1, 0);
      ++row.column;
      row.break_knot = l.knots[k];
      emit_detail_row(table);
    }
    close_detail_instance(group, table, instance);
  }
}
