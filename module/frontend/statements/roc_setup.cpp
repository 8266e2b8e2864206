/*
 * Builds the records for two bridges from the step's settings and the PROC statement's options,
 * loads each bridge and hands it its input. Both setups follow the same order: fill the record,
 * store it in the procedure state, load the module, then look up one operation and call it if the
 * bridge offers it. The ROC setup decides for itself whether it has anything to do; the engine
 * setup goes ahead once its refusals are passed, so the choice to use it lies with the caller.
 */
#include "frontend/statements/roc_setup.h"

#include <cstdlib>

#include "bridge_objects.h"
#include "frontend/ground/bridge_loading.h"
#include "frontend/statements/feature_refusals.h"
#include "frontend/statements/integer_option.h"
#include "frontend/ground/messages.h"
#include "frontend/statements/option_slots.h"
#include "frontend/ground/step_memory.h"
#include "host/host_entries.h"
#include "host/pools.h"

namespace {

// PROC flag bits of the ROC requests (flag byte, bit value).
constexpr int kRocByte = 4;
constexpr uint8_t kPlotRoc = 0x80, kPlotAuc = 0x40, kPlotAucDiff = 0x20, kConcordance = 0x08,
                  kConcordanceUno = 0x02, kConcordanceSe = 0x01,
                  kConcordanceDiff = 0x10;
constexpr int kRocOptionsByte = 5;
constexpr uint8_t kRocAuc = 0x80, kRocAucDiff = 0x40, kRocIauc = 0x20, kRocCl = 0x08, kRocAsym = 0x04,
                  kRocTicks = 0x01;
// The request test reads this bit instead of the switches in byte 5, so ROC options that set none
// of those switches still count as a request.
constexpr int kRocOptionsPresentByte = 6;
constexpr uint8_t kRocOptions = 0x80;
constexpr int kOverlayByte = 2;
constexpr uint8_t kOverlay = 0x08;
constexpr int kTestUnoByte = 14;
constexpr uint8_t kTestUno = 0x01;
// PROC option slots of the ROC requests.
constexpr int kOverlaySlot = 32, kConcordanceSeedSlot = 42, kConcordanceIterSlot = 43,
              kConcordanceAlphaSlot = 44, kTauSlot = 45, kOutRocSlot = 46, kOutAucSlot = 47, kRocSeedSlot = 48,
              kRocIterSlot = 49, kRocAlphaSlot = 50, kRocSpanSlot = 51, kRocMethodSlot = 52, kRocAtSlot = 56;
// The MODEL statement's ROCLABEL=.
constexpr int kRocLabelSlot = 34;
// Compared as stored, sign included, whereas the METHOD= codes below are compared after their sign
// is dropped.
constexpr int32_t kOverlayIndividualCode = -4;
constexpr double kLargestSeed = 2147483399.0;
constexpr int32_t kRocMethodIpcw = 2, kRocMethodNne = 4;
constexpr int32_t kWaldDefault = 8;

// Concordance and the ROC options ask for the analysis by themselves. Plot requests count just
// when graphics_state is 1, so a step with nothing but an AUC plot and graphics off gets no ROC
// bridge.
bool roc_requested(const StepSettings* settings, const StatementNode* proc) {
  if (flag_set(proc, kRocByte, kConcordance) || flag_set(proc, kRocOptionsPresentByte, kRocOptions)) return true;
  return settings->graphics_state == 1 && (proc->flags[kRocByte] & (kPlotRoc | kPlotAuc | kPlotAucDiff)) != 0;
}

// The function relies on host_end_step not returning; running on past __builtin_unreachable would
// be undefined behaviour.
[[noreturn]] void end_step_unsupported(int32_t number) {
  host_write_message(kCatalogueProcedure, number);
  host_end_step(kCodeUnsupported, 0);
  __builtin_unreachable();
}

// A SEED= value as an integer: negative seeds and seeds past the largest
// one end the step.
int32_t checked_seed(const StatementNode* proc, int slot, int32_t negative_note, int32_t large_note) {
  // The range is checked on the double, before the conversion to an integer, so an oversized seed
  // gets its own message. An absent SEED= reads as 0 and passes.
  const double seed = slot_number(proc, slot, 0.0);
  if (seed < 0) end_step_unsupported(negative_note);
  if (seed >= kLargestSeed) {
    host_write_message(kCatalogueProcedure, large_note, static_cast<int32_t>(kLargestSeed));
    host_end_step(kCodeUnsupported, 0);
  }
  return integer_option(proc, slot, 0, "SEED=");
}

void fill_concordance(const StepSettings* settings, const StatementNode* proc, RocSettings* s) {
  if (!flag_set(proc, kRocByte, kConcordance)) return;
  s->concordance_mode = flag_set(proc, kRocByte, kConcordanceUno) ? 2 : 1;
  // Seed and iteration count are read for mode 2 alone; in mode 1 a bad SEED= is not even checked.
  if (s->concordance_mode == 2) {
    s->concordance_seed = checked_seed(proc, kConcordanceSeedSlot, kMessageConcordanceSeedNegative,
                                       kMessageConcordanceSeedTooLarge);
    s->concordance_iterations = integer_option(proc, kConcordanceIterSlot, 0, "ITER=");
  }
  // ALPHA= and DIFF serve Harrell's concordance as well: its limits and
  // differences come from the jackknife rather than from resampling.
  s->concordance_alpha = slot_number(proc, kConcordanceAlphaSlot, settings->alpha);
  s->concordance_diff = flag_set(proc, kRocByte, kConcordanceDiff) ? 1 : 0;
  s->concordance_se = flag_set(proc, kRocByte, kConcordanceSe) ? 1 : 0;
  s->concordance_testuno = flag_set(proc, kTestUnoByte, kTestUno) ? 1 : 0;
}

// Also runs when the analysis was requested through concordance or a plot, in which case METHOD=
// falls back to kRocMethodNne. The method then decides which further options are read; those of
// the other method are ignored.
void fill_roc_options(const StepSettings* settings, const StatementNode* proc, RocSettings* s) {
  s->roc_auc = flag_set(proc, kRocOptionsByte, kRocAuc) ? 1 : 0;
  s->roc_aucdiff = flag_set(proc, kRocOptionsByte, kRocAucDiff) ? 1 : 0;
  s->roc_iauc = flag_set(proc, kRocOptionsByte, kRocIauc) ? 1 : 0;
  // Dropping the sign lets a code of -2 and one of 2 both select kRocMethodIpcw, and puts stored
  // codes on the same footing as the positive default.
  s->roc_method = std::abs(integer_option(proc, kRocMethodSlot, kRocMethodNne, "METHOD="));
  if (s->roc_method == kRocMethodIpcw) {
    s->roc_cl = flag_set(proc, kRocOptionsByte, kRocCl) ? 1 : 0;
    s->roc_seed = checked_seed(proc, kRocSeedSlot, kMessageRocSeedNegative, kMessageRocSeedTooLarge);
    s->roc_iterations = integer_option(proc, kRocIterSlot, 0, "ITER=");
    s->roc_alpha = slot_number(proc, kRocAlphaSlot, settings->alpha);
  } else if (s->roc_method == kRocMethodNne) {
    s->roc_asym = flag_set(proc, kRocOptionsByte, kRocAsym) ? 1 : 0;
    s->roc_span = slot_number(proc, kRocSpanSlot, 0.0);
    // An absent span and an explicit 0 both read as 0.0. The slot test tells them apart: absent is
    // accepted, an explicit 0 ends the step.
    if (slot_present(proc, kRocSpanSlot) && s->roc_span == 0.0) end_step_unsupported(kMessageRocSpanZero);
  }
  // The same flag bit feeds concordance_testuno, so one request can switch on both tests.
  s->roc_testuno = flag_set(proc, kTestUnoByte, kTestUno) ? 1 : 0;
}

RocSettings* make_roc_settings(StepLedger* ledger, StepSettings* settings, const StatementNode* proc,
                               const StatementNode* model) {
  auto* s = make_step_record<RocSettings>(ledger);
  // The plot bits are OR-ed in, so the record has to start at zero. ROC and AUC plots with ticks
  // give 1 + 2 + 8 = 11. With graphics off they stay clear even if concordance brought the
  // analysis here.
  if (settings->graphics_state == 1) {
    if (flag_set(proc, kRocByte, kPlotRoc)) s->plot_bits |= 1;
    if (flag_set(proc, kRocByte, kPlotAuc)) s->plot_bits |= 2;
    if (flag_set(proc, kRocByte, kPlotAucDiff)) s->plot_bits |= 4;
    if (flag_set(proc, kRocOptionsByte, kRocTicks)) s->plot_bits |= 8;
    if (flag_set(proc, kOverlayByte, kOverlay) && slot_first_code(proc, kOverlaySlot) == kOverlayIndividualCode)
      s->overlay_individual = 1;
  }
  // -1.0 stands for no tau given, which keeps that case apart from a given 0.
  s->tau = slot_number(proc, kTauSlot, -1.0);
  fill_concordance(settings, proc, s);
  s->outroc_data = slot_data_set(proc, kOutRocSlot);
  s->outauc_data = slot_data_set(proc, kOutAucSlot);
  fill_roc_options(settings, proc, s);
  // With NOFIT no label record is made, so code that follows s->label has to allow for that.
  if (!settings->nofit) {
    s->label = make_step_record<RocLabelRecord>(ledger);
    const TextValue* label = model != nullptr ? slot_text(model, kRocLabelSlot) : nullptr;
    s->label->label = label != nullptr ? label->text : "Model";
    s->label->at_count = slot_number_count(proc, kRocAtSlot);
    s->label->at_values = s->label->at_count > 0 ? slot_numbers(proc, kRocAtSlot) : nullptr;
  }
  return s;
}

}  // namespace

