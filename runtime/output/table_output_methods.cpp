/*
 * Carries out the calls by which a host program builds output tables and matrices and reads closed
 * ones back as data sets. Columns are bound to the caller's memory first and then ended; each row
 * emitted after that copies what the bound fields hold at that moment. Rows and facts given while
 * no instance is open wait on the table object, and opening an instance moves them into its
 * record. A matrix skips the columns and rows and becomes a finished instance in one call.
 * Arguments are checked before a table or instance is changed, so a refused call leaves no
 * half-made column, row or instance behind.
 */
#include "output/table_output_methods.h"

#include <cstring>
#include <string_view>

#include "data/data_set_store.h"
#include "output/column_formats.h"
#include "host/host.h"
#include "missing_values.h"
#include "variable_entry.h"

namespace rt {
namespace {

bool is_table(const OutputObject* object) { return object != nullptr && object->kind == ObjectKind::kTable; }

// Adds the cell of `column` that its bound field holds now to the row being
// made.
void add_cell(OutputSystem& system, const ColumnBinding& column, TableRows& rows) {
  // The field holds a pointer to a text object, not characters. It comes from the caller's memory,
  // so it is looked up among the system's own texts before it is followed; a pointer not found
  // there gives an empty cell, which keeps the row's cells in step with its columns.
  if (column.text_object) {
    const TextObject* text = nullptr;
    std::memcpy(&text, column.field, sizeof text);
    rows.add_text(system.texts().owns(text) ? std::string_view(text->text) : std::string_view());
    return;
  }
  switch (column.shown.kind) {
    case kColumnInteger: {
      int32_t value;
      // Copied bytewise because the field is a plain char address with no promise of alignment or
      // type.
      std::memcpy(&value, column.field, sizeof value);
      rows.add_number(value);
      break;
    }
    // The field needs no terminator: strnlen stops at the first zero byte or at the column width.
    // A field of width 5 holding "AB" and three blanks gives "AB", and an all-blank field gives an
    // empty text.
    case kColumnCharacter: {
      // Trimmed: a cell holds its own characters, not the blanks of a wide
      // column.
      size_t n = strnlen(column.field, static_cast<size_t>(column.shown.width));
      while (n > 0 && column.field[n - 1] == ' ') --n;
      rows.add_text(std::string_view(column.field, n));
      break;
    }
    // The numeric and degrees kinds both hold a double. Control columns are hidden, so emit_row
    // doesn't bring them here.
    default: {
      double value;
      std::memcpy(&value, column.field, sizeof value);
      rows.add_number(value);
    }
  }
}

// A column made from a host variable entry (key 2224): its name, label,
// kind and width.
bool column_from_variable(const MethodArgument& entry, ColumnBinding* column) {
  if (entry.type != kArgMatrixOut7 || entry.value.pointer == nullptr) return false;
  const auto* v = static_cast<const VariableEntry*>(entry.value.pointer);
  // All refusals come before the first write, so a false result leaves the column untouched.
  if (v->name == nullptr || v->name_length < 1 || v->name_length > kMaxVariableNameLength) return false;
  column->shown.name.assign(v->name, static_cast<size_t>(v->name_length));
  // A label that is absent or too long is skipped, not refused; add_column then falls back to the
  // name as the header.
  if (v->label != nullptr && v->label_length > 0 && v->label_length <= kMaxLabelLength)
    column->shown.header.assign(v->label, static_cast<size_t>(v->label_length));
  column->shown.kind = v->type == kVariableCharacter ? kColumnCharacter : kColumnNumeric;
  column->shown.width = v->type == kVariableCharacter ? v->length : 0;
  return true;
}

}  // namespace

// Settings are applied in layers: the variable entry first, then the explicit keys, which override
// it. The checks run on the merged result, and the column joins the table only after the last of
// them. Once the columns are ended no more are taken, so rows already emitted can't differ in
// shape from later ones.
HostStatus add_column(MethodCall& call) {
  OutputObject* table = call.self;
  if (table->columns_ended) return refuse_method(call, "the columns of " + table->name + " are already ended");
  ColumnBinding column;
  if (const MethodArgument* variable = call.args.find(kKeyColumnVariable);
      variable != nullptr && !column_from_variable(*variable, &column))
    return refuse_method(call, "key 2224 is not a variable entry");
  // Shared by the three text lookups below and tested once after them.
  bool bad = false;
  // A name given with a variable also heads the column, unless a label does.
  if (auto name = call.args.text(kKeyName, &bad)) column.shown.name = column.shown.header = *name;
  // Must follow the name, which overwrites the header too. A variable AGE labelled "Age in years"
  // with the name X given is headed "X"; with a label also given, that label wins.
  if (auto label = call.args.text(kKeyLabel, &bad)) column.shown.header = *label;
  if (auto column_template = call.args.text(kKeyTemplate, &bad)) column.shown.column_template = *column_template;
  if (bad) return refuse_method(call, "a name, label or template is not a text");
  if (auto kind = call.args.number(kKeyColumnKind)) column.shown.kind = static_cast<int32_t>(*kind);
  if (auto width = call.args.number(kKeyCharacterWidth)) column.shown.width = static_cast<int>(*width);
  // A text-object column is shown as a character column of its texts.
  if (column.shown.kind == kColumnTextObject) {
    // Remembered separately because the kind is replaced on the next line; add_cell tests this
    // flag before it looks at the kind.
    column.text_object = true;
    column.shown.kind = kColumnCharacter;
    column.shown.width = kMaxCharacterLength;
  }
  const MethodArgument* field = call.args.find(kKeyFieldAddress);
  const int32_t kind = column.shown.kind;
  // The text-object kind is missing from this list because it has become the character kind by
  // now.
  if (kind != kColumnControl && kind != kColumnInteger && kind != kColumnDegrees && kind != kColumnNumeric &&
      kind != kColumnCharacter)
    return refuse_method(call, "column kind " + std::to_string(kind) + " is not known");
  if (column.shown.name.empty()) return refuse_method(call, "a column of " + table->name + " has no name");
  if (field == nullptr || field->type != kArgFieldAddress || field->value.pointer == nullptr)
    return refuse_method(call, "column " + column.shown.name + " is bound to no field (key 285)");
  if (kind == kColumnCharacter && (column.shown.width < 1 || column.shown.width > kMaxCharacterLength))
    return refuse_method(call, "character column " + column.shown.name + " has no width of 1 to 32767");
  if (column.shown.header.empty()) column.shown.header = column.shown.name;
  // Only the address is kept. The caller's field must stay valid until the last row is emitted,
  // and changing its contents between rows is how successive rows get different values.
  column.field = static_cast<const char*>(field->value.pointer);
  // A control column stays in the list but gives no cell.
  column.hidden = kind == kColumnControl;
  table->columns.push_back(std::move(column));
  return kStatusOk;
}

HostStatus end_columns(MethodCall& call) {
  call.self->columns_ended = true;
  return kStatusOk;
}

HostStatus emit_row(MethodCall& call) {
  OutputObject* table = call.self;
  // Waiting for the end of the columns gives each row of the table the same number of cells.
  if (!table->columns_ended) return refuse_method(call, "the columns of " + table->name + " are not ended");
  // With no instance open the row waits on the table, and open_instance later moves it into the
  // new record.
  TableRows& rows = table->open_instance != nullptr ? table->open_instance->record.rows : table->pending_rows;
  rows.start_row();
  for (const ColumnBinding& column : table->columns)
    if (!column.hidden) add_cell(*table->system, column, rows);
  return kStatusOk;
}

namespace {
// Both cells are text, even when the value reads as a number, to match the two character columns
// set up by take_facts.
void add_fact_row(TableRecord& record, const std::string& label, const std::string& value) {
  OutputCell l, v;
  l.is_text = v.is_text = true;
  l.text = label;
  v.text = value;
  record.rows.push_back({l, v});
}
}  // namespace

namespace {
// Replaces the instance's columns with a label and value pair, then moves the waiting facts over
// in the order given. Clearing them keeps a later instance, or publish_facts, from showing them
// again.
void take_facts(OutputObject* table, OutputObject* instance) {
  instance->record.columns = {make_output_column("Label1", "Label", kColumnCharacter),
                              make_output_column("cValue1", "Value", kColumnCharacter)};
  for (const auto& [label, value] : table->facts) add_fact_row(instance->record, label, value);
  table->facts.clear();
}
}  // namespace

// Publishes facts for which no instance was opened, using the table's own template and dynamic
// values. It does nothing when no facts wait or an instance is already open, so repeated calls are
// harmless.
void publish_facts(OutputObject* table) {
  if (!table->is_factoid || table->facts.empty() || table->open_instance != nullptr) return;
  OutputObject* instance = table->system->open_instance(table, table->template_name, table->dynamics);
  take_facts(table, instance);
  table->system->close_instance(instance);
}

HostStatus add_fact(MethodCall& call) {
  bool bad = false;
  const std::optional<std::string> label = call.args.text(kKeyLabel, &bad);
  const MethodArgument* value_entry = call.args.find(kKeyDynamicValue);
  const std::optional<std::string> value = value_entry != nullptr ? call.args.value_text(*value_entry) : std::nullopt;
  if (bad || !label || !value) return refuse_method(call, "a fact needs a label (296) and a value (287)");
  // With an instance open the fact goes straight to its record; otherwise it waits for
  // open_instance or publish_facts.
  if (OutputObject* instance = call.self->open_instance) add_fact_row(instance->record, *label, *value);
  else call.self->facts.emplace_back(*label, *value);
  return kStatusOk;
}

HostStatus open_instance(MethodCall& call) {
  // The first positional object is the entry that receives the new instance, the second is the
  // table to open.
  const std::vector<MethodArgument*> objects = call.args.positional_objects();
  if (objects.size() < 2) return refuse_method(call, "an instance needs a result entry and the table (key 0)");
  OutputObject* table = call.args.object_of(*objects[1]);
  if (!is_table(table)) return refuse_method(call, "the object to open is not a table or data object");
  // A factoid may be opened without ended columns, since its columns can come from its facts.
  if (!table->columns_ended && !table->is_factoid)
    return refuse_method(call, "the columns of " + table->name + " are not ended");
  if (table->open_instance != nullptr) return refuse_method(call, "table " + table->name + " is already open");
  bool bad = false;
  std::string template_name = call.args.text(kKeyTemplate, &bad).value_or(table->template_name);
  if (bad || template_name.empty()) return refuse_method(call, "no template (key 339)");
  // Works on a copy, so values given with this call apply to this instance and not to later ones
  // of the same table.
  NamedValues dynamics = table->dynamics;
  if (!call.args.dynamic_pairs(&dynamics)) return refuse_method(call, "a dynamic variable has no value");
  // Checked before the instance is opened, so that a bad buffer can't leave the table open after a
  // refusal.
  const MethodArgument* name_buffer = call.args.find(kKeyDataObjectName);
  if (name_buffer != nullptr && (name_buffer->type != kArgBuffer || name_buffer->value.pointer == nullptr))
    return refuse_method(call, "key 784 is not a buffer for the instance's name");

  OutputObject* instance = table->system->open_instance(table, template_name, std::move(dynamics));
  instance->record.plot_data = call.args.number(kKeyPlotData).value_or(0) != 0;
  instance->record.rows.append(std::move(table->pending_rows));
  // Facts fill the instance only when the table has no bound columns of its own, because
  // take_facts overwrites the columns.
  if (table->is_factoid && table->columns.empty()) take_facts(table, instance);
  objects[0]->value.pointer = instance->host_object();
  if (name_buffer != nullptr) {
    char* out = static_cast<char*>(name_buffer->value.pointer);
    const std::string& name = instance->record.instance_name;
    // Leaves one byte for the terminator: a name longer than the buffer size less one is cut
    // there.
    const size_t n = std::min(name.size(), static_cast<size_t>(kInstanceNameBufferSize - 1));
    std::memcpy(out, name.data(), n);
    out[n] = '\0';
  }
  return kStatusOk;
}

HostStatus close_instance(MethodCall& call) {
  const std::vector<MethodArgument*> objects = call.args.positional_objects();
  OutputObject* instance = objects.empty() ? nullptr : call.args.object_of(*objects[0]);
  // Requires an instance that belongs to a table, so neither a table itself nor an empty argument
  // list passes.
  if (instance == nullptr || instance->kind != ObjectKind::kInstance || instance->table == nullptr)
    return refuse_method(call, "the object to close is not an open instance");
  // The note may be a title object, whose text is copied, or a plain text. It joins the record
  // before the instance is closed.
  if (const MethodArgument* note = call.args.find(kKeyCloseNote)) {
    bool bad = false;
    OutputObject* title = note->type == kArgObject ? call.args.object_of(*note) : nullptr;
    std::optional<std::string> text = title != nullptr ? std::optional<std::string>(title->text)
                                                       : call.args.text_of(*note, &bad);
    if (!text) return refuse_method(call, "the note (key 378) is neither a title object nor a text");
    instance->record.notes.push_back(*text);
  }
  instance->system->close_instance(instance);
  return kStatusOk;
}

namespace {

// The names of a matrix's rows or columns: a type-28 entry holding `count`
// MatrixName records. No entry gives no names; a malformed one is refused.
bool matrix_names(const MethodArgument* entry, int64_t count, std::vector<std::string>* names) {
  if (entry == nullptr) return true;
  // The entry must hold exactly one record per row or column, so the loop can't run past its end.
  if (entry->type != kArgArray28 || entry->length != count || entry->data == nullptr) return false;
  const auto* records = static_cast<const MatrixName*>(entry->data);
  for (int64_t i = 0; i < count; ++i) {
    const MatrixName& r = records[i];
    // A zero length with a null text is allowed and gives an empty name. Trailing blanks are
    // dropped, so "AGE" padded to length 8 becomes "AGE".
    if (r.length < 0 || r.length > 256 || (r.length > 0 && r.text == nullptr)) return false;
    std::string name(r.text != nullptr ? r.text : "", static_cast<size_t>(r.length));
    while (!name.empty() && name.back() == ' ') name.pop_back();
    names->push_back(std::move(name));
  }
  return true;
}

}  // namespace

// Builds the whole record locally from the arguments and only then creates an instance and closes
// it, so a refusal at any check leaves no output object.
HostStatus write_matrix(MethodCall& call) {
  bool bad = false;
  TableRecord record;
  record.place = call.self->system->place();
  record.template_name = call.args.text(kKeyTemplate, &bad).value_or("");
  record.name = call.args.text(kKeyName, &bad).value_or("Matrix");
  record.label = call.args.text(kKeyLabel, &bad).value_or(record.name);
  record.title = call.args.text(kKeyMatrixTitle, &bad).value_or("");
  // "rb" means every value is stored, row after row; "sa" means a symmetric matrix with only its
  // lower triangle stored.
  const std::string storage = call.args.text(kKeyMatrixStorage, &bad).value_or("rb");
  const MethodArgument* values = call.args.find(kKeyMatrixValues);
  const int64_t rows = static_cast<int64_t>(call.args.number(kKeyMatrixRows).value_or(0));
  const int64_t columns = static_cast<int64_t>(call.args.number(kKeyMatrixColumns).value_or(0));
  if (bad || record.template_name.empty()) return refuse_method(call, "a matrix needs a template (key 339)");
  if (values == nullptr || values->type != kArgDoubleArray || values->value.pointer == nullptr)
    return refuse_method(call, "a matrix needs its values (key 389)");
  // A symmetric matrix must be square. The upper limit also keeps the index arithmetic below far
  // inside 64 bits.
  if (rows < 1 || columns < 1 || rows > 10000 || columns > 10000 || (storage == "sa" && rows != columns) ||
      (storage != "sa" && storage != "rb"))
    return refuse_method(call, "a matrix of " + std::to_string(rows) + " by " + std::to_string(columns) +
                                   " stored as \"" + storage + "\" cannot be shown");
  std::vector<std::string> row_names, column_names;
  if (!matrix_names(call.args.find(kKeyMatrixRowNames), rows, &row_names) ||
      !matrix_names(call.args.find(kKeyMatrixColumnNames), columns, &column_names))
    return refuse_method(call, "the row or column names (keys 408, 398) are not one name record per row or column");
  // Rows and columns of a symmetric matrix stand for the same things, so column names given alone
  // name the rows too.
  if (row_names.empty() && storage == "sa") row_names = column_names;
  const int label_width = static_cast<int>(call.args.number(kKeyRowLabelWidth).value_or(0));
  const MethodArgument* labels = call.args.find(kKeyRowLabels);
  // Row labels are optional: without an entry, or with a width outside 1 to 256, the pointer stays
  // null and no Label column is made.
  const char* label_block = labels != nullptr && label_width > 0 && label_width <= 256
                                ? static_cast<const char*>(labels->value.pointer)
                                : nullptr;
  auto row_label = [&](int64_t i) {
    // The block is fixed-width slots laid end to end without needed terminators. With a width of
    // 8, row index 2 starts at byte 16 and reads at most 8 bytes.
    std::string text(label_block + i * label_width, strnlen(label_block + i * label_width, label_width));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  };
  // Unnamed rows count from 1: Row1, Row2 and so on.
  auto row_name = [&](int64_t i) { return row_names.empty() ? "Row" + std::to_string(i + 1) : row_names[i]; };
  record.instance_name = record.name;
  record.columns.push_back(make_output_column("RowName", "", kColumnCharacter));
  // The same test guards the label cell in each row below; the two must agree or cells shift
  // against their columns.
  if (label_block != nullptr) record.columns.push_back(make_output_column("Label", "Label", kColumnCharacter));
  for (int64_t j = 0; j < columns; ++j) {
    const std::string name = column_names.empty() ? "Col" + std::to_string(j + 1) : column_names[j];
    record.columns.push_back(make_output_column(name, name, kColumnNumeric));
    record.columns.back().column_template = kMatrixValueTemplate;
  }
  const auto* v = static_cast<const double*>(values->value.pointer);
  for (int64_t i = 0; i < rows; ++i) {
    std::vector<OutputCell> row(1);
    row[0].is_text = true;
    row[0].text = row_name(i);
    if (label_block != nullptr) {
      OutputCell label;
      label.is_text = true;
      label.text = row_label(i);
      row.push_back(label);
    }
    for (int64_t j = 0; j < columns; ++j) {
      OutputCell cell;
      // With "rb" and 3 columns, row 1 column 2 is value 1*3+2 = 5. With "sa", row i starts after
      // i*(i+1)/2 values, so row 2 column 1 is value 1+3 = 4; above the diagonal the indexes swap,
      // so row 1 column 2 also reads value 4.
      cell.number = storage == "rb" ? v[i * columns + j] : v[i >= j ? j + i * (i + 1) / 2 : i + j * (j + 1) / 2];
      row.push_back(cell);
    }
    record.rows.push_back(std::move(row));
  }
  OutputObject* instance = call.self->system->create(ObjectKind::kInstance);
  instance->record = std::move(record);
  instance->system->close_instance(instance);
  return kStatusOk;
}

// The library name of the data sets read back from closed instances.
constexpr char kRecordLibrary[] = "OUTPUT";

// Turns the record's rows into one vector per column and registers the result as an input data set
// under the record's instance name. The handle is given back through release_record_data_set,
// which recognises it by the library name set here.
DataSetHandle* open_record_as_data_set(OutputSystem& system, const TableRecord& record) {
  DataTable table;
  table.observation_count = static_cast<int64_t>(record.rows.size());
  for (size_t c = 0; c < record.columns.size(); ++c) {
    DataVariable v;
    v.name = record.columns[c].name;
    v.label = record.columns[c].header;
    const bool text = record.columns[c].kind == kColumnCharacter;
    v.type = text ? kVariableCharacter : kVariableNumeric;
    // A character variable gets a length of at least 1, even when the column's width is 0; numeric
    // ones, integers included, have length 8.
    v.length = text ? std::max(1, record.columns[c].width) : 8;
    v.format = text ? default_character_format(v.length) : default_numeric_format();
    for (const TableRows::Row row : record.rows) {
      // A row shorter than the column list is filled with an empty text or an ordinary missing
      // value, so each variable ends up with one value per observation.
      if (text) v.texts.push_back(c < row.size() ? row[c].text : std::string());
      else v.numbers.push_back(c < row.size() ? row[c].number : make_missing_value(kMissingOrdinary));
    }
    table.variables.push_back(std::move(v));
  }
  DataSetLocation where;
  where.library = kRecordLibrary;
  where.member = record.instance_name;
  return system.host().data_sets().add_input(std::make_unique<InputDataSet>(std::move(where), std::move(table)));
}

void release_record_data_set(OutputSystem& system, DataSetHandle* handle) {
  // Only what open_record_as_data_set made: never an input of the step.
  const InputDataSet* input = system.host().data_sets().input(handle);
  // A handle with no input behind it, or one from another library, is left alone.
  if (input != nullptr && input->location().library == kRecordLibrary) system.host().data_sets().release_input(handle);
}

}  // namespace rt
