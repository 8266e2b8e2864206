// The OUTPUT statement: the statistics it asks for, each with the names of
// the OUT= variables that hold it, the estimation method of its survival
// values and the flags that tell the statistics passes what to compute.
// The BASELINE statement has its own handler (process_baseline_statement);
// the two share the reading of statistic names and the notes on the
// survival estimate's method.
#include "frontend/statements/output_statement.h"

#include "frontend/statements/statement_statistics.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "design/syntax/list_reading.h"
#include "frontend/ground/completion_code.h"
#include "frontend/ground/messages.h"
#include "frontend/statements/option_slots.h"
#include "frontend/statements/statement_options.h"
#include "frontend/ground/statistic_requests.h"
#include "frontend/ground/step_memory.h"
#include "frontend/statements/baseline_statement.h"
#include "host/host_entries.h"
#include "host/text_routines.h"

namespace {

// The names of the survival statistics requested, joined for a message.
void survival_keyword_text(const bool wanted[3], char* text, size_t size) {
  const char* names[] = {"SURVIVAL=", "LOGSURV=", "LOGLOGS="};
  const char* chosen[3];
  int32_t n = 0;
  for (int32_t k = 0; k < 3; ++k)
    if (wanted[k]) chosen[n++] = names[k];
  text[0] = '\0';
  auto add = [&](const char* piece) { std::strncat(text, piece, size - std::strlen(text) - 1); };
  for (int32_t k = 0; k < n; ++k) {
    if (k > 0) add(n == 2 ? " and " : (k == n - 1 ? ", and " : ", "));
    add(chosen[k]);
  }
}

constexpr int kOrderSlot = 10;
constexpr int kMethodSlot = 13;
// ORDER= (slot 10): DATA 1, the default, or SORTED 0.
constexpr int32_t kOrderData = 1;
constexpr int32_t kOrderSorted = 0;

// A statistic keyword: its option slot (equal to its code), its text for
// the messages, whether it has one variable per parameter, the prefix of
// its generated names, and whether it stays under EVENTCODE=.
struct OutputKeyword {
  int32_t code;
  const char* text;
  const char* prefix;  // per-parameter statistics only
  bool kept_under_eventcode;
};
constexpr OutputKeyword kOutputKeywords[] = {
    {kStatXbeta, "XBETA=", nullptr, true},
    {kStatStdXbeta, "STDXBETA=", nullptr, true},
    {kStatAtRisk, "ATRISK=", nullptr, false},
    {kStatSurvival, "SURVIVAL=", nullptr, false},
    {kStatLogSurvival, "LOGSURV=", nullptr, false},
    {kStatLogLogSurvival, "LOGLOGS=", nullptr, false},
    {kStatCumulativeIncidence, "CIF=", nullptr, true},
    {kStatMartingale, "RESMART=", nullptr, false},
    {kStatDeviance, "RESDEV=", nullptr, false},
    {kStatSchoenfeld, "RESSCH=", "RESSCH_", true},
    {kStatScore, "RESSCO=", "RESSCO_", true},
    {kStatWeightedSchoenfeld, "WTRESSCH=", "WTSCHOEN_", false},
    {kStatDfbeta, "DFBETA=", "DFBETA_", false},
    {kStatLikelihoodDisplacement, "LD=", nullptr, false},
    {kStatLmax, "LMAX=", nullptr, false},
};

bool requested(StepLedger* ledger, StepSettings* settings, const StatementNode* node, const OutputKeyword& k) {
  if (!slot_present(node, k.code)) return false;
  const bool competing_risks = settings->competing_risks != 0;
  if (k.code == kStatCumulativeIncidence) {
    // The cause-specific fit of the alternative engine has no cumulative
    // incidence: its survival would stand in the column.
    if (competing_risks && settings->use_engine_bridge) {
      host_write_message(kCatalogueProcedure, kMessageCifWithoutSubdistributionFit);
      raise_completion_code(ledger, kCodeWarning);
      return false;
    }
    if (competing_risks) return true;
    host_write_message(kCatalogueProcedure, kMessageIgnoredWithoutAnalysis, k.text, "OUTPUT", "EVENTCODE=");
    raise_completion_code(ledger, kCodeWarning);
    return false;
  }
  if (competing_risks && !k.kept_under_eventcode) {
    host_write_message(kCatalogueProcedure, kMessageIgnoredUnderEventcode, k.text, "OUTPUT");
    return false;
  }
  return true;
}

// Notes on the survival estimate where the product-limit method cannot be
// used, or where the input form changes what the values mean.
void note_survival_method(StepLedger* ledger, StepSettings* settings, const StatementNode* node, int32_t method) {
  const bool wanted[3] = {slot_present(node, kStatSurvival), slot_present(node, kStatLogSurvival),
                          slot_present(node, kStatLogLogSurvival)};
  const bool cif = settings->competing_risks && slot_present(node, kStatCumulativeIncidence);
  note_survival_estimate_method(ledger, settings, wanted, cif, method, "OUTPUT");
}

void set_request_flags(StepSettings* settings, int32_t code) {
  switch (code) {
    case kStatStdXbeta: settings->out_stdxbeta = 1; break;
    case kStatAtRisk: settings->out_atrisk = 1; break;
    case kStatCumulativeIncidence: settings->out_cif = 1; [[fallthrough]];
    case kStatSurvival:
    case kStatLogSurvival:
    case kStatLogLogSurvival: settings->out_survival_family = 1; break;
    case kStatMartingale:
    case kStatDeviance: settings->out_residuals = 1; break;
    case kStatScore:
    case kStatSchoenfeld: settings->out_score_residuals = 1; break;
    case kStatWeightedSchoenfeld: settings->out_weighted_schoenfeld = 1; break;
    case kStatDfbeta:
    case kStatLikelihoodDisplacement:
    case kStatLmax: settings->out_influence = 1; break;
    default: break;
  }
}

// The names of a per-parameter statistic: those given (at most p), or with
// _ALL_ the prefix followed by each parameter's name.
int32_t fill_parameter_names(StepLedger* ledger, DesignRoom* design, const StatementNode* node, const OutputKeyword& k,
                             StatisticVariableName* names, int32_t p) {
  if (statistic_names_all(node, k.code)) {
    const int32_t width = std::max(ledger->max_name_length, 1);
    char* texts = make_step_array<char>(ledger, static_cast<double>(width) * p);
    const auto prefix = static_cast<int32_t>(std::strlen(k.prefix));
    for (int32_t j = 0; j < p; ++j) {
      char* text = texts + static_cast<int64_t>(j) * width;
      const ColumnNameRef& name = design->parameter_names[j];
      const int32_t length = std::min(prefix + name.length, width);
      std::memcpy(text, k.prefix, static_cast<size_t>(std::min(prefix, length)));
      if (length > prefix) std::memcpy(text + prefix, name.text, static_cast<size_t>(length - prefix));
      names[j].length = length;
      names[j].text = text;
    }
    return p;
  }
  const int32_t count = std::min(slot_list_count(node, k.code), p);
  for (int32_t j = 0; j < count; ++j) {
    int32_t length = 0;
    get_list_text(statistic_name_list(node, k.code), j, &names[j].text, &length);
    names[j].length = length;
  }
  return count;
}

int32_t process_output_statement(StepLedger* ledger, StepSettings* settings, DesignRoom* design, StatementNode* node,
                                 StatisticRequest** out) {
  const int32_t method =
      checked_survival_method(settings, static_cast<int32_t>(slot_number(node, kMethodSlot, 2)), "OUTPUT");
  settings->output_method = static_cast<uint8_t>(computed_survival_method(settings, method));
  // The mode says that an OUTPUT statement was processed, whatever its order.
  settings->output_mode = kOrderData;
  settings->output_sorted = slot_number(node, kOrderSlot, kOrderData) == kOrderSorted;
  note_survival_method(ledger, settings, node, method);

  const int32_t p = design->model_design->column_count;
  bool wanted[std::size(kOutputKeywords)] = {};
  int32_t count = 0;
  double name_slots = 0;
  for (size_t k = 0; k < std::size(kOutputKeywords); ++k) {
    wanted[k] = requested(ledger, settings, node, kOutputKeywords[k]);
    if (!wanted[k]) continue;
    ++count;
    name_slots += kOutputKeywords[k].prefix != nullptr ? std::max(p, 1) : 1;
  }
  *out = nullptr;
  if (count == 0) return 0;
  auto* requests = make_step_array<StatisticRequest>(ledger, count);
  auto* names = make_step_array<StatisticVariableName>(ledger, name_slots);
  int32_t n = 0;
  for (size_t k = 0; k < std::size(kOutputKeywords); ++k) {
    if (!wanted[k]) continue;
    const OutputKeyword& keyword = kOutputKeywords[k];
    StatisticRequest& request = requests[n++];
    request.code = keyword.code;
    request.names = names;
    set_request_flags(settings, keyword.code);
    if (keyword.prefix != nullptr) {
      request.name_count = fill_parameter_names(ledger, design, node, keyword, names, p);
      names += std::max(p, 1);
    } else {
      *names++ = first_statistic_name(ledger, node, keyword.code, keyword.text, "OUTPUT");
    }
  }
  *out = requests;
  return count;
}

}  // namespace

