// The module's load entries, its static records and the host-entry road.
#include <cstring>

#include "step/static_records.h"
#include "host/host_entries.h"
#include "threads/kernel_threads.h"
#include "numeric/blas_library.h"
#include "numeric/library_check.h"
#include "support/module_host.h"

// Calls the module's load entry, version query, descriptor and step-ending entry against the
// fixture's host and checks the state they leave. Calls that may end a step run inside run_step,
// which takes the unwinding and returns the step's code, so a flag set after the call shows
// whether control came back. Other checks read state that outlives a call: the module's globals,
// the host vector's table_used flags, the live thread count and the lines gathered in log_.
extern "C" const ImageInformation* zav_main(HostVector* vector, void* data);
extern "C" int32_t kqvercn1(VersionRecord* buffer);

namespace {

class ModuleEntryTest : public ModuleHostTest {};

TEST_F(ModuleEntryTest, ZavMainKeepsTheVectorAndReturnsTheSameBlock) {
  const ImageInformation* first = zav_main(host_.vector(), nullptr);
  const ImageInformation* second = zav_main(host_.vector(), nullptr);
  EXPECT_EQ(first, second);
  EXPECT_EQ(module_globals().host_vector, host_.vector());
  EXPECT_EQ(module_globals().kernel_services, host_.vector()->kernel_services);
  EXPECT_STREQ(first->key, "QAX_Image_Information=");
  EXPECT_EQ(first->tag, 0xB0BDEBEDu);
  EXPECT_STREQ(first->sequence, "001");
}

TEST_F(ModuleEntryTest, ZavMainRefusesAVectorWhoseModeIsNotZero) {
  HostVector other = *host_.vector();
  // The copy differs from the accepted vector in its mode alone, so the null answer can only come
  // from the mode.
  other.mode = 1;
  EXPECT_EQ(zav_main(&other, nullptr), nullptr);
  EXPECT_EQ(module_globals().host_vector, host_.vector());  // nothing of it kept
}

// A BLAS that cannot be loaded is logged as an error with the loader's
// reason (the run it stops is an end-to-end case, unloadable_blas); the one
// that is installed passes unnoticed.
TEST_F(ModuleEntryTest, ALibraryThatCannotBeLoadedIsLoggedAndRefused) {
  // The library that loads is checked first, while log_ must still be empty: the failing load
  // below is then proved to add exactly one line.
  EXPECT_TRUE(library_is_loaded(blas_library_load(), host_.kernel_services()));
  EXPECT_TRUE(log_.empty());

  BlasRoutines routines;
  const LibraryLoad missing = load_blas_routines("libtolma-no-such-blas.so", &routines);
  EXPECT_FALSE(library_is_loaded(missing, host_.kernel_services()));
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_NE(log_[0].find("ERROR"), std::string::npos) << log_[0];
  EXPECT_NE(log_[0].find("The procedure cannot run: libtolma-no-such-blas.so cannot be loaded: "),
            std::string::npos)
      << log_[0];
}

// The BLAS loads on a host thread from the attach on; the step waits for it
// and ends that thread, so none of the module's is left behind.
TEST_F(ModuleEntryTest, TheStepWaitsForTheBlasAndEndsTheThreadThatLoadedIt) {
  EXPECT_EQ(run_step([] { require_blas_library(); }), 0);
  EXPECT_TRUE(blas_library_load().loaded);
  EXPECT_EQ(host_.threads().live_threads(), 0u);
  EXPECT_TRUE(log_.empty());
}

TEST_F(ModuleEntryTest, DescriptorNamesTheModuleWithoutTerminator) {
  const ModuleDescriptor* d = image_information()->descriptors[0];
  ASSERT_NE(d, nullptr);
  // The name is compared over its eight bytes only, since no terminator follows that a string
  // comparison could stop at.
  EXPECT_EQ(std::memcmp(d->name, "qaxtolma", 8), 0);
  EXPECT_EQ(d->zero, 0u);
  EXPECT_EQ(d->header1, 0xFFFF);
  EXPECT_EQ(d->service1(), 1);
  EXPECT_EQ(d->service3(), 1);
  EXPECT_EQ(image_information()->descriptors[1], nullptr);
}

TEST_F(ModuleEntryTest, VersionQueryFillsExactly208BytesAndEndsWithZero) {
  unsigned char buffer[216];
  // The eight bytes beyond the 208 stand guard against an overrun. The pattern is not zero, so the
  // zeros expected at 200 to 207 must have been written by the query.
  std::memset(buffer, 0xAB, sizeof buffer);
  EXPECT_EQ(kqvercn1(reinterpret_cast<VersionRecord*>(buffer)), 0);
  for (int i = 200; i < 208; ++i) EXPECT_EQ(buffer[i], 0) << i;
  for (int i = 208; i < 216; ++i) EXPECT_EQ(buffer[i], 0xAB) << i;
  VersionRecord record;
  std::memcpy(&record, buffer, sizeof record);
  EXPECT_STREQ(static_cast<const char*>(record.slots[kVersionProductCode]), "quor");
  const char* hotfix = static_cast<const char*>(record.slots[kVersionHotfixField]);
  // Of the 65 characters the prefix takes 26, which leaves 39 for the rest of the field.
  EXPECT_EQ(std::strlen(hotfix), 65u);
  EXPECT_EQ(std::strncmp(hotfix, "QAX_VERSION_HOTFIX_NUMBER=", 26), 0);
}

TEST_F(ModuleEntryTest, EntriesMarkTheirTableUsed) {
  EXPECT_EQ(host_.vector()->table_used[39], 0);
  EXPECT_EQ(run_step([] { host_end_step(4, 0); }), 4);
  EXPECT_EQ(host_.vector()->table_used[39], 1);
  EXPECT_EQ(host_.vector()->table_used[212], 0);
}

TEST_F(ModuleEntryTest, LowCodesReturnAndHighCodesUnwindAfterTheHandlerRunsOnce) {
  // Static, so that the handler can count without capturing anything; it is reset by hand because
  // a static keeps its value if the test is repeated in one process.
  static int handler_calls;
  handler_calls = 0;
  bool after_low_code = false;
  bool after_high_code = false;
  const int32_t code = run_step([&] {
    EXPECT_GE(host_set_termination_handler([] { ++handler_calls; }), 0);
    host_end_step(108, 0);
    after_low_code = true;
    EXPECT_EQ(handler_calls, 0);
    host_end_step(2000, 0);
    after_high_code = true;
  });
  EXPECT_TRUE(after_low_code);
  EXPECT_FALSE(after_high_code);
  EXPECT_EQ(code, 2000);
  EXPECT_EQ(handler_calls, 1);
}

TEST_F(ModuleEntryTest, RunningMaximumIsNeverLowered) {
  // The codes fall from call to call: a step that reported its last code would give 4 here, not
  // 112.
  EXPECT_EQ(run_step([] {
              host_end_step(112, 0);
              host_end_step(108, 0);
              host_end_step(4, 0);
            }),
            112);
}

TEST_F(ModuleEntryTest, AnUnavailableServiceAnswersWithAFailure) {
  // Starts at 0, which is no failure, so the negative status must come from the routine.
  int64_t status = 0;
  run_step([&] { status = host_descriptor_routine(nullptr, nullptr, nullptr, nullptr); });
  EXPECT_LT(status, 0);
  ASSERT_FALSE(log_.empty());
  EXPECT_NE(log_.back().find("host_descriptor_routine"), std::string::npos);
}

}  // namespace
