#include "dataprep/observation_block.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>

#include "dataprep/group_arrays.h"
#include "dataprep/risk_set_pass.h"
#include "dataprep/stratum_passes.h"
#include "frontend/ground/procedure_state.h"
#include "frontend/ground/statement_requests.h"
#include "host/pools.h"
#include "missing_values.h"

namespace {

// Numbers in descending order, -0 with 0; a missing time after every number.
uint64_t descending_time_word(double time) {
  if (is_missing(time)) return ~uint64_t{0};
  const uint64_t bits = std::bit_cast<uint64_t>(time == 0.0 ? 0.0 : time);
  const uint64_t ascending = (bits >> 63) != 0 ? ~bits : bits | (uint64_t{1} << 63);
  return ~ascending;
}

// The word of record `index`'s time.
uint64_t record_word(const PreparedData* data, uint32_t index) {
  return descending_time_word(observation_in_block(data, index)[data->time_slot]);
}

// The high half of record `index`'s place: its stratum's place in the list
// in the top `stratum_bits` bits, then as much of its time word as is left.
// Places of one half are of one stratum, so the whole time words order them.
uint32_t place_half(const PreparedData* data, uint32_t index, int stratum_bits) {
  const uint64_t word = record_word(data, index);
  if (stratum_bits == 0) return static_cast<uint32_t>(word >> 32);
  return data->held_strata[index] << (32 - stratum_bits) | static_cast<uint32_t>(word >> (32 + stratum_bits));
}

// The places of the sort are words with the high half of a record's place
// above its index (4 bytes a record fewer than the whole word beside it),
// so that sorting them orders the records by that half, then in input
// order. Each run of places with the same half is then ordered by the
// records' whole words, input order among equal words: most runs are of
// equal times, in order already.
void order_by_whole_words(const PreparedData* data, uint64_t* places, int32_t count) {
  const auto index = [](uint64_t place) { return static_cast<uint32_t>(place); };
  for (int32_t start = 0, end = 0; start < count; start = end) {
    for (end = start + 1; end < count && places[end] >> 32 == places[start] >> 32;) ++end;
    bool ordered = true;
    for (int32_t k = start + 1; k < end && ordered; ++k)
      ordered = record_word(data, index(places[k - 1])) <= record_word(data, index(places[k]));
    if (ordered) continue;
    std::sort(places + start, places + end, [&](uint64_t a, uint64_t b) {
      const uint64_t word_a = record_word(data, index(a)), word_b = record_word(data, index(b));
      return word_a != word_b ? word_a < word_b : index(a) < index(b);
    });
  }
}

// The passes after the fit that read the group's observation records again.
bool observations_read_after_fit(const StepSettings* settings, const OutputSetup* output,
                                 const InferenceResults* inference) {
  return output->output_data != nullptr || (pass_flags(settings, output) & kPassGroupSizes) != 0 ||
         (settings->cov_kind & kCovarianceRobust) != 0 || settings->diradj_request != nullptr ||
         settings->ev_request != nullptr || settings->zph_request != nullptr || settings->assess_request != nullptr ||
         inference->postfit_bridge != nullptr || inference->roc_bridge != nullptr;
}

// Moves each record to its place along the cycles of the permutation:
// place j takes record from[j]. A place filled is marked by from[j] = j.
void move_records_to_places(PreparedData* data, uint32_t* from, int32_t count, char* held) {
  const auto bytes = static_cast<size_t>(data->record_bytes);
  auto* block = static_cast<char*>(data->stratum_block);
  for (int32_t start = 0; start < count; ++start) {
    if (from[start] == static_cast<uint32_t>(start)) continue;
    std::memcpy(held, block + start * bytes, bytes);
    uint32_t place = start;
    while (from[place] != static_cast<uint32_t>(start)) {
      const uint32_t next = from[place];
      std::memcpy(block + place * bytes, block + next * bytes, bytes);
      from[place] = place;
      place = next;
    }
    std::memcpy(block + place * bytes, held, bytes);
    from[place] = place;
  }
}

}  // namespace

bool observations_read_once(const StepSettings* settings, const DesignRoom* design, const PreparedData* data,
                            const OutputSetup* output, const InferenceResults* inference) {
  const int32_t mode = pass_mode(settings, data);
  const bool default_plain_pass = settings->bayes == nullptr && settings->random_spec == nullptr &&
                                  !settings->competing_risks && data->paired_records == 0 && (mode == 0 || mode == 1);
  if (!default_plain_pass || settings->by_var_count > 0) return false;
  if (observations_read_after_fit(settings, output, inference)) return false;
  return 8 * pass_record_layout(settings, design, data, mode).length <= data->record_bytes;
}

void make_observation_block(StepLedger* ledger, StepSettings* settings, PreparedData* data, int64_t observations) {
  const double count = static_cast<double>(observations);
  if (!take_group_record_block(ledger, settings, data, data->record_bytes * count)) return;
  if (settings->strata_var_count > 0) {
    // A block of 8 bytes or more a record was had: 4 a record fit a block.
    assert(data->record_bytes >= 8);
    data->held_strata = static_cast<uint32_t*>(
        pool_alloc(ledger->group_pool, static_cast<int32_t>(sizeof(uint32_t) * count), kPoolMayFail));
    if (data->held_strata == nullptr) {
      pool_free(ledger->group_pool, data->stratum_block);
      data->stratum_block = nullptr;
      data->stratum_block_bytes = 0;
      return;
    }
  }
  data->observations_in_block = 1;
}

double* observation_in_block(const PreparedData* data, int64_t index) {
  return reinterpret_cast<double*>(static_cast<char*>(data->stratum_block) + index * data->record_bytes);
}

bool sort_observation_block(StepLedger* ledger, PreparedData* data, int32_t count, int32_t strata) {
  GroupArrays arrays(ledger);
  auto* places = arrays.make<uint64_t>(count, "observation order");
  auto* held = arrays.make<char>(data->record_bytes, "observation order");
  if (arrays.failed()) return false;
  const int stratum_bits = std::bit_width(static_cast<uint32_t>(strata - 1));
  for (int32_t k = 0; k < count; ++k)
    places[k] = static_cast<uint64_t>(place_half(data, static_cast<uint32_t>(k), stratum_bits)) << 32 |
                static_cast<uint32_t>(k);
  std::sort(places, places + count);
  order_by_whole_words(data, places, count);
  // from[j], the index of the record that goes to place j, takes the
  // places' first bytes: each is written below the places not read yet.
  auto* from = reinterpret_cast<uint32_t*>(places);
  for (int32_t j = 0; j < count; ++j) {
    const auto index = static_cast<uint32_t>(places[j]);
    std::memcpy(from + j, &index, sizeof index);
  }
  move_records_to_places(data, from, count, held);
  pool_free(ledger->group_pool, held);
  pool_free(ledger->group_pool, places);
  return true;
}
