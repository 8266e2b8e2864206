// The PROC options EV (explained variation) and ZPH (the test of
// proportional hazards on scaled Schoenfeld residuals): requests for the
// post-fit analyses, refused with a note where the model has no such
// analysis.
#include "frontend/ground/messages.h"
#include "host/method_arguments.h"
#include "frontend/statements/option_slots.h"
#include "frontend/statements/statement_options.h"
#include "frontend/ground/statement_requests.h"
#include "frontend/ground/step_memory.h"
#include "host/host_entries.h"
#include "host/host_objects.h"
#include "host/status_check.h"

namespace {

// Flag bits of byte 3 and option slots.
constexpr uint8_t kEv = 0x08, kZphNoPlot = 0x10, kZphNoTest = 0x20, kZphGlobal = 0x40, kZph = 0x80;
constexpr int kTransformSlot = 38, kFitSlot = 39, kZphOutSlot = 40;
constexpr char kResidualObjectName[] = "ScaledSchoenfeldResiduals";
constexpr char kResidualObjectLabel[] = "Scaled Schoenfeld Residuals";

// The note that refuses a post-fit analysis that the model has not, or
// false when the analysis may be asked for.
bool refuse_analysis(const StepSettings* settings, const char* option) {
  if (settings->competing_risks) {
    host_write_message(kCatalogueProcedure, kMessageIgnoredUnderEventcode, option, "PROC TOLMA");
  } else if (settings->bayes != nullptr) {
    host_write_message(kCatalogueProcedure, kMessageIgnoredUnderBayesOption, option);
  } else if (settings->random_spec != nullptr) {
    host_write_message(kCatalogueProcedure, kMessageIgnoredWithRandomOption, option, "PROC TOLMA");
  } else {
    return false;
  }
  return true;
}

// Registers the residual data object with the output manager: its name
// (text object), label and the address of the OUT= data set's handle, into
// which the host copies the object's rows when asked to.
void register_residual_data(OutputSetup* output, ZphRequest* zph) {
  MethodArgument arguments[3] = {
      text_object_argument(kKeyName, host_text_from_literal(kResidualObjectName,
                                                            static_cast<int32_t>(sizeof kResidualObjectName - 1))),
      text_argument(kKeyLabel, kResidualObjectLabel), {}};
  arguments[2].key = kKeyDataSetField;
  arguments[2].type = kArgFieldAddress;
  arguments[2].value.pointer = &zph->output_data;
  const HostStatus status =
      invoke_method(output->output_manager, nullptr, kMethodObjectRequest286, 3, arguments);
  if (status < 0) check_status(status);
}

// A list code of the grammar (-1, -2, ...) as the option's code, or the
// default when the option was not given.
int32_t code_or_default(const StatementNode* proc, int slot, int32_t fallback) {
  const int32_t code = slot_first_code(proc, slot);
  return code < 0 ? -code : fallback;
}

void make_zph_request(StepLedger* ledger, StepSettings* settings, OutputSetup* output, const StatementNode* proc) {
  auto* zph = make_step_record<ZphRequest>(ledger);
  zph->no_test = flag_set(proc, 3, kZphNoTest) || settings->noprint ? 1 : 0;
  zph->no_plot = flag_set(proc, 3, kZphNoPlot) || settings->noprint ? 1 : 0;
  zph->global = flag_set(proc, 3, kZphGlobal) ? 1 : 0;
  zph->transform = code_or_default(proc, kTransformSlot, kZphRank);
  zph->fit = zph->no_plot ? 0 : code_or_default(proc, kFitSlot, kZphSpline);
  zph->output_data = slot_data_set(proc, kZphOutSlot);
  settings->zph_request = zph;
  if (zph->output_data != nullptr) register_residual_data(output, zph);
}

}  // namespace

// NOPRINT shows nothing: EV, whose one result is its table, is not
// computed, and ZPH only writes its OUT= data set, without which it is not
// computed either.
void apply_ev_zph_options(StepLedger* ledger, StepSettings* settings, OutputSetup* output, StatementNode* proc) {
  if (flag_set(proc, 3, kEv) && !refuse_analysis(settings, "EV")) {
    if (settings->noprint)
      host_write_message(kCatalogueProcedure, kMessageShownNothingUnderNoprint, "EV");
    else
      settings->ev_request = make_step_record<ExplainedVariationRequest>(ledger);
  }
  if (flag_set(proc, 3, kZph) && !refuse_analysis(settings, "ZPH")) {
    if (settings->noprint) host_write_message(kCatalogueProcedure, kMessageShownNothingUnderNoprint, "ZPH");
    if (!settings->noprint || slot_data_set(proc, kZphOutSlot) != nullptr)
      make_zph_request(ledger, settings, output, proc);
  }
}
