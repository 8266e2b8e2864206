#include "dataprep/strata_collection.h"

#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "data_set.h"
#include "dataprep/group_arrays.h"
#include "dataprep/group_file_blocks.h"
#include "dataprep/group_files.h"
#include "dataprep/observation_block.h"
#include "dataprep/preparation_messages.h"
#include "dataprep/ranged_observation_read.h"
#include "dataprep/risk_set_records.h"
#include "dataprep/strata_keys.h"
#include "dataprep/streamed_records.h"
#include "frontend/ground/statement_requests.h"
#include "design/levels/balanced_tree.h"
#include "design/levels/class_level_tables.h"
#include "frontend/ground/completion_code.h"
#include "frontend/statements/observation_record_binding.h"
#include "host/host_entries.h"
#include "host/observation_copy.h"
#include "host/pools.h"
#include "host/status_check.h"
#include "host/text_routines.h"
#include "host/thread_options.h"
#include "missing_values.h"

namespace {

// Cells come in blocks: small inputs take small blocks.
constexpr int32_t kSmallCellBlock = 512;
constexpr int32_t kLargeCellBlock = 1024;
constexpr int64_t kSmallInputObservations = 513;

class StrataCollector {
 public:
  StrataCollector(StepLedger* ledger, FitWorkers** workers, StepSettings* settings, DesignRoom* design,
                  PreparedData* data, HostPool* cell_pool)
      : ledger_(ledger),
        workers_(workers),
        settings_(settings),
        design_(design),
        data_(data),
        cells_(cell_pool),
        arrays_(ledger),
        held_records_(data->stratum_block, data->record_bytes) {
    // The block has room for every observation the data set says it has.
    if (data->observations_in_block) block_room_ = data->stratum_block_bytes / data->record_bytes;
    strata_ = settings->strata_var_count > 0;
    // Without CLASS variables an observation has no levels to find (a
    // RANDOM effect always names one), decided once for the pass.
    has_class_levels_ = design->model.design->class_count > 0 || settings->random_spec != nullptr;
    if (!strata_) return;
    int64_t observations = 0;
    const HostStatus status = host_get_data_set_attribute(settings->input_data, kAttributeObservationCount, &observations);
    check_host_call(status);
    block_cells_ = observations < kSmallInputObservations ? kSmallCellBlock : kLargeCellBlock;
  }

  int32_t run();
  // Writes out what the records held in the block left in the writer.
  void finish_held_records() { held_records_.finish(); }

 private:
  bool reads_in_ranges();
  bool take_ranged_read();
  bool read_next();
  double* record_place();
  void count_frequency(const double* record);
  void find_class_levels(double* record);
  StratumNode* stratum_of_observation();
  StratumNode* new_node(double key_bytes);
  void chain_observation(StratumNode* node, double position);
  void write_observation(StratumNode* node, double* record, GroupFileWriter& records);
  int32_t finish();

