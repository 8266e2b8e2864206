// SELECTION= and the settings each method reads: INCLUDE=, START=, STOP=,
// SLENTRY=, SLSTAY=, MAXSTEP= and BEST=, with their defaults by method and
// a warning for each one given that the method does not use. For FORWARD,
// BACKWARD and STEPWISE the effects' containment relations are built and
// the effects kept from the start must not depend on effects left out.
#include <algorithm>
#include <cstring>

#include "design/description/design_model.h"
#include "frontend/ground/completion_code.h"
#include "frontend/ground/fit_work_records.h"
#include "frontend/statements/integer_option.h"
#include "frontend/ground/messages.h"
#include "frontend/statements/model_statement_parts.h"
#include "frontend/statements/option_slots.h"
#include "frontend/ground/step_end.h"
#include "frontend/statements/statement_names.h"
#include "frontend/ground/step_memory.h"
#include "host/step_records.h"
#include "design/hypotheses/effect_hierarchy.h"
#include "host/host_entries.h"
#include "parse_record.h"

namespace {

// Stored for both SLENTRY= and SLSTAY= when the MODEL statement leaves them out.
constexpr double kDefaultSignificance = 0.05;

// An option of the MODEL statement that a method may leave unused.
struct ModelOption {
  const char* text;
  // Slot numbers of the MODEL statement start at 1, so a slot of 0 marks a keyword option and
  // sends given() to the flag bit instead. For an option with a value the empty flag is never
  // looked at.
  int slot;       // an option with a value, or
  ModelFlag flag; // a keyword option
  bool given(const StatementNode* model) const {
    return slot > 0 ? slot_present(model, slot) : model_flag(model, flag);
  }
};
constexpr ModelOption kInclude{"INCLUDE=", kModelIncludeSlot, {}};
constexpr ModelOption kStart{"START=", kModelStartSlot, {}};
constexpr ModelOption kStop{"STOP=", kModelStopSlot, {}};
constexpr ModelOption kSlentry{"SLENTRY=", kModelSlentrySlot, {}};
constexpr ModelOption kSlstay{"SLSTAY=", kModelSlstaySlot, {}};
constexpr ModelOption kMaxstep{"MAXSTEP=", kModelMaxstepSlot, {}};
constexpr ModelOption kBest{"BEST=", kModelBestSlot, {}};
constexpr ModelOption kCovb{"COVB=", 0, kModelCovb};
constexpr ModelOption kCorrb{"CORRB=", 0, kModelCorrb};
constexpr ModelOption kRisklimits{"RISKLIMITS", 0, kModelRisklimits};
constexpr ModelOption kDetails{"DETAILS", 0, kModelDetails};
constexpr ModelOption kSequential{"SEQUENTIAL", 0, kModelSequential};
constexpr ModelOption kStopres{"STOPRES", 0, kModelStopres};

// The names are for messages. A selection that was dropped reads as NONE, the same as one that was
// never requested.
const char* method_name(int32_t method) {
  switch (method) {
    case kSelectionScore: return "SCORE";
    case kSelectionForward: return "FORWARD";
    case kSelectionBackward: return "BACKWARD";
    case kSelectionStepwise: return "STEPWISE";
    default: return "NONE";
  }
}

// Looks at what the statement contains, not at the settings, so an option counts as given even
// when its value equals the default. The method named in the message comes from
// settings->selection, which must therefore be final before the call. Each option given gets its
// own message and raises the completion code to a warning.
void report_unused(StepLedger* ledger, StepSettings* settings, const StatementNode* model,
                   std::initializer_list<ModelOption> options) {
  const char* method = method_name(settings->selection);
  for (const ModelOption& o : options) {
    if (!o.given(model)) continue;
    host_write_message(kCatalogueProcedure, kMessageOptionNotUsed, static_cast<int32_t>(std::strlen(o.text)), o.text,
                       static_cast<int32_t>(std::strlen(method)), method);
    raise_completion_code(ledger, kCodeWarning);
  }
}

int32_t integer_setting(const StatementNode* model, const ModelOption& option, int32_t fallback) {
  return integer_option(model, option.slot, fallback, option.text);
}

// Walks the linked statements of the whole step, so a statement is found wherever it stands
// relative to MODEL. Callers pass names of eight characters, filled with blanks: "OUTPUT" takes
// two, "BASELINE" none.
bool step_has_statement(const char* name) {
  for (const StatementNode* node = current_step_context()->parse_record->statements; node != nullptr;
       node = node->next)
    if (is_statement(node, name)) return true;
  return false;
}

void note_score_selection(StepLedger* ledger, StepSettings* settings, OutputSetup* output) {
  // The first request stands for the pair: when it is set, both are cleared, so no test request is
  // left for a SCORE selection.
  if (settings->test_requests[0] != nullptr) {
    settings->test_requests[0] = settings->test_requests[1] = nullptr;
    host_write_message(kCatalogueProcedure, kMessageTestWithScoreSelection);
    raise_completion_code(ledger, kCodeWarning);
  }
  // OUTEST is a data set held in the output setup, while the other two are statements that have to
  // be searched for. They are only reported here; their own settings stay as they are.
  const struct {
    bool present;
    const char* what;
  } notes[] = {{output->outest_data != nullptr, "OUTEST"},
               {step_has_statement("OUTPUT  "), "OUTPUT"},
               {step_has_statement("BASELINE"), "BASELINE"}};
  for (const auto& n : notes) {
    if (!n.present) continue;
    host_write_message(kCatalogueProcedure, kMessageNotWithScoreSelection, static_cast<int32_t>(std::strlen(n.what)),
                       n.what);
    raise_completion_code(ledger, kCodeWarning);
  }
}

// The selection's settings by method; n is the number of model effects.
void read_method_settings(StepLedger* ledger, StepSettings* settings, OutputSetup* output, const StatementNode* model,
                          int32_t n) {
  // The defaults follow the direction of the method. With n = 5 effects, FORWARD gets start 0 and
  // stop 5, BACKWARD start 5 and stop 0, and SCORE start 1 and stop 5.
  switch (settings->selection) {
    case kSelectionForward:
      settings->start_count = integer_setting(model, kStart, 0);
      settings->stop_count = integer_setting(model, kStop, n);
      settings->slentry = slot_number(model, kModelSlentrySlot, kDefaultSignificance);
      report_unused(ledger, settings, model, {kSlstay, kMaxstep, kBest});
      break;
    case kSelectionBackward:
      settings->start_count = integer_setting(model, kStart, n);
      settings->stop_count = integer_setting(model, kStop, 0);
      settings->slstay = slot_number(model, kModelSlstaySlot, kDefaultSignificance);
      report_unused(ledger, settings, model, {kSlentry, kMaxstep, kBest});
      break;
    case kSelectionStepwise:
      settings->start_count = integer_setting(model, kStart, 0);
      settings->slentry = slot_number(model, kModelSlentrySlot, kDefaultSignificance);
      settings->slstay = slot_number(model, kModelSlstaySlot, kDefaultSignificance);
      // The default grows with the model: 5 effects give a MAXSTEP of 10.
      settings->maxstep = integer_setting(model, kMaxstep, 2 * n);
      report_unused(ledger, settings, model, {kStop, kStopres, kBest});
      // STOPRES may already be in the settings, so the warning alone would leave it in force. The
      // warning tests the statement's flag bit and does not depend on this reset.
      settings->stopres = 0;
      break;
    case kSelectionScore:
      settings->start_count = integer_setting(model, kStart, 1);
      settings->stop_count = integer_setting(model, kStop, n);
      settings->best = integer_setting(model, kBest, 0);
      report_unused(ledger, settings, model,
                    {kSlentry, kSlstay, kMaxstep, kCovb, kCorrb, kRisklimits, kDetails, kSequential, kStopres});
      note_score_selection(ledger, settings, output);
      break;
    default:
      // Without a selection nothing is stored. The return skips the INCLUDE= and START= handling
      // below, which is why INCLUDE= is in this list and in no other.
      report_unused(ledger, settings, model,
                    {kInclude, kStart, kStop, kSlentry, kSlstay, kMaxstep, kBest, kDetails, kSequential, kStopres});
      return;
  }
  settings->include_count = integer_setting(model, kInclude, 0);
  // A count above the number of effects means all of them.
  if (settings->include_count > n) {
    settings->include_count = n;
    host_write_message(kCatalogueProcedure, kMessageIncludeAboveEffects, n, n);
  }
  // Later steps use this count as a bound over arrays with one entry per effect, so START=9 with 5
  // effects has to become 5 here.
  if (settings->start_count > n) {
    settings->start_count = n;
    host_write_message(kCatalogueProcedure, kMessageStartAboveEffects, n, n);
  }
}

// The hierarchy mode of the containment relations: CLASS-only for the
// CLASS rules, general for the others; with HIERARCHY=NONE relations are
// still needed when the GLM coding makes crossed CLASS effects overlap.
int32_t hierarchy_mode(const StepSettings* settings, const DesignRoom* design_room) {
  switch (settings->hierarchy) {
    case kHierarchySingleClass:
    case kHierarchyMultipleClass: return 2;
    case kHierarchySingle:
    case kHierarchyMultiple: return 1;
    default: break;
  }
  if (!design_room->glm_coding) return 0;
  const DesignModel* design = design_room->model_design;
  // One crossed effect is enough to require the relations; a model of main effects alone returns
  // 0.
  for (int32_t e = 0; e < design->effect_count; ++e)
    if (design->effects[e].crossed_count > 1) return 2;
  return 0;
}

// The first `count` effects must not contain an effect marked '2'.
bool leading_effects_closed(const FitState* fit, int32_t count) {
  // Effect statuses must be set before the call. A contained effect may lie beyond `count` as long
  // as it is not marked '2'. With INCLUDE=1 and effect 0 containing effect 1, START=2 marks effect
  // 1 as '1' and the test passes; with START=0 it is '2' and the test fails.
  for (int32_t e = 0; e < count; ++e) {
    const EffectList& contained = fit->containment[e];
    for (int32_t k = 0; k < contained.count; ++k)
      if (fit->effect_status[contained.effects[k]] == '2') return false;
  }
  return true;
}

}  // namespace