void set_up_roc_analysis(ProcedureState* state, StatementNode* first, const StatementNode* model,
                         bool has_roc_statement, RocModelAccessFn make_model_access) {
  // Done before the request test, so a ROC statement sets this default even when no ROC analysis
  // follows. A type3 already chosen is kept.
  if (has_roc_statement && state->settings.type3 == 0) state->settings.type3 = kWaldDefault;
  // The refusals are consulted just for a requested analysis, because || stops at the first true
  // operand.
  if (!roc_requested(&state->settings, first) || refuse_roc_analysis(&state->settings, first)) return;
  RocSettings* settings = make_roc_settings(&state->ledger, &state->settings, first, model);
  // A subset made earlier in the step is kept, not replaced.
  if (state->fit.parameter_subset == nullptr)
    state->fit.parameter_subset = make_step_record<ParameterSubset>(&state->ledger);
  auto* roc = make_step_record<RocBridge>(&state->ledger);
  roc->by_var_count = static_cast<uint8_t>(state->settings.by_var_count);
  roc->noprint = state->settings.noprint;
  roc->settings = settings;
  roc->model_variable_list = state->design.model_variable_list;
  roc->result = make_step_record<RocResultRecord>(&state->ledger);
  roc->result->input_data = state->settings.input_data;
  roc->result->procedure_state = state;
  // Made after the parameter subset is in place. It receives addresses inside the procedure state,
  // not copies, so the state must stay put while the access is in use.
  roc->result->model_access =
      make_model_access(&state->ledger, &state->settings, &state->design, &state->data, &state->fit);
  state->inference.roc_bridge = roc;
  load_required_bridge(&state->ledger, &state->output, kRocBridgeName, &roc->module, roc, &roc->names, "TOLMA",
                       "the ROC analysis (CONCORDANCE, ROCOPTIONS or PLOTS=ROC)");
  // The operation is optional and its answer is ignored. The cast has to match the bridge's own
  // signature, as the compiler cannot check it.
  if (void* start = bridge_operation(roc->operations, kRocStartStep))
    reinterpret_cast<int64_t (*)(void*, StatementNode*)>(start)(roc, first);
}

