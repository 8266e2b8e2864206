// The diagnostic plots of BAYES steps drawn as SVG by tolma --graphs: every
// document is well formed (parsed here), and each graph holds the plots of
// its parameters in the layout PLOTS= asks for: one graph per parameter
// with its trace, autocorrelations and density by default; panels of
// several parameters (three trace plots in a column, density plots two to
// a row) under GROUPBY=TYPE; one graph per parameter and kind under
// UNPACK. A trace draws every kept draw; the panel layout table is checked
// against its rule for every count of parameters up to ten.
#include <expat.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bayes/report/diagnostic_plots.h"
#include "support/tolma_program.h"

namespace {

// A well-formed document's panels (nested plot elements) and the points
// of each curve.
struct SvgPlots {
  bool well_formed = false;
  int panels = 0;
  std::vector<int> curve_points;
};

SvgPlots read_svg(const std::string& svg) {
  SvgPlots found;
  XML_Parser parser = XML_ParserCreate(nullptr);
  XML_SetUserData(parser, &found);
  XML_SetStartElementHandler(parser, [](void* data, const XML_Char* name, const XML_Char** attributes) {
    auto* plots = static_cast<SvgPlots*>(data);
    std::string css_class, d;
    for (int i = 0; attributes[i] != nullptr; i += 2) {
      if (std::string(attributes[i]) == "class") css_class = attributes[i + 1];
      if (std::string(attributes[i]) == "d") d = attributes[i + 1];
    }
    if (std::string(name) == "svg" && css_class == "panel") ++plots->panels;
    if (std::string(name) == "path" && css_class == "curve")
      plots->curve_points.push_back(
          static_cast<int>(std::count(d.begin(), d.end(), 'L') + std::count(d.begin(), d.end(), 'M')));
  });
  found.well_formed = XML_Parse(parser, svg.data(), static_cast<int>(svg.size()), 1) == XML_STATUS_OK;
  XML_ParserFree(parser);
  return found;
}

class DiagnosticPlotsTest : public ::testing::Test {
 protected:
  DiagnosticPlotsTest() { folder_.write("lung.csv", read_text_file(test_data("lung.csv"))); }

  // The graphs of one step, by file name (the template after
  // "Quor.Tolma.").
  std::map<std::string, SvgPlots> graphs(const std::string& bayes_options) {
    std::filesystem::remove_all(folder_.file("graphs"));
    const TolmaRun run = run_tolma_program(
        folder_, "proc tolma data=lung; model time*status(1) = age sex ph_karno; bayes seed=5 nbi=20 nmc=200 " +
                     bayes_options + "; run;",
        "--graphs " + folder_.file("graphs"));
    EXPECT_LE(run.status, 1) << run.log;
    std::map<std::string, SvgPlots> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.file("graphs")))
      found[entry.path().filename().string()] = read_svg(read_text_file(entry.path().string()));
    return found;
  }

  ScratchFolder folder_;
};

TEST_F(DiagnosticPlotsTest, EachLayoutDrawsItsGraphs) {
  struct Case {
    const char* options;
    // Each graph's file and its panels (0: a single plot).
    std::map<std::string, int> expected;
  };
  const Case cases[] = {
      {"plots=(trace autocorr density)",
       {{"Graphics.TraceAutocorrDensity.svg", 3},
        {"Graphics.TraceAutocorrDensity_2.svg", 3},
        {"Graphics.TraceAutocorrDensity_3.svg", 3}}},
      {"plots(groupby=type)=(trace density)", {{"Graphics.TracePanel.svg", 3}, {"Graphics.DensityPanel.svg", 3}}},
      {"plots=(trace autocorr)",
       {{"Graphics.TraceAutocorr.svg", 6}}},
      {"plots(unpack)=autocorr",
       {{"Graphics.Autocorr.svg", 0}, {"Graphics.Autocorr_2.svg", 0}, {"Graphics.Autocorr_3.svg", 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const std::map<std::string, SvgPlots> drawn = graphs(c.options);
    ASSERT_EQ(drawn.size(), c.expected.size());
    for (const auto& [file, panels] : c.expected) {
      SCOPED_TRACE(file);
      ASSERT_EQ(drawn.count(file), 1u);
      const SvgPlots& plots = drawn.at(file);
      EXPECT_TRUE(plots.well_formed);
      EXPECT_EQ(plots.panels, panels);
      EXPECT_EQ(plots.curve_points.size(), static_cast<size_t>(std::max(panels, 1)));
    }
  }
}

// A trace plot joins every kept draw.
TEST_F(DiagnosticPlotsTest, ATraceDrawsEveryKeptDraw) {
  const std::map<std::string, SvgPlots> drawn = graphs("thin=2 plots(unpack)=trace");
  ASSERT_EQ(drawn.count("Graphics.Trace.svg"), 1u);
  EXPECT_EQ(drawn.at("Graphics.Trace.svg").curve_points, std::vector<int>{100});
}

TEST(PanelLayoutTest, RowsColumnsAndCapacityFollowTheParameterCount) {
  for (int n = 1; n <= 10; ++n) {
    SCOPED_TRACE(n);
    const int trace_rows = n == 1 ? 1 : (n == 2 || n == 4) ? 2 : 3;
    const int grid_rows = n <= 2 ? 1 : (n == 3 || n == 4 || n == 7 || n == 8) ? 2 : 3;
    const PanelLayout trace = panel_layout(kPanelTrace, n), autocorr = panel_layout(kPanelAutocorr, n),
                      density = panel_layout(kPanelDensity, n), both = panel_layout(kPanelTraceDensity, n);
    EXPECT_EQ(trace.rows, trace_rows);
    EXPECT_EQ(trace.capacity, trace_rows);
    EXPECT_EQ(autocorr.rows, grid_rows);
    EXPECT_EQ(autocorr.columns, n == 1 ? 1 : 2);
    EXPECT_EQ(autocorr.capacity, grid_rows * autocorr.columns);
    EXPECT_EQ(density.capacity, 2 * grid_rows);
    EXPECT_EQ(both.columns, 2);
    EXPECT_EQ(both.capacity, trace_rows);
  }
  // Five parameters: one density graph of six slots, trace graphs of three
  // and two.
  EXPECT_EQ(panel_layout(kPanelDensity, 5).capacity, 6);
  EXPECT_EQ(panel_layout(kPanelTrace, 5).capacity, 3);
}

}  // namespace
