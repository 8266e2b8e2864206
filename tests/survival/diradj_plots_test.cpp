// The survival graphs of the direct-adjusted curves on whole steps: how the
// curves share graphs in every layout PLOTS=(OVERLAY=) gives them (with
// GROUP=, with STRATA, with both, with neither), one well-formed SVG
// document per graph with one step per event time, the confidence bands,
// and the plotted values, which are the curves of BASELINE OUT=.
#include <expat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "output/output_renderers.h"
#include "tests/output/output_step_fixture.h"
#include "tests/survival/plot_test_support.h"
#include "support/text_file.h"

namespace {

// Twelve subjects in two strata (s) and two levels (g). Stratum 1 has its
// events at 2, 3, 6, 7, 10 and 12, stratum 2 at 3, 4 and 9; together the
// events fall on 8 distinct times.
constexpr char kSubjects[] =
    "time,status,x,g,s\n"
    "2,1,0.5,a,1\n3,1,1.2,b,1\n3,1,-0.3,a,2\n5,0,0.8,b,2\n6,1,0,a,1\n9,1,1.5,b,2\n"
    "11,0,-1,a,2\n12,1,2,b,1\n4,1,0.3,b,2\n7,1,-0.5,a,1\n8,0,0.9,a,2\n10,1,0.1,b,1\n";
constexpr int kFirstStratumTimes = 6;
constexpr int kSecondStratumTimes = 3;
constexpr int kAllTimes = 8;
// Where a curve's points may lie: its start and the event times.
const std::set<double> kCurveTimes = {0, 2, 3, 4, 6, 7, 9, 10, 12};

// What a well-formed SVG document draws: the vertical moves of each curve
// path and the number of bands; nothing when the document is not well
// formed.
struct SvgCurves {
  std::vector<int> steps;
  int bands = 0;
  bool well_formed = false;
};

SvgCurves read_svg(const std::string& svg) {
  SvgCurves found;
  XML_Parser parser = XML_ParserCreate(nullptr);
  XML_SetUserData(parser, &found);
  XML_SetStartElementHandler(parser, [](void* data, const XML_Char* name, const XML_Char** attributes) {
    if (std::string(name) != "path") return;
    std::string css_class, d;
    for (int i = 0; attributes[i] != nullptr; i += 2) {
      if (std::string(attributes[i]) == "class") css_class = attributes[i + 1];
      if (std::string(attributes[i]) == "d") d = attributes[i + 1];
    }
    auto* curves = static_cast<SvgCurves*>(data);
    if (css_class == "curve") curves->steps.push_back(static_cast<int>(std::count(d.begin(), d.end(), 'V')));
    if (css_class == "band") ++curves->bands;
  });
  found.well_formed = XML_Parse(parser, svg.data(), static_cast<int>(svg.size()), 1) == XML_STATUS_OK;
  XML_ParserFree(parser);
  return found;
}

class DiradjPlotsTest : public OutputStepTest {
 protected:
  DiradjPlotsTest() {
    own_.write("subjects.csv", kSubjects);
    host_.output().add_sink(std::make_unique<GraphCapture>(&graphs_));
    host_.output().set_graphics_enabled(true);
  }

  // Runs a step with its graphs written into a folder of their own; returns
  // the step's completion code.
  int32_t run_drawn(const std::string& program) {
    folders_.push_back(std::make_unique<ScratchFolder>());
    host_.output().add_sink(std::make_unique<rt::GraphSvgSink>(folders_.back()->path()));
    graphs_.clear();
    return run(program);
  }

  // The SVG documents of the last step, in no particular order.
  std::vector<SvgCurves> documents() const {
    std::vector<SvgCurves> found;
    for (const auto& entry : std::filesystem::directory_iterator(folders_.back()->path())) {
      found.push_back(read_svg(read_text_file(entry.path())));
    }
    return found;
  }

