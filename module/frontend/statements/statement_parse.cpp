#include "frontend/statements/statement_parse.h"

#include <algorithm>

#include "frontend/statements/grammar_descriptor_builder.h"
#include "frontend/ground/messages.h"
#include "frontend/statements/parse_callbacks.h"
#include "frontend/statements/statement_options.h"
#include "frontend/statements/statement_order.h"
#include "frontend/ground/step_end.h"
#include "host/step_records.h"
#include "host/host_entries.h"

namespace {
constexpr size_t kParseWorkBytes = 120;
}  // namespace

void parse_step_statements(StepSettings* settings, DesignRoom* design, EffectSyntaxActionFn effect_action) {
  ParseRecord* record = current_step_context()->parse_record;
  GrammarDescriptor* grammar = build_grammar_descriptor();
  if (grammar == nullptr) return;
  settings->program_workspace.grammar = grammar;
  record->program_workspace = &settings->program_workspace;

  alignas(8) unsigned char work[kParseWorkBytes] = {};
  HostStatus status = host_compile_program(grammar, record, 0, 0, effect_action, &on_statement_parsed, work, 1,
                                           &settings->program_workspace);
  // A parse the host could not run at all says so through its status; the
  // parse's own errors have written their messages. A statement that the
  // effect syntax refused ends the step with the code it set (2000 for a
  // statement in error), any other fault of the parse with 1012.
  if (status < 0) host_report_status(0, status);
  const bool parse_failed = status < 0 || settings->program_error != 0 || record->parse_error_count != 0 ||
                            record->statements == nullptr;
  if (parse_failed || record->parse_completion_code != 0) {
    end_step_after_discard(settings, std::max<int32_t>(parse_failed ? kCodeSetupFailure : 0,
                                                    record->parse_completion_code));
    return;
  }
  // A step without DATA= is refused for that before anything else: the
  // parser looks no variable up without it, so a MODEL statement would
  // otherwise seem to be missing as well.
  require_input_data(settings, record->statements);
  auto* list = static_cast<ModelVariableList*>(record->model_variable_list);
  if (list == nullptr) {
    host_write_message(kCatalogueProcedure, kMessageNoModelStatement);
    end_step_after_discard(settings, kCodeSetupFailure);
    return;
  }
  if (auto* copied = static_cast<CopiedNameList*>(record->copied_model_names); copied != nullptr) {
    list->name_count = copied->count;
    list->names = copied->names;
  }
  design->model_variable_list = list;
  report_repeated_statements(record->statements);
}
