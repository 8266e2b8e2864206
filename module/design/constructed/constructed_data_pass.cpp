// Passes over the data, in this order: the percentile files of SPLINE
// knots, one moment pass for every standardized POLYNOMIAL, one pass for
// the rows of the LAG designs that keep key trees; then, entry by entry,
// whatever each needs (a LAG one pass more).
//
// Polynomial moments are sums of deviations from each variable's midpoint,
// which keeps them accurate for data far from zero:
//   centre = sum c (x - m) / sum c + m,
//   scale^2 = (sum c (x - m)^2 - (sum c (x - m))^2 / sum c) / (sum f - 1),
// with c = f (frequency) or f w (frequency times weight).
#include "design/constructed/constructed_data_pass.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "design/constructed/class_level_text.h"
#include "design/constructed/constructed_records.h"
#include "design/constructed/lag_designs.h"
#include "design/constructed/observation_values.h"
#include "design/constructed/percentile_knots.h"
#include "design/constructed/spline_knots.h"
#include "design/description/design_model.h"
#include "design/design_memory.h"
#include "design/design_messages.h"
#include "design/levels/design_context.h"
#include "design/syntax/threaded_tree.h"
#include "host/host_entries.h"
#include "host/text_routines.h"
#include "missing_values.h"

namespace {

constexpr int32_t kScratchPoolBlock = 1024;
constexpr int32_t kScratchPoolKind = 4098;

// The entry that begins the EFFECT statement of entry i.
const ConstructedEffectEntry& statement_head(const DesignModel* design, int32_t i) {
  while (i > 0 && design->entries[i].is_primary == 0) --i;
  return design->entries[i];
}

// Names the statement of a failing entry by its line.
int32_t refuse_entry(const DesignModel* design, int32_t i, int32_t result) {
  // A later part of a split effect is reported under the entry that opens its statement, which
  // supplies both the name and the line.
  const ConstructedEffectEntry& head = statement_head(design, i);
  host_write_message(kCatalogueProcedure, kMsgEffectStatementRefused, head.display_length, head.display_name,
                     head.statement_line);
  return result;
}

// Percentile data is prepared before any entry is fitted, so a failure there has no entry of its
// own; the first SPLINE that asks for percentile knots is named instead. Entry 0 is the fallback,
// which requires a design with at least one entry.
int32_t first_percentile_entry(const DesignModel* design) {
  for (int32_t i = 0; i < design->entry_count; ++i) {
    const ConstructedEffectEntry& e = design->entries[i];
    if (e.kind == kKindSpline && e.is_primary != 0 && e.spline->knot_method == kKnotsPercentiles) return i;
  }
  return 0;
}

// ---------------------------------------------------------------- moments

void add_moments(StandardizationSums* sums, const DesignModel* design, const double* values, double c) {
  for (int32_t k = 0; k < sums->variable_count; ++k) {
    const int32_t v = sums->variables[k];
    // A value of 1000003 with midpoint 1000001 adds 2 and 4 to the sums, not numbers near 10^6 and
    // 10^12 whose differences would lose digits.
    const double d = values[v] - design->continuous[v].midpoint;
    sums->deviation_sums[v] += c * d;
    sums->squared_deviation_sums[v] += c * d * d;
  }
}

bool run_moment_pass(DesignContext* context) {
  DesignModel* design = context->design;
  StandardizationSums* by_frequency = design->standardization[kStandardizeMoments - 1];
  StandardizationSums* by_weight = design->standardization[kStandardizeWeightedMoments - 1];
  // Without a POLYNOMIAL standardized by moments no sums exist, and the data is not read at all.
  if (by_frequency == nullptr && by_weight == nullptr) return true;
  HostPool* pool = design_global_pool();
  auto* responses = allocate_array<double>(pool, context->response_count);
  double weight = 1;
  double frequency = 1;
  double count = 0;
  double frequencies = 0;
  double weights = 0;
  int32_t status = context_rewind(context, nullptr, nullptr);
  while (status == 0 && context_next_observation(context, nullptr, nullptr) != 0) {
    double* weight_slot = context->weights != nullptr ? &weight : nullptr;
    double* frequency_slot = context->freq != nullptr ? &frequency : nullptr;
    if (load_observation_values(context, responses, weight_slot, frequency_slot) != 0) continue;
    // Written as a negation so that a missing weight, which is a NaN and fails every comparison,
    // is skipped along with zero and negative ones.
    if (weight_slot != nullptr && !(weight > 0)) continue;
    double f = 1;
    if (frequency_slot != nullptr) {
      // A frequency of 0.9 or a missing one drops the observation; 2.7 counts as 2.
      if (!(frequency >= 1)) continue;
      f = std::floor(frequency);
    }
    count += 1;
    frequencies += f;
    const double c = f * (weight_slot != nullptr ? weight : 1.0);
    weights += c;
    if (by_frequency != nullptr) add_moments(by_frequency, design, context->values, f);
    if (by_weight != nullptr) add_moments(by_weight, design, context->values, c);
  }
  pool_free(pool, responses);
  for (StandardizationSums* sums : {by_frequency, by_weight}) {
    if (sums == nullptr) continue;
    sums->observation_count = count;
    sums->frequency_sum = frequencies;
    // The plain method stores the frequencies as its weight sum too, so standardize_polynomial can
    // divide by weight_sum under either method.
    sums->weight_sum = sums == by_frequency ? frequencies : weights;
  }
  // The loop ends the same way at the end of the data and at a failed read, so read_failed has to
  // be asked before the sums are believed.
  return status == 0 && context->read_failed == 0;
}

// Centres and scales of one POLYNOMIAL; false when the sums cannot give
// them (message written).
bool standardize_polynomial(const DesignModel* design, const ConstructedEffectEntry& e) {
  PolynomialSpec& spec = *e.polynomial;
  for (int32_t j = 0; j < spec.variable_count; ++j) {
    const ClassVariable& v = design->continuous[e.numeric_indices[j]];
    const int32_t index = e.numeric_indices[j];
    if (spec.standardize_method == kStandardizeRange) {
      // This method needs no moment pass. With midpoint 20 and half range 10, the values 10 and 30
      // become -1 and 1; a half range of 0 gives scale 1, since the columns divide by it.
      if (spec.centers != nullptr) spec.centers[j] = v.midpoint;
      if (spec.scales != nullptr) spec.scales[j] = v.half_range != 0 ? v.half_range : 1;
      continue;
    }
    const StandardizationSums* s = design->standardization[spec.standardize_method - 1];
    if (s == nullptr) continue;
    if (spec.centers != nullptr) {
      if (s->weight_sum == 0) {
        host_write_message(kCatalogueEffects, kMsgNoWeightForCenter, e.display_length, e.display_name);
        return false;
      }
      // Values 9 and 13 with midpoint 10 and unit weights have deviations -1 and 3: their sum 2
      // over weight 2, plus 10, gives the centre 11.
      spec.centers[j] = s->deviation_sums[index] / s->weight_sum + v.midpoint;
    }
    if (spec.scales != nullptr) {
      // The variance divides by the frequency sum less 1. Frequencies are whole numbers here, so a
      // sum below 2 would make that divisor 0 or negative.
      if (s->frequency_sum < 2) {
        host_write_message(kCatalogueEffects, kMsgTooFewForScale, e.display_length, e.display_name);
        return false;
      }
      const double sum = s->deviation_sums[index];
      // For 9 and 13 about midpoint 10 the squares sum to 10, so the variance is (10 - 2 * 2 / 2)
      // / (2 - 1) = 8.
      const double variance =
          (s->squared_deviation_sums[index] - sum * sum / s->weight_sum) / (s->frequency_sum - 1);
      // Rounding can leave a constant variable with a tiny negative variance, whose root would be
      // a NaN; it is raised to 0, and a scale of 0 then becomes 1.
      const double scale = std::sqrt(std::max(variance, 0.0));
      spec.scales[j] = scale != 0 ? scale : 1;
    }
  }
  return true;
}

// ---------------------------------------------------------------- MULTIMEMBER

struct MergedLevel {
  // The header must stay the first member: the tree hands back header pointers, which are cast to
  // MergedLevel. The text runs on past the struct into extra bytes allocated with the node.
  ThreadedTreeNode header;
  int32_t column;
  char text[1];  // the level text blank-padded to the widest member width
};
constexpr int32_t kMergedTextOffset = static_cast<int32_t>(offsetof(MergedLevel, text));

// The member's level text padded to `width` into the node.
void pad_level_text(const ClassVariable& c, int32_t level, int32_t width, char* out) {
  int32_t length = 0;
  const char* text = class_level_text(c, level, &length);
  // Blank padding lets members of different widths share a level: "A" from a one-character
  // variable and from a three-character one become the same bytes.
  std::memset(out, ' ', static_cast<size_t>(width));
  std::memcpy(out, text, static_cast<size_t>(std::min(length, width)));
}

// The merged levels of the members in text order: the columns, their
// labels, and each member's map from its levels to the columns.
void merge_member_levels(const DesignContext* context, ConstructedEffectEntry& e) {
  const DesignModel* design = context->design;
  HostPool* pool = context->input->pool;
  int32_t width = 0;
  for (int32_t m = 0; m < e.class_count; ++m) width = std::max(width, design->classes[e.class_indices[m]].level_width);
  // The tree and the probe live only in this pool; whatever the entry keeps, such as labels and
  // maps, must come from `pool`.
  HostPool* scratch =
      create_pool_or_end_step(kScratchPoolBlock, kScratchPoolKind, "the levels of a constructed effect");
  ThreadedTreeNode* root = nullptr;
  MergedLevel* node = nullptr;
  int32_t columns = 0;
  for (int32_t m = 0; m < e.class_count; ++m) {
    const ClassVariable& c = design->classes[e.class_indices[m]];
    for (int32_t k = 0; k < c.level_count; ++k) {
      if (node == nullptr)
        node = static_cast<MergedLevel*>(allocate_cleared(scratch, kMergedTextOffset + 1.0 * width, 1));
      pad_level_text(c, k, width, node->text);
      // Another node coming back means that the text is already in the tree, and the unused node
      // serves the next level. Members with levels A, B and B, C give three columns: the second B
      // adds none, and its node takes C.
      if (insert_threaded_node_by_bytes(&root, &node->header, kMergedTextOffset, width) == &node->header) {
        ++columns;
        node = nullptr;
      }
    }
  }
  e.column_count = columns;
  if (columns > 0) {
    e.labels = allocate_array<char*>(pool, columns);
    e.label_lengths = allocate_array<int32_t>(pool, columns);
    int32_t k = 0;
    // Columns can be numbered only after all texts are in, because a later member may add a level
    // that sorts before earlier ones.
    for (ThreadedTreeNode* n = first_threaded_node(root); n != nullptr; n = next_threaded_node(n), ++k) {
      auto* level = reinterpret_cast<MergedLevel*>(n);
      level->column = k;
      const int32_t length = static_cast<int32_t>(trimmed_length(level->text, width));
      // An all-blank level keeps its column but has a null label of length 0.
      e.labels[k] = length > 0 ? copy_text_to_pool(pool, level->text, length) : nullptr;
      e.label_lengths[k] = length;
      e.max_label_length = std::max(e.max_label_length, length);
    }
  }
  char* probe = allocate_array<char>(scratch, width);
  for (int32_t m = 0; m < e.class_count; ++m) {
    const ClassVariable& c = design->classes[e.class_indices[m]];
    e.level_maps[m] = allocate_array<int32_t>(pool, c.level_count);
    for (int32_t k = 0; k < c.level_count; ++k) {
      pad_level_text(c, k, width, probe);
      // The first pass inserted each of these texts with the same padding, so the search finds a
      // node. For members A, B and B, C the maps are 0, 1 and 1, 2.
      ThreadedTreeNode* found = find_threaded_node_by_bytes(root, probe, kMergedTextOffset, width);
      e.level_maps[m][k] = reinterpret_cast<MergedLevel*>(found)->column;
    }
  }
  e.current_values = allocate_array<double>(pool, columns);
  e.value_count = columns;
  host_destroy_pool(scratch);
}

// ---------------------------------------------------------------- SPLINE

// Under NATURALCUBIC with three knots or more every variable's knots must
// be strictly increasing.
bool natural_knots_distinct(const SplineSpec& spec, int32_t variables) {
  for (int32_t i = 0; i < variables; ++i) {
    const int32_t n = spec.variable_knot_counts[i];
    // With fewer than three knots tpf_columns forms no differences. With more it divides by the
    // last knot less each earlier one, which a tie at the end would make 0.
    if (n < 3) continue;
    for (int32_t k = 1; k < n; ++k)
      if (spec.variable_knots[i][k] == spec.variable_knots[i][k - 1]) return false;
  }
  return true;
}

int32_t tpf_columns_per_variable(const SplineSpec& spec, int32_t knots) {
  // These counts must match what tpf_columns writes. With an intercept, powers, degree 3 and 4
  // knots, a variable takes 4 + 3 + 1 = 8 columns; the natural basis takes 2 + 1 + 1 = 4.
  const int32_t powers = spec.tpf_part >= kTpfPowersOnly ? (spec.natural != 0 ? 1 : spec.degree) : 0;
  const int32_t intercept = spec.tpf_part == kTpfInterceptAndPowers ? 1 : 0;
  return (spec.natural != 0 ? std::max(knots - 2, 0) : knots) + powers + intercept;
}

int32_t fit_spline(DesignContext* context, ConstructedEffectEntry& e, PercentileFiles* files) {
  HostPool* pool = context->input->pool;
  SplineSpec& spec = *e.spline;
  if (spec.basis == kBasisBspline) {
    if (place_spline_knots(context, &e, pool, files) != 0) return kConstructedSplineFailed;
  } else {
    if (place_tpf_knots(context, &e, pool, files) != 0) return kConstructedSplineFailed;
    if (spec.natural != 0 && !natural_knots_distinct(spec, e.numeric_count)) {
      host_write_message(kCatalogueEffects, kMsgNaturalTiedKnots);
      return kConstructedSplineFailed;
    }
    // One width, taken from the first variable's knot count, serves all variables: spline_columns
    // uses it as the stride between their blocks.
    spec.columns_per_variable = tpf_columns_per_variable(spec, e.numeric_count > 0 ? spec.variable_knot_counts[0] : 0);
    spec.basis_work = allocate_array<double>(pool, spec.columns_per_variable);
    e.column_count = static_cast<int32_t>(
        step_allocation_size(static_cast<double>(spec.columns_per_variable) * e.numeric_count, 1));
  }
  e.current_values = allocate_array<double>(pool, e.column_count);
  e.value_count = e.column_count;
  // This comes after the allocation on purpose. The head of a split group shows one column, but
  // its storage and value_count cover the whole group, because the head computes every column.
  if (spec.split_columns != 0) e.column_count = 1;
  return kConstructedFitted;
}

// ---------------------------------------------------------------- entries

int32_t fit_entry(DesignContext* context, int32_t i, PercentileFiles* files, int32_t* group_head,
                  int32_t* continuation) {
  DesignModel* design = context->design;
  ConstructedEffectEntry& e = design->entries[i];
  switch (e.kind) {
    case kKindMultimember: merge_member_levels(context, e); return kConstructedFitted;
    case kKindCollection: {
      double columns = e.numeric_count;
      for (int32_t m = 0; m < e.class_count; ++m) columns += design->classes[e.class_indices[m]].level_count;
      // Full-rank coding drops one column per CLASS member, as class_block does. Two numeric
      // members and classes of 3 and 4 levels give 9 columns, or 7 at full rank.
      if ((design->flags & kDesignFullRank) != 0) columns -= e.class_count;
      e.column_count = static_cast<int32_t>(step_allocation_size(columns, 1));
      e.current_values = allocate_array<double>(context->input->pool, columns);
      e.value_count = e.column_count;
      return kConstructedFitted;
    }
    case kKindSpline:
      if (e.is_continuation != 0) {
        // A further column of a split group reads the group's storage.
        e.column_count = 1;
        e.value_count = 0;
        // The counter rises before it is used: the head shows column 0, so the first continuation
        // points at column 1. The head must already be fitted, since its storage is made then.
        e.current_values = design->entries[*group_head].current_values + ++*continuation;
        return kConstructedFitted;
      }
      *group_head = i;
      *continuation = 0;
      return fit_spline(context, e, files);
    case kKindPolynomial:
      // The parts of a group share one spec, so the head's centres and scales serve the
      // continuations too.
      if (e.is_continuation != 0 || e.polynomial->standardize == kStandardizeNone) return kConstructedFitted;
      return standardize_polynomial(design, e) ? kConstructedFitted : kConstructedScalingFailed;
    case kKindLag: return build_lag_design(context, &e);
    default: return kConstructedFitted;
  }
}

int32_t fit_with_files(DesignContext* context, PercentileFiles* files) {
  DesignModel* design = context->design;
  // The sums must be complete before the loop, where standardize_polynomial reads them.
  if (!run_moment_pass(context)) return kConstructedScalingFailed;
  if (design->lag_count > 0 && collect_lag_rows(context) != 0) return kConstructedLagFailed;
  // These two carry the current SPLINE group from one entry to the next, so the entries have to be
  // fitted in order.
  int32_t group_head = 0;
  int32_t continuation = 0;
  bool lags = false;
  for (int32_t i = 0; i < design->entry_count; ++i) {
    const int32_t result = fit_entry(context, i, files, &group_head, &continuation);
    // The first failure ends the fitting; the entries after it are left unfitted.
    if (result != kConstructedFitted) return refuse_entry(design, i, result);
    lags = lags || design->entries[i].kind == kKindLag;
  }
  // Lookups read every LAG's design: they start once all are built.
  if (lags && (design->flags & kDesignAlternativeInput) == 0) design->lag_designs_ready = 1;
  return kConstructedFitted;
}

}  // namespace

int32_t fit_constructed_effects_to_data(DesignContext* context) {
  DesignModel* design = context->design;
  if (design->entry_count == 0) return kConstructedFitted;
  PercentileFiles files{};
  if (prepare_percentile_data(context, &files) != 0)
    return refuse_entry(design, first_percentile_entry(design), kConstructedSplineFailed);
  // The result is held so that the percentile files are released whether or not the fitting
  // succeeded.
  const int32_t result = fit_with_files(context, &files);
  release_percentile_files(&files);
  return result;
}
