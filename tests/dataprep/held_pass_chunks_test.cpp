// A stratum of 40,000 observations held in the record block is passed in
// three chunks on the step's threads; the same step under NOTINCORE reads
// them one after another from the work file. The data come in descending
// time, so the sorted order is the input order and the chunks begin at
// observations 13,333 and 26,666. Each case puts a tied time across those
// places: events before a chunk's start and the censored record that closes
// the time after it (its code says that events came before it), a time over
// the whole middle chunk, a middle chunk whose observations are all
// rejected, and rejected records (missing values, FREQ below 1, a negative
// or missing time) beside them; every observation has a FREQ, a WEIGHT and
// an OFFSET. Both roads give the same records and statistics to the last
// bit, the same again under every thread option; the means are those of the
// accepted observations computed here, and the closing records carry the
// codes of their times.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/dataprep/risk_set_fixture.h"
#include "tests/fit/thread_option_runs.h"

namespace {

constexpr int32_t kObservations = 40000;
constexpr int32_t kSecondChunk = 13333;
constexpr int32_t kThirdChunk = 26666;
// The statistics after the records: four counts and sums, the three means,
// and the standard deviations, largest and smallest values of the three.
constexpr size_t kStatisticCount = 16;

struct Observation {
  double time;
  std::optional<double> status;  // missing when empty
  std::optional<double> x1;
  double x2;
  double freq;
  double weight;
  double offset;
};

// Tied times of four records, descending.
Observation plain_observation(int32_t k) {
  return {50000.0 - k / 4, (k * 7) % 3 != 0 ? 1.0 : 0.0, ((k * 37) % 101) / 25.0, ((k * 53) % 17) / 4.0 - 1,
          1.0 + k % 3, 1 + (k % 5) / 4.0, (k % 7) / 2.0};
}

// Records `from` to `to` (not included) at one time between their
// neighbours', an event only where `event` says.
void tie(std::vector<Observation>& data, int32_t from, int32_t to, const std::function<bool(int32_t)>& event) {
  const double time = 50000.0 - (from - 1) / 4 - 0.5;
  for (int32_t k = from; k < to; ++k) {
    data[k].time = time;
    data[k].status = event(k) ? 1.0 : 0.0;
  }
}

struct Case {
  const char* name;
  std::function<void(std::vector<Observation>&)> change;
  // The observations whose records close a time with events before them
  // but are censored themselves.
  std::vector<int32_t> closing_censored;
};

std::vector<Case> cases() {
  return {
      {"events before each chunk start, the time closed after it",
       [](std::vector<Observation>& data) {
         for (const int32_t start : {kSecondChunk, kThirdChunk})
           tie(data, start - 3, start + 3, [start](int32_t k) { return k < start; });
       },
       {kSecondChunk + 2, kThirdChunk + 2}},
      {"one time over the whole middle chunk, its only event before it",
       [](std::vector<Observation>& data) {
         tie(data, kSecondChunk - 2, kThirdChunk + 2, [](int32_t k) { return k == kSecondChunk - 2; });
       },
       {kThirdChunk + 1}},
      {"a middle chunk wholly rejected inside a time, rejected records beside it",
       [](std::vector<Observation>& data) {
         tie(data, kSecondChunk - 2, kThirdChunk + 2, [](int32_t k) { return k == kSecondChunk - 2; });
         for (int32_t k = kSecondChunk; k < kThirdChunk; ++k) data[k].weight = 0;
         data[kSecondChunk - 1].x1.reset();
         data[kThirdChunk].status.reset();
         data[kThirdChunk + 2].freq = 0.5;
         data[kObservations - 3].time = -1;
         data[kObservations - 2].time = -1;
         data[kObservations - 1].time = NAN;
       },
       {kThirdChunk + 1}},
  };
}

std::vector<Observation> observations(const Case& c) {
  std::vector<Observation> data;
  for (int32_t k = 0; k < kObservations; ++k) data.push_back(plain_observation(k));
  c.change(data);
  return data;
}

std::string number(const std::optional<double>& value) {
  if (!value || std::isnan(*value)) return ".";
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", *value);
  return text;
}

std::string csv(const std::vector<Observation>& data) {
  std::string text = "time,status,x1,x2,f,w,off\n";
  for (const Observation& o : data)
    text += number(o.time) + "," + number(o.status) + "," + number(o.x1) + "," + number(o.x2) + "," +
            number(o.freq) + "," + number(o.weight) + "," + number(o.offset) + "\n";
  return text;
}

bool accepted(const Observation& o) {
  return o.status && o.x1 && o.freq >= 1 && o.weight > 0 && !std::isnan(o.time) && o.time >= 0;
}

class HeldPassChunksTest : public RiskSetFixture {
 protected:
  struct Road {
    bool held = false;
    int32_t negative_times = 0;
    std::vector<double> means;
    // The records, then the stratum's counts and column statistics.
    std::vector<double> bits;
  };

