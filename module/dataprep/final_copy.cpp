// Centring: a design value is stored minus its column's weighted mean in the
// stratum (a missing value stays missing), the OFFSET value minus its mean,
// and a WEIGHT value is multiplied by the stratum's rescaling factor (1
// unless the weights are normalised), so that FREQ x WEIGHT sums to the
// stratum's FREQ sum.
#include "dataprep/final_copy.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dataprep/group_file_blocks.h"
#include "dataprep/group_files.h"
#include "dataprep/observation_program.h"
#include "dataprep/pass_records.h"
#include "dataprep/preparation_messages.h"
#include "dataprep/risk_set_pass.h"
#include "frontend/ground/completion_code.h"
#include "frontend/ground/procedure_state.h"
#include "host/host_entries.h"
#include "host/pools.h"
#include "host/fit_workers.h"
#include "missing_values.h"
#include "numeric/record_kernels.h"

namespace {

constexpr double kEntryBytes = sizeof(TiedGroupEntry);
// Records a thread centres at a time in the record block, and the fewest
// records worth sharing among the fit's workers.
constexpr int32_t kCentringChunk = 4096;
constexpr int32_t kSharedCentringRecords = 4 * kCentringChunk;
// Records of a run that a thread centres into a buffer of its own (which
// its cache holds) before it writes them to their place.
constexpr int32_t kMovingPieceRecords = 1024;
// Checks of a flag before a waiting thread yields its processor.
constexpr int32_t kSpinsBeforeYield = 64;

// Copies `bytes` to `place` past the cache: the records written are read
// next by the fit, long after, so the lines need not be fetched first.
void copy_past_cache(char* place, const char* from, int64_t bytes) {
#if defined(__SSE2__)
  constexpr int64_t kStore = 16;
  const int64_t head = std::min<int64_t>(bytes, -reinterpret_cast<uintptr_t>(place) & (kStore - 1));
  std::memcpy(place, from, head);
  int64_t k = head;
  for (; k + kStore <= bytes; k += kStore)
    _mm_stream_pd(reinterpret_cast<double*>(place + k), _mm_loadu_pd(reinterpret_cast<const double*>(from + k)));
  std::memcpy(place + k, from + k, bytes - k);
  // The stores are seen by the other threads before what follows.
  _mm_sfence();
#else
  std::memcpy(place, from, bytes);
#endif
}

class FinalCopy;

// Part of a run of records that moves down as it is centred.
struct MovingPiece {
  const char* source;
  char* place;
  int32_t count;
  std::atomic<bool> read;  // its records are read: where they lay may be written
};

struct MovingJob {
  const FinalCopy* copy;
  MovingPiece* pieces;
  int32_t piece_count;
  char* buffers;           // one per thread, each kMovingPieceRecords records
  int32_t buffer_count;
  std::atomic<int32_t> next_piece;
  std::atomic<int32_t> next_buffer;
};

class FinalCopy {
 public:
  FinalCopy(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data, FitState* fit, StratumNode* node, int32_t mode);
  ~FinalCopy();
  bool ready() const { return work_ != nullptr; }

  void copy_records(const RecordRun* runs, int32_t run_count);
  // Centres the plain records the pass wrote into the record block, in
  // place, on the fit's workers: each record alone, so the threads give
  // what one does.
  void centre_in_block(char* block);
  void centre_chunk(char* block, int32_t chunk) const;
  // Centres the plain records the pass left in the record block in `runs`
  // as they move down to follow one another from `block` on, on the fit's
  // workers: a piece of a run is read and centred into the thread's buffer,
  // then written to its place once the pieces before whose records lay
  // there are read. Each record alone, so the threads give what one does.
  void centre_runs_in_block(char* block, const RecordRun* runs, int32_t run_count);
  // False when the piece was left unwritten: the step is ending.
  bool centre_moving_piece(MovingJob& job, int32_t piece, char* buffer, const SharedFitWork& share) const;
  // Centres the plain records the pass wrote at their place in
  // `risk_record_file`, a chunk at a time read and written back over itself.
  void centre_in_file();
  void write_blocks();
  void measure_groups();

