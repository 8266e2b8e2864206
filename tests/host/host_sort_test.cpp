// Sorting records through the host: key kinds and orders, the host's order
// of missing values, stability, the output file, and the callbacks that a
// sort wraps and must release.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

#include "host/callback_services.h"
#include "threads/kept_threads.h"
#include "host/host_entries.h"
#include "host/host_sort.h"
#include "memory/utility_files.h"
#include "sort/record_sort.h"
#include "sort/records_in_place.h"
#include "host/system_options.h"
#include "support/module_host.h"
#include "support/sanitizer_build.h"

namespace {

struct Record {
  double key;
  int64_t sequence;
};

double missing(int kind) { return std::bit_cast<double>(0xFFFF000000000000ull | (uint64_t(kind) << 40)); }
uint64_t bits(double value) { return std::bit_cast<uint64_t>(value); }

class HostSortTest : public ModuleHostTest {
 protected:
  // Writes the records to a new utility file and fills a request the way
  // the module's callers do: default record routines, the source, the keys.
  template <class R>
  void prepare(const std::vector<R>& records, std::vector<SortKey> keys) {
    ASSERT_EQ(host_utility_open(&input_, nullptr), 0);
    ASSERT_EQ(host_utility_write(input_, records.data(), int64_t(records.size() * sizeof(R))), 0);
    source_ = SortSource{input_, int32_t(sizeof(R)), int64_t(records.size()), nullptr};
    keys_ = std::move(keys);
    request_ = SortRequest{};
    request_.record_routine_a = reinterpret_cast<void*>(&host_sort_file_hook_a);
    request_.record_routine_b = reinterpret_cast<void*>(&host_sort_file_hook_b);
    request_.source = &source_;
    request_.key_count = int64_t(keys_.size());
    request_.keys = keys_.data();
    request_.hooks[0] = reinterpret_cast<void*>(&host_sort_file_hook_c);
    request_.hooks[1] = reinterpret_cast<void*>(&host_sort_file_hook_d);
    request_.hooks[2] = reinterpret_cast<void*>(&host_sort_file_hook_e);
  }

  template <class R>
  std::vector<R> read_output(size_t count) {
    std::vector<R> out(count);
    EXPECT_EQ(host_utility_seek(request_.output, 0.0), 0);
    EXPECT_EQ(host_utility_read(request_.output, out.data(), int64_t(count * sizeof(R))), 0);
    return out;
  }

  // Sorts `records` by their double key in the given order and returns the
  // input positions in output order.
  std::vector<int64_t> sort_by_double(const std::vector<double>& key_values, int16_t order) {
    std::vector<Record> records;
    for (size_t i = 0; i < key_values.size(); ++i) records.push_back({key_values[i], int64_t(i)});
    std::vector<int64_t> positions;
    run_step([&] {
      prepare(records, {{0, 8, kSortKeyDouble, order, 0}});
      EXPECT_EQ(run_host_sort(&request_), 0);
      for (const Record& r : read_output<Record>(records.size())) positions.push_back(r.sequence);
    });
    return positions;
  }

