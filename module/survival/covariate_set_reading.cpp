/*
 * Positions the COVARIATES= data set, reads its sets one at a time and turns each into a design
 * row. start_covariate_sets must succeed before read_covariate_set fills the bound fields;
 * compute_covariate_set_xbeta then works on plain numeric and class values.
 */
#include "survival/covariate_set_reading.h"

#include <algorithm>

#include "data_set.h"
#include "design/description/design_model.h"
#include "design/levels/class_level_tables.h"
#include "design/rows/design_rows.h"
#include "frontend/ground/completion_code.h"
#include "frontend/ground/data_set_numbers.h"
#include "host/host_entries.h"
#include "host/observation_reading.h"
#include "host/status_check.h"
#include "host/text_routines.h"
#include "survival/survival_messages.h"

bool start_covariate_sets(StepLedger* ledger, StepSettings* settings) {
  auto* data = static_cast<DataSetHandle*>(settings->baseline_covariates);
  if (settings->by_var_count > 0 && settings->by_covariates_check == kByVariablesPresent) {
    if (host_data_set_request_6(settings->input_data, data, 0, 0) == kByGroupPositioned) return true;
    host_write_message(kCatalogueProcedure, kMessageNoCovariatesForGroup);
    raise_completion_code(ledger, kCodeWarning);
    return false;
  }
  // Without BY matching every group reads the same sets, so the data set is positioned anew on
  // each call.
  ReadRequest request{};
  check_host_call(host_data_set_request_18(&request, data, 0, 0));
  return true;
}

bool read_covariate_set(StepSettings* settings, InferenceResults* inference) {
  if (!read_observation_into(static_cast<DataSetHandle*>(settings->baseline_covariates), inference->covariates_binding,
                             inference->covariates_numeric_values))
    return false;
  // The conversion runs only after a successful read, since at the end there is no new observation
  // to convert.
  read_data_set_numbers(settings, inference->covariates_numbers, inference->covariates_numeric_values);
  return true;
}

int32_t compute_covariate_set_xbeta(DesignRoom* design_room, const double* numeric, const char* class_values,
                                    int32_t* levels, double* row, int32_t imposed_class, int32_t imposed_level) {
  const DesignModel* design = design_room->model.design;
  const DesignModel* step_design = design_room->model_design;
  char value[kMaxCharacterLength];
  const char* formatted = class_values;
  for (int32_t i = 0; i < design->class_count; ++i) {
    const ClassVariable& c = design->classes[i];
    const int32_t bound = step_design->classes[i].level_width;
    if (i == imposed_class) {
      levels[i] = imposed_level;
    } else if (design_room->class_used != nullptr && design_room->class_used[i] == 0) {
      // A variable not in use gets its reference level, or level 0 if that is negative, so its
      // value in the set is never looked up and cannot fail the row.
      levels[i] = std::max(c.reference, 0);
    } else {
      copy_padded(formatted, bound, value, c.level_width);
      levels[i] = find_class_level(nullptr, &c, value);
      if (levels[i] < 0) return 1;
    }
    // The step advances for imposed and unused variables too: with widths 8 and 3 the third value
    // starts at offset 11.
    formatted += bound;
  }
  return compute_design_row_validated(&design_room->model, numeric, levels, row) != 0 ? 1 : 0;
}
