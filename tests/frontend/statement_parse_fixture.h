// A live runtime host with the module's parse routines: runs a step's text
// through prepare_parse_record and the host parse, with a fixture input
// data set, a recording message service and a recording effect-syntax
// routine.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "frontend/ground/procedure_state.h"
#include "parse_record.h"
#include "statements/step_data_sets.h"
#include "support/module_host.h"

struct RecordedMessage {
  int32_t catalogue;
  int32_t number;
  std::string text_argument;  // the (length, text) argument where the message has one
  int32_t integer_argument;
};

struct RecordedEffectAction {
  int code;
  int argument;
  std::string token;  // the token the action was handed
};

// The fixture input data set "lung" and its variables.
class FixtureDataSets : public rt::StepDataSets {
 public:
  FixtureDataSets();
  DataSetHandle* open_input(const std::string& name) override;
  const std::vector<rt::DataSetVariable>* variables(const DataSetHandle* input) override;
  void* name_output(const std::string& name) override;
  std::vector<std::string> outputs;

 private:
  DataSetHandle lung_{};
  std::vector<rt::DataSetVariable> variables_;
  std::deque<int> output_handles_;
};

class StatementParseTest : public ModuleHostTest {
 protected:
  StatementParseTest();
  ~StatementParseTest() override;

  // Parses a step whose text begins on `first_line` and returns its
  // completion code.
  int32_t parse(const std::string& step_text, int first_line = 1);
  // The parsed statement with this name (the n-th of that name), or null.
  const StatementNode* statement(const std::string& name, int n = 0) const;
  const OptionSlot& slot(const std::string& statement_name, int k) const;
  bool has_message(int32_t catalogue, int32_t number) const;
  std::string log_text() const;

  ParseRecord* record() const { return const_cast<rt::Host&>(host_).step_context().parse_record; }

  FixtureDataSets data_sets_;
  ProcedureState state_{};

 public:
  // What the host doubles record, shared with their free routines.
  static std::vector<RecordedMessage> messages_;
  static std::vector<RecordedEffectAction> effect_actions_;
  static std::string debug_option_;
  static int discard_count_;

 private:
  struct Pool;
  Pool* pool_;
};

// Slot readers.
std::vector<int32_t> slot_integers(const OptionSlot& slot);
std::vector<double> slot_numbers(const OptionSlot& slot);
std::vector<std::string> slot_texts(const OptionSlot& slot);
std::string slot_text(const OptionSlot& slot);
