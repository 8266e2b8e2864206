// The BASELINE statement: the statistics of the covariate-set curves it
// asks for, each with the names of the OUT= variables that hold it, and
// its settings: the covariate data set and how its sets are grouped and
// named in the plots, the time list, alpha, the estimation method and the
// type of the confidence limits.
#include "frontend/statements/baseline_statement.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "data_set.h"
#include "design/syntax/list_reading.h"
#include "frontend/ground/bayes_settings.h"
#include "frontend/ground/completion_code.h"
#include "frontend/statements/integer_option.h"
#include "frontend/ground/messages.h"
#include "frontend/statements/option_slots.h"
#include "frontend/statements/statement_options.h"
#include "frontend/ground/step_end.h"
#include "frontend/statements/statement_statistics.h"
#include "frontend/ground/statistic_requests.h"
#include "frontend/ground/step_memory.h"
#include "host/host_entries.h"
#include "host/status_check.h"
#include "host/text_routines.h"
#include "host/variable_lookup.h"
#include "variable_entry.h"

namespace {

// Option slots and flag bits of the statement.
constexpr int kCovariatesSlot = 2;
constexpr int kOutsampleSlot = 23;
constexpr int kAlphaSlot = 20;
constexpr int kMethodSlot = 21;
constexpr int kClTypeSlot = 22;
constexpr int kTimeListSlot = 26;
constexpr int kGroupSlot = 29;
constexpr int kRowIdSlot = 30;
constexpr int kReplicationsSlot = 36;
constexpr int kSeedSlot = 37;
constexpr uint8_t kNoMeansBit = 0x40, kStrataIdOnBit = 0x20, kCifBit = 0x04, kNormalIsOneBit = 0x02,
                  kDisplayEventBit = 0x01;  // flag byte 0
// Flag byte 1: the CUMINT spellings of the cumulative-hazard keywords.
constexpr uint8_t kCumIntBit[] = {0x80, 0x40, 0x20, 0x10};

constexpr int32_t kDefaultReplications = 100;
constexpr double kLargestSeed = 2147483647.0;

// Who may ask for a statistic.
enum KeywordScope : int32_t {
  kAnyFit,          // kept under EVENTCODE=
  kNotEventcode,    // dropped with a note under EVENTCODE=
  kBayesOnly,
  kEventcodeOnly,
};

struct BaselineKeyword {
  int32_t code;
  const char* text;
  KeywordScope scope;
};
constexpr BaselineKeyword kKeywords[] = {
    {kBaseXbeta, "XBETA=", kAnyFit},
    {kBaseStdXbeta, "STDXBETA=", kAnyFit},
    {kBaseAtRisk, "ATRISK=", kNotEventcode},
    {kBaseSurvival, "SURVIVAL=", kNotEventcode},
    {kBaseStdErr, "STDERR=", kNotEventcode},
    {kBaseLower, "LOWER=", kNotEventcode},
    {kBaseUpper, "UPPER=", kNotEventcode},
    {kBaseLowerHpd, "LOWERHPD=", kBayesOnly},
    {kBaseUpperHpd, "UPPERHPD=", kBayesOnly},
    {kBaseLogSurvival, "LOGSURV=", kNotEventcode},
    {kBaseLogLogSurvival, "LOGLOGS=", kNotEventcode},
    {kBaseCumHaz, "CUMHAZ=", kNotEventcode},
    {kBaseStdCumHaz, "STDCUMHAZ=", kNotEventcode},
    {kBaseLowerCumHaz, "LOWERCUMHAZ=", kNotEventcode},
    {kBaseUpperCumHaz, "UPPERCUMHAZ=", kNotEventcode},
    {kBaseLowerHpdCumHaz, "LOWERHPDCUMHAZ=", kBayesOnly},
    {kBaseUpperHpdCumHaz, "UPPERHPDCUMHAZ=", kBayesOnly},
    {kBaseCmf, "CMF=", kNotEventcode},
    {kBaseStdCmf, "STDCMF=", kNotEventcode},
    {kBaseLowerCmf, "LOWERCMF=", kNotEventcode},
    {kBaseUpperCmf, "UPPERCMF=", kNotEventcode},
    {kBaseCif, "CIF", kEventcodeOnly},
    {kBaseStdCif, "STDCIF=", kEventcodeOnly},
    {kBaseLowerCif, "LOWERCIF=", kEventcodeOnly},
    {kBaseUpperCif, "UPPERCIF=", kEventcodeOnly},
};
constexpr int32_t kCodeCount = 36;  // codes are below this
// Room for the keyword list of the DIRADJ note: the ten keywords it can
// name, each with ", ", take 115 bytes.
constexpr size_t kKeywordListBytes = 256;

// What the statement asks for, by statistic code: whether it is wanted and
// the name its variable is given (length 0: the default name).
struct Wanted {
  bool present[kCodeCount] = {};
  StatisticVariableName name[kCodeCount] = {};
};

[[noreturn]] void end_statement(StepLedger* ledger, StepSettings* settings) {
  end_step_after_discard(settings, std::max(ledger->completion_code, static_cast<int32_t>(kCodeStatementError)));
}

// The first name given to a keyword; with its CUMINT spelling the length
// carries the mark.
StatisticVariableName given_name(StepLedger* ledger, const StatementNode* node, const BaselineKeyword& k) {
  const int32_t code = k.code;
  StatisticVariableName name = first_statistic_name(ledger, node, code, k.text, "BASELINE");
  if (code >= kBaseCumHaz && code <= kBaseUpperCumHaz && flag_set(node, 1, kCumIntBit[code - kBaseCumHaz]))
    name.length += kCumulativeIntegralMark;
  return name;
}

// A keyword of another analysis is dropped with a warning that names it.
bool keyword_allowed(StepLedger* ledger, StepSettings* settings, const BaselineKeyword& k) {
  const bool eventcode = settings->competing_risks != 0;
  const bool bayes = settings->bayes != nullptr;
  const char* needed = nullptr;
  switch (k.scope) {
    case kAnyFit: return true;
    case kNotEventcode:
      if (!eventcode) return true;
      host_write_message(kCatalogueProcedure, kMessageIgnoredUnderEventcode, k.text, "BASELINE");
      return false;
    case kBayesOnly:
      if (bayes) return true;
      needed = "BAYES";
      break;
    case kEventcodeOnly:
      if (eventcode) return true;
      needed = "EVENTCODE=";
      break;
  }
  host_write_message(kCatalogueProcedure, kMessageIgnoredWithoutAnalysis, k.text, "BASELINE", needed);
  raise_completion_code(ledger, kCodeWarning);
  return false;
}

// A member added by "_all_": an empty name, wanted unless given.
void add_member(Wanted& w, int32_t code, int64_t length = 0) {
  if (w.present[code]) return;
  w.present[code] = true;
  w.name[code] = StatisticVariableName{0, length, nullptr};
}

// The posterior curves have no mean function: a Bayesian fit refuses the
// MCF family rather than leave its variables out of OUT= unannounced.
void refuse_mean_function_under_bayes(StepLedger* ledger, StepSettings* settings, const Wanted& w) {
  if (settings->bayes == nullptr) return;
  if (!w.present[kBaseCmf] && !w.present[kBaseStdCmf] && !w.present[kBaseLowerCmf] && !w.present[kBaseUpperCmf])
    return;
  host_write_message(kCatalogueProcedure, kMessageBayesMeanFunction, "MCF", "STDMCF", "LOWERMCF", "UPPERMCF");
  end_statement(ledger, settings);
}

Wanted read_statistics(StepLedger* ledger, StepSettings* settings, const StatementNode* node) {
  Wanted w;
  for (const BaselineKeyword& k : kKeywords) {
    const bool given = k.code == kBaseCif ? flag_set(node, 0, kCifBit) : slot_present(node, k.code);
    if (!given || !keyword_allowed(ledger, settings, k)) continue;
    w.present[k.code] = true;
    w.name[k.code] = given_name(ledger, node, k);
  }
  refuse_mean_function_under_bayes(ledger, settings, w);
  const bool bayes = settings->bayes != nullptr;
  if (settings->competing_risks) {
    if (w.present[kBaseCif] && (!slot_present(node, kBaseCif) || statistic_names_all(node, kBaseCif)))
      for (int32_t code : {kBaseStdCif, kBaseLowerCif, kBaseUpperCif}) add_member(w, code);
    return w;
  }
  const bool survival_all = w.present[kBaseSurvival] && statistic_names_all(node, kBaseSurvival);
  const bool diradj_default = settings->diradj_request != nullptr && !w.present[kBaseSurvival];
  if (diradj_default) add_member(w, kBaseSurvival);
  if (survival_all || diradj_default) {
    for (int32_t code : {kBaseStdErr, kBaseLower, kBaseUpper}) add_member(w, code);
    if (bayes)
      for (int32_t code : {kBaseLowerHpd, kBaseUpperHpd}) add_member(w, code);
  }
  if (w.present[kBaseCmf] && statistic_names_all(node, kBaseCmf))
    for (int32_t code : {kBaseStdCmf, kBaseLowerCmf, kBaseUpperCmf}) add_member(w, code);
  if (w.present[kBaseCumHaz] && statistic_names_all(node, kBaseCumHaz)) {
    const int64_t mark = w.name[kBaseCumHaz].length >= kCumulativeIntegralMark ? kCumulativeIntegralMark : 0;
    for (int32_t code : {kBaseStdCumHaz, kBaseLowerCumHaz, kBaseUpperCumHaz}) add_member(w, code, mark);
    if (bayes)
      for (int32_t code : {kBaseLowerHpdCumHaz, kBaseUpperHpdCumHaz}) add_member(w, code);
  }
  return w;
}

// The statistics that the direct-adjusted curves do not compute: the linear
// predictor, the mean function and the cumulative hazard families. Their
// keywords are listed in a note, "XBETA=, CUMHAZ=".
void note_statistics_without_diradj(const StepSettings* settings, const Wanted& w) {
  if (settings->diradj_request == nullptr) return;
  static constexpr int32_t kUncomputed[] = {kBaseXbeta,     kBaseStdXbeta,    kBaseCmf,        kBaseStdCmf,
                                            kBaseLowerCmf,  kBaseUpperCmf,    kBaseCumHaz,     kBaseStdCumHaz,
                                            kBaseLowerCumHaz, kBaseUpperCumHaz};
  char list[kKeywordListBytes] = {};
  size_t used = 0;
  for (const int32_t code : kUncomputed) {
    if (!w.present[code]) continue;
    const auto* k = std::find_if(std::begin(kKeywords), std::end(kKeywords),
                                 [code](const BaselineKeyword& entry) { return entry.code == code; });
    used += static_cast<size_t>(std::snprintf(list + used, sizeof list - used, "%s, ", k->text));
  }
  if (used == 0) return;
  list[used - 2] = '\0';
  host_write_message(kCatalogueProcedure, kMessageStatisticsWithoutDiradj, list);
}

// The family words (BaselineFamilyBit) of what is wanted.
void set_family_words(StepSettings* settings, const Wanted& w) {
  auto bits = [&](std::initializer_list<std::pair<int32_t, int32_t>> members) {
    int32_t word = 0;
    for (const auto& [code, bit] : members)
      if (w.present[code]) word |= bit;
    return word;
  };
  settings->baseline_xbeta_family = bits({{kBaseXbeta, kFamilyValue}, {kBaseStdXbeta, kFamilyStdErr}});
  settings->baseline_survival_family =
      bits({{kBaseSurvival, kFamilyValue}, {kBaseStdErr, kFamilyStdErr}, {kBaseLower, kFamilyLower},
            {kBaseUpper, kFamilyUpper}, {kBaseLogSurvival, kFamilyLog}, {kBaseLogLogSurvival, kFamilyLogLog},
            {kBaseLowerHpd, kFamilyLogLog}, {kBaseUpperHpd, kFamilyUpperHpd}});
  settings->baseline_cumhaz_family =
      bits({{kBaseCumHaz, kFamilyValue}, {kBaseStdCumHaz, kFamilyStdErr}, {kBaseLowerCumHaz, kFamilyLower},
            {kBaseUpperCumHaz, kFamilyUpper}, {kBaseLowerHpdCumHaz, kFamilyLog},
            {kBaseUpperHpdCumHaz, kFamilyLogLog}});
  settings->baseline_cmf_family = bits({{kBaseCmf, kFamilyValue}, {kBaseStdCmf, kFamilyStdErr},
                                     {kBaseLowerCmf, kFamilyLower}, {kBaseUpperCmf, kFamilyUpper}});
  settings->baseline_cif_family = bits({{kBaseCif, kFamilyValue}, {kBaseStdCif, kFamilyStdErr},
                                     {kBaseLowerCif, kFamilyLower}, {kBaseUpperCif, kFamilyUpper}});
}

// A variable of the COVARIATES= data set named by a text option, or 0.
int32_t covariates_variable(StepSettings* settings, const char* name, int32_t length) {
  int32_t number = 0;
  auto* data = static_cast<DataSetHandle*>(settings->baseline_covariates);
  return find_data_set_variable(data, name, length, &number) ? number : 0;
}

VariableEntry* covariates_entry(StepSettings* settings, int32_t number) {
  VariableEntry* entry = nullptr;
  check_host_call(host_get_variable(static_cast<DataSetHandle*>(settings->baseline_covariates), number, &entry));
  if (entry == nullptr) end_step_after_discard(settings, kCodeSetupFailure);
  return entry;
}

// The variable whose values group the plotted curves: GROUP= or, without
// it, "_GROUP_". `by_group` is OVERLAY=BYGROUP; otherwise, without either
// variable, the curves of the covariate sets share the graph of their
// stratum, as with OVERLAY=BYSTRATUM (with OVERLAY alone and by default).
void read_plot_group(StepLedger* ledger, StepSettings* settings, const StatementNode* node) {
  const bool by_group = (settings->plot_request & kPlotOverlayByGroup) != 0;
  const bool default_overlay = (settings->plot_request & (kPlotNoOverlay | kPlotOverlayWithoutValue)) != 0;
  if (!by_group && !default_overlay) return;
  int32_t number = 0;
  if (const TextValue* group = slot_text(node, kGroupSlot)) {
    number = covariates_variable(settings, group->text, group->length);
    if (number == 0) {
      host_write_message(kCatalogueProcedure, kMessageGroupVariableNotInCovariates, int32_t{group->length},
                         group->text);
      end_statement(ledger, settings);
    }
  } else {
    number = covariates_variable(settings, "_GROUP_", 7);
    if (number == 0 && by_group) {
      host_write_message(kCatalogueProcedure, kMessageNoGroupVariable);
      end_statement(ledger, settings);
    }
  }
  if (number == 0) {
    settings->plot_request |= kPlotOverlayByStratum;
    return;
  }
  const VariableEntry* entry = covariates_entry(settings, number);
  if (entry->type != kVariableNumeric) {
    host_write_message(kCatalogueProcedure, kMessageGroupVariableNotNumeric, int32_t{entry->name_length}, entry->name);
    end_statement(ledger, settings);
  }
  settings->plot_group_var = number;
  settings->plot_request |= kPlotOverlayByGroup;
}

// ID=: a variable of COVARIATES= names each covariate set, "_OBS_" its
// observation number.
void read_row_id(StepLedger* ledger, StepSettings* settings, InferenceResults* inference, const StatementNode* node) {
  const TextValue* id = slot_text(node, kRowIdSlot);
  if (id == nullptr) return;
  if (const int32_t number = covariates_variable(settings, id->text, id->length); number != 0) {
    const VariableEntry* entry = covariates_entry(settings, number);
    settings->row_id_kind = kRowIdVariable;
    settings->row_id_var = number;
    settings->row_id_width = std::max<int32_t>(entry->formatted_width, 1);
    inference->row_id_value = make_step_array<char>(ledger, settings->row_id_width);
    return;
  }
  const auto length = static_cast<int32_t>(trimmed_length(id->text, id->length));
  if (compare_names_upcased(id->text, length, "_OBS_", 5, 0) == 0) {
    settings->row_id_kind = kRowIdObservationNumber;
    return;
  }
  host_write_message(kCatalogueProcedure, kMessageRowIdNotInCovariates, int32_t{id->length}, id->text);
  end_statement(ledger, settings);
}

// OUTSAMPLE= holds draws of a posterior: without BAYES there are none.
void read_baseline_sample(StepSettings* settings, const StatementNode* node) {
  void* sample = slot_data_set(node, kOutsampleSlot);
  if (sample == nullptr) return;
  if (settings->bayes == nullptr) {
    host_write_message(kCatalogueProcedure, kMessageOutsampleWithoutBayes);
    return;
  }
  settings->bayes->baseline_sample_data = sample;
}

void read_covariates(StepLedger* ledger, StepSettings* settings, InferenceResults* inference,
                     const StatementNode* node) {
  settings->baseline_covariates = slot_data_set(node, kCovariatesSlot);
  if (settings->baseline_covariates == nullptr) return;
  if (settings->plot_request > kPlotNone && settings->diradj_request == nullptr) {
    read_plot_group(ledger, settings, node);
    read_row_id(ledger, settings, inference, node);
  }
}

// TIMELIST=: the values ascending, each once.
void read_time_list(StepLedger* ledger, StepSettings* settings, const StatementNode* node) {
  const int32_t count = slot_number_count(node, kTimeListSlot);
  if (count == 0) return;
  auto* list = make_step_record<BaselineTimeList>(ledger);
  list->values = make_step_array<double>(ledger, count);
  const double* given = slot_numbers(node, kTimeListSlot);
  std::copy(given, given + count, list->values);
  std::sort(list->values, list->values + count);
  list->count = static_cast<int32_t>(std::unique(list->values, list->values + count) - list->values);
  list->event_flag = flag_set(node, 0, kDisplayEventBit) && settings->bayes == nullptr ? 1 : 0;
  settings->baseline_timelist = list;
}

// METHOD= as the notes on it need it (before the product-limit method is
// replaced), after the checks that change it.
int32_t checked_method(StepSettings* settings, const StatementNode* node) {
  int32_t method =
      checked_survival_method(settings, static_cast<int32_t>(slot_number(node, kMethodSlot, 2)), "BASELINE");
  if (settings->bayes != nullptr && method != 2) {
    host_write_message(kCatalogueProcedure, kMessageBayesBaselineMethod, method == 3 ? "EFRON" : "PL");
    method = 2;
  }
  if (settings->diradj_request != nullptr && method == 1) {
    host_write_message(kCatalogueProcedure, kMessageDiradjWithProductLimit);
    method = 2;
  }
  return method;
}

// CLTYPE=: 0 on the survival scale (LINEAR and the words beginning with N,
// D, P or I), 1 LOG, 2 LOGLOG (any other word).
int32_t cltype_code(const TextValue* text) {
  if (text == nullptr) return 1;
  const auto length = static_cast<int32_t>(trimmed_length(text->text, text->length));
  if (compare_names_upcased(text->text, length, "LINEAR", 6, 0) == 0) return 0;
  if (compare_names_upcased(text->text, length, "LOG", 3, 0) == 0) return 1;
  const char first = length > 0 ? static_cast<char>(text->text[0] & ~0x20) : ' ';
  return first == 'N' || first == 'D' || first == 'P' || first == 'I' ? 0 : 2;
}

void read_settings(StepLedger* ledger, StepSettings* settings, const StatementNode* node) {
  settings->baseline_flag_a = flag_set(node, 0, kNoMeansBit) ? 1 : 0;
  settings->baseline_flag_b = flag_set(node, 0, kStrataIdOnBit) ? 1 : 0;
  settings->baseline_alpha = slot_number(node, kAlphaSlot, settings->alpha);
  settings->baseline_cltype = cltype_code(slot_text(node, kClTypeSlot));
  settings->baseline_replications = integer_option(node, kReplicationsSlot, kDefaultReplications, "NORMALSAMPLE=");
  const double seed = slot_number(node, kSeedSlot, 0);
  if (seed > kLargestSeed) {
    host_write_message(kCatalogueProcedure, kMessageSeedTooLarge, static_cast<int32_t>(kLargestSeed));
    end_statement(ledger, settings);
  }
  settings->baseline_seed = static_cast<int32_t>(seed);
}

// The requests in the order of the keyword table.
int32_t make_requests(StepLedger* ledger, const Wanted& w, StatisticRequest** out) {
  int32_t count = 0;
  for (const BaselineKeyword& k : kKeywords) count += w.present[k.code] ? 1 : 0;
  *out = nullptr;
  if (count == 0) return 0;
  auto* requests = make_step_array<StatisticRequest>(ledger, count);
  auto* names = make_step_array<StatisticVariableName>(ledger, count);
  int32_t n = 0;
  for (const BaselineKeyword& k : kKeywords) {
    if (!w.present[k.code]) continue;
    names[n] = w.name[k.code];
    requests[n] = StatisticRequest{k.code, 0, &names[n]};
    ++n;
  }
  *out = requests;
  return count;
}

}  // namespace

int32_t process_baseline_statement(StepLedger* ledger, StepSettings* settings, InferenceResults* inference,
                                   StatementNode* node, StatisticRequest** out) {
  settings->baseline_flag_c = flag_set(node, 0, kNormalIsOneBit) ? 1 : 0;
  read_covariates(ledger, settings, inference, node);
  read_baseline_sample(settings, node);
  read_time_list(ledger, settings, node);
  read_settings(ledger, settings, node);
  const int32_t method = checked_method(settings, node);
  settings->baseline_method = computed_survival_method(settings, method);

  const Wanted wanted = read_statistics(ledger, settings, node);
  note_statistics_without_diradj(settings, wanted);
  set_family_words(settings, wanted);
  const bool survival[3] = {wanted.present[kBaseSurvival], wanted.present[kBaseLogSurvival],
                            wanted.present[kBaseLogLogSurvival]};
  note_survival_estimate_method(ledger, settings, survival, wanted.present[kBaseCif], method, "BASELINE");
  return make_requests(ledger, wanted, out);
}
