// The LAG design tables: one row per row of the LAG design (a combination
// of the WITHIN= levels), one column per period holding the lagged
// variable's level there; the design of design-role-0 observations follows
// the main design. LagDesignLevels shows level numbers, LagDesign the
// variables' values.
#include <algorithm>
#include <cstring>

#include "design/constructed/class_level_text.h"
#include "design/constructed/constructed_effect_tables.h"
#include "design/constructed/constructed_records.h"
#include "design/constructed/detail_table_protocol.h"
#include "design/description/design_model.h"
#include "design/design_memory.h"
#include "design/levels/balanced_tree.h"
#include "host/host_entries.h"
#include "host/message_catalogues.h"
#include "missing_values.h"

namespace {

constexpr char kNoMark = ' ';
// Marks the first row of the second design, so that the template can tell where it starts.
constexpr char kFirstOfDesign = '-';
// "Period%d" for any 32-bit period number.
constexpr int32_t kPeriodNameBuffer = 24;

// What both tables share while they are built. The control and role fields are bound to columns by
// address, so the frame must stay in place until the last row has been emitted.
struct LagTableFrame {
  HostObject* group;
  const ConstructedEffectEntry& entry;
  const DesignModel* design;
  const LagSpec& lag;
  HostObject* table = nullptr;
  TextObject* title = nullptr;
  char control = kNoMark;
  int32_t role = 1;
};

const ClassVariable& class_of(const DesignModel* design, int32_t index) { return design->classes[index]; }

// Prefers the variable's label, then its name; a class without a variable gets an empty text.
TextObject* period_label(const DesignModel* design, const LagSpec& lag) {
  const VariableEntry* v = class_of(design, lag.period_class).variable;
  if (v == nullptr) return literal_text("");
  if (v->label != nullptr && v->label_length > 0) return literal_text(v->label, v->label_length);
  return literal_text(v->name, v->name_length);
}

// Creates the table with its leading columns. The callers add the within columns and then the
// period columns, so the order of the calls is the order of the columns.
void create_frame(LagTableFrame& f, const char* name, int32_t title_number) {
  const VariableEntry* lagged = class_of(f.design, f.lag.lagged_class).variable;
  f.title =
      host_text_from_message(kCatalogueConstructedTables, title_number, lagged != nullptr ? lagged->name_length : 0,
                             lagged != nullptr ? lagged->name : "", f.entry.display_length, f.entry.display_name);
  f.table = create_detail_table(f.group, name, table_text(kTextLagDescription), f.title);
  ColumnArguments().kind(kColumnControl).name("Control").bind(f.table, &f.control);
  // The role column exists only when there is a second design to tell apart.
  if (f.lag.role_zero_table != nullptr) ColumnArguments().name("Role").kind(kColumnInteger).bind(f.table, &f.role);
}

// The period column's name, label and the dynamic pairs its first column
// carries, in the order the template reads them.
ColumnArguments& period_column(ColumnArguments& c, const LagTableFrame& f, int32_t p, TextObject* label) {
  // The longest name needs 6 letters, 11 characters for the number with its sign, and a
  // terminator: 18 of the 24.
  char name[kPeriodNameBuffer];
  host_format_text(name, kPeriodNameBuffer, "Period%d", p);
  c.name(literal_text(name)).label(label);
  // Only the first period column carries the span, which names its first and last columns: Period1
  // and Period4 for four periods.
  if (p == 1) {
    c.dynamic("spans", host_text_from_format("Period%d", 8, 1));
    c.dynamic("spane", host_text_from_format("Period%d", 8, f.lag.period_count));
  }
  return c;
}

// Emits one row per row of each design, in ascending key order; `fill`
// sets the row's fields from (design, row number, key levels or null).
template <class Fill>
void emit_designs(LagTableFrame& f, Fill fill) {
  const LagDesignTable* designs[2] = {&f.lag.main_table, f.lag.role_zero_table};
  // The main design is at index 0 and always present; a null second entry ends the loop.
  for (int32_t t = 0; t < 2 && designs[t] != nullptr; ++t) {
    const LagDesignTable& d = *designs[t];
    f.role = t == 0 ? 1 : 0;
    bool first = true;
    auto emit = [&](int32_t row, const int32_t* key) {
      // The main design gets no mark at all, and the second one only on its first row.
      f.control = t > 0 && first ? kFirstOfDesign : kNoMark;
      first = false;
      // The fields must be filled before the row is emitted, because the bound columns take their
      // values from them.
      fill(d, row, key);
      emit_detail_row(f.table);
    };
    if (d.key_tree != nullptr) {
      for (TreeNode* n = ZTREORD(d.key_tree); n != nullptr; n = ZTREORD(d.key_tree)) {
        const auto* node = reinterpret_cast<const LagKeyNode*>(n);
        // The node's row number finds its cells, and its key gives the within levels to show.
        emit(node->row, node->key);
      }
      release_tree_walk(d.key_tree);
    } else {
      // Without a tree the row number is the within level, and the null key tells the filler so.
      for (int32_t r = 0; r < d.row_count; ++r) emit(r, nullptr);
    }
  }
}

// A design without cells reads as empty cells, so its rows can still be shown.
int32_t cell(const LagDesignTable& d, const LagSpec& lag, int32_t row, int32_t period) {
  return d.cells != nullptr ? d.cells[static_cast<int64_t>(row) * lag.period_count + period] : 0;
}

// The width and justification a numeric variable's values are shown with.
void add_width_pairs(ColumnArguments& c, const char* width_name, const char* just_name, const VariableEntry* v) {
  // A variable with a format uses the format's width and left justification; otherwise the
  // variable's length and right justification apply, with width 0 when there is no variable.
  const bool formatted = v != nullptr && variable_has_format(v);
  c.dynamic(width_name, formatted ? format_display_width(v) : (v != nullptr ? v->length : 0));
  c.dynamic(just_name, literal_text(formatted ? "l" : "r"));
}

// A character value blank-padded to the field.
void put_text(char* field, int32_t width, const char* text, int32_t length) {
  // The whole field is blanked first, so nothing of the previous row remains. Three characters in
  // a field of 5 leave two blanks, longer text is cut at the width, and no terminator is written.
  std::memset(field, ' ', static_cast<size_t>(width));
  if (text != nullptr && length > 0) std::memcpy(field, text, static_cast<size_t>(std::min(length, width)));
}

}  // namespace

