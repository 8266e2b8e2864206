/*
 * Works out which effects contain which by reducing each effect to a key of three index lists and
 * comparing the keys pair by pair. One pass over the pairs counts the relations, the lists are
 * then allocated to those sizes, and a second pass fills them. Keys live in a work pool that is
 * destroyed on return, while the lists come from the request's pool and outlive the call.
 */
#include "design/hypotheses/effect_hierarchy.h"

#include <utility>

#include "design/constructed/constructed_records.h"
#include "design/description/design_model.h"
#include "design/design_memory.h"
#include "design/levels/design_context.h"
#include "design/hypotheses/effect_containment.h"
#include "host/host_entries.h"
#include "host/step_records.h"

namespace {

constexpr int32_t kWorkPoolBlock = 1024;
constexpr int32_t kWorkPoolKind = 6;
constexpr int32_t kHierarchyFailed = -2;

// The member lists an effect is compared by.
struct EffectKey {
  int32_t class_count;
  int32_t continuous_count;
  int32_t constructed_count;
  // These point either into the effect's own record or into the work pool, so a key is usable only
  // while both exist.
  const int32_t* classes;
  const int32_t* continuous;
  const int32_t* constructed;
};

// Only entries that pass this test are opened into their variables; other constructed entries
// count as one indivisible member.
bool is_polynomial_term(const ConstructedEffectEntry& c) {
  return c.kind == kKindPolynomial && c.polynomial != nullptr && c.polynomial->no_separate == 0;
}

// A list of indices 0 .. n-1 in ascending order, each repeated by its
// count, from `pool`.
const int32_t* repeated_indices(HostPool* pool, const int32_t* counts, int32_t n, int32_t* length) {
  *length = 0;
  // Counts of 2, 0 and 1 give a length of 3 and the list 0 0 2.
  for (int32_t i = 0; i < n; ++i) *length += counts[i];
  auto* list = allocate_array<int32_t>(pool, *length);
  int32_t at = 0;
  for (int32_t i = 0; i < n; ++i)
    for (int32_t k = 0; k < counts[i]; ++k) list[at++] = i;
  return list;
}

// The key of an effect: its own lists, except that an effect with
// constructed members counts them as a multiset and takes the variables of
// the terms of a split polynomial as continuous members (x^2 is x twice).
EffectKey effect_key(HostPool* pool, const DesignModel* design, const ModelEffect& e) {
  EffectKey key{e.class_count, e.continuous_count, e.constructed_count, e.class_members, e.continuous, e.constructed};
  if (e.constructed_count == 0) return key;
  // The counters are incremented without being set first, so they depend on allocate_array
  // returning zeroed memory.
  auto* numeric_counts = allocate_array<int32_t>(pool, design->continuous_count);
  auto* entry_counts = allocate_array<int32_t>(pool, design->entry_count);
  bool monomials = false;
  for (int32_t m = 0; m < e.constructed_count; ++m) {
    const ConstructedEffectEntry& c = design->entries[e.constructed[m]];
    if (!is_polynomial_term(c)) {
      ++entry_counts[e.constructed[m]];
      continue;
    }
    monomials = true;
    for (int32_t k = 0; k < c.numeric_count; ++k) ++numeric_counts[c.numeric_indices[k]];
  }
  // The effect's own continuous members are added to the same counters, so x times a split x^2
  // yields x three times in one ascending list. Without an opened polynomial the key keeps the
  // effect's own list.
  if (monomials) {
    for (int32_t k = 0; k < e.continuous_count; ++k) ++numeric_counts[e.continuous[k]];
    key.continuous = repeated_indices(pool, numeric_counts, design->continuous_count, &key.continuous_count);
  }
  // Opened polynomials are not counted here, so an effect built only from them ends with an empty
  // constructed list and compares like a plain continuous effect.
  key.constructed = repeated_indices(pool, entry_counts, design->entry_count, &key.constructed_count);
  return key;
}

// Effect i against effect j (1: i contains j).
int32_t compare_keys(const EffectKey* keys, int32_t i, int32_t j, bool class_only) {
  if (i == j) return kSameEffect;
  const EffectKey& a = keys[i];
  const EffectKey& b = keys[j];
  // The pair is dropped only when neither side has CLASS members; x against A*x is still compared.
  if (class_only && a.class_count == 0 && b.class_count == 0) return kUnrelated;
  const int32_t parts[] = {
      compare_key_inclusion(a.continuous, a.continuous_count, b.continuous, b.continuous_count),
      compare_key_sets(a.classes, a.class_count, b.classes, b.class_count),
      compare_key_inclusion(a.constructed, a.constructed_count, b.constructed, b.constructed_count)};
  bool contains = false;
  bool contained = false;
  for (int32_t r : parts) {
    if (r == kUnrelated) return kUnrelated;
    contains = contains || r == kSecondContained;
    contained = contained || r == kFirstContained;
  }
  // The three parts must not point in opposite directions. For x*A against A*B the continuous part
  // says the first is larger and the CLASS part says the second is, so the effects are unrelated.
  if (contains && contained) return kUnrelated;
  // The parts that differ now all agree, so the first of them gives the answer for the pair.
  for (int32_t r : parts)
    if (r != kSameEffect) return r;
  return kSameEffect;
}

}  // namespace