const TextListBlock* statistic_name_list(const StatementNode* node, int32_t slot) {
  return static_cast<const TextListBlock*>(option_slot(node, slot).pointer);
}

bool statistic_names_all(const StatementNode* node, int32_t slot) {
  const char* text = nullptr;
  int32_t length = 0;
  if (get_list_text(statistic_name_list(node, slot), 0, &text, &length) != 0) return false;
  return compare_names_upcased(text, length, "_ALL_", 5, 0) == 0;
}

StatisticVariableName first_statistic_name(StepLedger* ledger, const StatementNode* node, int32_t slot,
                                           const char* keyword, const char* statement) {
  const TextListBlock* list = statistic_name_list(node, slot);
  StatisticVariableName name{};
  int32_t length = 0;
  if (get_list_text(list, 0, &name.text, &length) != 0) return StatisticVariableName{};
  name.length = length;
  const char* unused = nullptr;
  if (get_list_text(list, 1, &unused, &length) == 0) {
    host_write_message(kCatalogueProcedure, kMessageStatisticNamesUnused, keyword, statement, length, unused);
    raise_completion_code(ledger, kCodeWarning);
  }
  return name;
}

int32_t checked_survival_method(StepSettings* settings, int32_t method, const char* statement) {
  if (settings->competing_risks && method != 2)
    host_write_message(kCatalogueProcedure, kMessageIgnoredUnderEventcode, "METHOD=", statement);
  if (settings->notruncate && method == 3) {
    host_write_message(kCatalogueProcedure, kMessageTieCorrectedWithNotruncate, statement);
    method = 2;
  }
  return method;
}

