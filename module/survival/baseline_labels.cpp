/*
 * Builds the texts that name strata and covariate sets in graph titles, output groups and plot
 * data. Labels put together from several pieces go through LabelText, which holds them to
 * kBaselineLabelLength and marks a cut; the others are formatted straight into a local buffer. The
 * graph title and the plot-data text share add_covariate_values, so both show a set's values
 * alike. The current set's values, ID and observation number are read from the state, so they must
 * be in place before a label is asked for.
 */
#include "survival/baseline_labels.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "dataprep/risk_set_records.h"
#include "design/description/design_model.h"
#include "dataprep/stratum_text.h"
#include "host/host_entries.h"
#include "host/text_routines.h"

namespace {

// More STRATA variables than this are named by the stratum's position.
constexpr int32_t kMostNamedStrataVariables = 2;
constexpr char kLabelStart[] = "At ";
// Counts the characters of kLabelStart without its terminating zero. The two must change together,
// as this is both the number of bytes copied and the offset at which the stratum text starts.
constexpr int32_t kLabelStartLength = 3;

// Counts from 1 along strata_list up to the given node, so the third node gives 3; excluded strata
// count too. A node that is not in the list gives the list's length plus 1.
int32_t stratum_position(const PreparedData* data, const StratumNode* stratum) {
  int32_t position = 1;
  for (const StratumNode* node = data->strata_list; node != nullptr && node != stratum; node = node->next())
    ++position;
  return position;
}

// A label of at most kBaselineLabelLength characters, built piece by
// piece; a piece that would run past the end is cut there, and the last
// three characters become "...".
class LabelText {
 public:
  template <class... Values>
  void add(const char* format, Values... values) {
    // Once the label is cut, later pieces are dropped, so that the "..." stays at its end.
    if (cut_) return;
    // The room includes the terminating zero, and snprintf returns the length it wanted to write,
    // so n < room means the piece fit whole. In a label that is exactly full, room is 1 and just
    // an empty piece still fits; a longer one cuts the label.
    const int room = kBaselineLabelLength + 1 - length_;
    const int n = std::snprintf(text_ + length_, static_cast<size_t>(room), format, values...);
    if (n < 0) return;
    if (n < room) {
      length_ += n;
      return;
    }
    std::memcpy(text_ + kBaselineLabelLength - 3, "...", 3);
    length_ = kBaselineLabelLength;
    cut_ = true;
  }
  const char* text() const { return text_; }
  int32_t length() const { return length_; }
  TextObject* object() const { return host_text_from_literal(text_, length_); }

 private:
  char text_[kBaselineLabelLength + 1] = {};
  int32_t length_ = 0;
  bool cut_ = false;
};

// "name=value" of each covariate of a COVARIATES= set, blank-separated:
// the numeric model variables and the OFFSET= variable (`numeric` holds
// their values in that order), then each CLASS variable the model uses,
// with its formatted value trimmed.
void add_covariate_values(const StepSettings* settings, const DesignRoom* design_room,
                          const InferenceResults* inference, const double* numeric, LabelText* label) {
  const DesignModel* design = design_room->model_design;
  // Empty until the first pair is written, so that no blank precedes it.
  const char* separator = "";
  auto add_number = [&](const VariableEntry* v, double value) {
    label->add("%s%.*s=%.10g", separator, static_cast<int>(v->name_length), v->name, value);
    separator = " ";
  };
  for (int32_t k = 0; k < design->continuous_count; ++k) add_number(design->continuous[k].variable, numeric[k]);
  if (settings->has_offset) add_number(design_room->model.offset_var->variable, numeric[design->continuous_count]);
  const char* field = inference->covariates_class_values;
  for (int32_t k = 0; k < design->class_count; ++k) {
    const ClassVariable& c = design->classes[k];
    if (design_room->class_used == nullptr || design_room->class_used[k] != 0) {
      int32_t start = 0;
      while (start < c.level_width && field[start] == ' ') ++start;
      const auto width = static_cast<int>(trimmed_length(field + start, c.level_width - start));
      label->add("%s%.*s=%.*s", separator, static_cast<int>(c.variable->name_length), c.variable->name, width,
                 field + start);
      separator = " ";
    }
    // The field has one slot of level_width characters for each CLASS variable of the design, so
    // the pointer moves on even past a variable the model does not use.
    field += c.level_width;
  }
}

}  // namespace