 private:
  int64_t record_bytes(const RiskSetRecord& layout) const { return 8 * static_cast<int64_t>(layout.length); }
  void centre(const double* record, const double* design, double* out) const;
  void write_centred(const double* design, GroupFileWriter& out);
  int32_t write_block(const TiedGroupEntry& entry, int32_t* exit_count);
  const double* recomputed_row(double time);
  TiedGroupEntry read_entry(int32_t index);
  void write_entry(int32_t index, const TiedGroupEntry& entry);
  int64_t group_size(const RiskSetRecord& layout, const TiedGroupEntry& entry, int32_t previous, PassRecords& records);

  StepLedger* ledger_;
  StepSettings* settings_;
  DesignRoom* design_;
  PreparedData* data_;
  FitState* fit_;
  StratumNode* node_;
  int32_t mode_;
  RiskSetRecord in_;    // the records the pass wrote
  RiskSetRecord out_;   // a plain, centred record
  double* record_;      // the record read
  double* work_ = nullptr;
  double* out_record_ = nullptr;
  double* row_ = nullptr;
  double* values_ = nullptr;
};

FinalCopy::FinalCopy(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data, FitState* fit, StratumNode* node, int32_t mode)
    : ledger_(ledger), settings_(settings), design_(design), data_(data), fit_(fit), node_(node), mode_(mode), in_(pass_record_layout(settings, design, data, mode)),
      out_(risk_set_record_layout(settings, design, data, kLayoutPlain)), record_(data->observation_record) {
  const int32_t numeric_count = design->model_design->continuous_count;
  const int32_t doubles = out_.length + out_.value_count + numeric_count;
  work_ = static_cast<double*>(pool_alloc(ledger->work_pool, 8 * doubles, kPoolPlain));
  if (work_ == nullptr) return;
  out_record_ = work_;
  row_ = work_ + out_.length;
  values_ = row_ + out_.value_count;
}

FinalCopy::~FinalCopy() {
  if (work_ != nullptr) pool_free(ledger_->work_pool, work_);
}

// Makes `out` the record `record` (as the pass wrote it) with the design
// values `design`, centred. `out` may be `record` itself when the pass wrote
// plain records: each value is read before it is replaced.
void FinalCopy::centre(const double* record, const double* design, double* out) const {
  const double* means = node_->design_means;
  out[out_.status] = record[in_.status];
  if (out_.freq >= 0) out[out_.freq] = record[in_.freq];
  if (out_.weight >= 0) out[out_.weight] = record[in_.weight] * data_->weight_factor;
  if (out_.offset >= 0) out[out_.offset] = record[in_.offset] - means[out_.value_count];
  if (out_.random_level >= 0) out[out_.random_level] = record[in_.random_level];
  centre_values(design, means, out_.value_count, out + out_.values);
}

// Writes the record just read, with the design values `design`, centred.
void FinalCopy::write_centred(const double* design, GroupFileWriter& records) {
  centre(record_, design, out_record_);
  records.write(out_record_, record_bytes(out_));
}

struct CentringJob {
  const FinalCopy* copy;
  char* block;
  int32_t chunks;
  std::atomic<int32_t> next_chunk;
};

void FinalCopy::centre_chunk(char* block, int32_t chunk) const {
  const int32_t end = std::min(node_->record_count, (chunk + 1) * kCentringChunk);
  for (int32_t k = chunk * kCentringChunk; k < end; ++k) {
    auto* record = reinterpret_cast<double*>(block + k * record_bytes(out_));
    centre(record, record + in_.values, record);
  }
}

void FinalCopy::centre_in_block(char* block) {
  CentringJob job{this, block, (node_->record_count + kCentringChunk - 1) / kCentringChunk, {0}};
  auto centre_claimed = [](SharedFitWork& share) {
    auto& job = *static_cast<CentringJob*>(share.job);
    for (int32_t c; (c = job.next_chunk.fetch_add(1)) < job.chunks;) job.copy->centre_chunk(job.block, c);
  };
  if (node_->record_count < kSharedCentringRecords) {
    SharedFitWork alone{&job, {false}};
    centre_claimed(alone);
    return;
  }
  share_fit_work(&fit_->fit_workers, ledger_->step_pool, centre_claimed, &job, job.chunks - 1);
}

void FinalCopy::centre_runs_in_block(char* block, const RecordRun* runs, int32_t run_count) {
  const int64_t bytes = record_bytes(out_);
  int32_t piece_count = 0;
  for (int32_t r = 0; r < run_count; ++r) piece_count += (runs[r].count + kMovingPieceRecords - 1) / kMovingPieceRecords;
  const int32_t helpers =
      node_->record_count < kSharedCentringRecords
          ? 0
          : std::min(helpers_for_items(piece_count), fit_helper_count(&fit_->fit_workers, ledger_->step_pool));
  const int64_t buffer_bytes = kMovingPieceRecords * bytes;
  const double memory_bytes = static_cast<double>(piece_count) * sizeof(MovingPiece) +
                              static_cast<double>(helpers + 1) * static_cast<double>(buffer_bytes);
  void* memory = memory_bytes <= INT_MAX
                     ? pool_alloc(ledger_->work_pool, static_cast<int32_t>(memory_bytes), kPoolMayFail)
                     : nullptr;
  if (memory == nullptr) {
    // Without room for the pieces the runs move down one after another,
    // then are centred in place.
    char* place = block;
    for (int32_t r = 0; r < run_count; ++r) {
      std::memmove(place, runs[r].records, runs[r].count * bytes);
      place += runs[r].count * bytes;
    }
    centre_in_block(block);
    return;
  }
  auto* pieces = static_cast<MovingPiece*>(memory);
  char* place = block;
  int32_t piece = 0;
  for (int32_t r = 0; r < run_count; ++r) {
    for (int32_t first = 0; first < runs[r].count; first += kMovingPieceRecords) {
      const int32_t count = std::min(kMovingPieceRecords, runs[r].count - first);
      new (pieces + piece) MovingPiece{runs[r].records + first * bytes, place, count, {false}};
      // A record moves down, never beyond a record not read yet.
      assert(pieces[piece].place <= pieces[piece].source);
      place += count * bytes;
      ++piece;
    }
  }
  MovingJob job{this, pieces, piece_count, reinterpret_cast<char*>(pieces + piece_count), helpers + 1, {0}, {0}};
  auto centre_claimed = [](SharedFitWork& share) {
    auto& job = *static_cast<MovingJob*>(share.job);
    const int32_t buffer = job.next_buffer.fetch_add(1);
    assert(buffer < job.buffer_count);
    char* own = job.buffers + buffer * kMovingPieceRecords * job.copy->record_bytes(job.copy->out_);
    for (int32_t p; (p = job.next_piece.fetch_add(1)) < job.piece_count;)
      if (!job.copy->centre_moving_piece(job, p, own, share)) return;
  };
  if (helpers == 0) {
    SharedFitWork alone{&job, {false}};
    centre_claimed(alone);
  } else {
    share_fit_work(&fit_->fit_workers, ledger_->step_pool, centre_claimed, &job, helpers);
  }
  pool_free(ledger_->work_pool, memory);
}

bool FinalCopy::centre_moving_piece(MovingJob& job, int32_t index, char* buffer, const SharedFitWork& share) const {
  MovingPiece& piece = job.pieces[index];
  const int64_t bytes = record_bytes(out_);
  for (int32_t k = 0; k < piece.count; ++k) {
    const auto* record = reinterpret_cast<const double*>(piece.source + k * bytes);
    centre(record, record + in_.values, reinterpret_cast<double*>(buffer + k * bytes));
  }
  piece.read.store(true, std::memory_order_release);
  // The place may still hold records of the pieces before it: the sources
  // run up the block, so those are the pieces just before it whose records
  // end above the place.
  for (int32_t q = index - 1; q >= 0 && job.pieces[q].source + job.pieces[q].count * bytes > piece.place; --q) {
    for (int32_t spins = 0; !job.pieces[q].read.load(std::memory_order_acquire); ++spins) {
      if (share.was_abandoned()) return false;
      if (spins >= kSpinsBeforeYield) std::this_thread::yield();
    }
  }
  copy_past_cache(piece.place, buffer, piece.count * bytes);
  return true;
}

void FinalCopy::copy_records(const RecordRun* runs, int32_t run_count) {
  if (char* block = stratum_records_in_block(data_, node_)) {
    // The pass wrote plain records into the record block: centred in place,
    // or as they move to their places from the runs it left them in.
    if (run_count > 0)
      centre_runs_in_block(block, runs, run_count);
    else
      centre_in_block(block);
    return;
  }
  assert(run_count == 0);
  if (mode_ == 0 || mode_ == 1) {
    centre_in_file();
    return;
  }
  // Records that readers centre themselves: only the WEIGHT is rescaled.
  rewind_group_file(data_->scratch_file);
  seek_group_file(data_->risk_record_file, node_->record_offset);
  GroupFileReader in(ledger_->work_pool, data_->scratch_file, node_->record_count * record_bytes(in_));
  GroupFileWriter out(ledger_->work_pool, data_->risk_record_file, node_->record_offset);
  for (int32_t k = 0; k < node_->record_count; ++k) {
    in.read(record_, record_bytes(in_));
    record_[in_.weight] *= data_->weight_factor;
    out.write(record_, record_bytes(in_));
  }
  out.finish();
}

void FinalCopy::centre_in_file() {
  if (node_->record_count == 0) return;
  const int64_t bytes = record_bytes(out_);
  // A chunk of records at a time, or one in the record buffer when the
  // pool has no chunk.
  int64_t chunk = std::min<int64_t>(kCentringChunk, node_->record_count);
  auto* records = static_cast<char*>(pool_alloc(ledger_->work_pool, static_cast<int32_t>(chunk * bytes), kPoolMayFail));
  if (records == nullptr) chunk = 1;
  char* place = records != nullptr ? records : reinterpret_cast<char*>(record_);
  for (int64_t first = 0; first < node_->record_count; first += chunk) {
    const int64_t count = std::min<int64_t>(chunk, node_->record_count - first);
    const double offset = node_->record_offset + static_cast<double>(first * bytes);
    seek_group_file(data_->risk_record_file, offset);
    read_group_file(data_->risk_record_file, place, count * bytes);
    for (int64_t k = 0; k < count; ++k) {
      auto* record = reinterpret_cast<double*>(place + k * bytes);
      centre(record, record + in_.values, record);
    }
    seek_group_file(data_->risk_record_file, offset);
    write_group_file(data_->risk_record_file, place, count * bytes);
  }
  if (records != nullptr) pool_free(ledger_->work_pool, records);
}

// The design row of the record just read at `time`: the programming
// statements run with their time variable set to it, and the row is built
// from their values and the stored CLASS levels.
const double* FinalCopy::recomputed_row(double time) {
  compute_row_at_time(ledger_, settings_, design_, data_, record_ + in_.values, time, values_, row_);
  return row_;
}

// Writes the block of one tied group: its candidates are the stratum's
// first `record_number` records (every record with a time at or above the
// group's); returns the records written.
int32_t FinalCopy::write_block(const TiedGroupEntry& entry, int32_t* exit_count) {
  const bool entry_test = mode_ != 3;
  const bool recompute = mode_ == 3 || mode_ == 7;
  rewind_group_file(data_->scratch_file);
  GroupFileReader in(ledger_->work_pool, data_->scratch_file, entry.record_number * record_bytes(in_));
  GroupFileWriter out(ledger_->work_pool, data_->risk_record_file, group_file_position(data_->risk_record_file));
  int32_t written = 0;
  *exit_count = 0;
  for (int32_t k = 0; k < entry.record_number; ++k) {
    in.read(record_, record_bytes(in_));
    if (entry_test) {
      if (!(record_[in_.entry_time] < entry.time)) continue;
      if (record_[in_.exit_time] == entry.time) ++*exit_count;
    }
    write_centred(recompute ? recomputed_row(entry.time) : record_ + in_.values, out);
    ++written;
  }
  out.finish();
  return written;
}

TiedGroupEntry FinalCopy::read_entry(int32_t index) {
  TiedGroupEntry entry{};
  seek_group_file(data_->tied_group_file, node_->group_offset + index * kEntryBytes);
  read_group_file(data_->tied_group_file, &entry, sizeof entry);
  return entry;
}

void FinalCopy::write_entry(int32_t index, const TiedGroupEntry& entry) {
  seek_group_file(data_->tied_group_file, node_->group_offset + index * kEntryBytes);
  write_group_file(data_->tied_group_file, &entry, sizeof entry);
}

void FinalCopy::write_blocks() {
  int64_t total = 0;
  for (int32_t g = 0; g < node_->group_count; ++g) {
    TiedGroupEntry entry = read_entry(g);
    seek_group_file(data_->risk_record_file, node_->record_offset + 8.0 * out_.length * static_cast<double>(total));
    int32_t exit_count = 0;
    const int32_t written = write_block(entry, &exit_count);
    total += written;
    if (mode_ != 3) {
      entry.record_number = written;
      entry.exit_count = exit_count;
      write_entry(g, entry);
    }
  }
  node_->expanded_record_count = static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX));
}

