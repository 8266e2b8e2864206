// A plain group of 300,005 observations held in the record block is read
// in ranges on the step's threads: the records, the counts and the arrival
// order of the times the read keeps are the same bits as the one-at-a-time
// read gives (under NOTHREADS, CPUCOUNT=1, or with the host refusing every
// range copy, or refusing from the second wave on, when that read takes
// over behind the first), whichever range or wave holds the first time that
// breaks the order. Each data set's times fall by one from the top; the
// order holds down to the observation before its break, whose time is then
// the last one kept.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "data/data_set_services.h"
#include "host/host_entries.h"
#include "host/system_options.h"
#include "tests/dataprep/risk_set_fixture.h"

namespace {

// Not a multiple of eight: the last records end within a cache line.
constexpr int32_t kObservations = 300005;
constexpr int64_t kNoBreak = -1;
// The first observation of the second wave: a wave is eight ranges of 32,768.
constexpr int64_t kSecondWave = 262144;

struct OrderCase {
  const char* name;
  int64_t breaks_at;  // the observation (0-based) whose time breaks the order
  bool missing;       // the break is a missing time, not a higher one
};
void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

// Times fall by one from kObservations down, two observations sharing
// each (ties keep the order); at `breaks_at` the time rises above the one
// before it, or is missing.
std::string falling_times(const OrderCase& c) {
  std::string csv = "time,status,x\n";
  for (int64_t i = 0; i < kObservations; ++i) {
    const std::string time = i != c.breaks_at ? std::to_string(kObservations - i / 2)
                                              : (c.missing ? "." : std::to_string(2 * kObservations));
    csv += time + "," + std::to_string(i % 3 != 0 ? 1 : 0) + "," + std::to_string((i * 37) % 101 / 25.0) + "\n";
  }
  return csv;
}

// What the step kept of the read, as bits: the counts, the arrival order
// and last time of the one stratum, and every record of it.
struct KeptRead {
  std::vector<double> counts;
  std::vector<double> records;
};

// The host's copy, counted, refused from observation `refused_from` on.
// The ranges are copied on several threads at once: the count is atomic.
std::atomic<int64_t> copies = 0;
int64_t refused_from = 0;
host_service::host_copy_observation_range::type* real_copy = nullptr;
HostStatus counted_copy(DataSetHandle* input, VariableList* list, int64_t first, int64_t count, void* records,
                        int64_t stride, int64_t room, int64_t read_before) {
  if (first >= refused_from || read_before > refused_from) return rt::kStatusDataSetRequestRefused;
  ++copies;
  return real_copy(input, list, first, count, records, stride, room, read_before);
}

class RangedObservationReadTest : public RiskSetFixture, public ::testing::WithParamInterface<OrderCase> {
 protected:
  RangedObservationReadTest() {
    real_copy = host_.tables().installed<host_service::host_copy_observation_range>();
    host_.tables().install<host_service::host_copy_observation_range>(&counted_copy);
  }
  ~RangedObservationReadTest() override {
    host_.tables().install<host_service::host_copy_observation_range>(real_copy);
  }

  KeptRead read(const char* threads, const char* cpus, int64_t refused_from_observation) {
    host_.options().set(threads, "");
    host_.options().set("CPUCOUNT", cpus);
    copies = 0;
    refused_from = refused_from_observation;
    KeptRead kept;
    const int32_t code = prepare("tolma data=falling; model time*status(0) = x;", [&](ProcedureState& state,
                                                                                      int32_t result) {
      ASSERT_EQ(result, 0);
      const StratumNode* node = state.data.strata_list;
      kept.counts = {static_cast<double>(state.data.obs_read_total), state.data.obs_freq_total,
                     static_cast<double>(node->obs_read), static_cast<double>(node->arrival_ordered), node->last_time};
      for (const std::vector<double>& row : stratum_records(state, node))
        kept.records.insert(kept.records.end(), row.begin(), row.end());
    });
    EXPECT_EQ(code, 0);
    return kept;
  }
};

void expect_same_bits(const KeptRead& a, const KeptRead& b, const char* what) {
  SCOPED_TRACE(what);
  ASSERT_EQ(a.counts.size(), b.counts.size());
  ASSERT_EQ(a.records.size(), b.records.size());
  EXPECT_EQ(std::memcmp(a.counts.data(), b.counts.data(), a.counts.size() * sizeof(double)), 0);
  EXPECT_EQ(std::memcmp(a.records.data(), b.records.data(), a.records.size() * sizeof(double)), 0);
}

TEST_P(RangedObservationReadTest, KeepsWhatTheOneAtATimeReadKeeps) {
  const OrderCase& c = GetParam();
  write_data("falling", falling_times(c));
  constexpr int64_t kNever = int64_t{1} << 40;

  const KeptRead serial = read("NOTHREADS", "8", kNever);
  EXPECT_EQ(copies.load(), 0);
  ASSERT_EQ(serial.counts.size(), 5u);
  const int64_t used = c.missing ? kObservations - 1 : kObservations;
  EXPECT_EQ(serial.counts[0], kObservations);
  EXPECT_EQ(serial.counts[1], kObservations);
  EXPECT_EQ(serial.counts[2], kObservations);
  EXPECT_EQ(serial.records.size() % used, 0u);
  EXPECT_EQ(serial.counts[3], c.breaks_at == kNoBreak ? 1 : 0);
  const int64_t last_kept = c.breaks_at == kNoBreak ? kObservations - 1 : c.breaks_at - 1;
  EXPECT_EQ(serial.counts[4], kObservations - last_kept / 2);

  const KeptRead ranged = read("THREADS", "8", kNever);
  EXPECT_GT(copies.load(), 0);
  expect_same_bits(serial, ranged, "in ranges on 8 threads");
  expect_same_bits(serial, read("THREADS", "3", kNever), "in ranges on 3 threads");
  expect_same_bits(serial, read("THREADS", "1", kNever), "CPUCOUNT=1");
  expect_same_bits(serial, read("THREADS", "8", 0), "every range refused");
  const KeptRead second_wave_refused = read("THREADS", "8", kSecondWave);
  EXPECT_GT(copies.load(), 0);
  expect_same_bits(serial, second_wave_refused, "refused from the second wave on");
}

INSTANTIATE_TEST_SUITE_P(Breaks, RangedObservationReadTest,
                         ::testing::Values(OrderCase{"NoBreak", kNoBreak, false},
                                           OrderCase{"AtARangeStart", 65536, false},
                                           OrderCase{"WithinARange", 100001, false},
                                           OrderCase{"AtTheSecondWave", kSecondWave, false},
                                           OrderCase{"MissingTime", 150000, true}),
                         [](const ::testing::TestParamInfo<OrderCase>& info) { return info.param.name; });

}  // namespace
