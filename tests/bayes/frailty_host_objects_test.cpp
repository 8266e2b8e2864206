// The host objects of the Bayesian frailty analysis: an extension the host
// does not have, or one that makes no instance, ends the step with 1012
// and a message naming it; a record set the host cannot hold stops the
// group's analysis with 116; whatever was made is let go by
// end_frailty_sampler_run, also after the step ended halfway.
#include <gtest/gtest.h>

#include <string>

#include "bayes/models/frailty/frailty_analysis.h"
#include "extensions/host_extensions.h"
#include "kernel_services.h"
#include "output/message_log.h"
#include "support/module_host.h"

namespace {

// Extensions that fail: a sampler that makes no instance, a recorder whose
// sets cannot be defined.
SamplerExtension failing_sampler{};
RecorderExtension recorder_without_sets{};
RecorderInstance recorder_instance{};
RecorderOperations recorder_operations{};

HostExtension* no_extension(KernelServices*, const char16_t*, int64_t, int64_t) { return nullptr; }
HostExtension* sampler_without_instances(KernelServices*, const char16_t*, int64_t, int64_t) {
  failing_sampler.release = [](SamplerExtension*) {};
  failing_sampler.create = [](SamplerExtension*, const uint8_t*, int64_t) -> SamplerInstance* { return nullptr; };
  return reinterpret_cast<HostExtension*>(&failing_sampler);
}
HostExtension* recorder_refusing_sets(KernelServices*, const char16_t*, int64_t, int64_t) {
  recorder_operations.define = [](RecorderInstance*, const RecordSetShape*) -> RecordSet* { return nullptr; };
  recorder_operations.destroy = [](RecorderInstance** instance) { *instance = nullptr; };
  recorder_instance.operations = &recorder_operations;
  recorder_without_sets.release = [](RecorderExtension*) {};
  recorder_without_sets.create = [](RecorderExtension*, int64_t) { return &recorder_instance; };
  return reinterpret_cast<HostExtension*>(&recorder_without_sets);
}

class FrailtyHostObjectsTest : public ModuleHostTest {
 protected:
  using LoadFn = HostExtension* (*)(KernelServices*, const char16_t*, int64_t, int64_t);
  // Runs `body` as a step with the kernel's loader replaced; the run's
  // host objects are let go after the step, as its termination handler
  // lets them go.
  int32_t with_loader(LoadFn load, const std::function<void(ProcedureState&, FrailtySamplerRun&)>& body) {
    KernelServices* ks = host_.kernel_services();
    const LoadFn original = ks->load_extension;
    ks->load_extension = load;
    ProcedureState state{};
    FrailtySamplerRun run{};
    const int32_t code = run_step_on_state(state, [&](ProcedureState& s) { body(s, run); });
    end_frailty_sampler_run(&state.bayes_run);
    ks->load_extension = original;
    return code;
  }
};

TEST_F(FrailtyHostObjectsTest, AnExtensionThatCannotServeEndsTheStep) {
  struct Case {
    const char* what;
    LoadFn load;
    int32_t message;
  };
  const Case cases[] = {{"not loaded", &no_extension, 9490}, {"no instance", &sampler_without_instances, 9491}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t before = host_.messages().find(405, c.message).size();
    const int32_t code =
        with_loader(c.load, [](ProcedureState& state, FrailtySamplerRun& run) { start_frailty_sampler(&state.bayes_run, &run); });
    EXPECT_EQ(code, 1012);
    const auto written = host_.messages().find(405, c.message);
    ASSERT_EQ(written.size(), before + 1);
    EXPECT_NE(written.back().text.find("kqbsamp"), std::string::npos) << written.back().text;
  }
}

TEST_F(FrailtyHostObjectsTest, ASetTheHostCannotHoldStopsTheGroupsAnalysis) {
  const int32_t code = with_loader(&recorder_refusing_sets, [](ProcedureState& state, FrailtySamplerRun& run) {
    start_frailty_recorder(&run);
    state.bayes_run.frailty_sampler_run = &run;
    EXPECT_EQ(define_held_record_set(&state.ledger, &run, 48, 1000), nullptr);
    EXPECT_EQ(state.ledger.completion_code, 116);
  });
  EXPECT_EQ(code, 116);
  EXPECT_EQ(host_.messages().find(405, 9492).size(), 1u);
}

TEST_F(FrailtyHostObjectsTest, EveryObjectMadeIsLetGo) {
  run_step_on_state([](ProcedureState& state) {
    FrailtySamplerRun run{};
    start_frailty_sampler(&state.bayes_run, &run);
    start_frailty_recorder(&run);
    ASSERT_NE(define_held_record_set(&state.ledger, &run, 8, 4), nullptr);
    end_frailty_sampler_run(&state.bayes_run);
    EXPECT_EQ(state.bayes_run.frailty_sampler_run, nullptr);
    EXPECT_EQ(run.sampler, nullptr);
    EXPECT_EQ(run.access.recorder, nullptr);
  });
  EXPECT_EQ(host_.extensions().live_extensions(), 0u);
  EXPECT_EQ(host_.extensions().block_samplers().live_instances(), 0u);
  EXPECT_EQ(host_.extensions().record_stores().live_instances(), 0u);
}

}  // namespace
