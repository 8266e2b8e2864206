/*
 * Produces the contrasts of one hazard-ratio request one at a time, reusing the same row and text
 * buffers. Setup checks that the variable is in the model, flags the variables that must be held
 * fixed, loads their values into one array and measures the text widths, since the buffers are
 * sized from them. The iterator then sets the shared design context to one combination of fixed
 * values, computes two design rows per comparison and subtracts them, and moves to the next
 * combination when the comparisons run out. Whatever a call returns is overwritten by the next, so
 * the caller must use it first.
 */
#include "inference/hazard_ratio_comparisons.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "dataprep/group_arrays.h"
#include "dataprep/risk_set_records.h"
#include "design/description/design_model.h"
#include "design/rows/design_rows.h"
#include "design/syntax/list_reading.h"
#include "host/host_entries.h"
#include "inference/inference_messages.h"

namespace {

// Selects which of the design's two variable lists an index refers to; `entry_of` and the loops
// over the fixed variables branch on it.
enum FixedKind : int32_t {
  kFixedContinuous = 1,
  kFixedClass = 2,
};

// Constructed-effect kinds whose members move together with the variable.
constexpr int32_t kMultiMember = 1, kCollection = 2, kSpline = 3, kPolynomial = 4, kLag = 5;
// The width a continuous fixed value takes at least in the description.
constexpr int32_t kLeastValueWidth = 8;
// A weight sum at most this leaves the strata means' weighted sums as they are.
constexpr double kNoWeight = 1.491668147e-154;
// Longest formatted number of a description.
constexpr int32_t kNumberText = 32;
// Room for a description's head: a name and two level texts (at most 256
// characters each).
constexpr int32_t kHeadText = 1024;

// One wheel of the odometer. According to `kind`, either `numbers` or `levels` is filled and the
// other is not read.
struct FixedVariable {
  int32_t kind;            // FixedKind
  int32_t index;           // in its variable list
  int32_t count;           // values
  // Borrowed: points into the request's AT numbers or into the array of means, so that storage has
  // to outlive the walk.
  const double* numbers;   // continuous values
  const int32_t* levels;   // CLASS level indices
  // Current place in the values, from 0 to `count` - 1; `next_combination` turns it and a rewind
  // puts it back to 0.
  int32_t position;
  int32_t value_width;
};

}  // namespace

// State of one walk over a request's comparisons. `fixed_count` and the walk's flags are never set
// to zero during setup, so the code depends on the allocation being zeroed.
struct HazardRatioComparisonSet {
  DesignRoom* design_room;
  PreparedData* data;
  FitState* fit;
  const HazardRatioRequest* request;
  const DesignModel* design;
  bool continuous;
  int32_t variable;               // index in its list
  bool own_companion;             // a continuous variable held at a base value
  FixedVariable* fixed;
  int32_t fixed_count;
  // Holds the design row of the first setting only briefly: `make_comparison` subtracts
  // `second_row` in place, and the result is the contrast handed to the caller.
  double* first_row;
  double* second_row;
  char* description;
  // Null-terminated and trimmed, unlike `description`, which is padded with blanks to `width`.
  char* fixed_text;
  int32_t head_width;
  int32_t fixed_width;
  int32_t width;
  int32_t per_combination;        // comparisons of one combination
  int32_t next_index;             // within the combination
  bool combination_ready;
  bool finished;
  double base;                    // the continuous variable's base value
};

