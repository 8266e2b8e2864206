// The sampler's kept draws as the PosteriorSample data object, the sample
// OUTPOST= and every later reader take: one column per column of the
// sampler's rows (the iteration, the parameters, LogLike and LogPost), each
// bound to its place in the control's state vector, into which each row is
// copied before it is emitted. A row is copied only as far as the bound
// columns reach (G + 3 doubles), and a column that would lie beyond the
// state vector is not bound, so no row of the sampler's can write past it.
#include <algorithm>
#include <cstring>

#include "bayes/analysis/bayes_analysis.h"
#include "bayes/analysis/bayes_messages.h"
#include "bayes/models/frailty/frailty_analysis.h"
#include "frontend/ground/table_definition.h"
#include "host/host_entries.h"
#include "host/host_objects.h"
#include "host/method_arguments.h"
#include "host/status_check.h"
#include "host/table_instance.h"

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

void define_columns(ProcedureState* state, const FrailtySamplerRun* run, const SamplerOutput* output) {
  BayesSettings* bayes = state->bayes;
  HostObject* table = create_table_object(state, &bayes->posterior_sample_object, "PosteriorSample",
                                          catalogue_label(kLabelPosteriorSample));
  set_title(table, output->title != nullptr ? output->title : "");
  const int64_t room = 8 * (run->g + kStateExtra);
  for (const SamplerColumn* c = output->columns; c != nullptr; c = c->next) {
    const bool numeric = c->type == kSamplerColumnNumeric, character = c->type == kSamplerColumnCharacter;
    if ((!numeric && !character) || c->row_offset < 0 || c->width < 1 || c->row_offset + c->width > room) continue;
    ColumnSpec column{numeric ? kColumnNumeric : kColumnCharacter, c->name != nullptr ? c->name : "",
                      reinterpret_cast<char*>(run->control.state) + c->row_offset};
    column.name_length = c->name != nullptr ? std::max(c->name_length, 0) : 0;
    column.label = host_text_from_literal(c->label, std::max(c->label_length, 0));
    if (numeric) column.column_template = kGenericVariable;
    if (character) column.width = c->width;
    add_table_column(table, column);
  }
  end_table_columns(table);
}

}  // namespace

bool define_frailty_posterior_sample(ProcedureState* state, FrailtySamplerRun* run) {
  SamplerOutput* output = run->control.output;
  if (output == nullptr || output->has_sample == 0) return false;
  define_columns(state, run, output);
  HostObject* instance = open_posterior_sample_instance(state);
  SampleReader* reader = nullptr;
  SampleRowBlock* block = nullptr;
  int64_t row_bytes = 0;
  check_host_call(output->operations->query(output, kSampleQueryReader, &reader, 0));
  check_host_call(reader->operations->query(reader, kSampleQueryReader, &block, 0));
  check_host_call(reader->operations->query(reader, kSampleQueryRowBytes, &row_bytes, 0));
  const int64_t copied = std::clamp<int64_t>(row_bytes, 0, 8 * (std::min(run->control.row_parameters, run->g) + kRowExtra));
  auto* target = reinterpret_cast<char*>(run->control.state);
  int64_t first = 0;
  for (int64_t rows; (rows = reader->operations->fetch(reader, first)) > 0; first += rows)
    for (int64_t i = 0; i < rows; ++i) {
      std::memcpy(target, block->rows + i * row_bytes, static_cast<size_t>(copied));
      emit_table_row(state->bayes->posterior_sample_object);
    }
  close_posterior_sample_instance(state, instance);
  return true;
}
