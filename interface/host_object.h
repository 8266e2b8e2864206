// Host objects (output root, manager, tables, instances, graphs, data
// objects) and the argument blocks of their numbered methods.
//
// The module looks methods up itself: an object's first word leads to a
// chain of method tables; each table hashes method numbers into buckets by
// `number & mask`; an entry names the method number, the instance word handed
// to the method and an operations record holding the routine and a cookie.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host_status.h"

struct HostObject;
struct MethodArgument;

using MethodFn = HostStatus (*)(HostObject* object, void* instance, int64_t cookie, int64_t count,
                                MethodArgument* arguments);

struct MethodOps {
  MethodFn routine;
  void* reserved;
  int32_t cookie;
};
static_assert(offsetof(MethodOps, cookie) == 16);

struct MethodEntry {
  MethodEntry* next;
  void* instance;
  MethodOps* ops;
  uint32_t method;
};
static_assert(offsetof(MethodEntry, method) == 24);

struct MethodTable {
  MethodTable* next;
  MethodEntry** buckets;
  uint32_t mask;
};
static_assert(offsetof(MethodTable, mask) == 16);

struct HostObject {
  MethodTable* methods;
};

// One 32-byte entry of an argument block.
struct MethodArgument {
  uint16_t key;
  uint8_t type;
  uint8_t unused[5];
  union {
    int8_t character;   // type 1
    int32_t integer;    // type 3
    double number;      // type 5
    void* pointer;      // types 6, 7, 9, 11, 12, 17, 66, 67
    int64_t word;
    struct {
      int32_t low;
      int32_t flag;     // type 13: 32 bits at byte 12
    } flag;
  } value;
  int64_t length;       // types 20, 27, 28
  const void* data;     // types 20, 27, 28
};
static_assert(sizeof(MethodArgument) == 32);
static_assert(offsetof(MethodArgument, value) == 8);
static_assert(offsetof(MethodArgument, length) == 16);
static_assert(offsetof(MethodArgument, data) == 24);

enum ArgumentType : uint8_t {
  kArgCharacter = 1,
  kArgInteger = 3,
  kArgDouble = 5,
  kArgMatrixOut6 = 6,
  kArgMatrixOut7 = 7,
  kArgMatrixOut9 = 9,
  kArgDoubleArray = 11,
  kArgObject = 12,
  kArgFlag = 13,
  kArgFieldAddress = 17,
  kArgText = 20,
  kArgArray27 = 27,
  kArgArray28 = 28,
  kArgTextObject = 66,
  kArgBuffer = 67,
};

// Method numbers.
enum MethodNumber : uint32_t {
  kMethodCreateObject = 147,
  kMethodAddFact = 164,
  kMethodObjectRequest286 = 286,
  kMethodEndColumns = 298,
  kMethodEndRows = 299,
  kMethodCreateChild = 300,
  kMethodSetDynamic = 316,
  kMethodDataRequest318 = 318,
  kMethodDataRequest323 = 323,
  kMethodEmitRow = 329,
  kMethodAddColumn = 338,
  kMethodWriteTextLine = 358,
  kMethodWriteMatrix = 388,
  kMethodOpenInstance = 422,
  kMethodCloseInstance = 428,
  kMethodObjectRequest435 = 435,
  kMethodManagerRequest439 = 439,
  kMethodManagerRequest451 = 451,
  kMethodCloseOutputData = 494,
  kMethodOpenOutputData = 708,
  kMethodOpenGraph = 2826,
};

// Argument keys (the host's numbers for argument roles).
enum ArgumentKey : uint16_t {
  kKeyPositional = 0,
  kKeyColumnKind = 103,
  kKeyName = 138,
  kKeyContext = 143,
  kKeyResultObject = 144,
  kKeyKind = 146,
  kKeyUnknown148 = 148,
  kKeyJustification = 273,
  kKeyFieldAddress = 285,
  kKeyDynamicValue = 287,
  kKeyCharacterWidth = 289,
  kKeyEndRows291 = 291,
  kKeyLabel = 296,
  kKeyEndRows300 = 300,
  kKeyDynamicName = 311,
  kKeyHandleSlot = 321,
  kKeyTemplate = 339,
  kKeyCatalogue = 383,
  kKeyTextObject = 577,
  kKeyDataObjectName = 784,
};

// Table column kinds bound by method 338.
enum ColumnKind : int32_t {
  kColumnKind1 = 1,
  kColumnKind3 = 3,
  kColumnKind4 = 4,
  kColumnNumeric = 5,
  kColumnCharacter = 6,
};
