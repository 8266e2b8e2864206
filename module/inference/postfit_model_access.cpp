// The post-fitting bridge's view of the procedure (postfit_model_access.h):
// the coefficient rows that the statements' effect terms stand for, and the
// rows of least-squares means.
//
// A least-squares mean of a level combination c of an effect's CLASS
// members is L_c' beta with L_c the mean of design rows in which the
// members take the levels c, every continuous variable its mean over the
// observations the fit used (FREQ-weighted), and every other CLASS
// variable
//   balanced margins: each of its level combinations in turn, all weighing
//                     the same (the mean over the grid of their levels);
//   observed margins: the levels each observation has, weighted by its
//                     FREQ (the mean over the observations).
// Under less-than-full-rank coding a row that needs a level combination the
// data do not hold has no column for it: the row is incomplete, and neither
// the mean nor a comparison that involves it is estimable. The bridge checks
// the estimability of the complete rows.
#include "postfit_model_access.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "dataprep/group_arrays.h"
#include "design/description/design_model.h"
#include "design/hypotheses/contrast_rows.h"
#include "design/rows/design_rows.h"
#include "effect_syntax.h"
#include "frontend/ground/postfit_data_sums.h"
#include "frontend/ground/step_memory.h"
#include "host/host_entries.h"
#include "inference/bridge_access.h"
#include "inference/effect_members.h"
#include "inference/group_observations.h"
#include "inference/inference_messages.h"
#include "inference/postfit_effect_terms.h"
#include "inference/postfit_rooms.h"

