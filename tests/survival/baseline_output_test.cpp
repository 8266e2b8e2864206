// The BASELINE statement on whole steps: the statistics it asks for and
// their names, BASELINE OUT= at the event times and at the TIMELIST= times,
// the checks of its options and of the COVARIATES= data set, and the
// graphs: one well-formed SVG document per graph, one step per event time.
// The curve values themselves are compared with R in the lung programs of
// tests/programs (baseline_lung_*).
#include <expat.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "frontend/ground/messages.h"
#include "frontend/ground/statistic_requests.h"
#include "output/output_renderers.h"
#include "tests/output/output_step_fixture.h"
#include "tests/survival/plot_test_support.h"

namespace {

// Eight subjects; the events are at 2, 3 (twice), 6, 9 and 12.
constexpr char kSubjects[] =
    "time,status,x,g\n2,1,0.5,a\n3,1,1.2,b\n3,1,-0.3,a\n5,0,0.8,b\n6,1,0,a\n9,1,1.5,b\n11,0,-1,a\n12,1,2,b\n";
constexpr int kEventTimes = 5;

// The number of vertical moves of each curve path of a well-formed SVG
// document; empty when the document is not well formed.
std::vector<int> curve_steps(const std::string& svg) {
  struct Found {
    std::vector<int> steps;
  } found;
  XML_Parser parser = XML_ParserCreate(nullptr);
  XML_SetUserData(parser, &found);
  XML_SetStartElementHandler(parser, [](void* data, const XML_Char* name, const XML_Char** attributes) {
    if (std::string(name) != "path") return;
    std::string css_class, d;
    for (int i = 0; attributes[i] != nullptr; i += 2) {
      if (std::string(attributes[i]) == "class") css_class = attributes[i + 1];
      if (std::string(attributes[i]) == "d") d = attributes[i + 1];
    }
    if (css_class == "curve") static_cast<Found*>(data)->steps.push_back(static_cast<int>(std::count(d.begin(), d.end(), 'V')));
  });
  const bool ok = XML_Parse(parser, svg.data(), static_cast<int>(svg.size()), 1) == XML_STATUS_OK;
  XML_ParserFree(parser);
  return ok ? found.steps : std::vector<int>{};
}

class BaselineOutputTest : public OutputStepTest {
 protected:
  BaselineOutputTest() {
    own_.write("subjects.csv", kSubjects);
    own_.write("sets.csv", "x,g,_GROUP_,name\n0,a,1,low\n1,b,1,high\n");
    host_.output().add_sink(std::make_unique<rt::GraphSvgSink>(svg_.path()));
    host_.output().set_graphics_enabled(true);
  }

  std::vector<std::vector<std::string>> out(const std::string& name) { return read_csv(own_.path() + "/" + name); }

  ScratchFolder svg_;
};

TEST_F(BaselineOutputTest, StatisticsAndTheirNamesInKeywordOrder) {
  const std::string program =
      "proc tolma data=own.subjects; model time*status(0) = x; "
      "baseline out=own.b cumint=_all_ xbeta=xb survival=_all_ timelist=5 1 3 3 1 / cltype=normal;";
  std::vector<int32_t> codes;
  std::vector<int64_t> lengths;
  run_setup(program, [&](ProcedureState* s) {
        for (int32_t k = 0; k < s->settings.baseline_statistic_count; ++k) {
          codes.push_back(s->settings.baseline_statistics[k].code);
          lengths.push_back(s->settings.baseline_statistics[k].names->length);
        }
        ASSERT_NE(s->settings.baseline_timelist, nullptr);
        EXPECT_EQ(std::vector<double>(s->settings.baseline_timelist->values,
                                      s->settings.baseline_timelist->values + s->settings.baseline_timelist->count),
                  (std::vector<double>{1, 3, 5}));
        EXPECT_EQ(s->settings.baseline_cltype, 0);
      });
  EXPECT_EQ(codes, (std::vector<int32_t>{kBaseXbeta, kBaseSurvival, kBaseStdErr, kBaseLower, kBaseUpper, kBaseCumHaz,
                                         kBaseStdCumHaz, kBaseLowerCumHaz, kBaseUpperCumHaz}));
  // "_all_" and the added members: the CUMINT spelling carries its mark.
  EXPECT_EQ(lengths, (std::vector<int64_t>{2, 5, 0, 0, 0, 105, 100, 100, 100}));
  ASSERT_EQ(run(program), 0);
  const auto rows = out("B.csv");
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0], (std::vector<std::string>{"x", "time", "xb", "Survival", "StdErrSurvival", "LowerSurvival",
                                              "UpperSurvival", "CumInt", "StdErrCumInt", "LowerCumInt",
                                              "UpperCumInt"}));
}