void set_up_engine_bridge(ProcedureState* state, StatementNode* first, EngineFitAccessFn make_fit_access) {
  // Comes first, so a refused step ends before anything is allocated or loaded.
  refuse_engine_features(&state->settings, first);
  auto* engine = static_cast<EngineBridge*>(pool_alloc(state->ledger.step_pool, sizeof(EngineBridge), kPoolZeroed));
  if (engine == nullptr) end_step_without_memory("the alternative engine's record");
  engine->noprint = state->settings.noprint;
  engine->freq_var_number = state->settings.freq_var_number;
  engine->event_code = state->settings.event_code;
  engine->input = make_step_record<EngineInputRecord>(&state->ledger);
  engine->input->input_data = state->settings.input_data;
  engine->input->risk_alpha = state->settings.risk_alpha;
  EngineOptionsRecord* options = make_step_record<EngineOptionsRecord>(&state->ledger);
  options->maxiter = state->settings.maxiter;
  // Just the positive tolerances are passed on. With criteria set, gconv at 1e-8 and the others at
  // 0, criterion_given becomes 1 and gconv alone is written; the other two keep what the new
  // record holds.
  if (state->settings.criteria != 0) {
    options->criterion_given = 1;
    if (state->settings.absfconv > 0) options->absfconv = state->settings.absfconv;
    if (state->settings.gconv > 0) options->gconv = state->settings.gconv;
    if (state->settings.fconv > 0) options->fconv = state->settings.fconv;
  }
  options->singular = state->settings.singular;
  engine->options = options;
  // Runs before the engine is stored in the state, so the access maker cannot find this bridge
  // through state->fit.
  engine->fit_access = make_fit_access(state);
  state->fit.engine_bridge = engine;
  load_required_bridge(&state->ledger, &state->output, kEngineBridgeName, &engine->module, engine, &engine->names,
                       "TOLMA", "EVENTCODE= with the alternative engine");
  // The lookup has to follow the load, and the input record is already filled when the operation
  // receives it.
  if (void* set_input = bridge_operation(engine->operations, kEngineSetInput))
    reinterpret_cast<int64_t (*)(void*, EngineInputRecord*)>(set_input)(engine, engine->input);
}
