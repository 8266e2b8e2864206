// The variables of the step's compiled programming statements, as the host
// hands them to the module (the symbol list of host_program_request_32 and
// the single symbol of host_find_program_symbol).
//
// Every variable of the statements is one symbol: the variables they read
// from the input data set, the ones they assign, and the elements of their
// arrays; an array is a symbol of its own. The module reads and writes a
// variable's value through `value` while the statements are not running:
// it stores the current observation's values of the data-set variables
// there before a run and reads the assigned ones after it. The records and
// the values behind them stay where they are until the step ends.
#pragma once

#include <cstddef>
#include <cstdint>

enum ProgramSymbolType : uint8_t {
  kProgramSymbolNumeric = 1,
  kProgramSymbolCharacter = 2,
};

// The facility of the status with which a run of the statements answers
// when the statements themselves failed (a subscript out of range, a loop
// that runs away): a program error, which costs the observation only. Any
// other failing status is the host's: the run could not be made at all.
inline constexpr uint32_t kProgramErrorFacility = 148;

// Bits of ProgramSymbol::flags.
enum ProgramSymbolFlag : uint8_t {
  kProgramSymbolAssigned = 0x01,  // some statement stores into the variable
  kProgramSymbolArray = 0x02,     // an array; its elements are symbols too
};

struct ProgramSymbol {
  const char* name;         // 0: as first written (the data set's spelling for its variables), NUL-terminated
  int16_t name_length;      // 8
  uint8_t type;             // 10: ProgramSymbolType (of the elements, for an array)
  uint8_t flags;            // 11: ProgramSymbolFlag
  int32_t length;           // 12: bytes of the value: 8 for a number, the character length
  int32_t data_set_number;  // 16: 1-based number in the input data set; 0 when the variable is not one
  int32_t element_count;    // 20: arrays: the number of elements; 0 otherwise
  // 24: a double for a numeric variable; `length` blank-padded characters for
  // a character variable; null for an array.
  void* value;
};
static_assert(sizeof(ProgramSymbol) == 32);
static_assert(offsetof(ProgramSymbol, name_length) == 8);
static_assert(offsetof(ProgramSymbol, flags) == 11);
static_assert(offsetof(ProgramSymbol, data_set_number) == 16);
static_assert(offsetof(ProgramSymbol, value) == 24);

// The symbols in order of first appearance in the statements.
struct ProgramSymbolList {
  int32_t count;
  int32_t unused;
  ProgramSymbol* symbols;
};
static_assert(sizeof(ProgramSymbolList) == 16);