// A statistic with one variable takes the first name given to it; the
// names after it are not used, and a warning names the first of them, in
// OUTPUT as in BASELINE (_all_ of BASELINE too), and the step ends with
// code 4. A statistic with a variable per parameter takes its names
// without one.
TEST_F(BaselineOutputTest, NamesAfterTheFirstOfAOneVariableStatisticAreNotUsedWithAWarning) {
  ASSERT_EQ(run("proc tolma data=own.subjects; model time*status(0) = x; "
                "output out=own.o xbeta=xb xb2 xb3 resmart=m dfbeta=d; "
                "baseline out=own.b survival=s s2 cumhaz=_all_ extra lower=l;"),
            4);
  const std::vector<rt::MessageRecord> warnings = messages(405, 9750);
  std::vector<std::string> texts;
  for (const rt::MessageRecord& m : warnings) texts.push_back(m.text);
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "XBETA= of the OUTPUT statement names one variable: the names from xb2 on are not used.",
                       "SURVIVAL= of the BASELINE statement names one variable: the names from s2 on are not used.",
                       "CUMHAZ= of the BASELINE statement names one variable: the names from extra on are not used.",
                   }));
  for (const rt::MessageRecord& m : warnings) EXPECT_EQ(m.kind, rt::LogClass::kWarning);
  EXPECT_EQ(out("O.csv")[0], (std::vector<std::string>{"time", "status", "x", "g", "xb", "m", "d"}));
  EXPECT_EQ(out("B.csv")[0], (std::vector<std::string>{"x", "time", "s", "l", "CumHaz", "StdErrCumHaz", "LowerCumHaz",
                                                      "UpperCumHaz"}));
}

// A statistic of an analysis the step does not make (the HPD limits of a
// posterior without BAYES, the cumulative incidence without EVENTCODE=) is
// left out of OUT= with a warning naming its keyword, and raises the code to
// 4; the statistics beside it are kept.
TEST_F(BaselineOutputTest, StatisticsOfAnotherAnalysisAreLeftOutWithAWarning) {
  struct Case {
    const char* statement;
    std::vector<std::string> keywords;
  };
  const Case cases[] = {
      {"baseline out=own.o survival=s lowerhpd=lh upperhpd=uh lowerhpdcumhaz=lc upperhpdcumint=uc;",
       {"LOWERHPD=", "UPPERHPD=", "LOWERHPDCUMHAZ=", "UPPERHPDCUMHAZ="}},
      {"baseline out=own.o survival=s cif stdcif=sc lowercif=lc uppercif=uc;",
       {"CIF", "STDCIF=", "LOWERCIF=", "UPPERCIF="}},
      {"output out=own.o xbeta=s cif=c;", {"CIF="}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    host_.messages().clear();
    EXPECT_EQ(run(std::string("proc tolma data=own.subjects; model time*status(0) = x; ") + c.statement), 4);
    std::vector<std::string> keywords;
    for (const rt::MessageRecord& m : messages(405, kMessageIgnoredWithoutAnalysis))
      keywords.push_back(std::get<std::string>(m.arguments.at(0)));
    EXPECT_EQ(keywords, c.keywords);
    const auto rows = out("O.csv");
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0].back(), "s");
  }
}

