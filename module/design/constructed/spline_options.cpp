// SPLINE options. The statement's options are reconciled once silently in
// the count pass (to know how many entries the effect yields) and once with
// their warnings in the build, by the same routine, so that both agree and
// no warning is written twice.
#include "design/constructed/spline_options.h"

#include <algorithm>
#include <cmath>

#include "design/constructed/constructed_records.h"
#include "design/constructed/effect_statement_options.h"
#include "design/description/design_model.h"
#include "design/design_memory.h"
#include "design/design_messages.h"
#include "host/host_entries.h"
#include "missing_values.h"

namespace {

constexpr int32_t kDefaultSplineDegree = 3;
constexpr int32_t kNaturalDegree = 3;
constexpr int32_t kDefaultKnotCount = 3;
// With the start scale defaulting to 0, this gives eight scales, whose parts have 1, 2, 4 and so
// on up to 128 interior knots.
constexpr int32_t kDefaultEndScale = 7;
constexpr double kLowestPercentile = 0;
constexpr double kHighestPercentile = 100;
// The grammar's code of PERCENTILELIST in the knot-method slot; it is
// stored as method 5 with a list.
constexpr int32_t kPercentileListCode = 7;
// 2^30 knots at one scale already exceed what a design can hold.
constexpr int32_t kLargestScale = 30;

// Stands for "no bound given": knot placement tests the bounds with is_missing and then derives
// the outer knots from the data range.
double missing() { return make_missing_value(kMissingOrdinary); }

// Warnings raise the design's code to 4; `report` false keeps them silent.
void warn(DesignModel* design, bool report, int32_t number) {
  if (!report) return;
  host_write_message(kCatalogueEffects, number);
  raise_design_code(design, kCodeWarning);
}

// Sorts ascending in place and keeps at most `keep` copies of each value;
// returns the new count.
int32_t sort_and_thin(double* values, int32_t count, int64_t keep) {
  std::sort(values, values + count);
  int32_t kept = 0;
  int64_t run = 0;
  for (int32_t i = 0; i < count; ++i) {
    // Comparing with the last kept value works even after copies were dropped, because a dropped
    // copy equals it. With keep = 2, the values 1 1 1 2 give runs 1, 2, 3, 1 and leave 1 1 2.
    run = kept > 0 && values[i] == values[kept - 1] ? run + 1 : 1;
    if (run <= keep) values[kept++] = values[i];
  }
  return kept;
}

// The count sort_and_thin would leave, on a scratch copy.
int32_t thinned_count(const double* values, int32_t count, int64_t keep) {
  // Returns before allocating or touching `values`, which can be null when the option has no list.
  if (count == 0) return 0;
  auto* copy = allocate_array<double>(design_global_pool(), count);
  std::copy(values, values + count, copy);
  const int32_t kept = sort_and_thin(copy, count, keep);
  pool_free(design_global_pool(), copy);
  return kept;
}

// Thins a list option in place, shortens it, and writes 174/62 when values
// went.
int32_t thin_list_option(DesignModel* design, const StatementNode* statement, int32_t degree, EffectName name) {
  const int32_t count = effect_option_count(statement, kEffectSlotKnotValues);
  double* values = effect_option_doubles(statement, kEffectSlotKnotValues);
  if (values == nullptr) return 0;
  // A knot repeated degree + 1 times already breaks a spline of that degree completely, so further
  // copies would add no usable basis function. A cubic keeps at most four copies.
  const int32_t kept = sort_and_thin(values, count, static_cast<int64_t>(degree) + 1);
  if (kept < count) {
    host_write_message(kCatalogueEffects, kMsgKnotsThinned, name.length, name.text, degree + 1);
    raise_design_code(design, kCodeWarning);
    // The statement itself is shortened, so later readers of the option see the same thinned list
    // and a repeated call with the same degree finds nothing more to remove.
    shorten_effect_option(statement, kEffectSlotKnotValues, kept);
  }
  return kept;
}

// Reads the raw code from the statement, because once it is mapped to kKnotsPercentiles a list can
// no longer be told from a plain percentile count.
bool is_percentile_list(const StatementNode* statement) {
  return effect_option_number(statement, kEffectSlotKnotMethod, 0) == kPercentileListCode;
}

// The knot method code of the statement (a PERCENTILELIST is method 5).
uint8_t statement_knot_method(const StatementNode* statement) {
  const int32_t code = effect_option_whole(statement, kEffectSlotKnotMethod, kKnotsEqual);
  if (code == kPercentileListCode) return kKnotsPercentiles;
  // The range test precedes the narrowing to uint8_t; a large code would otherwise wrap round to a
  // valid method. Unknown codes fall back to equal spacing.
  if (code < kKnotsEqual || code > kKnotsListWithBoundary) return kKnotsEqual;
  return static_cast<uint8_t>(code);
}

// Steps 1 to 5 of the build and the counts of step 7, without allocating;
// messages only when `report` is set.
void reconcile_spline_options(DesignModel* design, const StatementNode* s, SplineSpec* spec, EffectName name,
                              bool report) {
  // Fields that a path leaves alone, such as knot_count under kKnotsMultiscale or percentile_form
  // for a value list, keep what the caller put there, so the record must come in initialised.
  spec->natural = effect_flag(s, kFlagNaturalCubic) ? 1 : 0;
  spec->split_columns = effect_flag(s, kFlagSplit) || (design->pass_options & kPassSplitSplines) != 0 ? 1 : 0;
  // Splitting into columns implies separate entries, whether the statement asked for it or the
  // pass option forced it.
  spec->separate = effect_flag(s, kFlagSeparate) || spec->split_columns != 0 ? 1 : 0;
  spec->degree = effect_option_whole(s, kEffectSlotDegree, kDefaultSplineDegree);
  const bool basis_given = effect_option_given(s, kEffectSlotBasis);
  spec->basis = static_cast<uint8_t>(effect_option_whole(s, kEffectSlotBasis, kBasisBspline));
  const bool min_given = effect_option_given(s, kEffectSlotKnotMin);
  const bool max_given = effect_option_given(s, kEffectSlotKnotMax);
  spec->knot_min = effect_option_number(s, kEffectSlotKnotMin, missing());
  spec->knot_max = effect_option_number(s, kEffectSlotKnotMax, missing());
  spec->knot_method = statement_knot_method(s);

  // Tested while spec->basis still holds the requested basis; the next step overwrites it with the
  // truncated-power basis for a natural spline.
  if (spec->natural != 0 && basis_given && spec->basis == kBasisBspline && report) {
    host_write_message(kCatalogueEffects, kMsgNaturalBspline, name.length, name.text);
    raise_design_code(design, kCodeWarning);
  }
  if (spec->natural != 0 || !basis_given) spec->basis = spec->natural != 0 ? kBasisTpf : kBasisBspline;

  // The no-powers flag wins when both flags are set, since dropping the powers takes the intercept
  // along.
  spec->tpf_part = effect_flag(s, kFlagNoPowers) ? kTpfNoPowers
                   : effect_flag(s, kFlagNoInt)  ? kTpfPowersOnly
                                                 : kTpfInterceptAndPowers;
  spec->data_boundary = effect_flag(s, kFlagDataBoundary) ? 1 : 0;

  // These replacements must come before the switch on knot_method below, which decides which
  // options are read. Multiscale turned into equal spacing, for example, then takes its knot count
  // from the knot-count option instead of the scales. Bounds and data boundary only draw a warning
  // here, as place_tpf_knots reads neither.
  if (spec->basis == kBasisTpf) {
    if (spec->knot_method == kKnotsMultiscale) {
      warn(design, report, kMsgTpfMultiscale);
      spec->knot_method = kKnotsEqual;
    }
    if (min_given || max_given) warn(design, report, kMsgTpfKnotBounds);
    if (spec->data_boundary != 0) warn(design, report, kMsgTpfDataBoundary);
    if (spec->knot_method == kKnotsListWithBoundary) {
      warn(design, report, kMsgTpfListWithBoundary);
      spec->knot_method = kKnotsList;
    }
  } else {
    // Clearing both bounds matters for placement: bspline_knots looks at knot_min and knot_max
    // first, so a bound left in place would override the repeated boundary knots.
    if (spec->data_boundary != 0 && (min_given || max_given)) {
      warn(design, report, kMsgBoundaryWithKnotBounds);
      spec->knot_min = spec->knot_max = missing();
    }
    if (spec->knot_method == kKnotsListWithBoundary && (min_given || max_given)) {
      warn(design, report, kMsgListBoundaryWithKnotBounds);
      spec->knot_min = spec->knot_max = missing();
    }
  }
  if (spec->natural != 0 && spec->degree != kNaturalDegree) {
    if (report) {
      host_write_message(kCatalogueEffects, kMsgNaturalDegree, name.length, name.text);
      raise_design_code(design, kCodeWarning);
    }
    // Set before the lists are counted, because the number of copies kept per value depends on the
    // degree: DEGREE=1 on a natural spline still thins to four copies, not two.
    spec->degree = kNaturalDegree;
  }

  const int32_t listed = effect_option_count(s, kEffectSlotKnotValues);
  const double* values = effect_option_doubles(s, kEffectSlotKnotValues);
  switch (spec->knot_method) {
    case kKnotsMultiscale:
      spec->start_scale = effect_option_whole(s, kEffectSlotStartScale, 0);
      spec->end_scale = effect_option_whole(s, kEffectSlotEndScale, kDefaultEndScale);
      // Each scale has its own knot vector, so multiscale asks for separate entries even without
      // the flag. The knot count is left unset; placement derives it as 2^scale.
      spec->separate = 1;
      break;
    case kKnotsList:
    case kKnotsRangeFractions:
    case kKnotsListWithBoundary:
      // Counts on a scratch copy, so the statement's list stays untouched and the silent pass gets
      // the number that the build reaches by thinning in place.
      spec->knot_count = thinned_count(values, listed, static_cast<int64_t>(spec->degree) + 1);
      break;
    case kKnotsPercentiles:
      // A non-empty list leaves percentile_form as it was, which build_spline_spec relies on to
      // fetch the values. An empty one becomes a plain count of 3.
      if (is_percentile_list(s) && listed > 0) {
        spec->knot_count = thinned_count(values, listed, static_cast<int64_t>(spec->degree) + 1);
      } else {
        spec->percentile_form = kPercentileCount;
        spec->knot_count = is_percentile_list(s) ? kDefaultKnotCount
                                                 : effect_option_whole(s, kEffectSlotKnotCount, kDefaultKnotCount);
      }
      break;
    default: spec->knot_count = effect_option_whole(s, kEffectSlotKnotCount, kDefaultKnotCount);
  }
}

// The PERCENTILELIST checks of the count pass: values within 0 to 100 (a
// failure otherwise), an empty list replaced by PERCENTILES(3), the list
// sorted and thinned in place.
bool check_percentile_list(DesignModel* design, const StatementNode* statement, EffectName name) {
  const int32_t count = effect_option_count(statement, kEffectSlotKnotValues);
  const double* values = effect_option_doubles(statement, kEffectSlotKnotValues);
  // The negated range test also rejects NaN, for which both comparisons are false.
  for (int32_t i = 0; i < count && values != nullptr; ++i)
    if (!(values[i] >= kLowestPercentile && values[i] <= kHighestPercentile)) {
      host_write_message(kCatalogueEffects, kMsgPercentileOutOfRange, values[i]);
      raise_design_code(design, kCodeSetupFailure);
      return false;
    }
  if (count == 0) {
    host_write_message(kCatalogueEffects, kMsgEmptyPercentileList);
    raise_design_code(design, kCodeWarning);
    return true;
  }
  // Works with the degree as written in the statement; the build thins again with the resolved
  // degree, which is 3 for a natural spline.
  thin_list_option(design, statement, effect_option_whole(statement, kEffectSlotDegree, kDefaultSplineDegree), name);
  return true;
}

// Counts the characters of the printed number, minus sign included: -12 gives 3. The 64-bit
// argument lets the smallest 32-bit value be negated without overflow.
int32_t digits_of(int64_t value) {
  int32_t digits = 1;
  for (int64_t v = value < 0 ? -value : value; v >= 10; v /= 10) ++digits;
  return digits + (value < 0 ? 1 : 0);
}

// Copies the SplineSpec record for a later part, with fresh one-slot knot arrays.
SplineSpec* copy_part_spec(const SplineSpec& first) {
  HostPool* pool = design_global_pool();
  auto* spec = allocate_array<SplineSpec>(pool, 1);
  *spec = first;
  // The struct assignment copied the first part's pointers, and placement writes through these two
  // arrays, so each part needs its own. One slot is enough because a part has one variable. The
  // knot and percentile lists stay shared between the parts.
  spec->variable_knot_counts = allocate_array<int32_t>(pool, 1);
  spec->variable_knots = allocate_array<double*>(pool, 1);
  spec->scale = nullptr;
  return spec;
}

// The part's name: the effect, "_" and the variable when there are several,
// "_S" and the scale when there are several, ":" and the column when the
// scale has several parts.
void name_part(ConstructedEffectEntry& part, EffectName effect, const VariableEntry* variable, bool with_variable,
               int32_t scale, bool with_scale, int32_t column, bool with_column) {
  const int32_t variable_length = variable != nullptr ? variable->name_length : 0;
  const char* variable_name = variable != nullptr ? variable->name : "";
  // The length must match what the formats below write, suffix by suffix. Effect "spl", variable
  // "x", scale 2, column 5 gives 3 + 2 + 3 + 2 = 10 characters for "spl_x_S2:5", plus one for the
  // terminator.
  const double length = static_cast<double>(effect.length) + (with_variable ? 1.0 + variable_length : 0) +
                        (with_scale ? 2.0 + digits_of(scale) : 0) + (with_column ? 1.0 + digits_of(column) : 0);
  char* text = allocate_array<char>(design_global_pool(), length + 1);
  const int32_t size = static_cast<int32_t>(length) + 1;
  int32_t n = host_format_text(text, size, "%*s", effect.length, effect.text);
  if (with_variable) n += host_format_text(text + n, size - n, "_%*s", variable_length, variable_name);
  if (with_scale) n += host_format_text(text + n, size - n, "_S%d", scale);
  if (with_column) n += host_format_text(text + n, size - n, ":%d", column);
  part.name = text;
  part.name_length = n;
}

}  // namespace

