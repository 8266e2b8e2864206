// Loading a data set: the header record first, then the body in stretches
// of whole records, which the reading threads take in turn, each reading
// its own stretch and parsing it into columns; the numbers of each parsed
// stretch are copied to their place in the columns as soon as the stretches
// before it are parsed. The blocks the stretches are read and parsed into
// are reused. The result and every message are those of reading the text
// from start to end in one piece: a stretch is cut only after a line feed
// outside quoted fields (guessed by each thread, and found in order by a
// second reading when a guess may be wrong), lines are counted per stretch
// and added up afterwards, and the first malformed stretch in text order
// gives the error.
#include "data/data_table.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <unordered_set>

#include "threads/task_queue.h"
#include "data/csv_chunk.h"
#include "data/csv_guessed_stretches.h"
#include "data/csv_reader.h"
#include "data/csv_shape_scan.h"
#include "data/csv_source.h"
#include "data/numeric_cell.h"
#include "data/numeric_column_join.h"
#include "data/regular_file.h"
#include "data/table_memory.h"
#include "host/speed_switches.h"
#include "memory/reused_blocks.h"
#include "memory/scratch_file.h"

namespace rt {
namespace {

// The most bytes of a paged table's values held in memory while its
// observations are read in order.
constexpr uint64_t kPagedWindowBytes = uint64_t{64} << 20;

// Variables whose missing values written as other programs write them are
// noted one by one; those of the others are counted in one more note.
constexpr size_t kNotedNotAvailableVariables = 10;

struct Header {
  std::vector<std::string> names;  // as written; none when the text has no records
  int64_t body_offset = 0;
  int64_t body_first_line = 1;
  CsvProblem problem;
  bool read_failed = false;
};

// The first record that is not a blank line. A record that reaches the end
// of what was read may go on beyond it, so the search is made again over
// twice as much until the record ends inside or the whole text was read.
Header read_header(const CsvSource& source, int64_t start, size_t stretch, ReusedBlocks<double>& blocks) {
  Header header;
  ReadBuffer buffer(blocks);
  for (size_t want = stretch;; want *= 2) {
    const size_t count = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(want), source.size() - start));
    const bool whole = start + static_cast<int64_t>(count) == source.size();
    std::string_view bytes;
    if (!source.read(start, count, buffer, &bytes)) {
      header.read_failed = true;
      return header;
    }
    CsvRecordParser parser(bytes);
    std::vector<std::string_view> fields;
    bool cut = false;
    while (parser.next(fields)) {
      if (!whole && parser.position() == bytes.size()) {
        cut = true;
        break;
      }
      if (is_blank_record(fields)) continue;
      header.names.assign(fields.begin(), fields.end());
      header.body_offset = start + static_cast<int64_t>(parser.position());
      header.body_first_line = parser.lines_passed() + 1;
      return header;
    }
    const bool stopped_inside = parser.problem() && parser.position() < bytes.size();
    if (whole || (!cut && stopped_inside)) {
      header.problem = parser.problem();
      return header;
    }
  }
}

// The bytes of the stretches a body is cut into: those of the settings,
// or fewer for a body too small to give each thread many stretches. Every
// stretch in flight holds a block of the text and a block of its numbers,
// and a small body would have all of its stretches in flight at once,
// each in memory touched for the first time; smaller stretches keep
// reusing the blocks of a few.
size_t stretch_bytes(const CsvLoadSettings& settings, int64_t body_bytes) {
  constexpr size_t kLeastStretchBytes = size_t{128} << 10;
  constexpr int64_t kStretchesPerThread = 16;
  const int64_t shared = body_bytes / (kStretchesPerThread * std::max(1, settings.threads));
  return std::min(settings.stretch_bytes, std::max(kLeastStretchBytes, static_cast<size_t>(shared)));
}

// The lines of a stretch of plain lines (count_plain_lines), or none.
std::optional<size_t> counted_plain_lines(std::string_view bytes) {
  size_t lines = 0;
  if (!count_plain_lines(bytes, &lines)) return std::nullopt;
  return lines;
}

