// The host's block sampler ("kqbsamp"), loaded by name through the kernel
// services: a Markov chain Monte Carlo sampler of a parameter vector whose
// log density the caller gives through callbacks, in blocks:
//
//   block 0   the first `block_count` parameters (after `group0_count`
//             parameters that this sampler does not hold), updated
//             through the callback's log density of the whole vector;
//   block 1   the last parameter, when one of the two flags says so:
//             updated through its log conditional density, or drawn by
//             the callback from its conditional distribution.
//
// The caller fills one SamplerControl, which is also the user data of every
// callback, and runs the sampler once: NBI burn-in iterations, then NMC
// iterations of which every THIN-th is kept. The kept draws stay readable
// through the SamplerOutput until the sampler instance is destroyed.
// Everything runs on the caller's thread, one callback at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host_status.h"

struct SamplerControl;
struct SamplerInstance;
struct SamplerOutput;
struct SampleReader;

// One entry of a parameter-name table: a word the sampler does not read,
// the name's length and its characters (not terminated).
struct ParameterNameEntry {
  void* word;
  int32_t length;
  const char* text;
};
static_assert(sizeof(ParameterNameEntry) == 24);

// A callback: (vector, control) -> a double. Block 0's is handed a
// vector of the parameters and returns their log density (up to a
// constant); it may write one value of its own after the last parameter
// (vector[G], G the number of parameters), which the sampler keeps with
// the draw. Block 1's log conditional density is handed a vector it does
// not read: it evaluates the control's state vector, where the sampler
// puts the point to evaluate. Block 1's conditional draw writes the drawn
// value into vector[0] and returns 0. A log density that is not finite
// (a missing value) is a point of no density.
using SamplerCallbackFn = double (*)(double* vector, SamplerControl* control);

struct SamplerBlock {
  void* user_data;
  SamplerCallbackFn callback;
};
static_assert(sizeof(SamplerBlock) == 16);

// The variate service the sampler stores in the control before it calls
// a conditional draw: its routine at byte 3576 returns a Gamma(shape, 1)
// variate from the sampler's own stream.
struct VariateService {
  void* words[447];
  double (*gamma)(VariateService* service, double shape);
};
static_assert(offsetof(VariateService, gamma) == 3576);

// What the sampler leaves of the run. The deviance of a kept draw is -2
// times the value block 0's callback wrote after the parameters.
struct SamplerResult {
  double mean_deviance;         // the deviances' mean over the kept draws
  double deviance_at_mean;      // the deviance at the kept draws' mean
  double block_acceptance;      // share of block 0's proposals accepted after the burn-in
  double last_acceptance;       // the same for block 1's log-conditional proposals
  double effective_parameters;  // pD: mean_deviance - deviance_at_mean
  double dic;                   // mean_deviance + pD
  int64_t evaluations;          // block 0's callbacks
  int64_t kept;                 // draws kept
  int32_t status;               // the run's result
  int32_t reserved;
};
static_assert(sizeof(SamplerResult) == 72);
static_assert(offsetof(SamplerResult, effective_parameters) == 32);
static_assert(offsetof(SamplerResult, dic) == 40);

// Results of the run; 0 is success.
enum SamplerRunStatus : int32_t {
  kSamplerRunOk = 0,
  kSamplerBadControl = 1,       // counts, vectors or settings the sampler cannot use
  kSamplerNoDensity = 2,        // the start has no density, or a parameter lies outside its bounds
  kSamplerNoMemory = 3,         // the kept draws would need more memory than the host has
  kSamplerCallbackFailed = 4,   // a conditional draw gave a value that is not a number
};

