// BASELINE OUT= and the binding of the COVARIATES= data set.
//
// BASELINE OUT= holds one observation per curve point: the BY variables,
// the covariate set (the variables of its COVARIATES= observation, or the
// model variables at a stratum's reference values), the STRATA variables,
// the time and the statistics the statement asks for, bound to the slots
// of `statistic_row` that the baseline estimates fill (BaselineCurveSlot).
#include "frontend/statements/baseline_data_sets.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "data_set.h"
#include "design/description/design_model.h"
#include "frontend/ground/bayes_settings.h"
#include "frontend/ground/completion_code.h"
#include "frontend/ground/data_set_numbers.h"
#include "frontend/ground/data_set_variable.h"
#include "frontend/statements/input_variable_copy.h"
#include "frontend/ground/messages.h"
#include "frontend/statements/output_variables.h"
#include "frontend/ground/step_end.h"
#include "frontend/ground/statement_requests.h"
#include "frontend/ground/statistic_requests.h"
#include "frontend/ground/step_memory.h"
#include "host/host_entries.h"
#include "host/pools.h"
#include "host/status_check.h"
#include "host/text_routines.h"
#include "host/variable_lookup.h"
#include "variable_entry.h"

namespace {

// Counts the text alone: the arrays that use it are one byte longer, so a label of all 256 bytes
// still leaves room for a terminator.
constexpr int32_t kLabelBuffer = 256;
// Labels of the survival's credible limits under BAYES.
constexpr int32_t kLabelCredibleLower = 407;
constexpr int32_t kLabelCredibleUpper = 408;
// Labels of OUTSAMPLE='s stratum and covariate-set numbers, and of the data
// set by the curves it holds.
constexpr int32_t kLabelStratumNumber = 432;
constexpr int32_t kLabelCovariateSetNumber = 434;
constexpr int32_t kLabelSampleBothCurves = 425;
constexpr int32_t kLabelSampleCumulativeHazard = 428;
constexpr int32_t kLabelSampleSurvival = 430;
// The last byte is held back: define_strata_identifiers clamps the usable width to 63.
constexpr int32_t kNameBuffer = 64;

// A statistic of BASELINE OUT=: its slot of the curve row, its default
// name (and that of its CUMINT spelling), its label (and that of the
// CUMINT spelling), whether the label is formatted with the confidence
// level, and when the default name is used (see default_name_used).
enum DefaultNameUse : int32_t {
  kNoDefault,          // the statement's name, or no variable
  kDefaultWhenEmpty,   // without a name or with "_all_"
  kDefaultWhenAll,     // only with "_all_": an empty name stays empty
  kDefaultWhenNone,    // without a name
};
struct BaselineVariable {
  int32_t code;
  // Index into statistic_row. The table does not use index 0, because the time variable is bound
  // there.
  int32_t slot;
  const char* name;
  // Null where the CUMINT spelling has no name of its own; define_statistic then goes on to the
  // ordinary default.
  const char* cumint_name;
  int32_t label;
  // Zero sends a CUMINT request back to the ordinary label.
  int32_t cumint_label;
  // True for the limits: their message takes the confidence level as an argument, so the text is
  // formatted into a step buffer and not fetched by message_label.
  bool level_in_label;
  DefaultNameUse use;
};
// Searched by code, so the order of the rows is free. Slots 9 to 12 stand here twice, for the mean
// function and for the HPD limits, and the two kinds must not be asked for in the same step.
constexpr BaselineVariable kVariables[] = {
    {kBaseXbeta, 1, nullptr, nullptr, 91, 0, false, kNoDefault},
    {kBaseStdXbeta, 2, nullptr, nullptr, 92, 0, false, kNoDefault},
    {kBaseAtRisk, 17, nullptr, nullptr, 93, 0, false, kNoDefault},
    {kBaseSurvival, 3, "Survival", nullptr, 94, 0, false, kDefaultWhenEmpty},
    {kBaseStdErr, 4, "StdErrSurvival", nullptr, 311, 0, false, kDefaultWhenNone},
    {kBaseLower, 5, "LowerSurvival", nullptr, 312, 0, true, kDefaultWhenNone},
    {kBaseUpper, 6, "UpperSurvival", nullptr, 313, 0, true, kDefaultWhenNone},
    {kBaseLogSurvival, 7, nullptr, nullptr, 95, 0, false, kNoDefault},
    {kBaseLogLogSurvival, 8, nullptr, nullptr, 96, 0, false, kNoDefault},
    {kBaseCmf, 9, "CMF", nullptr, 314, 0, false, kDefaultWhenAll},
    {kBaseStdCmf, 10, "StdErrCMF", nullptr, 315, 0, false, kDefaultWhenNone},
    {kBaseLowerCmf, 11, "LowerCMF", nullptr, 316, 0, true, kDefaultWhenNone},
    {kBaseUpperCmf, 12, "UpperCMF", nullptr, 317, 0, true, kDefaultWhenNone},
    {kBaseCumHaz, 13, "CumHaz", "CumInt", 322, 326, false, kDefaultWhenAll},
    {kBaseStdCumHaz, 14, "StdErrCumHaz", "StdErrCumInt", 323, 327, false, kDefaultWhenNone},
    {kBaseLowerCumHaz, 15, "LowerCumHaz", "LowerCumInt", 324, 328, true, kDefaultWhenNone},
    {kBaseUpperCumHaz, 16, "UpperCumHaz", "UpperCumInt", 325, 329, true, kDefaultWhenNone},
    // Under BAYES only, in the slots of the mean function, which BAYES has
    // not.
    {kBaseLowerHpd, 9, "LowerHPDSurvival", nullptr, 409, 0, true, kDefaultWhenNone},
    {kBaseUpperHpd, 10, "UpperHPDSurvival", nullptr, 410, 0, true, kDefaultWhenNone},
    {kBaseLowerHpdCumHaz, 11, "LowerHPDCumHaz", nullptr, 421, 0, true, kDefaultWhenNone},
    {kBaseUpperHpdCumHaz, 12, "UpperHPDCumHaz", nullptr, 423, 0, true, kDefaultWhenNone},
    {kBaseCif, 18, "CIF", nullptr, 827, 0, false, kDefaultWhenEmpty},
    {kBaseStdCif, 19, "StdErrCIF", nullptr, 828, 0, false, kDefaultWhenNone},
    {kBaseLowerCif, 20, "LowerCIF", nullptr, 829, 0, true, kDefaultWhenNone},
    {kBaseUpperCif, 21, "UpperCIF", nullptr, 830, 0, true, kDefaultWhenNone},
};

// Takes the length apart from the name because define_statistic has first taken the CUMINT mark
// off it; name.length itself may still carry the mark.
bool is_all(const StatisticVariableName& name, int64_t length) {
  return length == 5 && compare_names_upcased(name.text, 5, "_all_", 5, 0) == 0;
}

// Turns a variable's entry into the description of a new output variable. It borrows the entry's
// name and label pointers and copies no text. A missing label gives length 0, and a variable that
// is not character gets length 8 whatever its entry says.
NewVariable as_input(const VariableEntry* v) {
  return NewVariable{v->name, v->name_length, v->label, v->label != nullptr ? v->label_length : 0, v->type,
                     v->type == kVariableCharacter ? v->length : 8};
}

bool same_name(const char* a, int32_t la, const char* b, int32_t lb) {
  return compare_names_upcased(a, la, b, lb, 0) == 0;
}

// ---- the covariate-set variables

// COVARIATES=: its variables, less the one named like the time variable
// and those named like a STRATA variable (each noted).
void define_covariates_variables(StepLedger* ledger, StepSettings* settings, DesignRoom* design,
                                 OutputDataSet* output) {
  // The loop collects the numbers of the variables to keep, then a single copy call defines them
  // in the order of the data set. A variable named like the time or a STRATA variable is left out
  // because define_baseline_data_set defines those itself, and the name would otherwise stand
  // twice in the output.
  auto* data = static_cast<DataSetHandle*>(settings->baseline_covariates);
  int64_t count = 0;
  check_host_call(host_get_data_set_attribute(data, kAttributeVariableCount, &count));
  // At least one element, so that a data set without variables does not lead to a request for
  // none.
  auto* numbers = make_step_array<int32_t>(ledger, std::max<double>(static_cast<double>(count), 1));
  int32_t kept = 0;
  const VariableEntry* time = design->model.responses[0].variable;
  // Variable numbers start at 1, so the count itself is the last one.
  for (int32_t k = 1; k <= count; ++k) {
    const VariableEntry* v = data_set_variable(settings, data, k);
    bool excluded = same_name(v->name, v->name_length, time->name, time->name_length);
    for (int32_t s = 0; s < settings->strata_var_count && !excluded; ++s) {
      const VariableEntry* strata = settings->strata_vars[s].variable;
      excluded = same_name(v->name, v->name_length, strata->name, strata->name_length);
    }
    if (excluded)
      host_write_message(kCatalogueProcedure, kMessageCovariateLeftOut, int32_t{v->name_length}, v->name);
    else
      numbers[kept++] = k;
  }
  if (kept > 0) check_host_call(copy_input_variables(output, data, numbers, kept, 0));
}

// Without COVARIATES=: the model's numeric variables, its CLASS variables
// and the OFFSET= variable, bound to the reference row the writer fills.
void define_model_variables(StepLedger* ledger, StepSettings* settings, DesignRoom* design_room,
                            InferenceResults* inference, OutputDataSet* output) {
  const DesignModel* design = design_room->model_design;
  // One element more than the continuous variables, for the offset. With three continuous
  // variables they use numbers[0] to numbers[2] and the offset numbers[3].
  double* numbers = make_step_array<double>(ledger, design->continuous_count + 1.0);
  char** class_values = make_step_array<char*>(ledger, std::max(design->class_count, 1));
  // The writer reaches the bound memory through these two pointers, so they must be the same
  // arrays whose addresses go to define_variable below.
  inference->baseline_reference_numbers = numbers;
  inference->baseline_reference_classes = class_values;
  for (int32_t k = 0; k < design->continuous_count; ++k)
    define_variable(output, as_input(design->continuous[k].variable), &numbers[k]);
  for (int32_t k = 0; k < design->class_count; ++k) {
    // A CLASS variable marked 0 in class_used gets no output variable and no buffer. The index k
    // is not closed up, so class_values stays parallel to design->classes. A null class_used
    // leaves none out.
    if (design_room->class_used != nullptr && design_room->class_used[k] == 0) continue;
    const VariableEntry* v = design->classes[k].variable;
    const NewVariable nv = as_input(v);
    class_values[k] = make_step_array<char>(ledger, nv.length);
    define_variable(output, nv, class_values[k]);
  }
  if (settings->has_offset)
    define_variable(output, as_input(design_room->model.offset_var->variable), &numbers[design->continuous_count]);
}

// The ID variables, each holding the BY group's first observation in every
// row (the input's current observation once the writer has read it again).
// An ID variable that the data set already carries under its name (a BY,
// STRATA, time, model or COVARIATES= variable) is not defined twice.
bool named_in(const VariableEntry* v, const VariableEntry* other) {
  return other != nullptr && same_name(v->name, v->name_length, other->name, other->name_length);
}

// Follows the choices of define_baseline_data_set and must change with it: BY, STRATA and time
// variables first, then nothing more under direct adjustment, else the COVARIATES= variables, else
// the model's. An ID variable missed here would be defined twice.
bool shown_otherwise(StepSettings* settings, DesignRoom* design_room, const VariableEntry* v) {
  // The BY variables are tested without asking by_variables_in_out. When that is false although
  // there are BY groups, COVARIATES= holds the BY variables and brings their names into the
  // output.
  for (int32_t k = 0; k < settings->by_var_count; ++k)
    if (named_in(v, data_set_variable(settings, settings->input_data, std::abs(settings->by_vars[k])))) return true;
  for (int32_t k = 0; k < settings->strata_var_count; ++k)
    if (named_in(v, settings->strata_vars[k].variable)) return true;
  if (named_in(v, design_room->model.responses[0].variable)) return true;
  // Direct adjustment defines neither COVARIATES= nor model variables, so a match with one of them
  // must not drop the ID variable.
  if (settings->diradj_request != nullptr) return false;
  if (auto* data = static_cast<DataSetHandle*>(settings->baseline_covariates); data != nullptr) {
    int64_t count = 0;
    check_host_call(host_get_data_set_attribute(data, kAttributeVariableCount, &count));
    for (int32_t k = 1; k <= count; ++k)
      if (named_in(v, data_set_variable(settings, data, k))) return true;
    return false;
  }
  const DesignModel* design = design_room->model_design;
  for (int32_t k = 0; k < design->continuous_count; ++k)
    if (named_in(v, design->continuous[k].variable)) return true;
  for (int32_t k = 0; k < design->class_count; ++k)
    if (named_in(v, design->classes[k].variable)) return true;
  return settings->has_offset && named_in(v, design_room->model.offset_var->variable);
}

void define_id_variables(StepLedger* ledger, StepSettings* settings, DesignRoom* design, OutputDataSet* output) {
  if (settings->id_var_count == 0) return;
  auto* numbers = make_step_array<int32_t>(ledger, settings->id_var_count);
  int32_t kept = 0;
  for (int32_t k = 0; k < settings->id_var_count; ++k) {
    // The stored number can carry a sign, which is dropped here because the lookup and the copy
    // take the plain variable number.
    const int32_t number = std::abs(settings->id_vars[k].number);
    if (!shown_otherwise(settings, design, data_set_variable(settings, settings->input_data, number)))
      numbers[kept++] = number;
  }
  if (kept > 0) check_host_call(copy_input_variables(output, settings->input_data, numbers, kept, 0));
}

// STRATAID=ON: "_name" for each STRATA variable, its key text.
void define_strata_identifiers(StepLedger* ledger, StepSettings* settings, OutputSetup* output_setup,
                               OutputDataSet* output) {
  for (int32_t k = 0; k < settings->strata_var_count; ++k) {
    const StrataVariable& s = settings->strata_vars[k];
    const VariableEntry* v = s.variable;
    auto* name = make_step_array<char>(ledger, kNameBuffer);
    std::memset(name, ' ', kNameBuffer);
    const int32_t width = std::clamp(ledger->max_name_length, 1, kNameBuffer - 1);
    // A variable named Region gives _Region. With max_name_length 32, a 32-character name would
    // need 33 characters, and n is held at 32 whatever length the formatter reports.
    const int32_t n = std::min(host_format_text(name, width, "_%*s", int32_t{v->name_length}, v->name), width);
    auto* label = make_step_array<char>(ledger, kLabelBuffer + 1.0);
    const int32_t l = std::min(
        host_format_text(label, kLabelBuffer, "Strata Identification for %*s", int32_t{v->name_length}, v->name),
        kLabelBuffer);
    // The length is key_width and not the variable's own, because the value is the key text in the
    // shared key buffer.
    NewVariable nv{name, n, label, l, kVariableCharacter, s.key_width};
    define_variable(output, nv, output_setup->strata_key_buffer + s.key_offset);
  }
}

// ---- the statistics

void define_statistic(StepLedger* ledger, StepSettings* settings, OutputSetup* output_setup, OutputDataSet* output,
                      const StatisticRequest& request) {
  // Looks the request up by its code and defines at most one variable; a code that is not in the
  // table defines none.
  for (const BaselineVariable& v : kVariables) {
    if (v.code != request.code) continue;
    const StatisticVariableName& given = *request.names;
    // The CUMINT spelling is carried in the length, with the mark added to it. The mark plus 6
    // means CUMINT with a 6-character name, and the mark alone means CUMINT without a name. The
    // code below must use the stripped length.
    const bool cumint = given.length >= kCumulativeIntegralMark;
    const int64_t length = cumint ? given.length - kCumulativeIntegralMark : given.length;
    const bool all = is_all(given, length);
    bool use_default = false;
    // With no name given, kBaseSurvival falls back on Survival, while kBaseCmf stays empty and
    // leaves at the test for an empty name below. With _all_ both take their default names.
    switch (v.use) {
      case kNoDefault: break;
      case kDefaultWhenEmpty: use_default = length == 0 || all; break;
      case kDefaultWhenAll: use_default = all; break;
      case kDefaultWhenNone: use_default = length == 0; break;
    }
    NewVariable nv{given.text, static_cast<int32_t>(length)};
    // The survival's limits under BAYES are equal-tail credible limits.
    const bool credible = settings->bayes != nullptr && (v.code == kBaseLower || v.code == kBaseUpper);
    if (use_default) {
      // A CUMINT name wins over the credible-limit name, and that one over the table's name. The
      // length is then measured again, since nv still holds that of the statement's text.
      nv.name = cumint && v.cumint_name != nullptr ? v.cumint_name
                : credible ? (v.code == kBaseLower ? "LowerCredibleSurvival" : "UpperCredibleSurvival")
                           : v.name;
      nv.name_length = static_cast<int32_t>(std::strlen(nv.name));
    }
    if (nv.name_length == 0) return;  // no name and no default: no variable
    const int32_t label = cumint && v.cumint_label != 0 ? v.cumint_label
                          : credible ? (v.code == kBaseLower ? kLabelCredibleLower : kLabelCredibleUpper)
                                     : v.label;
    if (v.level_in_label) {
      auto* text = make_step_array<char>(ledger, kLabelBuffer + 1.0);
      // The level is shown as a percentage: a baseline_alpha of 0.05 gives 95.
      const int32_t n = host_format_message(text, kLabelBuffer, kCatalogueProcedure, label,
                                            (1 - settings->baseline_alpha) * 100);
      nv.label = text;
      // A negative result cannot serve as a length, so the text is then measured in the buffer;
      // the clamp keeps the length between 0 and 256.
      nv.label_length = std::clamp(n >= 0 ? n : static_cast<int32_t>(strnlen(text, kLabelBuffer)), 0, kLabelBuffer);
    } else {
      message_label(label, &nv.label, &nv.label_length);
    }
    // The variable is bound to the address of its slot, so the estimates must write to this same
    // array and it must stay in place while rows are written.
    define_variable(output, nv, &output_setup->statistic_row[v.slot]);
    return;
  }
}

// ---- the checks of the statistic families once the data set is open

const char* first_survival_keyword(int32_t family) {
  // Picks the one keyword the message names when several were asked for: the value first, then the
  // standard error, the limits and the log. The last return is what is left over, so the family
  // passed in must not be 0.
  if (family & kFamilyValue) return "SURVIVAL=";
  if (family & kFamilyStdErr) return "STDERR=";
  if (family & kFamilyLower) return "LOWER=";
  if (family & kFamilyUpper) return "UPPER=";
  if (family & kFamilyLog) return "LOGSURV=";
  return "LOGLOGS=";
}

// The same choice for the mean function, with UPPERCMF= as the remainder; check_families calls it
// only for a family other than 0.
const char* first_cmf_keyword(int32_t family) {
  if (family & kFamilyValue) return "CMF=";
  if (family & kFamilyStdErr) return "STDCMF=";
  if (family & kFamilyLower) return "LOWERCMF=";
  return "UPPERCMF=";
}

void check_families(StepLedger* ledger, StepSettings* settings, DesignRoom* design) {
  const int32_t cmf = settings->baseline_cmf_family;
  // The upper HPD bit is taken out first, so a family that holds nothing else does not count as a
  // survival request in the tests below.
  const int32_t survival = settings->baseline_survival_family & ~kFamilyUpperHpd;
  if (cmf != 0) {
    const char* keyword = first_cmf_keyword(cmf);
    if (survival != 0) {
      host_write_message(kCatalogueProcedure, kMessageCmfWithSurvival, first_survival_keyword(survival), keyword);
      // The step ends with the larger of the code reached so far and the statement error, so a
      // higher code set earlier is not lowered.
      end_step_after_discard(settings, std::max(ledger->completion_code, static_cast<int32_t>(kCodeStatementError)));
    }
    if (settings->id_var_count == 0) {
      host_write_message(kCatalogueProcedure, kMessageCmfWithoutId, keyword);
      end_step_after_discard(settings, std::max(ledger->completion_code, static_cast<int32_t>(kCodeStatementError)));
    }
    // Both bits are needed: a robust covariance without aggregation does not meet the requirement.
    // A model without design columns is exempt from it.
    const bool aggregated = (settings->cov_kind & kCovarianceRobust) && (settings->cov_kind & kCovarianceAggregated);
    if (design->model_design->column_count > 0 && !aggregated) {
      host_write_message(kCatalogueProcedure, kMessageCmfNeedsAggregate, keyword);
      end_step_after_discard(settings, std::max(ledger->completion_code, static_cast<int32_t>(kCodeStatementError)));
    }
  }
  // A robust covariance turns method 1 into method 2 even when neither family was asked for. At
  // most one of the two notes appears, because both families together have already ended the step
  // above.
  if ((settings->cov_kind & kCovarianceRobust) && settings->baseline_method == 1) {
    settings->baseline_method = 2;
    if (survival != 0) host_write_message(kCatalogueProcedure, kMessageRobustSurvivalBreslow);
    if (cmf != 0) host_write_message(kCatalogueProcedure, kMessageRobustCmfBreslow);
  }
}

// True when the BY variables have to be copied from the input. Without direct adjustment, a
// COVARIATES= data set that holds them brings them along with its own variables, and a second copy
// would repeat the names. The answer rests on by_covariates_check, which
// bind_baseline_covariate_columns sets, so that binding has to come first.
bool by_variables_in_out(const StepSettings* settings) {
  if (settings->by_var_count == 0) return false;
  return settings->baseline_covariates == nullptr || settings->diradj_request != nullptr ||
         settings->by_covariates_check == kByVariablesAbsent;
}

// Gives create_output an upper limit and not an exact count: variables left out later, such as an
// ID variable already shown, are still counted. A variable added to define_baseline_data_set needs
// its room here.
double room_for_variables(StepSettings* settings, DesignRoom* design) {
  // Two STRATA variables with baseline_flag_b at 1 and no BAYES give 2 x 2 + 2 = 6: two values,
  // two identifiers, the time and _Event_. BAYES adds two, for _Stratum_ and _Vector_.
  double room =
      settings->strata_var_count * (1.0 + settings->baseline_flag_b) + 2 + (settings->bayes != nullptr ? 2 : 0);
  if (settings->diradj_request != nullptr && settings->diradj_request->grouped) room += 1;
  for (int32_t k = 0; k < settings->baseline_statistic_count; ++k) room += 1;
  if (by_variables_in_out(settings)) room += settings->by_var_count;
  room += settings->id_var_count;
  if (settings->baseline_covariates != nullptr) {
    int64_t count = 0;
    check_host_call(host_get_data_set_attribute(static_cast<DataSetHandle*>(settings->baseline_covariates),
                                                kAttributeVariableCount, &count));
    room += static_cast<double>(count);
  } else {
    room += design->model_design->continuous_count + design->model_design->class_count + settings->has_offset;
  }
  return room;
}

// The COVARIATES= variable of a model variable, after the checks of its
// presence and kind; a failed check ends the step.
int32_t covariates_number(StepLedger* ledger, StepSettings* settings, const VariableEntry* model_variable,
                          bool class_variable) {
  auto* data = static_cast<DataSetHandle*>(settings->baseline_covariates);
  const char* data_name = nullptr;
  check_host_call(host_get_data_set_attribute(data, kAttributeFullName, reinterpret_cast<int64_t*>(&data_name)));
  // The messages print the data set's name as text, so a missing one is replaced by the option's
  // keyword.
  if (data_name == nullptr) data_name = "COVARIATES=";
  // The tests below count on this not coming back: the lines after a failed test use the number
  // and the entry as if it had passed.
  auto fail = [&](int32_t message) {
    host_write_message(kCatalogueProcedure, message, int32_t{model_variable->name_length}, model_variable->name,
                       data_name);
    end_step_after_discard(settings, std::max(ledger->completion_code, static_cast<int32_t>(kCodeStatementError)));
  };
  int32_t number = 0;
  if (!find_data_set_variable(data, model_variable->name, model_variable->name_length, &number) || number <= 0)
    fail(kMessageBaselineVariableMissing);
  // For a numeric model variable this function asks only that it is present. A CLASS variable is
  // bound by its formatted text, so the input's type, format name and width are required as well;
  // another format could write the same value as a different level text.
  if (!class_variable) return number;
  const VariableEntry* v = data_set_variable(settings, data, number);
  if (v->type != model_variable->type) fail(kMessageCovariateClassKind);
  const bool same_format = std::memcmp(v->format_name, model_variable->format_name, sizeof v->format_name) == 0 &&
                           v->format_width == model_variable->format_width;
  if (!same_format) fail(kMessageCovariateClassFormat);
  return number;
}

// Whether COVARIATES= has the BY variables of the input: all of them with
// the input's types, none of them, or some (or one of another type).
int32_t covariates_by_check(StepSettings* settings, DataSetHandle* data) {
  int32_t present = 0;
  bool type_differs = false;
  for (int32_t k = 0; k < settings->by_var_count; ++k) {
    const VariableEntry* by = data_set_variable(settings, settings->input_data, std::abs(settings->by_vars[k]));
    int32_t number = 0;
    if (!find_data_set_variable(data, by->name, by->name_length, &number) || number <= 0) continue;
    ++present;
    type_differs = type_differs || data_set_variable(settings, data, number)->type != by->type;
  }
  // With two BY variables, none found gives absent and both found with the input's types gives
  // present. One found, or both with one of another type, gives mismatch.
  if (present == 0) return kByVariablesAbsent;
  return present == settings->by_var_count && !type_differs ? kByVariablesPresent : kByVariablesMismatch;
}

}  // namespace

