#include "memory/hand_back_pace.h"

#include <atomic>

namespace rt::hand_back_pace {
namespace {

// The lead, in bands: the read that fills the block is up to a band ahead
// of what has been handed back, and the helpers keep a band ahead of it.
constexpr int64_t kLeadBands = 2;

std::atomic<bool> under_way{false};
std::atomic<int64_t> total{0};
std::atomic<int64_t> lead{0};
std::atomic<int64_t> handed_back{0};

}  // namespace

void begin(int64_t observations, int64_t band) {
  if (observations <= 0) return;
  total.store(observations);
  lead.store(kLeadBands * band);
  handed_back.store(0);
  under_way.store(true);
}

void advance(int64_t observations) { handed_back.store(observations); }

void end() { under_way.store(false); }

bool may_map(size_t end_offset, size_t block_bytes) {
  if (!under_way.load()) return true;
  const double share =
      static_cast<double>(handed_back.load() + lead.load()) / static_cast<double>(total.load());
  return static_cast<double>(end_offset) <= share * static_cast<double>(block_bytes);
}

}  // namespace rt::hand_back_pace
