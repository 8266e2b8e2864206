/*
 * Creates, fills, compares, copies and frees effect nodes, the records that hold an effect's
 * members as sorted code lists. insert_effect_member keeps each list in order as it grows, and
 * compare_effect_nodes depends on that order to recognise two effects with the same members by
 * walking their lists side by side. The valued list has a parallel array of values, and both must
 * change together. Nodes, lists and name buffers come from the global pool, and free_effect_node
 * gives them all back.
 */
#include "design/syntax/effect_nodes.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "design/design_memory.h"
#include "design/design_messages.h"
#include "design/syntax/parse_access.h"
#include "design/syntax/text_measure.h"
#include "host/host_entries.h"
#include "host/text_routines.h"

namespace {

constexpr int32_t kFirstMemberCapacity = 10;
constexpr int32_t kFirstValueCapacity = 5;

// Extra names share the continuous list and constructed effects the crossed list; within a list
// they are told apart by their negative codes alone.
EffectMemberList& member_list(EffectNode* node, int32_t type) {
  switch (type) {
    case kMemberContinuous:
    case kMemberExtraName: return node->continuous;
    case kMemberCrossed:
    case kMemberConstructed: return node->crossed;
    case kMemberNested: return node->nested;
    default: return node->valued;
  }
}

// Codes below -1 sort first in decreasing order, then positions ascending.
bool sorts_before(int32_t v, int32_t e) { return (v < -1 && e < -1) ? v > e : v < e; }

// Must run before each append. Capacity goes 0, 10, 20, 40, and the array may move, so pointers
// into `codes` do not outlive the call.
void ensure_member_room(EffectMemberList& list) {
  if (list.count < list.capacity) return;
  int32_t grown = list.capacity == 0 ? kFirstMemberCapacity : 2 * list.capacity;
  list.codes = static_cast<int32_t*>(grow_pool_array(list.codes, list.capacity, grown, 4));
  list.capacity = grown;
}

void ensure_value_room(NestedValueList& list) {
  if (list.count < list.capacity) return;
  int32_t grown = list.capacity == 0 ? kFirstValueCapacity : 2 * list.capacity;
  list.values = static_cast<NestedValue*>(
      grow_pool_array(list.values, list.capacity, grown, static_cast<int32_t>(sizeof(NestedValue))));
  list.capacity = grown;
}

// The count decides first, so {9} comes before {1, 2}. Codes are then compared as plain numbers,
// which differs from the order inside a list but is enough to find equals and to order nodes
// consistently.
int32_t compare_lists(const EffectMemberList& a, const EffectMemberList& b) {
  if (a.count != b.count) return a.count < b.count ? -1 : 1;
  for (int32_t i = 0; i < a.count; ++i)
    if (a.codes[i] != b.codes[i]) return a.codes[i] < b.codes[i] ? -1 : 1;
  return 0;
}

// The copy gets no spare room: its capacity equals its count, and the next insertion enlarges it.
void copy_list(EffectMemberList& to, const EffectMemberList& from) {
  to.count = from.count;
  to.capacity = from.count;
  to.codes = allocate_array<int32_t>(design_global_pool(), from.count);
  if (from.count > 0) std::memcpy(to.codes, from.codes, sizeof(int32_t) * static_cast<size_t>(from.count));
}

void release(void* block) {
  if (block != nullptr) pool_free(design_global_pool(), block);
}

void dump_list(const char* label, const EffectMemberList& list) {
  if (list.count == 0) return;
  host_debug_write_text(0, label, -1, 0);
  for (int32_t i = 0; i < list.count; ++i) host_debug_write_number(0, list.codes[i], 5, -1);
  host_debug_flush(0);
}

}  // namespace

int32_t effect_name_buffer_size(const EffectSyntaxState* state) {
  // With a limit of 32 the buffer has room for 33 characters of the widest encoding; with a limit
  // of 8 the floor of 25 applies. ensure_name_room takes this result as the size of a node's
  // buffer, so allocation and check must go on using the same formula.
  return encoding_max_char_bytes() * std::max(state->name_limit + 1, 25);
}

EffectNode* new_effect_node(const EffectSyntaxState* state) {
  EffectNode* node = allocate_array<EffectNode>(design_global_pool(), 1);
  node->name = allocate_array<char>(design_global_pool(), effect_name_buffer_size(state));
  return node;
}