void read_selection_options(StepLedger* ledger, StepSettings* settings, DesignRoom* design, OutputSetup* output,
                            const StatementNode* model) {
  // Records that SELECTION= was written, whatever its value. The FIRTH test below relies on it
  // because settings->selection may have been reset to NONE by then.
  const bool given = slot_present(model, kModelSelectionSlot);
  settings->selection = integer_option(model, kModelSelectionSlot, kSelectionNone, "SELECTION=");
  if (settings->selection != kSelectionNone) {
    // The conflicts are tried in turn and only the first is reported. Each one continues with NONE
    // instead of ending the step.
    if (settings->bayes != nullptr) {
      settings->selection = kSelectionNone;
      host_write_message(kCatalogueProcedure, kMessageIgnoredUnderBayesOption, "SELECTION=");
    } else if (settings->random_spec != nullptr) {
      settings->selection = kSelectionNone;
      host_write_message(kCatalogueProcedure, kMessageIgnoredWithRandomOption, "SELECTION=", "MODEL");
    } else if (settings->competing_risks) {
      settings->selection = kSelectionNone;
      host_write_message(kCatalogueProcedure, kMessageIgnoredUnderEventcode, "SELECTION=", "MODEL");
    }
  }
  if (given && settings->firth) {
    host_write_message(kCatalogueProcedure, kMessageSelectionWithFirth);
    end_step_after_discard(settings, kCodeSetupFailure);
  }
  // Runs after the conflicts are settled, so that when a selection was dropped, the options that
  // belong to it are reported as unused with method NONE.
  read_method_settings(ledger, settings, output, model, model_effect_count(design));
  if (settings->type1 && settings->selection != kSelectionNone) {
    host_write_message(kCatalogueProcedure, kMessageType1WithSelection);
    settings->type1 = 0;
  }
}

