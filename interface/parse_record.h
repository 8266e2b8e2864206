// The record through which the host parser hands a step's parsed statements
// back to the module, and what the host passes to the module's parser
// callbacks while it parses.
#pragma once

#include <cstddef>
#include <cstdint>

#include "statement_node.h"

struct DataSetHandle;

// One token of the statement being parsed.
struct ParserToken {
  const char* text;    // not terminated
  int16_t length;
  uint16_t terminal;   // the grammar symbol it was matched as
  int32_t line;
  int32_t column;
  int32_t unused;
  double number;       // numbers: their value
};
static_assert(sizeof(ParserToken) == 32);

// What the parser hands its callbacks as the parser context. The tokenizer
// word is passed back to host_next_token and host_skip_token.
struct ParserContext {
  void* tokenizer;
  struct ParseRecord* record;
  StatementNode* statement;  // the statement being parsed
};

// An effect-syntax action of the grammar: its code and argument.
struct EffectSyntaxAction {
  int16_t code;
  int16_t argument;
};

// The module's effect-syntax routine, called at each effect-syntax action
// with the token just read.
using EffectSyntaxActionFn = void (*)(ParserContext* parser, ParserToken* token,
                                      const EffectSyntaxAction* action);
// The module's statement callback, called as each statement begins; its
// second argument is not used. Returns 0.
using StatementParsedFn = int32_t (*)(ParserContext* parser, void* unused, int64_t word1,
                                      int64_t word2);

// The parse record (400 bytes). The host parser fills the statement list,
// the current statement, the input data set, the error count and the last
// constant; the module fills the rest.
struct ParseRecord {
  StatementNode* statements;          // 0: the first statement (the PROC statement)
  StatementNode* current_statement;   // 8
  DataSetHandle* input_data;          // 16: DATA= of the PROC statement, once open
  int16_t parse_error_count;          // 24: syntax errors of the step
  int16_t parse_completion_code;      // 26: set by the effect syntax (2000 or 1012)
  int16_t effect_list_slot;           // 28: slot receiving the statement's effects
  int16_t unused30;
  void* effect_syntax;                // 32: the step's effect-syntax state
  void* effect_action_slot;           // 40: the effect-syntax routine once installed
  int32_t extra_name_count;           // 48: saved extra names of the effect syntax
  int32_t unused52;
  char** extra_names;                 // 56
  OptionSlot last_constant;           // 64: the constant just parsed (number or text)
  uint8_t host88[72];
  void* model_variable_list;          // 160: the model variable-list descriptor
  uint8_t host168[72];
  void* core_answer_116;              // 240
  void* core_answer_119;              // 248
  uint8_t core_area_118[8];           // 256
  void* core_answer_117;              // 264
  void* program_workspace;            // 272
  void* copied_model_names;           // 280: CopiedNameList
  uint8_t host288[24];
  uint8_t debug_syntax;               // 312: DEBUG contains "SYN"
  uint8_t debug_semantics;            // 313: DEBUG contains "SEM"
  uint8_t host314[86];
};
static_assert(sizeof(ParseRecord) == 400);
static_assert(offsetof(ParseRecord, parse_error_count) == 24);
static_assert(offsetof(ParseRecord, last_constant) == 64);
static_assert(offsetof(ParseRecord, model_variable_list) == 160);
static_assert(offsetof(ParseRecord, core_answer_116) == 240);
static_assert(offsetof(ParseRecord, core_answer_119) == 248);
static_assert(offsetof(ParseRecord, core_area_118) == 256);
static_assert(offsetof(ParseRecord, core_answer_117) == 264);
static_assert(offsetof(ParseRecord, program_workspace) == 272);
static_assert(offsetof(ParseRecord, copied_model_names) == 280);
static_assert(offsetof(ParseRecord, debug_syntax) == 312);
static_assert(offsetof(ParseRecord, debug_semantics) == 313);

// The model variable-list descriptor (248 bytes), made when the first MODEL
// statement begins; the host parser fills its two lists.
struct ModelVariableList {
  int32_t name_width;            // 0: PROC NAMELEN= when given, else 20
  int32_t one;                   // 4
  int32_t zero8;                 // 8
  int32_t zero12;                // 12
  void* zero16;                  // 16
  void* first_head;              // 24
  void** first_tail;             // 32: address of the head at 24
  void* second_head;             // 40
  void** second_tail;            // 48: address of the head at 40
  int32_t one56;                 // 56
  int32_t name_count;            // 60: count of copied model variable names
  char** names;                  // 64
  uint8_t zero72[16];
  int32_t zero88[4];             // 88
  uint8_t zero104[144];
};
static_assert(sizeof(ModelVariableList) == 248);
static_assert(offsetof(ModelVariableList, first_head) == 24);
static_assert(offsetof(ModelVariableList, second_tail) == 48);
static_assert(offsetof(ModelVariableList, name_count) == 60);
static_assert(offsetof(ModelVariableList, names) == 64);
static_assert(offsetof(ModelVariableList, zero88) == 88);

// The copied model variable names (32 bytes): a count and that many
// NUL-terminated names.
struct CopiedNameList {
  int32_t count;
  int32_t unused;
  char** names;
  uint8_t unused16[16];
};
static_assert(sizeof(CopiedNameList) == 32);