TEST_F(BaselineOutputTest, RowsAtTheEventTimesAndAtTheListedTimes) {
  ASSERT_EQ(run("proc tolma data=own.subjects; model time*status(0) = x; "
                "baseline out=own.all covariates=own.sets survival=s;"),
            0);
  const auto all = out("ALL.csv");  // x, g, _GROUP_, name, time, s
  ASSERT_EQ(all.size(), 1u + 2 * (1 + kEventTimes)) << listing_.str();
  EXPECT_EQ(all[1][4], "0");
  EXPECT_EQ(all[1][5], "1");
  EXPECT_EQ(all[2][4], "2");
  EXPECT_EQ(all[7][0], "1");  // the second covariate set starts over at time 0
  EXPECT_EQ(all[7][4], "0");

  // A time before the first event gets S = 1, one between two events the
  // earlier event's values, one past the largest time (12) no row.
  ASSERT_EQ(run("proc tolma data=own.subjects; model time*status(0) = x; "
                "baseline out=own.listed covariates=own.sets survival=s timelist=1 4 12 12.5;"),
            0);
  const auto listed = out("LISTED.csv");
  ASSERT_EQ(listed.size(), 1u + 2 * 3) << listing_.str();
  EXPECT_EQ(listed[1][4], "1");
  EXPECT_EQ(listed[1][5], "1");
  EXPECT_EQ(listed[2][4], "4");
  EXPECT_EQ(listed[2][5], all[3][5]);  // S at 3
  EXPECT_EQ(listed[3][4], "12");
  EXPECT_EQ(listed[3][5], all[6][5]);  // S at 12
}

TEST_F(BaselineOutputTest, AModelWithoutCovariatesHasItsOneCurve) {
  ASSERT_EQ(run("proc tolma data=own.subjects; model time*status(0) = ; baseline out=own.none survival=s;"), 0);
  const auto rows = out("NONE.csv");
  ASSERT_EQ(rows.size(), 1u + 1 + kEventTimes);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"time", "s"}));
}

TEST_F(BaselineOutputTest, EveryByGroupReadsCovariateSetsWithoutTheByVariables) {
  own_.write("by_g.csv", "time,status,x,g\n2,1,0.5,a\n3,1,-0.3,a\n6,1,0,a\n11,0,-1,a\n"
                         "3,1,1.2,b\n5,0,0.8,b\n9,1,1.5,b\n12,1,2,b\n");
  own_.write("xs.csv", "x\n0\n");
  ASSERT_EQ(run("proc tolma data=own.by_g; model time*status(0) = x; by g; "
                "baseline out=own.byg covariates=own.xs survival=s;"),
            0);
  EXPECT_TRUE(has_message(405, 158));
  const auto rows = out("BYG.csv");
  ASSERT_EQ(rows.size(), 1u + 2 * (1 + 3));  // three event times in each group
  EXPECT_EQ(rows[0], (std::vector<std::string>{"g", "x", "time", "s"}));
  EXPECT_EQ(rows[1][0], "a");
  EXPECT_EQ(rows[5][0], "b");
}

TEST_F(BaselineOutputTest, StrataIdentifiersAndTheEventTimeInForce) {
  own_.write("xs.csv", "x\n0\n");
  ASSERT_EQ(run("proc tolma data=own.subjects; model time*status(0) = x; strata g; "
                "baseline out=own.sid covariates=own.xs survival=s timelist=4 10 / strataid=on displayevent;"),
            0);
  const auto rows = out("SID.csv");
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"x", "g", "_g", "_Event_", "time", "s"}));
  // g=a has events at 2, 3 and 6; g=b at 3, 9 and 12.
  EXPECT_EQ(rows[1][1], "a");
  EXPECT_EQ(rows[1][3], "3");
  EXPECT_EQ(rows[2][3], "6");
  EXPECT_EQ(rows[3][1], "b");
  EXPECT_EQ(rows[3][3], "3");
  EXPECT_EQ(rows[4][3], "9");
}