// Returns at once for SCORE and for no selection, leaving the containment and statuses untouched.
// Otherwise fit->effect_status must already have room for n effects, since it is filled here but
// not allocated.
void prepare_effect_selection(StepLedger* ledger, StepSettings* settings, DesignRoom* design_room, FitState* fit) {
  if (settings->selection != kSelectionForward && settings->selection != kSelectionBackward &&
      settings->selection != kSelectionStepwise)
    return;
  const int32_t n = model_effect_count(design_room);
  EffectHierarchyRequest request{};
  request.context = &design_room->model;
  request.pool = ledger->step_pool;
  request.mode = hierarchy_mode(settings, design_room);
  request.second_mode = settings->selection == kSelectionForward ? kHierarchyGeneralAlways : 0;
  request.containing_counts = make_step_array<int32_t>(ledger, n);
  request.contained_counts = make_step_array<int32_t>(ledger, n);
  request.containing_lists = make_step_array<int32_t*>(ledger, n);
  request.contained_lists = make_step_array<int32_t*>(ledger, n);
  // Effect 0 is a model effect like the others, not an intercept to skip.
  DesignModel* design = design_room->model_design;
  design->flags |= kDesignNoIntercept;
  const int32_t built = build_effect_hierarchy(&request);
  // Cleared before the result is tested, so the flag is off again whether or not the relations
  // could be built.
  design->flags &= static_cast<uint8_t>(~kDesignNoIntercept);
  if (built != 0) {
    host_write_message(kCatalogueProcedure, kMessageHierarchyNotBuilt);
    end_step_after_discard(settings, kCodeSetupFailure);
  }
  // One array holds both directions: entry e lists the effects that e contains, entry n + e the
  // effects that contain e. With n = 3, effect 1 uses entries 1 and 4.
  fit->containment = make_step_array<EffectList>(ledger, 2.0 * n);
  for (int32_t e = 0; e < n; ++e) {
    fit->containment[e] = {request.contained_counts[e], request.contained_lists[e]};
    fit->containment[n + e] = {request.containing_counts[e], request.containing_lists[e]};
  }

  // The INCLUDE= effects stay in the model, the effects up to START= start
  // in it, the others start out of it.
  const int32_t kept = std::min(n, std::max(settings->include_count, settings->start_count));
  // With n = 4, INCLUDE=1 and START=2 the statuses are 0, 1, 2, 2. If INCLUDE= is the larger
  // count, no effect gets '1': INCLUDE=2 and START=1 give 0, 0, 2, 2.
  for (int32_t e = 0; e < n; ++e) fit->effect_status[e] = e < settings->include_count ? '0' : e < kept ? '1' : '2';
  // Without a hierarchy rule any set of starting effects is accepted, but the relations stored
  // above remain available.
  if (settings->hierarchy == kHierarchyNone) return;
  if (!leading_effects_closed(fit, settings->include_count)) {
    host_write_message(kCatalogueProcedure, kMessageIncludeBreaksHierarchy, settings->include_count);
    end_step_after_discard(settings, kCodeSetupFailure);
  }
  // Can fail only when START= is above INCLUDE=, as the test before it has already covered the
  // shorter range. When START= equals n, as it does by default for BACKWARD, no effect is marked
  // '2' and both tests pass.
  if (!leading_effects_closed(fit, settings->start_count)) {
    host_write_message(kCatalogueProcedure, kMessageStartBreaksHierarchy, settings->start_count);
    end_step_after_discard(settings, kCodeSetupFailure);
  }
}