// Cuts the body into stretches and parses them on the workers, which join
// their numbers to the columns as they come. Stops once a stretch turns out
// malformed: the error lies at or before it.
class BodyReader {
 public:
  BodyReader(const CsvSource& source, const Header& header, const CsvLoadSettings& settings,
             ReusedBlocks<double>& blocks)
      : source_(source),
        character_(header.names.size()),
        settings_(settings),
        blocks_(blocks),
        stretch_bytes_(stretch_bytes(settings, source.size() - header.body_offset)),
        numbers_(header.names.size(), source.size() - header.body_offset, header.body_first_line, settings.paged) {}

  // Each worker reads its own stretches, cut where it guesses (see
  // GuessedStretches); `cuts_held` is false when a guessed cut may lie
  // inside a quoted field, and what was read is then to be dropped.
  bool read_at_guessed_cuts(int64_t offset, bool* cuts_held);
  // This thread reads the text in order and cuts it at boundaries it finds;
  // the workers parse what it hands them.
  bool read_in_order(int64_t offset);
  bool fill_late_texts();
  std::vector<std::unique_ptr<CsvChunk>>& chunks() { return chunks_; }
  const CharacterColumns& character() const { return character_; }
  NumericColumnJoin& numbers() { return numbers_; }

 private:
  // Parses stretch `index`, a stretch of `plain_lines` plain lines when
  // counted so (count_plain_lines); then join() hands its numbers to the
  // columns.
  void parse(size_t index, CsvChunk& chunk, std::string_view bytes, std::optional<size_t> plain_lines);
  void join(size_t index, CsvChunk& chunk) { numbers_.add(index, chunk, character_); }

  const CsvSource& source_;
  CharacterColumns character_;
  const CsvLoadSettings& settings_;
  ReusedBlocks<double>& blocks_;
  size_t stretch_bytes_;
  std::vector<std::unique_ptr<CsvChunk>> chunks_;
  // The first stretch in text order found malformed: no later one need be
  // parsed.
  std::atomic<size_t> first_malformed_{SIZE_MAX};
  bool malformed_before(size_t index) const { return first_malformed_.load() < index; }
  NumericColumnJoin numbers_;
};

// A stretch of plain lines, counted before it is parsed, has its numbers
// go straight to their place in the columns when the stretches before it
// are counted too.
void BodyReader::parse(size_t index, CsvChunk& chunk, std::string_view bytes, std::optional<size_t> plain_lines) {
  if (plain_lines) {
    const NumericColumnJoin::PlaceAhead place = numbers_.place_ahead(index, *plain_lines, bytes.size(), character_);
    parse_chunk(bytes, character_, blocks_, chunk, place.room());
    assert(chunk.problem || static_cast<size_t>(chunk.records) == *plain_lines);
  } else {
    parse_chunk(bytes, character_, blocks_, chunk);
  }
  if (!chunk.problem) return;
  size_t first = first_malformed_.load();
  while (index < first && !first_malformed_.compare_exchange_weak(first, index)) {
  }
}

bool BodyReader::read_at_guessed_cuts(int64_t offset, bool* cuts_held) {
  const GuessedStretches stretches(source_, offset, source_.size(), stretch_bytes_);
  // Made before the threads start, so that none is moved while they run,
  // with room for their columns' parts: the heap grows here rather than
  // on the reading threads, where growing it would wait for the system's
  // mapping of pages ahead (map_rows_ahead).
  for (size_t k = 0; k < stretches.count(); ++k) {
    chunks_.push_back(std::make_unique<CsvChunk>());
    chunks_.back()->columns.reserve(character_.size());
  }
  std::atomic<bool> read_failed{false};
  std::atomic<bool> cut_in_quotes{false};
  // A stretch after one found malformed is skipped, and so is every stretch
  // once the reading is to be dropped; each stretch before the first
  // malformed one is parsed, in whatever order the threads end.
  const bool ran = run_tasks_in_order(stretches.count(), settings_.threads, [&](size_t k) {
    if (read_failed.load() || cut_in_quotes.load() || malformed_before(k)) return;
    CsvChunk& chunk = *chunks_[k];
    {
      ReadBuffer buffer(blocks_);  // given back to be read over once parsed
      std::string_view bytes;
      if (!stretches.read(k, buffer, &bytes, &chunk.offset)) {
        read_failed.store(true);
        return;
      }
      chunk.size = bytes.size();
      // A stretch of plain lines holds no quote.
      const std::optional<size_t> plain_lines = counted_plain_lines(bytes);
      if (!plain_lines && chunk.offset + static_cast<int64_t>(bytes.size()) < stretches.end() && has_odd_quotes(bytes)) {
        cut_in_quotes.store(true);
        return;
      }
      parse(k, chunk, bytes, plain_lines);
    }
    join(k, chunk);
  });
  // A stretch that could not be held in memory costs the whole load.
  if (!ran) throw std::bad_alloc();
  *cuts_held = !cut_in_quotes.load();
  return !read_failed.load();
}

