// Two passes over the step's EFFECT statements. The count pass checks what
// can be checked from the statement alone and counts the entries each
// statement yields (a POLYNOMIAL's term tables are built there, since their
// count is its entry count); nothing the design keeps is written before it
// has passed. The build pass then fills the entries, statement by
// statement, in source order.
//
// Every variable that a SPLINE or POLYNOMIAL expands, a MULTIMEMBER weighs
// by or a LAG takes its design role from must be numeric: a character
// variable there is refused with a message, since its text would otherwise
// be read as numbers.
#include "design/constructed/constructed_effects.h"

#include <algorithm>
#include <cstring>

#include "design/constructed/constructed_records.h"
#include "design/constructed/effect_statement_options.h"
#include "design/constructed/polynomial_terms.h"
#include "design/constructed/spline_options.h"
#include "design/description/build_effect_table.h"
#include "design/description/design_model.h"
#include "design/design_memory.h"
#include "design/design_messages.h"
#include "design/syntax/parse_access.h"
#include "host/host_entries.h"

namespace {

// Taken by build_lag when the statement gives no lag count.
constexpr int32_t kDefaultLagCount = 1;

// What the count pass learns of one EFFECT statement.
struct StatementPlan {
  const StatementNode* statement;
  EffectName name;
  int32_t kind;
  int32_t variable_count;        // distinct variables
  int32_t entry_count;
  PolynomialSpec* polynomial;    // term tables of a POLYNOMIAL effect
};

// What a builder needs for one statement. The entries array has its final size before the first
// BuildPass is made, so the index of the first entry stays valid while the statement is built.
struct BuildPass {
  DesignModel* design;
  DataSetHandle* input;
  const StatementPlan* plan;
  int32_t first;                 // the statement's first entry
  int32_t* variables;            // work list of the distinct variable numbers

