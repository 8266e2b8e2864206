/*
 * Reads the observations once and collects, for each CLASS variable, a tree of its distinct
 * formatted levels and, for each bound continuous variable, its smallest and largest value.
 * create_levelization_pass settles the level widths and sizes the buffers; run_level_pass tries
 * the threaded loop when there are workers and otherwise rewinds and reads serially. Each serial
 * observation is fetched into the pass's buffers, offered to the hook, tested for missing values,
 * taken into the ranges and only then added to the trees. All of the pass's memory lies in its own
 * pool, which release_levelization_pass destroys after the closures.
 */
#include "design/levels/level_pass.h"

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "data_set.h"
#include "design/design_memory.h"
#include "design/design_messages.h"
#include "design/levels/balanced_tree.h"
#include "design/levels/level_pass_input.h"
#include "design/levels/level_workers.h"
#include "design/levels/observation_source.h"
#include "host/host_entries.h"
#include "host/number_routines.h"
#include "host/status_check.h"
#include "host/text_routines.h"
#include "missing_values.h"
#include "numeric/record_kernels.h"

namespace {

constexpr int32_t kPassPoolKind = 4102;
constexpr int32_t kPassPoolBlock = 1024;
constexpr double kLevelTextOffset = offsetof(LevelNode, formatted);
constexpr double kLargestWeight = 9.223372036854776e18;  // 2^63

template <class T>
T* pass_array(LevelizationPass* pass, double count) {
  return allocate_array<T>(pass->pool, count);
}

// Holds only for a pass whose owner is an input data set, which is what the three default closures
// below assume.
DataSetHandle* owner_input(LevelizationPass* pass) { return static_cast<DataSetHandle*>(pass->owner); }

// The level pass compares the level-text width with the format's width, or
// the default display width of a variable without a format.
void check_level_width(ClassVariable& c) {
  const VariableEntry* v = c.variable;
  warn_narrow_level_width(c, variable_has_format(v) ? format_display_width(v) : v->display_width);
}

// The values of the current observation straight from the input.
void fetch_values_directly(DataSetHandle* input, LevelizationPass* pass, DesignModel* design) {
  // The usable test and the ranges read through observed, so it is pointed at the buffer that is
  // filled here.
  pass->observed = pass->values;
  for (int32_t k = 0; k < design->continuous_count; ++k) {
    const VariableEntry* v = design->continuous[k].variable;
    if (v != nullptr) check_host_call(host_get_numeric_value(input, v->number, &pass->values[k]));
  }
  // Raw values are packed by type, not by CLASS index: for classes numeric, character, numeric the
  // numbers take slots 0 and 1 and the text takes slot 0. The later walks over the classes count
  // in the same way, so a change to the skipping or counting here must be made there too.
  int32_t next_number = 0;
  int32_t next_text = 0;
  for (int32_t j = 0; j < design->class_count; ++j) {
    ClassVariable& c = design->classes[j];
    if (c.variable == nullptr) continue;
    check_level_width(c);
    check_host_call(host_get_formatted_value(input, c.variable->number, c.level_width, pass->formatted[j]));
    if (c.variable->type == kVariableNumeric)
      check_host_call(host_get_numeric_value(input, c.variable->number, &pass->raw_numbers[next_number++]));
    else
      check_host_call(
          host_get_character_value(input, c.variable->number, c.variable->length, pass->raw_texts[next_text++].buffer));
  }
  if (design->freq != nullptr && design->freq->variable != nullptr)
    check_host_call(host_get_numeric_value(input, design->freq->variable->number, &design->current_freq));
}

int32_t rewind_level_input_default(LevelizationPass* pass, DesignModel* design) {
  DataSetHandle* input = owner_input(pass);
  // The variables are selected before the restart; any nonzero answer to the restart becomes
  // status 1, which ends run_level_pass before it reads anything.
  for (int32_t j = 0; j < design->class_count; ++j) {
    const VariableEntry* v = design->classes[j].variable;
    if (v != nullptr && v->number > 0)
      check_host_call(host_select_variables(input, kSelectVariablesForReading, &v->number, 1));
  }
  return host_set_read_mode(input, kReadModeRestartGroup, reinterpret_cast<int64_t>(pass), 0) != 0 ? 1 : 0;
}

int32_t read_level_observation_default(LevelizationPass* pass, DesignModel*) {
  // The owner is an input data set: read it as the design context's default
  // reader does.
  DesignInput in{};
  // A temporary context with nothing but the input set is enough to borrow the context's reader;
  // both structures end with this call, so each observation builds them anew.
  in.handle = owner_input(pass);
  DesignContext reader{};
  reader.input = &in;
  return fetch_next_observation(&reader, nullptr, nullptr);
}

int32_t fetch_level_values_default(LevelizationPass* pass, DesignModel* design) {
  fetch_values_directly(owner_input(pass), pass, design);
  return 1;
}

// The bound continuous variables are 0 .. bound_count - 1, their values one
// contiguous run, when the last of the (ascending) indices is bound_count - 1.
bool bound_values_contiguous(const LevelizationPass* pass) {
  // With three bound variables, indices 0, 1, 2 end in 2 and form a run; with two, indices 0, 2
  // end in 2 rather than 1 and do not. The test needs the ascending order in which
  // create_levelization_pass fills the indices.
  return pass->bound_count > 0 && pass->bound_continuous[pass->bound_count - 1] == pass->bound_count - 1;
}

// A character value counts as missing when nothing is left of it after trimming. The caller passes
// both slots, and the variable's type decides which one is read.
bool value_missing(const LevelizationPass* pass, const ClassVariable& c, int32_t number_slot, int32_t text_slot) {
  if (c.variable->type == kVariableNumeric) return is_missing(pass->raw_numbers[number_slot]);
  return trimmed_length(pass->raw_texts[text_slot].buffer, c.variable->length) == 0;
}

}  // namespace

