/*
 * Builds the three contrast tables through the host's table calls. The test and estimate tables
 * are only defined here: their columns point into a ContrastRow owned by the caller, which has to
 * stay at its address for as long as rows are emitted from it. The coefficient table goes through
 * its whole life in one call, from definition through its rows to the closed instance, with its
 * columns bound to buffers from the group's pool.
 */
#include "inference/contrast_tables.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "dataprep/group_arrays.h"
#include "frontend/ground/analysis_requests.h"
#include "frontend/ground/table_definition.h"
#include "host/host_entries.h"
#include "host/table_instance.h"
#include "inference/inference_messages.h"

namespace {

// Equals the size of ContrastRow::type, whose text can fill all four characters and then has no
// terminator.
constexpr int32_t kTypeWidth = 4;
// Room for "Row" and the digits of any row number.
constexpr size_t kRowNameSize = 16;

// Binds the column to the field's address, so an emitted row shows what the field holds at that
// moment.
void add_numeric(HostObject* table, const char* name, double* field, int32_t kind = kColumnNumeric) {
  add_table_column(table, {kind, name, field});
}

}  // namespace

HostObject* define_contrast_test_table(OutputSetup* output, ContrastRow* row, int32_t label_width, int32_t bits) {
  HostObject* table = nullptr;
  create_table_object(output, &table, "ContrastTest", catalogue_label(kTextContrastTests));
  add_table_column(table, {kColumnCharacter, "Contrast", row->label, nullptr, label_width});
  // A test kind absent from `bits` gets no columns, so the table does not use its fields in the
  // row.
  if (bits & kTestLikelihoodRatio) {
    add_numeric(table, "LRDF", &row->lr_df, kColumnDegrees);
    add_numeric(table, "LRChiSq", &row->lr_chi_square);
    add_numeric(table, "ProbLRChiSq", &row->lr_p_value);
  }
  if (bits & kTestScore) {
    add_numeric(table, "ScoreDF", &row->score_df, kColumnDegrees);
    add_numeric(table, "ScoreChiSq", &row->score_chi_square);
    add_numeric(table, "ProbScoreChiSq", &row->score_p_value);
  }
  // Either Wald bit brings the same three columns; with both set they are still added once.
  if (bits & (kTestWaldAsked | kTestWaldDefault)) {
    add_numeric(table, "DF", &row->df, kColumnDegrees);
    add_numeric(table, "WaldChiSq", &row->wald_chi_square);
    add_numeric(table, "ProbChiSq", &row->wald_p_value);
  }
  end_table_columns(table);
  return table;
}

HostObject* define_contrast_estimate_table(OutputSetup* output, ContrastRow* row, int32_t label_width) {
  HostObject* table = nullptr;
  create_table_object(output, &table, "ContrastEstimate", catalogue_label(kTextContrastEstimates));
  add_table_column(table, {kColumnCharacter, "Contrast", row->label, nullptr, label_width});
  add_table_column(table, {kColumnCharacter, "Type", row->type, nullptr, kTypeWidth});
  add_table_column(table, {kColumnInteger, "Row", &row->row});
  for (auto [name, field] : {std::pair{"Estimate", &row->estimate}, std::pair{"StdErr", &row->std_err},
                             std::pair{"Alpha", &row->alpha}, std::pair{"LowerLimit", &row->lower_limit},
                             std::pair{"UpperLimit", &row->upper_limit}, std::pair{"WaldChiSq", &row->wald_chi_square},
                             std::pair{"ProbChiSq", &row->wald_p_value}})
    add_numeric(table, name, field);
  end_table_columns(table);
  return table;
}

void write_contrast_coefficients(StepLedger* ledger, DesignRoom* design, PreparedData* data, OutputSetup* output,
                                 const char* label, int32_t k, const double* rows) {
  const int32_t p = data->param_count;
  // At least 1, so that the name buffer and its column do not get zero width.
  const int32_t width = std::max(ledger->max_name_length, 1);
  GroupArrays arrays(ledger);
  auto* parameter = arrays.make<char>(width, "the contrast coefficients' parameter");
  auto* values = arrays.make<double>(k, "the contrast coefficients' row");
  if (arrays.failed()) return;
  HostObject* table = nullptr;
  create_table_object(output, &table, "ContrastCoeff",
                      host_text_from_message(kCatalogueProcedure, kMessageContrastCoefficients, label));
  add_table_column(table, {kColumnCharacter, "Parameter", parameter, nullptr, width});
  for (int32_t r = 0; r < k; ++r) {
    char name[kRowNameSize];
    std::snprintf(name, sizeof name, "Row%d", r + 1);
    // Column r reads values[r], so one buffer of k doubles feeds a whole table row.
    add_table_column(table, {kColumnNumeric, name, values + r,
                             host_text_from_message(kCatalogueProcedure, kMessageContrastCoefficientRow, r + 1), 0,
                             "GenericRow"});
  }
  end_table_columns(table);
  HostObject* instance = open_table_instance(output->output_manager, table, "Quor.Tolma.ContrastCoeff",
                                             {text_dynamic("ContrastLabel", label)});
  const ColumnNameRef* names =
      design->active_parameter_names != nullptr ? design->active_parameter_names : design->parameter_names;
  for (int32_t j = 0; j < p; ++j) {
    // Blanked for each parameter, since a shorter name would otherwise keep the tail of the one
    // before; a longer name is cut at the column width.
    std::memset(parameter, ' ', static_cast<size_t>(width));
    std::memcpy(parameter, names[j].text, static_cast<size_t>(std::min(names[j].length, width)));
    // `rows` holds k rows of p coefficients one after another, and the table shows them
    // transposed. With p = 4, the coefficient of Row2 (r = 1) on parameter j = 2 is rows[6].
    for (int32_t r = 0; r < k; ++r) values[r] = rows[static_cast<int64_t>(r) * p + j];
    emit_table_row(table);
  }
  end_table_rows(table);
  close_table_instance(output->output_manager, instance);
}