TEST_F(BaselineOutputTest, ErrorsInTheStatementAndInCovariatesEndTheStep) {
  struct Case {
    const char* statements;
    int32_t message;
  };
  const Case cases[] = {
      {"model time*status(0) = x; baseline out=own.e cmf=_all_;", 335},
      {"model time*status(0) = x; baseline out=own.e survival=s cmf=m;", 330},
      {"class g; model time*status(0) = x g; baseline out=own.e covariates=own.nog;", 110},
  };
  own_.write("nog.csv", "x\n0\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statements);
    EXPECT_EQ(run(std::string("proc tolma data=own.subjects; ") + c.statements), 2000);
    EXPECT_TRUE(has_message(405, c.message));
  }
}

TEST_F(BaselineOutputTest, PlotGroupingNeedsANumericGroupVariableAndAKnownRowId) {
  own_.write("badgroup.csv", "x,grp\n0,a\n");
  EXPECT_EQ(run("proc tolma data=own.subjects plots(overlay=bygroup)=survival; model time*status(0) = x; "
                "baseline covariates=own.badgroup group=grp;"),
            2000);
  EXPECT_TRUE(has_message(405, 567));
  EXPECT_EQ(run("proc tolma data=own.subjects plots=survival; model time*status(0) = x; "
                "baseline covariates=own.sets group=nothere;"),
            2000);
  EXPECT_TRUE(has_message(405, 708));
  EXPECT_EQ(run("proc tolma data=own.subjects plots=survival; model time*status(0) = x; "
                "baseline covariates=own.sets id=nothere;"),
            2000);
  EXPECT_TRUE(has_message(405, 709));
}

TEST_F(BaselineOutputTest, OneWellFormedSvgPerGraphWithAStepPerEventTime) {
  // Without an overlay or _GROUP_ the covariate sets share a graph per
  // curve kind, named in its legend; with OVERLAY=INDIVIDUAL each has its
  // own.
  own_.write("named.csv", "x,name\n0,low\n1,high\n");
  ASSERT_EQ(run("proc tolma data=own.subjects plots(cl)=(survival cumhaz); model time*status(0) = x; "
                "baseline covariates=own.named id=name;"),
            0);
  for (const char* file : {"Graphics.Survival.svg", "Graphics.CumHaz.svg"}) {
    SCOPED_TRACE(file);
    const std::string svg = svg_.read(file);
    EXPECT_EQ(curve_steps(svg), (std::vector<int>{kEventTimes, kEventTimes}));
    for (const char* name : {">low</text>", ">high</text>"}) EXPECT_NE(svg.find(name), std::string::npos) << name;
  }
  EXPECT_TRUE(svg_.read("Graphics.Survival_2.svg").empty());
  ASSERT_EQ(run("proc tolma data=own.subjects plots(cl overlay=individual)=(survival cumhaz); "
                "model time*status(0) = x; baseline covariates=own.named id=name;"),
            0);
  for (const char* file : {"Graphics.Survival_2.svg", "Graphics.Survival_3.svg", "Graphics.CumHaz_2.svg",
                           "Graphics.CumHaz_3.svg"}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(curve_steps(svg_.read(file)), std::vector<int>{kEventTimes});
  }
  EXPECT_NE(svg_.read("Graphics.Survival_3.svg").find("for high"), std::string::npos);

  // _GROUP_ puts both covariate sets, which share its value, in one graph.
  ASSERT_EQ(run("proc tolma data=own.subjects plots(overlay)=survival; model time*status(0) = x; "
                "baseline covariates=own.sets;"),
            0);
  EXPECT_EQ(curve_steps(svg_.read("Graphics.Survival_4.svg")), (std::vector<int>{kEventTimes, kEventTimes}));
}

