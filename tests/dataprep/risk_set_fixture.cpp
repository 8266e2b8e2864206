/*
 * Runs a test's program on a procedure state and hands each BY group, once prepared, to the test's
 * callback. The callback is the place to look at a group: right after it the group's pool is
 * destroyed and its files are emptied. The reading helpers turn the group's files and strata list
 * into plain vectors, and they move the positions of files that the state shares.
 */
#include "tests/dataprep/risk_set_fixture.h"

#include "data_set.h"
#include "dataprep/group_files.h"
#include "dataprep/stratum_reader.h"
#include "frontend/statements/observation_record_binding.h"
#include "frontend/statements/parse_callbacks.h"
#include "step/statement_processing.h"
#include "dataprep/prepare_by_group.h"
#include "data/data_set_store.h"
#include "host/host.h"
#include "host/host_entries.h"
#include "statements/parser_services.h"

namespace {

constexpr int32_t kLogModeStep = 2;

// The files are opened once per step and serve its BY groups in turn; end_group empties them in
// between.
void open_group_files(ProcedureState* state) {
  const UtilityFileDescriptor descriptor = make_utility_descriptor();
  for (UtilityHandle* file : {&state->data.raw_obs_file, &state->data.scratch_file, &state->data.sorted_obs_file,
                              &state->data.risk_record_file, &state->data.tied_group_file, &state->data.at_risk_file,
                              &state->data.stratum_summary_file})
    ASSERT_GE(host_utility_open(file, &descriptor), 0);
}

// The pointers are cleared along with the pool, so that the next group cannot pick up storage of
// this one. Emptying the at-risk file matters to at_risk_rows, which takes the file's position for
// its size.
void end_group(ProcedureState* state) {
  host_destroy_pool(state->ledger.group_pool);
  state->ledger.group_pool = nullptr;
  state->design.model.design = nullptr;
  for (UtilityHandle file : {state->data.raw_obs_file, state->data.scratch_file, state->data.sorted_obs_file,
                             state->data.risk_record_file, state->data.tied_group_file, state->data.at_risk_file,
                             state->data.stratum_summary_file})
    empty_group_file(file);
}

}  // namespace

RiskSetFixture::RiskSetFixture() { host_.data_sets().library().set_work_folder(work_.path()); }

// The file goes to the folder that the constructor made the library's work folder, so "trial"
// becomes trial.csv and data=trial finds it.
void RiskSetFixture::write_data(const std::string& name, const std::string& csv) { work_.write(name + ".csv", csv); }

int32_t RiskSetFixture::prepare(const std::string& program, const GroupBody& body, const StepSetup& setup) {
  rt::set_step_source(program, 1);
  int32_t groups = 0;
  const int32_t code = run_step_on_state([&](ProcedureState& state) {
    prepare_parse_record();
    host_set_log_mode(0, kLogModeStep);
    state.ledger.max_name_length = host_max_name_length();
    process_statements(&state);
    // Runs after the statements are processed and before the bindings, so that these see what the
    // test changed in the state.
    if (setup) setup(state);
    bind_observation_record(&state.ledger, &state.settings, &state.design, &state.data, &state.output);
    bind_initial_values(&state.ledger, &state.settings, &state.design, &state.fit);
    open_group_files(&state);
    EXPECT_GE(host_set_read_mode(state.settings.input_data, kReadModeByGroups, 0, 0), 0);
    while (host_next_by_group(state.settings.input_data, state.ledger.completion_code) > 0) {
      ++state.ledger.by_group_number;
      state.ledger.group_pool = host_create_pool(0, 1024, kPoolKindByGroup);
      ++groups;
      // The body runs whatever the preparation returned, so it has to check the result before it
      // reads the group.
      body(state, prepare_by_group(&state));
      end_group(&state);
    }
  });
  // Without a group the body never runs and its expectations would pass unnoticed. A test whose
  // step should end earlier clears expect_groups_.
  if (expect_groups_) {
    EXPECT_GT(groups, 0) << "the step ended with code " << code << " before its first BY group";
  }
  return code;
}

std::vector<std::vector<double>> RiskSetFixture::stratum_records(ProcedureState& state, const StratumNode* node) {
  const RiskSetRecord layout = risk_set_record_layout(&state.settings, &state.design, &state.data);
  StratumReader reader{};
  begin_stratum_records(&reader, &state.data, &state.bayes_run, node, layout);
  std::vector<std::vector<double>> rows;
  while (const double* record = next_stratum_record(&reader)) rows.emplace_back(record, record + layout.length);
  // Each row is a copy of layout.length doubles and outlives the reader.
  return rows;
}

std::vector<TiedGroupEntry> RiskSetFixture::stratum_entries(ProcedureState& state, const StratumNode* node) {
  std::vector<TiedGroupEntry> entries;
  begin_tied_groups(&state.data, &state.bayes_run, node);
  // The count comes from the node, as the entries are returned by value with no end mark.
  for (int32_t g = 0; g < node->group_count; ++g) entries.push_back(next_tied_group(&state.data, &state.bayes_run));
  return entries;
}

std::vector<AtRiskRow> RiskSetFixture::at_risk_rows(ProcedureState& state) {
  // The position after the last write is the size in bytes, so this must come before anything else
  // moves it; at 0 there are no rows and nothing is read.
  const double bytes = group_file_position(state.data.at_risk_file);
  std::vector<AtRiskRow> rows(static_cast<size_t>(bytes / sizeof(AtRiskRow)));
  seek_group_file(state.data.at_risk_file, 0);
  if (!rows.empty()) read_group_file(state.data.at_risk_file, rows.data(), static_cast<int64_t>(rows.size() * sizeof(AtRiskRow)));
  return rows;
}

std::vector<StratumNode*> RiskSetFixture::strata(const ProcedureState& state) {
  std::vector<StratumNode*> nodes;
  for (StratumNode* node = state.data.strata_list; node != nullptr; node = node->next()) nodes.push_back(node);
  return nodes;
}

std::vector<rt::MessageRecord> RiskSetFixture::messages(int32_t catalogue, int32_t number) const {
  return const_cast<rt::Host&>(host_).messages().find(catalogue, number);
}