namespace {

// Under BAYES a row's stratum and covariate-set numbers, which OUTSAMPLE=
// shares (the fields its writer fills for both).
void define_posterior_keys(StepSettings* settings, OutputDataSet* output) {
  // The row's elements have fixed places: 0 the stratum number, 1 the covariate-set number, 2 the
  // iteration, 3 the cumulative hazard and 4 the survival. Moving one means changing
  // define_bayes_baseline_sample_data_set and the writer as well.
  double* keys = settings->bayes->baseline_sample_row;
  const auto key = [&](const char* name, int32_t label, double* field) {
    NewVariable nv{name, static_cast<int32_t>(std::strlen(name))};
    message_label(label, &nv.label, &nv.label_length);
    define_variable(output, nv, field);
  };
  if (settings->strata_var_count > 0) key("_Stratum_", kLabelStratumNumber, &keys[0]);
  if (settings->baseline_covariates != nullptr) key("_Vector_", kLabelCovariateSetNumber, &keys[1]);
}

}  // namespace

// Creates BASELINE OUT=, defines its variables in output order, opens it and then checks the
// statistic families. The variables are bound to memory that is filled later, so the addresses
// given here must stay valid until the last row is written. Returns 1 when the data set is not
// created and 0 otherwise; a failed family check ends the step instead.
int32_t define_baseline_data_set(ProcedureState* state) {
  OutputDataSet* output;
  if (!create_output(state->output.baseline_data, room_for_variables(&state->settings, &state->design), &output))
    return 1;
  state->output.baseline_output = output;
  if (by_variables_in_out(&state->settings))
    check_host_call(copy_input_variables(output, state->settings.input_data, state->settings.by_vars,
                                         state->settings.by_var_count, 0));
  define_id_variables(&state->ledger, &state->settings, &state->design, output);
  // Under direct adjustment no covariate-set variables are defined; for grouped curves the GROUP=
  // variable further down tells them apart.
  if (state->settings.diradj_request == nullptr) {
    if (state->settings.baseline_covariates != nullptr)
      define_covariates_variables(&state->ledger, &state->settings, &state->design, output);
    else
      define_model_variables(&state->ledger, &state->settings, &state->design, &state->inference, output);
  }
  for (int32_t k = 0; k < state->settings.strata_var_count; ++k) {
    const StrataVariable& s = state->settings.strata_vars[k];
    NewVariable nv = as_input(s.variable);
    // The raw value is written here, so the length is that of the raw bytes kept for the stratum
    // and not the one as_input has set.
    nv.length = s.raw_width;
    // Raw offsets count from a point strata_key_width bytes ahead of strata_value_area. With a
    // strata_key_width of 16, a raw_offset of 24 is byte 8 of the area.
    define_variable(
        output, nv,
        reinterpret_cast<char*>(state->data.strata_value_area) + (s.raw_offset - state->settings.strata_key_width));
  }
  if (state->settings.baseline_flag_b)
    define_strata_identifiers(&state->ledger, &state->settings, &state->output, output);
  if (DirectAdjustmentRequest* request = state->settings.diradj_request; request != nullptr && request->grouped) {
    // The variable is bound once, to slot 0: to its text when it has one and otherwise to its
    // number. The level of a curve therefore has to be in this slot before the curve's rows are
    // written.
    GroupValueSlot& level = request->group_value_slots[0];
    define_variable(output, as_input(state->design.model_design->classes[request->group_class_var].variable),
                    level.text != nullptr ? static_cast<void*>(level.text) : &level.number);
  }
  if (BaselineTimeList* list = state->settings.baseline_timelist; list != nullptr && list->event_flag)
    define_variable(output, NewVariable{"_Event_", 7}, &list->event_time);
  define_variable(output, as_input(state->design.model.responses[0].variable), &state->output.statistic_row[0]);
  for (int32_t k = 0; k < state->settings.baseline_statistic_count; ++k)
    define_statistic(&state->ledger, &state->settings, &state->output, output, state->settings.baseline_statistics[k]);
  if (state->settings.bayes != nullptr) define_posterior_keys(&state->settings, output);
  // The variables have to be defined before this call, so a new one belongs above it.
  open_output(output);
  check_families(&state->ledger, &state->settings, &state->design);
  return 0;
}

