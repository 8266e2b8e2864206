#include "design/syntax/parse_access.h"

#include <algorithm>

#include "host/step_records.h"
#include "host/text_routines.h"

ParseRecord* step_parse_record() { return current_step_context()->parse_record; }

// The front end makes the state at the first MODEL statement and keeps it
// in the record's model variable-list word: the two are one record.
EffectSyntaxState* step_effect_syntax() {
  ParseRecord* record = step_parse_record();
  return record == nullptr ? nullptr : static_cast<EffectSyntaxState*>(record->model_variable_list);
}

void fail_parse(int32_t code) {
  ParseRecord* record = step_parse_record();
  record->parse_completion_code = static_cast<int16_t>(std::max<int32_t>(record->parse_completion_code, code));
}

bool parse_failed() { return step_parse_record()->parse_completion_code != 0; }

bool semantic_debug() { return step_parse_record()->debug_semantics != 0; }

OptionSlot* statement_slot(const StatementNode* statement, int32_t slot) {
  return &statement->options->slot[slot];
}

OptionSlot* variable_list(int32_t list) { return statement_slot(step_parse_record()->statements, list); }

bool statement_is(const StatementNode* statement, const char* keyword) {
  return compare_padded(statement->name, sizeof statement->name, keyword, safe_strlen(keyword)) == 0;
}