  ConstructedEffectEntry& entry() const { return design->entries[first]; }
};

// Both loops of build_constructed_effects use this test, so the plans array, sized by the first
// loop, has room for every statement that the second one plans.
bool is_effect_statement(const StatementNode* s) {
  return s->kind == kStatementProcedure && statement_is(s, "EFFECT");
}

EffectName name_of(const VariableEntry* v) {
  return v != nullptr ? EffectName{v->name, v->name_length} : EffectName{"", 0};
}

// A failed lookup gives an empty name, so a message about the variable can still be written.
EffectName variable_name(DataSetHandle* input, int32_t number) {
  VariableEntry* v = nullptr;
  if (host_get_variable(input, number, &v) < 0) v = nullptr;
  return name_of(v);
}

// A variable that cannot be looked up counts as not numeric, and is refused like a character
// variable.
bool is_numeric_variable(DataSetHandle* input, int32_t number) {
  VariableEntry* v = nullptr;
  return host_get_variable(input, number, &v) >= 0 && v != nullptr && v->type == kVariableNumeric;
}

// The effect-wide messages: (effect length, effect).
bool refuse(const BuildPass& b, int32_t catalogue, int32_t number, int32_t code) {
  // The false result lets a builder write the message, raise the code and leave in a single return
  // statement.
  host_write_message(catalogue, number, b.plan->name.length, b.plan->name.text);
  raise_design_code(b.design, code);
  return false;
}

// Every listed variable must be numeric.
bool require_numeric(const BuildPass& b, int32_t count, const int32_t* numbers) {
  // The loop goes on after a bad variable, so the user sees all of them at once; the code is
  // raised once at the end.
  bool ok = true;
  for (int32_t i = 0; i < count; ++i)
    if (!is_numeric_variable(b.input, numbers[i])) {
      const EffectName v = variable_name(b.input, numbers[i]);
      host_write_message(kCatalogueProcedure, kMsgEffectVariableNotNumeric, v.length, v.text, b.plan->name.length,
                         b.plan->name.text);
      ok = false;
    }
  if (!ok) raise_design_code(b.design, kCodeSetupFailure);
  return ok;
}

// The numeric-variable indices of listed variables (checked numeric).
int32_t* numeric_indices_of(const BuildPass& b, int32_t count, const int32_t* numbers) {
  HostPool* pool = design_global_pool();
  auto* indices = allocate_array<int32_t>(pool, count);
  // register_numeric_variables sets the numbers it has handled to 0, so it works on a copy and the
  // statement's own list stays intact.
  auto* work = allocate_array<int32_t>(pool, count);
  if (count > 0) std::copy(numbers, numbers + count, work);
  register_numeric_variables(b.input, b.design, count, work, indices);
  pool_free(pool, work);
  return indices;
}

// The entry gets its own copy in the pool and does not depend on the text held by the statement.
void copy_effect_name(ConstructedEffectEntry& e, EffectName name) {
  e.name = copy_text_to_pool(design_global_pool(), name.text, name.length);
  e.name_length = name.length;
}

bool build_multimember(const BuildPass& b) {
  ConstructedEffectEntry& e = b.entry();
  const StatementNode* s = b.plan->statement;
  const int32_t u = b.plan->variable_count;
  e.no_effect = effect_flag(s, kFlagNoEffect) ? 1 : 0;
  e.standardize_rows = effect_flag(s, kFlagStdize) ? 1 : 0;
  copy_effect_name(e, b.plan->name);
  const int32_t weights = effect_option_count(s, kEffectSlotWeights);
  // Weights are optional, but if given there must be one per distinct member. Members A B A count
  // as two, so two weights are needed and three are refused.
  if (weights > 0 && weights != u) return refuse(b, kCatalogueEffects, kMsgWeightCountDiffers, kCodeSetupFailure);
  // All members are checked before class_indices is filled, so the later lookups there cannot give
  // -1.
  bool members_ok = true;
  for (int32_t i = 0; i < u; ++i)
    if (find_class_variable(b.design, b.variables[i]) < 0) {
      const EffectName v = variable_name(b.input, b.variables[i]);
      host_write_message(kCatalogueEffects, kMsgMemberNotClass, v.length, v.text, b.plan->name.length,
                         b.plan->name.text);
      members_ok = false;
    }
  if (!members_ok) {
    raise_design_code(b.design, kCodeSetupFailure);
    return false;
  }
  const int32_t* weight_numbers = effect_option_integers(s, kEffectSlotWeights);
  if (!require_numeric(b, weights, weight_numbers)) return false;
  e.class_count = u;
  e.class_indices = allocate_array<int32_t>(design_global_pool(), u);
  for (int32_t i = 0; i < u; ++i) {
    e.class_indices[i] = find_class_variable(b.design, b.variables[i]);
    // The mark sits on the design's class record and not on the entry, so it applies wherever this
    // class variable is used.
    b.design->classes[e.class_indices[i]].missing_ignored = 1;
  }
  // The numeric variables of this effect are its weights, with index i belonging to member i. A
  // weight variable listed twice simply gets the same index twice.
  e.numeric_count = weights;
  e.numeric_indices = numeric_indices_of(b, weights, weight_numbers);
  e.level_maps = allocate_array<int32_t*>(design_global_pool(), u);
  return true;
}

// Sorts a mixed list into class and numeric members, keeping the order within each part. If A and
// B are CLASS variables and X is numeric, the list A X B gives the class members A, B and the
// numeric member X.
bool build_collection(const BuildPass& b) {
  ConstructedEffectEntry& e = b.entry();
  const int32_t u = b.plan->variable_count;
  copy_effect_name(e, b.plan->name);
  HostPool* pool = design_global_pool();
  auto* numbers = allocate_array<int32_t>(pool, u);
  // Sized for the case that every member is a class variable; class_count tells how many slots are
  // in use.
  e.class_indices = allocate_array<int32_t>(pool, u);
  int32_t numeric = 0;
  bool ok = true;
  for (int32_t i = 0; i < u; ++i) {
    const int32_t c = find_class_variable(b.design, b.variables[i]);
    // The class test comes first, so a numeric variable that is also a CLASS variable joins as a
    // class member.
    if (c >= 0) {
      e.class_indices[e.class_count++] = c;
    } else if (is_numeric_variable(b.input, b.variables[i])) {
      numbers[numeric++] = b.variables[i];
    } else {
      const EffectName v = variable_name(b.input, b.variables[i]);
      host_write_message(kCatalogueEffects, kMsgCollectionMemberType, v.length, v.text, b.plan->name.length,
                         b.plan->name.text);
      ok = false;
    }
  }
  if (!ok) {
    raise_design_code(b.design, kCodeSetupFailure);
    return false;
  }
  e.numeric_count = numeric;
  e.numeric_indices = numeric_indices_of(b, numeric, numbers);
  pool_free(pool, numbers);
  return true;
}

bool build_spline(const BuildPass& b) {
  ConstructedEffectEntry& e = b.entry();
  const int32_t u = b.plan->variable_count;
  // Must precede the registration, whose result numeric_indices_of does not pass on.
  if (!require_numeric(b, u, b.variables)) return false;
  e.numeric_count = u;
  e.numeric_indices = numeric_indices_of(b, u, b.variables);
  e.spline = allocate_array<SplineSpec>(design_global_pool(), 1);
  if (build_spline_spec(b.design, e.spline, u, b.plan->statement, b.plan->name) != 0) return false;
  e.variable_count = u;
  // The parts fill exactly the entries the count pass set aside for them.
  const bool split = spline_is_split(b.design, *e.spline);
  // The next statement's entries begin right after the ones planned here. With 4 entries planned,
  // a fifth part would run into the next effect or past the array, so a different count stops the
  // build before the split.
  if ((split ? spline_part_count(*e.spline, u) : 1.0) != b.plan->entry_count) {
    host_internal_error("the parts of a SPLINE effect differ from its count");
    raise_design_code(b.design, kCodeSetupFailure);
    return false;
  }
  if (split)
    split_spline_effect(b.design, b.first, u, b.plan->name);
  else
    copy_effect_name(e, b.plan->name);
  return true;
}

bool build_polynomial(const BuildPass& b) {
  ConstructedEffectEntry& e = b.entry();
  const int32_t u = b.plan->variable_count;
  // A CLASS variable is refused even if it is numeric, with one message for the whole effect.
  if (any_class_variable(b.design, u, b.variables) != 0)
    return refuse(b, kCatalogueEffects, kMsgPolynomialClassMember, kCodeSetupFailure);
  if (!require_numeric(b, u, b.variables)) return false;
  e.numeric_count = u;
  e.numeric_indices = numeric_indices_of(b, u, b.variables);
  // The term tables come from the count pass, so the terms built here are those that were counted.
  build_polynomial_effect(b.design, b.first, b.plan->polynomial, b.plan->statement, b.plan->name);
  return true;
}

// A PERIOD= or WITHIN= variable: a CLASS variable of the design, added with
// reference coding when the CLASS statement did not list it.
int32_t lag_class_variable(const BuildPass& b, int32_t number) {
  // A variable that is already a CLASS variable keeps the coding it has.
  if (const int32_t c = find_class_variable(b.design, number); c >= 0) return c;
  const int32_t c = add_class_variable(b.input, b.design, number);
  // Goes through the index, because add_class_variable may move the classes array and a pointer
  // taken earlier would be stale.
  b.design->classes[c].param = kParamReference;
  return c;
}

bool build_lag(const BuildPass& b) {
  ConstructedEffectEntry& e = b.entry();
  const StatementNode* s = b.plan->statement;
  DesignModel* design = b.design;
  HostPool* pool = design_global_pool();
  copy_effect_name(e, b.plan->name);
  auto* lag = allocate_array<LagSpec>(pool, 1);
  e.lag = lag;
  lag->lag_count = effect_option_whole(s, kEffectSlotLagCount, kDefaultLagCount);
  lag->within_count = effect_option_count(s, kEffectSlotWithin);
  lag->current_level = kLagNotFound;
  // PERIOD= and WITHIN= are both required, and both are checked before any class variable is added
  // for them.
  if (effect_option_count(s, kEffectSlotPeriod) == 0)
    return refuse(b, kCatalogueEffects, kMsgLagWithoutPeriod, kCodeSetupFailure);
  if (lag->within_count == 0) return refuse(b, kCatalogueEffects, kMsgLagWithoutWithin, kCodeSetupFailure);
  lag->period_class = lag_class_variable(b, effect_option_integers(s, kEffectSlotPeriod)[0]);
  lag->within_classes = allocate_array<int32_t>(pool, lag->within_count);
  const int32_t* within = effect_option_integers(s, kEffectSlotWithin);
  for (int32_t i = 0; i < lag->within_count; ++i) lag->within_classes[i] = lag_class_variable(b, within[i]);
  const bool role = effect_option_count(s, kEffectSlotDesignRole) > 0;
  // The condition must stay the same as in needs_lag_design, which sized the lags array. A LAG
  // with one WITHIN variable and no design role is not listed; a second WITHIN variable or a role
  // adds it.
  if (lag->within_count > 1 || role) design->lags[design->lag_count++] = lag;

  // Unlike the period and within variables, the lagged variable is not added to the design: if it
  // is not found among the class variables, the effect is refused.
  const int32_t lagged = find_class_variable(design, b.variables[0]);
  if (lagged < 0) {
    const EffectName v = variable_name(b.input, b.variables[0]);
    host_write_message(kCatalogueEffects, kMsgLagNotClass, v.length, v.text, b.plan->name.length, b.plan->name.text);
    raise_design_code(design, kCodeSetupFailure);
    return false;
  }
  // Set explicitly, since 0 would name the first numeric variable.
  lag->role_variable = -1;
  if (role) {
    const int32_t* number = effect_option_integers(s, kEffectSlotDesignRole);
    if (!require_numeric(b, 1, number)) return false;
    lag->role_variable = numeric_indices_of(b, 1, number)[0];
    lag->role_zero_table = allocate_array<LagDesignTable>(pool, 1);
  }
  // Read by write_effect_group to choose which of the two LAG design tables it writes.
  lag->design_table_form = effect_flag(s, kFlagLagLevelTable) ? 1 : 0;
  e.class_count = 1;
  e.class_indices = allocate_array<int32_t>(pool, 1);
  e.class_indices[0] = lagged;
  lag->lagged_class = lagged;
  return true;
}

bool build_kind(const BuildPass& b) {
  switch (b.plan->kind) {
    case kKindMultimember: return build_multimember(b);
    case kKindCollection: return build_collection(b);
    case kKindSpline: return build_spline(b);
    case kKindPolynomial: return build_polynomial(b);
    case kKindLag: return build_lag(b);
    // Not reached from a planned statement, as plan_statement has already refused other kinds.
    default: return false;
  }
}

// The delimiter of the details tables: the first character of the
// DELIMITER= text, a blank otherwise.
void set_details_delimiter(const BuildPass& b) {
  ConstructedEffectEntry& e = b.entry();
  // The blank is set before the early return, so it also holds without details or without a
  // DELIMITER= option.
  e.details_delimiter = ' ';
  const char* text = nullptr;
  int32_t length = 0;
  if (e.details == 0 || !effect_option_text(b.plan->statement, kEffectSlotDelimiter, &text, &length)) return;
  if (length >= 1) {
    // A text such as ",;" gives the comma and a message about its length; the effect is still
    // built.
    e.details_delimiter = text[0];
    if (length >= 2) host_write_message(kCatalogueEffects, kMsgLongDelimiter, e.name_length, e.name);
  } else {
    host_write_message(kCatalogueEffects, kMsgEmptyDelimiter, e.name_length, e.name);
  }
}

// The count pass for one statement; false after a failure.
bool plan_statement(DesignModel* design, const StatementNode* s, StatementPlan* plan) {
  plan->statement = s;
  // A statement without a name goes on with an empty one, so later messages have a valid text.
  if (!effect_statement_name(s, &plan->name.text, &plan->name.length)) plan->name = {"", 0};
  const int32_t listed = effect_option_count(s, kEffectSlotVariables);
  int32_t* numbers = effect_option_integers(s, kEffectSlotVariables);
  if (listed == 0 || numbers == nullptr) {
    host_write_message(kCatalogueEffects, kMsgEffectWithoutVariables, plan->name.length, plan->name.text);
    raise_design_code(design, kCodeUnsupported);
    return false;
  }
  // Drops repeats in the statement's own list and then shortens the option to match, so the build
  // pass reads the same distinct variables. X Y X becomes X Y with a count of 2.
  plan->variable_count = remove_duplicate_numbers(numbers, listed);
  shorten_effect_option(s, kEffectSlotVariables, plan->variable_count);
  plan->kind = effect_option_whole(s, kEffectSlotType, 0);
  // Holds for the kinds that yield a single entry; SPLINE and POLYNOMIAL replace it below.
  plan->entry_count = 1;
  switch (plan->kind) {
    case kKindSpline:
      plan->entry_count = count_spline_entries(design, s, plan->variable_count, plan->name);
      // A negative count reports a failure.
      return plan->entry_count >= 0;
    case kKindPolynomial:
      plan->polynomial = build_polynomial_terms(design, s, plan->variable_count, plan->name);
      if (plan->polynomial == nullptr) return false;
      plan->entry_count = polynomial_entry_count(design, s, *plan->polynomial);
      return true;
    case kKindMultimember:
    case kKindCollection:
    case kKindLag: return true;
    default: return false;
  }
}

// Decides how many slots the lags array gets, so it must be true for every LAG that build_lag
// appends there.
bool needs_lag_design(const StatementPlan& plan) {
  return plan.kind == kKindLag && (effect_option_count(plan.statement, kEffectSlotWithin) > 1 ||
                                   effect_option_count(plan.statement, kEffectSlotDesignRole) > 0);
}

// Names the statement whose build failed, by its line.
int32_t refuse_statement(const StatementPlan& plan) {
  // Comes after the message that gave the reason, and adds the effect's name and source line. The
  // result 1 is what build_constructed_effects returns for a failure.
  host_write_message(kCatalogueProcedure, kMsgEffectStatementRefused, plan.name.length, plan.name.text,
                     plan.statement != nullptr ? plan.statement->line : 0);
  return 1;
}

bool uses_moments(const ConstructedEffectEntry& e, int32_t method) {
  // The kind and the pointer are tested before the spec is read, since entries of other kinds have
  // no polynomial.
  return e.kind == kKindPolynomial && e.is_primary != 0 && e.polynomial != nullptr &&
         e.polynomial->standardize != kStandardizeNone && e.polynomial->standardize_method == method;
}

// The moment sums of one standardization method, over every numeric
// variable that some entry uses.
void create_standardization_sums(DesignModel* design, int32_t method) {
  HostPool* pool = design_global_pool();
  auto* sums = allocate_array<StandardizationSums>(pool, 1);
  // Nothing clears this array here, so the marks rely on allocate_array handing out zeroed memory,
  // as do variable_count below and the counters in the entries.
  auto* marked = allocate_array<uint8_t>(pool, design->continuous_count);
  for (int32_t i = 0; i < design->entry_count; ++i) {
    const ConstructedEffectEntry& e = design->entries[i];
    for (int32_t k = 0; k < e.numeric_count; ++k) marked[e.numeric_indices[k]] = 1;
  }
  sums->variables = allocate_array<int32_t>(pool, design->continuous_count);
  for (int32_t k = 0; k < design->continuous_count; ++k)
    if (marked[k] != 0) sums->variables[sums->variable_count++] = k;
  pool_free(pool, marked);
  // Sized by all numeric variables and not just the marked ones, so a design-wide index can be
  // used directly. With 5 variables of which 1 and 3 are used, variables holds {1, 3} and each sum
  // array has 5 slots.
  sums->deviation_sums = allocate_array<double>(pool, design->continuous_count);
  sums->squared_deviation_sums = allocate_array<double>(pool, design->continuous_count);
  // The scaling table reads the slot method - kStandardizeMoments, so the two index forms must
  // agree.
  design->standardization[method - 1] = sums;
}

}  // namespace

