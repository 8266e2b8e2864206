// The processor record behind system query 16: filled from the processor's
// identification, and through it the hardware random-number method, which
// a run takes when the processor has the instruction and gives up for the
// default method when it has not. The hardware's numbers are not
// reproducible: the runs show which method was installed, not values.
#include <gtest/gtest.h>
#include <stdlib.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include <cstdint>
#include <cstring>
#include <string>

#include "host/processor_record.h"
#include "kernel_services.h"
#include "support/module_host.h"
#include "support/tolma_program.h"

namespace {

constexpr uint32_t kRdrandBit = 1u << 30;

TEST(ProcessorRecord, HoldsTheFeatureBitsOfAnIdentificationAndSaysWhenThereIsNone) {
  struct Case {
    const char* what;
    rt::ProcessorIdentification identification;
    uint32_t status;
    uint32_t features;
  };
  const Case cases[] = {
      {"leaf 1 with RDRAND", {true, kRdrandBit | 0x1u}, 0, kRdrandBit | 0x1u},
      {"leaf 1 without RDRAND", {true, 0x7ffefbffu & ~kRdrandBit}, 0, 0x7ffefbffu & ~kRdrandBit},
      {"no identification", {false, kRdrandBit}, rt::kProcessorWithoutIdentification, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const rt::ProcessorRecord record = rt::processor_record_from(c.identification);
    unsigned char bytes[sizeof record.words];
    std::memcpy(bytes, record.words, sizeof bytes);
    uint32_t status = 0, features = 0;
    std::memcpy(&status, bytes, 4);
    std::memcpy(&features, bytes + 116, 4);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(features, c.features);
  }
}

// This machine's processor, asked directly: whether it has a leaf 1 of
// CPUID, and that leaf's ECX.
bool machine_leaf1(uint32_t* ecx_out) {
#if defined(__x86_64__) || defined(__i386__)
  unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
  const bool has_leaf1 = __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0;
  *ecx_out = ecx;
  return has_leaf1;
#else
  *ecx_out = 0;
  return false;
#endif
}

bool machine_has_rdrand() {
  uint32_t ecx = 0;
  return machine_leaf1(&ecx) && (ecx & kRdrandBit) != 0;
}

class ProcessorQueryTest : public ModuleHostTest {};

// The query's block points at the record of the machine's own processor.
TEST_F(ProcessorQueryTest, TheClockBlockPointsAtTheMachinesRecord) {
  KernelServices* ks = host_.kernel_services();
  int64_t block[45] = {};
  ASSERT_EQ(ks->system_query(kQueryClockPair, block, 0x10200000, ks), 0);
  const auto* record = reinterpret_cast<const unsigned char*>(block[43]);
  ASSERT_NE(record, nullptr);
  uint32_t status = 0, features = 0;
  std::memcpy(&status, record, 4);
  std::memcpy(&features, record + 116, 4);
  uint32_t ecx = 0;
  const bool has_leaf1 = machine_leaf1(&ecx);
  EXPECT_EQ(status, has_leaf1 ? 0u : rt::kProcessorWithoutIdentification);
  EXPECT_EQ(features, has_leaf1 ? ecx : 0u);
}

class HardwareMethodProgramTest : public LungProgramTest {
 protected:
  // The log of an ASSESS step whose random numbers come from `method`,
  // with the library's notes on the generators it installs.
  std::string log_with_method(const char* method) {
    setenv("QAX_RNG_METHOD", method, 1);
    setenv("QAX_RNG_MESSAGES", "NOTE", 1);
    setenv("QAX_RNG_SEVERITY", "NOTE", 1);
    const TolmaRun r = run("proc tolma data=lung; model time*status(1) = age;\n assess ph / resample=20;\nrun;\n");
    for (const char* name : {"QAX_RNG_METHOD", "QAX_RNG_MESSAGES", "QAX_RNG_SEVERITY"}) unsetenv(name);
    EXPECT_EQ(r.status, 0) << r.log;
    return r.log;
  }
};

constexpr char kHardwareInstalled[] = "Random-number generator: Intel RDRAND.";
constexpr char kDefaultInstalled[] = "Random-number generator: Hybrid 1998/2002 32-bit Mersenne Twister.";

TEST_F(HardwareMethodProgramTest, RdrandIsUsedWhenTheProcessorHasIt) {
  for (const char* method : {"RDRAND", "hardware"}) {
    SCOPED_TRACE(method);
    const std::string log = log_with_method(method);
    if (machine_has_rdrand()) {
      EXPECT_NE(log.find(kHardwareInstalled), std::string::npos) << log;
      EXPECT_EQ(log.find(kDefaultInstalled), std::string::npos) << log;
    } else {
      EXPECT_NE(log.find(kDefaultInstalled), std::string::npos) << log;
    }
  }
  const std::string log = log_with_method("MTHYBRID");
  EXPECT_NE(log.find(kDefaultInstalled), std::string::npos) << log;
  EXPECT_EQ(log.find(kHardwareInstalled), std::string::npos) << log;
}

}  // namespace
