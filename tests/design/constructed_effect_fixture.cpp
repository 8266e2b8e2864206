/*
 * Turns lists of statements into the source text of a step, runs it through the host and hands the
 * live state to a callback. A sink added on construction collects the emitted tables in the
 * fixture, so the table and message lookups only have something to find after a run. Design rows
 * must be read inside the callback, because they come from the state's own context. Expected
 * values come from a CSV reader and a separate B-spline recursion.
 */
#include "tests/design/constructed_effect_fixture.h"

#include <fstream>
#include <memory>
#include <sstream>

#include "data/data_set_store.h"
#include "design/constructed/constructed_effect_tables.h"
#include "design/constructed/observation_values.h"
#include "design/levels/design_context.h"
#include "design/rows/design_rows.h"
#include "frontend/statements/parse_callbacks.h"
#include "step/statement_processing.h"
#include "step/step_driver.h"
#include "host/host_entries.h"
#include "output/message_log.h"
#include "output/output_system.h"
#include "statements/parser_services.h"
#include "tests/frontend/subsystem_doubles.h"

namespace {

// Keeps table records and drops text lines and graphs. The vector is borrowed, so it has to exist
// whenever a table is emitted.
class CapturedTables : public rt::OutputSink {
 public:
  explicit CapturedTables(std::vector<rt::TableRecord>* tables) : tables_(tables) {}
  void table(const rt::TableRecord& record) override { tables_->push_back(record); }
  void text_line(const rt::TextLineRecord&) override {}
  void graph(const rt::GraphRecord&) override {}

 private:
  std::vector<rt::TableRecord>* tables_;
};

int column_index(const rt::TableRecord& table, const std::string& name) {
  for (size_t j = 0; j < table.columns.size(); ++j)
    if (table.columns[j].name == name) return static_cast<int>(j);
  // A missing column marks the test as failed without stopping it; the -1 lets callers return an
  // empty vector instead of indexing with it.
  ADD_FAILURE() << "table " << table.name << " has no column " << name;
  return -1;
}

}  // namespace

ConstructedEffectFixture::ConstructedEffectFixture() {
  // The script is shared state that outlives a fixture, so resetting it drops an on_prepare hook
  // left by an earlier test.
  subsystem_script() = SubsystemScript{};
  host_.data_sets().library().set_work_folder(test_data_path(""));
  host_.output().add_sink(std::make_unique<CapturedTables>(&tables_));
}

int32_t ConstructedEffectFixture::run(const std::vector<std::string>& statements,
                                      const std::function<void(ProcedureState&)>& inspect) {
  std::string text = "tolma data=" + data_set_ + ";";
  for (const std::string& s : statements) text += "\n" + s;
  rt::set_step_source(text, 1);
  return run_step_on_state([&](ProcedureState& state) {
    prepare_parse_record();
    process_statements(&state);
    // The callback defaults to an empty function, and calling that would throw.
    if (inspect) inspect(state);
  });
}

int32_t ConstructedEffectFixture::run_procedure(const std::vector<std::string>& statements,
                                                const std::function<void(ProcedureState*)>& on_group) {
  std::string text = "tolma data=" + data_set_ + ";";
  for (const std::string& s : statements) text += "\n" + s;
  rt::set_step_source(text, 1);
  // The hook stays in the shared script after the step, so whatever on_group captures by reference
  // must not be used by a later step of the same test.
  subsystem_script().on_prepare = on_group;
  return run_step([] { run_procedure_step(); });
}

Matrix ConstructedEffectFixture::rows(ProcedureState& state, std::vector<int32_t>* masks) {
  DesignContext* c = &state.design.model;
  Matrix result;
  // Rewinding first lets a test call this more than once on the same state.
  context_rewind(c, nullptr, nullptr);
  while (context_next_observation(c, nullptr, nullptr) != 0) {
    load_observation_values(c, nullptr, nullptr, nullptr);
    // Starts as zeros and is pushed whatever the mask says, so rows and masks stay aligned by
    // observation; masks are appended to what the caller's vector already holds.
    std::vector<double> row(static_cast<size_t>(c->design->column_count));
    const int32_t mask = compute_design_row_validated(c, c->values, c->levels, row.data());
    if (masks != nullptr) masks->push_back(mask);
    result.push_back(row);
  }
  return result;
}

Matrix ConstructedEffectFixture::columns(const Matrix& rows, int32_t first, int32_t count) {
  Matrix out;
  // No bounds check: first + count must not exceed the row's length.
  for (const auto& row : rows) out.emplace_back(row.begin() + first, row.begin() + first + count);
  return out;
}