// Works in place, keeps the first of equal numbers in list order and drops -1. {7, 3, -1, 7, 5}
// starts with 7, 3, 5 afterwards and the result is 3; what lies beyond the result is left over and
// must not be read.
int32_t remove_duplicate_numbers(int32_t* numbers, int32_t count) {
  int32_t kept = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (numbers[i] == -1) continue;
    bool seen = false;
    for (int32_t j = 0; j < kept && !seen; ++j) seen = numbers[j] == numbers[i];
    if (!seen) numbers[kept++] = numbers[i];
  }
  return kept;
}

// Gives the index in the classes array or -1. Records without a variable are passed over.
int32_t find_class_variable(const DesignModel* design, int32_t number) {
  for (int32_t i = 0; i < design->class_count; ++i)
    if (design->classes[i].variable != nullptr && design->classes[i].variable->number == number) return i;
  return -1;
}

int32_t any_class_variable(const DesignModel* design, int32_t count, const int32_t* numbers) {
  for (int32_t i = 0; i < count; ++i)
    if (find_class_variable(design, numbers[i]) >= 0) return 1;
  return 0;
}

int32_t add_class_variable(DataSetHandle* input, DesignModel* design, int32_t number) {
  if (const int32_t found = find_class_variable(design, number); found >= 0) return found;
  const int32_t n = design->class_count;
  // Growing may move the array, so pointers and references to class records taken before this call
  // must not be used after it.
  design->classes = static_cast<ClassVariable*>(
      grow_pool_array(design->classes, n, n + 1, static_cast<int32_t>(sizeof(ClassVariable))));
  ClassVariable& c = design->classes[n];
  c = ClassVariable{};
  // A failed lookup still adds a record, with a null variable that find_class_variable passes
  // over.
  if (host_get_variable(input, number, &c.variable) < 0) c.variable = nullptr;
  // find_class_variable compares this number; without it the next request for the same variable
  // would add a second record.
  if (c.variable != nullptr) c.variable->number = number;
  initialize_class_record(design, c);
  // Raised last, so the count does not cover the new record until it is set up.
  design->class_count = n + 1;
  return n;
}