  Road prepared(const std::string& options) {
    Road road;
    const std::string program = "tolma data=trial" + options +
                                "; freq f; weight w; model time*status(0) = x1 x2 / offset=off ties=efron;";
    prepare(program, [&](ProcedureState& state, int32_t result) {
      ASSERT_EQ(result, 0);
      const StratumNode* node = state.data.strata_list;
      ASSERT_EQ(node->obs_read, kObservations);
      road.held = state.data.observations_in_block != 0;
      road.negative_times = node->negative_time_count;
      road.means.assign(node->design_means, node->design_means + 3);
      for (const std::vector<double>& record : stratum_records(state, node))
        road.bits.insert(road.bits.end(), record.begin(), record.end());
      road.bits.insert(road.bits.end(), {node->freq_sum, node->weight_sum, node->event_freq, node->largest_time});
      road.bits.insert(road.bits.end(), road.means.begin(), road.means.end());
      for (const double* column : {state.data.column_sd, state.data.column_max, state.data.column_min})
        road.bits.insert(road.bits.end(), column, column + 3);
    });
    return road;
  }

  // The code of the record made from observation `k`.
  static double code_of(const Road& road, const std::vector<Observation>& data, int32_t k, int32_t length) {
    int32_t index = 0;
    for (int32_t i = 0; i < k; ++i) index += accepted(data[i]) ? 1 : 0;
    return road.bits[static_cast<size_t>(index) * length];
  }
};

TEST_F(HeldPassChunksTest, ChunksOnThreadsGiveTheRecordsAndStatisticsOfThePassFromTheFile) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const std::vector<Observation> data = observations(c);
    write_data("trial", csv(data));
    const Road held = prepared("");
    const Road files = prepared(" notincore");
    EXPECT_TRUE(held.held);
    EXPECT_FALSE(files.held);
    ASSERT_EQ(held.bits.size(), files.bits.size());
    EXPECT_EQ(std::memcmp(held.bits.data(), files.bits.data(), held.bits.size() * sizeof(double)), 0);

    // The weighted means of x1, x2 and the OFFSET over the accepted
    // observations, to the rounding of 40,000 terms.
    double sums[3] = {0, 0, 0}, weight_sum = 0;
    int32_t records = 0, negative_times = 0;
    for (const Observation& o : data) {
      negative_times += o.time < 0 ? 1 : 0;
      if (!accepted(o)) continue;
      const double w = std::floor(o.freq) * o.weight;
      const double values[3] = {*o.x1, o.x2, o.offset};
      for (int32_t j = 0; j < 3; ++j) sums[j] += w * values[j];
      weight_sum += w;
      ++records;
    }
    for (int32_t j = 0; j < 3; ++j) {
      const double mean = sums[j] / weight_sum;
      EXPECT_NEAR(held.means[j], mean, 1e-12 * std::fabs(mean)) << j;
    }
    EXPECT_EQ(held.negative_times, negative_times);

    // A record is the status, FREQ, WEIGHT, OFFSET, x1 and x2.
    const int32_t length = static_cast<int32_t>((held.bits.size() - kStatisticCount) / records);
    ASSERT_EQ(static_cast<size_t>(length) * records + kStatisticCount, held.bits.size());
    for (const int32_t k : c.closing_censored)
      EXPECT_EQ(code_of(held, data, k, length), static_cast<double>(kRecordClosingCensored)) << "observation " << k;

    expect_same_bits_under_thread_options(host_.options(), [&] { return prepared("").bits; });
  }
}

}  // namespace
