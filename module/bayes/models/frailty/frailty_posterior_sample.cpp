// The sampler's kept draws as the PosteriorSample data object, the sample
// OUTPOST= and every later reader take: the iteration, the coefficients,
// the frailties, Theta, LogLike and LogPost, each column bound to its
// place in the control's state vector, into which each row is copied
// before it is emitted. A row is copied only as far as the bound columns
// reach (G + 3 doubles), and a column that would lie beyond the state
// vector is not bound, so no row of the sampler's can write past it.
//
// Under BY groups the columns are those of the step, named as INITIAL=
// names its variables, whichever parameters the group has: the
// coefficients follow the design columns of the model over the whole
// input, the frailties the RANDOM variable's levels over it, in level
// order; a parameter the group does not have is a column bound to a
// missing value. Every group's sample then has the same columns, and
// OUTPOST= receives each group's draws under them. Without BY groups they
// are the sampler's own columns.
#include <algorithm>
#include <cstring>

#include "bayes/analysis/bayes_analysis.h"
#include "bayes/analysis/bayes_data_set.h"
#include "bayes/analysis/bayes_messages.h"
#include "bayes/analysis/step_sample_columns.h"
#include "bayes/models/frailty/frailty_analysis.h"
#include "dataprep/group_arrays.h"
#include "design/description/design_model.h"
#include "frontend/ground/statement_requests.h"
#include "frontend/ground/table_definition.h"
#include "host/host_entries.h"
#include "host/host_objects.h"
#include "host/method_arguments.h"
#include "host/status_check.h"
#include "host/table_instance.h"
#include "missing_values.h"

namespace {

constexpr char kGenericVariable[] = "GenericVariable";
// The state vector holds G + 5 doubles; a row the G parameters and three
// more (the iteration, LogLike and LogPost).
constexpr int64_t kStateExtra = 5;
constexpr int64_t kRowExtra = 3;

void set_title(HostObject* object, const char* title) {
  MethodArgument arguments[] = {text_argument(kKeyDynamicName, "Title"), text_argument(kKeyDynamicValue, title)};
  check_host_call(invoke_method(object, nullptr, kMethodSetDynamic, 2, arguments));
}

// The data object's columns as they are added; each parameter's variable
// number is kept for the readers of the sample.
class SampleColumns {
 public:
  SampleColumns(HostObject* table, FrailtySamplerRun* run, int32_t* places)
      : table_(table), run_(run), places_(places) {}

  // A column of the sampler's that is no parameter; left out when it
  // cannot be bound within the state vector.
  void add_other(const SamplerColumn* c) {
    if (bindable(c)) add(sampler_column(c, nullptr));
  }

  // Parameter k from the sampler's column `c` (null: none), under `name`
  // when one is given, else under the sampler's name. A parameter whose
  // column cannot be bound still gets one, missing in every row.
  void add_parameter(int32_t k, const SamplerColumn* c, const ColumnNameRef* name = nullptr) {
    places_[k] = added_ + 1;
    if (c != nullptr && bindable(c))
      add(sampler_column(c, name));
    else
      add_absent(name != nullptr ? *name : run_->name_refs[k]);
  }

  // The column of a parameter the group does not have.
  void add_absent(const ColumnNameRef& name) {
    ColumnSpec column{kColumnNumeric, name.text, &run_->absent_value};
    column.name_length = name.length;
    column.label = host_text_from_literal(name.text, name.length);
    column.column_template = kGenericVariable;
    add(column);
  }

 private:
  bool bindable(const SamplerColumn* c) const {
    const bool numeric = c->type == kSamplerColumnNumeric, character = c->type == kSamplerColumnCharacter;
    const int64_t room = 8 * (run_->g + kStateExtra);
    return (numeric || character) && c->row_offset >= 0 && c->width >= 1 && c->row_offset + c->width <= room;
  }

  ColumnSpec sampler_column(const SamplerColumn* c, const ColumnNameRef* name) const {
    const bool numeric = c->type == kSamplerColumnNumeric;
    ColumnSpec column{numeric ? kColumnNumeric : kColumnCharacter, nullptr,
                      reinterpret_cast<char*>(run_->control.state) + c->row_offset};
    if (name != nullptr) {
      column.name = name->text;
      column.name_length = name->length;
      column.label = host_text_from_literal(name->text, name->length);
    } else {
      column.name = c->name != nullptr ? c->name : "";
      column.name_length = c->name != nullptr ? std::max(c->name_length, 0) : 0;
      column.label = host_text_from_literal(c->label, std::max(c->label_length, 0));
    }
    if (numeric)
      column.column_template = kGenericVariable;
    else
      column.width = c->width;
    return column;
  }

  void add(const ColumnSpec& column) {
    add_table_column(table_, column);
    ++added_;
  }

