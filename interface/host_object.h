// Host objects (output root, manager, tables, instances, graphs, data
// objects) and the argument blocks of their numbered methods.
//
// The module looks methods up itself: an object's first word leads to a
// chain of method tables; each table hashes method numbers into buckets by
// `number & mask`; an entry names the method number, the instance word handed
// to the method and an operations record holding the routine and a cookie.
// The first method table of an object also carries, in its eleventh and
// twelfth words, the object's completion routine and its instance word: the
// completion is called directly, without a search, as
// routine(object, instance word, kOperationTerminate, 0, null); it ends an
// output group or a data object, and on the output manager it closes
// whatever the step left open.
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
  uint32_t reserved20;
  void* reserved24[7];
  MethodOps* completion;        // word 10
  void* completion_instance;    // word 11
};
static_assert(offsetof(MethodTable, mask) == 16);
static_assert(offsetof(MethodTable, completion) == 80);
static_assert(offsetof(MethodTable, completion_instance) == 88);

// The operation code a completion routine receives in its cookie argument.
inline constexpr int64_t kOperationTerminate = 4;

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
  kKeyMatrixStorage = 105,     // type 20: "rb" a full row-major matrix, "sa" a packed symmetric one
  kKeyName = 138,
  kKeyContext = 143,
  kKeyResultObject = 144,
  kKeyKind = 146,
  kKeyUnknown148 = 148,
  kKeyGraphDynamics = 174,     // type 28: count and address of further MethodArgument entries,
                               // name (311) and value (287) pairs
  kKeyFactTitle = 267,         // method 147, a table of label-value pairs: its title
  kKeyColumnOption270 = 270,
  kKeyColumnOption272 = 272,
  kKeyJustification = 273,
  kKeyFieldAddress = 285,
  kKeyGroupFlag = 286,         // method 300: type 13
  kKeyGroupKind = 288,         // method 300: the kind of group, instead of a label
  kKeyDynamicValue = 287,
  kKeyCharacterWidth = 289,
  kKeyEndRows291 = 291,
  kKeyLabel = 296,
  kKeyTitle = 310,
  kKeyEndRows300 = 300,
  kKeyDynamicName = 311,
  kKeyDataSetField = 307,      // method 286, type 17: the address of the word that holds the
                               // handle of the output data set a data object is copied to
  kKeyHandleSlot = 321,
  kKeyTemplate = 339,
  kKeyLineOption = 371,
  kKeyTextBlockOption441 = 441,  // method 439: a text block's options
  kKeyTextBlockOption442 = 442,
  kKeyShownBlock = 358,        // method 439: a text block shown as a line over the tables after it
  kKeyCloseNote = 378,
  kKeyMatrixValues = 389,      // type 11
  kKeyMatrixRows = 390,
  kKeyMatrixColumns = 391,
  kKeyMatrixTitle = 267,       // method 388: a title text object
  kKeyMatrixFormat = 393,      // method 388: the address of an integer format code (4: correlations)
  kKeyMatrixColumnNames = 398, // method 388, type 28: count and address of MatrixName records
  kKeyMatrixRowNames = 408,    // method 388, type 28: the same for the rows
  kKeyRowLabels = 414,         // a block of row labels, each kKeyRowLabelWidth characters
  kKeyRowLabelWidth = 415,
  kKeyCatalogue = 383,
  kKeyGraphicsEnabled = 1334,  // method 439, type 13: set to 1 when graphics are on
  kKeyTextObject = 577,
  kKeyDataObjectName = 784,    // type 66 names a data object; type 67 receives an instance's name
  kKeyColumnVariable = 2224,   // type 7: a VariableEntry the column is made from
  kKeyPlotData = 2640,
  kKeyGraphData = 2829,        // type 27: count and address of that many name buffers, each
                               // kInstanceNameBufferSize bytes holding a NUL-terminated name
};

// One row or column name of a matrix handed to method 388.
struct MatrixName {
  int32_t length;
  const char* text;            // not terminated
};
static_assert(sizeof(MatrixName) == 16);

// Size of the buffer (key 784, type 67) into which method 422 writes the
// opened instance's data-object name, NUL-terminated.
inline constexpr int kInstanceNameBufferSize = 64;

// Table column kinds bound by method 338.
enum ColumnKind : int32_t {
  kColumnControl = 1,     // a field the filler sets for the host; not shown
  kColumnInteger = 3,     // a 32-bit integer field
  kColumnDegrees = 4,     // a double: degrees of freedom
  kColumnNumeric = 5,     // a double
  kColumnCharacter = 6,   // a text field of the column's width (key 289)
  kColumnTextObject = 66, // a field holding a text object
};