int32_t register_numeric_variables(DataSetHandle* input, DesignModel* design, int32_t count, int32_t* numbers,
                                   int32_t* indices) {
  // Searches only the first `upto` records and gives the index or -1.
  auto find = [&](int32_t number, int32_t upto) {
    for (int32_t k = 0; k < upto; ++k)
      if (design->continuous[k].variable != nullptr && design->continuous[k].variable->number == number) return k;
    return -1;
  };
  // New variables, each once, in list order; a variable that is not
  // numeric leaves the design as it was.
  HostPool* pool = design_global_pool();
  auto* fresh = allocate_array<VariableEntry*>(pool, count);
  auto* fresh_numbers = allocate_array<int32_t>(pool, count);
  int32_t added = 0;
  int32_t result = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (numbers[i] <= 0 || find(numbers[i], design->continuous_count) >= 0) continue;
    // Catches a new variable listed twice, which the search above cannot see because nothing has
    // been added yet.
    if (std::find(fresh_numbers, fresh_numbers + added, numbers[i]) != fresh_numbers + added) continue;
    VariableEntry* v = nullptr;
    // The loop goes on after a failure and may store a null pointer, which is harmless since fresh
    // is used only while result is 0.
    if (host_get_variable(input, numbers[i], &v) < 0 || v == nullptr || v->type != kVariableNumeric) result = 1;
    fresh[added] = v;
    fresh_numbers[added++] = numbers[i];
  }
  if (result == 0 && added > 0) {
    const int32_t n = design->continuous_count;
    // Grows once for all new variables; pointers into the old array may be stale afterwards.
    design->continuous = static_cast<ClassVariable*>(
        grow_pool_array(design->continuous, n, n + added, static_cast<int32_t>(sizeof(ClassVariable))));
    for (int32_t k = 0; k < added; ++k) {
      design->continuous[n + k] = ClassVariable{};
      design->continuous[n + k].variable = fresh[k];
      // Must be set before the indices are looked up below, since find compares this number.
      fresh[k]->number = fresh_numbers[k];
    }
    design->continuous_count = n + added;
  }
  // Indices are packed, so a number of 0 or less takes no slot. If the design holds variables 4
  // and 9, the list 9 6 6 adds 6 as index 2 and gives the indices 1, 2, 2.
  int32_t out = 0;
  for (int32_t i = 0; i < count && result == 0; ++i) {
    if (numbers[i] <= 0) continue;
    indices[out++] = find(numbers[i], design->continuous_count);
    // Marks the number as handled. After a failure this loop does not run, so numbers and indices
    // keep their old contents.
    numbers[i] = 0;
  }
  pool_free(pool, fresh);
  pool_free(pool, fresh_numbers);
  return result;
}

