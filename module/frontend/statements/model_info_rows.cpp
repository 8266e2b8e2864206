/*
 * Produces the rows of the model information table one at a time and hands each to a callback, so
 * the same walk can serve different consumers. The entry function puts the caller's structures
 * into one builder and calls the row helpers in display order. Each helper decides from the
 * settings whether and how its row appears, fetches the label from the message catalogue, and ends
 * in a single emitting function that limits the lengths. Formatted values share one buffer in the
 * builder, which the next formatted row overwrites.
 */
#include "frontend/statements/model_info_rows.h"

#include <algorithm>
#include <cstring>

#include "bridge_objects.h"
#include "data_set.h"
#include "frontend/ground/statement_requests.h"
#include "frontend/ground/table_definition.h"
#include "host/host_entries.h"
#include "host/message_catalogues.h"
#include "host/text_routines.h"
#include "variable_entry.h"

namespace {

// Labels of the rows (catalogue 405).
enum ModelInfoText : int32_t {
  // These are message numbers in the catalogue, so they must match its entries. They are mostly
  // labels; kTextFirthPenalty is fetched as the value of the penalty row.
  kTextPenalty = 2,
  kTextOffset = 3,
  kTextDataSet = 30,
  kTextTime = 31,
  kTextCensoring = 32,
  kTextCensoringValues = 33,
  kTextFrequency = 34,
  kTextWeight = 35,
  kTextTies = 36,
  kTextEntryTime = 55,
  kTextCensoringEventcode = 342,
  kTextFirthPenalty = 559,
  kTextModel = 677,
  kTextBurnIn = 678,
  kTextSamples = 679,
  kTextThinning = 680,
  kTextSampler = 729,
  kTextFrailty = 778,
  kTextEventCode = 832,
  kTextCompetingEvent = 833,
  kTextCompetingEvents = 834,
  kTextCensoringValue = 835,
  kTextCensoringValuesEventcode = 836,
  kTextRoc = 876,
};

// A censoring value takes at most this many characters ("%-8g"), and the
// values of one row are two blanks apart.
constexpr int32_t kCensoringValueWidth = 8;
constexpr int32_t kCensoringSeparator = 2;
// The ROC bridge's methods that describe themselves in the table.
constexpr int32_t kFirstDescribedRocMethod = 1, kLastDescribedRocMethod = 4;
// Width of the integer fields of the BAYES rows, left-justified.
constexpr int32_t kIntegerFieldWidth = -15;

// The value buffer is reused from row to row, so a callback that keeps a formatted value must copy
// it before returning. The extra character leaves room for a terminating NUL.
struct RowBuilder {
  StepSettings* settings;
  DesignRoom* design;
  PreparedData* data;
  InferenceResults* inference;
  OutputSetup* output;
  ModelInfoRowFn emit;
  void* context;
  char value[kInfoValueWidth + 1];
};

// The length is limited to the label column, so a longer catalogue text is cut and a negative
// length counts as empty. The returned text is used by its length, not by a terminator.
void message_text(int32_t number, const char** text, int32_t* length) {
  check_host_call(host_get_message_text(kCatalogueProcedure, number, text, length));
  *length = std::clamp<int32_t>(*length, 0, kInfoLabelWidth);
}

// Every row passes through here, which makes the limits on value and text hold for all of them.
// The last two arguments say which censoring values the row shows, as a start index and a count;
// other rows leave them at 0.
void emit_row(RowBuilder& b, const char* label, int32_t label_length, const char* value, int32_t value_length,
              const char* text = nullptr, int32_t text_length = 0, int32_t censoring_first = 0,
              int32_t censoring_count = 0) {
  ModelInfoRow row{label, label_length, value, std::clamp<int32_t>(value_length, 0, kInfoValueWidth),
                   text, std::clamp<int32_t>(text_length, 0, kInfoTextWidth), censoring_first, censoring_count};
  b.emit(b.settings, b.output, row, b.context);
}

void text_row(RowBuilder& b, int32_t label_number, const char* value, int32_t value_length) {
  const char* label;
  int32_t label_length;
  message_text(label_number, &label, &label_length);
  emit_row(b, label, label_length, value, value_length);
}

void literal_row(RowBuilder& b, int32_t label_number, const char* value) {
  text_row(b, label_number, value, static_cast<int32_t>(std::strlen(value)));
}

// A variable row: the variable's name as the value, its label as the text.
void variable_row(RowBuilder& b, int32_t label_number, const VariableEntry* v) {
  // A missing variable drops the row silently. time_rows relies on this, because response_variable
  // returns null for a response the design does not have.
  if (v == nullptr) return;
  const char* label;
  int32_t label_length;
  message_text(label_number, &label, &label_length);
  emit_row(b, label, label_length, v->name, v->name_length, v->label, v->label != nullptr ? v->label_length : 0);
}

const VariableEntry* response_variable(const DesignRoom* design, int32_t k) {
  return k < design->model.response_count ? design->model.responses[k].variable : nullptr;
}

void data_set_row(RowBuilder& b) {
  int64_t name = 0;
  check_host_call(host_get_data_set_attribute(b.settings->input_data, kAttributeFullName, &name));
  // The host delivers the name as an address inside a 64-bit attribute value, hence the conversion
  // back to a pointer.
  const char* text = reinterpret_cast<const char*>(name);
  literal_row(b, kTextDataSet, text != nullptr ? text : "");
}

void time_rows(RowBuilder& b) {
  switch (b.settings->time_input_kind) {
    case kTimeStartStop:
      // Response 1 is shown before response 0, and both rows carry the same label; the entry-time
      // form keeps this order but labels the first one differently.
      variable_row(b, kTextTime, response_variable(b.design, 1));
      variable_row(b, kTextTime, response_variable(b.design, 0));
      break;
    case kTimeEntryTime:
      variable_row(b, kTextEntryTime, response_variable(b.design, 1));
      variable_row(b, kTextTime, response_variable(b.design, 0));
      break;
    default:
      variable_row(b, kTextTime, response_variable(b.design, 0));
  }
}

// Values in "%-g", one blank apart, as many as the value field holds.
int32_t format_value_list(char* field, const double* values, int32_t count) {
  int32_t used = 0;
  // The room passed on shrinks by what is already written, and the loop stops once the field is
  // full, so later values are left out. The values 1, 2 and 3 give "1 2 3" with length 5.
  for (int32_t k = 0; k < count && used < kInfoValueWidth; ++k)
    used += host_format_text(field + used, kInfoValueWidth - used, k == 0 ? "%-g" : " %-g", values[k]);
  return used;
}

// EVENTCODE=: the event code, the BY group's competing values and the
// censoring values.
void event_code_rows(RowBuilder& b) {
  const int32_t n = host_format_text(b.value, kInfoValueWidth, "%-g", b.settings->event_code);
  text_row(b, kTextEventCode, b.value, n);
  const int32_t competing = b.data->competing_value_count;
  // The row appears even when the BY group has no competing values; it then has the singular label
  // and an empty value. Reusing the buffer is possible because the event code's row has already
  // been emitted.
  text_row(b, competing < 2 ? kTextCompetingEvent : kTextCompetingEvents, b.value,
           format_value_list(b.value, b.data->competing_value_list, competing));
  if (b.settings->censor_value_count == 0) return;
  text_row(b, b.settings->censor_value_count == 1 ? kTextCensoringValue : kTextCensoringValuesEventcode, b.value,
           format_value_list(b.value, b.settings->censor_values, b.settings->censor_value_count));
}

// The censoring values in "%-8g" (at most 8 characters each), two blanks
// apart; a value that would end beyond the value field starts a
// continuation row with a blank label.
void censoring_value_rows(RowBuilder& b) {
  // Each value occupies a full 8 characters, padding included, so values line up between rows. The
  // second starts at 10 and ends at 18, the third at 20 and ends at 28.
  const char* label;
  int32_t label_length;
  message_text(kTextCensoringValues, &label, &label_length);
  int32_t used = 0, first = 0;
  for (int32_t k = 0; k < b.settings->censor_value_count; ++k) {
    const int32_t start = used == 0 ? 0 : used + kCensoringSeparator;
    if (start + kCensoringValueWidth > kInfoValueWidth) {
      // The finished row covers the values from `first` up to but not including k. If the break
      // comes at k = 4, this row reports start 0 and count 4, and the next one starts at 4. The
      // zero label length is what leaves the continuation's label blank.
      emit_row(b, label, label_length, b.value, used, nullptr, 0, first, k - first);
      label_length = 0;
      used = 0;
      first = k;
    }
    if (used > 0) {
      std::memset(b.value + used, ' ', kCensoringSeparator);
      used += kCensoringSeparator;
    }
    char piece[kCensoringValueWidth + 1];
    host_format_text(piece, kCensoringValueWidth, "%-8g", b.settings->censor_values[k]);
    std::memcpy(b.value + used, piece, kCensoringValueWidth);
    used += kCensoringValueWidth;
  }
  emit_row(b, label, label_length, b.value, used, nullptr, 0, first, b.settings->censor_value_count - first);
}

// The value left-justified in a field of kIntegerFieldWidth characters.
void integer_row(RowBuilder& b, int32_t label_number, int32_t value, bool second_form) {
  // The field is padded to 15 characters and the padding is then trimmed from the length, so 1000
  // is emitted with length 4.
  check_host_call(second_form ? host_format_integer_field_2(value, kIntegerFieldWidth, b.value)
                              : host_format_integer_field(value, kIntegerFieldWidth, b.value));
  text_row(b, label_number, b.value, static_cast<int32_t>(trimmed_length(b.value, -kIntegerFieldWidth)));
}

void bayes_model_rows(RowBuilder& b) {
  const BayesSettings* bayes = b.settings->bayes;
  // Intervals are tested before splines, so a nonzero interval count decides the model name
  // whatever the spline count is.
  if (bayes->interval_count != 0) {
    literal_row(b, kTextModel, "Piecewise Exponential");
  } else if (bayes->spline_count != 0) {
    static const char kBaselineLabel[] = "Baseline Hazard";
    static const char kSplineValue[] = "Cubic Splines";
    emit_row(b, kBaselineLabel, sizeof kBaselineLabel - 1, kSplineValue, sizeof kSplineValue - 1);
  } else {
    literal_row(b, kTextModel, "Cox");
  }
}

// Under a Bayesian analysis the ties row goes only with the model that bayes_model_rows calls
// "Cox", and competing_risks is not consulted. Otherwise the row is left out exactly when
// competing risks are modelled.
bool ties_row_shown(const StepSettings* settings) {
  if (settings->bayes != nullptr) return settings->bayes->interval_count == 0 && settings->bayes->spline_count == 0;
  return !settings->competing_risks;
}

void bayes_sampler_rows(RowBuilder& b) {
  const BayesSettings* bayes = b.settings->bayes;
  // Frailty terms and splines force the Metropolis name whatever sampler is recorded in the
  // settings.
  const bool metropolis =
      b.settings->random_spec != nullptr || bayes->sampler == kSamplerRandomWalk || bayes->spline_count != 0;
  literal_row(b, kTextSampler, metropolis ? "Metropolis" : "ARMS");
  integer_row(b, kTextBurnIn, bayes->nbi, false);
  integer_row(b, kTextSamples, bayes->nmc, false);
  integer_row(b, kTextThinning, bayes->thin, true);
}

void roc_row(RowBuilder& b) {
  const RocBridge* roc = b.inference->roc_bridge;
  if (roc == nullptr || roc->settings == nullptr || roc->description == nullptr) return;
  const int32_t method = roc->settings->roc_method;
  // Methods outside 1 to 4 get no row, even when a description is present.
  if (method < kFirstDescribedRocMethod || method > kLastDescribedRocMethod) return;
  const RocDescription* d = roc->description;
  const char* label;
  int32_t label_length;
  message_text(kTextRoc, &label, &label_length);
  // The lengths are limited to the sizes of the description's own arrays first, so that reading
  // cannot run past them; emit_row then applies the column limits.
  emit_row(b, label, label_length, d->first, std::clamp<int32_t>(d->first_length, 0, sizeof d->first), d->second,
           std::clamp<int32_t>(d->second_length, 0, sizeof d->second));
}

}  // namespace