// The queue that parses stretches while the calling thread reads on: at
// most two stretches per thread wait, so that reading a large file holds a
// bounded number of them in memory; with one thread each is parsed as it
// is read.
TaskQueue::Shape stretch_parsers(int threads) {
  const int helpers = threads > 1 ? threads : 0;
  return {.helpers = helpers, .most_waiting = 2 * static_cast<size_t>(std::max(helpers, 1))};
}

bool BodyReader::read_in_order(int64_t offset) {
  TaskQueue workers(stretch_parsers(settings_.threads));
  size_t want = stretch_bytes_;
  bool read_failed = false;
  while (offset < source_.size() && first_malformed_.load() == SIZE_MAX) {
    const size_t count = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(want), source_.size() - offset));
    auto buffer = std::make_shared<ReadBuffer>(blocks_);
    std::string_view bytes;
    if (!source_.read(offset, count, *buffer, &bytes)) {
      read_failed = true;
      break;
    }
    if (offset + static_cast<int64_t>(count) < source_.size()) {
      const size_t cut = last_record_boundary(bytes);
      if (cut == 0) {  // one record longer than the stretch
        want *= 2;
        continue;
      }
      bytes = bytes.substr(0, cut);
    }
    want = stretch_bytes_;
    chunks_.push_back(std::make_unique<CsvChunk>());
    CsvChunk* chunk = chunks_.back().get();
    const size_t index = chunks_.size() - 1;
    chunk->offset = offset;
    chunk->size = bytes.size();
    offset += static_cast<int64_t>(bytes.size());
    // The bytes go back to be read over once parsed; the numbers once joined.
    workers.add([this, chunk, index, bytes, buffer]() mutable {
      parse(index, *chunk, bytes, counted_plain_lines(bytes));
      buffer.reset();
      join(index, *chunk);
      return true;
    });
  }
  // The parsers' tasks cannot fail but by running out of memory.
  if (!workers.wait()) throw std::bad_alloc();
  return !read_failed;
}

// Stretches parsed before one of their columns turned character are read
// and parsed again for its texts, on threads started only when there are
// such stretches.
bool BodyReader::fill_late_texts() {
  const auto needs_texts = [this](const std::unique_ptr<CsvChunk>& chunk) {
    return chunk_needs_texts(*chunk, character_);
  };
  if (std::none_of(chunks_.begin(), chunks_.end(), needs_texts)) return true;
  TaskQueue workers(stretch_parsers(settings_.threads));
  // A read that fails is the file's failure; a task that fails otherwise
  // ran out of memory.
  std::atomic<bool> read_failed{false};
  for (const auto& owned : chunks_) {
    if (!needs_texts(owned)) continue;
    CsvChunk* chunk = owned.get();
    workers.add([this, chunk, &read_failed] {
      ReadBuffer buffer(blocks_);
      std::string_view bytes;
      if (!source_.read(chunk->offset, chunk->size, buffer, &bytes)) {
        read_failed.store(true);
        return true;
      }
      fill_chunk_texts(bytes, character_, *chunk);
      return true;
    });
  }
  if (!workers.wait()) throw std::bad_alloc();
  return !read_failed.load();
}

// Joins the stretches into the table's columns, checking each column's
// name and values in column order.
class TableAssembly {
 public:
  TableAssembly(const Header& header, BodyReader& body, NameRule rule, DataTableLoad* out)
      : header_(header), body_(body), rule_(rule), out_(out) {}
  void run();

 private:
  bool add_column(size_t c, const std::string& name);
  void take_numbers(size_t c, DataVariable& v);
  bool join_texts(size_t c, const std::string& name, DataVariable& v);
  int64_t not_available(size_t c) const;
  void note_not_available(const DataVariable& v, int64_t count);