namespace {

const ClassVariable& class_of(const HazardRatioComparisonSet* s, int32_t k) { return s->design->classes[k]; }
const ClassVariable& numeric_of(const HazardRatioComparisonSet* s, int32_t k) { return s->design->continuous[k]; }

bool lists(const int32_t* members, int32_t count, int32_t member) {
  return std::find(members, members + count, member) != members + count;
}

// One flag per variable in each list. Setting a flag twice does no harm, so effects can be
// processed in any order and setup can count the companions by adding the flags up.
struct Flags {
  int32_t* classes;
  int32_t* numerics;
  void all_members_of(const ConstructedEffectEntry& c) {
    for (int32_t k = 0; k < c.numeric_count; ++k) numerics[c.numeric_indices[k]] = 1;
    for (int32_t k = 0; k < c.class_count; ++k) classes[c.class_indices[k]] = 1;
  }
  void direct_members_of(const ModelEffect& e) {
    for (int32_t k = 0; k < e.continuous_count; ++k) numerics[e.continuous[k]] = 1;
    for (int32_t k = 0; k < e.class_count; ++k) classes[e.class_members[k]] = 1;
  }
};

// The companions of the variable in effect e (see the header).
void flag_companions(const HazardRatioComparisonSet* s, const ModelEffect& e, Flags& f) {
  const DesignModel* d = s->design;
  const int32_t v = s->variable;
  const int32_t* own = s->continuous ? e.continuous : e.class_members;
  const int32_t own_count = s->continuous ? e.continuous_count : e.class_count;
  if (lists(own, own_count, v)) {
    // The calls below flag the variable along with the other members, so its earlier flag is saved
    // and put back. Being a direct member gives the variable no reason to be held at a value of
    // its own, but an earlier effect may already have given one.
    const int32_t keep = s->continuous ? f.numerics[v] : f.classes[v];
    f.direct_members_of(e);
    for (int32_t k = 0; k < e.constructed_count; ++k) f.all_members_of(d->entries[e.constructed[k]]);
    (s->continuous ? f.numerics[v] : f.classes[v]) = keep;
  }
  // The variable may also sit inside a constructed effect, where the kind decides which fellow
  // members have to be held. This runs in addition to the direct case, so an effect holding the
  // variable both ways collects companions from both.
  for (int32_t k = 0; k < e.constructed_count; ++k) {
    const ConstructedEffectEntry& c = d->entries[e.constructed[k]];
    const bool holds = s->continuous ? lists(c.numeric_indices, c.numeric_count, v)
                                     : lists(c.class_indices, c.class_count, v);
    if (!holds) continue;
    if (s->continuous) {
      for (int32_t m = 0; m < c.numeric_count; ++m) {
        const int32_t member = c.numeric_indices[m];
        // For a spline or lag the variable flags itself too, which makes it a fixed variable and
        // gives the comparison a base value other than 0. A polynomial flags just its other
        // members here.
        if (c.kind == kSpline || c.kind == kLag || (c.kind == kPolynomial && member != v)) f.numerics[member] = 1;
      }
      for (int32_t m = 0; m < c.class_count; ++m) f.classes[c.class_indices[m]] = 1;
    } else if (c.kind != kMultiMember && c.kind != kCollection) {
      for (int32_t m = 0; m < c.class_count; ++m)
        if (c.class_indices[m] != v) f.classes[c.class_indices[m]] = 1;
      for (int32_t m = 0; m < c.numeric_count; ++m) f.numerics[c.numeric_indices[m]] = 1;
    }
    // A CLASS variable is never its own companion, so its flag is restored after the calls below.
    // A continuous one is not restored: if it is also a direct member, or sits in another
    // constructed part of the same effect, it stays flagged and is held at a base value.
    const int32_t keep = s->continuous ? 0 : f.classes[v];
    f.direct_members_of(e);
    for (int32_t m = 0; m < e.constructed_count; ++m)
      if (m != k) f.all_members_of(d->entries[e.constructed[m]]);
    if (!s->continuous) f.classes[v] = keep;
  }
}

// Effects with status '2' or higher count as absent, the same cut that setup applies when it
// gathers companions. Members of constructed effects are searched as well, because a variable can
// enter the model through one of those alone.
bool variable_in_model(const HazardRatioComparisonSet* s) {
  const DesignModel* d = s->design;
  for (int32_t e = 0; e < d->effect_count; ++e) {
    if (s->fit->effect_status[e] >= '2') continue;
    const ModelEffect& effect = d->effects[e];
    if (s->continuous ? lists(effect.continuous, effect.continuous_count, s->variable)
                      : lists(effect.class_members, effect.class_count, s->variable))
      return true;
    for (int32_t k = 0; k < effect.constructed_count; ++k) {
      const ConstructedEffectEntry& c = d->entries[effect.constructed[k]];
      if (s->continuous ? lists(c.numeric_indices, c.numeric_count, s->variable)
                        : lists(c.class_indices, c.class_count, s->variable))
        return true;
    }
  }
  return false;
}

const VariableEntry* entry_of(const HazardRatioComparisonSet* s, int32_t kind, int32_t index) {
  return kind == kFixedContinuous ? numeric_of(s, index).variable : class_of(s, index).variable;
}

int32_t level_width(const ClassVariable& c) {
  int32_t width = 0;
  for (int32_t l = 0; l < c.level_count; ++l) width = std::max(width, c.level_lengths[l]);
  return width;
}

// `snprintf` returns the length the whole text needs even when the buffer cuts it, so the measured
// width does not depend on the buffer's size. An error return counts as 0.
int32_t formatted_length(const char* format, double value) {
  char text[kNumberText];
  return std::max(0, std::snprintf(text, sizeof text, format, value));
}

// Picks the labelled message when the request has a label, and passes the arguments in the order
// of that message: with a level text the label comes first and the variable name last, without one
// the name precedes the label.
void write_label_message(const HazardRatioRequest* request, int32_t labelled, int32_t plain, const VariableEntry* v,
                         const char* text) {
  const int32_t length = v->name_length;
  if (request->label != nullptr) {
    if (text != nullptr)
      host_write_message(kCatalogueProcedure, labelled, static_cast<int32_t>(std::strlen(request->label)),
                         request->label, text, length, v->name);
    else
      host_write_message(kCatalogueProcedure, labelled, length, v->name,
                         static_cast<int32_t>(std::strlen(request->label)), request->label);
  } else if (text != nullptr) {
    host_write_message(kCatalogueProcedure, plain, text, length, v->name);
  } else {
    host_write_message(kCatalogueProcedure, plain, length, v->name);
  }
}

// The level of `text` among the variable's levels, compared over the
// level texts' own lengths (trailing blanks not counted); -1 when none
// matches. A text longer than every level matches none.
int32_t find_level(const ClassVariable& c, const char* text, int32_t length) {
  while (length > 0 && text[length - 1] == ' ') --length;
  // Lengths must agree as well as bytes, so a prefix does not match and the comparison is
  // case-sensitive. A text of blanks alone shrinks to length 0 and can match only a level of
  // length 0.
  for (int32_t l = 0; l < c.level_count; ++l)
    if (c.level_lengths[l] == length && std::memcmp(c.level_texts[l], text, static_cast<size_t>(length)) == 0) return l;
  return -1;
}

// The values of the AT variables, in statement order. False after a
// message when a level text matches no level.
bool read_at_values(HazardRatioComparisonSet* s, GroupArrays& arrays) {
  const HazardRatioRequest* r = s->request;
  // Numbers and texts each lie in one joined list, cut into runs by their end positions. A run
  // counter moves on only for a variable that has such a run; reference and all-level selections
  // consume none.
  int32_t number_run = 0, text_run = 0, number_end = 0, text_end = 0;
  for (int32_t i = 0; i < r->at_variable_count; ++i) {
    FixedVariable& f = s->fixed[s->fixed_count++];
    const int32_t reference = r->at_references[i];
    const int32_t selection = r->at_selection_kinds[i];
    f.kind = reference > 0 ? kFixedContinuous : kFixedClass;
    // References are 1-based with the sign naming the list: 3 is continuous variable 2, and -2 is
    // CLASS variable 1, both counted from 0.
    f.index = reference > 0 ? reference - 1 : -reference - 1;
    if (f.kind == kFixedContinuous) {
      const int32_t start = number_end;
      // Ends are stored in pairs, and the second of each pair is read. If those are 2 and 5, the
      // first variable takes numbers 0 to 1 (count 2) and the second takes 2 to 4 (count 3).
      number_end = r->at_number_ends[2 * number_run++ + 1];
      f.numbers = r->at_numbers + start;
      f.count = number_end - start;
      continue;
    }
    const ClassVariable& c = class_of(s, f.index);
    if (selection == kHazardRatioAtReference) {
      auto* levels = arrays.make<int32_t>(1, "the HAZARDRATIO levels");
      if (levels == nullptr) return false;
      levels[0] = c.reference;
      f.levels = levels;
      f.count = 1;
    } else if (selection == kHazardRatioAtAll) {
      // The size is at least 1 so that a variable without levels does not ask for an empty array;
      // `count` still holds the true number.
      auto* levels = arrays.make<int32_t>(std::max(c.level_count, 1), "the HAZARDRATIO levels");
      if (levels == nullptr) return false;
      for (int32_t l = 0; l < c.level_count; ++l) levels[l] = l;
      f.levels = levels;
      f.count = c.level_count;
    } else {
      const int32_t start = text_end;
      text_end = r->at_text_ends[2 * text_run++ + 1];
      auto* levels = arrays.make<int32_t>(std::max(text_end - start, 1), "the HAZARDRATIO levels");
      if (levels == nullptr) return false;
      for (int32_t t = start; t < text_end; ++t) {
        const char* text = nullptr;
        int32_t length = 0;
        // A failed read ends the setup without a message from here, unlike an unknown level below.
        if (get_list_text(r->at_texts, t, &text, &length) != 0) return false;
        const int32_t level = find_level(c, text, length);
        if (level < 0) {
          char shown[kNumberText * 8];
          std::snprintf(shown, sizeof shown, "%.*s", std::min<int32_t>(length, sizeof shown - 1), text);
          write_label_message(r, kMessageAtLevelUnknownLabelled, kMessageAtLevelUnknown, c.variable, shown);
          return false;
        }
        levels[t - start] = level;
      }
      f.levels = levels;
      f.count = text_end - start;
    }
  }
  return true;
}

// The means of the continuous variables: one stratum's, or the strata's
// combined by their total weights.
double* continuous_means(PreparedData* data, int32_t count, GroupArrays& arrays) {
  const StratumNode* first = data->strata_list;
  if (first == nullptr) return nullptr;
  // With a single stratum its own array is returned, not a copy, so callers must not write to it.
  if (first->next() == nullptr) return first->numeric_means;
  double* means = arrays.make<double>(std::max(count, 1), "the HAZARDRATIO means");
  if (means == nullptr) return nullptr;
  double total = 0;
  for (const StratumNode* s = first; s != nullptr; s = s->next()) {
    if (s->excluded || s->numeric_means == nullptr) continue;
    // Sums up weight times mean, which needs `means` to start at zero. With weights 10 and 30 and
    // means 2 and 4, the sum is 140 and the division by 40 below gives 3.5.
    for (int32_t k = 0; k < count; ++k) means[k] += s->weight_sum * s->numeric_means[k];
    total += s->weight_sum;
  }
  if (total > kNoWeight)
    for (int32_t k = 0; k < count; ++k) means[k] /= total;
  return means;
}

// Appends the flagged variables behind the AT variables: a CLASS companion runs through all its
// levels, a continuous one stays at its mean. `fixed` must already have room for them, which setup
// ensures by counting the same flags.
bool add_companions(HazardRatioComparisonSet* s, const Flags& flags, GroupArrays& arrays) {
  const DesignModel* d = s->design;
  for (int32_t k = 0; k < d->class_count; ++k) {
    if (!flags.classes[k]) continue;
    FixedVariable& f = s->fixed[s->fixed_count++];
    f.kind = kFixedClass;
    f.index = k;
    auto* levels = arrays.make<int32_t>(std::max(d->classes[k].level_count, 1), "the HAZARDRATIO levels");
    if (levels == nullptr) return false;
    for (int32_t l = 0; l < d->classes[k].level_count; ++l) levels[l] = l;
    f.levels = levels;
    f.count = d->classes[k].level_count;
  }
  bool any_continuous = false;
  for (int32_t k = 0; k < d->continuous_count; ++k) any_continuous = any_continuous || flags.numerics[k];
  // Leaves before the means are needed, so strata without usable means do not stop a request that
  // has CLASS companions only.
  if (!any_continuous) return true;
  const double* means = continuous_means(s->data, d->continuous_count, arrays);
  if (means == nullptr) return false;
  for (int32_t k = 0; k < d->continuous_count; ++k) {
    if (!flags.numerics[k]) continue;
    FixedVariable& f = s->fixed[s->fixed_count++];
    f.kind = kFixedContinuous;
    f.index = k;
    f.numbers = means + k;
    f.count = 1;
  }
  return true;
}

void measure_widths(HazardRatioComparisonSet* s) {
  const VariableEntry* v = entry_of(s, s->continuous ? kFixedContinuous : kFixedClass, s->variable);
  if (s->continuous) {
    int32_t unit_width = 0;
    for (int32_t u = 0; u < s->request->units_count; ++u)
      unit_width = std::max(unit_width, formatted_length(" Unit=%g", s->request->units[u]));
    s->head_width = v->name_length + unit_width;
  } else {
    // The 5 covers the blank after the name and the four characters of " vs ". A name of 3 with a
    // widest level of 7 gives 3 + 14 + 5 = 22.
    s->head_width = v->name_length + 2 * level_width(class_of(s, s->variable)) + 5;
  }
  s->fixed_width = 0;
  for (int32_t i = 0; i < s->fixed_count; ++i) {
    FixedVariable& f = s->fixed[i];
    if (f.kind == kFixedClass) {
      f.value_width = level_width(class_of(s, f.index));
    } else {
      f.value_width = kLeastValueWidth;
      for (int32_t k = 0; k < f.count; ++k)
        f.value_width = std::max(f.value_width, formatted_length("%-8g", f.numbers[k]));
    }
    // The 2 is the blank before the name and the equals sign after it, matching the formats in
    // `start_combination`; a change there has to be made here too.
    s->fixed_width += entry_of(s, f.kind, f.index)->name_length + 2 + f.value_width;
  }
  // The 3 is for " At", which `write_description` adds only when there is fixed text.
  s->width = s->head_width + (s->fixed_width > 0 ? s->fixed_width + 3 : 0);
}

// For three levels this gives 2 comparisons against the reference, 6 for pairs both ways and 3 for
// pairs one way. A variable with a single level gives 0, and the walk then ends without a
// comparison.
int32_t comparisons_per_combination(const HazardRatioComparisonSet* s) {
  if (s->continuous) return s->request->units_count;
  const int32_t levels = class_of(s, s->variable).level_count;
  switch (s->request->difference) {
    case kHazardRatioAgainstReference: return std::max(levels - 1, 0);
    case kHazardRatioEachPairBothWays: return levels * (levels - 1);
    default: return levels * (levels - 1) / 2;
  }
}

// Sets the fixed variables of the current combination and writes their text.
void start_combination(HazardRatioComparisonSet* s) {
  DesignContext& context = s->design_room->model;
  const DesignModel* d = s->design;
  // Variables that are not fixed stay at 0 or at level 0. They are the same in both rows of a
  // comparison, so terms without the hazard-ratio variable cancel in the subtraction.
  std::fill(context.values, context.values + d->continuous_count, 0.0);
  std::fill(context.levels, context.levels + d->class_count, 0);
  std::memset(s->fixed_text, ' ', static_cast<size_t>(s->fixed_width) + 1);
  int32_t at = 0;
  s->base = 0.0;
  for (int32_t i = 0; i < s->fixed_count; ++i) {
    const FixedVariable& f = s->fixed[i];
    const VariableEntry* v = entry_of(s, f.kind, f.index);
    char* out = s->fixed_text + at;
    const size_t room = static_cast<size_t>(s->fixed_width - at) + 1;
    if (f.kind == kFixedContinuous) {
      const double value = f.numbers[f.position];
      context.values[f.index] = value;
      // The base is 0 unless the variable is itself among the fixed ones, through AT or through
      // its own flag from `flag_companions`.
      if (s->continuous && f.index == s->variable) s->base = value;
      at += std::snprintf(out, room, " %.*s=%-*g", v->name_length, v->name, f.value_width, value);
    } else {
      const ClassVariable& c = class_of(s, f.index);
      const int32_t level = f.levels[f.position];
      context.levels[f.index] = level;
      at += std::snprintf(out, room, " %.*s=%-*.*s", v->name_length, v->name, f.value_width, c.level_lengths[level],
                          c.level_texts[level]);
    }
    // `snprintf` reports the untruncated length, so the position is capped to keep the next write
    // inside the buffer.
    at = std::min(at, s->fixed_width);
  }
  // Trailing blanks of the text do not count.
  while (at > 0 && s->fixed_text[at - 1] == ' ') --at;
  // With no fixed variables this leaves an empty string, which `write_description` takes as the
  // sign to omit the " At" part.
  s->fixed_text[at] = '\0';
}

// Moves the odometer; false when the first fixed variable wrapped.
bool next_combination(HazardRatioComparisonSet* s) {
  // With counts 2 and 3 the positions run (0,0), (0,1), (0,2), (1,0) and so on. Without fixed
  // variables the loop does nothing and the result is false, so there is exactly one combination.
  for (int32_t i = s->fixed_count - 1; i >= 0; --i) {
    FixedVariable& f = s->fixed[i];
    if (++f.position < f.count) return true;
    f.position = 0;
  }
  return false;
}

void row_at(HazardRatioComparisonSet* s, double* row) {
  DesignContext& context = s->design_room->model;
  compute_design_row(&context, context.values, context.levels, row);
}

void write_description(HazardRatioComparisonSet* s, const char* head) {
  std::memset(s->description, ' ', static_cast<size_t>(s->width));
  int32_t at = std::snprintf(s->description, static_cast<size_t>(s->width) + 1, "%s", head);
  at = std::min(at, s->width);
  if (s->fixed_text[0] != '\0' && at < s->width)
    at += std::snprintf(s->description + at, static_cast<size_t>(s->width - at) + 1, " At%s", s->fixed_text);
  // Replaces the null that `snprintf` wrote with a blank, so the text is padded but not terminated
  // and readers must go by the width. When the text fills the width, this touches the extra byte
  // allocated in setup.
  s->description[std::min(at, s->width)] = ' ';
}

// Comparison k of the current combination into `first_row` (L) and the
// description.
int32_t make_comparison(HazardRatioComparisonSet* s, int32_t k) {
  const int32_t p = s->data->param_count;
  const VariableEntry* v = entry_of(s, s->continuous ? kFixedContinuous : kFixedClass, s->variable);
  char head[kHeadText];
  DesignContext& context = s->design_room->model;
  if (s->continuous) {
    const double unit = s->request->units[k];
    // With base 50 and unit 5 the rows are taken at 50 and 55. The base is put back afterwards, so
    // the context again shows the combination's own setting.
    context.values[s->variable] = s->base;
    row_at(s, s->second_row);
    context.values[s->variable] = s->base + unit;
    row_at(s, s->first_row);
    context.values[s->variable] = s->base;
    for (int32_t j = 0; j < p; ++j) s->first_row[j] -= s->second_row[j];
    std::snprintf(head, sizeof head, "%.*s Unit=%g", v->name_length, v->name, unit);
    write_description(s, head);
    return kRoleUnit;
  }
  const ClassVariable& c = class_of(s, s->variable);
  const int32_t levels = c.level_count;
  int32_t a = 0, b = 0, role = kRolePair;
  if (s->request->difference == kHazardRatioAgainstReference) {
    b = c.reference;
    // Steps over the reference level: with reference 1 of three levels, k = 0 gives level 0 and k
    // = 1 gives level 2.
    a = k < b ? k : k + 1;
    role = kRoleAgainstReference;
  } else {
    const bool both = s->request->difference == kHazardRatioEachPairBothWays;
    // Both directions of a pair have neighbouring numbers, even for forward and odd for reversed.
    // The order matters to `print_ml_hazard_ratios`, which can take a reversed pair's profile
    // limits as reciprocals of the row just before.
    int32_t pair = both ? k / 2 : k;
    // Finds the pair by passing over the `levels - 1 - a` pairs that start with each a. With four
    // levels and pair 3, a = 0 uses up three pairs, leaving 0, so a = 1 and b = 2.
    for (a = 0; a < levels; ++a) {
      if (pair < levels - 1 - a) break;
      pair -= levels - 1 - a;
    }
    b = a + 1 + pair;
    if (both && k % 2 == 1) {
      std::swap(a, b);
      role = kRoleReversedPair;
    }
  }
  // Both settings are written for every comparison, so the level left behind by the previous one
  // does not matter.
  context.levels[s->variable] = b;
  row_at(s, s->second_row);
  context.levels[s->variable] = a;
  row_at(s, s->first_row);
  for (int32_t j = 0; j < p; ++j) s->first_row[j] -= s->second_row[j];
  std::snprintf(head, sizeof head, "%.*s %.*s vs %.*s", v->name_length, v->name, c.level_lengths[a], c.level_texts[a],
                c.level_lengths[b], c.level_texts[b]);
  write_description(s, head);
  return role;
}

}  // namespace