// Orders nodes by formatted text alone, so raw values that format alike share one level. The
// 64-bit result is reduced to its sign, since narrowing it to 32 bits could lose or flip it.
int32_t compare_level_nodes(const void* a, const TreeNode* b, int32_t, int32_t) {
  const auto* x = static_cast<const LevelNode*>(a);
  const auto* y = reinterpret_cast<const LevelNode*>(b);
  const int64_t c = compare_padded(x->formatted, x->formatted_length, y->formatted, y->formatted_length);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

LevelNode* new_level_node(LevelizationPass* pass, int32_t length) {
  // The extra byte is never written by the copies of the text, and the memory is cleared, so the
  // stored text ends in a zero.
  return static_cast<LevelNode*>(allocate_cleared(pass->pool, kLevelTextOffset + length + 1.0, 1));
}

void keep_raw_text(LevelizationPass* pass, LevelNode* node, const RawTextSlot& raw) {
  const auto length = static_cast<int32_t>(trimmed_length(raw.buffer, raw.length));
  // A shorter or equally long text reuses the block. raw_length is the length of the present text
  // and not the size of the block, so going from 10 bytes to 4 and then to 6 takes a new block.
  if (node->raw.text == nullptr || length > node->raw_length) node->raw.text = pass_array<char>(pass, length);
  if (length > 0) std::memcpy(node->raw.text, raw.buffer, static_cast<size_t>(length));
  node->raw_length = length;
}

// Without a frequency variable each observation weighs 1. A missing frequency, one below 1 or one
// above the limit weighs 0, and 2.7 weighs 2. The limit also keeps the conversion to an unsigned
// 64-bit integer in range.
uint64_t frequency_weight(const DesignModel* design, double frequency) {
  if (design->freq == nullptr) return 1;
  if (is_missing(frequency) || !(frequency >= 1) || frequency > kLargestWeight) return 0;
  return static_cast<uint64_t>(std::trunc(frequency));
}

// Missing counts as smaller than any number: a stored 3 gives way to 2 or to a missing value,
// while a stored missing value is not replaced by 2.
void keep_smaller_raw_number(double* stored, double fresh) {
  if (is_missing(fresh) || (!is_missing(*stored) && *stored > fresh)) *stored = fresh;
}

void add_level_weight(LevelNode* level, uint64_t weight) {
  // The sum is tested by subtraction before it is formed, so a count that would wrap around stays
  // at UINT64_MAX instead.
  level->weight_count = level->weight_count > UINT64_MAX - weight ? UINT64_MAX : level->weight_count + weight;
}

// When unusable observations are dropped, a missing value reaches the trees only if missing_level
// or missing_ignored is set, so ruling out the ignored case is enough. When they are kept, no such
// test has run and missing_level must be asked here.
bool inserts_missing_values(const DesignModel* design, const ClassVariable& c) {
  const bool keep_unusable = (design->pass_options & kPassKeepUnusable) != 0;
  return (!keep_unusable || c.missing_level != 0) && c.missing_ignored == 0;
}

namespace {

// Out of line, so that a pass without CLASS variables does not carry the
// loop's frame for each observation.
[[gnu::noinline]] bool class_values_usable(const LevelizationPass* pass, const DesignModel* design) {
  for (int32_t j = 0, ni = 0, ci = 0; j < design->class_count; ++j) {
    const ClassVariable& c = design->classes[j];
    if (c.variable == nullptr) continue;
    // A variable with missing_ignored lets the observation pass, although its missing value makes
    // no level later in add_class_levels.
    if (value_missing(pass, c, ni, ci) && c.missing_level == 0 && c.missing_ignored == 0) return false;
    if (c.variable->type == kVariableNumeric) ++ni; else ++ci;
  }
  return true;
}

// Whether the observation in the pass's buffers is usable: no missing
// value where no level may be missing, no missing continuous value.
bool observation_usable(const LevelizationPass* pass, const DesignModel* design) {
  // The CLASS values are tested first, and nothing is written, so a rejected observation leaves no
  // trace in the ranges.
  if (!class_values_usable(pass, design)) return false;
  if (bound_values_contiguous(pass)) return any_missing(pass->observed, pass->bound_count) == 0;
  for (int32_t i = 0; i < pass->bound_count; ++i)
    if (is_missing(pass->observed[pass->bound_continuous[i]])) return false;
  return true;
}

void update_numeric_ranges(LevelizationPass* pass) {
  if (bound_values_contiguous(pass)) {
    widen_ranges(pass->observed, pass->bound_count, pass->minimum, pass->maximum);
    return;
  }
  const double* values = pass->observed;
  double* minimum = pass->minimum;
  double* maximum = pass->maximum;
  for (int32_t i = 0; i < pass->bound_count; ++i) {
    const int32_t k = pass->bound_continuous[i];
    const double x = values[k];
    // Missing values get here when unusable observations are kept; they must not become a minimum
    // or maximum.
    if (is_missing(x)) continue;
    minimum[k] = x < minimum[k] ? x : minimum[k];
    maximum[k] = x > maximum[k] ? x : maximum[k];
  }
}

// take_usable_observation for the continuous values apart, or for a pass
// that keeps unusable observations: kept out of line, so that the common
// case does not carry its frame.
[[gnu::noinline]] bool take_observation_value_by_value(LevelizationPass* pass, const DesignModel* design,
                                                       bool keep_unusable) {
  // With keep_unusable the test is skipped altogether, and missing values are left to the range
  // update and to inserts_missing_values.
  if (!keep_unusable && !observation_usable(pass, design)) return false;
  update_numeric_ranges(pass);
  return true;
}

}  // namespace

namespace {

// The common case: the continuous values one contiguous run, tested and
// taken into the ranges in one step. The same for every observation of a
// pass.
bool takes_whole_run(const LevelizationPass* pass, const DesignModel* design) {
  return (design->pass_options & kPassKeepUnusable) == 0 && bound_values_contiguous(pass);
}

// take_usable_observation, inlined into the single-threaded loops, which
// ask takes_whole_run once.
[[gnu::always_inline]] inline bool take_usable(LevelizationPass* pass, const DesignModel* design, bool whole_run) {
  if (whole_run) {
    // The CLASS test must come before the swap below: an observation dropped for a missing level
    // may not widen the ranges.
    if (design->class_count > 0 && !class_values_usable(pass, design)) return false;
    if (!widen_ranges_when_present(pass->observed, pass->bound_count, pass->minimum, pass->maximum,
                                   pass->spare_minimum, pass->spare_maximum))
      return false;
    // The widened ranges are in the spare arrays and become current only on success, so an
    // observation with a missing continuous value leaves the old ranges standing. Code that holds
    // on to pass->minimum or pass->maximum across observations would see the arrays change roles.
    std::swap(pass->minimum, pass->spare_minimum);
    std::swap(pass->maximum, pass->spare_maximum);
    return true;
  }
  return take_observation_value_by_value(pass, design, (design->pass_options & kPassKeepUnusable) != 0);
}

}  // namespace

bool take_usable_observation(LevelizationPass* pass, const DesignModel* design) {
  return take_usable(pass, design, takes_whole_run(pass, design));
}

void fetch_level_values(DataSetHandle* input, LevelizationPass* pass, DesignModel* design) {
  if (pass->fetch != nullptr)
    reinterpret_cast<PassFetchFn>(pass->fetch)(pass, design);
  else
    fetch_values_directly(input, pass, design);
}

// Also changes the design: it fills in level widths, key offsets, the key length, the widest level
// and default references. The pass lies in the pool it owns, so a single pool destruction frees it
// with its buffers and trees.
LevelizationPass* create_levelization_pass(void* owner, DesignModel* design) {
  HostPool* pool = create_pool_or_end_step(kPassPoolBlock, kPassPoolKind, "the CLASS levels");
  auto* pass = allocate_array<LevelizationPass>(pool, 1);
  pass->pool = pool;
  pass->owner = owner;
  const int32_t classes = design->class_count;
  const int32_t continuous = design->continuous_count;
  pass->level_counts = pass_array<int32_t>(pass, classes);
  pass->level_trees = pass_array<TreeNode*>(pass, classes);
  pass->include = pass_array<int32_t>(pass, classes);
  pass->formatted = pass_array<char*>(pass, classes);
  pass->minimum = pass_array<double>(pass, continuous);
  pass->maximum = pass_array<double>(pass, continuous);
  pass->spare_minimum = pass_array<double>(pass, continuous);
  pass->spare_maximum = pass_array<double>(pass, continuous);
  pass->values = pass_array<double>(pass, continuous);
  pass->observed = pass->values;
  pass->bound_continuous = pass_array<int32_t>(pass, continuous);
  for (int32_t k = 0; k < continuous; ++k) {
    // DBL_MAX as a minimum marks a variable without values, which numeric_range_status tests for.
    // The spare arrays need the same start because the swap exchanges whole arrays, entries of
    // unbound variables included.
    pass->minimum[k] = pass->spare_minimum[k] = DBL_MAX;
    pass->maximum[k] = pass->spare_maximum[k] = -DBL_MAX;
    if (design->continuous[k].variable != nullptr) pass->bound_continuous[pass->bound_count++] = k;
  }
  // Counted in a walk of its own because the arrays per type are sized from these counts before
  // the next walk over the classes fills them.
  for (int32_t j = 0; j < classes; ++j) {
    const VariableEntry* v = design->classes[j].variable;
    if (v != nullptr && v->type == kVariableNumeric) ++pass->numeric_class_count;
    if (v != nullptr && v->type == kVariableCharacter) ++pass->character_class_count;
  }
  pass->numeric_class_index = pass_array<int32_t>(pass, pass->numeric_class_count);
  pass->character_class_index = pass_array<int32_t>(pass, pass->character_class_count);
  pass->raw_numbers = pass_array<double>(pass, pass->numeric_class_count);
  pass->raw_texts = pass_array<RawTextSlot>(pass, pass->character_class_count);

  design->level_key_length = 0;
  design->widest_level = 0;
  int32_t numeric = 0;
  int32_t character = 0;
  for (int32_t j = 0; j < classes; ++j) {
    ClassVariable& c = design->classes[j];
    pass->include[j] = 1;
    // The order matters: 0 asks for the default width, a negative width asks for that of the
    // format or, without a format, the display width, and whatever is still not positive, such as
    // a negative width without a variable, falls back to kUnformattedLevelWidth.
    if (c.level_width == 0) c.level_width = kDefaultLevelWidth;
    if (c.level_width < 0 && c.variable != nullptr)
      c.level_width = variable_has_format(c.variable) ? c.variable->format_width : c.variable->display_width;
    if (c.level_width <= 0) c.level_width = kUnformattedLevelWidth;
    // Each offset is the sum of the widths before it: widths 8, 16 and 4 give offsets 0, 8 and 24
    // and a key length of 28.
    c.key_offset = design->level_key_length;
    design->level_key_length += c.level_width;
    if (c.level_width > design->widest_level) design->widest_level = c.level_width;
    pass->formatted[j] = pass_array<char>(pass, c.level_width);
    if (c.variable != nullptr && c.variable->type == kVariableNumeric) pass->numeric_class_index[numeric++] = j;
    if (c.variable != nullptr && c.variable->type == kVariableCharacter) {
      pass->raw_texts[character].buffer = pass_array<char>(pass, c.variable->length);
      pass->raw_texts[character].length = c.variable->length;
      pass->character_class_index[character++] = j;
    }
    if (c.reference == 0) c.reference = kReferenceLast;
  }
  // Made after the loop, when the widest level is known, so that the one probe can hold the text
  // of any CLASS variable.
  pass->probe = new_level_node(pass, design->widest_level);
  wrap_closure(reinterpret_cast<void*>(&rewind_level_input_default), &pass->rewind);
  wrap_closure(reinterpret_cast<void*>(&read_level_observation_default), &pass->next_observation);
  wrap_closure(reinterpret_cast<void*>(&fetch_level_values_default), &pass->fetch);
  return pass;
}

namespace {

// The usable observation's CLASS values into the level trees: a new level
// is made, a known one takes the weight and keeps the smaller raw value.
// Out of line: a pass without CLASS variables never enters it.
[[gnu::noinline]] void add_class_levels(LevelizationPass* pass, DesignModel* design, LevelNode** last_found) {
  const uint64_t weight = frequency_weight(design, design->current_freq);
  for (int32_t j = 0, ni = 0, ci = 0; j < design->class_count; ++j) {
    ClassVariable& c = design->classes[j];
    if (c.variable == nullptr) continue;
    const bool numeric = c.variable->type == kVariableNumeric;
    // The slots are taken and the counters moved before any skip, so an excluded variable or a
    // missing value does not shift the slots of the variables after it.
    const int32_t number_slot = ni;
    const int32_t text_slot = ci;
    if (numeric) ++ni; else ++ci;
    if (pass->include[j] == 0) continue;
    if (!inserts_missing_values(design, c) && value_missing(pass, c, number_slot, text_slot)) continue;

    LevelNode* probe = pass->probe;
    probe->formatted_length = static_cast<int32_t>(trimmed_length(pass->formatted[j], c.level_width));
    // The probe is reused and gets no terminator here, so bytes of an earlier, longer text may
    // follow; only formatted_length tells where the text ends.
    std::memcpy(probe->formatted, pass->formatted[j], static_cast<size_t>(probe->formatted_length));
    TreeNode** root = &pass->level_trees[j];
    // Searching with the probe first means that a level already known, the usual case in repeated
    // data, costs no allocation.
    auto* found = reinterpret_cast<LevelNode*>(find_tree_node(root, probe, 0, 0, compare_level_nodes));
    if (found == nullptr) {
      // A new level.
      LevelNode* node = new_level_node(pass, probe->formatted_length);
      node->formatted_length = probe->formatted_length;
      std::memcpy(node->formatted, probe->formatted, static_cast<size_t>(node->formatted_length));
      // The insertion returns the node that stands in the tree; only when that is the new one are
      // its raw value, weight and number filled in and the level counted.
      if (ztrebld(root, &node->header, 0, 0, compare_level_nodes) != &node->header) continue;
      if (numeric)
        node->raw.number = pass->raw_numbers[number_slot];
      else
        keep_raw_text(pass, node, pass->raw_texts[text_slot]);
      node->weight_count = weight;
      // Levels are numbered from 0 in order of first appearance, so the third distinct level gets
      // 2 and the count becomes 3. This number is independent of the tree's order by text.
      node->first_key = pass->level_counts[j]++;
      *last_found = node;
      continue;
    }
    *last_found = found;
    // A known level keeps the smallest raw value (a missing one wins).
    if (numeric) {
      keep_smaller_raw_number(&found->raw.number, pass->raw_numbers[number_slot]);
    } else {
      const RawTextSlot& raw = pass->raw_texts[text_slot];
      // Only a strictly smaller text replaces the kept one, so equal texts cause no copy.
      if (compare_padded(raw.buffer, raw.length, found->raw.text, found->raw_length) < 0)
        keep_raw_text(pass, found, raw);
    }
    // A weight of 0 adds nothing, yet the level itself stays: an observation with an unusable
    // frequency still makes its levels known.
    add_level_weight(found, weight);
  }
}

}  // namespace

namespace {

// An observation whose values are in the pass's buffers: the hook, the
// usable test and the ranges, then its CLASS levels. 0 when it was dropped.
[[gnu::always_inline]] inline int32_t add_fetched_observation_levels(LevelizationPass* pass, DesignModel* design,
                                                                   bool whole_run, LevelNode** last_found) {
  // The hook sees the fetched values before any test and can drop the observation by returning 0,
  // in which case neither ranges nor trees change.
  if (pass->hook != nullptr && reinterpret_cast<PassHookFn>(pass->hook)(pass) == 0) return 0;
  if (!take_usable(pass, design, whole_run)) return 0;
  if (design->class_count > 0) add_class_levels(pass, design, last_found);
  return 1;
}

// The single-threaded pass over a design context: the context's closures
// are called straight rather than through the pass's own, and the request
// to the value setter and the road to the ranges are chosen once (the
// closures, the request and the design's options stay as they are for the
// whole pass).
void add_context_observations(LevelizationPass* pass, DesignModel* design) {
  DesignContext* context = pass->context;
  const auto next = reinterpret_cast<ContextNextFn>(context->next_observation);
  const ContextSetValuesFn set_values = context_set_values(context);
  const LevelValueRequest request = choose_level_value_request(context, design);
  const bool whole_run = takes_whole_run(pass, design);
  LevelNode* last_found = nullptr;
  while (next(context, design, context) != 0) {
    // The request has to fill the pass's buffers before the next call, which reads them without
    // fetching. The result of that call is not needed, as dropped observations simply add nothing.
    request_level_values(set_values, context, pass, design, request);
    add_fetched_observation_levels(pass, design, whole_run, &last_found);
  }
}

}  // namespace

// Takes a single observation that the caller has already advanced to. It returns 1 when the
// observation was used and 0 when the hook or the usable test dropped it; last_found is written
// only when a level was found or made.
int32_t add_observation_levels(DataSetHandle* input, LevelizationPass* pass, DesignModel* design,
                               LevelNode** last_found) {
  fetch_level_values(input, pass, design);
  return add_fetched_observation_levels(pass, design, takes_whole_run(pass, design), last_found);
}

int32_t run_level_pass(DataSetHandle* input, LevelizationPass* pass, DesignModel* design) {
  int32_t status = 0;
  // A true result means the threaded loop settled the pass and its status stands; on false the
  // serial read below starts over with a rewind.
  if (pass->worker_set != nullptr && run_threaded_level_loop(input, pass, design, &status)) return status;
  pass->single_thread = 1;
  status = reinterpret_cast<PassRewindFn>(pass->rewind)(pass, design);
  if (status != 0) return status;
  // With a context, the loop runs on the context's own reader and value setter, and the pass's
  // next_observation and fetch closures are not used; only the rewind above goes through the pass.
  if (pass->context != nullptr) {
    add_context_observations(pass, design);
    return 0;
  }
  LevelNode* last_found = nullptr;
  while (reinterpret_cast<PassNextFn>(pass->next_observation)(pass, design) != 0)
    add_observation_levels(input, pass, design, &last_found);
  return 0;
}

// Returns 0 when no value was seen, leaving both outputs untouched, 1 when the variable is
// constant and 2 otherwise. A range from 2 to 10 is halved to 1 and 5, giving midpoint 6 and half
// range 4.
int32_t numeric_range_status(double minimum, double maximum, double* midpoint, double* half_range) {
  if (minimum == DBL_MAX) return 0;
  // Halved before they are combined, so that no sum of two large values
  // overflows.
  double lo = minimum / 2;
  double hi = maximum / 2;
  *midpoint = hi + lo;
  *half_range = hi - lo;
  return *half_range == 0 ? 1 : 2;
}

int32_t summarize_numeric_range(HostPool*, LevelizationPass* pass, DesignModel*, int32_t variable, double* midpoint,
                                double* half_range) {
  return numeric_range_status(pass->minimum[variable], pass->maximum[variable], midpoint, half_range);
}

void release_levelization_pass(LevelizationPass* pass) {
  // The closure slots are fields of the pass, which lies in the pool, so they must be released
  // before the pool is destroyed.
  for (void** slot : {&pass->rewind, &pass->next_observation, &pass->fetch, &pass->hook}) release_closure(slot);
  host_destroy_pool(pass->pool);
}
