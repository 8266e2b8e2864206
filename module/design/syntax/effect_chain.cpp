/*
 * Collects the distinct effects of a step in one linked chain and expands bar expressions into
 * their crossings. ADDEFF and add_crossed_effect both end in add_effect, which looks for a
 * duplicate through an index or along the chain, applies the step's restrictions and links a new
 * node at the tail. AddBarEffects first builds a private chain, crossing each factor with what
 * stood there before it, then passes the nodes one by one to the step's chain. A node belongs to
 * its chain once linked; on a result of 0 the caller still owns it, and on -1 add_effect has freed
 * it.
 */
#include "design/syntax/effect_chain.h"

#include "design/design_messages.h"
#include "design/syntax/effect_indexes.h"
#include "design/syntax/effect_naming.h"
#include "design/syntax/effect_nodes.h"
#include "design/syntax/parse_access.h"
#include "design/syntax/statement_effects.h"
#include "host/host_entries.h"
#include "host/pools.h"
#include "host/text_routines.h"

namespace {

constexpr double kLargestCount = 2147483647.0;
// The pool of the index nodes of a bar expansion.
constexpr int32_t kIndexPoolBlock = 1024;
constexpr int32_t kIndexPoolKind = 0;
// The most effects one bar expression may make (a bar of k factors makes up
// to 2^k - 1): a model of more columns cannot be fitted, since its packed
// information matrix of 4p(p + 1) bytes passes the largest block from
// p = 23,170 on.
constexpr int32_t kLargestBarExpansion = 23169;

bool has_members(const EffectNode* node) {
  return node->continuous.count + node->crossed.count + node->nested.count + node->valued.count > 0;
}

bool step_has_effect_statement() {
  for (const StatementNode* s = step_parse_record()->statements; s != nullptr; s = s->next)
    if (statement_is(s, "EFFECT")) return true;
  return false;
}

bool current_statement_is_contrast() {
  const StatementNode* s = step_parse_record()->current_statement;
  return s != nullptr && statement_is(s, "CONTRAST");
}

void discard_candidate(EffectNode** candidate) {
  free_effect_node(*candidate);
  *candidate = nullptr;
}

void free_effect_chain(EffectNode* head) {
  while (head != nullptr) {
    EffectNode* next = head->next;
    free_effect_node(head);
    head = next;
  }
}

EffectNode* last_node(EffectNode* head) {
  while (head != nullptr && head->next != nullptr) head = head->next;
  return head;
}

// Tells whether one variable is both crossed and nested in the node. For A|B(A), crossing A with
// B(A) would give crossed codes A and B with nested code A, so the crossing is dropped and only A
// and B(A) remain.
bool crossed_and_nested(const EffectNode* node) {
  for (int32_t i = 0; i < node->crossed.count; ++i)
    for (int32_t j = 0; j < node->nested.count; ++j)
      if (node->crossed.codes[i] == node->nested.codes[j]) return true;
  return false;
}

void insert_members_of(EffectNode* into, const EffectNode* factor) {
  for (int32_t i = 0; i < factor->continuous.count; ++i)
    insert_effect_member(factor->continuous.codes[i], into, kMemberContinuous, nullptr);
  for (int32_t i = 0; i < factor->crossed.count; ++i)
    insert_effect_member(factor->crossed.codes[i], into, kMemberCrossed, nullptr);
  for (int32_t i = 0; i < factor->nested.count; ++i)
    insert_effect_member(factor->nested.codes[i], into, kMemberNested, nullptr);
  for (int32_t i = 0; i < factor->valued.count; ++i)
    insert_effect_member(factor->valued.codes[i], into, kMemberValued, factor->values.values[i].text);
}

// Crosses factor `fi` with every node of the private chain from its head up
// to and including `last`. The number of crossings added, or -1 on failure.
int32_t cross_effects(EffectSyntaxState* state, EffectNode* fi, EffectNode* last, EffectNode** head,
                      EffectNode*** tail, void** index, double* counter, HostPool* index_pool) {
  // No node stood in the chain before `fi`, so there is nothing to cross. The loop below has no
  // null test and relies on `last` being in the chain.
  if (last == nullptr) return 0;
  int32_t added_count = 0;
  // The chain grows during the loop, since `fi` and the new crossings are linked behind `last`.
  // Stopping at `last` keeps `fi` from being crossed with itself or with its own crossings.
  for (EffectNode* q = *head;; q = q->next) {
    EffectNode* c = copy_effect_node(state, q);
    insert_members_of(c, fi);
    if (c->mark == -1 || crossed_and_nested(c)) {
      if (semantic_debug()) {
        host_debug_write_line(0, "CrossEffects: discarded effect");
        host_debug_flush(0);
        host_debug_flush(0);
        dump_effect_node(c);
      }
      free_effect_node(c);
    } else {
      if (fi->kind == kEffectWithResponse || fi->kind == kEffectResponse) c->kind = fi->kind;
      EffectNode* slot = c;
      EffectNode* added = nullptr;
      int32_t r = add_crossed_effect(&slot, head, tail, &added, index, counter, index_pool);
      // add_effect has already freed the crossing through `slot` here, so freeing `c` again would
      // be a double free.
      if (r < 0) return -1;
      if (r == 0) free_effect_node(c);
      added_count += r;
    }
    if (q == last) return added_count;
  }
}

}  // namespace

