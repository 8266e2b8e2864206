#include "tests/output/output_step_fixture.h"

#include "data_set_store.h"
#include "frontend/parse_callbacks.h"
#include "frontend/statement_processing.h"
#include "frontend/step_driver.h"
#include "frontend/subsystem_routines.h"
#include "host/host_entries.h"
#include "output_renderers.h"
#include "parser_services.h"

OutputStepTest::OutputStepTest() {
  host_.data_sets().library().set_work_folder(test_data_path(""));
  host_.output().add_sink(std::make_unique<rt::ListingSink>(listing_));
  host_.output().add_sink(std::make_unique<rt::TableCsvSink>(tables_.path()));
}

OutputStepTest::~OutputStepTest() = default;

int32_t OutputStepTest::run(const std::string& program) {
  rt::set_step_source(program, 1);
  return run_step([] { run_procedure_step(); });
}

int32_t OutputStepTest::run_setup(const std::string& program, const std::function<void(ProcedureState*)>& look) {
  rt::set_step_source(program, 1);
  return run_step_on_state([&](ProcedureState& state) {
    prepare_parse_record();
    state.max_name_length = host_max_name_length();
    process_statements(&state);
    setup_output(&state);
    look(&state);
  });
}

std::vector<std::string> OutputStepTest::columns(HostObject* table) const {
  std::vector<std::string> names;
  if (const rt::OutputObject* object = const_cast<rt::Host&>(host_).output().object(table))
    for (const rt::ColumnBinding& c : object->columns) names.push_back(c.shown.name);
  return names;
}

const rt::ColumnBinding* OutputStepTest::column(HostObject* table, const std::string& name) const {
  if (const rt::OutputObject* object = const_cast<rt::Host&>(host_).output().object(table))
    for (const rt::ColumnBinding& c : object->columns)
      if (c.shown.name == name) return &c;
  return nullptr;
}

std::string OutputStepTest::label(HostObject* table) const {
  const rt::OutputObject* object = const_cast<rt::Host&>(host_).output().object(table);
  return object != nullptr ? object->label : std::string();
}