  const Header& header_;
  BodyReader& body_;
  NameRule rule_;
  DataTableLoad* out_;
  std::vector<int64_t> first_lines_;
  int64_t records_ = 0;
  // Out-of-range cells: the first few are named one by one in the
  // warnings, the others counted in one more, so that a column of them
  // cannot flood the log.
  int64_t named_out_of_range_ = 0;
  int64_t out_of_range_ = 0;
  // Variables with cells read as missing values as other programs write
  // them: the first few are noted one by one, the others in one more note.
  int64_t noted_variables_ = 0;
  int64_t more_variables_ = 0;
  int64_t more_values_ = 0;
};

// "1 value", "2 values".
std::string count_of(int64_t count, const char* noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// What an invalid name is told: the rule VALIDVARNAME=ANY reads a name the
// stricter rules refuse for its characters, such as the dots of R's names.
std::string name_refusal(size_t c, const std::string& name, const std::string& why, NameRule rule) {
  std::string message = "column " + std::to_string(c + 1) + " name \"" + name.substr(0, 64) +
                        "\" is not a valid variable name: it " + why;
  if (rule == NameRule::kAny || !check_variable_name(name, NameRule::kAny).empty()) return message;
  std::string literal;
  for (const char ch : name) literal += ch == '\'' ? "''" : std::string(1, ch);
  return message + "; under OPTIONS VALIDVARNAME=ANY; the data set is read and the statements name the variable '" +
         literal + "'n, or the column can be renamed";
}

void TableAssembly::run() {
  int64_t line = header_.body_first_line;
  for (const auto& chunk : body_.chunks()) {
    first_lines_.push_back(line);
    line += chunk->lines;
    records_ += chunk->records;
  }
  // Names already taken, upper-cased (names match ignoring case): a header
  // of many thousand columns is checked in time that grows with its width.
  std::unordered_set<std::string> taken;
  for (size_t c = 0; c < header_.names.size(); ++c) {
    std::string name(trim_blanks(header_.names[c]));
    if (name.empty()) {
      name = "V" + std::to_string(c + 1);
      out_->notes.push_back("column " + std::to_string(c + 1) + " has no name in the header; it is read as the variable " + name);
    }
    const std::string why = check_variable_name(name, rule_);
    if (!why.empty()) {
      out_->error = name_refusal(c, name, why, rule_);
      return;
    }
    if (!taken.insert(upper_case(name)).second) {
      out_->error = "column " + std::to_string(c + 1) + " repeats the variable name " + name;
      return;
    }
    if (!add_column(c, name)) return;
  }
  if (more_variables_ > 0)
    out_->notes.push_back(count_of(more_values_, "more value") + " of " + count_of(more_variables_, "more variable") +
                          ", empty or written NA or NaN, are read as missing values");
  if (out_of_range_ > static_cast<int64_t>(kNamedOutOfRangeCells))
    out_->warnings.push_back(std::to_string(out_of_range_ - static_cast<int64_t>(kNamedOutOfRangeCells)) +
                             " more values that are not finite numbers are read as missing values");
  out_->table.observation_count = records_;
}

bool TableAssembly::add_column(size_t c, const std::string& name) {
  DataVariable v;
  v.name = rule_ == NameRule::kUpcase ? upper_case(name) : name;
  const int64_t not_available_cells = not_available(c);  // before the texts are joined
  if (body_.character().is_character(c)) {
    body_.numbers().drop_numbers(c);  // joined before the column turned character
    if (!join_texts(c, name, v)) return false;
  } else {
    take_numbers(c, v);
  }
  note_not_available(v, not_available_cells);
  out_->table.variables.push_back(std::move(v));
  return true;
}

int64_t TableAssembly::not_available(size_t c) const {
  int64_t count = 0;
  for (const auto& chunk : body_.chunks()) count += chunk->columns[c].not_available;
  return count;
}

void TableAssembly::note_not_available(const DataVariable& v, int64_t count) {
  if (count == 0) return;
  if (noted_variables_ == static_cast<int64_t>(kNotedNotAvailableVariables)) {
    ++more_variables_;
    more_values_ += count;
    return;
  }
  ++noted_variables_;
  const char* written = v.type == kVariableNumeric ? "empty or written NA or NaN" : "written NA or NaN";
  out_->notes.push_back(count_of(count, "value") + " of " + v.name + ", " + written + ", " +
                        (count == 1 ? "is read as a missing value" : "are read as missing values"));
}

void TableAssembly::take_numbers(size_t c, DataVariable& v) {
  v.type = kVariableNumeric;
  v.length = 8;
  v.format = default_numeric_format();
  NumericColumnJoin& numbers = body_.numbers();
  v.numbers = numbers.take_numbers(c);
  for (const OutOfRangeCell& cell : numbers.out_of_range(c)) {
    if (named_out_of_range_ == static_cast<int64_t>(kNamedOutOfRangeCells)) break;
    ++named_out_of_range_;
    const char* why = names_infinity(cell.text) ? " is not a finite number" : " is beyond the range of a number";
    out_->warnings.push_back("line " + std::to_string(cell.line) + ": the value " + cell.text + " of " + v.name + why +
                             "; it is read as a missing value");
  }
  out_of_range_ += numbers.out_of_range_count(c);
}

bool TableAssembly::join_texts(size_t c, const std::string& name, DataVariable& v) {
  const auto& chunks = body_.chunks();
  for (size_t k = 0; k < chunks.size(); ++k) {
    const int64_t line = chunks[k]->columns[c].first_long_line;
    if (line == 0) continue;
    out_->error = "line " + std::to_string(line + first_lines_[k] - 1) + ": a value of " + name + " is longer than " +
                  std::to_string(kMaxCharacterLength) + " characters";
    return false;
  }
  v.type = kVariableCharacter;
  size_t bytes = 0;
  for (const auto& chunk : chunks) bytes += chunk->columns[c].texts.byte_count();
  v.texts.reserve(static_cast<size_t>(records_), bytes);
  size_t longest = 1;
  for (const auto& chunk : chunks) {
    ColumnPart& part = chunk->columns[c];
    longest = std::max(longest, part.texts.longest());
    v.texts.append(part.texts);
    part = ColumnPart{};
  }
  v.length = static_cast<int>(std::min<size_t>(longest, kMaxCharacterLength));
  v.format = default_character_format(v.length);
  return true;
}

// Reads the body at guessed cuts, and again in order when a cut may lie
// inside a quoted field; false when the text cannot be read.
bool read_body(const CsvSource& source, const Header& header, const CsvLoadSettings& settings,
               ReusedBlocks<double>& blocks, std::unique_ptr<BodyReader>& body) {
  body = std::make_unique<BodyReader>(source, header, settings, blocks);
  bool cuts_held = true;
  if (!body->read_at_guessed_cuts(header.body_offset, &cuts_held)) return false;
  if (cuts_held) return true;
  body.reset();  // its memory goes before the second reading takes its own
  body = std::make_unique<BodyReader>(source, header, settings, blocks);
  return body->read_in_order(header.body_offset);
}

// Reads the text of `source`; false when it cannot be read.
bool load_from(const CsvSource& source, const CsvLoadSettings& settings, DataTableLoad* out) {
  // Outlives the readers, whose stretches hold its blocks.
  ReusedBlocks<double> blocks;
  int64_t start = 0;
  {
    ReadBuffer buffer(blocks);
    std::string_view head;
    if (!source.read(0, static_cast<size_t>(std::min<int64_t>(3, source.size())), buffer, &head)) return false;
    start = static_cast<int64_t>(head.size() - without_byte_order_mark(head).size());
  }
  const Header header = read_header(source, start, settings.stretch_bytes, blocks);
  if (header.read_failed) return false;
  if (header.problem) {
    out->error = header.problem.message();
    return true;
  }
  if (header.names.empty()) {
    out->error = "has no header row of variable names";
    return true;
  }
  std::unique_ptr<BodyReader> body_reader;
  if (!read_body(source, header, settings, blocks, body_reader)) return false;
  BodyReader& body = *body_reader;
  int64_t line = header.body_first_line;
  for (const auto& chunk : body.chunks()) {
    if (chunk->problem) {
      out->error = chunk->problem.message(line);
      return true;
    }
    line += chunk->lines;
  }
  if (!body.fill_late_texts()) return false;
  TableAssembly(header, body, settings.rule, out).run();
  if (settings.paged != nullptr) out->table.paged_values = body.numbers().block();
  return true;
}

// Reads the text and then hands back to the system the memory the
// stretches took: freed on the worker threads while the load went on, it
// would otherwise stay with the process, unused, for the rest of the run.
// A load that ran out of memory gives back all it took, whatever the speed
// switches, before the exception goes on: the next step needs it.
bool load_and_release(const CsvSource& source, const CsvLoadSettings& settings, DataTableLoad* out) {
  try {
    const bool read = load_from(source, settings, out);
    if (speed_trick_on(SpeedTrick::kTrimAfterLoad)) malloc_trim(0);
    return read;
  } catch (const std::bad_alloc&) {
    *out = DataTableLoad{};
    malloc_trim(0);
    throw;
  }
}

// A text whose table cannot be held names its first malformed line
// instead, when it has one: that line is the cause to mend first, and may
// be what took the memory (a quote left open makes the rest of the text
// one field).
bool load_or_name_malformed_line(const CsvSource& source, const CsvLoadSettings& settings, DataTableLoad* out) {
  try {
    return load_and_release(source, settings, out);
  } catch (const std::bad_alloc&) {
    const CsvProblem problem = first_malformed_line(source);
    if (!problem) throw;
    *out = DataTableLoad{};
    out->error = problem.message();
    return true;
  }
}

}  // namespace

