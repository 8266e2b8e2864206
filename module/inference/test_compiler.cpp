// The TEST statements' equations into hypothesis rows, once per step after
// the statements are read: the parser lists each statement's equations as
// codes (a named term, a sign, a constant, an equals sign, the end of an
// equation) with the names and numbers they consume, in source order.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "design/syntax/list_reading.h"
#include "frontend/ground/analysis_requests.h"
#include "frontend/ground/step_end.h"
#include "frontend/ground/step_memory.h"
#include "host/host_entries.h"
#include "inference/inference_messages.h"
#include "inference/test_hypotheses.h"

namespace {

// Rows: every equals sign opens one, and so does an equation without one.
int32_t count_rows(const TestRequest* request) {
  int32_t rows = 0;
  bool equals_seen = false;
  for (int32_t t = 0; t < request->code_count; ++t) {
    if (request->codes[t] == kTestTokenEquals) {
      ++rows;
      equals_seen = true;
    } else if (request->codes[t] == kTestTokenEnd) {
      if (!equals_seen) ++rows;
      equals_seen = false;
    }
  }
  return rows;
}

// The first design column named `name`; a name that matches none ends the
// step.
int32_t find_parameter(StepSettings* settings, DesignRoom* design_room, const TestRequest* request, const char* name,
                       int32_t length) {
  const DesignModel* design = design_room->model_design;
  for (int32_t j = 0; j < design->column_count; ++j) {
    const ColumnNameRef& parameter = design_room->parameter_names[j];
    if (parameter.length == length && host_compare_name(parameter.text, name, length) == 0) return j;
  }
  if (request->label_length > 0)
    host_write_message(kCatalogueProcedure, kMessageTestNameUnknownLabelled, length, name,
                       static_cast<int32_t>(request->label_length), request->label);
  else
    host_write_message(kCatalogueProcedure, kMessageTestNameUnknown, length, name);
  end_step_after_discard(settings, kCodeStatementError);
}

void compile_one(StepSettings* settings, DesignRoom* design, TestRequest* request, TestHypothesis* hypothesis) {
  const int32_t p = design->model_design->column_count;
  struct Position {
    int32_t token, name, value;
  };
  Position at{0, 0, 0};
  Position resume{0, 0, 0};
  int32_t row = 0;
  double side = 1, sign = 1;
  bool equals_seen = false;
  while (at.token < request->code_count) {
    const int32_t code = request->codes[at.token++];
    switch (code) {
      case kTestTokenName: {
        const char* name = nullptr;
        int32_t length = 0;
        get_list_text(request->names, at.name++, &name, &length);
        const int32_t column = find_parameter(settings, design, request, name, length);
        hypothesis->rows[static_cast<int64_t>(row) * p + column] += side * sign * request->numbers[at.value++];
        sign = 1;
        break;
      }
      case kTestTokenConstant:
        hypothesis->constants[row] += side * sign * request->numbers[at.value++];
        sign = 1;
        break;
      case kTestTokenMinus: sign = -sign; break;
      case kTestTokenEquals:
        if (!equals_seen) {
          resume = at;
          side = -1;
          equals_seen = true;
        } else {
          // a = b = c: the terms between the two equals signs are read again
          // for the next row, on its left side.
          ++row;
          side = sign = 1;
          at = resume;
          equals_seen = false;
        }
        break;
      case kTestTokenEnd:
        ++row;
        side = sign = 1;
        equals_seen = false;
        break;
      default: break;
    }
  }
}

}  // namespace

void compile_test_statement(ProcedureState* state) {
  if (state->settings.noprint) return;
  const int32_t p = state->design.model_design->column_count;
  int32_t largest = 0;
  int32_t ordinal = 0;
  for (TestRequest* request = state->settings.test_requests[0]; request != nullptr; request = request->next) {
    request->ordinal = ++ordinal;
    auto* hypothesis = make_step_record<TestHypothesis>(&state->ledger);
    hypothesis->row_count = count_rows(request);
    hypothesis->rows = make_step_array<double>(&state->ledger, static_cast<double>(hypothesis->row_count) * p);
    hypothesis->constants = make_step_array<double>(&state->ledger, hypothesis->row_count);
    request->hypothesis = hypothesis;
    compile_one(&state->settings, &state->design, request, hypothesis);
    largest = std::max(largest, hypothesis->row_count);
  }
  auto* work = make_step_record<TestWork>(&state->ledger);
  work->largest_rows = largest;
  work->status = make_step_array<char>(&state->ledger, largest + 1.0);
  work->equation_labels = make_step_array<char>(&state->ledger, static_cast<double>(largest) * kEquationLabelWidth);
  work->bordered = make_step_array<double>(&state->ledger, (largest + 1.0) * (largest + 2.0) / 2);
  work->tolerances = make_step_array<double>(&state->ledger, largest);
  for (int32_t r = 0; r < largest; ++r) {
    char* label = work->equation_labels + static_cast<int64_t>(r) * kEquationLabelWidth;
    // "Equation" and the number in two places; a longer number keeps only
    // "Eq" before it.
    char text[kEquationLabelWidth + 8];
    std::snprintf(text, sizeof text, r + 1 <= 99 ? "Equation%2d" : "Eq%8d", r + 1);
    std::memcpy(label, text, kEquationLabelWidth);
  }
  state->inference.test_work = work;
}