// Which curves OUTSAMPLE= holds: those BASELINE asks statistics of, or both.
bool statistic_of(const StepSettings* settings, int32_t first, int32_t last, int32_t hpd_first, int32_t hpd_last) {
  // Both ranges are inclusive and rest on the numeric order of the kBase codes, so a new code must
  // be placed inside its own family's range and outside the others.
  for (int32_t k = 0; k < settings->baseline_statistic_count; ++k) {
    const int32_t code = settings->baseline_statistics[k].code;
    if ((code >= first && code <= last) || (code >= hpd_first && code <= hpd_last)) return true;
  }
  return false;
}

int32_t define_bayes_baseline_sample_data_set(ProcedureState* state) {
  BayesSettings* bayes = state->settings.bayes;
  OutputDataSet* output;
  // The six beyond the BY variables are _Stratum_, _Vector_, the time, Iteration and the two
  // curves. It is an upper limit, since the keys and one of the curves can be left out.
  if (!create_output(bayes->baseline_sample_data, state->settings.by_var_count + 6.0, &output)) return 1;
  bayes->baseline_sample_output = output;
  if (state->settings.by_var_count > 0)
    check_host_call(copy_input_variables(output, state->settings.input_data, state->settings.by_vars,
                                         state->settings.by_var_count, 0));
  double* row = bayes->baseline_sample_row;
  const auto numeric = [&](const char* name, int32_t label, double* field) {
    NewVariable nv{name, static_cast<int32_t>(std::strlen(name))};
    if (label != 0) message_label(label, &nv.label, &nv.label_length);
    define_variable(output, nv, field);
  };
  define_posterior_keys(&state->settings, output);
  // The time is bound to the same element of statistic_row as in BASELINE OUT=, so one value set
  // there serves both data sets.
  define_variable(output, as_input(state->design.model.responses[0].variable), &state->output.statistic_row[0]);
  numeric("Iteration", 0, &row[2]);
  // A curve counts as asked for through a single statistic or through its family flags; testing
  // only one of the two would miss requests made the other way.
  const bool survival =
      statistic_of(&state->settings, kBaseSurvival, kBaseLogLogSurvival, kBaseLowerHpd, kBaseUpperHpd) ||
      state->settings.baseline_survival_family != 0;
  const bool cumhaz =
      statistic_of(&state->settings, kBaseCumHaz, kBaseUpperCumHaz, kBaseLowerHpdCumHaz, kBaseUpperHpdCumHaz) ||
      state->settings.baseline_cumhaz_family != 0;
  // Without a statistic of either curve asked for it holds both.
  const bool cumhaz_column = cumhaz || !survival;
  // With only the survival asked for, this is true and cumhaz_column is false. With neither or
  // both asked for, both are true, so at least one curve is defined.
  const bool survival_column = survival || !cumhaz;
  if (cumhaz_column) numeric("CumulativeHazard", 0, &row[3]);
  if (survival_column) numeric("Survival", 0, &row[4]);
  char label[kLabelBuffer + 1] = {};
  host_format_message(label, kLabelBuffer, kCatalogueProcedure,
                      cumhaz_column && survival_column ? kLabelSampleBothCurves
                      : survival_column                ? kLabelSampleSurvival
                                                       : kLabelSampleCumulativeHazard);
  check_host_call(host_get_data_set_attribute(static_cast<DataSetHandle*>(bayes->baseline_sample_data),
                                              kAttributeLabel, reinterpret_cast<int64_t*>(label)));
  open_output(output);
  return 0;
}

