/*
 * Decides whether one effect contains another when at least one has constructed members. The pair
 * is sorted by how many constructed members each side has, and each case compares the lists of
 * continuous, CLASS and constructed members. A case that the lists cannot settle yields an
 * internal undecided value, which sends the pair to the numeric comparison of column spans. That
 * value does not leave the entry point, and the flag telling which effect came first turns the
 * answer back into the caller's order.
 */
#include "design/hypotheses/constructed_containment.h"

#include "design/constructed/constructed_records.h"
#include "design/description/design_model.h"
#include "design/hypotheses/effect_containment.h"

namespace {

// The pair needs the numeric test.
constexpr int32_t kUndecided = -999;

// The effect's list holds indices into the entries of its owning design, so the owner must be set.
const ConstructedEffectEntry& member_entry(const ModelEffect& e, int32_t m) {
  return e.owner->entries[e.constructed[m]];
}

bool is_collection_without_continuous(const ConstructedEffectEntry& c) {
  return c.kind == kKindCollection && c.numeric_count == 0;
}

int32_t multisets(const int32_t* a, int32_t na, const int32_t* b, int32_t nb) {
  return compare_key_multisets(a, na, b, nb);
}

// "outer contains inner": 1 when outer is the first effect, else -1.
int32_t contains(bool outer_is_first) { return outer_is_first ? kSecondContained : kFirstContained; }

// Both have constructed members and outer's list strictly holds inner's:
// outer contains inner when every constructed member of outer occurs once
// among inner's, or is a COLLECTION without continuous members.
bool members_pass(const ModelEffect& inner, const ModelEffect& outer) {
  // With inner holding S and outer holding S and T, S is found once and passes, while T is found 0
  // times and passes only as a COLLECTION of CLASS variables, whose indicator columns add up to a
  // constant and so keep inner within reach.
  for (int32_t m = 0; m < outer.constructed_count; ++m) {
    int32_t occurrences = 0;
    for (int32_t k = 0; k < inner.constructed_count; ++k) occurrences += inner.constructed[k] == outer.constructed[m];
    if (occurrences != 1 && !is_collection_without_continuous(member_entry(outer, m))) return false;
  }
  return true;
}

// Both effects have constructed members. Strict containment is tried in each direction, and needs
// equal continuous lists and CLASS members of the smaller effect that all occur in the larger.
int32_t compare_both_constructed(const ModelEffect& a, const ModelEffect& b) {
  const int32_t n = multisets(a.continuous, a.continuous_count, b.continuous, b.continuous_count);
  const int32_t c = multisets(a.constructed, a.constructed_count, b.constructed, b.constructed_count);
  // With equal continuous and constructed lists the CLASS members alone decide: A*S against A*B*S
  // gives the first as contained.
  if (n == 0 && c == 0) return compare_key_sets(a.class_members, a.class_count, b.class_members, b.class_count);
  if (n == 0 && multisets(a.class_members, a.class_count, b.class_members, b.class_count) <= 0 &&
      c == kFirstContained)
    return members_pass(a, b) ? kFirstContained : kUndecided;
  if (n == 0 && multisets(b.class_members, b.class_count, a.class_members, a.class_count) <= 0 &&
      multisets(b.constructed, b.constructed_count, a.constructed, a.constructed_count) == kFirstContained)
    return members_pass(b, a) ? kSecondContained : kUndecided;
  return kUndecided;
}

// P has exactly one constructed member C; Q has none.
int32_t compare_one_member(const ModelEffect& p, const ModelEffect& q, bool p_first) {
  const ConstructedEffectEntry& c = member_entry(p, 0);
  if (q.continuous_count > 0) {
    // Q's continuous variables must match either those inside C or those P carries beside it;
    // matching neither makes the pair unrelated without a numeric test.
    const int32_t with_member = multisets(q.continuous, q.continuous_count, c.numeric_indices, c.numeric_count);
    const int32_t with_effect = multisets(q.continuous, q.continuous_count, p.continuous, p.continuous_count);
    if (with_member != 0 && with_effect != 0) return kUnrelated;
    if (q.class_count > 0) return kUndecided;
    if (c.numeric_count == 0 && p.continuous_count == 0) return kUnrelated;
    // Q is x and P is x*C with C made of CLASS variables only: adding up the columns of C gives x
    // back.
    if (p.continuous_count > 0 && c.kind == kKindCollection && c.class_count > 0 && c.numeric_count == 0 &&
        with_effect == 0)
      return contains(p_first);
    return kUndecided;
  }
  if (q.class_count > 0) {
    // P depends on no CLASS variable at all, so it cannot be compared with a pure CLASS effect.
    if (c.class_count == 0 && p.class_count == 0) return kUnrelated;
    // Q is A and P is A*C, where both have the same CLASS members outside C and nothing continuous
    // is involved.
    if (p.class_count > 0 && p.continuous_count == 0 && c.class_count > 0 && c.numeric_count == 0 &&
        multisets(q.class_members, q.class_count, p.class_members, p.class_count) == 0)
      return contains(p_first);
    return kUndecided;
  }
  // Q is the intercept: bases that sum to a constant contain it.
  const bool spans_constant = (c.kind == kKindCollection && c.class_count > 0) ||
                              (c.kind == kKindMultimember && c.class_count == 1) || c.kind == kKindLag ||
                              (c.kind == kKindSpline && c.spline != nullptr && c.spline->basis == kBasisBspline);
  // Other bases are not called unrelated; the numeric test settles them.
  return spans_constant ? contains(p_first) : kUndecided;
}

// P has two or more constructed members; Q has none.
int32_t compare_several_members(const ModelEffect& p, const ModelEffect& q, bool p_first) {
  int32_t collections = 0, classes = 0, continuous = 0;
  for (int32_t m = 0; m < p.constructed_count; ++m) {
    const ConstructedEffectEntry& c = member_entry(p, m);
    collections += c.kind == kKindCollection;
    classes += c.class_count;
    continuous += c.numeric_count;
  }
  // As with one member, a pure CLASS effect is unrelated to a P without any CLASS variable.
  if (classes == 0 && q.continuous_count == 0 && q.class_count > 0 && p.class_count == 0) return kUnrelated;
  if (continuous != 0) return kUndecided;
  if (q.continuous_count == 0 && p.continuous_count == 0 && q.class_count > 0 && p.class_count > 0 &&
      multisets(q.class_members, q.class_count, p.class_members, p.class_count) == 0)
    return contains(p_first);
  // All members are collections and, after the check above, free of continuous variables; Q's
  // continuous part must equal P's, while its CLASS part may be smaller, so x is found in x*A*C*D.
  if (collections == p.constructed_count && q.continuous_count > 0 && p.continuous_count > 0 &&
      multisets(q.continuous, q.continuous_count, p.continuous, p.continuous_count) == 0 &&
      multisets(q.class_members, q.class_count, p.class_members, p.class_count) <= 0)
    return contains(p_first);
  return kUndecided;
}

// The numeric test through the cache of the effect with constructed
// members (e1's when both have them).
int32_t compare_numerically(const ModelEffect& e1, const ModelEffect& e2) {
  const EffectComparisonCache* cache = e1.constructed_count > 0 ? e1.comparison_cache : e2.comparison_cache;
  const int32_t r = compare_effect_spans(&e1, &e2, cache);
  // Other answers to this first call are not final, because the containment may run the other way.
  if (r == kSameEffect || r == kSecondContained) return r;
  const int32_t r2 = compare_effect_spans(&e2, &e1, cache);
  // The swapped call speaks of its own argument order: 1 there means e1 lies within e2, which is
  // -1 for the caller.
  return r2 == kSecondContained ? kFirstContained : r2;
}

}  // namespace

int32_t compare_constructed_containment(const ModelEffect* e1, const ModelEffect* e2) {
  int32_t result = kUndecided;
  if (e1->constructed_count > 0 && e2->constructed_count > 0) {
    result = compare_both_constructed(*e1, *e2);
  } else {
    const bool first_has = e1->constructed_count > 0;
    // P is the effect that has constructed members, whichever place it came in.
    const ModelEffect& p = first_has ? *e1 : *e2;
    const ModelEffect& q = first_has ? *e2 : *e1;
    result = p.constructed_count == 1 ? compare_one_member(p, q, first_has) : compare_several_members(p, q, first_has);
  }
  return result != kUndecided ? result : compare_numerically(*e1, *e2);
}
