/*
 * Runs procedure steps from program text on a host set up for tests, and looks up the tables they
 * define. A step can be run whole, up to the end of the output set-up, or on through the data
 * summaries of each BY group; the last two work on the step's state directly and repeat the
 * procedure's opening calls in the same order. The lookups find a table through the host's output
 * by its handle, and give an empty or null result when there is no such object.
 */
#include "tests/output/output_step_fixture.h"

#include "data_set.h"
#include "data/data_set_store.h"
#include "dataprep/group_files.h"
#include "frontend/statements/parse_callbacks.h"
#include "step/statement_processing.h"
#include "step/step_driver.h"
#include "dataprep/prepare_by_group.h"
#include "frontend/summaries/data_summaries.h"
#include "step/output_setup_calls.h"
#include "host/host_entries.h"
#include "output/output_renderers.h"
#include "statements/parser_services.h"

// The bundled data serve as the work library, so a program can name them without a library.
OutputStepTest::OutputStepTest() {
  host_.data_sets().library().set_work_folder(test_data_path(""));
  EXPECT_EQ(host_.data_sets().library().add_library("own=" + own_.path()), "");
  host_.output().add_sink(std::make_unique<rt::ListingSink>(listing_));
  auto html = std::make_unique<rt::HtmlReportSink>("");
  // The pointer is taken before the sink is moved; from then on the host's output owns the sink,
  // and html_ only refers to it.
  html_ = html.get();
  host_.output().add_sink(std::move(html));
  host_.output().add_sink(std::make_unique<rt::TableCsvSink>(tables_.path()));
}

OutputStepTest::~OutputStepTest() = default;

int32_t OutputStepTest::run(const std::string& program) {
  rt::set_step_source(program, 1);
  return run_step([] { run_procedure_step(); });
}

// The look comes last, inside the step, while the state still exists.
int32_t OutputStepTest::run_setup(const std::string& program, const std::function<void(ProcedureState*)>& look) {
  rt::set_step_source(program, 1);
  return run_step_on_state([&](ProcedureState& state) {
    prepare_parse_record();
    state.ledger.max_name_length = host_max_name_length();
    process_statements(&state);
    setup_output(&state, kOutputSetupCalls);
    look(&state);
  });
}

int32_t OutputStepTest::run_summaries(const std::string& program) {
  rt::set_step_source(program, 1);
  return run_step_on_state([&](ProcedureState& state) {
    prepare_parse_record();
    state.ledger.max_name_length = host_max_name_length();
    process_statements(&state);
    setup_output(&state, kOutputSetupCalls);
    // On failure this returns from the lambda, so no group is read.
    ASSERT_GE(host_set_read_mode(state.settings.input_data, kReadModeByGroups, 0, 0), 0);
    while (host_next_by_group(state.settings.input_data, state.ledger.completion_code) > 0) {
      ++state.ledger.by_group_number;
      state.ledger.group_pool = host_create_pool(0, 1024, kPoolKindByGroup);
      // A group that cannot be prepared is not printed, but the clean-up below still runs for it.
      if (prepare_by_group(&state) == 0) {
        if (!state.settings.noprint) print_data_summaries(&state);
        if (state.settings.simple && state.data.param_count > 0) print_descriptive_statistics(&state);
      }
      host_destroy_pool(state.ledger.group_pool);
      // Cleared so that the next group does not start with pointers from this one.
      state.ledger.group_pool = nullptr;
      state.design.model.design = nullptr;
      // Not every step opens all of these files, hence the null check.
      for (UtilityHandle file : {state.data.raw_obs_file, state.data.scratch_file, state.data.sorted_obs_file, state.data.risk_record_file,
                                 state.data.tied_group_file, state.data.at_risk_file, state.data.stratum_summary_file})
        if (file != nullptr) empty_group_file(file);
    }
  });
}

std::vector<std::string> OutputStepTest::columns(HostObject* table) const {
  std::vector<std::string> names;
  if (const rt::OutputObject* object = const_cast<rt::Host&>(host_).output().object(table))
    for (const rt::ColumnBinding& c : object->columns) names.push_back(c.shown.name);
  return names;
}

// The result points into the host's own object, not to a copy.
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