DataTableLoad load_data_table(std::string_view csv_text, const CsvLoadSettings& settings) {
  DataTableLoad out;
  try {
    // A text in memory is always read: only its table can fail.
    static_cast<void>(load_or_name_malformed_line(TextSource(csv_text), settings, &out));
  } catch (const std::bad_alloc&) {
    out = DataTableLoad{};
    out.error = "cannot be held in memory";
  }
  return out;
}

bool load_data_table_file(const std::string& path, const CsvLoadSettings& settings, DataTableLoad* load) {
  *load = DataTableLoad{};
  const uint64_t largest = settings.largest_file_bytes > 0 ? settings.largest_file_bytes : UINT64_MAX;
  const OpenedFile file =
      open_regular_file(path, largest, "it is larger than the " + std::to_string(largest) + " bytes of memory it could be read into");
  if (!file.error.empty()) {
    load->error = file.error;
    return false;
  }
  const FileSource source(file.descriptor, file.size);
  const TableEstimate estimate = estimate_table(file.descriptor, file.size);
  const std::string beyond = table_beyond_memory(estimate, settings.largest_table_bytes);
  CsvLoadSettings used = settings;
  PagedColumns paged{scratch_folder(), std::string()};
  if (!beyond.empty()) {
    // Its values go to a work file, which the scratch folder must have
    // room for before anything is read.
    double room = 0;
    if (!scratch_room(&room, &load->error)) return false;
    if (estimate.bytes > room) {
      load->scratch_needed = estimate.bytes;
      load->scratch_free = room;
      load->scratch_folder = paged.folder;
      load->error = "its values would need about " + std::to_string(static_cast<int64_t>(estimate.bytes)) +
                    " bytes of scratch space in " + paged.folder + ", which has room for " +
                    std::to_string(static_cast<int64_t>(room)) + " bytes";
      return false;
    }
    used.paged = &paged;
  }
  bool read = false;
  try {
    read = load_or_name_malformed_line(source, used, load);
  } catch (const std::bad_alloc&) {
    if (paged.failure.empty()) throw;
    *load = DataTableLoad{};
    load->error = paged.failure;
    return false;
  }
  if (read && load->error.empty() && used.paged != nullptr) {
    // The observations of a window's bytes of values (no more than the
    // budget) are read between two hand-backs of the block's memory.
    const uint64_t budget = settings.largest_table_bytes > 0 ? settings.largest_table_bytes
                                                             : static_cast<uint64_t>(data_set_memory_share());
    const double row_bytes = 8.0 * static_cast<double>(std::max<size_t>(1, load->table.variables.size()));
    load->table.paged_window =
        std::max<int64_t>(1, static_cast<int64_t>(static_cast<double>(std::min(budget, kPagedWindowBytes)) / row_bytes));
    load->notes.push_back(beyond + "; its values are read into a work file in " + paged.folder +
                          " and held in memory a part at a time");
  }
  load->file = file.identity;
  return read;
}

int DataTable::find(std::string_view name) const {
  for (size_t i = 0; i < variables.size(); ++i)
    if (names_equal(variables[i].name, name)) return static_cast<int>(i);
  return -1;
}

}  // namespace rt