int32_t build_effect_hierarchy(EffectHierarchyRequest* request) {
  HostPool* work = nullptr;
  if (host_create_named_pool(&work, 0, kWorkPoolBlock, kWorkPoolKind, current_program_context()) < 0)
    return kHierarchyFailed;
  const DesignModel* design = request->context->design;
  const int32_t effects = design->effect_count;
  if (effects == 0) {
    host_destroy_pool(work);
    return kHierarchyFailed;
  }
  auto* keys = allocate_array<EffectKey>(work, effects);
  for (int32_t e = 0; e < effects; ++e) keys[e] = effect_key(work, design, design->effects[e]);

  const bool class_only = request->mode == kHierarchyClassOnly;
  // In a mode that asks for no lists the function returns before touching the counts and lists,
  // which keep whatever the caller had in them.
  if (!class_only && request->mode != kHierarchyGeneral &&
      !(request->mode == kHierarchyNoLists && request->second_mode == kHierarchyGeneralAlways)) {
    host_destroy_pool(work);
    return 0;
  }

  const int32_t first = design_has_intercept(design) ? 1 : 0;
  // This starts at 0 rather than at first, so a skipped intercept still gets zero counts and null
  // lists.
  for (int32_t e = 0; e < effects; ++e) {
    request->contained_counts[e] = request->containing_counts[e] = 0;
    request->contained_lists[e] = request->containing_lists[e] = nullptr;
  }
  // Each ordered pair is visited, so testing for one direction is enough: the reverse relation
  // turns up when i and j trade places. Effects that compare as the same enter neither list.
  for (int32_t i = first; i < effects; ++i)
    for (int32_t j = first; j < effects; ++j)
      if (compare_keys(keys, i, j, class_only) == kSecondContained) {
        ++request->contained_counts[i];
        ++request->containing_counts[j];
      }
  for (int32_t e = first; e < effects; ++e) {
    for (auto [count, list] : {std::pair{&request->contained_counts[e], &request->contained_lists[e]},
                               std::pair{&request->containing_counts[e], &request->containing_lists[e]}}) {
      // The count is reset after sizing because the second pass uses it as the next free position.
      // Effects with no relations keep a null list.
      if (*count != 0) *list = allocate_array<int32_t>(request->pool, *count);
      *count = 0;
    }
  }
  // Ascending i and j make both kinds of list ascending. For an intercept, A, B and A*B numbered 0
  // to 3, effect 3 contains 1 and 2, and effects 1 and 2 each list 3 as containing them.
  for (int32_t i = first; i < effects; ++i) {
    for (int32_t j = first; j < effects; ++j)
      if (compare_keys(keys, i, j, class_only) == kSecondContained)
        request->contained_lists[i][request->contained_counts[i]++] = j;
    for (int32_t k = 0; k < request->contained_counts[i]; ++k) {
      const int32_t inner = request->contained_lists[i][k];
      request->containing_lists[inner][request->containing_counts[inner]++] = i;
    }
  }
  host_destroy_pool(work);
  return 0;
}
