/*
 * Turns a parsed model into the variable and effect records of a DesignModel, with memory from the
 * design's global pool. build_effect_table sets the order: variable records come first, then the
 * constructed entries, the model effects, the intercept and last the class dependencies. Each step
 * reads what the former ones left in the design, since effects refer to variables and entries by
 * index. Effect members arrive as integer codes, where extra names and constructed effects count
 * down from a fixed first code; fill_effect turns these into indices. A failure ends the build
 * early with a nonzero return.
 */
#include "design/description/build_effect_table.h"

#include <algorithm>
#include <cstring>

#include "design/constructed/constructed_effects.h"
#include "design/description/design_model.h"
#include "design/design_memory.h"
#include "design/design_messages.h"
#include "design/syntax/effect_lookup.h"
#include "design/syntax/list_reading.h"
#include "design/syntax/parse_access.h"
#include "design/syntax/text_measure.h"
#include "host/host_entries.h"
#include "host/status_check.h"
#include "host/text_routines.h"
#include "parse_record.h"
#include "variable_entry.h"

namespace {

constexpr char kIntercept[] = "Intercept";

OptionSlot* proc_list(int32_t slot) { return slot < 0 ? nullptr : variable_list(slot); }

char* copy_text(const char* text, int32_t length) { return copy_text_to_pool(design_global_pool(), text, length); }

// The records of one variable list, with the provider's extra variables
// after the listed ones.
ClassVariable* build_variable_records(DataSetHandle* input, OptionSlot* list, int32_t extra, void* datum,
                                      VariableProvider* provider, int32_t* count) {
  const int32_t n = list != nullptr ? list_count(list) : 0;
  *count = n + extra;
  auto* records = allocate_array<ClassVariable>(design_global_pool(), *count);
  for (int32_t i = 0; i < n; ++i) {
    int32_t number = list_items(list)[i];
    check_host_call(host_get_variable(input, number, &records[i].variable));
    if (records[i].variable != nullptr) records[i].variable->number = number;
  }
  int32_t counter = 0;
  // Without a provider extra is 0, so the null pointer is not used. One counter runs through the
  // provide calls of a list.
  for (int32_t i = n; i < *count; ++i) provider->provide(datum, input, &records[i].variable, &counter);
  return records;
}

void build_class_records(DesignModel* design, DataSetHandle* input, OptionSlot* list) {
  VariableProvider* provider = design->provider;
  const int32_t extra = provider != nullptr ? provider->class_count : 0;
  if (list != nullptr && list_count(list) > 0)
    check_host_call(host_select_variables(input, kSelectVariablesForReading, list_items(list), list_count(list)));
  design->classes = build_variable_records(input, list, extra, provider ? provider->class_datum : nullptr, provider,
                                           &design->class_count);
  // initialize_class_record adds each variable's width to the key length and raises the widest
  // level, so both must start from 0.
  design->level_key_length = 0;
  design->widest_level = 0;
  for (int32_t i = 0; i < design->class_count; ++i) initialize_class_record(design, design->classes[i]);
}

// Number of ModelEffect records a node expands into: the product of the
// entry counts of its constructed members (a split definition yields one
// record per combination of pieces). Negative when a reference is invalid.
double node_copy_count(const DesignModel* design, const EffectNode* node, int32_t definitions) {
  // Held in double so that a large product cannot overflow an int: members with 3 and 4 entries
  // give 12. A node without constructed members gives 1, and a definition with no entries gives 0,
  // which build_model_effects skips.
  double product = 1;
  for (int32_t i = 0; i < node->crossed.count; ++i) {
    int32_t code = node->crossed.codes[i];
    if (!is_constructed_code(code)) continue;
    int32_t d = kFirstConstructedCode - code;
    if (d >= definitions || design->entry_ranges == nullptr) return -1;
    product *= design->entry_ranges[d].count;
  }
  return product;
}

int32_t effect_definition_count() {
  const EffectSyntaxState* state = step_effect_syntax();
  return state != nullptr ? state->effect_name_count : 0;
}

// Refuses a continuous member that names a variable the design does not
// hold (a name outside the data set without a variable of the programming
// statements behind it).
bool refuse_unknown_variable(int32_t code) {
  // The result is false in every case, so fill_effect can return it directly. A code past the
  // known names is reported with an empty name.
  const EffectSyntaxState* state = step_effect_syntax();
  int32_t i = kFirstExtraNameCode - code;
  const char* name = state != nullptr && i < state->extra_name_count ? state->extra_names[i] : "";
  host_write_message(kCatalogueEffects, kMsgUnknownName, cstring_length(name), name);
  return false;
}

// Steps a to g for one node: members, name, extra variables, constructed
// members. False when a member cannot be resolved.
bool fill_effect(DesignModel* design, ModelEffect* e, EffectNode* node, int32_t listed_continuous) {
  HostPool* pool = design_global_pool();
  // The record must arrive cleared, because constructed_count is only incremented below. Members
  // end up as indices: continuous ones into design->continuous, class ones into design->classes,
  // constructed ones into design->entries. A split member is stored as its first piece, and
  // expand_split_copies steps on from there.
  e->source = node;
  e->owner = design;
  e->continuous_count = node->continuous.count;
  e->continuous = allocate_array<int32_t>(pool, e->continuous_count);
  const VariableProvider* provider = design->provider;
  for (int32_t i = 0; i < e->continuous_count; ++i) {
    int32_t code = node->continuous.codes[i];
    if (code < 0) {
      int32_t k = kFirstExtraNameCode - code;
      if (!is_extra_name_code(code) || provider == nullptr || k >= provider->continuous_count)
        return refuse_unknown_variable(code);
      // The provider's variables follow the listed ones in design->continuous: with 5 listed,
      // extra name 1 becomes index 6.
      code = listed_continuous + k;
    }
    e->continuous[i] = code;
  }

  e->crossed_count = node->crossed.count;
  e->nested_count = node->nested.count;
  e->class_count = e->crossed_count + e->nested_count;
  e->class_members = allocate_array<int32_t>(pool, 2.0 * e->class_count);
  // Crossed and nested members share one array, crossed first; build_effect_name relies on that
  // order.
  for (int32_t i = 0; i < e->crossed_count; ++i) e->class_members[i] = node->crossed.codes[i];
  for (int32_t i = 0; i < e->nested_count; ++i) e->class_members[e->crossed_count + i] = node->nested.codes[i];

  const char* name = node->name != nullptr ? node->name : "";
  const int32_t length = static_cast<int32_t>(node->name_length);
  e->name = same_name(name, length, kIntercept, sizeof kIntercept - 1) ? copy_text(kIntercept, sizeof kIntercept - 1)
                                                                        : copy_text(name, length);

  // Constructed members leave the CLASS block, keeping the order of the rest.
  int32_t constructed = 0;
  for (int32_t i = 0; i < e->class_count; ++i)
    if (is_constructed_code(e->class_members[i])) ++constructed;
  if (constructed > 0) {
    e->constructed = allocate_array<int32_t>(pool, constructed);
    // Closes the gaps in place: kept never passes i, so no unread code is overwritten. Crossed
    // codes 0, S, 2 with nested 3, S being constructed, leave 0, 2, 3 with crossed_count 2 and
    // class_count 3. nested_count is not changed, so constructed codes must stand among the
    // crossed members.
    int32_t kept = 0;
    int32_t kept_crossed = 0;
    for (int32_t i = 0; i < e->class_count; ++i) {
      int32_t code = e->class_members[i];
      if (is_constructed_code(code)) {
        e->constructed[e->constructed_count++] = design->entry_ranges[kFirstConstructedCode - code].first;
      } else {
        e->class_members[kept++] = code;
        if (i < e->crossed_count) ++kept_crossed;
      }
    }
    e->crossed_count = kept_crossed;
    e->class_count = kept;
    e->constructed_entry_count = design->entry_count;
    e->constructed_entries = design->entries;
    if (e->class_count == 0) {
      pool_free(pool, e->class_members);
      e->class_members = nullptr;
    }
  }
  e->crossed = e->class_members;
  e->nested = e->class_members != nullptr ? e->class_members + e->crossed_count : nullptr;
  // Keeps the name as written in the statement; build_effect_name later replaces name but not
  // source_name.
  e->source_name = e->name;
  return true;
}

// A node whose constructed members were split into pieces: copies 1 .. E-1
// of record r, each with its own constructed list stepping through the
// pieces, the last member fastest.
void expand_split_copies(DesignModel* design, ModelEffect* r, int32_t copies) {
  HostPool* pool = design_global_pool();
  const int32_t c = r->constructed_count;
  r->name = nullptr;
  for (int32_t j = 1; j < copies; ++j) {
    // The structure copy shares the continuous and class arrays among the copies; constructed must
    // be duplicated because the next loop changes it per copy.
    r[j] = *r;
    r[j].expanded_copy = 1;
    r[j].constructed = allocate_array<int32_t>(pool, c);
    std::memcpy(r[j].constructed, r->constructed, sizeof(int32_t) * static_cast<size_t>(c));
  }
  for (int32_t j = 0; j < copies; ++j) {
    int32_t stride = 1;
    // Treats j as a number with one digit per member. With 2 and 3 pieces, j = 4 moves the last
    // member by 4 % 3 = 1 and the first by (4 / 3) % 2 = 1. Copy 0 moves by 0, which keeps
    // r->constructed intact as the base looked up for later copies. A member without siblings
    // counts as 1 piece, so the remainder never divides by zero.
    for (int32_t k = c - 1; k >= 0; --k) {
      int32_t pieces = std::max(1, design->entries[r->constructed[k]].sibling_count);
      r[j].constructed[k] += (j / stride) % pieces;
      stride *= pieces;
    }
  }
  for (int32_t j = 0; j < copies; ++j) build_effect_name(design, &r[j]);
}

// Works in two passes: the first counts the records of all nodes, the second fills one array of
// that size, so the array never has to grow.
bool build_model_effects(DesignModel* design, const StatementNode* statement, int32_t effect_slot,
                         int32_t listed_continuous) {
  HostPool* pool = design_global_pool();
  OptionSlot* list = statement_slot(statement, effect_slot);
  auto** nodes = static_cast<EffectNode**>(list->pointer);
  const int32_t definitions = effect_definition_count();
  design->node_count = list_count(list);
  design->node_copy_counts = allocate_array<int32_t>(pool, list_count(list));
  double total = 0;
  for (int32_t i = 0; i < list_count(list); ++i) {
    double copies = node_copy_count(design, nodes[i], definitions);
    if (copies < 0) {
      host_internal_error("an effect names an EFFECT statement that was not built");
      return false;
    }
    total += copies;
    // Limits the stored count to the int range, while total keeps the full size for the allocation
    // request.
    design->node_copy_counts[i] = static_cast<int32_t>(std::min(copies, 2147483647.0));
  }
  // One spare record in front: it becomes effect 0 when there is an intercept.
  auto* records = allocate_array<ModelEffect>(pool, total + 1);
  // Until add_intercept runs, the allocation begins one record before design->effects, so that
  // pointer is not the one to free.
  design->effects = records + 1;
  design->effect_count = static_cast<int32_t>(total);
  ModelEffect* r = design->effects;
  for (int32_t i = 0; i < list_count(list); ++i) {
    const int32_t copies = design->node_copy_counts[i];
    if (copies == 0) continue;
    if (!fill_effect(design, r, nodes[i], listed_continuous)) return false;
    // Effects with constructed members are named from their entries, as each piece has its own
    // name; other effects keep the name copied by fill_effect.
    if (copies >= 2)
      expand_split_copies(design, r, copies);
    else if (r->constructed_count > 0)
      build_effect_name(design, r);
    r += copies;
  }
  return true;
}

// Steps back onto the spare record that build_model_effects left in front, so it must run after
// that function and once per build. The other effects move up by one index.
void add_intercept(DesignModel* design) {
  design->effects -= 1;
  ModelEffect& e = design->effects[0];
  e = ModelEffect{};
  e.name = copy_text(kIntercept, sizeof kIntercept - 1);
  e.source_name = e.name;
  e.owner = design;
  design->effect_count += 1;
}

// The distinct CLASS variables each effect depends on: those of its
// constructed members first, then its own CLASS members.
void list_dependent_classes(DesignModel* design) {
  for (int32_t k = 0; k < design->effect_count; ++k) {
    ModelEffect& e = design->effects[k];
    int32_t through_entries = 0;
    for (int32_t m = 0; m < e.constructed_count; ++m) through_entries += design->entries[e.constructed[m]].class_count;
    // With no class variables behind the entries, dependents is just another pointer to
    // class_members, not an array of its own.
    if (through_entries == 0) {
      e.dependents = e.class_members;
      e.dependent_count = e.class_count;
      continue;
    }
    // An upper limit, as repeats are counted. Entries using classes 2, 0 and 2 in an effect with
    // own class 0 reserve 4 places and fill two: 2, then 0.
    e.dependents = allocate_array<int32_t>(design_global_pool(), static_cast<double>(through_entries) + e.class_count);
    int32_t n = 0;
    for (int32_t m = 0; m < e.constructed_count; ++m) {
      const ConstructedEffectEntry& entry = design->entries[e.constructed[m]];
      for (int32_t i = 0; i < entry.class_count; ++i) {
        int32_t v = entry.class_indices[i];
        if (find_int_position(e.dependents, n, &v) < n) continue;
        // Own members are skipped here because the loop below appends them all; without this test
        // they would appear twice.
        if (find_int_position(e.class_members, e.class_count, &v) < e.class_count) continue;
        e.dependents[n++] = v;
      }
    }
    for (int32_t i = 0; i < e.class_count; ++i) e.dependents[n++] = e.class_members[i];
    e.dependent_count = n;
  }
}

}  // namespace

