// Each effect of the model (`effect_status` below '2') contributes to the
// linear predictor the sum of its columns times their coefficients; its
// columns are the coded levels of its CLASS members times the product of
// its continuous members. With every continuous variable at 1 the design
// row gives the first part for each level combination of the members.
#include "inference/postfit_effect_terms.h"

#include <algorithm>
#include <cstring>

#include "dataprep/group_arrays.h"
#include "design/description/design_model.h"
#include "design/rows/design_rows.h"
#include "frontend/ground/procedure_state.h"
#include "inference/postfit_rooms.h"
#include "missing_values.h"

namespace {

// Room for a variable name and its terminator.
constexpr int32_t kNameBytes = 33;

// The stored name carries its own length, so the terminator is added here. A name longer than 32
// bytes is cut to its first 32 to fit the buffer.
void copy_name(const VariableEntry* v, char* out) {
  const auto length = std::min<int32_t>(v->name_length, kNameBytes - 1);
  std::memcpy(out, v->name, static_cast<size_t>(length));
  out[length] = '\0';
}

// Scratch buffers allocated once and reused for every effect and level combination; each new
// design row overwrites the one before.
struct TermWalk {
  DesignRoom* design_room;
  DesignModel* design;
  double* ones;        // one per continuous variable
  int32_t* levels;     // one per CLASS variable
  double* row;         // p
};

// Calls the visitor once per level combination of the effect's CLASS members and stops at its
// first nonzero answer, which goes back to the caller; 0 means the walk ran to its end.
int32_t visit_effect(TermWalk& walk, int32_t e, PostfitTermVisitFn visit, void* sink) {
  const ModelEffect& effect = walk.design->effects[e];
  PostfitEffectTerm term{};
  term.effect_name = effect.name;
  term.first_column = effect.first_column;
  term.column_count = effect.column_count;
  term.continuous_count = effect.continuous_count;
  term.class_count = effect.class_count;
  // An effect that can't be walked still reaches the visitor, once, with its name, counts and
  // column range but null name and value pointers, so the visitor must test `usable` first.
  term.usable = effect.constructed_count == 0 && effect.class_count <= kPostfitMaxMembers ? 1 : 0;
  if (term.usable == 0) return visit(sink, &term);

  char continuous_names[kPostfitMaxMembers][kNameBytes];
  const char* continuous_pointers[kPostfitMaxMembers] = {};
  // The bound keeps the copies inside the fixed arrays, because an effect with too many continuous
  // members is turned away only after this loop.
  const int32_t named = std::min(effect.continuous_count, kPostfitMaxMembers);
  for (int32_t m = 0; m < named; ++m) {
    copy_name(walk.design->continuous[effect.continuous[m]].variable, continuous_names[m]);
    continuous_pointers[m] = continuous_names[m];
  }
  if (effect.continuous_count > kPostfitMaxMembers) {
    term.usable = 0;
    return visit(sink, &term);
  }
  char class_names[kPostfitMaxMembers][kNameBytes];
  const char* class_pointers[kPostfitMaxMembers] = {};
  int32_t numeric[kPostfitMaxMembers] = {};
  double raw_numbers[kPostfitMaxMembers] = {};
  const char* raw_texts[kPostfitMaxMembers] = {};
  int32_t raw_lengths[kPostfitMaxMembers] = {};
  int32_t combination[kPostfitMaxMembers] = {};
  for (int32_t m = 0; m < effect.class_count; ++m) {
    const ClassVariable& v = walk.design->classes[effect.class_members[m]];
    copy_name(v.variable, class_names[m]);
    class_pointers[m] = class_names[m];
    numeric[m] = v.variable->type == kVariableNumeric ? 1 : 0;
  }
  // These pointers lead to arrays on this call's stack, and `columns` into the shared row, so the
  // visitor must copy whatever it keeps beyond its call.
  term.continuous_names = continuous_pointers;
  term.class_names = class_pointers;
  term.class_numeric = numeric;
  term.raw_numbers = raw_numbers;
  term.raw_texts = raw_texts;
  term.raw_lengths = raw_lengths;
  term.columns = walk.row + effect.first_column;
  for (;;) {
    for (int32_t m = 0; m < effect.class_count; ++m) {
      const ClassVariable& v = walk.design->classes[effect.class_members[m]];
      walk.levels[effect.class_members[m]] = combination[m];
      raw_numbers[m] = v.raw_values[combination[m]].number;
      const LevelRawValue& raw = v.raw_values[combination[m]];
      // A level without raw text is handed over as an empty string of length 0, never as a null
      // pointer.
      raw_texts[m] = raw.text != nullptr ? raw.text : "";
      raw_lengths[m] = raw.text != nullptr ? raw.length : 0;
    }
    compute_design_row(&walk.design_room->model, walk.ones, walk.levels, walk.row);
    // One missing column marks the whole combination as having no columns, but the combination is
    // still visited.
    term.has_columns = 1;
    for (int32_t j = 0; j < effect.column_count; ++j)
      if (is_missing(term.columns[j])) term.has_columns = 0;
    if (const int32_t answer = visit(sink, &term)) return answer;
    // Steps the combination like an odometer, last member fastest: members with 2 and 3 levels
    // give (0,0), (0,1), (0,2), (1,0), (1,1), (1,2), six visits.
    int32_t m = effect.class_count - 1;
    for (; m >= 0; --m) {
      if (++combination[m] < walk.design->classes[effect.class_members[m]].level_count) break;
      combination[m] = 0;
    }
    // The index falls below 0 once every member has wrapped, or at once when the effect has no
    // CLASS members, which therefore gets exactly one visit.
    if (m < 0) return 0;
  }
}

}  // namespace

// Returns 0 after the last effect, the visitor's first nonzero answer, or -1 when the work arrays
// can't be had, in which case nothing was visited.
int32_t visit_postfit_effect_terms(void* context, PostfitTermVisitFn visit, void* sink) {
  const PostfitRooms* rooms = rooms_of(context);
  DesignModel* design = rooms->design->model.design;
  GroupArrays arrays(rooms->ledger);
  // The extra entry keeps each request above zero when the model has no continuous or no CLASS
  // variables.
  TermWalk walk{rooms->design, design, arrays.make<double>(design->continuous_count + 1.0, "the scoring code's values"),
                arrays.make<int32_t>(design->class_count + 1.0, "the scoring code's levels"),
                arrays.make<double>(rooms->data->param_count + 1.0, "the scoring code's design row")};
  if (arrays.failed()) return -1;
  std::fill_n(walk.ones, design->continuous_count, 1.0);
  for (int32_t e = 0; e < design->effect_count; ++e) {
    if (rooms->fit->effect_status[e] > '1' || design->effects[e].column_count == 0) continue;
    if (const int32_t answer = visit_effect(walk, e, visit, sink)) return answer;
  }
  return 0;
}