int32_t computed_survival_method(const StepSettings* settings, int32_t method) {
  const bool pl_replaced = settings->time_input_kind == kTimeStartStop || settings->has_weight || settings->notruncate;
  return method == 1 && pl_replaced ? 2 : method;
}

void note_survival_estimate_method(StepLedger* ledger, StepSettings* settings, const bool wanted[3], bool cif,
                                   int32_t method, const char* statement) {
  if (!wanted[0] && !wanted[1] && !wanted[2] && !cif) return;
  char text[64];
  survival_keyword_text(wanted, text, sizeof text);
  // With only the cumulative incidence asked for, no survival keyword is
  // chosen and the text is empty; the note names CIF= so that it does not
  // read with a gap where the statistic belongs.
  if (text[0] == '\0') std::strncpy(text, "CIF=", sizeof text);
  if (settings->time_input_kind == kTimeStartStop) {
    host_write_message(kCatalogueProcedure, method == 1 ? kMessagePlWithStartStop : kMessageSurvivalWithStartStop, text,
                       statement);
  } else if (settings->has_weight && method == 1) {
    host_write_message(kCatalogueProcedure, kMessagePlWithWeight, text, statement);
    raise_completion_code(ledger, kCodeWarning);
  } else if (settings->notruncate && method == 1) {
    host_write_message(kCatalogueProcedure, kMessagePlWithNotruncate, text, statement);
  }
}

int32_t process_output_baseline(ProcedureState* state, StatementNode* node, int32_t statement_code,
                                StatisticRequest** out) {
  if (statement_code == kStatementBaseline)
    return process_baseline_statement(&state->ledger, &state->settings, &state->inference, node, out);
  return process_output_statement(&state->ledger, &state->settings, &state->design, node, out);
}