// A format takes precedence over the length: a character variable of length 8 with a format 20
// wide gets 20 under setting -1.
int32_t resolved_level_width(int32_t setting, const VariableEntry* v) {
  if (setting == 0) return kDefaultLevelWidth;
  if (setting != -1) return setting;
  if (v == nullptr) return kUnformattedLevelWidth;
  if (variable_has_format(v)) return format_display_width(v);
  if (v->type == kVariableCharacter) return v->length;
  return kUnformattedLevelWidth;
}

void initialize_class_record(DesignModel* design, ClassVariable& c) {
  c.order = kOrderUnset;
  c.param = design->defaults.param;
  c.missing_level = design->defaults.missing_level;
  c.reference = design->defaults.reference;
  c.descending = design->defaults.descending;
  c.name_prefix_length = -1;
  c.label_prefix_length = -1;
  c.level_width = resolved_level_width(design->level_width_setting, c.variable);
  // Takes the offset before the length grows, so widths 8 and 16 give offsets 0 and 8 and a key
  // length of 24.
  c.key_offset = design->level_key_length;
  design->level_key_length += c.level_width;
  design->widest_level = std::max(design->widest_level, c.level_width);
}

int32_t build_effect_table(DesignModel* design, DataSetHandle* input, int32_t continuous_list, int32_t class_list,
                           const StatementNode* statement, int32_t effect_slot, int32_t no_intercept,
                           int32_t full_rank) {
  const EffectSyntaxState* state = step_effect_syntax();
  design->effect_name_width = state != nullptr ? state->name_limit : kDefaultEffectNameLimit;
  design->completion_code = 0;
  // Must be set before the class records are built, since initialize_class_record copies these
  // defaults.
  design->defaults = ClassDefaults{kOrderFormatted, kParamEffect, 0, kReferenceLast, -1, -1, 0};

  VariableProvider* provider = design->provider;
  const int32_t extra_continuous = provider != nullptr ? provider->continuous_count : 0;
  if (continuous_list >= 0 || extra_continuous > 0)
    design->continuous = build_variable_records(input, proc_list(continuous_list), extra_continuous,
                                                provider ? provider->continuous_datum : nullptr, provider,
                                                &design->continuous_count);
  if (class_list >= 0 || (provider != nullptr && provider->class_count > 0))
    build_class_records(design, input, proc_list(class_list));

  // The EFFECT statements' numeric variables join the continuous records
  // after the listed ones and the programming statements' variables.
  const int32_t listed_continuous =
      design->continuous_count - (design->provider != nullptr ? design->provider->continuous_count : 0);
  // listed_continuous has to be taken before this step, while the count holds just listed and
  // provider variables: 5 records with 2 from the provider leave 3. Entries already built are
  // kept.
  if (design->entries_built == 0) {
    int32_t status = build_constructed_effects(design, input, &design->entry_ranges);
    if (status != 0) return status;
  }

  if (effect_slot >= 0) {
    if (!build_model_effects(design, statement, effect_slot, listed_continuous)) {
      design->completion_code = std::max<int32_t>(design->completion_code, kCodeStatementError);
      return 1;
    }
    design->flags = static_cast<uint8_t>((design->flags & ~(kDesignNoIntercept | kDesignFullRank)) |
                                         (no_intercept ? kDesignNoIntercept : 0) | (full_rank ? kDesignFullRank : 0));
    // The intercept must be in place before effect_work is sized, as that needs one item per
    // effect including effect 0, and before the dependencies are listed.
    if (!no_intercept) add_intercept(design);
    design->effect_work = allocate_array<EffectWork>(design_global_pool(), design->effect_count);
  }
  list_dependent_classes(design);
  return 0;
}

