// The PROC TOLMA statement's options: the input and output data sets, the
// BY and ID variables, ALPHA=, the printing switches, the covariance kinds
// and the fixed settings of the step, then PLOTS=, EV and ZPH.
#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "frontend/ground/completion_code.h"
#include "frontend/statements/integer_option.h"
#include "frontend/ground/messages.h"
#include "frontend/statements/option_slots.h"
#include "frontend/statements/statement_options.h"
#include "frontend/ground/step_end.h"
#include "frontend/ground/step_memory.h"
#include "host/host_entries.h"
#include "host/module_globals.h"
#include "host/pools.h"
#include "host/status_check.h"
#include "host/variable_lookup.h"

namespace {

// Option slots of the PROC statement.
constexpr int kBySlot = 0, kFormatWidthSlot = 25, kDataSlot = 26, kIdSlot = 27, kInestSlot = 28, kOutestSlot = 30,
              kPagedSizeClassSlot = 31, kAlphaSlot = 35, kOutscoresSlot = 37, kEstimatorSlot = 55;
// Flag bits (byte, bit value).
constexpr uint8_t kNoprint = 0x01, kMultipass = 0x02, kCovout = 0x04, kCovs = 0x08, kCovm = 0x10,
                  kBriefSummary = 0x20, kAggregate = 0x40;                     // byte 0
constexpr uint8_t kTruncate = 0x02, kXcbMinOpt = 0x10, kSimple = 0x20, kNoSummary = 0x40;  // byte 1
constexpr uint8_t kAtrisk = 0x02, kXcbMinPage = 0x04;                          // byte 2
constexpr uint8_t kFast = 0x01, kPrintPlotData = 0x02, kNotInCore = 0x04;       // byte 3

constexpr double kDefaultAlpha = 0.05;
// The largest signed 16-bit value: a width of 32767 is accepted, and 32768 ends the step.
constexpr int32_t kLargestFormatWidth = 32767;
constexpr int32_t kBaselineReplications = 100;
constexpr int32_t kStrataFixedWidth = 232;
// Variable selection code of the input data set.
constexpr int32_t kDeclareVariables = 70;

// Has to run before the other readers that use settings->input_data, namely the reserved-variable
// warning and the ID variables. require_input_data ends the step when the DATA= slot is empty, so
// the cast below always has a data set to work on.
void read_input_data(StepLedger* ledger, StepSettings* settings, DesignRoom* design, const StatementNode* proc) {
  require_input_data(settings, proc);
  settings->input_data = static_cast<DataSetHandle*>(slot_data_set(proc, kDataSlot));
  // Starting from 0 means that only an attribute the host reports as exactly 1 lets the step go
  // on.
  int64_t usable = 0;
  check_host_call(host_get_data_set_attribute(settings->input_data, kAttributeHasObservations, &usable));
  if (usable != 1) {
    host_write_message(kCatalogueProcedure, kMessageInputNotUsable);
    end_step_after_discard(settings, kCodeUnusableInput);
  }
  // The record lives on the step's ledger and carries the global pool along with the handle. Later
  // stages take both from design->model.input; the RANDOM statement, for one, copies and levelizes
  // its design with this pool.
  auto* input = make_step_record<DesignInput>(ledger);
  input->handle = settings->input_data;
  input->pool = module_globals().host_vector->global_pool;
  design->model.input = input;
}

// A class_format_width of -1 means that no width was given. It results both when TRUNCATE is
// absent and when it comes without a width, because -1 is also the fallback of the two slot reads
// below.
void read_class_format_width(StepSettings* settings, const StatementNode* proc) {
  settings->class_format_width = -1;
  if (!flag_set(proc, 1, kTruncate)) return;
  const double width = slot_number(proc, kFormatWidthSlot, -1.0);
  // Tested on the double, before the conversion to an integer, so that a width such as 40000 is
  // refused with the message that states the limit.
  if (width > kLargestFormatWidth) {
    host_write_message(kCatalogueProcedure, kMessageFormatWidthTooLarge, kLargestFormatWidth);
    host_end_step(kCodeStatementError, 0);
  }
  settings->class_format_width = integer_option(proc, kFormatWidthSlot, -1, "TRUNCATE=");
}

// An input data set without a type that carries the variables of an
// OUTEST= data set (_TYPE_, _NAME_) gets a warning: those columns will not
// mean what the OUTEST= rows mean. One with a type (the estimates an
// OUTEST= data set holds, type EST) says what its columns are.
bool has_blank_type(DataSetHandle* data) {
  int64_t word = 0;
  // The host returns the attribute as a 64-bit word that holds the address of the type text; a
  // zero word counts as a blank type.
  check_host_call(host_get_data_set_attribute(data, kAttributeType, &word));
  const char* type = reinterpret_cast<const char*>(word);
  // The text is compared over its fixed length and not up to a terminator, so a single character
  // other than a blank makes the data set a typed one.
  return type == nullptr || std::all_of(type, type + kDataSetTypeLength, [](char c) { return c == ' '; });
}

void warn_reserved_variables(StepLedger* ledger, StepSettings* settings) {
  if (!has_blank_type(settings->input_data)) return;
  // Stays an empty text when the host has no full name to give, so that the strlen below is still
  // defined.
  const char* name = "";
  int64_t word = 0;
  check_host_call(host_get_data_set_attribute(settings->input_data, kAttributeFullName, &word));
  if (word != 0) name = reinterpret_cast<const char*>(word);
  // Each name is looked up by itself: an input data set with both variables gets two warnings, one
  // with neither gets none.
  for (const char* variable : {"_TYPE_", "_NAME_"}) {
    int32_t number = 0;
    if (!find_data_set_variable(settings->input_data, variable, static_cast<int32_t>(std::strlen(variable)), &number) ||
        number < 1)
      continue;
    host_write_message(kCatalogueProcedure, kMessageReservedVariable, variable,
                       static_cast<int32_t>(std::strlen(name)), name);
    // The warning only raises the completion code on the ledger; the step carries on.
    raise_completion_code(ledger, kCodeWarning);
  }
}

// Chooses cov_kind, a set of bits, from COVS, COVM and AGGREGATE. The BAYES, RANDOM and
// competing-risks settings must be settled before the call, since they override the request. In an
// ordinary fit, COVS(AGGREGATE) with COVM gives robust, model and aggregated together, while COVS
// alone gives robust only.
void read_covariance_kind(StepSettings* settings, OutputSetup* output, const StatementNode* proc) {
  const bool covs = flag_set(proc, 0, kCovs);
  const bool covm = flag_set(proc, 0, kCovm);
  const bool aggregate = flag_set(proc, 0, kAggregate);
  const char* covs_name = aggregate ? "COVS(AGGREGATE)" : "COVS";
  // Without COVS the model covariance is used whether or not COVM was given, and AGGREGATE has no
  // effect.
  if (!covs) {
    settings->cov_kind = kCovarianceModel;
    if (covm && settings->competing_risks)
      host_write_message(kCatalogueProcedure, kMessageIgnoredUnderEventcode, "COVM", "PROC TOLMA");
    return;
  }
  // Tested ahead of the random effect, so a step with both gets only the BAYES note and a kind
  // with no bits set.
  if (settings->bayes != nullptr) {
    host_write_message(kCatalogueProcedure, kMessageIgnoredUnderBayesOption, covs_name);
    settings->cov_kind = 0;
    return;
  }
  if (settings->random_spec != nullptr) {
    host_write_message(kCatalogueProcedure, kMessageIgnoredWithRandomOption, covs_name, "PROC");
    settings->cov_kind = kCovarianceModel;
    return;
  }
  // Here the robust bit is never set: COVS(AGGREGATE) adds the aggregated bit to the model kind,
  // and plain COVS leaves the model kind and writes a note.
  if (settings->competing_risks) {
    settings->cov_kind = kCovarianceModel;
    if (covm) host_write_message(kCatalogueProcedure, kMessageIgnoredUnderEventcode, "COVM", "PROC TOLMA");
    if (!aggregate) host_write_message(kCatalogueProcedure, kMessageCovsWithoutAggregate);
  } else {
    settings->cov_kind = kCovarianceRobust | (covm ? kCovarianceModel : 0);
  }
  if (aggregate) settings->cov_kind |= kCovarianceAggregated;
  // Reached only when COVS was given and neither BAYES nor a random effect set it aside.
  if (void* outscores = slot_data_set(proc, kOutscoresSlot)) {
    // Taken straight from the global pool and not through the ledger helpers, hence the test for
    // null here.
    auto* block = static_cast<CovsValueBlock*>(
        pool_alloc(module_globals().host_vector->global_pool, sizeof(CovsValueBlock), kPoolPlain));
    if (block == nullptr) end_step_without_memory("the OUTSCORES= record");
    block->data_set = outscores;
    output->covs_value_block = block;
  }
}

void read_printing_switches(StepSettings* settings, const StatementNode* proc) {
  settings->noprint = flag_set(proc, 0, kNoprint) ? 1 : 0;
  settings->simple = flag_set(proc, 1, kSimple) ? 1 : 0;
  // The flag is only ever raised here; in the other cases it keeps the value it had.
  if (flag_set(proc, 0, kMultipass) && !settings->competing_risks) settings->risk_set_flag = 1;
  // 0 for no summary, 1 for the brief one, 2 for the full one. NOSUMMARY wins when both switches
  // are given.
  settings->event_summary_mode = flag_set(proc, 1, kNoSummary) ? 0 : flag_set(proc, 0, kBriefSummary) ? 1 : 2;
  settings->paired_record_option = flag_set(proc, 3, kFast) ? 1 : 0;
  settings->proc_int_setting = integer_option(proc, kEstimatorSlot, 0, "ESTIMATOR=");
  if (flag_set(proc, 2, kAtrisk)) {
    if (settings->competing_risks)
      host_write_message(kCatalogueProcedure, kMessageIgnoredUnderEventcode, "ATRISK", "PROC TOLMA");
    else
      settings->atrisk = 1;
  }
  settings->proc_flag_e = flag_set(proc, 3, kNotInCore) ? 1 : 0;
  settings->proc_flag_d = flag_set(proc, 3, kPrintPlotData) ? 1 : 0;
}

void read_id_variables(StepLedger* ledger, StepSettings* settings, const StatementNode* proc) {
  const int32_t count = slot_integer_count(proc, kIdSlot);
  if (count == 0) return;
  const int32_t* numbers = slot_integers(proc, kIdSlot);
  settings->id_var_count = count;
  settings->id_vars = make_step_array<IdVariable>(ledger, count);
  // The numbers are copied into records of the step, while the host call below takes the
  // statement's own list.
  for (int32_t k = 0; k < count; ++k) settings->id_vars[k].number = numbers[k];
  check_host_call(host_select_variables(settings->input_data, kDeclareVariables, numbers, count));
}

}  // namespace