// Forgets the nodes without freeing them, so a caller that still needs them must take the head
// first, as AddBarEffects does. The tail goes back to the address of the head, where the next
// append then writes.
void clear_factor_chain(EffectSyntaxState* state) {
  state->factor_head = nullptr;
  state->factor_tail = &state->factor_head;
}

namespace {

// ADDEFF, searching the chain through the index at `index_root` (its nodes
// from `index_pool`) when a pool is given, else along the chain.
int32_t add_effect(EffectNode** candidate_slot, EffectNode** head, EffectNode*** tail, EffectNode** result,
                   void** index_root, double* counter, int32_t add_mode, HostPool* index_pool) {
  EffectSyntaxState* state = step_effect_syntax();
  EffectNode* candidate = *candidate_slot;
  const bool debug = semantic_debug();
  bool contrast = current_statement_is_contrast();
  if (debug) {
    host_debug_printf(0, "%nADDEFF: Current effect ptr = *efa    = %12p", candidate);
    host_debug_printf(0, "%nADDEFF: Head ptr           = *efhead = %12p", *head);
    host_debug_printf(0, "%nADDEFF: Tail ptr           = *eftail = %12p", *tail);
    host_debug_printf(0, "%nADDEFF: Search the effect chain:");
  }

  EffectNode* found = nullptr;
  EffectIndexNode* index_node = nullptr;
  auto** index = reinterpret_cast<ThreadedTreeNode**>(index_root);
  if (index_pool != nullptr) {
    // The index node serves first as the probe of the search. It becomes the tree's entry if the
    // effect is linked; otherwise each return must hand it back through return_index_node.
    index_node = static_cast<EffectIndexNode*>(allocate_block_32(index_pool));
    index_node->effect = candidate;
    auto* hit = reinterpret_cast<EffectIndexNode*>(
        find_threaded_node_ordered(*index, index_node, order_effect_index, &contrast));
    if (hit != nullptr) found = hit->effect;
  } else {
    *counter = 1;
    for (EffectNode* n = *head; n != nullptr; n = n->next) {
      if (debug) dump_effect_node(n);
      if (compare_effect_nodes(candidate, n, contrast, nullptr) == 0) {
        found = n;
        break;
      }
      *counter += 1;
    }
  }
  auto return_index_node = [&] {
    if (index_node != nullptr) pool_free(index_pool, index_node);
  };

  if (found == nullptr) {
    if (*counter >= kLargestCount) {
      host_write_message(kCatalogueEffects, kMsgListTooLong, 2147483647);
      host_end_step(kCodeSetupFailure, 0);
    }
    if (debug) {
      host_debug_write_line(0, "    New effect -- add it to the effect chain");
      host_debug_flush(0);
      dump_effect_node(candidate);
    }
    // In this mode an effect with members must already be in the chain. The variable list is cut
    // back to its saved count, which drops entries appended since that count was taken.
    if (add_mode == kAddKnownEffects && has_members(candidate)) {
      const StatementNode* s = step_parse_record()->current_statement;
      host_write_message(kCatalogueEffects, kMsgEffectNotInModel,
                         static_cast<int32_t>(trimmed_length(s->name, kStatementNameLength)), s->name);
      list_count(variable_list(state->variable_list)) = state->saved_variable_count;
      return_index_node();
      discard_candidate(candidate_slot);
      fail_parse(kCodeStatementError);
      return -1;
    }
  }
  // Tested before the duplicate case, so a repeated effect is refused as well as a new one.
  if (state->effect_required != 0 && candidate->continuous.count > 0 && candidate->kind == kEffectOrdinary &&
      !step_has_effect_statement()) {
    host_write_message(kCatalogueEffects, kMsgContinuousNeedsEffect);
    return_index_node();
    discard_candidate(candidate_slot);
    clear_factor_chain(state);
    fail_parse(kCodeStatementError);
    return -1;
  }
  if (found != nullptr) {
    if (debug) {
      host_debug_write_line(0, "Duplicate");
      host_debug_flush(0);
      dump_effect_node(found);
    }
    return_index_node();
    *result = found;
    return 0;
  }
  // A null result tells a refused effect from a duplicate, which also returns 0. During a bar
  // expansion the refused crossing never enters the private chain, so nothing is built on it.
  if (state->degree_limit > 0 && effect_degree(candidate) > state->degree_limit) {
    return_index_node();
    *result = nullptr;
    return 0;
  }
  if (add_mode == kAddLookupOnly) {
    return_index_node();
    *result = candidate;
    return 1;
  }
  if (index_node != nullptr) {
    insert_threaded_node_ordered(index, &index_node->header, order_effect_index, &contrast);
    *counter += 1;
  }
  // `*tail` is the address of the last link: the head pointer of an empty chain, else the `next`
  // field of the last node. The node's own link is cleared first so that the chain ends there.
  candidate->next = nullptr;
  **tail = candidate;
  *tail = &candidate->next;
  *counter += 1;
  *result = candidate;
  return 1;
}

}  // namespace