// The size of one tied group: the events among the records it covers, or
// under DISCRETE their FREQ sum, truncated after each addition. The records
// covered depend on the layout: the next records after the previous group
// (plain, expanded), or the stratum's first records again (raw-value,
// timed), of which those after the previous closing record or those whose
// exit time is the group's time count. A block written out from entry
// times holds every record at risk, each with the status of its own exit:
// only its last exit_count records, which leave at the group's time, count.
int64_t FinalCopy::group_size(const RiskSetRecord& layout, const TiedGroupEntry& entry, int32_t previous,
                              PassRecords& records) {
  const bool discrete = settings_->ties == kTiesDiscrete;
  const bool rereads = layout.kind == kLayoutRawValue || layout.kind == kLayoutTimed;
  const bool expanded = layout.kind == kLayoutExpanded;
  if (rereads) records.seek(0);
  const int32_t first = rereads || mode_ == 3 ? 0 : previous;
  const int32_t read = expanded ? entry.record_number : entry.record_number - first;
  const bool entry_block = expanded && mode_ != 3;
  const int32_t counted_from = entry_block                ? entry.record_number - entry.exit_count
                               : mode_ == 2 || mode_ == 3 ? previous
                                                          : 0;
  int64_t size = 0;
  for (int32_t k = 0; k < read; ++k) {
    records.read(record_, record_bytes(layout));
    bool counted = k >= counted_from;
    if (layout.exit_time >= 0) counted = record_[layout.exit_time] == entry.time;
    if (!counted || std::abs(record_status(layout, record_)) != kRecordClosingEvent) continue;
    size = discrete ? static_cast<int64_t>(std::floor(static_cast<double>(size) + record_freq(layout, record_))) : size + 1;
  }
  return size;
}