std::vector<double> ConstructedEffectFixture::data_values(const std::string& name) {
  std::ifstream in(test_data_path("constructed_effects.csv"));
  std::string line;
  std::getline(in, line);
  std::vector<std::string> header;
  std::stringstream h(line);
  for (std::string cell; std::getline(h, cell, ',');) header.push_back(cell);
  const size_t k = static_cast<size_t>(std::find(header.begin(), header.end(), name) - header.begin());
  std::vector<double> values;
  while (std::getline(in, line)) {
    std::stringstream r(line);
    std::string cell;
    // Each read overwrites cell, so the loop ends with column k in it: for k = 2 it reads three
    // cells and keeps the third.
    for (size_t j = 0; j <= k && std::getline(r, cell, ','); ++j) {}
    values.push_back(std::stod(cell));
  }
  return values;
}

void ConstructedEffectFixture::write_tables(ProcedureState& state) {
  write_constructed_effect_tables(state.output.output_manager, state.design.model_design);
}

const rt::TableRecord* ConstructedEffectFixture::table(const std::string& name, int n) const {
  for (const rt::TableRecord& t : tables_)
    if (t.name == name && n-- == 0) return &t;
  return nullptr;
}

std::vector<double> ConstructedEffectFixture::table_numbers(const rt::TableRecord& table, const std::string& column) {
  std::vector<double> values;
  const int j = column_index(table, column);
  if (j < 0) return values;
  for (const auto& row : table.rows) values.push_back(row[static_cast<size_t>(j)].number);
  return values;
}

std::vector<std::string> ConstructedEffectFixture::table_texts(const rt::TableRecord& table,
                                                               const std::string& column) {
  std::vector<std::string> values;
  const int j = column_index(table, column);
  if (j < 0) return values;
  for (const auto& row : table.rows) values.push_back(row[static_cast<size_t>(j)].text);
  return values;
}

bool ConstructedEffectFixture::has_message(int32_t catalogue, int32_t number) const {
  return !const_cast<rt::Host&>(host_).messages().find(catalogue, number).empty();
}

std::vector<int32_t> ConstructedEffectFixture::message_integers(int32_t catalogue, int32_t number) const {
  std::vector<int32_t> values;
  const auto found = const_cast<rt::Host&>(host_).messages().find(catalogue, number);
  if (found.empty()) return values;
  // Arguments of other types are skipped, so a position in the result counts integers only.
  for (const auto& a : found.front().arguments)
    if (const auto* i = std::get_if<int32_t>(&a)) values.push_back(*i);
  return values;
}

void expect_matrix_near(const Matrix& actual, const Matrix& expected, double tolerance) {
  // The size checks must be fatal because the loops index both matrices; they leave only this
  // function, and the caller goes on.
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < actual.size(); ++i) {
    ASSERT_EQ(actual[i].size(), expected[i].size()) << "row " << i;
    for (size_t j = 0; j < actual[i].size(); ++j)
      EXPECT_NEAR(actual[i][j], expected[i][j], tolerance) << "row " << i << ", column " << j;
  }
}

// Needs a non-empty, ascending knot list. For knots {0, 1}, d = 1 and x = 0.25, t is {-1, 0, 1,
// 2}, the degree 0 values are {0, 1, 0}, and the result is {0.75, 0.25}.
std::vector<double> cox_de_boor(const std::vector<double>& knots, int d, double x) {
  std::vector<double> t;
  t.push_back(knots.front() - 1);
  t.insert(t.end(), knots.begin(), knots.end());
  t.push_back(knots.back() + 1);
  const int n = static_cast<int>(t.size());
  std::vector<double> b(static_cast<size_t>(n - 1));
  // Half-open intervals give an x on a knot to the interval starting there, and a repeated knot
  // gives an empty interval.
  for (int i = 0; i + 1 < n; ++i) b[static_cast<size_t>(i)] = t[i] <= x && x < t[i + 1] ? 1 : 0;
  // Repeated knots make denominators zero; an unguarded 0/0 would spread NaN through the later
  // degrees.
  auto ratio = [](double a, double c) { return c == 0 ? 0.0 : a / c; };
  // Works in place: i ascends, so b[i + 1] still holds its degree k - 1 value when b[i] is
  // replaced.
  for (int k = 1; k <= d; ++k)
    for (int i = 0; i + k + 1 < n; ++i)
      b[static_cast<size_t>(i)] = ratio(x - t[i], t[i + k] - t[i]) * b[static_cast<size_t>(i)] +
                                  ratio(t[i + k + 1] - x, t[i + k + 1] - t[i + 1]) * b[static_cast<size_t>(i + 1)];
  // Each degree shortens the valid part by one, so the last d entries are leftovers of lower
  // degrees and are cut off.
  return std::vector<double>(b.begin(), b.begin() + (n - d - 1));
}
