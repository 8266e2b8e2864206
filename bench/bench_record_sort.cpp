// The host's record sort alone, as the Cox data preparation uses it: records
// of 23 doubles (184 bytes: the sequence number first, the time, the status
// and 20 covariates) ordered by time descending, then sequence ascending.
// Times are whole numbers up to 300 (many ties, as in the generated survival
// data), in a fixed pseudo-random order. 100,000 and 1,000,000 records, on
// one thread and on eight, in bytes of input per second. The input file is
// written once, before the timing; each sort writes a new output file.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "sort/record_sort.h"
#include "memory/scratch_file.h"
#include "memory/utility_files.h"

namespace {

constexpr int kFields = 23;
constexpr int32_t kRecordBytes = kFields * 8;

// The streams hold their data in memory, as the host's do while it has
// room for them.
std::unique_ptr<rt::UtilityStream> new_stream() {
  static rt::StreamMemory memory;
  std::string reason;
  std::unique_ptr<rt::ScratchFile> file = rt::ScratchFile::create(&reason);
  return file == nullptr ? nullptr : std::make_unique<rt::UtilityStream>(std::move(file), memory);
}

// `count` records written a thousand at a time, as the collect pass writes
// them.
std::unique_ptr<rt::UtilityStream> sort_input(int64_t count) {
  std::unique_ptr<rt::UtilityStream> input = new_stream();
  if (input == nullptr) return nullptr;
  std::mt19937_64 random(20261217);
  std::uniform_int_distribution<int> time(1, 300);
  std::normal_distribution<double> covariate;
  std::vector<double> block;
  for (int64_t i = 0; i < count; ++i) {
    block.push_back(static_cast<double>(i));
    block.push_back(time(random));
    block.push_back(static_cast<double>(random() % 3 != 0));
    for (int j = 3; j < kFields; ++j) block.push_back(covariate(random));
    if (block.size() == 1000 * kFields || i + 1 == count) {
      if (input->write(block.data(), static_cast<int64_t>(block.size() * 8)) != 0) return nullptr;
      block.clear();
    }
  }
  return input;
}

void BM_sort_records(benchmark::State& state) {
  const int64_t count = state.range(0);
  const int threads = static_cast<int>(state.range(1));
  const std::unique_ptr<rt::UtilityStream> input = sort_input(count);
  if (input == nullptr) return state.SkipWithError("the input was not written");
  const rt::RecordOrder order({{8, 8, 1, true}, {0, 8, 1, false}});
  rt::set_sort_thread_source([threads] { return threads; });
  for (auto _ : state) {
    std::unique_ptr<rt::UtilityStream> output = new_stream();
    if (output == nullptr || rt::sort_records(*input, count, kRecordBytes, order, *output) != 0)
      return state.SkipWithError("the sort failed");
  }
  rt::set_sort_thread_source(nullptr);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * count * kRecordBytes);
}

BENCHMARK(BM_sort_records)
    ->ArgsProduct({{100000, 1000000}, {1, 8}})
    ->ArgNames({"records", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
