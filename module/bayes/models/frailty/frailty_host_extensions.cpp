// The host extensions of the Bayesian frailty analysis, loaded by name for
// each run and let go at its end: the block sampler ("kqbsamp"), the
// recorder ("kqrec") that holds the group's records, and the posterior
// statistics ("kqbstat") over the sampler's draws. Every host object
// made is recorded in the run at once, so that end_frailty_sampler_run
// finds it whether the run ends normally or the step ends halfway.
#include <cstring>

#include "bayes/models/frailty/frailty_analysis.h"
#include "bayes/models/frailty/frailty_messages.h"
#include "frontend/ground/completion_code.h"
#include "host/host_entries.h"
#include "host/message_catalogues.h"
#include "host/module_globals.h"
#include "host/status_check.h"
#include "kernel_services.h"

namespace {

constexpr char16_t kSamplerName[] = u"kqbsamp";
constexpr char16_t kRecorderName[] = u"kqrec";
constexpr char16_t kStatisticsName[] = u"kqbstat";
// The sampler's creation option.
constexpr uint8_t kSamplerOption = 1;

// The length comes from the array type, less the terminating zero: "kqbsamp" passes 7, "kqrec" 5.
// The parameter therefore has to stay a reference to an array; a plain pointer would lose N.
template <size_t N>
HostExtension* load_extension(const char16_t (&name)[N]) {
  KernelServices* ks = module_globals().kernel_services;
  return ks->load_extension(ks, name, static_cast<int64_t>(N - 1), 0);
}

// Callers use the pointer they have just tested without another check, so control must not come
// back from here.
[[noreturn]] void end_step_for_extension(int32_t message, const char* name) {
  host_write_message(kCatalogueProcedure, message, name);
  host_end_step(kCodeSetupFailure, 0);
  __builtin_unreachable();
}

}  // namespace

void start_frailty_sampler(BayesRun* bayes_run, FrailtySamplerRun* run) {
  // Registered ahead of the first load: end_frailty_sampler_run returns at once when this pointer
  // is null, so an extension loaded before it was set would stay loaded if the create below
  // failed.
  bayes_run->frailty_sampler_run = run;
  run->sampler_extension = reinterpret_cast<SamplerExtension*>(load_extension(kSamplerName));
  if (run->sampler_extension == nullptr) end_step_for_extension(kMessageExtensionNotLoaded, "kqbsamp");
  run->sampler = run->sampler_extension->create(run->sampler_extension, &kSamplerOption, 0);
  if (run->sampler == nullptr) end_step_for_extension(kMessageExtensionNoInstance, "kqbsamp");
}

// Makes the recorder only. hold_frailty_records defines and fills its sets afterwards, and
// publishes the access in the BayesRun once they are complete.
void start_frailty_recorder(FrailtySamplerRun* run) {
  ObservationAccess& access = run->access;
  access.extension = reinterpret_cast<RecorderExtension*>(load_extension(kRecorderName));
  if (access.extension == nullptr) end_step_for_extension(kMessageExtensionNotLoaded, "kqrec");
  access.recorder = access.extension->create(access.extension, 0);
  if (access.recorder == nullptr) end_step_for_extension(kMessageExtensionNoInstance, "kqrec");
}

// Needs the sampler's output in run->control, with the columns that take no part already flagged
// by the caller.
void start_frailty_statistics(StepSettings* settings, InferenceResults* inference, OutputSetup* output,
                              FrailtySamplerRun* run) {
  run->statistics_extension = reinterpret_cast<StatisticsExtension*>(load_extension(kStatisticsName));
  if (run->statistics_extension == nullptr) end_step_for_extension(kMessageExtensionNotLoaded, "kqbstat");
  // Filled before the create call, whose request carries its address as the callback's context. It
  // lives in the run, not on this stack frame, so the address holds after the return.
  run->chain_summaries = FrailtyChainSummaries{settings, inference, output, nullptr, 0};
  const StatisticsCreateRequest request{1, 1, run->control.output, &summarize_frailty_chain, &run->chain_summaries};
  run->statistics = run->statistics_extension->create(run->statistics_extension, &request, 0);
  if (run->statistics == nullptr) end_step_for_extension(kMessageExtensionNoInstance, "kqbstat");
}

// Reached twice in a run that writes its tables: after the tables, and again from
// end_frailty_sampler_run. The null tests and the cleared extension pointer keep the second pass
// from releasing the extension again.
void end_frailty_statistics(FrailtySamplerRun* run) {
  if (run->statistics != nullptr) run->statistics->operations->destroy(&run->statistics);
  if (run->statistics_extension != nullptr) run->statistics_extension->release(run->statistics_extension);
  run->statistics_extension = nullptr;
  release_frailty_chain_summaries(&run->chain_summaries);
}

// Null means the message is written and the completion code raised, so the caller has only to back
// out. Unlike a failed extension, this does not call host_end_step.
RecordSet* define_held_record_set(StepLedger* ledger, FrailtySamplerRun* run, int64_t bytes, int64_t count) {
  RecorderInstance* recorder = run->access.recorder;
  const RecordSetShape shape{bytes, count, 1};
  RecordSet* set = recorder->operations->define(recorder, &shape);
  if (set != nullptr) return set;
  // The narrowing of the byte count affects the message alone; the set was requested with the full
  // 64-bit sizes.
  host_write_message(kCatalogueProcedure, kMessageRecordsNotHeld, static_cast<double>(count),
                     static_cast<int32_t>(bytes));
  raise_completion_code(ledger, kCodeGroupMemory);
  return nullptr;
}

void end_held_records(BayesRun* bayes_run, FrailtySamplerRun* run) {
  // Withdrawn first, because it points into run->access, whose records and row buffer the
  // likelihood reaches through it.
  bayes_run->observation_access = nullptr;
  ObservationAccess& access = run->access;
  if (access.recorder != nullptr) access.recorder->operations->destroy(&access.recorder);
  if (access.extension != nullptr) access.extension->release(access.extension);
  // Also drops the pointers to the two record sets and the row buffer, and leaves a repeated call
  // nothing to destroy or release.
  access = ObservationAccess{};
}

void end_frailty_sampler_run(BayesRun* bayes_run) {
  FrailtySamplerRun* run = bayes_run->frailty_sampler_run;
  if (run == nullptr) return;
  // Cleared before the teardown starts, so a further call returns at the test above.
  bayes_run->frailty_sampler_run = nullptr;
  // The statistics read the sampler's output: they go first.
  end_frailty_statistics(run);
  end_held_records(bayes_run, run);
  if (run->sampler != nullptr) run->sampler->operations->destroy(&run->sampler, &run->control);
  if (run->sampler_extension != nullptr) run->sampler_extension->release(run->sampler_extension);
  run->sampler_extension = nullptr;
}