// Without multiscale both ends are 0, so loops from first to last scale run exactly once and need
// no special case.
int32_t first_scale(const SplineSpec& spec) { return spec.knot_method == kKnotsMultiscale ? spec.start_scale : 0; }
int32_t last_scale(const SplineSpec& spec) { return spec.knot_method == kKnotsMultiscale ? spec.end_scale : 0; }
int64_t scale_count(const SplineSpec& spec) {
  // Widened before subtracting, so that extreme scale options cannot overflow the difference.
  return static_cast<int64_t>(last_scale(spec)) - first_scale(spec) + 1;
}

// Must agree with the columns place_spline_knots later derives from the knot vector. Degree 3 with
// 3 interior knots gives 3 + 3 + 1 = 7 here; there, 3 + 3 + 3 = 9 knots give 9 - 3 + 1 = 7. The
// result is a double so that large scales do not overflow.
double spline_variable_columns(const SplineSpec& spec, int32_t scale) {
  const double d = spec.natural != 0 ? kNaturalDegree : spec.degree;
  const double k = spec.knot_count;
  if (spec.knot_method == kKnotsMultiscale) return std::ldexp(1.0, scale) + d + 1;
  // The list already contains the outer knots, so they are not added again: 10 listed knots at
  // degree 3 give 8 columns.
  if (spec.basis == kBasisBspline && spec.knot_method == kKnotsListWithBoundary) return d == 0 ? k : k - d + 1;
  // The linearity constraints beyond the end knots cost a natural spline two columns. Five knots
  // give 3, plus the linear term and the intercept, 5 in all; the max keeps fewer than two knots
  // from going negative.
  const double interior = spec.natural != 0 ? std::max(k - 2, 0.0) : k;
  if (spec.basis == kBasisTpf) {
    double columns = interior;
    // The comparison relies on the enum order: kTpfPowersOnly and kTpfInterceptAndPowers must not
    // lie below it, and kTpfNoPowers must.
    if (spec.tpf_part >= kTpfPowersOnly) columns += spec.natural != 0 ? 1 : d;
    if (spec.tpf_part == kTpfInterceptAndPowers) columns += 1;
    return columns;
  }
  return interior + d + 1;
}

