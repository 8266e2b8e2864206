// A test double of the host parser for the effect syntax: it reads effect
// lists written as the user writes them, with the grammar's rules, and calls
// the module's effect-syntax routine with the grammar's action codes; it
// keeps the ParseRecord, the statements and their option slots, and serves
// the parser's host services (tokens, list appends, name ranges and
// prefixes) and, when given, the variables of a stand-in input data set.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data_set.h"
#include "effect_syntax.h"
#include "host/host.h"
#include "parse_record.h"
#include "variable_entry.h"

struct StandInVariable {
  std::string name;
  uint8_t type = kVariableNumeric;
  int32_t length = 8;
  int16_t format_width = 0;  // a declared format of this width when nonzero
};

class EffectSyntaxHarness {
 public:
  // With variables, the harness is the input data set; without, the host's
  // own data-set services answer for `input`.
  EffectSyntaxHarness(rt::Host& host, std::vector<StandInVariable> variables, DataSetHandle* input = nullptr);
  ~EffectSyntaxHarness();

  // A new step: the parse record with its PROC statement. `name_limit` is
  // the PROC statement's name length option; `with_data` false gives a step
  // without an input data set.
  void start_step(int32_t name_limit = kDefaultEffectNameLimit, bool with_data = true);

  // The statements, as the grammar reads them.
  void class_statement(const std::vector<std::string>& names);
  void effect_statement(const std::string& name);
  // MODEL makes the effect-syntax state when it is the first MODEL.
  StatementNode* model(const std::string& effects);
  // Any later statement with an effect list in `slot` under `add_mode`.
  StatementNode* statement(const std::string& name, const std::string& effects, int32_t add_mode = kAddNewEffects,
                           int32_t slot = 1);
  // Raw action calls for sequences the grammar does not write.
  void action(int16_t code, int16_t argument = 0, const std::string& token = "");

  ParseRecord& record() { return record_; }
  DataSetHandle* input() { return input_; }
  EffectSyntaxState* state() { return static_cast<EffectSyntaxState*>(record_.model_variable_list); }
  int32_t parse_code() const { return record_.parse_completion_code; }
  std::vector<std::string> chain_names();
  std::vector<std::string> statement_effects(StatementNode* statement, int32_t slot);
  // Names of the variables in PROC list 1 or 2.
  std::vector<std::string> list_variables(int32_t list);
  int32_t variable_number(const std::string& name) const;
  // The stand-in data set's entry of a variable number, or null.
  VariableEntry* stand_in_entry(int32_t number);

 private:
  StatementNode* add_statement(const std::string& name);
  void parse_effects(const std::string& text);
  void run_in_step(const std::function<void()>& body);

  rt::Host& host_;
  DataSetHandle* input_;
  DataSetHandle stand_in_input_{};
  std::vector<StandInVariable> variables_;
  std::deque<VariableEntry> entries_;
  ParseRecord record_{};
  std::deque<StatementNode> statements_;
  std::deque<StatementOptions> options_;
  std::deque<std::string> texts_;
  std::unique_ptr<EffectSyntaxState> state_;
  ParserContext context_{};
  int32_t name_limit_ = kDefaultEffectNameLimit;
};