  UtilityHandle input_ = nullptr;
  SortSource source_{};
  std::vector<SortKey> keys_;
  SortRequest request_{};
};

TEST_F(HostSortTest, MissingValuesComeFirstSpecialKindsLeadingAndKindC1SortsAsNonMissing) {
  const double inf = std::numeric_limits<double>::infinity();
  // Ascending: 0xD2, 0xD1, then by 193 - kind (0xBE rank 3, 0xA5 rank 28,
  // infinities and plain NaNs kind 0 rank 193), then kind 0xC1, then numbers.
  const std::vector<double> keys = {2.5,           missing(0xA5), -1e300, missing(0xC1), inf,
                                    missing(0xD1), 0.0,           missing(0xBE), missing(0xD2)};
  const std::vector<int64_t> ascending = {8, 5, 7, 1, 4, 3, 2, 6, 0};
  EXPECT_EQ(sort_by_double(keys, kSortAscending), ascending);
  std::vector<int64_t> descending(ascending.rbegin(), ascending.rend());
  EXPECT_EQ(sort_by_double(keys, kSortDescending), descending);
}

TEST_F(HostSortTest, EqualKeysKeepTheirInputOrderInBothDirections) {
  const std::vector<double> keys = {3, 1, 3, missing(0xD1), 1, 3, missing(0xD1)};
  EXPECT_EQ(sort_by_double(keys, kSortAscending), (std::vector<int64_t>{3, 6, 1, 4, 0, 2, 5}));
  EXPECT_EQ(sort_by_double(keys, kSortDescending), (std::vector<int64_t>{0, 2, 5, 1, 4, 3, 6}));
  // 0 and -0 are equal keys; the smallest negative number comes before both.
  EXPECT_EQ(sort_by_double({0.0, -0.0, -1e-300, 0.0}, kSortAscending), (std::vector<int64_t>{2, 0, 1, 3}));
}

TEST_F(HostSortTest, ByteKeysCompareUnsignedAndLaterKeysBreakTies) {
  struct Row {
    char text[4];
    double time;
  };
  std::vector<Row> rows = {{"b  ", 1}, {"a\xff ", 2}, {"ab ", 3}, {"b  ", 5}, {"a  ", 4}};
  std::vector<Row> sorted;
  run_step([&] {
    // Text ascending, then time descending.
    prepare(rows, {{0, 3, kSortKeyBytes, kSortAscending, 0}, {8, 8, kSortKeyDouble, kSortDescending, 0}});
    ASSERT_EQ(run_host_sort(&request_), 0);
    sorted = read_output<Row>(rows.size());
  });
  std::vector<double> times;
  for (const Row& r : sorted) times.push_back(r.time);
  EXPECT_EQ(times, (std::vector<double>{4, 3, 2, 5, 1}));
}

TEST_F(HostSortTest, EveryWrappedCallbackIsReleasedOnceWhateverTheStatus) {
  const rt::CallbackRegistry& callbacks = host_.callbacks();
  std::vector<Record> records = {{2, 0}, {1, 1}};
  run_step([&] {
    // Trampoline, routine b, and the three default routines c, d, e.
    prepare(records, {{0, 8, kSortKeyDouble, kSortAscending, 0}});
    EXPECT_EQ(run_host_sort(&request_), 0);
    EXPECT_EQ(callbacks.wraps(), 5);
    EXPECT_EQ(callbacks.outstanding(), 0);
    for (void* word : request_.wrapped) EXPECT_EQ(word, nullptr);

    // Without routine b, one wrap fewer.
    EXPECT_GE(host_utility_close(request_.output), 0);
    prepare(records, {{0, 8, kSortKeyDouble, kSortAscending, 0}});
    request_.record_routine_b = nullptr;
    EXPECT_EQ(run_host_sort(&request_), 0);
    EXPECT_EQ(request_.wrapped_routine_b, nullptr);
    EXPECT_EQ(callbacks.wraps(), 9);
    EXPECT_EQ(callbacks.outstanding(), 0);

    // A refused sort (a double key of 4 bytes) releases as many.
    EXPECT_GE(host_utility_close(request_.output), 0);
    prepare(records, {{0, 4, kSortKeyDouble, kSortAscending, 0}});
    EXPECT_LT(run_host_sort(&request_), 0);
    EXPECT_EQ(callbacks.wraps(), 14);
    EXPECT_EQ(callbacks.outstanding(), 0);
  });
  EXPECT_EQ(callbacks.releases(), callbacks.wraps());
  EXPECT_EQ(callbacks.unmatched_releases(), 0);
}

// A caller's own first record routine runs first, with the request from its
// record-source word on, and may fill the source itself.
SortRequest* seen_request_tail = nullptr;
HostStatus fill_source(void* request_tail, int64_t, int64_t, int64_t) {
  seen_request_tail = static_cast<SortRequest*>(request_tail);
  const SortSource* source = *static_cast<SortSource**>(request_tail);
  const Record records[] = {{9, 0}, {7, 1}};
  EXPECT_GE(host_utility_write(source->input, records, sizeof records), 0);
  return 0;
}

TEST_F(HostSortTest, CallersFirstRoutinePreparesTheSource) {
  std::vector<Record> none;
  std::vector<Record> sorted;
  run_step([&] {
    prepare(none, {{0, 8, kSortKeyDouble, kSortAscending, 0}});
    source_.record_count = 2;
    request_.record_routine_a = reinterpret_cast<void*>(&fill_source);
    ASSERT_EQ(run_host_sort(&request_), 0);
    sorted = read_output<Record>(2);
  });
  EXPECT_EQ(static_cast<void*>(seen_request_tail), static_cast<void*>(&request_.source));
  EXPECT_EQ(sorted[0].key, 7);
  EXPECT_EQ(sorted[1].key, 9);
}

TEST_F(HostSortTest, OutputIsCreatedWhenNoneIsGivenElseWrittenAtItsPosition) {
  std::vector<Record> records = {{2, 0}, {1, 1}};
  run_step([&] {
    prepare(records, {{0, 8, kSortKeyDouble, kSortAscending, 0}});
    ASSERT_EQ(run_host_sort(&request_), 0);
    ASSERT_NE(request_.output, nullptr);
    double position = -1;
    EXPECT_GE(host_utility_position(request_.output, &position), 0);
    EXPECT_EQ(position, 0.0);  // a created output is left rewound
    Record first{};
    EXPECT_EQ(host_utility_read(request_.output, &first, sizeof first), 0);
    EXPECT_EQ(first.sequence, 1);
    EXPECT_EQ(host_utility_close(request_.output), 0);

    // A supplied output keeps what lies before its position.
    UtilityHandle output = nullptr;
    EXPECT_GE(host_utility_open(&output, nullptr), 0);
    const Record lead{-5, 99};
    EXPECT_GE(host_utility_write(output, &lead, sizeof lead), 0);
    prepare(records, {{0, 8, kSortKeyDouble, kSortAscending, 0}});
    request_.output = output;
    ASSERT_EQ(run_host_sort(&request_), 0);
    EXPECT_EQ(request_.output, output);
    EXPECT_GE(host_utility_position(output, &position), 0);
    EXPECT_EQ(position, 48.0);
    const std::vector<Record> all = read_output<Record>(3);
    EXPECT_EQ(all[0].sequence, 99);
    EXPECT_EQ(all[1].sequence, 1);
    EXPECT_EQ(all[2].sequence, 0);
  });
}

TEST_F(HostSortTest, TheOutputKeepsItsRecordsBeyondTheSortedOnesAndMustHaveRoomForThem) {
  std::vector<Record> records = {{2, 0}, {1, 1}};
  run_step([&] {
    // Sorted over the start of an output of 20,000 records (more than the
    // file keeps in memory): the others stay.
    UtilityHandle output = nullptr;
    ASSERT_EQ(host_utility_open(&output, nullptr), 0);
    std::vector<Record> held;
    for (int64_t i = 0; i < 20000; ++i) held.push_back({-1, 100 + i});
    ASSERT_EQ(host_utility_write(output, held.data(), int64_t(held.size() * sizeof(Record))), 0);
    ASSERT_EQ(host_utility_seek(output, 0.0), 0);
    prepare(records, {{0, 8, kSortKeyDouble, kSortAscending, 0}});
    request_.output = output;
    ASSERT_EQ(run_host_sort(&request_), 0);
    const std::vector<Record> all = read_output<Record>(held.size());
    EXPECT_EQ(all[0].sequence, 1);
    EXPECT_EQ(all[1].sequence, 0);
    for (size_t i = 2; i < held.size(); ++i) ASSERT_EQ(all[i].sequence, held[i].sequence) << i;

    // An output position without room for the records before the largest
    // offset fails the sort.
    ASSERT_EQ(host_utility_seek(output, std::ldexp(1.0, 53) - 16), 0);
    prepare(records, {{0, 8, kSortKeyDouble, kSortAscending, 0}});
    request_.output = output;
    EXPECT_LT(run_host_sort(&request_), 0);
  });
}

TEST_F(HostSortTest, ACountBeyondTheSourceDataFails) {
  // Read on one thread, and in stretches on several, where only the last
  // stretch runs past the data.
  host_.options().apply_statement("options threads cpucount=3");
  for (const size_t count : {size_t{2}, size_t{1000000}}) {
    std::vector<Record> records(count, Record{1, 0});
    run_step([&] {
      prepare(records, {{0, 8, kSortKeyDouble, kSortAscending, 0}});
      source_.record_count = int64_t(count) + 1;
      EXPECT_LT(run_host_sort(&request_), 0) << count;
    });
  }
}

// Independent of the runtime: the place of a key in ascending order.
std::tuple<int, int, double> place(double v) {
  const uint64_t b = bits(v);
  if (((b >> 52) & 0x7ff) != 0x7ff) return {2, 0, v};
  const int kind = int((b >> 40) & 0xff);
  if (kind == 0xC1) return {1, 0, 0};
  return {0, kind == 0xD2 ? 1 : kind == 0xD1 ? 2 : 193 - kind, 0};
}

TEST_F(HostSortTest, LargeInputsSortedInMergedRunsEqualAStableSort) {
  // Runs of 7 records force the merge of many runs, with ties across runs.
  const int64_t previous = rt::set_sort_memory_budget(7 * sizeof(Record));
  std::mt19937 random(12345);
  std::vector<Record> records;
  const double special[] = {missing(0xD1), missing(0xD2), missing(0xB0), missing(0xC1)};
  for (int64_t i = 0; i < 3000; ++i) {
    const unsigned draw = random() % 60;
    records.push_back({draw < 4 ? special[draw] : double(draw % 23) - 11.0, i});
  }
  std::vector<Record> expected = records;
  std::stable_sort(expected.begin(), expected.end(),
                   [](const Record& a, const Record& b) { return place(a.key) > place(b.key); });
  std::vector<Record> sorted;
  run_step([&] {
    prepare(records, {{0, 8, kSortKeyDouble, kSortDescending, 0}});
    ASSERT_EQ(run_host_sort(&request_), 0);
    sorted = read_output<Record>(records.size());
  });
  rt::set_sort_memory_budget(previous);
  ASSERT_EQ(sorted.size(), expected.size());
  for (size_t i = 0; i < sorted.size(); ++i) EXPECT_EQ(sorted[i].sequence, expected[i].sequence) << i;
}

// Records wider than their key words, so that the output is gathered in
// several slices: a sequence number, a time, a text and padding. 300,000
// of them (19.2 MB) are more than any block of the sort holds and than a
// new output takes in memory; 20,000 a new output takes in memory.
struct WideRow {
  double sequence;
  double time;
  char text[8];
  double padding[5];
};

TEST_F(HostSortTest, ASortIntoItsOwnInputFileReadsEveryRecordBeforeWritingOne) {
  // Gathered into another file, the 8,000 records (512,000 bytes) would come
  // in slices of 2,000: written over its own input, a later slice would
  // read records already overwritten. Within the budget the sort holds the
  // whole input (with the utility files in their files; in memory it moves
  // the records within the stream's pieces); beyond it, it goes through
  // merged runs.
  for (const auto& [budget, stream_budget] : {std::pair<int64_t, int64_t>{600000, 0}, {600000, int64_t{1} << 30},
                                             {100000, int64_t{1} << 30}}) {
    const int64_t previous = rt::set_sort_memory_budget(budget);
    const int64_t previous_streams = host_.utility_files().memory().set_budget(stream_budget);
    std::vector<WideRow> rows;
    for (int64_t i = 0; i < 8000; ++i) rows.push_back({double(i), double((i * 37) % 8000), "", {}});
    std::vector<WideRow> sorted;
    run_step([&] {
      prepare(rows, {{8, 8, kSortKeyDouble, kSortDescending, 0}});
      ASSERT_EQ(host_utility_seek(input_, 0.0), 0);
      request_.output = input_;
      ASSERT_EQ(run_host_sort(&request_), 0);
      sorted = read_output<WideRow>(rows.size());
    });
    rt::set_sort_memory_budget(previous);
    host_.utility_files().memory().set_budget(previous_streams);
    for (size_t i = 0; i < sorted.size(); ++i)
      ASSERT_EQ(sorted[i].time, double(7999 - int(i))) << budget << " " << stream_budget << " " << i;
  }
}

// Records of 72 bytes, which fall across the 4 MiB pieces of a stream's
// memory: a sequence number, a time and a tail that moves with them.
struct OddRow {
  double sequence;
  double time;
  double tail[7];
};

TEST_F(HostSortTest, ASortIntoItsOwnInputInMemoryPutsEveryRecordAtItsRankOnAnyThreadCount) {
  // 150,000 records (10.8 MB, three pieces) sorted into their own stream
  // by time descending, then sequence, as the records of a stratum are.
  // The times make permutations of every kind of cycle: long ones with
  // ties (random times), cycles of two (times ascending), the many cycles
  // of a transposed 300 x 500 table, and one cycle of 6,000 places of
  // which none cuts it, the rest in place.
  constexpr int64_t kRows = 150000;
  auto from_ranks = [](const std::vector<int64_t>& rank) {
    std::vector<double> times;
    for (const int64_t r : rank) times.push_back(double(kRows - r));
    return times;
  };
  std::mt19937 random(8642);
  std::vector<double> random_times, ascending;
  std::vector<int64_t> transposed, one_cycle(kRows);
  for (int64_t i = 0; i < kRows; ++i) {
    random_times.push_back(double(random() % 301));
    ascending.push_back(double(i));
    transposed.push_back((i % 500) * 300 + i / 500);
    one_cycle[size_t(i)] = i;
  }
  std::vector<int64_t> uncut;
  for (int64_t i = 0; int64_t(uncut.size()) < 6000; ++i)
    if (!rt::place_cuts_its_cycle(uint64_t(i))) uncut.push_back(i);
  for (size_t k = 0; k < uncut.size(); ++k) one_cycle[size_t(uncut[k])] = uncut[(k + 1) % uncut.size()];
  const std::vector<std::pair<const char*, std::vector<double>>> cases = {
      {"random times", random_times},
      {"ascending times", ascending},
      {"a transposed table", from_ranks(transposed)},
      {"one long cycle without a cut", from_ranks(one_cycle)}};
  for (const auto& [name, times] : cases) {
    std::vector<OddRow> rows(size_t{kRows});
    for (int64_t i = 0; i < kRows; ++i) {
      rows[size_t(i)] = OddRow{double(i), times[size_t(i)], {}};
      rows[size_t(i)].tail[6] = -double(i);
    }
    std::vector<OddRow> expected = rows;
    std::stable_sort(expected.begin(), expected.end(), [](const OddRow& a, const OddRow& b) { return a.time > b.time; });
    for (const char* threads : {"options nothreads", "options threads cpucount=3"}) {
      host_.options().apply_statement(threads);
      std::vector<OddRow> sorted;
      run_step([&] {
        prepare(rows, {{8, 8, kSortKeyDouble, kSortDescending, 0}, {0, 8, kSortKeyDouble, kSortAscending, 0}});
        ASSERT_EQ(host_utility_seek(input_, 0.0), 0);
        request_.output = input_;
        ASSERT_EQ(run_host_sort(&request_), 0);
        sorted = read_output<OddRow>(rows.size());
      });
      ASSERT_EQ(sorted.size(), expected.size());
      for (size_t i = 0; i < sorted.size(); ++i) {
        ASSERT_EQ(sorted[i].sequence, expected[i].sequence) << name << ", " << threads << ": " << i;
        ASSERT_EQ(sorted[i].tail[6], -expected[i].sequence) << name << ", " << threads << ": " << i;
      }
    }
  }
}

// Independent of the runtime: whether row a sorts before row b under the
// keys, fields compared in turn (doubles by their place, texts as unsigned
// bytes).
bool sorts_before(const WideRow& a, const WideRow& b, const std::vector<SortKey>& keys) {
  for (const SortKey& key : keys) {
    int c = 0;
    if (key.kind == kSortKeyDouble) {
      double x, y;
      std::memcpy(&x, reinterpret_cast<const char*>(&a) + key.offset, 8);
      std::memcpy(&y, reinterpret_cast<const char*>(&b) + key.offset, 8);
      c = place(x) < place(y) ? -1 : place(y) < place(x) ? 1 : 0;
    } else {
      c = std::memcmp(reinterpret_cast<const char*>(&a) + key.offset, reinterpret_cast<const char*>(&b) + key.offset,
                      size_t(key.length));
    }
    if (c != 0) return key.order == kSortDescending ? c > 0 : c < 0;
  }
  return false;
}

TEST_F(HostSortTest, WideRecordsPlacedOrGatheredInSlicesEqualAStableSort) {
  const SortKey time_descending{8, 8, kSortKeyDouble, kSortDescending, 0};
  const SortKey sequence{0, 8, kSortKeyDouble, kSortAscending, 0};
  const SortKey text{16, 3, kSortKeyBytes, kSortAscending, 0};
  const SortKey sequence_descending{0, 8, kSortKeyDouble, kSortDescending, 0};
  const SortKey zero_padding{32, 8, kSortKeyDouble, kSortAscending, 0};
  struct Case {
    const char* name;
    int64_t rows;
    const char* threads;  // the OPTIONS statement
    int64_t budget;       // 0: the default
    std::vector<SortKey> keys;
    // The utility files in their files, not in memory: the sorted records
    // are gathered in slices, not placed in the output's memory.
    bool in_files = false;
  };
  // Rows enough for double keys to be past a radix sort's 8 MiB of keys
  // (two copies of 24 or 32 bytes a row), and for every threaded case to
  // be past the 32,768 records of a threaded sort and the 4 MiB of input
  // that a threaded read shares out.
  const int64_t threaded_rows = kSanitizerBuild ? 200000 : 300000;
  const int64_t threaded_text_rows = kSanitizerBuild ? 80000 : 300000;
  // Room for the keys of every row in one run, not for the rows.
  constexpr int64_t kUnheldBudget = int64_t{10} << 20;
  const std::vector<Case> cases = {
      {"one thread, one key", 20000, "options nothreads", 0, {time_descending}},
      // Few enough rows for the keys to be radix sorted: a last key that
      // falls along the input still orders ties, one the same in every row
      // orders nothing, and one that rises along it keeps the input order.
      {"few rows, a falling last key", 20000, "options threads cpucount=3", 0, {time_descending, sequence_descending}},
      {"few rows, a key the same in every row", 20000, "options nothreads", 0,
       {zero_padding, time_descending, sequence}},
      {"few rows, a key in input order", 20000, "options nothreads", 0, {sequence}},
      // A sort budget below the output's bytes: the output is not kept in
      // the memory it was sorted in, and its records are placed in its
      // memory or, in its file, gathered in slices.
      {"threads, two keys", threaded_rows, "options threads cpucount=3", kUnheldBudget, {time_descending, sequence}},
      {"threads, three keys", threaded_rows, "options threads cpucount=3", 0,
       {{16, 8, kSortKeyDouble, kSortAscending, 0}, time_descending, sequence}},
      {"threads, a text key", threaded_text_rows, "options threads cpucount=3", 0, {text, time_descending}},
      {"merged runs", 30000, "options threads cpucount=3", 7000 * 28, {time_descending, sequence}},
      {"slices, one thread", threaded_rows, "options nothreads", kUnheldBudget, {time_descending, sequence}, true},
      {"slices, threads", threaded_rows, "options threads cpucount=3", kUnheldBudget, {time_descending, sequence},
       true},
  };
  std::mt19937 random(97531);
  const double special[] = {missing(0xD1), missing(0xD2), missing(0xB0), missing(0xC1), -0.0};
  for (const Case& c : cases) {
    std::vector<WideRow> rows(size_t(c.rows));
    for (int64_t i = 0; i < c.rows; ++i) {
      WideRow& row = rows[size_t(i)];
      const unsigned draw = random() % 400;
      row.sequence = double(i);
      row.time = draw < 5 ? special[draw] : double(draw % 301);
      for (int k = 0; k < 3; ++k) row.text[k] = "a\xff b"[random() % 4];
      row.padding[0] = double(i);
    }
    std::vector<WideRow> expected = rows;
    std::stable_sort(expected.begin(), expected.end(),
                     [&](const WideRow& a, const WideRow& b) { return sorts_before(a, b, c.keys); });
    const int64_t previous = c.budget > 0 ? rt::set_sort_memory_budget(c.budget) : 0;
    const int64_t stream_budget = host_.utility_files().memory().set_budget(c.in_files ? 0 : int64_t{1} << 30);
    host_.options().apply_statement(c.threads);
    std::vector<WideRow> sorted;
    run_step([&] {
      prepare(rows, c.keys);
      ASSERT_EQ(run_host_sort(&request_), 0);
      sorted = read_output<WideRow>(rows.size());
    });
    if (c.budget > 0) rt::set_sort_memory_budget(previous);
    host_.utility_files().memory().set_budget(stream_budget);
    ASSERT_EQ(sorted.size(), expected.size()) << c.name;
    for (size_t i = 0; i < sorted.size(); ++i) {
      ASSERT_EQ(sorted[i].sequence, expected[i].sequence) << c.name << " " << i;
      ASSERT_EQ(sorted[i].padding[0], expected[i].padding[0]) << c.name << " " << i;
    }
  }
}

TEST_F(HostSortTest, ASortedOutputKeptInMemoryServesLaterReadsWritesAndSorts) {
  // 20,000 records (320,000 bytes) sorted into a new output, which keeps
  // them in memory: read back, sorted again from it, written after, read
  // through again, emptied and written anew.
  std::vector<Record> records;
  for (int64_t i = 0; i < 20000; ++i) records.push_back({double((i * 7919) % 20000), i});
  run_step([&] {
    prepare(records, {{0, 8, kSortKeyDouble, kSortDescending, 0}});
    ASSERT_EQ(run_host_sort(&request_), 0);
    const UtilityHandle held = request_.output;
    std::vector<Record> descending = read_output<Record>(records.size());
    for (size_t i = 0; i < descending.size(); ++i) ASSERT_EQ(descending[i].key, double(19999 - int(i))) << i;

    // Sorted back into ascending order from the held output.
    source_ = SortSource{held, int32_t(sizeof(Record)), int64_t(records.size()), nullptr};
    keys_ = {{0, 8, kSortKeyDouble, kSortAscending, 0}};
    request_.keys = keys_.data();
    request_.output = nullptr;
    ASSERT_EQ(run_host_sort(&request_), 0);
    const std::vector<Record> ascending = read_output<Record>(records.size());
    for (size_t i = 0; i < ascending.size(); ++i) ASSERT_EQ(ascending[i].key, double(i)) << i;

    // A record written after the held ones, and one over the first.
    const Record after{-1, 77}, over{-2, 88};
    ASSERT_EQ(host_utility_seek(held, double(records.size() * sizeof(Record))), 0);
    ASSERT_EQ(host_utility_write(held, &after, sizeof after), 0);
    ASSERT_EQ(host_utility_seek(held, 0.0), 0);
    ASSERT_EQ(host_utility_write(held, &over, sizeof over), 0);
    std::vector<Record> all(records.size() + 1);
    ASSERT_EQ(host_utility_seek(held, 0.0), 0);
    ASSERT_EQ(host_utility_read(held, all.data(), int64_t(all.size() * sizeof(Record))), 0);
    EXPECT_EQ(all[0].sequence, 88);
    for (size_t i = 1; i < records.size(); ++i) ASSERT_EQ(all[i].sequence, descending[i].sequence) << i;
    EXPECT_EQ(all.back().sequence, 77);

    // Emptied, the output holds nothing until written again.
    ASSERT_EQ(host_utility_reset(held, kUtilityDiscard), 0);
    Record none{};
    EXPECT_LT(host_utility_read(held, &none, sizeof none), 0);
    ASSERT_EQ(host_utility_write(held, &after, sizeof after), 0);
    ASSERT_EQ(host_utility_seek(held, 0.0), 0);
    ASSERT_EQ(host_utility_read(held, &none, sizeof none), 0);
    EXPECT_EQ(none.sequence, 77);
  });
}

TEST_F(HostSortTest, ASortAppendedToAnOutputKeptInMemoryKeepsItsRecords) {
  // The strata of a BY group are sorted one after another into one output:
  // the first stratum's records kept in the memory they were sorted in, the
  // second appended after them, with the utility files in memory and, when
  // their memory is spent, in their files.
  std::vector<Record> records;
  for (int64_t i = 0; i < 20000; ++i) records.push_back({double((i * 7919) % 20000), i});
  for (const int64_t budget : {int64_t{1} << 30, int64_t{0}}) {
    const int64_t previous = host_.utility_files().memory().set_budget(budget);
    run_step([&] {
      prepare(records, {{0, 8, kSortKeyDouble, kSortDescending, 0}});
      ASSERT_EQ(run_host_sort(&request_), 0);
      const UtilityHandle output = request_.output;
      ASSERT_EQ(host_utility_seek(output, double(records.size() * sizeof(Record))), 0);
      keys_ = {{0, 8, kSortKeyDouble, kSortAscending, 0}};
      request_.keys = keys_.data();
      ASSERT_EQ(run_host_sort(&request_), 0);
      const std::vector<Record> both = read_output<Record>(2 * records.size());
      for (size_t i = 0; i < records.size(); ++i) {
        ASSERT_EQ(both[i].key, double(19999 - int(i))) << budget << " " << i;
        ASSERT_EQ(both[records.size() + i].key, double(i)) << budget << " " << i;
      }
    });
    host_.utility_files().memory().set_budget(previous);
  }
}

TEST_F(HostSortTest, AnOutputKeptInMemoryKeepsNoThreadOfTheSortBusy) {
  // The threads that map the memory of a sorted output go back to serve
  // other jobs once the output is written, though the output keeps the
  // memory: jobs started while it is held find them idle.
  std::vector<Record> records;
  for (int64_t i = 0; i < 20000; ++i) records.push_back({double(i % 17), i});
  run_step([&] {
    { std::vector<rt::KeptThread> warm(4); for (rt::KeptThread& t : warm) t = rt::KeptThread([] {}); }
    // The input's memory is mapped on threads of its own as it is written.
    prepare(records, {{0, 8, kSortKeyDouble, kSortAscending, 0}});
    const size_t before = rt::KeptThread::kept_count();
    ASSERT_EQ(run_host_sort(&request_), 0);
    { std::vector<rt::KeptThread> jobs(4); for (rt::KeptThread& t : jobs) t = rt::KeptThread([] {}); }
    EXPECT_EQ(rt::KeptThread::kept_count(), before);
  });
}

TEST_F(HostSortTest, SortsSharedAmongThreadsEqualAStableSort) {
  // Three threads split 200,000 records unevenly into pieces merged in two
  // rounds; many ties fall across the pieces.
  host_.options().apply_statement("options threads cpucount=3");
  std::mt19937 random(2468);
  std::vector<Record> records;
  for (int64_t i = 0; i < 200000; ++i) records.push_back({double(random() % 301), i});
  std::vector<Record> expected = records;
  std::stable_sort(expected.begin(), expected.end(), [](const Record& a, const Record& b) { return a.key < b.key; });
  std::vector<Record> sorted;
  run_step([&] {
    prepare(records, {{0, 8, kSortKeyDouble, kSortAscending, 0}});
    ASSERT_EQ(run_host_sort(&request_), 0);
    sorted = read_output<Record>(records.size());
  });
  ASSERT_EQ(sorted.size(), expected.size());
  for (size_t i = 0; i < sorted.size(); ++i) ASSERT_EQ(sorted[i].sequence, expected[i].sequence) << i;
}

}  // namespace