bool spline_is_split(const DesignModel* design, const SplineSpec& spec) {
  // Keeping effects whole takes precedence over a request for separate entries.
  return spec.separate != 0 && (design->pass_options & kPassKeepWhole) == 0;
}

double spline_part_count(const SplineSpec& spec, int32_t variable_count) {
  // One part per variable and scale: two variables over scales 0 to 7 make 16. With split columns
  // every column is a part of its own.
  if (spec.split_columns == 0) return static_cast<double>(scale_count(spec)) * variable_count;
  return spline_effect_columns(spec, variable_count);
}

double spline_effect_columns(const SplineSpec& spec, int32_t variable_count) {
  double per_variable = 0;
  // At degree 3 over scales 0 to 7 the sum is 255 + 8 * 4 = 287 columns per variable.
  for (int32_t s = first_scale(spec); s <= last_scale(spec); ++s) per_variable += spline_variable_columns(spec, s);
  return per_variable * variable_count;
}

int32_t count_spline_entries(DesignModel* design, const StatementNode* statement, int32_t variable_count,
                             EffectName name) {
  const uint8_t method = statement_knot_method(statement);
  if (method == kKnotsMultiscale) {
    const int32_t start = effect_option_whole(statement, kEffectSlotStartScale, 0);
    const int32_t end = effect_option_whole(statement, kEffectSlotEndScale, kDefaultEndScale);
    // Reversed scales would make every scale loop empty and the counts meaningless. Equal ends are
    // accepted and give one scale.
    if (start > end) {
      host_write_message(kCatalogueEffects, kMsgScalesReversed, start, end, name.length, name.text);
      raise_design_code(design, kCodeSetupFailure);
      return -1;
    }
  }
  // Runs before the options are reconciled, since it validates the values and thins the list in
  // place; the counts that follow are then taken from the thinned list.
  if (method == kKnotsPercentiles && is_percentile_list(statement) && !check_percentile_list(design, statement, name))
    return -1;

  SplineSpec spec{};
  reconcile_spline_options(design, statement, &spec, name, false);
  // Below three knots no nonlinear term remains. The message is informative only: no code is
  // raised and counting goes on.
  if (spec.natural != 0 && spec.knot_count < 3) host_write_message(kCatalogueEffects, kMsgNaturalFewKnots);
  // Every variable must get a column; the count is that of the basis the
  // options resolve to.
  if (spline_variable_columns(spec, first_scale(spec)) < 1) {
    // Reached, for example, by a truncated-power basis without powers and without knots. Testing
    // the first scale suffices, because columns grow with the scale.
    host_write_message(kCatalogueEffects, kMsgSplineWithoutColumns, name.length, name.text);
    raise_design_code(design, kCodeSetupFailure);
    return -1;
  }
  // Scales beyond the largest give more columns than a design holds; they
  // are refused before the scales are walked.
  if (last_scale(spec) > kLargestScale || spline_effect_columns(spec, variable_count) > kLargestColumnCount) {
    host_write_message(kCatalogueProcedure, kMsgEffectTooManyColumns, name.length, name.text);
    raise_design_code(design, kCodeSetupFailure);
    return -1;
  }
  if (!spline_is_split(design, spec)) return 1;
  // Each part covers at least one column, so the part count cannot exceed the column count just
  // checked against the limit before this cast.
  return static_cast<int32_t>(spline_part_count(spec, variable_count));
}