HazardRatioComparisonSet* setup_hazard_ratio_comparisons(ProcedureState* state, const HazardRatioRequest* request) {
  GroupArrays arrays(&state->ledger);
  auto* s = arrays.make<HazardRatioComparisonSet>(1, "the HAZARDRATIO comparisons");
  if (s == nullptr) return nullptr;
  const DesignModel* d = state->design.model.design;
  s->design_room = &state->design;
  s->data = &state->data;
  s->fit = &state->fit;
  s->request = request;
  s->design = d;
  s->continuous = request->variable_reference > 0;
  s->variable = s->continuous ? request->variable_reference - 1 : -request->variable_reference - 1;
  if (!variable_in_model(s)) {
    write_label_message(request, kMessageHazardRatioNotInModelLabelled, kMessageHazardRatioNotInModel,
                        entry_of(s, s->continuous ? kFixedContinuous : kFixedClass, s->variable), nullptr);
    return nullptr;
  }
  // The flags are only ever raised by `flag_companions`, so these arrays too have to start at
  // zero.
  Flags flags{arrays.make<int32_t>(std::max(d->class_count, 1), "the HAZARDRATIO companions"),
              arrays.make<int32_t>(std::max(d->continuous_count, 1), "the HAZARDRATIO companions")};
  if (arrays.failed()) return nullptr;
  for (int32_t e = 0; e < d->effect_count; ++e)
    if (state->fit.effect_status[e] < '2') flag_companions(s, d->effects[e], flags);
  // An AT variable loses its companion flag, so its listed values replace the default ones and it
  // does not enter `fixed` twice.
  for (int32_t i = 0; i < request->at_variable_count; ++i) {
    const int32_t reference = request->at_references[i];
    (reference > 0 ? flags.numerics[reference - 1] : flags.classes[-reference - 1]) = 0;
  }
  int32_t fixed = request->at_variable_count;
  for (int32_t k = 0; k < d->class_count; ++k) fixed += flags.classes[k];
  for (int32_t k = 0; k < d->continuous_count; ++k) fixed += flags.numerics[k];
  s->fixed = arrays.make<FixedVariable>(std::max(fixed, 1), "the HAZARDRATIO fixed values");
  // The order is part of the result: AT variables go in first and so turn slowest, while
  // companions follow and turn faster. The widths are measured after both, as they depend on all
  // the fixed values.
  if (s->fixed == nullptr || !read_at_values(s, arrays) || !add_companions(s, flags, arrays)) return nullptr;
  measure_widths(s);
  const int32_t p = state->data.param_count;
  s->first_row = arrays.make<double>(std::max(p, 1), "the HAZARDRATIO contrasts");
  s->second_row = arrays.make<double>(std::max(p, 1), "the HAZARDRATIO contrasts");
  s->description = arrays.make<char>(s->width + 1.0, "the HAZARDRATIO descriptions");
  s->fixed_text = arrays.make<char>(s->fixed_width + 1.0, "the HAZARDRATIO descriptions");
  if (arrays.failed()) return nullptr;
  s->per_combination = comparisons_per_combination(s);
  return s;
}