  StepLedger* ledger_;
  FitWorkers** workers_;
  StepSettings* settings_;
  DesignRoom* design_;
  PreparedData* data_;
  HostPool* cells_;
  GroupArrays arrays_;
  bool strata_ = false;
  bool has_class_levels_ = true;
  int32_t block_cells_ = 0;
  ObservationCell* free_cells_ = nullptr;
  int32_t cells_left_ = 0;
  TreeNode* root_ = nullptr;
  StratumProbe probe_{};    // the observation's STRATA values in their fixed layout
  char* packed_ = nullptr;  // the same packed, for a new stratum
  StratumNode* single_ = nullptr;
  bool out_of_memory_ = false;
  int32_t read_ = 0;
  double freq_read_ = 0;
  int32_t skipped_ = 0;
  int32_t strata_seen_ = 0;
  int64_t held_ = 0;  // observation records written into the record block
  int64_t block_room_ = 0;  // the records the block has room for
  StreamedRecords held_records_;
};

// Whether the group's observations may be read in ranges on the step's
// threads: they are held in the block (which has room for as many as the
// data set says it has), and the read does no more with each than copy,
// number and count it (one apiece without FREQ: a FREQ sum is kept in the
// order of the reads) and keep its time's word and arrival order. Without
// helper threads (NOTHREADS, CPUCOUNT=1) they are read one at a time.
bool StrataCollector::reads_in_ranges() {
  if (!data_->observations_in_block || strata_ || has_class_levels_ || settings_->has_freq || block_room_ == 0)
    return false;
  // The options, not the workers: the workers open at the first range
  // that is shared, so that a read of one range starts no thread.
  uint8_t threads_on = 0;
  int32_t cpu_count = 0;
  read_thread_options(&threads_on, &cpu_count);
  return threads_on != 0 && cpu_count > 1;
}

// Reads the observations in ranges for as long as the host copies them,
// and keeps what the one-at-a-time read would have kept of those read;
// that read goes on behind them (a refused range leaves it all to it).
// False when the stratum's node could not be had.
bool StrataCollector::take_ranged_read() {
  const RangedReadResult ranged = read_observation_ranges(ledger_, workers_, settings_, data_, block_room_);
  if (ranged.read == 0) return true;
  read_ = static_cast<int32_t>(ranged.read);
  freq_read_ = static_cast<double>(ranged.read);
  held_ = ranged.read;
  StratumNode* node = stratum_of_observation();
  if (out_of_memory_) return false;
  node->obs_read = read_;
  node->arrival_ordered = ranged.arrival_ordered ? 1 : 0;
  node->last_time = ranged.last_time;
  held_records_ = StreamedRecords(observation_in_block(data_, held_), data_->record_bytes);
  return true;
}

bool StrataCollector::read_next() {
  ReadRequest request{};
  request.handle = settings_->input_data;
  const HostStatus status = host_read_observation(&request);
  check_host_call(status);
  return settings_->input_data->observation_available != 0;
}

// An observation held in the block is read straight into its place there
// while the block has room; else into the observation record.
double* StrataCollector::record_place() {
  if (data_->observations_in_block && held_ < block_room_) return static_cast<double*>(held_records_.next_place());
  return data_->observation_record;
}

void StrataCollector::count_frequency(const double* record) {
  if (!settings_->has_freq) {
    freq_read_ += 1;
    return;
  }
  const double freq = record[data_->time_slot + data_->time_count + 1];
  if (is_missing(freq) || !(freq > 0)) return;
  freq_read_ += settings_->notruncate ? freq : std::floor(freq);
}

// Each CLASS variable's formatted value, as wide as the group design's
// level texts, is looked up among its levels; -1 for an unknown level. The
// RANDOM variable's level is a lead value too: missing when unknown, so
// that the observation is not used.
void StrataCollector::find_class_levels(double* record) {
  const DesignModel* design = design_->model.design;
  const DesignModel* live = design_->model_design;
  auto* levels = reinterpret_cast<int32_t*>(&record[first_level_slot(design_, data_)]);
  const char* formatted = design_->class_value_buffer;
  char value[kMaxCharacterLength];
  for (int32_t i = 0; i < design->class_count; ++i) {
    const ClassVariable& c = design->classes[i];
    const int32_t bound = live->classes[i].level_width;
    copy_padded(formatted, bound, value, c.level_width);
    levels[i] = find_class_level(nullptr, &c, value);
    formatted += bound;
  }
  if (const RandomEffectSpec* random = settings_->random_spec) {
    const int32_t level = levels[random->random_class];
    record[random_level_slot(data_)] = level >= 0 ? level : make_missing_value(kMissingOrdinary);
  }
}

// A node with room behind its fixed fields for `key_bytes` of packed key.
StratumNode* StrataCollector::new_node(double key_bytes) {
  auto* node = reinterpret_cast<StratumNode*>(arrays_.make<char>(sizeof(StratumNode) + key_bytes, "strata"));
  if (node == nullptr) {
    out_of_memory_ = true;
    return nullptr;
  }
  node->arrival_ordered = 1;
  node->last_time = kTimeBeforeArrivals;
  return node;
}

// The observation's STRATA values are read in their fixed layout, in which
// they find their stratum; a new stratum gets a node of its own packed
// size, so a long value does not make every stratum as long.
StratumNode* StrataCollector::stratum_of_observation() {
  if (!strata_) {
    if (single_ == nullptr && (single_ = new_node(0)) != nullptr && !allocate_stratum_vectors(ledger_, settings_, design_, data_, single_))
      out_of_memory_ = true;
    return single_;
  }
  char*& fixed = probe_.fixed;
  if (fixed == nullptr) {
    probe_.settings = settings_;
    fixed = arrays_.make<char>(static_cast<double>(settings_->strata_key_width) + settings_->strata_raw_width, "strata");
    probe_.key_lengths = arrays_.make<int32_t>(settings_->strata_var_count, "strata");
    packed_ = arrays_.make<char>(largest_packed_stratum_key(settings_), "strata");
    if (arrays_.failed()) {
      out_of_memory_ = true;
      return nullptr;
    }
  }
  const HostStatus status = copy_current_observation(data_->input_key_binding, fixed);
  check_host_call(status);
  // Observations without a stratum are skipped unless MISSING makes their
  // missing values a stratum of their own, or OUTPUT wants them scored.
  if (!settings_->strata_missing && settings_->output_mode == 0 && observation_strata_value_missing(settings_, fixed)) {
    ++skipped_;
    return nullptr;
  }
  set_interval_keys(settings_, fixed);
  measure_observation_keys(&probe_);
  TreeNode* found = find_tree_node(&root_, &probe_, settings_->strata_key_width, 0, &compare_observation_with_stratum);
  if (found != nullptr) return reinterpret_cast<StratumNode*>(found);
  const int32_t key_bytes = pack_stratum_key(settings_, fixed, packed_);
  StratumNode* holder = new_node(key_bytes);
  if (holder == nullptr) return nullptr;
  std::memcpy(holder->key_area(), packed_, static_cast<size_t>(key_bytes));
  TreeNode* inserted = ztrebld(&root_, &holder->links, settings_->strata_key_width, 0, &compare_stratum_keys);
  if (inserted != &holder->links) return reinterpret_cast<StratumNode*>(inserted);
  holder->appearance = strata_seen_++;
  set_interval_values(settings_, holder);
  if (!allocate_stratum_vectors(ledger_, settings_, design_, data_, holder)) out_of_memory_ = true;
  return holder;
}

void StrataCollector::chain_observation(StratumNode* node, double position) {
  if (cells_left_ == 0) {
    free_cells_ = static_cast<ObservationCell*>(
        pool_alloc(cells_, block_cells_ * static_cast<int32_t>(sizeof(ObservationCell)), kPoolPlain));
    if (free_cells_ == nullptr) {
      host_write_message(kCatalogueProcedure, kMessageGroupArrayRefused, "strata cells");
      raise_completion_code(ledger_, kCodeGroupMemory);
      out_of_memory_ = true;
      return;
    }
    cells_left_ = block_cells_;
  }
  ObservationCell* cell = free_cells_++;
  --cells_left_;
  cell->next = nullptr;
  cell->position = position;
  if (node->last_cell != nullptr)
    node->last_cell->next = cell;
  else
    node->first_cell = cell;
  node->last_cell = cell;
}

void StrataCollector::write_observation(StratumNode* node, double* record, GroupFileWriter& records) {
  const double time = record[data_->time_slot];
  ++node->obs_read;
  if (node->arrival_ordered) {
    if (!keeps_arrival_order(time, node->last_time))
      node->arrival_ordered = 0;
    else
      node->last_time = time;
  }
  if (!data_->observations_in_block) {
    records.write(record, data_->record_bytes);
    return;
  }
  const int64_t index = held_++;
  // A data set that gives more observations than it said ends the group
  // rather than a write past the block.
  if (index >= block_room_) {
    host_write_message(kCatalogueProcedure, kMessageGroupArrayRefused, "observation records");
    raise_completion_code(ledger_, kCodeGroupMemory);
    out_of_memory_ = true;
    return;
  }
  held_records_.append_made();
  data_->held_places[index] = descending_time_word(time);
  if (strata_) data_->held_strata[index] = static_cast<uint32_t>(node->appearance);
}

int32_t StrataCollector::finish() {
  data_->obs_read_total = read_;
  if (read_ == 0) {
    host_write_message(kCatalogueProcedure, kMessageNoObservations);
    raise_completion_code(ledger_, kCodeDataProblem);
    return kCodeDataProblem;
  }
  data_->obs_freq_total = freq_read_;
  data_->obs_skipped_strata = skipped_;
  if (skipped_ > 0) host_write_message(kCatalogueProcedure, kMessageMissingStrataSkipped, skipped_);
  if (!strata_) {
    data_->strata_list = single_;
    return 0;
  }
  if (root_ == nullptr) {
    host_write_message(kCatalogueProcedure, kMessageNoStratum);
    raise_completion_code(ledger_, kCodeDataProblem);
    return kCodeDataProblem;
  }
  void* list = root_;
  host_tree_to_list(&list);
  data_->strata_list = static_cast<StratumNode*>(list);
  return 0;
}

int32_t StrataCollector::run() {
  const UtilityHandle file = strata_ ? data_->raw_obs_file : data_->scratch_file;
  GroupFileWriter records(ledger_->work_pool, file, group_file_position(file));
  if (reads_in_ranges() && !take_ranged_read()) return kCodeGroupMemory;
  while (read_next()) {
    double* record = record_place();
    const HostStatus status = copy_current_observation(data_->input_binding, record);
    check_host_call(status);
    ++read_;
    record[0] = read_;
    count_frequency(record);
    if (has_class_levels_) find_class_levels(record);
    StratumNode* node = stratum_of_observation();
    // Records held in the block are found there, not through cells.
    if (node != nullptr && strata_ && !data_->observations_in_block) chain_observation(node, records.position());
    if (out_of_memory_) return kCodeGroupMemory;
    if (node != nullptr) write_observation(node, record, records);
    if (out_of_memory_) return kCodeGroupMemory;
  }
  records.finish();
  return finish();
}

}  // namespace

bool allocate_stratum_vectors(StepLedger* ledger, const StepSettings* settings, const DesignRoom* design, const PreparedData* data, StratumNode* node) {
  GroupArrays arrays(ledger);
  node->design_means = arrays.make<double>(data->param_count + settings->has_offset, "design_means");
  node->numeric_means =
      arrays.make<double>(design->model_design->continuous_count + settings->has_offset, "numeric_means");
  return !arrays.failed();
}

int32_t collect_strata(StepLedger* ledger, FitWorkers** workers, StepSettings* settings, DesignRoom* design,
                       PreparedData* data, HostPool* cell_pool) {
  StrataCollector collector(ledger, workers, settings, design, data, cell_pool);
  const int32_t code = collector.run();
  collector.finish_held_records();
  return code;
}