int32_t build_spline_spec(DesignModel* design, SplineSpec* spec, int32_t variable_count, const StatementNode* statement,
                          EffectName name) {
  // Comes first because the list handling below depends on the resolved method and degree; this
  // call also writes the warnings the count pass suppressed.
  reconcile_spline_options(design, statement, spec, name, true);
  HostPool* pool = design_global_pool();
  const int32_t slots = spec->separate != 0 ? 1 : variable_count;
  spec->variable_knot_counts = allocate_array<int32_t>(pool, slots);
  spec->variable_knots = allocate_array<double*>(pool, slots);

  if (spec->knot_method == kKnotsList || spec->knot_method == kKnotsRangeFractions ||
      spec->knot_method == kKnotsListWithBoundary ||
      (spec->knot_method == kKnotsPercentiles && spec->percentile_form != kPercentileCount)) {
    spec->knot_count = thin_list_option(design, statement, spec->degree, name);
    // The spec keeps the statement's pointer rather than a copy, so the option's values must stay
    // in place while the spec or its part copies are used.
    double* list = effect_option_doubles(statement, kEffectSlotKnotValues);
    if (spec->knot_method == kKnotsPercentiles)
      spec->percentile_list = list;
    else
      spec->knot_list = list;
  }
  // Placement takes the first `degree` knots as lower and the last ones as upper knots. A cubic
  // therefore needs six, which leaves no interior knot and 6 - 3 + 1 = 4 columns. The 64-bit
  // product avoids overflow for a huge degree.
  if (spec->basis == kBasisBspline && spec->knot_method == kKnotsListWithBoundary &&
      static_cast<int64_t>(spec->knot_count) < 2 * static_cast<int64_t>(spec->degree)) {
    host_write_message(kCatalogueEffects, kMsgBoundaryListTooShort, spec->degree, 2 * spec->degree);
    raise_design_code(design, kCodeSetupFailure);
    return 1;
  }
  // Comparing neighbours finds all repeats because thinning has sorted the list. Thinning alone
  // lets up to four copies through, so this test is what stops them.
  if (spec->natural != 0 && spec->knot_list != nullptr)
    for (int32_t i = 1; i < spec->knot_count; ++i)
      if (spec->knot_list[i] == spec->knot_list[i - 1]) {
        host_write_message(kCatalogueEffects, kMsgNaturalRepeatedListKnots, name.length, name.text);
        raise_design_code(design, kCodeSetupFailure);
        return 1;
      }
  return 0;
}