// The control block (1,560 bytes; byte offsets fixed). The caller zeroes
// it and sets what the comments say; the sampler fills the output words.
struct SamplerControl {
  int32_t seed;                 // 0: the sampler's stream seed
  int32_t group0_count;         // 4: parameters before block 0 that the sampler holds fixed
  int32_t block_count;          // 8: block 0's parameters
  int32_t last_by_draw;         // 12: 1: the last parameter is drawn by block 1's callback
  int32_t last_by_density;      // 16: 1: it is updated through block 1's log conditional density
  int32_t reserved20;           // 20: -1, not read
  int32_t reserved24;           // 24: -1, not read
  int32_t nbi;                  // 28: burn-in iterations
  int32_t block_table_count;    // 32: entries of the block table (2)
  int32_t pad36;
  // 40: the state vector, G + 5 doubles: the initial values on entry, the
  // current point during the run (the callbacks read it), the last point
  // after it.
  double* state;
  void* words48to56[2];
  ParameterNameEntry* names;    // 64: G entries
  SamplerBlock* blocks;         // 72: the block table
  void* word80;
  int32_t pad88;
  int32_t sub_block_size;       // 92: block 0 is updated in sub-blocks of this many parameters
  int32_t pad96;
  int32_t nmc;                  // 100: iterations after the burn-in
  int32_t thin;                 // 104: every THIN-th iteration is kept
  int32_t pad108;
  int32_t adaptation_phases;    // 112: phases of the burn-in that tune the proposals (0: the sampler's choice)
  int32_t pad116;
  void* words120to152[5];
  double* lower_bounds;         // 160: G doubles
  double* upper_bounds;         // 168: G doubles
  void* words176to208[5];
  uint8_t keep_draws;           // 216: 1: the kept draws are stored as rows
  uint8_t default_initial_values;  // 217: set by the caller, not read
  uint8_t extra_values;         // 218: 1: each row also holds the callback's value and the log density
  uint8_t given_initial_values;    // 219: set by the caller, not read
  int32_t pad220;
  void* procedure_state;        // 224: the caller's, not read
  SamplerOutput* output;        // 232: filled by the sampler
  double* initial_values;       // 240: the caller's, not read
  SamplerResult* result;        // 248: filled by the sampler
  void* words256to288[5];
  VariateService* variates;     // 296: filled by the sampler before a conditional draw
  int32_t row_parameters;       // 304: filled by the sampler: the parameter columns of a row (G)
  int32_t pad308;
  // 312: filled by the sampler before each iteration: the iterations made
  // so far, burn-in included, of NBI + NMC (the callbacks read it for the
  // caller's progress notes).
  int64_t iterations_done;
  uint8_t rest[1560 - 320];
};
static_assert(sizeof(SamplerControl) == 1560);
static_assert(offsetof(SamplerControl, nbi) == 28);
static_assert(offsetof(SamplerControl, block_table_count) == 32);
static_assert(offsetof(SamplerControl, state) == 40);
static_assert(offsetof(SamplerControl, names) == 64);
static_assert(offsetof(SamplerControl, blocks) == 72);
static_assert(offsetof(SamplerControl, sub_block_size) == 92);
static_assert(offsetof(SamplerControl, nmc) == 100);
static_assert(offsetof(SamplerControl, thin) == 104);
static_assert(offsetof(SamplerControl, adaptation_phases) == 112);
static_assert(offsetof(SamplerControl, lower_bounds) == 160);
static_assert(offsetof(SamplerControl, upper_bounds) == 168);
static_assert(offsetof(SamplerControl, iterations_done) == 312);
static_assert(offsetof(SamplerControl, keep_draws) == 216);
static_assert(offsetof(SamplerControl, extra_values) == 218);
static_assert(offsetof(SamplerControl, procedure_state) == 224);
static_assert(offsetof(SamplerControl, output) == 232);
static_assert(offsetof(SamplerControl, initial_values) == 240);
static_assert(offsetof(SamplerControl, result) == 248);
static_assert(offsetof(SamplerControl, variates) == 296);
static_assert(offsetof(SamplerControl, row_parameters) == 304);

// Column types.
enum SamplerColumnType : int32_t {
  kSamplerColumnNumeric = 3,
  kSamplerColumnCharacter = 4,
};
// A column flag the caller may set: the column takes no part in the
// posterior statistics.
inline constexpr int32_t kSamplerColumnExcluded = 2;

