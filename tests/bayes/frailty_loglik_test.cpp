// The log partial likelihood of the Bayesian frailty sampler: with the
// group's records held in the host's recorder, the member that
// select_bayes_frailty_loglik installs gives, at fixed coefficients and
// frailties, the value of an independent computation
// (tools/bayes_frailty_loglik_reference.R: coxph with the frailties as an
// offset for BRESLOW and EFRON, clogit on the risk sets for DISCRETE, an
// enumeration of the tied events' orders for EXACT), for every TIES=
// method and every record layout: sorted records, the paired layout of
// (start, stop] input (FAST), its per-event blocks and its re-read records
// (MULTIPASS). The data have two strata, tied events
// (one of FREQ 2), censored records tied with events, an entry at an event
// time, OFFSET= and, with BRESLOW and EFRON, WEIGHT; a first stratum whose
// only observation has no x1 holds no records, and the held records of the
// others still begin where theirs do. The value is also that
// of the frailty fit's own member over the group's files.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "bayes/models/frailty/frailty_analysis.h"
#include "dataprep/risk_set_records.h"
#include "frontend/ground/statement_requests.h"
#include "likelihood/evaluator_selectors.h"
#include "tests/dataprep/risk_set_fixture.h"

namespace {

struct Reference {
  const char* form;   // plain, counting
  const char* ties;
  int point;
  double value;
};

// Printed by tools/bayes_frailty_loglik_reference.R.
const Reference kReferences[] = {
    {"plain", "breslow", 0, -33.576128153321704},
    {"plain", "breslow", 1, -43.829024350598914},
    {"plain", "efron", 0, -31.665720963767509},
    {"plain", "efron", 1, -41.738807420030881},
    {"plain", "discrete", 0, -18.56044547547366},
    {"plain", "discrete", 1, -24.911409108876757},
    {"plain", "exact", 0, -18.620861656425937},
    {"plain", "exact", 1, -27.381382810694742},
    {"counting", "breslow", 0, -32.274855745090896},
    {"counting", "breslow", 1, -42.824360106977835},
    {"counting", "efron", 0, -30.364448555536697},
    {"counting", "efron", 1, -40.734143176409809},
    {"counting", "discrete", 0, -17.665791640717384},
    {"counting", "discrete", 1, -23.982987390323981},
    {"counting", "exact", 0, -17.726207821669661},
    {"counting", "exact", 1, -26.452961092141958},
};

// (beta1, beta2, w1 .. w4): the frailties of clusters 1 to 4.
const std::vector<double> kPoints[] = {{0, 0, 0, 0, 0, 0}, {0.7, -1.3, 0.4, -0.9, 1.6, -0.2}};

constexpr char kData[] =
    "time,status,x1,x2,c,f,w,off,grp,start\n"
    "5,1,0.5,1,1,1,1.5,0.1,1,0\n5,0,1.2,0,2,1,1,0,1,2\n5,1,-0.3,1,3,2,1,0,1,0\n5,1,2.0,0,1,1,0.5,-0.2,1,1\n"
    "3,1,0.1,1,4,1,1,0,1,0\n3,0,0.7,0,2,3,1,0.3,1,0\n8,0,-1.0,1,3,1,2,0,1,3\n1,1,0.4,0,4,1,1,0,1,0\n"
    "7,1,0.3,0,2,1,1,0,1,4\n2,1,0.9,1,1,1,1.2,0,1,0\n4,1,1.5,1,2,1,1,0,2,0\n4,1,-0.5,0,1,2,1,0,2,0\n"
    "4,0,0.2,1,4,1,1,0,2,1\n6,0,0.9,0,3,1,1,0.2,2,0\n2,1,0.0,1,3,1,3,0,2,0\n6,1,-0.7,1,4,1,1,0,2,2\n"
    "4,1,0.6,0,3,1,1,0,2,0\n3,1,.,1,2,1,1,0,0,0\n";

// One record layout of one data form.
struct Layout {
  const char* name;
  const char* form;
  const char* proc_options;
  RiskSetLayoutKind kind;
  bool paired;
  bool tied_methods;  // DISCRETE and EXACT have this layout too
};

const Layout kLayouts[] = {
    {"sorted", "plain", "", kLayoutPlain, false, true},
    {"paired", "counting", " fast", kLayoutPlain, true, false},
    {"per-event blocks", "counting", " notincore", kLayoutExpanded, false, true},
    {"re-read", "counting", " multipass", kLayoutTimed, false, true},
    {"re-read from memory", "counting", "", kLayoutTimed, false, true},
};

std::string program_of(const Layout& layout, const std::string& ties) {
  const std::string form = layout.form;
  const bool weighted = ties == "breslow" || ties == "efron";
  std::ostringstream p;
  p << "tolma data=trial noprint" << layout.proc_options << "; class c; model "
    << (form == "counting" ? "(start, time)" : "time") << "*status(0) = x1 x2 / ties=" << ties
    << " offset=off; strata grp; freq f; " << (weighted ? "weight w; " : "") << "random c;";
  return p.str();
}

double reference(const std::string& form, const std::string& ties, int point) {
  for (const Reference& r : kReferences)
    if (form == r.form && ties == r.ties && point == r.point) return r.value;
  ADD_FAILURE() << "no reference for " << form << " " << ties;
  return 0;
}

class FrailtyLoglikTest : public RiskSetFixture {};

TEST_F(FrailtyLoglikTest, EveryMethodAndLayoutMatchesTheIndependentComputation) {
  write_data("trial", kData);
  for (const Layout& layout : kLayouts) {
    for (const std::string ties : {"breslow", "efron", "discrete", "exact"}) {
      if (!layout.tied_methods && (ties == "discrete" || ties == "exact")) continue;
      SCOPED_TRACE(std::string(layout.name) + " " + ties);
      // The fixture stops short of the output set-up, which chooses the
      // paired layout.
      const StepSetup output_setup = [](ProcedureState& state) { state.data.paired_records = state.settings.paired_record_option; };
      prepare(program_of(layout, ties), [&](ProcedureState& state, int32_t result) {
        ASSERT_EQ(result, 0);
        ASSERT_EQ(risk_set_record_layout(&state.settings, &state.design, &state.data).kind, layout.kind);
        ASSERT_EQ(state.data.paired_records != 0, layout.paired);
        ASSERT_EQ(state.settings.random_spec->frailty_count, 4);
        ASSERT_EQ(strata(state).front()->record_count, 0);
        FrailtySamplerRun run{};
        run.p = 2;
        state.bayes_run.frailty_sampler_run = &run;
        ASSERT_EQ(hold_frailty_records(&state.ledger, &state.settings, &state.design, &state.data, &state.bayes_run, &run), 0);
        select_bayes_frailty_loglik(&state);
        double held[2] = {};
        for (int k = 0; k < 2; ++k) {
          std::vector<double> point = kPoints[k];
          double value = 1;
          ASSERT_EQ(state.fit.loglik_random_bayes(&state, point.data(), &value, nullptr, nullptr), 0);
          EXPECT_NEAR(value, reference(layout.form, ties, k), 1e-10) << "point " << k;
          held[k] = value;
        }
        end_frailty_sampler_run(&state.bayes_run);
        EXPECT_EQ(state.bayes_run.observation_access, nullptr);
        // The frailty fit's member, over the group's files.
        select_loglik_random(&state);
        for (int k = 0; k < 2; ++k) {
          std::vector<double> point = kPoints[k];
          double value = 0;
          ASSERT_EQ(state.fit.loglik_random(&state, point.data(), &value, nullptr, nullptr), 0);
          EXPECT_NEAR(value, held[k], 1e-12) << "point " << k;
        }
      }, output_setup);
    }
  }
}

// The selection rule: BRESLOW and EFRON read the paired layout sorted;
// DISCRETE and EXACT read any input with entry times per event time.
TEST_F(FrailtyLoglikTest, SelectionFollowsTheLayoutTests) {
  struct Case {
    int32_t ties;
    uint8_t reads_time;
    uint8_t input_kind;
    int32_t paired;
    bool per_event;
  };
  const Case cases[] = {
      {kTiesBreslow, 0, kTimeStartStop, 1, false}, {kTiesBreslow, 0, kTimeStartStop, 0, true},
      {kTiesEfron, 1, kTimeSingle, 0, true},       {kTiesEfron, 0, kTimeSingle, 0, false},
      {kTiesDiscrete, 0, kTimeEntryTime, 1, true}, {kTiesDiscrete, 0, kTimeSingle, 0, false},
      {kTiesExact, 0, kTimeStartStop, 1, true},    {kTiesExact, 1, kTimeSingle, 0, true},
  };
  std::vector<LoglikRandomFn> sorted(5), per_event(5);
  for (const Case& c : cases) {
    ProcedureState state{};
    state.settings.ties = c.ties;
    state.settings.program_reads_time = c.reads_time;
    state.settings.time_input_kind = c.input_kind;
    state.data.paired_records = c.paired;
    select_bayes_frailty_loglik(&state);
    ASSERT_NE(state.fit.loglik_random_bayes, nullptr);
    (c.per_event ? per_event : sorted)[static_cast<size_t>(c.ties)] = state.fit.loglik_random_bayes;
  }
  for (int32_t ties = kTiesBreslow; ties <= kTiesExact; ++ties) {
    EXPECT_NE(sorted[static_cast<size_t>(ties)], per_event[static_cast<size_t>(ties)]) << ties;
    for (int32_t other = ties + 1; other <= kTiesExact; ++other)
      EXPECT_NE(sorted[static_cast<size_t>(ties)], sorted[static_cast<size_t>(other)]);
  }
  // Another TIES= code leaves the slot as it was.
  ProcedureState state{};
  state.settings.ties = 7;
  state.fit.loglik_random_bayes = sorted[kTiesBreslow];
  select_bayes_frailty_loglik(&state);
  EXPECT_EQ(state.fit.loglik_random_bayes, sorted[kTiesBreslow]);
}

}  // namespace
