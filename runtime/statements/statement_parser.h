// The host's statement parser: an LL(1) parse of each statement of a step
// through the module's grammar tables, running the grammar's actions as
// they are reached. It builds the host-owned StatementNode list with each
// statement's option slots, calls the module's statement callback as each
// statement begins and its effect-syntax routine at each effect-syntax
// action, and counts syntax errors in the ParseRecord.
//
// Keywords are not reserved: a word is tried as its keyword first and as a
// name (or a data-set name) where the keyword cannot stand.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "statements/grammar_view.h"
#include "parse_record.h"
#include "statements/statement_records.h"
#include "statements/statement_tokenizer.h"
#include "statements/step_data_sets.h"

namespace rt {

struct ParseCallbacks {
  EffectSyntaxActionFn effect_action = nullptr;
  StatementParsedFn statement_parsed = nullptr;
};

class StatementParser {
 public:
  StatementParser(const GrammarView& grammar, ParseRecord* record, ParseCallbacks callbacks,
                  RecordArena& arena, StepDataSets* data_sets);
  ~StatementParser();
  StatementParser(const StatementParser&) = delete;
  StatementParser& operator=(const StatementParser&) = delete;

  // Parses every statement of the step's text.
  void parse_step(const std::string& text, int first_line);

  // The parser context handed to the callbacks.
  ParserContext* context();
  // Look-ahead for the callbacks: the token after the ones looked at so
  // far (none past the statement's end), and skipping the one looked at.
  // The token after `after` (or after the current look-ahead when null),
  // without consuming it; null at the end of the statement.
  ParserToken* next_token(const ParserToken* after);
  void skip_token();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace rt