// Shows levels as numbers counted from 1. Each column is bound to one element of two arrays, which
// the row filler rewrites for every row.
void write_lag_design_levels_table(HostObject* group, const ConstructedEffectEntry& entry, const DesignModel* design) {
  const LagSpec& lag = *entry.lag;
  LagTableFrame f{group, entry, design, lag};
  create_frame(f, "LagDesignLevels", kTextLagLevelsTitle);
  HostPool* pool = design_global_pool();
  // These arrays are the bound fields, so they are freed only after the instance has been closed.
  auto* subjects = allocate_array<double>(pool, lag.within_count);
  auto* periods = allocate_array<double>(pool, lag.period_count);
  for (int32_t i = 0; i < lag.within_count; ++i) {
    ColumnArguments c;
    c.variable(class_of(design, lag.within_classes[i]).variable).kind(kColumnNumeric).column_template("Subject");
    c.bind(f.table, &subjects[i]);
  }
  for (int32_t p = 1; p <= lag.period_count; ++p) {
    ColumnArguments c;
    c.kind(kColumnNumeric);
    period_column(c, f, p, host_text_from_format("%d", 2, p)).column_template("Period").bind(f.table, &periods[p - 1]);
  }
  // All columns must be bound by now, before the instance is opened and rows are emitted.
  end_detail_columns(f.table);
  HostObject* instance = open_detail_instance(group, f.table, f.title, "Quor.KORVELANT.LagDesignLevels",
                                              "PeriodVarLabel", period_label(design, lag));
  emit_designs(f, [&](const LagDesignTable& d, int32_t row, const int32_t* key) {
    // Levels are held from 0 and shown from 1, so a key level of 0 appears as 1.
    for (int32_t i = 0; i < lag.within_count; ++i) subjects[i] = key != nullptr ? key[i] + 1.0 : row + 1.0;
    for (int32_t p = 0; p < lag.period_count; ++p) {
      const int32_t e = cell(d, lag, row, p);
      // The cell already holds the level plus one and is shown as it stands: a stored 3 is the
      // third level. Zero, an empty cell, is shown as missing.
      periods[p] = e != 0 ? e : make_missing_value(kMissingOrdinary);
    }
  });
  close_detail_instance(group, f.table, instance);
  pool_free(pool, subjects);
  pool_free(pool, periods);
}

