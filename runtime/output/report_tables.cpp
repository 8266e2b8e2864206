/*
 * Writes a finished table in one pass: the columns are bound and marked as ended before the
 * instance is opened, and the rows and the plot data flag are set before it is closed. The cell
 * helpers build the values for such rows.
 */
#include "output/report_tables.h"

#include <cmath>

#include "host_object.h"
#include "missing_values.h"
#include "output/output_system.h"

namespace rt {

// The width of a text column whose values are not known before the rows.
constexpr int kTextColumnWidth = 16;

std::string print_report_table(OutputSystem& output, ReportTable table) {
  OutputObject* object = output.create(ObjectKind::kTable);
  object->name = table.name;
  object->label = table.label;
  for (const ReportColumn& c : table.columns) {
    ColumnBinding binding;
    binding.shown = make_output_column(c.name, c.header, c.kind);
    if (c.kind == kColumnCharacter) binding.shown.width = kTextColumnWidth;
    object->columns.push_back(binding);
  }
  object->columns_ended = true;
  // The table was taken by value, so moving its dynamics out leaves the caller's argument alone.
  OutputObject* instance = output.open_instance(object, table.template_name, std::move(table.dynamics));
  for (const std::vector<OutputCell>& row : table.rows) instance->record.rows.push_back(row);
  instance->record.plot_data = table.plot_data;
  // Copied while the instance is still open, so nothing is read through the pointer after the
  // close.
  std::string name = instance->record.instance_name;
  output.close_instance(instance);
  return name;
}

OutputCell number_cell(double value) {
  OutputCell cell;
  cell.number = std::isnan(value) ? make_missing_value(kMissingOrdinary) : value;
  return cell;
}

OutputCell text_cell(std::string text) {
  OutputCell cell;
  cell.is_text = true;
  cell.text = std::move(text);
  return cell;
}

}  // namespace rt