  HostObject* table_;
  FrailtySamplerRun* run_;
  int32_t* places_;  // the variable number of each parameter
  int32_t added_ = 0;
};

// The frailty names of the RANDOM variable's levels over the step's input:
// the names the step's RANDOM design gives their columns; null when the
// list cannot be had.
ColumnNameRef* step_frailty_names(StepLedger* ledger, const DesignModel& random_design, int32_t level_count) {
  GroupArrays arrays(ledger);
  auto* names = arrays.make<ColumnNameRef>(level_count, "the frailties' names");
  if (arrays.failed()) return nullptr;
  for (int32_t level = 0; level < level_count; ++level) names[level] = frailty_name(random_design, level);
  return names;
}

// The coefficients under BY groups: each design column of the step's model
// in turn, from the group's coefficient of its name.
void add_step_coefficients(StepLedger* ledger, DesignRoom* design, FrailtySamplerRun* run, SampleColumns& sample,
                           const SamplerColumn* const* columns) {
  const int32_t* coefficient = step_column_coefficients(ledger, design, run->name_refs, run->p);
  if (coefficient == nullptr) return;
  for (int32_t s = 0; s < design->model_design->column_count; ++s) {
    const int32_t k = coefficient[s];
    if (k < 0)
      sample.add_absent(design->parameter_names[s]);
    else
      sample.add_parameter(k, columns[1 + k], &design->parameter_names[s]);
  }
}

// The frailties under BY groups: each level of the RANDOM variable over the
// step's input in turn, from the group's frailty of that level.
void add_step_frailties(StepLedger* ledger, StepSettings* settings, FrailtySamplerRun* run, SampleColumns& sample,
                        const SamplerColumn* const* columns) {
  const RandomEffectSpec* random = settings->random_spec;
  const ClassVariable& step = random->random_design->classes[random->random_class];
  const ColumnNameRef* names = step_frailty_names(ledger, *random->random_design, step.level_count);
  if (names == nullptr) return;
  for (int32_t level = 0; level < step.level_count; ++level) {
    const int32_t j = frailty_of_step_level(random, level);
    if (j < 0)
      sample.add_absent(names[level]);
    else
      sample.add_parameter(run->p + j, columns[1 + run->p + j], &names[level]);
  }
}

// The sampler's columns come in list order: the iteration, the G
// parameters (the p coefficients, the q frailties, Theta), then LogLike and
// LogPost. False when the group's arrays cannot be had.
bool define_columns(StepLedger* ledger, StepSettings* settings, DesignRoom* design, OutputSetup* output_setup,
                    FrailtySamplerRun* run, const SamplerOutput* output) {
  BayesSettings* bayes = settings->bayes;
  const RandomEffectSpec* random = settings->random_spec;
  const bool by_groups = random->group_design != random->random_design;
  const int32_t g = run->g;
  int32_t count = 0;
  for (const SamplerColumn* c = output->columns; c != nullptr; c = c->next) ++count;
  GroupArrays arrays(ledger);
  auto* columns = arrays.make<const SamplerColumn*>(std::max(count, g + 1), "the posterior sample's columns");
  int32_t* places = arrays.make<int32_t>(g, "the posterior sample's columns");
  if (arrays.failed()) return false;
  count = 0;
  for (const SamplerColumn* c = output->columns; c != nullptr; c = c->next) columns[count++] = c;
  std::fill(columns + count, columns + std::max(count, g + 1), nullptr);
  std::fill_n(places, g, 0);
  run->absent_value = make_missing_value(kMissingOrdinary);

  HostObject* table = create_table_object(output_setup, &bayes->posterior_sample_object, "PosteriorSample",
                                          catalogue_label(kLabelPosteriorSample));
  set_title(table, output->title != nullptr ? output->title : "");
  SampleColumns sample(table, run, places);
  if (columns[0] != nullptr) sample.add_other(columns[0]);
  if (by_groups) {
    add_step_coefficients(ledger, design, run, sample, columns);
    add_step_frailties(ledger, settings, run, sample, columns);
  }
  // Without BY groups every parameter, and under them any the step's
  // columns did not place, under the sampler's names.
  for (int32_t k = 0; k < g; ++k)
    if (places[k] == 0) sample.add_parameter(k, columns[1 + k]);
  for (int32_t i = g + 1; i < count; ++i) sample.add_other(columns[i]);
  end_table_columns(table);
  bayes->sample_columns = places;
  return true;
}

}  // namespace

bool define_frailty_posterior_sample(ProcedureState* state, FrailtySamplerRun* run) {
  SamplerOutput* output = run->control.output;
  if (output == nullptr || output->has_sample == 0 ||
      !define_columns(&state->ledger, &state->settings, &state->design, &state->output, run, output))
    return false;
  HostObject* instance = open_posterior_sample_instance(&state->settings, &state->output);
  SampleReader* reader = nullptr;
  SampleRowBlock* block = nullptr;
  int64_t row_bytes = 0;
  check_host_call(output->operations->query(output, kSampleQueryReader, &reader, 0));
  check_host_call(reader->operations->query(reader, kSampleQueryReader, &block, 0));
  check_host_call(reader->operations->query(reader, kSampleQueryRowBytes, &row_bytes, 0));
  const int64_t copied =
      std::clamp<int64_t>(row_bytes, 0, 8 * (std::min(run->control.row_parameters, run->g) + kRowExtra));
  auto* target = reinterpret_cast<char*>(run->control.state);
  int64_t first = 0;
  for (int64_t rows; (rows = reader->operations->fetch(reader, first)) > 0; first += rows)
    for (int64_t i = 0; i < rows; ++i) {
      std::memcpy(target, block->rows + i * row_bytes, static_cast<size_t>(copied));
      emit_table_row(state->settings.bayes->posterior_sample_object);
    }
  close_posterior_sample_instance(&state->settings, &state->output, instance);
  return true;
}
