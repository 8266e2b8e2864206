/*
 * Keeps the order of statements around MODEL while the step is being parsed. The parse record's
 * model_variable_list is the shared state: null until a MODEL statement creates it, and its
 * presence then switches the callback from refusing statements that came too early to refusing a
 * late CLASS. The first statement to arrive after that also triggers the copying of the model's
 * names. Refusals end the step through the host; the callback itself returns 0 on each path.
 */
#include <cstring>

#include "frontend/statements/integer_option.h"
#include "frontend/ground/messages.h"
#include "frontend/statements/parse_callbacks.h"
#include "frontend/ground/procedure_state.h"
#include "frontend/statements/statement_names.h"
#include "host/step_records.h"
#include "host/host_entries.h"
#include "host/status_check.h"
#include "host/pools.h"

namespace {

constexpr int32_t kRecordAllocationFlags = 12294;
constexpr int kProcNameWidthSlot = 29;  // NAMELEN=
constexpr int32_t kDefaultNameWidth = 20;

void* allocate_step_block(size_t bytes) {
  // pool_alloc takes a 32-bit size, so a larger request would change value in the cast below.
  // Either failure ends the step here.
  if (bytes > static_cast<size_t>(INT32_MAX)) end_step_without_memory("the names of the MODEL statement");
  void* block =
      pool_alloc(module_globals().host_vector->step_pool, static_cast<int32_t>(bytes), kRecordAllocationFlags);
  if (block == nullptr) end_step_without_memory("the names of the MODEL statement");
  return block;
}

// The model variable-list descriptor, made when the first MODEL statement
// begins. It lives in the step pool: nothing reads it after the step.
ModelVariableList* make_model_variable_list(const StatementNode* proc) {
  auto* list = static_cast<ModelVariableList*>(allocate_step_block(sizeof(ModelVariableList)));
  if (list == nullptr) return nullptr;
  // The grammar bounds NAMELEN= to 20 .. 200.
  list->name_width = static_cast<int16_t>(integer_option(proc, kProcNameWidthSlot, kDefaultNameWidth, "NAMELEN="));
  list->one = 1;
  // Each tail starts at the address of its own head, the form of an empty list whose first append
  // writes through the tail. These pointers lead into the block itself, so the descriptor must not
  // be copied or moved.
  list->first_tail = &list->first_head;
  list->second_tail = &list->second_head;
  list->one56 = 1;
  return list;
}

// The copied model variable names, made once after the MODEL statement.
CopiedNameList* copy_model_names(const ModelVariableList* list) {
  auto* copied = static_cast<CopiedNameList*>(allocate_step_block(sizeof(CopiedNameList)));
  if (copied == nullptr) return nullptr;
  // A missing name array counts as zero names, so a positive count in the copy comes with an
  // array.
  int32_t count = list->name_count > 0 && list->names != nullptr ? list->name_count : 0;
  copied->count = count;
  if (count == 0) return copied;
  copied->names = static_cast<char**>(allocate_step_block(sizeof(char*) * static_cast<size_t>(count)));
  if (copied->names == nullptr) return nullptr;
  for (int32_t k = 0; k < count; ++k) {
    // A null name becomes an empty string, which still takes one byte for its terminator; "AGE"
    // takes 4. Readers of the copy need no null test per name.
    const char* name = list->names[k] != nullptr ? list->names[k] : "";
    size_t length = std::strlen(name);
    copied->names[k] = static_cast<char*>(allocate_step_block(length + 1));
    if (copied->names[k] == nullptr) return nullptr;
    std::memcpy(copied->names[k], name, length + 1);
  }
  return copied;
}

void discard_program_workspace() {
  ProcedureState* state = current_step_context()->procedure_state;
  if (state != nullptr) check_host_call(host_discard_program(&state->settings.program_workspace));
}

// Statements that must follow MODEL, compared by leading characters. Only
// statements of the procedure are compared: a programming statement whose
// first word happens to begin the same way is not one of them.
bool must_follow_model(const StatementNode* node) {
  // Entries carry no trailing blank and so match as prefixes: "LS" covers both LSMEANS and
  // LSMESTIMATE.
  static const char* const kNames[] = {"ASSESS", "CRESID", "CUMULATIVERESIDUALS", "CONTRAST",
                                       "ESTIMATE", "LS", "SLICE", "RANDOM"};
  for (const char* name : kNames)
    if (statement_name_is(node, name)) return true;
  return false;
}

}  // namespace

int32_t on_statement_parsed(ParserContext* parser, void*, int64_t word1, int64_t word2) {
  StepContext* step = current_step_context();
  StatementNode* node = host_parser_request_31(host_parser_request_137(parser, step, word1, word2));
  if (node == nullptr) return 0;
  ParseRecord* record = step->parse_record;

  // Tested before the statement's kind and before the MODEL state, so it is refused at whatever
  // point it appears.
  if (statement_name_is(node, "EFFECTPLOT ")) {
    host_write_message(kCatalogueProcedure, kMessageEffectPlotRefused);
    host_end_step(kCodeUnsupported, 0);
    return 0;
  }
  bool procedure_statement = node->kind == kStatementProcedure;
  auto* list = static_cast<ModelVariableList*>(record->model_variable_list);
  if (list != nullptr) {
    // The null test makes the copy happen once, at the first statement seen after the list was
    // made.
    if (record->copied_model_names == nullptr) record->copied_model_names = copy_model_names(list);
    if (procedure_statement && statement_name_is(node, "CLASS ")) {
      host_write_message(kCatalogueProcedure, kMessageClassAfterModel);
      // The program workspace is discarded first, because ending the step may not come back here.
      discard_program_workspace();
      host_end_step(kCodeStatementError, 0);
    }
    return 0;
  }
  if (!procedure_statement) return 0;
  // The first recorded statement supplies NAMELEN=, so the list is not made while there is none.
  if (statement_name_is(node, "MODEL ") && record->statements != nullptr) {
    record->model_variable_list = make_model_variable_list(record->statements);
  } else if (must_follow_model(node)) {
    host_write_message(kCatalogueProcedure, kMessageStatementBeforeModel, statement_name_length(node), node->name);
    host_end_step(kCodeStatementError, 0);
  }
  return 0;
}
