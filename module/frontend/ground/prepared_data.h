// The current BY group's prepared data: the strata, the counts the data
// summaries print, the observation and risk-set record layout, the group's
// work files and the programming statements' bindings. Filled by the data
// preparation (dataprep/) once per group.
#pragma once

#include "frontend/ground/procedure_state_types.h"

struct PreparedData {
  int32_t paired_records;      // 1: each counting-process observation gives two risk-set records
  StratumNode* strata_list;    // strata of the current BY group (group pool)
  double* strata_value_area;   // raw STRATA values of the current observation
  int32_t strata_value_bytes;
  // The BY group's distinct competing values: the tree the data preparation
  // collects them in, then the ascending list the tables show.
  TreeNode* competing_values;
  double* competing_value_list;
  int32_t competing_value_count;
  int32_t param_count;         // parameters of the current group
  double* time_value_address;
  ProgramDataValues* data_value_block;
  int32_t program_numeric_count;
  int32_t program_char_count;
  int32_t program_char_words;
  int16_t* program_char_lengths;
  int32_t* program_var_numbers;
  double** program_numeric_addresses;
  double** model_value_addresses;
  char** program_char_addresses;
  RiskSetBlockFile* risk_block_file;
  RiskSetBlockFile* cr_block_file;
  // The per-group utility files (made by the output set-up, emptied at
  // each group end); what each holds is said with the data preparation's
  // records.
  UtilityHandle raw_obs_file;
  UtilityHandle scratch_file;
  UtilityHandle sorted_obs_file;
  UtilityHandle risk_record_file;
  UtilityHandle tied_group_file;
  UtilityHandle at_risk_file;
  UtilityHandle stratum_summary_file;  // only with SIMPLE and STRATA
  UtilityHandle robust_information_file;  // COVS: the work file of the robust covariance
  // The observation record laid out for the input data set (the layout
  // fields below say where each value sits). `input_binding` copies the
  // observation read into a record of this layout wherever it is handed
  // (the observation record, or the record's place in the record block);
  // `input_key_binding` (null without CLASS and STRATA variables) fills
  // the formatted CLASS values at every read and copies the STRATA key
  // fields into the key area it is handed.
  double* observation_record;
  VariableList* input_binding;
  VariableList* input_key_binding;
  int32_t work_slots;
  int32_t model_value_count;
  int32_t design_width;
  int32_t time_slot;
  int32_t time_count;
  int32_t lead_columns;
  // The RANDOM variable's level is a lead value of the observation record
  // and of every risk-set record (a RANDOM statement): the layout of the
  // records, whatever the frailty fit's start check makes of random_spec.
  uint8_t random_level_stored;
  int32_t record_bytes;
  int32_t observation_record_bytes;
  int32_t obs_read_total;      // observations read
  double obs_freq_total;       // FREQ sum of those read (FREQ above 0; 1 each without FREQ)
  int32_t obs_skipped_strata;  // observations skipped for a missing STRATA value
  int32_t strata_number;       // strata passed
  double freq_total;           // sums over the strata passed of freq_sum,
  double event_freq_total;     // event_freq (the weighted event total, the n of SBC)
  double missing_event_freq_total;  // and missing_event_freq
  int32_t max_group_count;     // the largest group_count of a stratum
  int64_t max_tied_events;     // the largest tied group: events, under DISCRETE their FREQ sum
  int32_t design_value_count;  // p, as param_count
  int32_t vector_bytes;        // 8p
  int32_t packed_count;        // W = p(p+1)/2
  int32_t packed_bytes;        // 8W
  double weight_factor;        // the last stratum's WEIGHT rescaling factor
  // The group's records in memory: all of them when they fit, else one
  // stratum's when the largest fits. The block holds the bytes of
  // risk_record_file from block_offset on (block_bytes of them, 0 before the
  // first read); the records are not written again while the group lasts,
  // so strata read once are handed out from the block by every later pass.
  void* stratum_block;
  uint8_t block_in_memory;
  // 1 when the group's observation records were read into the record
  // block, where the default pass makes the fit's records of them in place
  // (dataprep/observation_block.h): they are in no file.
  uint8_t observations_in_block;
  // With STRATA, while the observation records are held in the block: per
  // record, its stratum's number (StratumNode::appearance while the group is
  // read, then its place in the group's list of strata).
  uint32_t* held_strata;
  // While the observation records are held in the block: per record, its
  // time's word in the sort's order (descending_time_word), written as the
  // record is read; the sort's places then.
  uint64_t* held_places;
  // 1 when the group's risk sets, written out per event time, would not fit
  // the room for work files: they are read again at every event time, as
  // under MULTIPASS (risk_set_layout_choice.h).
  uint8_t risk_sets_reread;
  int32_t stratum_block_bytes;
  double block_offset;
  int32_t block_bytes;
  // The design rows kept per record while the statements give the same row
  // (dataprep/timed_design_rows.h): the slots, from the group pool, and the
  // records they are for; null and 0 until a pass makes them.
  double* timed_row_slots;
  int64_t timed_row_records;
  // Whether the slots' first whole walk found every row kept (1), found
  // one not kept or replaced (-1), or no whole walk has been made (0).
  int32_t timed_rows_answer_every_time;
  // The design row of the observation at hand: 1.0, then the p values.
  double* design_row_buffer;
  // Statistics of the stratum being passed, one per design column and one
  // for the OFFSET (index p); the CLASS level sums, one slot per level of
  // every CLASS variable.
  double* column_sd;
  double* column_max;
  double* column_min;
  double* column_absmax;
  double* level_freq;
  double* level_weight;
  int32_t level_slot_count;
};
