// The default per-stratum pass: reads a stratum's observation records from
// `sorted_obs_file` (descending time), decides which observations can be
// used, builds their design rows, codes each record's place in its tied
// group, writes the risk-set records and tied-group entries, and fills the
// stratum's counts, means and column statistics, summed in fixed chunks of
// its observations (chunk_statistics.h). A group's observations held in the
// record block are passed in those chunks on the step's threads when their
// records allow it (chunked_held_pass.h).
//
// The pass mode M says what the records hold (program_mode 0 none, 1
// programming statements, 2 and 3 statements whose covariates depend on
// the time, with and without MULTIPASS):
//
//   time input   program_mode   M                      records written
//   none         0, 1, 2, 3     0, 1, 2, 3             plain, plain, raw-value, expanded
//   entry times  0              8 (MULTIPASS), else 4  timed, expanded
//   entry times  1              9 (MULTIPASS), else 5  timed, expanded
//   entry times  2              6                      raw-value with the times
//   entry times  3              7                      expanded
//
// A group whose expanded records would not fit the room for work files
// (risk_set_layout_choice.h) is passed as under MULTIPASS: 3 becomes 2, 7
// becomes 6, 4 and 5 become 8 and 9.
//
// Modes 2, 6, 8 and 9 write straight to `risk_record_file` (unless WEIGHT
// values are to be rescaled); the others write to `scratch_file`, and the
// final copy (final_copy.h) makes the stratum's records from there. When
// the group's record block was made before the passes (modes 0 and 1, see
// stratum_passes.h), the pass writes its records straight into the block,
// where the final copy centres them in place: they never go through a file.
#pragma once

#include <cstdint>

#include "dataprep/risk_set_records.h"

struct AcceptedObservation;
struct ProcedureState;
struct DesignRoom;
struct StepSettings;
struct OutputSetup;
struct PreparedData;
struct StratumNode;

// Pass flags handed to every per-stratum pass.
enum PassFlag : int32_t {
  kPassTimeDependent = 1,   // programs that read the time, or entry times
  kPassGroupSizes = 2,      // OUTPUT, BASELINE or plots need the tied groups' sizes
  kPassTieMethods = 4,      // TIES=DISCRETE or EXACT
};

int32_t pass_flags(const StepSettings* settings, const OutputSetup* output);
int32_t pass_mode(const StepSettings* settings, const PreparedData* data);
// The layout of the records the pass writes in mode `mode` (uncentred), and
// of the stratum's final records.
RiskSetRecord pass_record_layout(const StepSettings* settings, const DesignRoom* design, const PreparedData* data, int32_t mode);
bool writes_final_records(int32_t mode);
bool expanded_mode(int32_t mode);
// Where the stratum's records lie in the group's record block when the
// passes write them there; null when they go through the files.
char* stratum_records_in_block(const PreparedData* data, const StratumNode* node);

// Makes the record of the observation `observation` (accepted as `obs`) in
// layout `layout` at `out`: the times (modes 4 to 9), the lead values (the
// status code is set when the record is settled), then the design row, or
// the stored values from which readers recompute it. `out` may lie at or
// before the observation it takes the place of.
void make_pass_record(const RiskSetRecord& layout, const PreparedData* data, const double* observation,
                      const AcceptedObservation& obs, double* out);

// The tie codes of a stratum's records in descending time: each record is
// settled once the next record's time is known.
struct TieCoder {
  // An event among the records before, of the time being coded.
  bool event_seen = false;
  // The code of a record at `time` followed by one at `*next_time` (null
  // after the last record).
  int32_t settle(double time, bool event, const double* next_time);
};

// Runs the pass for one stratum whose observation records start at byte
// `offset` of `sorted_obs_file`: 0, a nonzero host status when the
// programming statements cannot be prepared, or 1 after note 287 (an event
// FREQ too large for the tie method).
int32_t run_risk_set_pass(ProcedureState* state, StratumNode* node, double offset, int32_t flags);