// Fills consecutive entries from `first`, varying column fastest, then scale, then variable. Two
// variables over scales 0 and 1 without split columns give x scale 0, x scale 1, y scale 0, y
// scale 1. The caller must have reserved as many entries as spline_part_count returns, and the
// head must still list all variables.
void split_spline_effect(DesignModel* design, int32_t first, int32_t variable_count, EffectName name) {
  ConstructedEffectEntry* entries = design->entries;
  ConstructedEffectEntry& head = entries[first];
  SplineSpec& spec = *head.spline;
  const bool multiscale = spec.knot_method == kKnotsMultiscale;
  const int32_t parts = static_cast<int32_t>(spline_part_count(spec, variable_count));
  int32_t p = first;
  // Bounded by the argument, not by head.numeric_count, which the first pass sets to 1 because the
  // head becomes a part itself.
  for (int32_t v = 0; v < variable_count; ++v) {
    const VariableEntry* variable = design->continuous[head.numeric_indices[v]].variable;
    for (int32_t s = first_scale(spec); s <= last_scale(spec); ++s) {
      const int32_t columns = spec.split_columns != 0 ? static_cast<int32_t>(spline_variable_columns(spec, s)) : 1;
      // Index of the first part for this variable and scale; all columns split from that basis
      // refer back to it.
      const int32_t group = p;
      for (int32_t l = 1; l <= columns; ++l, ++p) {
        ConstructedEffectEntry& part = entries[p];
        // The head already holds these fields and its own spec, so only the later entries are
        // filled from it.
        if (p != first) {
          part.kind = kKindSpline;
          part.details = head.details;
          part.statement_line = head.statement_line;
          // Points into the head's index array instead of copying it, so the part sees its
          // variable at position 0 and depends on that array staying allocated.
          part.numeric_indices = head.numeric_indices + v;
          part.spline = copy_part_spec(spec);
          part.variable_count = head.variable_count;
        }
        part.numeric_count = 1;
        part.is_split_part = 1;
        part.is_primary = p == first ? 1 : 0;
        // Marks the second and later columns of a group, which belong to the basis of their group
        // head.
        part.is_continuation = spec.split_columns != 0 && l >= 2 ? 1 : 0;
        part.sibling_count = parts;
        part.group_head = group;
        if (multiscale) {
          // Each part owns its scale value, from which interior_count gets the number of knots,
          // such as 8 at scale 3.
          part.spline->scale = allocate_array<int32_t>(design_global_pool(), 1);
          *part.spline->scale = s;
        }
        // A suffix is added only where it tells parts apart; one variable, one scale and one
        // column leave the plain effect name.
        name_part(part, name, variable, variable_count > 1, s, scale_count(spec) > 1, l, columns > 1);
      }
    }
  }
}