// Prepares the reading of COVARIATES= on one variable list: the numbers go through the
// DataSetNumbers helper, the CLASS values are bound as formatted text. A model variable that is
// missing, or a CLASS variable of another type or format, ends the step in covariates_number.
int32_t bind_baseline_covariate_columns(ProcedureState* state) {
  const DesignModel* design = state->design.model_design;
  auto* data = static_cast<DataSetHandle*>(state->settings.baseline_covariates);
  // With BY groups, COVARIATES= either has the BY variables (each group
  // reads its own covariate sets) or none of them (every group reads all).
  if (state->settings.by_var_count > 0) {
    state->settings.by_covariates_check = covariates_by_check(&state->settings, data);
    if (state->settings.by_covariates_check == kByVariablesMismatch) {
      host_write_message(kCatalogueProcedure, kMessageCovariatesByMismatch);
      end_step_after_discard(&state->settings,
                             std::max(state->ledger.completion_code, static_cast<int32_t>(kCodeStatementError)));
    }
    if (state->settings.by_covariates_check == kByVariablesAbsent)
      host_write_message(kCatalogueProcedure, kMessageCovariatesWithoutBy);
  }
  // The extra last element is the offset's, the same layout as the reference row of
  // define_model_variables.
  state->inference.covariates_numeric_values = make_step_array<double>(&state->ledger, design->continuous_count + 1.0);
  // The CLASS texts lie end to end in one buffer. Level widths of 8 and 3 need 11 bytes, with the
  // second text at byte 8.
  int32_t class_bytes = 0;
  for (int32_t k = 0; k < design->class_count; ++k) class_bytes += design->classes[k].level_width;
  state->inference.covariates_class_values = make_step_array<char>(&state->ledger, std::max(class_bytes, 1));
  // The 2 covers the row ID and the plot group variable, which are bound only when they are in
  // use.
  const double count = 2.0 + design->continuous_count + design->class_count + state->settings.has_offset;
  VariableList* list = nullptr;
  check_host_call(host_begin_variable_list(data, step_allocation_size(count, 1), &list));
  if (state->settings.row_id_kind == kRowIdVariable)
    check_host_call(host_define_variable(list, state->settings.row_id_var, 0, state->inference.row_id_value,
                                         state->settings.row_id_width, kBindFormatted, 0, 0));
  if (state->settings.plot_group_var > 0)
    check_host_call(host_define_variable(list, state->settings.plot_group_var, 0,
                                         &state->inference.covariates_group_value, 8, kBindRaw, 0, 0));
  DataSetNumbers* numbers =
      start_data_set_numbers(&state->ledger, data, list, design->continuous_count + state->settings.has_offset);
  for (int32_t k = 0; k < design->continuous_count; ++k) {
    const int32_t number = covariates_number(&state->ledger, &state->settings, design->continuous[k].variable, false);
    bind_data_set_number(&state->ledger, &state->settings, numbers, number, 0,
                         &state->inference.covariates_numeric_values[k]);
  }
  if (state->settings.has_offset) {
    const int32_t number =
        covariates_number(&state->ledger, &state->settings, state->design.model.offset_var->variable, false);
    bind_data_set_number(&state->ledger, &state->settings, numbers, number, 0,
                         &state->inference.covariates_numeric_values[design->continuous_count]);
  }
  // The direct-adjusted curves impose each level of the GROUP= variable on
  // every covariate set: COVARIATES= need not hold it.
  const DirectAdjustmentRequest* diradj = state->settings.diradj_request;
  // No class index equals -1, so without a grouped adjustment the test below exempts nothing.
  const int32_t imposed = diradj != nullptr && diradj->grouped ? diradj->group_class_var : -1;
  char* formatted = state->inference.covariates_class_values;
  for (int32_t k = 0; k < design->class_count; ++k) {
    const ClassVariable& c = design->classes[k];
    // Blanks go in first, so that the field of a variable that is not bound, imposed or unused,
    // reads as blank.
    std::memset(formatted, ' ', static_cast<size_t>(c.level_width));
    if (k != imposed && (state->design.class_used == nullptr || state->design.class_used[k] != 0)) {
      const int32_t number = covariates_number(&state->ledger, &state->settings, c.variable, true);
      check_host_call(host_define_variable(list, number, 0, formatted, c.level_width, kBindFormatted, 0, 0));
    }
    // Moves on past variables that were not bound too; otherwise the later fields would no longer
    // start at the sum of the level widths before them.
    formatted += c.level_width;
  }
  // The list is closed once the last variable is bound, and only then are the list and the numbers
  // stored in the state.
  check_host_call(host_end_variable_list(list));
  state->inference.covariates_binding = list;
  state->inference.covariates_numbers = numbers;
  return 0;
}