// `value` must supply kNestedValueWidth bytes for a valued member and is not read for the other
// types, which may pass null.
void insert_effect_member(int32_t code, EffectNode* node, int32_t type, const char* value) {
  EffectMemberList& list = member_list(node, type);
  const bool valued = type == kMemberValued;
  const bool unique = type == kMemberCrossed || type == kMemberNested || type == kMemberValued;
  ensure_member_room(list);
  NestedValue carried{};
  if (valued) {
    ensure_value_room(node->values);
    std::memcpy(carried.text, value, kNestedValueWidth);
  }
  int32_t v = code;
  const int32_t n = list.count;
  // Insertion by carrying: inserting 3 into 1, 5, 8 swaps it with 5, then 5 with 8, and 8 is
  // appended after the loop. A value travels with its code through the same swaps, which keeps the
  // two arrays parallel.
  for (int32_t i = 0; i < n; ++i) {
    int32_t e = list.codes[i];
    // In a sorted list an equal code is met before any swap, so the early return leaves the list
    // as it was. Constructed codes are exempt and may repeat. Values are compared byte by byte, so
    // both must be padded alike to count as equal.
    if (e == v && unique && v > kFirstConstructedCode) {
      // A repeated member is dropped; a valued one must repeat its value.
      if (valued && std::memcmp(node->values.values[i].text, carried.text, kNestedValueWidth) != 0) {
        EffectSyntaxState* state = step_effect_syntax();
        if (state != nullptr && state->current_action == kSyntaxNestedValue) {
          host_write_message(kCatalogueEffects, kMsgTwoNestedValues);
          fail_parse(kCodeStatementError);
        } else {
          node->mark = -1;
        }
      }
      return;
    }
    if (sorts_before(v, e)) {
      std::swap(list.codes[i], v);
      if (valued) std::swap(node->values.values[i], carried);
    }
  }
  // `v` now holds the new code or the last one displaced, and it sorts after everything before it.
  list.codes[n] = v;
  list.count = n + 1;
  if (valued) {
    node->values.values[n] = carried;
    node->values.count = n + 1;
  }
}

// Each stage runs only while all earlier ones found equality, and names play no part. The
// `contrast` exception looks at the kind of b alone, so swapping the arguments can change the
// answer.
int32_t compare_effect_nodes(const EffectNode* a, const EffectNode* b, bool contrast, int32_t* result) {
  int32_t c = compare_lists(a->continuous, b->continuous);
  if (c == 0) c = compare_lists(a->crossed, b->crossed);
  if (c == 0) c = compare_lists(a->nested, b->nested);
  if (c == 0) c = compare_lists(a->valued, b->valued);
  if (c == 0 && a->values.count != b->values.count) c = a->values.count < b->values.count ? -1 : 1;
  for (int32_t i = 0; c == 0 && i < a->values.count; ++i)
    c = static_cast<int32_t>(compare_padded(a->values.values[i].text, kNestedValueWidth,
                                            b->values.values[i].text, kNestedValueWidth));
  if (c == 0 && a->kind != b->kind && !(contrast && b->kind == kEffectResponse))
    c = a->kind < b->kind ? -1 : 1;
  if (result != nullptr) *result = c;
  return c;
}

int32_t effect_degree(const EffectNode* node) {
  // A repeated continuous member counts each time, so x*x has degree 2. Valued members are left
  // out.
  return node->continuous.count + node->crossed.count + node->nested.count;
}

// Name text, mark and chain links are not taken over, so the caller has to name and link the copy
// itself.
EffectNode* copy_effect_node(const EffectSyntaxState* state, const EffectNode* source) {
  EffectNode* node = new_effect_node(state);
  copy_list(node->continuous, source->continuous);
  copy_list(node->crossed, source->crossed);
  copy_list(node->nested, source->nested);
  copy_list(node->valued, source->valued);
  node->values.count = source->values.count;
  node->values.capacity = source->values.count;
  node->values.values = allocate_array<NestedValue>(design_global_pool(), source->values.count);
  for (int32_t i = 0; i < source->values.count; ++i) node->values.values[i] = source->values.values[i];
  node->kind = source->kind;
  return node;
}

// The node is not unlinked from any chain, so a caller walking one must read `next` first. A null
// node is accepted.
void free_effect_node(EffectNode* node) {
  if (node == nullptr) return;
  for (EffectMemberList* list : {&node->continuous, &node->crossed, &node->nested, &node->valued})
    if (list->capacity > 0) release(list->codes);
  if (node->values.capacity > 0) release(node->values.values);
  release(node->name);
  release(node);
}

// Lists are shown as raw codes, that is positions or negative codes, and empty lists get no line.
void dump_effect_node(const EffectNode* node) {
  host_debug_write_text(0, "Effect ", -1, 5);
  host_debug_write_text(0, node->name != nullptr ? node->name : "", static_cast<int32_t>(node->name_length), 0);
  host_debug_write_text(0, ": ", -1, 0);
  if (node->kind == kEffectAllParameters) host_debug_write_text(0, "ALL_PARMS", -1, 0);
  if (node->kind == kEffectResponse) host_debug_write_text(0, "_RESPONSE_", -1, 0);
  host_debug_flush(0);
  dump_list(" Cont  vars:", node->continuous);
  dump_list(" Cross vars:", node->crossed);
  dump_list(" Nest  vars:", node->nested);
  dump_list(" Nestv vars:", node->valued);
  if (node->values.count > 0) {
    host_debug_write_text(0, " Nestv values:", -1, 0);
    for (int32_t i = 0; i < node->values.count; ++i)
      host_debug_write_text(0, node->values.values[i].text, kNestedValueWidth, 1);
    host_debug_flush(0);
  }
}