int32_t ADDEFF(EffectNode** candidate, EffectNode** head, EffectNode*** tail, EffectNode** result, void** index_root,
               double* counter, int32_t add_mode) {
  EffectSyntaxState* state = step_effect_syntax();
  return add_effect(candidate, head, tail, result, index_root, counter, add_mode,
                    state->indexed_mode != 0 ? state->index_pool : nullptr);
}

int32_t add_crossed_effect(EffectNode** candidate, EffectNode** head, EffectNode*** tail, EffectNode** result,
                           void** index_root, double* counter, HostPool* index_pool) {
  // The mode is fixed here, so crossings in the private chain are not refused as unknown;
  // AddBarEffects applies the step's own mode when it moves them to the effect chain.
  return add_effect(candidate, head, tail, result, index_root, counter, kAddNewEffects, index_pool);
}

int32_t AddBarEffects() {
  EffectSyntaxState* state = step_effect_syntax();
  if (state->factor_head == nullptr) {
    host_internal_error("AddBarEffects: barhead is null");
    return -1;
  }
  EffectNode* factors = state->factor_head;
  clear_factor_chain(state);

  // The private chain P of all crossings, with its own index and counter.
  // A bar of k factors makes up to 2^k - 1 crossings, too many to compare
  // pairwise: duplicates are sought through indexes, in P and, unless the
  // step keeps one already, in the effect chain (not in CONTRAST, whose
  // duplicate rule is no order).
  EffectNode* p_head = nullptr;
  EffectNode** p_tail = &p_head;
  void* p_index = nullptr;
  double p_counter = 0;
  int32_t p_count = 0;
  HostPool* pool = create_pool_or_end_step(kIndexPoolBlock, kIndexPoolKind, "the index of a bar expression");
  const bool keyed = !current_statement_is_contrast();
  HostPool* p_pool = keyed ? pool : nullptr;
  for (EffectNode* fi = factors; fi != nullptr;) {
    EffectNode* next = fi->next;
    fi->next = nullptr;
    // Taken before `fi` is added, to mark the end of the older nodes. With three distinct factors
    // and no refusals the rounds add 1, 2 and 4 nodes, 7 in all.
    EffectNode* last = last_node(p_head);
    EffectNode* slot = fi;
    EffectNode* added = nullptr;
    const int32_t r = add_crossed_effect(&slot, &p_head, &p_tail, &added, &p_index, &p_counter, p_pool);
    const int32_t crossings =
        r < 0 ? -1 : cross_effects(state, fi, last, &p_head, &p_tail, &p_index, &p_counter, p_pool);
    if (crossings < 0) {
      host_destroy_pool(pool);
      return -1;
    }
    // A duplicate or refused factor is still crossed with the older nodes, so it can be freed only
    // now.
    if (r == 0) free_effect_node(fi);
    p_count += r + crossings;
    // Tested after each factor, not after each crossing. With all crossings kept, 14 factors make
    // 16383 effects and pass, while the fifteenth brings 32767 and ends the step. The factors not
    // yet reached are no part of the private chain and are freed separately.
    if (p_count > kLargestBarExpansion) {
      host_destroy_pool(pool);
      free_effect_chain(p_head);
      free_effect_chain(next);
      host_write_message(kCatalogueEffects, kMsgListTooLong, kLargestBarExpansion);
      host_end_step(kCodeSetupFailure, 0);
      return -1;
    }
    fi = next;
  }

  void* chain_index = nullptr;
  void** index = &state->effect_index;
  HostPool* index_pool = state->indexed_mode != 0 ? state->index_pool : nullptr;
  if (index_pool == nullptr && keyed) {
    index_effect_chain(state->chain_head, &chain_index, pool);
    index = &chain_index;
    index_pool = pool;
  }
  int32_t result = 0;
  for (EffectNode* n = p_head; n != nullptr && result == 0;) {
    EffectNode* next = n->next;
    n->next = nullptr;
    EffectNode* candidate = n;
    const int32_t r = add_effect(&candidate, &state->chain_head, &state->chain_tail, &state->current, index,
                                 &state->chain_counter, state->add_mode, index_pool);
    if (r < 0) {
      result = -1;
      break;
    }
    if (r == 1)
      name_effect_node(n);
    else if (state->current != nullptr && state->current->kind == kEffectResponse)
      name_effect_node(state->current);
    if (!list_current_effect()) result = -1;
    if (r == 0) free_effect_node(n);
    n = next;
  }
  // Ends both local indexes at once; the effect nodes do not come from this pool and live on.
  host_destroy_pool(pool);
  return result;
}
