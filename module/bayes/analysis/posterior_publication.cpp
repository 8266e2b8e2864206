// The posterior sample's data object: its instance opened for the rows,
// which the host keeps as data ("DS") under a name it gives; then the
// sample read back from the host by that name, and copied into the
// OUTPOST= data set when one is given: every kept draw with the columns the
// sampler defined. The reader is let go again before the group ends.
#include <cstring>

#include "bayes/analysis/bayes_analysis.h"
#include "data_set.h"
#include "host/host_entries.h"
#include "host/host_objects.h"
#include "host/method_arguments.h"
#include "host/status_check.h"
#include "host/table_instance.h"

namespace {

// The context and kind of the publisher that copies a data object into an
// output data set.
constexpr char kPublisherContext[] = "ZYM";
constexpr char kPublisherKind[] = "Data";
// The manager request that keeps the next instance's rows as data.
constexpr char kForDataSet[] = "DS";

void copy_to_outpost(OutputSetup* output, DataSetHandle** reader) {
  check_host_call(host_set_read_mode(*reader, kReadModeByGroups, 0, 0));
  MethodArgument create[] = {text_argument(kKeyContext, kPublisherContext), text_argument(kKeyKind, kPublisherKind),
                             object_result_argument(kKeyResultObject)};
  check_host_call(invoke_method(output->output_manager, nullptr, kMethodCreateObject, 3, create));
  auto* publisher = static_cast<HostObject*>(create[2].value.pointer);
  MethodArgument attach[] = {address_argument(kKeyHandleSlot, static_cast<void*>(reader))};
  check_host_call(invoke_method(publisher, nullptr, kMethodDataRequest318, 1, attach));
  check_host_call(invoke_method(publisher, nullptr, kMethodDataRequest323, 0, nullptr));
  check_host_call(complete_host_object(publisher));
  check_host_call(invoke_method(output->output_manager, nullptr, kMethodManagerRequest451, 0, nullptr));
}

}  // namespace

HostObject* open_posterior_sample_instance(StepSettings* settings, OutputSetup* output) {
  BayesSettings* bayes = settings->bayes;
  MethodArgument for_data_set[] = {text_argument(kKeyPositional, kForDataSet)};
  check_host_call(invoke_method(output->output_manager, nullptr, kMethodManagerRequest451, 1, for_data_set));
  MethodArgument open[] = {object_result_argument(kKeyPositional),
                           object_argument(kKeyPositional, bayes->posterior_sample_object),
                           text_argument(kKeyTemplate, "Quor.Tolma.PosteriorSample"),
                           address_argument(kKeyDataObjectName, bayes->posterior_data, kArgBuffer)};
  check_host_call(invoke_method(output->output_manager, nullptr, kMethodOpenInstance, 4, open));
  output->current_table = static_cast<HostObject*>(open[0].value.pointer);
  return output->current_table;
}

void close_posterior_sample_instance(StepSettings* settings, OutputSetup* output, HostObject* instance) {
  end_table_rows(settings->bayes->posterior_sample_object, kKeyEndRows300);
  close_table_instance(output->output_manager, instance);
  check_host_call(invoke_method(output->output_manager, nullptr, kMethodManagerRequest451, 0, nullptr));
}

void publish_posterior_data(ProcedureState* state) {
  BayesSettings* bayes = state->settings.bayes;
  DataSetHandle* reader = nullptr;
  const char* name = bayes->posterior_data;
  MethodArgument open[] = {
      text_object_argument(kKeyDataObjectName, host_text_from_literal(name, static_cast<int32_t>(std::strlen(name)))),
      address_argument(kKeyHandleSlot, static_cast<void*>(&reader))};
  check_host_call(invoke_method(state->output.output_manager, nullptr, kMethodOpenOutputData, 2, open));
  bayes->sample_published = 1;
  // The publisher lets the rows go once they are copied.
  if (bayes->outpost_data != nullptr) {
    copy_to_outpost(&state->output, &reader);
    bayes->outpost_copied = 1;
    return;
  }
  MethodArgument close[] = {address_argument(kKeyHandleSlot, static_cast<void*>(&reader))};
  check_host_call(invoke_method(state->output.output_manager, nullptr, kMethodCloseOutputData, 1, close));
}