  std::vector<rt::GraphRecord> graphs_;
  std::vector<std::unique_ptr<ScratchFolder>> folders_;
};

// Each graph's curves, as their step counts, and its subtitles.
struct ExpectedGraph {
  std::vector<int> steps;
  std::vector<std::string> subtitles;
};

TEST_F(DiradjPlotsTest, EveryLayoutGathersItsCurvesIntoGraphsWithAStepPerEventTime) {
  const std::string grouped = "class g; model time*status(0) = x g; ";
  const std::string plain = "model time*status(0) = x; ";
  const int first = kFirstStratumTimes, second = kSecondStratumTimes;
  struct Case {
    const char* plots;
    std::string statements;
    std::vector<ExpectedGraph> graphs;  // in drawing order
  };
  const Case cases[] = {
      // GROUP= alone: the levels share the one graph. The TIMELIST= times
      // of OUT= are no points of the curves.
      {"plots=survival", grouped + "baseline / diradj group=g;", {{{kAllTimes, kAllTimes}, {}}}},
      {"plots=survival", grouped + "baseline out=own.listed timelist=1 5 100 / diradj group=g;",
       {{{kAllTimes, kAllTimes}, {}}}},
      // Neither: the one curve.
      {"plots=survival", plain + "baseline / diradj;", {{{kAllTimes}, {}}}},
      // STRATA alone: the strata share the one graph, or have a graph each.
      {"plots=survival", plain + "strata s; baseline / diradj;", {{{first, second}, {}}}},
      {"plots(overlay=bystratum)=survival", plain + "strata s; baseline / diradj;",
       {{{first}, {"At s=1"}}, {{second}, {"At s=2"}}}},
      // Both: a graph per stratum over the levels, per level over the
      // strata, or per curve.
      {"plots=survival", grouped + "strata s; baseline / diradj group=g;",
       {{{first, first}, {"At s=1"}}, {{second, second}, {"At s=2"}}}},
      {"plots(overlay=bygroup)=survival", grouped + "strata s; baseline / diradj group=g;",
       {{{first, second}, {"g=a"}}, {{first, second}, {"g=b"}}}},
      {"plots(overlay=individual)=survival", grouped + "strata s; baseline / diradj group=g;",
       {{{first}, {"At s=1", "For g=a"}},
        {{first}, {"At s=1", "For g=b"}},
        {{second}, {"At s=2", "For g=a"}},
        {{second}, {"At s=2", "For g=b"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.plots) + " " + c.statements);
    ASSERT_EQ(run_drawn(std::string("proc tolma data=own.subjects ") + c.plots + "; " + c.statements), 0);
    ASSERT_EQ(graphs_.size(), c.graphs.size());
    std::vector<std::vector<int>> expected_files;
    for (size_t k = 0; k < graphs_.size(); ++k) {
      const rt::GraphRecord& graph = graphs_[k];
      ASSERT_TRUE(graph.figure.has_value());
      EXPECT_EQ(graph.template_name, "Quor.Tolma.Graphics.Survival");
      EXPECT_EQ(graph.figure->title, c.graphs[k].steps.size() > 1 ? "Direct-Adjusted Survival Functions"
                                                                    : "Direct-Adjusted Survival Function");
      EXPECT_EQ(graph.figure->subtitles, c.graphs[k].subtitles);
      std::vector<int> points;
      for (const rt::FigureSeries& series : graph.figure->series) {
        points.push_back(static_cast<int>(series.x.size()) - 1);
        ASSERT_FALSE(series.x.empty());
        EXPECT_EQ(series.x.front(), 0);
        EXPECT_TRUE(std::is_sorted(series.x.begin(), series.x.end()));
        for (double x : series.x) EXPECT_EQ(kCurveTimes.count(x), 1u) << x;
      }
      EXPECT_EQ(points, c.graphs[k].steps) << "graph " << k;
      expected_files.push_back(c.graphs[k].steps);
    }
    // One well-formed SVG document per graph, its curves stepping once at
    // each of their event times.
    std::vector<std::vector<int>> files;
    for (const SvgCurves& document : documents()) {
      EXPECT_TRUE(document.well_formed);
      EXPECT_EQ(document.bands, 0);
      files.push_back(document.steps);
    }
    std::sort(files.begin(), files.end());
    std::sort(expected_files.begin(), expected_files.end());
    EXPECT_EQ(files, expected_files);
  }
}

TEST_F(DiradjPlotsTest, TheLegendNamesTheLevelsOrTheStrataAndTheBandsFollowCl) {
  ASSERT_EQ(run_drawn("proc tolma data=own.subjects plots(cl)=survival; class g; model time*status(0) = x g; "
                      "baseline / diradj group=g;"),
            0);
  ASSERT_EQ(graphs_.size(), 1u);
  const rt::Figure& levels = *graphs_[0].figure;
  EXPECT_EQ(levels.legend_title, "g");
  ASSERT_EQ(levels.series.size(), 2u);
  EXPECT_EQ(levels.series[0].label, "a");
  EXPECT_EQ(levels.series[1].label, "b");
  EXPECT_EQ(levels.footnote, "With 95% Confidence Limits");
  const std::vector<SvgCurves> drawn = documents();
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0].bands, 2);

  ASSERT_EQ(run_drawn("proc tolma data=own.subjects plots=survival; model time*status(0) = x; strata s; "
                      "baseline / diradj;"),
            0);
  ASSERT_EQ(graphs_.size(), 1u);
  const rt::Figure& strata = *graphs_[0].figure;
  EXPECT_EQ(strata.legend_title, "s");
  ASSERT_EQ(strata.series.size(), 2u);
  EXPECT_EQ(strata.series[0].label, "1");
  EXPECT_EQ(strata.series[1].label, "2");
}

TEST_F(DiradjPlotsTest, ThePlottedCurvesAreTheCurvesOfBaselineOut) {
  // The two layouts that draw curves from rows gathered otherwise than
  // they are computed: a graph per level over the strata (read back from
  // the BY group's rows), and a graph per stratum over the levels.
  struct Case {
    const char* plots;
    bool graph_per_level;
  };
  for (const Case& c : {Case{"plots(overlay=bygroup cl)=survival", true}, Case{"plots(cl)=survival", false}}) {
    SCOPED_TRACE(c.plots);
    ASSERT_EQ(run_drawn(std::string("proc tolma data=own.subjects ") + c.plots +
                        "; class g; model time*status(0) = x g; strata s; "
                        "baseline out=own.adj survival=surv lower=lo upper=up / diradj group=g;"),
              0);
    // OUT= holds each curve's rows together: stratum by stratum, level by
    // level within a stratum, from time 0.
    const auto out = read_csv(own_.file("ADJ.csv"));
    ASSERT_GT(out.size(), 1u);
    const std::vector<std::string>& header = out[0];
    auto column = [&](const char* name) {
      const auto at = std::find(header.begin(), header.end(), name);
      EXPECT_NE(at, header.end()) << name;
      return static_cast<size_t>(at - header.begin());
    };
    const size_t stratum = column("s"), level = column("g"), time = column("time");
    const size_t values[] = {column("surv"), column("lo"), column("up")};
    ASSERT_EQ(graphs_.size(), 2u);
    int compared = 0;
    for (size_t k = 0; k < graphs_.size(); ++k) {
      for (size_t j = 0; j < graphs_[k].figure->series.size(); ++j) {
        const rt::FigureSeries& series = graphs_[k].figure->series[j];
        const size_t stratum_index = c.graph_per_level ? j : k, level_index = c.graph_per_level ? k : j;
        const std::string stratum_value = std::to_string(stratum_index + 1), level_value = level_index == 0 ? "a" : "b";
        std::vector<const std::vector<std::string>*> rows;
        for (size_t r = 1; r < out.size(); ++r)
          if (out[r][stratum] == stratum_value && out[r][level] == level_value) rows.push_back(&out[r]);
        ASSERT_EQ(rows.size(), series.x.size()) << "stratum " << stratum_value << ", level " << level_value;
        for (size_t r = 0; r < rows.size(); ++r) {
          const std::vector<std::string>& row = *rows[r];
          EXPECT_DOUBLE_EQ(series.x[r], std::stod(row[time]));
          const double plotted[] = {series.y[r], series.lower[r], series.upper[r]};
          for (int v = 0; v < 3; ++v) {
            const std::string& cell = row[values[v]];
            if (cell == ".") {
              EXPECT_TRUE(std::isnan(plotted[v])) << "row " << r;
            } else {
              // The same numbers; OUT= keeps them as text.
              EXPECT_NEAR(plotted[v], std::stod(cell), 1e-12 * std::abs(std::stod(cell))) << "row " << r;
              ++compared;
            }
          }
        }
      }
    }
    // Survival and both limits at every event time of the four curves.
    EXPECT_GE(compared, 3 * 2 * (kFirstStratumTimes + kSecondStratumTimes));
  }
}

}  // namespace