void build_effect_name(DesignModel* design, ModelEffect* effect) {
  auto variable_name = [](const ClassVariable& v, const char** text, int32_t* length) {
    *text = v.variable != nullptr ? v.variable->name : "";
    *length = v.variable != nullptr ? v.variable->name_length : 0;
  };
  // Pieces in order: continuous, constructed, crossed, then nested.
  struct Piece {
    const char* text;
    int32_t length;
  };
  const int32_t count =
      effect->continuous_count + effect->constructed_count + effect->crossed_count + effect->nested_count;
  Piece* pieces = allocate_array<Piece>(design_global_pool(), count);
  int32_t n = 0;
  int64_t length = 0;
  for (int32_t i = 0; i < effect->continuous_count; ++i, ++n)
    variable_name(design->continuous[effect->continuous[i]], &pieces[n].text, &pieces[n].length);
  for (int32_t i = 0; i < effect->constructed_count; ++i, ++n) {
    const ConstructedEffectEntry& entry = design->entries[effect->constructed[i]];
    pieces[n] = {entry.name, entry.name_length};
  }
  for (int32_t i = 0; i < effect->crossed_count + effect->nested_count; ++i, ++n)
    variable_name(design->classes[effect->class_members[i]], &pieces[n].text, &pieces[n].length);
  for (int32_t i = 0; i < n; ++i) length += pieces[i].length + 1;
  length += effect->nested_count;

  char* name = allocate_array<char>(design_global_pool(), static_cast<double>(length) + 1);
  int32_t pos = 0;
  const int32_t head = n - effect->nested_count;
  // Puts a '*' after each piece and then patches separators: the one before the first nested piece
  // becomes '(' and the last one ')'. Continuous x, constructed S, crossed A and nested B and C
  // give x*S*A(B*C). With no piece before the nested ones, both parentheses are left out and the
  // trailing '*' is dropped.
  for (int32_t i = 0; i < n; ++i) {
    if (i == head && pos > 0) name[pos - 1] = '(';
    std::memcpy(name + pos, pieces[i].text, static_cast<size_t>(pieces[i].length));
    pos += pieces[i].length;
    name[pos++] = '*';
  }
  if (pos > 0) {
    if (effect->nested_count > 0 && head > 0)
      name[pos - 1] = ')';
    else
      --pos;
  }
  name[pos] = '\0';
  pool_free(design_global_pool(), pieces);
  // Cut at the effect-name width without splitting a character.
  if (count_characters(name, pos) > design->effect_name_width)
    name[bytes_of_characters(name, pos, design->effect_name_width)] = '\0';
  // The former name is not freed, because source_name may still point to it.
  effect->name = name;
}
