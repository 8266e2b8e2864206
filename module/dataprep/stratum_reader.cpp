#include "dataprep/stratum_reader.h"

#include <cassert>

#include "dataprep/group_files.h"
#include "frontend/procedure_state.h"

void begin_stratum_records(StratumReader* reader, ProcedureState* state, const StratumNode* stratum,
                           const RiskSetRecord& layout) {
  reader->state = state;
  reader->record_bytes = 8 * layout.length;
  reader->remaining = layout.kind == kLayoutExpanded ? stratum->expanded_record_count : stratum->record_count;
  reader->next_in_block = nullptr;
  seek_group_file(state->risk_record_file, stratum->record_offset);
  if (state->block_in_memory && reader->remaining > 0) {
    const int64_t bytes = static_cast<int64_t>(reader->remaining) * reader->record_bytes;
    assert(bytes <= state->stratum_block_bytes);
    read_group_file(state->risk_record_file, state->stratum_block, bytes);
    reader->next_in_block = static_cast<const char*>(state->stratum_block);
  }
}

const double* next_stratum_record(StratumReader* reader) {
  if (reader->remaining <= 0) return nullptr;
  --reader->remaining;
  if (reader->next_in_block != nullptr) {
    const auto* record = reinterpret_cast<const double*>(reader->next_in_block);
    reader->next_in_block += reader->record_bytes;
    return record;
  }
  double* buffer = reader->state->observation_record;
  read_group_file(reader->state->risk_record_file, buffer, reader->record_bytes);
  return buffer;
}

void rewind_stratum_records(StratumReader* reader, const StratumNode* stratum, int32_t count) {
  reader->remaining = count;
  if (reader->next_in_block != nullptr)
    reader->next_in_block = static_cast<const char*>(reader->state->stratum_block);
  else
    seek_group_file(reader->state->risk_record_file, stratum->record_offset);
}

void begin_tied_groups(ProcedureState* state, const StratumNode* stratum) {
  seek_group_file(state->tied_group_file, stratum->group_offset);
}

TiedGroupEntry next_tied_group(ProcedureState* state) {
  TiedGroupEntry entry{};
  read_group_file(state->tied_group_file, &entry, sizeof entry);
  return entry;
}
