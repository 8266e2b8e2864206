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
constexpr int32_t kLabelStartLength = 3;

int32_t stratum_position(const ProcedureState* state, const StratumNode* stratum) {
  int32_t position = 1;
  for (const StratumNode* node = state->strata_list; node != nullptr && node != stratum; node = node->next())
    ++position;
  return position;
}

// " for name=value" of the one model variable that names the covariate
// sets: the numeric value of the set, or the CLASS value it gives trimmed.
int single_variable_text(const ProcedureState* state, const double* numeric, char* label, size_t room) {
  const DesignModel* design = state->model_design;
  if (design->continuous_count == 1) {
    const VariableEntry* v = design->continuous[0].variable;
    return std::snprintf(label, room, " for %.*s=%.10g", static_cast<int>(v->name_length), v->name, numeric[0]);
  }
  const char* field = state->covariates_class_values;
  for (int32_t k = 0; k < design->class_count; ++k) {
    const ClassVariable& c = design->classes[k];
    if (state->class_used == nullptr || state->class_used[k] != 0) {
      int32_t start = 0;
      while (start < c.level_width && field[start] == ' ') ++start;
      const auto width = static_cast<int>(trimmed_length(field + start, c.level_width - start));
      return std::snprintf(label, room, " for %.*s=%.*s", static_cast<int>(c.variable->name_length),
                           c.variable->name, width, field + start);
    }
    field += c.level_width;
  }
  return 0;
}

}  // namespace

TextObject* format_stratum_label(ProcedureState* state, StratumNode* stratum) {
  if (state->strata_var_count == 0) return nullptr;
  char label[kStratumLabelLength + 1];
  if (state->strata_var_count > kMostNamedStrataVariables) {
    const int n = std::snprintf(label, sizeof label, "At Stratum %d", stratum_position(state, stratum));
    return host_text_from_literal(label, n);
  }
  std::memcpy(label, kLabelStart, kLabelStartLength);
  // One character more than fits tells a label that must be cut.
  int32_t length =
      kLabelStartLength + stratum_text(state, stratum, 1, label + kLabelStartLength,
                                       kStratumLabelLength + 1 - kLabelStartLength);
  if (length > kStratumLabelLength) {
    std::memcpy(label + kStratumLabelLength - 3, "...", 3);
    length = kStratumLabelLength;
  }
  return host_text_from_literal(label, length);
}

TextObject* format_covariate_set_label(ProcedureState* state, const double* numeric, bool reference) {
  char label[kStratumLabelLength + 1];
  int n = 0;
  if (!reference && state->covset_id_kind == 1) {
    const auto width = static_cast<int>(trimmed_length(state->row_id_value, state->row_id_width));
    n = std::snprintf(label, sizeof label, " for %.*s", width, state->row_id_value);
  } else if (!reference && state->covset_id_kind == 2) {
    n = single_variable_text(state, numeric, label, sizeof label);
  } else if (!reference) {
    n = std::snprintf(label, sizeof label, " for Covariate Set %.0f", state->plot_index[2]);
  } else {
    const DesignModel* design = state->model_design;
    int32_t covariates = design->continuous_count + (state->has_offset ? 1 : 0);
    int32_t first_class = -1;
    for (int32_t k = 0; k < design->class_count; ++k) {
      if (state->class_used != nullptr && state->class_used[k] == 0) continue;
      ++covariates;
      if (first_class < 0) first_class = k;
    }
    if (covariates == 0) return nullptr;
    if (covariates > 1) {
      n = std::snprintf(label, sizeof label, " for Reference Setting");
    } else if (design->continuous_count == 1 || state->has_offset) {
      const VariableEntry* v = design->continuous_count == 1 ? design->continuous[0].variable
                                                            : state->model.offset_var->variable;
      n = std::snprintf(label, sizeof label, " for %.*s=%.10g", static_cast<int>(v->name_length), v->name, numeric[0]);
    } else {
      const ClassVariable& c = state->model.design->classes[first_class];
      const int32_t level = state->glm_coding ? c.level_count - 1 : c.reference;
      const char* text = level >= 0 && level < c.level_count ? c.level_texts[level] : "";
      n = std::snprintf(label, sizeof label, " for %.*s=%s", static_cast<int>(c.variable->name_length),
                        c.variable->name, text);
    }
  }
  // snprintf wrote no more than the room; a longer text is cut with "...".
  if (n > kStratumLabelLength) {
    std::memcpy(label + kStratumLabelLength - 3, "...", 3);
    n = kStratumLabelLength;
  }
  return host_text_from_literal(label, std::max(n, 0));
}

TextObject* format_covariate_set_name(ProcedureState* state) {
  char name[kStratumLabelLength + 1];
  int n = 0;
  if (state->covset_id_kind == 1) {
    const auto width = static_cast<int>(trimmed_length(state->row_id_value, state->row_id_width));
    n = std::snprintf(name, sizeof name, "%.*s", width, state->row_id_value);
  } else {
    n = std::snprintf(name, sizeof name, "Covariate Set %.0f", state->plot_index[2]);
  }
  return host_text_from_literal(name, std::clamp(n, 0, kStratumLabelLength));
}

TextObject* format_stratum_group_label(int32_t position) {
  char label[32];
  const int n = std::snprintf(label, sizeof label, "Stratum %d", position);
  return host_text_from_literal(label, n);
}