namespace {

// The most grid points averaged for one balanced mean: beyond it the other
// CLASS variables' grid is too large to walk (a design with six CLASS
// variables of ten levels each).
constexpr double kLargestGrid = 1e6;
// Room for a variable name and its terminator.
constexpr int32_t kNameBytes = 33;

void describe_group(void* context, PostfitGroupFacts* facts) {
  const PostfitRooms* rooms = rooms_of(context);
  facts->parameter_count = rooms->data->param_count;
  facts->fit_converged = rooms->settings->nofit == 0 && rooms->fit->fit_status == 0 ? 1 : 0;
  facts->glm_coding = rooms->design->glm_coding;
  facts->bayesian = rooms->settings->bayes != nullptr ? 1 : 0;
  const PostfitDataSums* sums = rooms->inference->postfit_data_sums;
  facts->kept_count = sums != nullptr ? sums->kept_count : rooms->data->param_count;
  facts->kept_columns = sums != nullptr ? sums->kept_columns : nullptr;
  facts->variable_count = rooms->design->model.design->continuous_count;
}

const char* variable_name(void* context, int32_t v, int32_t* length) {
  const VariableEntry* variable = rooms_of(context)->design->model.design->continuous[v].variable;
  *length = variable->name_length;
  return variable->name;
}

const char* parameter_name(void* context, int32_t column, int32_t* length) {
  const PostfitRooms* rooms = rooms_of(context);
  const auto& name = rooms->design->parameter_names[column];
  *length = name.length;
  return name.text;
}

// One flag per row, 1 when it is not estimable.
void check_estimable(FitState* fit, const CoefficientRows* rows, double singular, int32_t* flags) {
  HypothesisRequest* functions = fit->hypothesis_request;
  if (functions == nullptr) return;
  restore_hypothesis_request(functions);
  check_rows_estimable(rows, functions, singular, flags);
}

void check_rows(void* context, const double* rows, int32_t k, double singular, int32_t* not_estimable) {
  PostfitRooms* rooms = rooms_of(context);
  std::fill_n(not_estimable, k, 0);
  const CoefficientRows checked{rooms->design->model.design, k, const_cast<double*>(rows)};
  check_estimable(rooms->fit, &checked, singular, not_estimable);
}

int32_t term_rows(void* context, const PostfitTerms* terms, double* rows, int32_t* not_estimable) {
  PostfitRooms* rooms = rooms_of(context);
  GroupArrays arrays(rooms->ledger);
  auto* effects = arrays.make<int32_t>(std::max(terms->term_count, 1), "the post-fit statement's effects");
  if (effects == nullptr) return 1;
  for (int32_t t = 0; t < terms->term_count; ++t) {
    effects[t] = find_model_effect(rooms->design, rooms->fit, terms->effects[t]);
    if (effects[t] < 0) {
      host_write_message(kCatalogueProcedure, kMessagePostfitEffectUnknown, terms->statement_label,
                         static_cast<int32_t>(terms->effects[t]->name_length), terms->effects[t]->name);
      return 1;
    }
  }
  ContrastRowSpec spec{rooms->ledger->group_pool, terms->row_count, rooms->design->model.design,
                       terms->term_count,         effects,          terms->value_ends,
                       terms->term_count,         terms->values,    terms->row_ends,
                       rooms->design->glm_coding, nullptr};
  CoefficientRows* built = build_contrast_rows(&spec);
  if (built == nullptr) return 1;
  const size_t p = static_cast<size_t>(rooms->data->param_count);
  std::memcpy(rows, built->rows, sizeof(double) * p * static_cast<size_t>(terms->row_count));
  std::fill_n(not_estimable, terms->row_count, 0);
  check_estimable(rooms->fit, built, terms->singular, not_estimable);
  free_coefficient_rows(rooms->ledger->group_pool, built);
  return 0;
}

// The walk over an effect's level combinations and the means behind them.
struct LevelWalk {
  StepLedger* ledger;
  StepSettings* settings;
  DesignRoom* design_room;
  PreparedData* data;
  DesignModel* design;
  const ModelEffect* effect;
  int32_t margins;
  double* means;         // one per continuous variable
  int32_t* levels;       // one per CLASS variable
  double* row;           // p
  double* sum;           // p: the mean row
  bool missing_cell;     // some averaged row could not be built
  double freq_total;     // the observations' FREQ total
};

// Adds the design row at the walk's levels and means with weight w, the
// row's share of the mean: the mean is summed share by share, never
// through the plain sum, which can be beyond the largest double where the
// mean is not (a continuous variable held at 1e308).
void add_row(LevelWalk& walk, double w) {
  const int32_t p = walk.data->param_count;
  if (compute_design_row_validated(&walk.design_room->model, walk.means, walk.levels, walk.row) != 0) {
    walk.missing_cell = true;
    return;
  }
  for (int32_t j = 0; j < p; ++j) walk.sum[j] += w * walk.row[j];
}

bool is_member(const ModelEffect& effect, int32_t variable) {
  return std::find(effect.class_members, effect.class_members + effect.class_count, variable) !=
         effect.class_members + effect.class_count;
}

double grid_size(const LevelWalk& walk) {
  double size = 1;
  for (int32_t v = 0; v < walk.design->class_count; ++v)
    if (!is_member(*walk.effect, v)) size *= std::max(walk.design->classes[v].level_count, 1);
  return size;
}

// The mean over the grid of the other CLASS variables' levels.
void mean_over_grid(LevelWalk& walk) {
  const DesignModel* design = walk.design;
  const double share = 1 / grid_size(walk);
  // An odometer over the other variables, the last fastest.
  for (int32_t v = 0; v < design->class_count; ++v)
    if (!is_member(*walk.effect, v)) walk.levels[v] = 0;
  for (;;) {
    add_row(walk, share);
    int32_t v = design->class_count - 1;
    for (; v >= 0; --v) {
      if (is_member(*walk.effect, v)) continue;
      if (++walk.levels[v] < design->classes[v].level_count) break;
      walk.levels[v] = 0;
    }
    if (v < 0) return;
  }
}

// The mean over the observations, each with its own levels of the other
// CLASS variables, weighted by its FREQ.
void mean_over_observations(LevelWalk& walk, const int32_t* combination, double* program_values) {
  const ModelEffect& effect = *walk.effect;
  for_each_accepted(walk.ledger, walk.settings, walk.design_room, walk.data, program_values,
                    [&](StratumNode*, int32_t, const AcceptedObservation& obs) {
                      std::copy_n(obs.levels, walk.design->class_count, walk.levels);
                      for (int32_t m = 0; m < effect.class_count; ++m)
                        walk.levels[effect.class_members[m]] = combination[m];
                      add_row(walk, obs.freq / walk.freq_total);
                    });
}

// The FREQ-weighted means of the continuous variables over the observations
// the fit used, and their FREQ total.
void find_means(LevelWalk& walk, double* program_values) {
  const int32_t n = walk.design->continuous_count;
  walk.freq_total = 0;
  for_each_accepted(walk.ledger, walk.settings, walk.design_room, walk.data, program_values,
                    [&](StratumNode*, int32_t, const AcceptedObservation& obs) {
                      for (int32_t v = 0; v < n; ++v) walk.means[v] += obs.freq * obs.numeric[v];
                      walk.freq_total += obs.freq;
                    });
  if (walk.freq_total > 0)
    for (int32_t v = 0; v < n; ++v) walk.means[v] /= walk.freq_total;
}

bool same_name(const char* a, int32_t a_length, const char* b) {
  const auto n = static_cast<size_t>(a_length);
  if (std::strlen(b) != n) return false;
  for (size_t k = 0; k < n; ++k)
    if (std::toupper(static_cast<unsigned char>(a[k])) != std::toupper(static_cast<unsigned char>(b[k]))) return false;
  return true;
}

// AT: each named continuous variable takes its value in place of its mean;
// false after a message when a name is no continuous variable of the model.
bool hold_at_values(LevelWalk& walk, const PostfitAtValues* at, const EffectNode* node) {
  if (at == nullptr) return true;
  for (int32_t k = 0; k < at->count; ++k) {
    int32_t v = 0;
    while (v < walk.design->continuous_count) {
      const VariableEntry* variable = walk.design->continuous[v].variable;
      if (same_name(variable->name, variable->name_length, at->names[k])) break;
      ++v;
    }
    if (v == walk.design->continuous_count) {
      host_write_message(kCatalogueProcedure, kMessagePostfitAtUnknown, static_cast<int32_t>(node->name_length),
                         node->name, at->names[k]);
      return false;
    }
    walk.means[v] = at->values[k];
  }
  return true;
}

bool has_level_rows(const ModelEffect& effect) {
  return effect.class_count > 0 && effect.class_count <= kPostfitMaxMembers && effect.continuous_count == 0 &&
         effect.constructed_count == 0;
}

int32_t level_rows(void* context, const EffectNode* node, int32_t margins, const PostfitAtValues* at,
                   PostfitLevelVisitFn visit, void* sink) {
  PostfitRooms* rooms = rooms_of(context);
  DesignModel* design = rooms->design->model.design;
  const int32_t e = find_model_effect(rooms->design, rooms->fit, node);
  const auto name_length = static_cast<int32_t>(node->name_length);
  if (e < 0) {
    host_write_message(kCatalogueProcedure, kMessagePostfitEffectUnknown, "LSMEANS", name_length, node->name);
    return -1;
  }
  const ModelEffect& effect = design->effects[e];
  if (!has_level_rows(effect)) {
    host_write_message(kCatalogueProcedure, kMessagePostfitNoLevelRows, name_length, node->name,
                       static_cast<int32_t>(kPostfitMaxMembers));
    return -1;
  }
  const int32_t p = rooms->data->param_count;
  GroupArrays arrays(rooms->ledger);
  LevelWalk walk{rooms->ledger,
                 rooms->settings,
                 rooms->design,
                 rooms->data,
                 design,
                 &effect,
                 margins,
                 arrays.make<double>(design->continuous_count + 1.0, "the least-squares means' covariate means"),
                 arrays.make<int32_t>(design->class_count + 1.0, "the least-squares means' levels"),
                 arrays.make<double>(p + 1.0, "the least-squares mean's design row"),
                 arrays.make<double>(p + 1.0, "the least-squares mean's row"),
                 false,
                 0};
  double* program_values = arrays.make<double>(design->continuous_count + 1.0, "the least-squares means' values");
  if (arrays.failed()) return -1;
  if (margins == kPostfitBalancedMargins && grid_size(walk) > kLargestGrid) {
    host_write_message(kCatalogueProcedure, kMessagePostfitGridTooLarge, name_length, node->name, grid_size(walk));
    return -1;
  }
  find_means(walk, program_values);
  if (!hold_at_values(walk, at, node)) return -1;

  const char* names[kPostfitMaxMembers];
  const char* texts[kPostfitMaxMembers];
  char name_buffer[kPostfitMaxMembers][kNameBytes];
  int32_t combination[kPostfitMaxMembers] = {};
  for (int32_t m = 0; m < effect.class_count; ++m) {
    const VariableEntry* variable = design->classes[effect.class_members[m]].variable;
    const auto length = std::min<int32_t>(variable->name_length, kNameBytes - 1);
    std::memcpy(name_buffer[m], variable->name, static_cast<size_t>(length));
    name_buffer[m][length] = '\0';
    names[m] = name_buffer[m];
  }
  for (;;) {
    std::fill_n(walk.sum, p, 0.0);
    walk.missing_cell = false;
    for (int32_t m = 0; m < effect.class_count; ++m) {
      const ClassVariable& variable = design->classes[effect.class_members[m]];
      walk.levels[effect.class_members[m]] = combination[m];
      texts[m] = variable.level_texts[combination[m]];
    }
    if (margins == kPostfitObservedMargins)
      mean_over_observations(walk, combination, program_values);
    else
      mean_over_grid(walk);
    const PostfitLevelRow row{walk.sum, walk.missing_cell ? 0 : 1, effect.class_count, names, texts, combination};
    if (const int32_t answer = visit(sink, &row)) return answer;
    int32_t m = effect.class_count - 1;
    for (; m >= 0; --m) {
      if (++combination[m] < design->classes[effect.class_members[m]].level_count) break;
      combination[m] = 0;
    }
    if (m < 0) return 0;
  }
}

}  // namespace

PostfitModelAccess* make_postfit_model_access(StepLedger* ledger, StepSettings* settings, DesignRoom* design,
                                              PreparedData* data, FitState* fit, InferenceResults* inference) {
  auto* access = make_step_record<PostfitModelAccess>(ledger);
  auto* rooms = make_step_record<PostfitRooms>(ledger);
  *rooms = PostfitRooms{ledger, settings, design, data, fit, inference};
  access->context = rooms;
  access->describe_group = &describe_group;
  access->parameter_name = &parameter_name;
  access->check_rows = &check_rows;
  access->term_rows = &term_rows;
  access->level_rows = &level_rows;
  access->effect_terms = &visit_postfit_effect_terms;
  access->variable_name = &variable_name;
  return access;
}
