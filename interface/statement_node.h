// The parsed statements of a step as the host parser hands them to the
// module: one StatementNode per statement, in source order, each with its
// option flag bytes and its option slots. The host owns these records; the
// module only reads them (the effect-syntax routines also append to the
// list slots that the grammar names for them).
#pragma once

#include <cstddef>
#include <cstdint>

// Every statement record has this many option slots; the grammar uses slots
// 0 to the highest slot it opened the statement with (at most 80).
inline constexpr int kOptionSlotCount = 81;
inline constexpr int kStatementFlagBytes = 15;
inline constexpr int kStatementNameLength = 32;

// What a slot holds (byte 0; zero means the option was not given).
enum OptionSlotContent : uint8_t {
  kSlotAbsent = 0,
  kSlotValue = 1,     // one value: kind 1 a number (value.number), 2 a text (pointer)
  kSlotList = 3,      // a list: value.list count and capacity, pointer to the items
  kSlotDataSet = 4,   // a data set: kind 1 input, 2 output; value.handle
  kSlotConstant = 5,  // a keyword code stored by the grammar: value.number
};

// Byte 1 of a slot: the kind of its value or of its list's items. For every
// list this byte is nonzero, so it also marks the option present.
enum OptionSlotKind : uint8_t {
  kSlotKindNumber = 1,
  kSlotKindText = 2,
  kSlotKindIntegers = 11,  // 32-bit items: variable numbers or codes
  kSlotKindNumbers = 12,   // doubles
  kSlotKindTexts = 13,     // a chained text list (TextListBlock)
  kSlotKindPointers = 14,  // 8-byte items, such as effect nodes
};

struct OptionListWords {
  int32_t count;
  int32_t capacity;
};

// One 24-byte option slot.
struct OptionSlot {
  uint8_t present;   // OptionSlotContent
  uint8_t kind;      // OptionSlotKind, or the data set's open mode
  uint8_t host[6];
  union {
    double number;
    OptionListWords list;
    void* handle;
  } value;
  void* pointer;     // list items, a TextValue, or a TextListBlock chain
};
static_assert(sizeof(OptionSlot) == 24);
static_assert(offsetof(OptionSlot, value) == 8);
static_assert(offsetof(OptionSlot, pointer) == 16);

// The option slots of one statement: slot k begins at byte 24 k.
struct StatementOptions {
  OptionSlot slot[kOptionSlotCount];
};

// A single text value: its length, then its characters and a NUL.
struct TextValue {
  uint16_t length;
  char text[1];
};

// One block of a text list: the texts follow the header, each a length byte
// (0 to 255) and that many characters. Texts are counted from 0 over the
// whole chain; `last_index` is the index of the block's last text.
struct TextListBlock {
  int64_t unused;
  TextListBlock* next;
  int32_t unused2;
  int32_t last_index;
};
static_assert(sizeof(TextListBlock) == 24);

// How a statement record came about (host byte 55).
enum StatementKind : uint8_t {
  kStatementProcedure = 1,  // a statement of the procedure, with options
  kStatementProgram = 2,    // a programming statement, kept as text
};

struct StatementNode {
  StatementNode* next;                    // 0: null after the last
  char name[kStatementNameLength];        // 8: keyword as written, upper case, blank-padded
  uint8_t flags[kStatementFlagBytes];     // 40: flag bits 0 to 119
  uint8_t kind;                           // 55: StatementKind (host)
  int32_t line;                           // 56: line of the statement's first word (host)
  int32_t column;                         // 60: its column (host)
  const char* source_text;                // 64: a programming statement's text (host)
  int32_t source_length;                  // 72 (host)
  int32_t highest_slot;                   // 76: highest slot the grammar opened (host)
  StatementOptions* options;              // 80
};
static_assert(sizeof(StatementNode) == 88);
static_assert(offsetof(StatementNode, name) == 8);
static_assert(offsetof(StatementNode, flags) == 40);
static_assert(offsetof(StatementNode, options) == 80);

// Flag bit k of a statement: flag byte k / 8, bit value 0x80 >> (k % 8).
inline bool statement_flag(const StatementNode* node, int bit) {
  return (node->flags[bit / 8] & (0x80u >> (bit % 8))) != 0;
}