void FinalCopy::measure_groups() {
  const RiskSetRecord layout = risk_set_record_layout(settings_, design_, data_);
  const bool discrete = settings_->ties == kTiesDiscrete;
  const char* block = stratum_records_in_block(data_, node_);
  PassRecords records = block != nullptr ? PassRecords(block) : PassRecords(data_->risk_record_file, node_->record_offset);
  records.seek(0);
  int32_t previous = 0;
  for (int32_t g = 0; g < node_->group_count; ++g) {
    TiedGroupEntry entry = read_entry(g);
    const int64_t size = group_size(layout, entry, previous, records);
    previous = entry.record_number;
    data_->max_tied_events = std::max(data_->max_tied_events, size);
    if (discrete) {
      entry.largest_group_size = static_cast<int32_t>(std::min<int64_t>(size, INT32_MAX));
      write_entry(g, entry);
    }
  }
  if (!discrete) return;
  // Each entry gets the largest size of itself and the groups after it.
  int32_t largest = 0;
  for (int32_t g = node_->group_count - 1; g >= 0; --g) {
    TiedGroupEntry entry = read_entry(g);
    largest = std::max(largest, entry.largest_group_size);
    entry.largest_group_size = largest;
    write_entry(g, entry);
  }
}

}  // namespace

bool make_final_records(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data, FitState* fit, StratumNode* node, int32_t mode, int32_t flags, const RecordRun* runs, int32_t run_count) {
  FinalCopy copy(ledger, settings, design, data, fit, node, mode);
  if (!copy.ready()) {
    host_write_message(kCatalogueProcedure, kMessageGroupArrayRefused, "final copy buffers");
    raise_completion_code(ledger, kCodeGroupMemory);
    return false;
  }
  const bool rescaled = settings->weight_normalize && settings->has_weight;
  if (mode == 0 || mode == 1 || (writes_final_records(mode) && rescaled))
    copy.copy_records(runs, run_count);
  else if (expanded_mode(mode))
    copy.write_blocks();
  if (flags >= kPassGroupSizes) copy.measure_groups();
  return true;
}