// Loops because a combination may have nothing to show, for example when its units are all 0; it
// then goes on to the next one. After the last, `finished` keeps further calls returning false
// until a rewind.
bool next_hazard_ratio_comparison(HazardRatioComparisonSet* s, HazardRatioComparison* comparison) {
  while (!s->finished) {
    if (!s->combination_ready) {
      start_combination(s);
      s->combination_ready = true;
      s->next_index = 0;
    }
    // A unit of 0 compares nothing and is passed over.
    while (s->next_index < s->per_combination && s->continuous && s->request->units[s->next_index] == 0.0)
      ++s->next_index;
    if (s->next_index < s->per_combination) {
      comparison->role = make_comparison(s, s->next_index++);
      comparison->contrast = s->first_row;
      comparison->description = s->description;
      return true;
    }
    s->combination_ready = false;
    if (!next_combination(s)) s->finished = true;
  }
  return false;
}

// Works after a partial walk as well as a full one. `next_index` needs no reset, since clearing
// `combination_ready` makes the next call start the combination again; `count_limit_searches`
// relies on this to walk the set before the table does.
void rewind_hazard_ratio_comparisons(HazardRatioComparisonSet* s) {
  for (int32_t i = 0; i < s->fixed_count; ++i) s->fixed[i].position = 0;
  s->combination_ready = false;
  s->finished = false;
}

int32_t description_width(const HazardRatioComparisonSet* set) { return set->width; }

char* description_buffer(HazardRatioComparisonSet* set) { return set->description; }

const VariableEntry* hazard_ratio_variable(const HazardRatioComparisonSet* s) {
  return entry_of(s, s->continuous ? kFixedContinuous : kFixedClass, s->variable);
}