// One column of the stored rows: the iteration number, one per parameter
// in control order, then (with extra_values) LogLike and LogPost.
struct SamplerColumn {
  void* word0;
  const char* name;             // 8
  const char* label;            // 16
  int32_t name_length;          // 24
  int32_t pad28;
  int32_t label_length;         // 32
  int32_t pad36;
  int32_t flags;                // 40
  int32_t type;                 // 44
  void* words48to56[2];
  int32_t width;                // 64: bytes of the value in a row
  int32_t pad68;
  int64_t row_offset;           // 72: bytes from the start of a row
  void* words80to104[4];
  SamplerColumn* next;          // 112
};
static_assert(offsetof(SamplerColumn, name_length) == 24);
static_assert(offsetof(SamplerColumn, label_length) == 32);
static_assert(offsetof(SamplerColumn, flags) == 40);
static_assert(offsetof(SamplerColumn, type) == 44);
static_assert(offsetof(SamplerColumn, width) == 64);
static_assert(offsetof(SamplerColumn, row_offset) == 72);
static_assert(offsetof(SamplerColumn, next) == 112);

// Query codes of the output and its reader.
enum SampleQuery : int32_t {
  kSampleQueryRowBytes = 0,     // reader: the row length in bytes (int64)
  kSampleQueryReader = 3,       // output: the reader; reader: the row-block record
};

struct SamplerOutputOperations {
  // (output, kSampleQueryReader, address of a SampleReader pointer, 0): the
  // output's reader, positioned before its first row.
  HostStatus (*query)(SamplerOutput* output, int32_t code, void* out, int64_t zero);
};

struct SamplerOutput {
  void* words0to24[4];
  const char* title;            // 32: NUL-terminated
  void* words40to48[2];
  int64_t has_sample;           // 56: nonzero when rows were stored
  SamplerColumn* columns;       // 64: the first column
  void* words72to96[4];
  const SamplerOutputOperations* operations;  // 104
};
static_assert(offsetof(SamplerOutput, title) == 32);
static_assert(offsetof(SamplerOutput, has_sample) == 56);
static_assert(offsetof(SamplerOutput, columns) == 64);
static_assert(offsetof(SamplerOutput, operations) == 104);

// The reader's block of rows: its first word points at the rows the last
// fetch made current, one after the other.
struct SampleRowBlock {
  const char* rows;
};

struct SampleReaderOperations {
  // (reader, kSampleQueryReader, address of a SampleRowBlock pointer, 0) or
  // (reader, kSampleQueryRowBytes, address of an int64, 0).
  HostStatus (*query)(SampleReader* reader, int32_t code, void* out, int64_t zero);
  // Makes the rows from `first` (0-based) on current: how many, at most
  // the reader's block; below 1 when no row is left.
  int64_t (*fetch)(SampleReader* reader, int64_t first);
};
static_assert(offsetof(SampleReaderOperations, fetch) == 8);

struct SampleReader {
  void* word0;
  const SampleReaderOperations* operations;  // 8
};
static_assert(offsetof(SampleReader, operations) == 8);

struct SamplerInstanceOperations {
  // Ends the instance and its output; the pointer is cleared.
  void (*destroy)(SamplerInstance** instance, SamplerControl* control);
  // Runs the chain the control describes: a SamplerRunStatus.
  int32_t (*run)(SamplerInstance* instance, SamplerControl* control);
};
static_assert(offsetof(SamplerInstanceOperations, run) == 8);

struct SamplerInstance {
  void* word0;
  const SamplerInstanceOperations* operations;  // 8
};
static_assert(offsetof(SamplerInstance, operations) == 8);

// The extension object: its third word releases it; create (at byte 592)
// makes a sampler instance from a one-byte option (1), or null.
struct SamplerExtension {
  void* word0;
  void* word1;
  void (*release)(SamplerExtension* extension);
  void* words3to73[71];
  SamplerInstance* (*create)(SamplerExtension* extension, const uint8_t* option, int64_t zero);
};
static_assert(offsetof(SamplerExtension, release) == 16);
static_assert(offsetof(SamplerExtension, create) == 592);