// Shows the variables' own values in place of level numbers. Each column is either numeric or
// text, settled by the type of its variable when it is bound, and put_level later follows that
// choice.
void write_lag_design_table(HostObject* group, const ConstructedEffectEntry& entry, const DesignModel* design) {
  const LagSpec& lag = *entry.lag;
  LagTableFrame f{group, entry, design, lag};
  create_frame(f, "LagDesign", kTextLagValuesTitle);
  HostPool* pool = design_global_pool();
  const ClassVariable& lagged = class_of(design, lag.lagged_class);
  const VariableEntry* lagged_v = lagged.variable;
  // The period cells hold values of the lagged variable, so its type decides the kind of every
  // period column.
  const bool lagged_text = lagged_v != nullptr && lagged_v->type == kVariableCharacter;
  const int32_t lagged_width = lagged_text ? lagged_v->length : 0;
  // One field per column: a double, or a text buffer of the variable's length.
  auto* numbers = allocate_array<double>(pool, static_cast<double>(lag.within_count) + lag.period_count);
  // A null entry marks column k as numeric, so the entries must start out null. Within columns
  // come first: with two of them, Period1 is column 2 and Period4 is column 5.
  auto** texts = allocate_array<char*>(pool, static_cast<double>(lag.within_count) + lag.period_count);
  for (int32_t i = 0; i < lag.within_count; ++i) {
    const ClassVariable& w = class_of(design, lag.within_classes[i]);
    ColumnArguments c;
    c.variable(w.variable);
    if (w.variable != nullptr && w.variable->type == kVariableCharacter) {
      texts[i] = allocate_array<char>(pool, w.variable->length);
      c.column_template("WithinCharVar").display_width(w.level_width).bind(f.table, texts[i]);
    } else {
      c.column_template("WithinNumVar");
      add_width_pairs(c, "withinWidth", "withinJust", w.variable);
      c.bind(f.table, &numbers[i]);
    }
  }
  const ClassVariable& period = class_of(design, lag.period_class);
  for (int32_t p = 1; p <= lag.period_count; ++p) {
    const int32_t k = lag.within_count + p - 1;
    int32_t length = 0;
    // Periods are numbered from 1 in the column names but levels from 0, hence p - 1. The heading
    // is the level's text, or empty when the period has no such level.
    const char* text = p - 1 < period.level_count ? class_level_text(period, p - 1, &length) : "";
    ColumnArguments c;
    c.column_template(lagged_text ? "PeriodCharVar" : "PeriodNumVar").variable(lagged_v);
    period_column(c, f, p, host_text_from_format("%*s", 3, length, text));
    if (lagged_text) {
      texts[k] = allocate_array<char>(pool, lagged_width);
      c.display_width(lagged.level_width).bind(f.table, texts[k]);
    } else {
      add_width_pairs(c, "periodWidth", "periodJust", lagged_v);
      c.bind(f.table, &numbers[k]);
    }
  }
  end_detail_columns(f.table);
  HostObject* instance = open_detail_instance(group, f.table, f.title, "Quor.KORVELANT.LagDesign", "PeriodVarLabel",
                                              period_label(design, lag));
  // A level's raw value into column k: its number, or its text padded.
  auto put_level = [&](int32_t k, const ClassVariable& c, int32_t level) {
    // An empty cell arrives here as level -1 and is not known, which gives a blank text or a
    // missing number.
    const bool known = level >= 0 && level < c.level_count;
    if (texts[k] != nullptr) {
      const LevelRawValue* raw = known ? &c.raw_values[level] : nullptr;
      // The variable cannot be null here, because a text buffer is allocated only for a character
      // variable. The width matches the length the buffer was allocated with.
      put_text(texts[k], c.variable->length, raw != nullptr ? raw->text : nullptr, raw != nullptr ? raw->length : 0);
    } else {
      numbers[k] = known ? c.raw_values[level].number : make_missing_value(kMissingOrdinary);
    }
  };
  emit_designs(f, [&](const LagDesignTable& d, int32_t row, const int32_t* key) {
    for (int32_t i = 0; i < lag.within_count; ++i)
      put_level(i, class_of(design, lag.within_classes[i]), key != nullptr ? key[i] : row);
    // Taking one off undoes the shift in the stored cell: 3 becomes level 2, and 0 becomes -1.
    for (int32_t p = 0; p < lag.period_count; ++p) put_level(lag.within_count + p, lagged, cell(d, lag, row, p) - 1);
  });
  close_detail_instance(group, f.table, instance);
  // The text buffers were bound to columns, so they must outlive the last emitted row and the
  // closing of the instance.
  for (int32_t k = 0; k < lag.within_count + lag.period_count; ++k) pool_free(pool, texts[k]);
  pool_free(pool, texts);
  pool_free(pool, numbers);
}