// Returns 0 on success and 1 after a refusal. The order is count the statements, plan them,
// allocate, build them, then create the moment sums.
int32_t build_constructed_effects(DesignModel* design, DataSetHandle* input, EffectEntryRange** ranges) {
  HostPool* pool = design_global_pool();
  int32_t statements = 0;
  for (const StatementNode* s = step_parse_record()->statements; s != nullptr; s = s->next)
    if (is_effect_statement(s)) ++statements;
  // Without EFFECT statements the entries count as built, and *ranges is left as the caller set
  // it.
  if (statements == 0) {
    design->entries_built = 1;
    return 0;
  }

  auto* plans = allocate_array<StatementPlan>(pool, statements);
  // A double, so that adding up large entry counts cannot overflow a 32-bit integer.
  double entries = 0;
  int32_t lag_designs = 0;
  int32_t k = 0;
  for (const StatementNode* s = step_parse_record()->statements; s != nullptr; s = s->next) {
    if (!is_effect_statement(s)) continue;
    StatementPlan& plan = plans[k++];
    if (!plan_statement(design, s, &plan)) return refuse_statement(plan);
    entries += plan.entry_count;
    if (needs_lag_design(plan)) ++lag_designs;
  }
  *ranges = allocate_array<EffectEntryRange>(pool, statements);
  design->entries = allocate_array<ConstructedEffectEntry>(pool, entries);
  design->entry_count = static_cast<int32_t>(entries);
  design->lags = allocate_array<LagSpec*>(pool, lag_designs);
  // build_lag uses this as the next free slot, so it must start at 0 here.
  design->lag_count = 0;

  // The first entry of the statement being built. Entry counts of 1, 4 and 1 give the ranges {0,
  // 1}, {1, 4} and {5, 1}.
  int32_t next = 0;
  for (int32_t i = 0; i < statements; ++i) {
    const StatementPlan& plan = plans[i];
    BuildPass b{design, input, &plan, next, allocate_array<int32_t>(pool, plan.variable_count)};
    std::copy(effect_option_integers(plan.statement, kEffectSlotVariables),
              effect_option_integers(plan.statement, kEffectSlotVariables) + plan.variable_count, b.variables);
    ConstructedEffectEntry& e = b.entry();
    e.kind = plan.kind;
    e.is_primary = 1;
    // Must be set before set_details_delimiter, which looks for a delimiter only when details are
    // wanted.
    e.details = effect_flag(plan.statement, kFlagDetails) ? 1 : 0;
    e.statement_line = plan.statement->line;
    if (!build_kind(b)) return refuse_statement(plan);
    // Follows build_kind because its messages use the entry's name, which the builder has just
    // set.
    set_details_delimiter(b);
    (*ranges)[i] = {next, plan.entry_count};
    e.statement_entry_count = plan.entry_count;
    // Where the statement yields several entries or polynomial terms, the display name is a
    // separate copy of the statement's name.
    if (plan.entry_count >= 2 || plan.kind == kKindPolynomial) {
      e.display_name = copy_text_to_pool(pool, plan.name.text, plan.name.length);
      e.display_length = plan.name.length;
    } else {
      // Here the display name shares the storage of the entry's name, so the two must not be freed
      // separately.
      e.display_name = e.name;
      e.display_length = e.name_length;
    }
    pool_free(pool, b.variables);
    next += plan.entry_count;
  }

  // Runs after every statement is built, because the sums are sized by the final number of numeric
  // variables and cover those of all entries. The range method needs no sums and is not listed.
  for (int32_t method : {kStandardizeMoments, kStandardizeWeightedMoments})
    for (int32_t i = 0; i < design->entry_count; ++i)
      if (uses_moments(design->entries[i], method)) {
        create_standardization_sums(design, method);
        // One user is enough: the sums of a method are shared by all effects that use it.
        break;
      }
  // Frees the plans only; the polynomial specs they pointed to were handed to
  // build_polynomial_effect.
  pool_free(pool, plans);
  design->entries_built = 1;
  return 0;
}