TEST_F(BaselineOutputTest, EveryStratumHasItsGraphButOnlyStrataWithCurvesHaveGraphsPerGroupValue) {
  // Stratum 1 has 3 event times, stratum 2 has 2, stratum 3 none; the
  // observation with a missing STRATA value forms a stratum that takes no
  // part in the fit (OUTPUT OUT= still gives it its rows).
  own_.write("strata.csv",
             "time,status,x,s\n2,1,0.5,1\n3,1,1.2,1\n4,1,-0.3,1\n5,0,0.8,1\n6,1,0,2\n9,1,1.5,2\n4,0,-1,2\n"
             "7,0,0.3,3\n8,0,0.9,3\n5,1,0.2,.\n");
  auto graph = [&](int n) {
    return svg_.read(n == 1 ? "Graphics.Survival.svg" : "Graphics.Survival_" + std::to_string(n) + ".svg");
  };
  const std::string step = "model time*status(0) = x; strata s; output out=own.stats xbeta=xb; ";
  // A graph per stratum over both covariate sets: every stratum of the
  // four, the two without event times with no curve.
  ASSERT_EQ(run("proc tolma data=own.strata plots(overlay=bystratum)=survival; " + step +
                "baseline covariates=own.sets;"),
            0);
  std::vector<std::vector<int>> drawn;
  for (int n = 1; n <= 4; ++n) {
    const std::string svg = graph(n);
    ASSERT_FALSE(svg.empty()) << "graph " << n;
    drawn.push_back(curve_steps(svg));
  }
  std::sort(drawn.begin(), drawn.end());
  EXPECT_EQ(drawn, (std::vector<std::vector<int>>{{}, {}, {2, 2}, {3, 3}}));
  // A graph per stratum and GROUP value: only the two strata with curves.
  ASSERT_EQ(run("proc tolma data=own.strata plots(overlay=bygroup)=survival; " + step +
                "baseline covariates=own.sets;"),
            0);
  EXPECT_EQ(curve_steps(graph(5)), (std::vector<int>{3, 3}));
  EXPECT_EQ(curve_steps(graph(6)), (std::vector<int>{2, 2}));
  EXPECT_TRUE(graph(7).empty());
}

// A covariate set is named by its ID= value, by its covariates' values
// (the one model variable's, or "name=value" of each, the CLASS values
// trimmed) or, under ID=_OBS_, by its observation number: in the title of
// its own graph, and in the legend of the graph the sets share.
TEST_F(BaselineOutputTest, AGraphNamesItsCovariateSetByIdByItsValuesOrByNumber) {
  own_.write("named.csv", "x,g,name\n0,a,low\n1.25,b,high\n");
  struct Case {
    const char* statements;
    const char* second_title;
    const char* legend_entry;
  };
  const Case cases[] = {
      {"model time*status(0) = x; baseline covariates=own.named id=name;", "for high<", ">high<"},
      {"model time*status(0) = x; baseline covariates=own.named;", "for x=1.25<", ">1.25<"},
      {"class g; model time*status(0) = g; baseline covariates=own.named;", "for g=b<", ">b<"},
      {"class g; model time*status(0) = x g; baseline covariates=own.named;", "for x=1.25 g=b<", ">x=1.25 g=b<"},
      {"class g; model time*status(0) = x g; baseline covariates=own.named id=_obs_;", "for Covariate Set 2<",
       ">2<"},
  };
  int graphs = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statements);
    ASSERT_EQ(run(std::string("proc tolma data=own.subjects plots(overlay=individual)=survival; ") + c.statements),
              0);
    graphs += 2;
    EXPECT_NE(svg_.read("Graphics.Survival_" + std::to_string(graphs) + ".svg").find(c.second_title),
              std::string::npos);
    ASSERT_EQ(run(std::string("proc tolma data=own.subjects plots=survival; ") + c.statements), 0);
    ++graphs;
    EXPECT_NE(svg_.read("Graphics.Survival_" + std::to_string(graphs) + ".svg").find(c.legend_entry),
              std::string::npos);
  }
}

}  // namespace