void require_input_data(StepSettings* settings, const StatementNode* proc) {
  if (slot_data_set(proc, kDataSlot) != nullptr) return;
  host_write_message(kCatalogueProcedure, kMessageNoInputData);
  end_step_after_discard(settings, kCodeUnusableInput);
}

// Order matters here: the input data set is opened first because later readers use it, OUTEST= is
// stored before the warning and the COVOUT check that test it, and ALPHA= is read before it is
// copied as the baseline default.
void apply_proc_options(StepLedger* ledger, StepSettings* settings, DesignRoom* design, OutputSetup* output,
                        StatementNode* proc) {
  settings->by_var_count = slot_integer_count(proc, kBySlot);
  settings->by_vars = settings->by_var_count > 0 ? slot_integers(proc, kBySlot) : nullptr;
  read_input_data(ledger, settings, design, proc);
  read_class_format_width(settings, proc);

  output->outest_data = slot_data_set(proc, kOutestSlot);
  if (output->outest_data != nullptr) warn_reserved_variables(ledger, settings);

  // Also the fallback for the RANDOM statement's own ALPHA=.
  settings->alpha = slot_number(proc, kAlphaSlot, kDefaultAlpha);
  read_printing_switches(settings, proc);
  read_covariance_kind(settings, output, proc);

  settings->covout = flag_set(proc, 0, kCovout) ? 1 : 0;
  // COVOUT without OUTEST= is only noted; the setting stays on.
  if (settings->covout && output->outest_data == nullptr)
    host_write_message(kCatalogueProcedure, kMessageCovoutWithoutOutest);
  // The record is made only when INEST= names a data set.
  if (void* inest = slot_data_set(proc, kInestSlot)) {
    settings->inest_record = make_step_record<InestRecord>(ledger);
    settings->inest_record->data_set = static_cast<DataSetHandle*>(inest);
  }

  settings->baseline_alpha = settings->alpha;
  settings->baseline_replications = kBaselineReplications;
  settings->proc_flag_b = flag_set(proc, 2, kXcbMinPage) ? 1 : 0;
  settings->paged_default_sizes = flag_set(proc, 1, kXcbMinOpt) ? 1 : 0;
  settings->paged_size_class = integer_option(proc, kPagedSizeClassSlot, 1, "XCBBCOUNT=");
  settings->strata_fixed_width = kStrataFixedWidth;

  apply_plot_options(settings, output, proc);
  apply_ev_zph_options(ledger, settings, output, proc);
  read_id_variables(ledger, settings, proc);
}
