/*
 * Stands between the module and its host during a test. The constructor diverts the kernel's
 * system query to a version that asks the runtime first and then swaps in the test's processor
 * record, while the hardware draws return values scripted in the fixture. Both are plain functions
 * that find the running test through current_, so only one fixture may be alive at a time. The
 * other methods set or read the host's own records.
 */
#include "rng_host.h"

#include <algorithm>
#include <cstring>

#include "host/module_globals.h"
#include "host/kernel_name_values.h"
#include "output/message_log.h"
#include "memory/pool_registry.h"
#include "rng/murmur_hash.h"
#include "rng/rdrand_draw.h"
#include "programs/symbol_table.h"

RngHostTest* RngHostTest::current_ = nullptr;

namespace {
constexpr int64_t kProcessorFlags = 0x10200000;
constexpr int kProcessorRecordWord = 43;
// The register word lies at byte 116 of the record, which is word 29 of the 32 in
// processor_record_.
constexpr int kRdrandWord = 116 / 4;
}  // namespace

RngHostTest::RngHostTest() {
  current_ = this;
  KernelServices* ks = host_.kernel_services();
  // The runtime's own query must be saved before the slot is overwritten, because system_query
  // forwards to it.
  runtime_query_ = ks->system_query;
  ks->system_query = &RngHostTest::system_query;
}

RngHostTest::~RngHostTest() {
  current_ = nullptr;
  // The module outlives this host within the test process.
  module_globals() = ModuleGlobals{};
}

// The runtime's answer, with the processor record replaced by one whose
// RDRAND bit (CPUID leaf 1, ECX bit 30) the test sets.
HostStatus RngHostTest::system_query(int32_t code, void* buffer, int64_t flags, KernelServices* ks) {
  RngHostTest* test = current_;
  const HostStatus status = test->runtime_query_(code, buffer, flags, ks);
  if (code == kQueryClockPair && flags == kProcessorFlags && status == 0) {
    test->processor_record_[kRdrandWord] = test->processor_has_rdrand_ ? 1u << 30 : 0u;
    uint32_t* record = test->processor_record_;
    // Copies the record's address, not its contents, into the 8 bytes at offset 344 (8 x 43). The
    // caller reads through that pointer later, so the record is a member of the fixture and not a
    // local.
    std::memcpy(static_cast<unsigned char*>(buffer) + 8 * kProcessorRecordWord, &record, 8);
  }
  return status;
}

// The hardware draw of the test binary, in place of the module's: the
// running test scripts it, and without one every draw fails.
bool rdrand_draw64(uint64_t* value) {
  RngHostTest* test = RngHostTest::current_;
  if (test == nullptr) return false;
  ++test->rdrand_draws_;
  // Failed draws are counted too: with rdrand_failures_ at 2, the third draw is the first to
  // deliver and rdrand_draws_ is then 3.
  if (test->rdrand_failures_ > 0) {
    --test->rdrand_failures_;
    return false;
  }
  *value = test->rdrand_value_;
  // Mixed after delivery, so the first successful draw returns exactly the value the test set.
  test->rdrand_value_ = fmix64(test->rdrand_value_);
  return true;
}

bool rdrand_draw32(uint32_t* value) {
  uint64_t wide = 0;
  if (!rdrand_draw64(&wide)) return false;
  *value = static_cast<uint32_t>(wide);
  return true;
}

void RngHostTest::set_option(const std::string& name, const std::string& value) {
  host_.name_values().set(name, value);
}

std::optional<std::string> RngHostTest::option(const std::string& name) const {
  return host_.name_values().find(name);
}

std::string RngHostTest::macro(const std::string& name) { return host_.symbols().macro(name).value_or(""); }

int RngHostTest::count_reports(HostStatus status) {
  const std::vector<HostStatus> statuses = host_.messages().statuses();
  return static_cast<int>(std::count(statuses.begin(), statuses.end(), status));
}

std::vector<std::string> RngHostTest::debug_lines() const {
  static const std::string kPrefix = "DEBUG: ";
  std::vector<std::string> lines;
  for (const std::string& line : log_)
    if (line.compare(0, kPrefix.size(), kPrefix) == 0) lines.push_back(line.substr(kPrefix.size()));
  return lines;
}

void RngHostTest::refuse_step_pool(bool refuse) {
  host_.pools().set_refusing(host_.vector()->step_pool, refuse);
}

int64_t RngHostTest::step_pool_blocks() { return host_.pools().block_count(host_.vector()->step_pool); }

// Units of 128 and above become '?', so the result has one char per UTF-16 unit.
std::string narrow(const std::u16string& text) {
  std::string out;
  for (char16_t unit : text) out.push_back(unit < 128 ? static_cast<char>(unit) : '?');
  return out;
}