TextObject* format_stratum_label(ProcedureState* state, StratumNode* stratum) {
  if (state->settings.strata_var_count == 0) return nullptr;
  char label[kBaselineLabelLength + 1];
  if (state->settings.strata_var_count > kMostNamedStrataVariables) {
    const int n = std::snprintf(label, sizeof label, "At Stratum %d", stratum_position(&state->data, stratum));
    return host_text_from_literal(label, n);
  }
  std::memcpy(label, kLabelStart, kLabelStartLength);
  // One character more than fits tells a label that must be cut.
  int32_t length =
      kLabelStartLength + stratum_text(&state->settings, stratum, 1, label + kLabelStartLength,
                                       kBaselineLabelLength + 1 - kLabelStartLength);
  if (length > kBaselineLabelLength) {
    std::memcpy(label + kBaselineLabelLength - 3, "...", 3);
    length = kBaselineLabelLength;
  }
  return host_text_from_literal(label, length);
}

TextObject* format_covariate_set_label(ProcedureState* state, const double* numeric, bool reference) {
  LabelText label;
  if (!reference && state->output.covset_id_kind == 1) {
    const auto width = static_cast<int>(trimmed_length(state->inference.row_id_value, state->settings.row_id_width));
    label.add(" for %.*s", width, state->inference.row_id_value);
  } else if (!reference && state->output.covset_id_kind == 2) {
    label.add("%s", " for ");
    add_covariate_values(&state->settings, &state->design, &state->inference, numeric, &label);
  } else if (!reference) {
    label.add(" for Covariate Set %.0f", state->output.plot_index[2]);
  } else {
    const DesignModel* design = state->design.model_design;
    int32_t covariates = design->continuous_count + (state->settings.has_offset ? 1 : 0);
    int32_t first_class = -1;
    for (int32_t k = 0; k < design->class_count; ++k) {
      if (state->design.class_used != nullptr && state->design.class_used[k] == 0) continue;
      ++covariates;
      if (first_class < 0) first_class = k;
    }
    if (covariates == 0) return nullptr;
    if (covariates > 1) {
      label.add("%s", " for Reference Setting");
    } else if (design->continuous_count == 1 || state->settings.has_offset) {
      // With a single covariate, numeric[0] is its value in both cases: the OFFSET= value follows
      // the continuous ones, so without any of those it stands at index 0.
      const VariableEntry* v = design->continuous_count == 1 ? design->continuous[0].variable
                                                            : state->design.model.offset_var->variable;
      label.add(" for %.*s=%.10g", static_cast<int>(v->name_length), v->name, numeric[0]);
    } else {
      const ClassVariable& c = state->design.model.design->classes[first_class];
      const int32_t level = state->design.glm_coding ? c.level_count - 1 : c.reference;
      // A level outside 0 to level_count - 1, such as the -1 that glm_coding gives for a variable
      // without levels, leaves nothing after the equals sign.
      const char* text = level >= 0 && level < c.level_count ? c.level_texts[level] : "";
      label.add(" for %.*s=%s", static_cast<int>(c.variable->name_length), c.variable->name, text);
    }
  }
  return label.object();
}

void fill_covariate_values_text(StepSettings* settings, DesignRoom* design, InferenceResults* inference,
                                OutputSetup* output, const double* numeric) {
  if (output->covariates_values_text == nullptr) return;
  LabelText label;
  add_covariate_values(settings, design, inference, numeric, &label);
  // The blanks go in first because the copy below takes just the label's own characters, without a
  // terminating zero.
  std::memset(output->covariates_values_text, ' ', kBaselineLabelLength);
  std::memcpy(output->covariates_values_text, label.text(), static_cast<size_t>(label.length()));
}

TextObject* format_covariate_set_name(StepSettings* settings, InferenceResults* inference, OutputSetup* output) {
  char name[kBaselineLabelLength + 1];
  int n = 0;
  if (output->covset_id_kind == 1) {
    const auto width = static_cast<int>(trimmed_length(inference->row_id_value, settings->row_id_width));
    n = std::snprintf(name, sizeof name, "%.*s", width, inference->row_id_value);
  } else {
    n = std::snprintf(name, sizeof name, "Covariate Set %.0f", output->plot_index[2]);
  }
  // snprintf returns the wanted length even when it had to truncate, so the clamp brings it back
  // to what the buffer holds; a negative error result becomes an empty name.
  return host_text_from_literal(name, std::clamp(n, 0, kBaselineLabelLength));
}

TextObject* format_stratum_group_label(int32_t position) {
  char label[32];
  const int n = std::snprintf(label, sizeof label, "Stratum %d", position);
  return host_text_from_literal(label, n);
}
