/*
 * Hands out a stratum's risk-set records from one of three sources: the observation access of the
 * Bayes run, the data's memory block, or the record file. begin_stratum_records chooses the
 * source, and the reader's fields then steer next_stratum_record and rewind_stratum_records. The
 * block mirrors one unbroken range of the file, given by `block_offset` and `block_bytes`. Readers
 * of the same data share it, so beginning another stratum can overwrite records handed out
 * earlier. Tied-group entries need no reader, as their position lives in the access or the file
 * itself.
 */
#include "dataprep/stratum_reader.h"

#include <cassert>

#include "dataprep/group_files.h"
#include "dataprep/held_risk_sets.h"
#include "frontend/ground/procedure_state.h"

namespace {

bool records_held(const PreparedData* data, double offset, int64_t bytes) {
  const double held_end = data->block_offset + data->block_bytes;
  return data->block_bytes > 0 && offset >= data->block_offset && offset + static_cast<double>(bytes) <= held_end;
}

// Whether the `bytes` of records at `offset` are read in after the ones
// held, keeping them.
bool records_follow(const PreparedData* data, double offset, int64_t bytes) {
  // The offsets must be equal because the block can describe only one range without gaps. With
  // 1000 bytes held from offset 5000, a stratum at 6000 follows and one at 6008 does not.
  return data->block_bytes > 0 && offset == data->block_offset + data->block_bytes &&
         data->block_bytes + bytes <= data->stratum_block_bytes;
}

int64_t stratum_bytes(const StratumNode* stratum, const RiskSetRecord& layout) {
  return static_cast<int64_t>(stratum_record_total(stratum, layout)) * 8 * layout.length;
}

// Makes the block hold the `bytes` of records at `offset` and returns where
// they begin in it. A stratum that follows the ones held is read in after
// them while there is room; any other replaces them.
const char* records_in_block(PreparedData* data, double offset, int64_t bytes) {
  auto* block = static_cast<char*>(data->stratum_block);
  if (records_held(data, offset, bytes)) return block + static_cast<int64_t>(offset - data->block_offset);
  // Replacing makes no check for room, so the caller must ensure that `bytes` is at most
  // `stratum_block_bytes`.
  if (!records_follow(data, offset, bytes)) {
    data->block_offset = offset;
    data->block_bytes = 0;
  }
  char* place = block + data->block_bytes;
  seek_group_file(data->risk_record_file, offset);
  read_group_file(data->risk_record_file, place, bytes);
  data->block_bytes += static_cast<int32_t>(bytes);
  return place;
}

// The stratum's record `index` from the file, the file moved to it first
// when it is elsewhere.
const double* read_file_record(StratumReader* reader, int32_t index) {
  // `file_index` starts at -1, which matches no record, so the first read seeks. After record 3 it
  // is 4, and reading record 4 needs no seek. This holds only while nothing else moves the file.
  if (reader->file_index != index)
    seek_group_file(reader->data->risk_record_file,
                    reader->file_offset + static_cast<double>(index) * reader->record_bytes);
  double* buffer = reader->data->observation_record;
  read_group_file(reader->data->risk_record_file, buffer, reader->record_bytes);
  reader->file_index = index + 1;
  return buffer;
}

}  // namespace

int32_t stratum_record_total(const StratumNode* stratum, const RiskSetRecord& layout) {
  return layout.kind == kLayoutExpanded ? stratum->expanded_record_count : stratum->record_count;
}

bool stratum_keeps_block(const PreparedData* data, const StratumNode* stratum, const RiskSetRecord& layout) {
  const int64_t bytes = stratum_bytes(stratum, layout);
  // An empty stratum reads nothing into the block, but records_held is false when the block is
  // empty, so zero bytes are tested separately.
  return data->block_in_memory &&
         (bytes == 0 || records_held(data, stratum->record_offset, bytes) ||
          records_follow(data, stratum->record_offset, bytes));
}

void begin_stratum_records(StratumReader* reader, PreparedData* data, BayesRun* bayes_run, const StratumNode* stratum,
                           const RiskSetRecord& layout) {
  reader->data = data;
  reader->bayes_run = bayes_run;
  reader->record_bytes = 8 * layout.length;
  reader->remaining = stratum_record_total(stratum, layout);
  reader->next_in_block = nullptr;
  reader->first_in_block = nullptr;
  reader->file_offset = stratum->record_offset;
  reader->next_index = 0;
  reader->file_index = -1;
  // The observation access goes before the block. Returning here leaves `next_in_block` null,
  // which sends next_stratum_record past its block branch.
  if (bayes_run->observation_access != nullptr) {
    reader->held_next = stratum->held_first_record;
    return;
  }
  if (data->block_in_memory && reader->remaining > 0) {
    const int64_t bytes = static_cast<int64_t>(reader->remaining) * reader->record_bytes;
    assert(bytes <= data->stratum_block_bytes);
    reader->first_in_block = records_in_block(data, stratum->record_offset, bytes);
    reader->next_in_block = reader->first_in_block;
    return;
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
  if (ObservationAccess* held = reader->bayes_run->observation_access) {
    double* buffer = reader->data->observation_record;
    fetch_held_record(held->risk_records, reader->held_next++, buffer);
    return buffer;
  }
  return read_file_record(reader, reader->next_index++);
}

bool records_from_file(const StratumReader& reader) {
  return reader.first_in_block == nullptr && reader.bayes_run->observation_access == nullptr;
}

const double* stratum_record_at(StratumReader* reader, int32_t index) {
  assert(records_from_file(*reader) && index >= 0);
  // This overwrites `observation_record`, so a record handed out before is lost. `next_index`
  // stays put, and the next sequential read seeks back if the file is elsewhere.
  return read_file_record(reader, index);
}

void rewind_stratum_records(StratumReader* reader, const StratumNode* stratum, int32_t count) {
  // `count` must not exceed the stratum's records, as nothing here checks it.
  reader->remaining = count;
  if (reader->bayes_run->observation_access != nullptr)
    reader->held_next = stratum->held_first_record;
  else if (reader->first_in_block != nullptr)
    reader->next_in_block = reader->first_in_block;
  else
    reader->next_index = 0;
}

void begin_tied_groups(PreparedData* data, BayesRun* bayes_run, const StratumNode* stratum) {
  if (ObservationAccess* held = bayes_run->observation_access)
    held->next_group = stratum->held_first_group;
  else
    seek_group_file(data->tied_group_file, stratum->group_offset);
}

// No count of entries is kept, so the caller must stop at the stratum's last group.
TiedGroupEntry next_tied_group(PreparedData* data, BayesRun* bayes_run) {
  TiedGroupEntry entry{};
  if (ObservationAccess* held = bayes_run->observation_access)
    fetch_held_record(held->tied_groups, held->next_group++, &entry);
  else
    read_group_file(data->tied_group_file, &entry, sizeof entry);
  return entry;
}
