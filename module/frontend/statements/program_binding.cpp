// The binding of the model to the step's programming statements. A numeric
// model variable that the statements assign is read from them after each
// run; any other comes from the input data set. The data-set variables
// that the statements read are their inputs: the data preparation stores
// each observation's values of them (and of the model variables read from
// the data set) at the addresses listed here before it runs the statements.
#include "frontend/statements/program_binding.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>

#include "design/description/design_model.h"
#include "frontend/ground/completion_code.h"
#include "frontend/ground/messages.h"
#include "frontend/statements/statement_in_process.h"
#include "frontend/statements/statement_names.h"
#include "frontend/statements/statement_order.h"
#include "frontend/ground/step_end.h"
#include "frontend/ground/statement_requests.h"
#include "frontend/ground/step_memory.h"
#include "host/host_entries.h"
#include "program_symbols.h"
#include "variable_entry.h"

namespace {

// Names the procedure gives a meaning of its own; the statements may not
// make arrays of them.
constexpr const char* kReservedNames[] = {"freq", "weight", "class"};

bool is_name_character(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// The ARRAY statement that defines the array `symbol`, or null. Its text is
// the word ARRAY, blanks, then the array's name, ended by its dimensions
// or a blank.
const StatementNode* array_statement_of(const ProgramSymbol& symbol) {
  const int32_t length = symbol.name_length;
  for (const StatementNode* node = current_step_context()->parse_record->statements; node != nullptr;
       node = node->next) {
    if (node->kind != kStatementProgram || !statement_name_is(node, "ARRAY ")) continue;
    const char* text = node->source_text;
    const char* end = text + node->source_length;
    const char* name = text + std::min<std::ptrdiff_t>(end - text, std::strlen("ARRAY"));
    while (name < end && std::isspace(static_cast<unsigned char>(*name)) != 0) ++name;
    if (end - name < length || host_compare_name(symbol.name, name, length) != 0) continue;
    if (name + length == end || !is_name_character(name[length])) return node;
  }
  return nullptr;
}

void refuse_reserved_array(StepSettings* settings) {
  for (const char* name : kReservedNames) {
    const auto* symbol = static_cast<const ProgramSymbol*>(
        host_find_program_symbol(name, static_cast<int32_t>(std::strlen(name)), &settings->program_workspace));
    if (symbol == nullptr) continue;
    if ((symbol->flags & kProgramSymbolArray) != 0) {
      // Named with the line of the ARRAY statement that defines it.
      const StatementInProcess in_process(array_statement_of(*symbol));
      host_write_message(kCatalogueProcedure, kMessageProgramArrayName, static_cast<int32_t>(symbol->name_length),
                         symbol->name);
      host_end_step(kCodeUnsupported, 0);
    }
    return;
  }
}

bool names_variable(const ProgramSymbol& s, const VariableEntry* variable) {
  return variable != nullptr && s.name_length == variable->name_length &&
         host_compare_name(s.name, variable->name, variable->name_length) == 0;
}

const ProgramSymbol* symbol_of(const ProgramSymbolList* symbols, const VariableEntry* variable) {
  for (int32_t k = 0; symbols != nullptr && k < symbols->count; ++k)
    if (names_variable(symbols->symbols[k], variable)) return &symbols->symbols[k];
  return nullptr;
}

bool is_input(const ProgramSymbol& s) { return s.data_set_number >= 1 && (s.flags & kProgramSymbolArray) == 0; }

// Points each numeric model variable at the value it is read from: the
// statements' variable when they assign it, else a double of the data-value
// block (whose variables keep the design's order).
void bind_model_values(StepLedger* ledger, StepSettings* settings, DesignRoom* design_room, PreparedData* data,
                       const ProgramSymbolList* symbols) {
  const DesignModel* design = design_room->model_design;
  const int32_t count = design->continuous_count;
  data->model_value_addresses = make_step_array<double*>(ledger, count);
  auto* block = make_step_record<ProgramDataValues>(ledger);
  block->variables = make_step_array<const VariableRef*>(ledger, count);
  block->values = make_step_array<double>(ledger, count);
  for (int32_t j = 0; j < count; ++j) {
    const VariableRef& ref = design->continuous[j];
    const VariableEntry* variable = ref.variable;
    if (variable == nullptr || variable->type != kVariableNumeric) continue;
    const ProgramSymbol* s = symbol_of(symbols, variable);
    if (s != nullptr && (s->flags & kProgramSymbolAssigned) != 0 && (s->flags & kProgramSymbolArray) == 0 &&
        s->type == kProgramSymbolNumeric) {
      data->model_value_addresses[j] = static_cast<double*>(s->value);
    } else if (variable->number < 1) {
      const StatementInProcess in_process(
          first_statement_named(current_step_context()->parse_record->statements, "MODEL "));
      host_write_message(kCatalogueProcedure, kMessageVariableNotInData, static_cast<int32_t>(variable->name_length),
                         variable->name);
      end_step_after_discard(settings, kCodeSetupFailure);
    } else {
      data->model_value_addresses[j] = &block->values[block->count];
      block->variables[block->count++] = &ref;
    }
  }
  data->data_value_block = block;
}

// The statements' inputs: the data-set variables they read, numeric ones
// first, then the model variables of the data-value block, then the
// character ones. The time variable is not among them: the data
// preparation gives it the time it evaluates the statements at.
void list_program_inputs(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data,
                         const ProgramSymbolList* symbols) {
  const VariableEntry* time = design->model.response_count > 0 ? design->model.responses[0].variable : nullptr;
  auto is_time = [time](const ProgramSymbol& s) { return s.type == kProgramSymbolNumeric && names_variable(s, time); };
  int32_t numeric = 0, character = 0, text_bytes = 0;
  for (int32_t k = 0; symbols != nullptr && k < symbols->count; ++k) {
    const ProgramSymbol& s = symbols->symbols[k];
    if (!is_input(s)) continue;
    if (is_time(s)) {
      settings->program_reads_time = 1;
      data->time_value_address = static_cast<double*>(s.value);
    } else if (s.type == kProgramSymbolNumeric) {
      ++numeric;
    } else {
      ++character;
      text_bytes += s.length;
    }
  }
  const ProgramDataValues* block = data->data_value_block;
  data->program_numeric_count = numeric + block->count;
  data->program_char_count = character;
  data->program_char_words = (text_bytes + 7) / 8;
  data->program_var_numbers = make_step_array<int32_t>(ledger, data->program_numeric_count + character);
  data->program_numeric_addresses = make_step_array<double*>(ledger, data->program_numeric_count);
  data->program_char_addresses = make_step_array<char*>(ledger, character);
  data->program_char_lengths = make_step_array<int16_t>(ledger, character);

  int32_t n = 0, c = 0;
  for (int32_t k = 0; symbols != nullptr && k < symbols->count; ++k) {
    const ProgramSymbol& s = symbols->symbols[k];
    if (!is_input(s) || is_time(s)) continue;
    if (s.type == kProgramSymbolNumeric) {
      data->program_var_numbers[n] = s.data_set_number;
      data->program_numeric_addresses[n++] = static_cast<double*>(s.value);
    } else {
      data->program_var_numbers[data->program_numeric_count + c] = s.data_set_number;
      data->program_char_addresses[c] = static_cast<char*>(s.value);
      data->program_char_lengths[c++] = static_cast<int16_t>(s.length);
    }
  }
  for (int32_t k = 0; k < block->count; ++k) {
    data->program_var_numbers[n] = block->variables[k]->variable->number;
    data->program_numeric_addresses[n++] = &block->values[k];
  }
}

// A variable in one of the roles that the procedure reads from the input
// data set itself, never from the statements.
struct DataSetRole {
  const VariableEntry* variable;
  const char* role;
};

const VariableEntry* entry_of(const VariableRef* ref) { return ref != nullptr ? ref->variable : nullptr; }

// The times, the censoring variable, FREQ, WEIGHT and OFFSET=, the CLASS
// and the STRATA variables are bound to the input data set: a value that
// the statements assign to one of them is not used, which a note says once
// per variable.
void note_assigned_data_set_roles(const StepSettings* settings, const DesignRoom* design_room,
                                  const ProgramSymbolList* symbols) {
  const DesignContext& model = design_room->model;
  const DesignModel* design = design_room->model_design;
  const bool two_times = settings->time_input_kind != kTimeSingle && model.response_count > 1;
  const DataSetRole fixed[] = {
      {model.response_count > 0 ? model.responses[0].variable : nullptr, "time variable"},
      {two_times ? model.responses[1].variable : nullptr, "time variable"},
      {entry_of(model.censor_var), "censoring variable"},
      {settings->has_freq ? settings->freq_var : nullptr, "FREQ variable"},
      {settings->has_weight ? settings->weight_var : nullptr, "WEIGHT variable"},
      {settings->has_offset ? entry_of(model.offset_var) : nullptr, "OFFSET= variable"},
  };
  auto role_of = [&](const ProgramSymbol& s) -> const char* {
    for (const DataSetRole& r : fixed)
      if (names_variable(s, r.variable)) return r.role;
    for (int32_t j = 0; design != nullptr && j < design->class_count; ++j)
      if (names_variable(s, design->classes[j].variable)) return "CLASS variable";
    for (int32_t k = 0; k < settings->strata_var_count; ++k)
      if (names_variable(s, settings->strata_vars[k].variable)) return "STRATA variable";
    return nullptr;
  };
  for (int32_t k = 0; symbols != nullptr && k < symbols->count; ++k) {
    const ProgramSymbol& s = symbols->symbols[k];
    if (!is_input(s) || (s.flags & kProgramSymbolAssigned) == 0) continue;
    if (const char* role = role_of(s))
      host_write_message(kCatalogueProcedure, kMessageAssignedDataSetRole, role, int32_t{s.name_length}, s.name);
  }
}

}  // namespace

int32_t bind_program_variables(ProcedureState* state, void* symbols) {
  const auto* list = static_cast<const ProgramSymbolList*>(symbols);
  refuse_reserved_array(&state->settings);
  bind_model_values(&state->ledger, &state->settings, &state->design, &state->data, list);
  list_program_inputs(&state->ledger, &state->settings, &state->design, &state->data, list);
  note_assigned_data_set_roles(&state->settings, &state->design, list);
  return 0;
}
