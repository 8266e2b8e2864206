// The batched additions to the risk-set sums give the bits of the records
// added one at a time: rows read in place or copied (their buffer reused
// at once), a rescale between batches, records of risk zero, an entry
// record's negative risk, zeros that skip matrix rows, and a row holding a
// missing value (its S2 term left out, its NaN in S0 and S1); the weighted
// rows w z that the batch also adds come out as added one at a time too.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <vector>

#include "likelihood/risk_set_sums.h"
#include "uncomputable_value.h"

namespace {

constexpr int32_t kColumns = 5;
constexpr int32_t kRecords = 21;  // two full batches and a short one

struct Record {
  std::vector<double> z;
  double w;
  double x;  // linear predictor less the shift
};

std::vector<Record> records(bool with_missing) {
  std::vector<Record> out;
  for (int32_t i = 0; i < kRecords; ++i) {
    Record r{std::vector<double>(kColumns), 1.0 + 0.125 * (i % 5), -4.0 + 0.43 * i};
    for (int32_t j = 0; j < kColumns; ++j) r.z[j] = (i * 7 + j * 3) % 11 == 0 ? 0.0 : (j % 2 ? 1e5 : 1.0) / (i + j + 1.5);
    out.push_back(r);
  }
  // No risk: the infinite value must not reach the sums as NaN.
  out[3].w = 0.0;
  out[3].z[1] = std::numeric_limits<double>::infinity();
  // An entry record takes its risk away.
  out[6].w = -out[6].w;
  // A risk that underflows to zero.
  out[9].x = -800.0;
  if (with_missing) {
    // A missing value makes the predictor NaN.
    out[12].z[2] = make_missing_value(kMissingKindUncomputable);
    out[12].x = out[12].z[2];
  }
  return out;
}

std::vector<uint64_t> bits(const std::vector<double>& area) {
  std::vector<uint64_t> out;
  for (const double v : area) out.push_back(std::bit_cast<uint64_t>(v));
  return out;
}

TEST(RiskSetSumsTest, BatchedAdditionsGiveTheBitsOfOneAtATime) {
  const int64_t area_length = packed_triangle_count(kColumns) + kColumns + 1;
  for (const bool with_missing : {false, true})
    for (const bool in_place : {false, true}) {
      SCOPED_TRACE(testing::Message() << "missing " << with_missing << ", in place " << in_place);
      const std::vector<Record> data = records(with_missing);
      std::vector<double> one_area(area_length), batched_area(area_length);
      RiskSums one(one_area.data(), kColumns, 2), batched(batched_area.data(), kColumns, 2);
      one.clear();
      batched.clear();
      batched.hold_rows_in_place(in_place);
      std::vector<double> one_weighted(kColumns, 0.5), batched_weighted(kColumns, 0.5);
      batched.add_weighted_rows_to(batched_weighted.data());
      std::vector<double> reused(kColumns);
      for (int32_t i = 0; i < kRecords; ++i) {
        if (i == 10) {
          one.scale(0.375);
          batched.scale(0.375);
        }
        one.add(data[i].z.data(), data[i].w * trap_exp(data[i].x));
        add_scaled_unwatched(one_weighted.data(), data[i].z.data(), kColumns, data[i].w);
        reused = data[i].z;
        batched.add_batched(in_place ? data[i].z.data() : reused.data(), data[i].w, data[i].x);
        reused.assign(kColumns, 1e300);  // a copied row must not be read again
      }
      batched.settle();
      EXPECT_EQ(bits(batched_area), bits(one_area));
      EXPECT_EQ(bits(batched_weighted), bits(one_weighted));
      EXPECT_EQ(std::isnan(*batched.s0), with_missing);
      for (int64_t e = 0; e < packed_triangle_count(kColumns); ++e) EXPECT_FALSE(std::isnan(batched.s2[e])) << e;
    }
}

}  // namespace