// The conditions mirror those under which visit_model_info_rows calls censoring_value_rows. Three
// censoring values give 3 columns, matching the indexes 0 to 2 that those rows report; change both
// places together.
int32_t model_info_numeric_columns(const StepSettings* settings) {
  if (!settings->has_censor_variable || settings->competing_risks) return 0;
  return settings->censor_value_count;
}

// The order of the calls below is the order of the rows. The design's censoring and offset entries
// are dereferenced only under their has_ flags, so a flag may be set only when its entry exists.
void visit_model_info_rows(StepSettings* settings, DesignRoom* design, PreparedData* data, InferenceResults* inference,
                           OutputSetup* output, ModelInfoRowFn emit, void* context) {
  RowBuilder b{settings, design, data, inference, output, emit, context, {}};
  data_set_row(b);
  time_rows(b);
  if (settings->has_censor_variable) {
    variable_row(b, settings->competing_risks ? kTextCensoringEventcode : kTextCensoring,
                 design->model.censor_var->variable);
    if (settings->competing_risks)
      event_code_rows(b);
    else if (settings->censor_value_count > 0)
      censoring_value_rows(b);
  }
  if (settings->has_offset) variable_row(b, kTextOffset, design->model.offset_var->variable);
  if (settings->has_freq) variable_row(b, kTextFrequency, settings->freq_var);
  if (settings->has_weight) variable_row(b, kTextWeight, settings->weight_var);
  if (settings->bayes != nullptr) bayes_model_rows(b);
  // This sits between the two Bayesian helpers so that the ties method follows the model name and
  // precedes the sampler rows.
  if (ties_row_shown(settings)) literal_row(b, kTextTies, ties_method_name(settings->ties));
  if (settings->bayes != nullptr) bayes_sampler_rows(b);
  if (settings->firth) {
    const char* penalty;
    int32_t length;
    // The text is fetched directly, not through message_text, because it is a value here: it
    // should be limited to the value column's width and not to the label's.
    check_host_call(host_get_message_text(kCatalogueProcedure, kTextFirthPenalty, &penalty, &length));
    text_row(b, kTextPenalty, penalty, length);
  }
  roc_row(b);
  if (settings->random_spec != nullptr)
    literal_row(b, kTextFrailty, settings->random_spec->distribution == kFrailtyGamma ? "GAMMA" : "LOGNORMAL");
}
