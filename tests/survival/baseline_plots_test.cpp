// The baseline graphs as the module opens them: the graph names,
// templates, labels, titles and dynamic variables by layout and limits, and
// the SVG the runtime draws from a plot data instance.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "output/output_renderers.h"
#include "output/output_system.h"
#include "support/method_calls.h"
#include "support/module_host.h"
#include "support/scratch_folder.h"
#include "survival/baseline_plots.h"
#include "tests/survival/plot_test_support.h"

namespace {

// Keyed by name, so a test can compare a graph's whole set of dynamic variables without depending
// on the order they were set in. If a name occurs twice, the later value replaces the earlier one.
std::map<std::string, std::string> dynamics_of(const rt::GraphRecord& graph) {
  std::map<std::string, std::string> out;
  for (const auto& [name, value] : graph.dynamics) out[name] = value;
  return out;
}

// One row of the plot data. The members stand in the order of the braces in write_plot_data, so
// reordering them would silently shift the test values.
struct PlotRow {
  double stratum, time, survival, lower, upper, cumhaz;
};

// Builds a small plot data instance by hand and draws graphs from it, without running a whole
// program. One sink records the graphs as opened, for checks of names and dynamics; the other
// writes the SVG files, for checks of the drawing.
class BaselinePlotsTest : public ModuleHostTest {
 protected:
  BaselinePlotsTest() {
    host_.output().add_sink(std::make_unique<GraphCapture>(&graphs_));
    host_.output().add_sink(std::make_unique<rt::GraphSvgSink>(svg_.path()));
    HostObject* root = nullptr;
    EXPECT_EQ(host_output_root_request(&root, 0, 0, 0), 0);
    // The new object comes back through the third argument, so result_object must read create[2];
    // adding an argument before it would move that index.
    MethodArgument create[] = {literal_argument(kKeyContext, "zym"), literal_argument(kKeyKind, "manager"),
                               object_argument(kKeyResultObject, nullptr)};
    EXPECT_EQ(call_method(root, kMethodCreateObject, create), 0);
    state_.output.output_manager = result_object(create[2]);
    state_.settings.baseline_alpha = 0.05;
    // The state holds a pointer to this array, so a test that writes plot_index_[0] later changes
    // what the next draw sees.
    state_.output.plot_index = plot_index_;
    state_.output.stratum_column_name = host_text_from_literal("_Stratum_", 9);
  }

  // Binds a column to the address of a field, not to its value. The field must therefore stay in
  // place until the last row is emitted, which is why the callers pass members of row_.
  void add_column(HostObject* table, const char* name, const char* column_template, double* field) {
    MethodArgument column[] = {integer_argument(kKeyColumnKind, kColumnNumeric), literal_argument(kKeyName, name),
                               literal_argument(kKeyTemplate, column_template), address_argument(kKeyFieldAddress, field)};
    EXPECT_EQ(call_method(table, kMethodAddColumn, column), 0) << name;
  }

  // Plot data of two strata: events at 4 and 9 in the first, at 2, 5 and 7
  // in the second, each curve from its row at time 0.
  void write_plot_data() {
    MethodArgument create[] = {literal_argument(kKeyContext, "zym"), literal_argument(kKeyKind, "data"),
                               object_argument(kKeyResultObject, nullptr), literal_argument(kKeyName, "BaselinePhantom")};
    ASSERT_EQ(call_method(state_.output.output_manager, kMethodCreateObject, create), 0);
    HostObject* data = result_object(create[2]);
    add_column(data, "_Stratum_", "GenericIndex", &row_.stratum);
    add_column(data, "Time", "GenericTime", &row_.time);
    add_column(data, "Survival", "GenericCurve", &row_.survival);
    add_column(data, "LowerSurvival", "GenericCurve", &row_.lower);
    add_column(data, "UpperSurvival", "GenericCurve", &row_.upper);
    add_column(data, "Cumhaz", "GenericCurve", &row_.cumhaz);
    ASSERT_EQ(call_method(data, kMethodEndColumns, 0, nullptr), 0);
    // The open call fills in two results: the instance in open[0], needed again to close it, and
    // its name in data_name_, which the draws pass on to find the data. Hence write_plot_data must
    // run before any draw.
    MethodArgument open[] = {object_argument(kKeyPositional, nullptr), object_argument(kKeyPositional, data),
                             literal_argument(kKeyTemplate, "Quor.Tolma.BaselinePhantom"),
                             integer_argument(kKeyPlotData, 1), address_argument(kKeyDataObjectName, data_name_, kArgBuffer)};
    ASSERT_EQ(call_method(state_.output.output_manager, kMethodOpenInstance, open), 0);
    // Each cumulative hazard is about -log of the survival beside it: -log 0.8 = 0.22 and -log 0.5
    // = 0.69. The rows of a stratum are adjacent and in time order.
    const PlotRow rows[] = {{1, 0, 1, 1, 1, 0},     {1, 4, 0.8, 0.6, 0.95, 0.22}, {1, 9, 0.5, 0.3, 0.7, 0.69},
                            {2, 0, 1, 1, 1, 0},     {2, 2, 0.9, 0.8, 0.97, 0.1},  {2, 5, 0.7, 0.5, 0.85, 0.36},
                            {2, 7, 0.4, 0.2, 0.6, 0.92}};
    for (const PlotRow& r : rows) {
      // Copied into the same row_ whose field addresses the columns hold; the emit call takes no
      // values of its own.
      row_ = r;
      ASSERT_EQ(call_method(data, kMethodEmitRow, 0, nullptr), 0);
    }
    MethodArgument close[] = {object_argument(kKeyPositional, result_object(open[0]))};
    ASSERT_EQ(call_method(state_.output.output_manager, kMethodCloseInstance, close), 0);
  }

  // Draws as a step of its own and returns the step's code. Output objects do not outlast the
  // step, so several draws from the same data have to share one step, as the second test does.
  int32_t draw(int32_t layout, int32_t curves, TextObject* second = nullptr) {
    return run_step_on_state(state_, [&](ProcedureState& s) { draw_baseline_plots(&s, data_name_, layout, curves, second, nullptr); });
  }

  ProcedureState state_{};
  double plot_index_[3] = {};
  char data_name_[kInstanceNameBufferSize] = {};
  PlotRow row_{};
  std::vector<rt::GraphRecord> graphs_;
  ScratchFolder svg_;
};

TEST_F(BaselinePlotsTest, OneGraphPerStratumFamilyWithLimitsAndTheirSvg) {
  write_plot_data();
  // Two curve families and a modifier: the limits bit adds bands and label text but no third
  // graph.
  state_.settings.plot_request = kPlotSurvival | kPlotCumulativeHazard | kPlotPointwiseLimits;
  state_.settings.strata_var_count = 1;
  ASSERT_EQ(draw(kLayoutPerCovariateSet, 2), 0);
  ASSERT_EQ(graphs_.size(), 2u);
  const rt::GraphRecord& survival = graphs_[0];
  EXPECT_EQ(survival.name, "SurvivalPlot");
  EXPECT_EQ(survival.template_name, "Quor.Tolma.Graphics.Survival");
  EXPECT_EQ(survival.label, "Survival Function with 95% Confidence Limits");
  EXPECT_EQ(survival.data_objects, std::vector<std::string>{data_name_});
  // The whole map is compared, so an additional dynamic variable fails the test as well. The 95%
  // follows from the alpha of 0.05 set in the constructor.
  const std::map<std::string, std::string> expected = {
      {"Transparency", "0.55"}, {"plotCL", "1"},           {"group", "_Stratum_"},
      {"groupIndex", "_Stratum_"}, {"groupName", "_Stratum_"}, {"title1", "Survival Functions"},
      {"title4", "With 95% Confidence Limits"}};
  EXPECT_EQ(dynamics_of(survival), expected);
  EXPECT_EQ(graphs_[1].template_name, "Quor.Tolma.Graphics.CumHaz");
  EXPECT_EQ(graphs_[1].label, "Cumulative Hazard Function with 95% Confidence Limits");
  EXPECT_EQ(dynamics_of(graphs_[1]).at("title1"), "Cumulative Hazard Functions");

  // The runtime draws both: one step per event time in each stratum's curve.
  const std::string svg = svg_.read("Graphics.Survival.svg");
  std::vector<std::string> curves;
  for (size_t at = svg.find("class=\"curve\""); at != std::string::npos; at = svg.find("class=\"curve\"", at + 1)) {
    // Skips the four characters of the attribute's opening, up to the path text. The leading space
    // keeps names that merely end in d, such as id, from matching. The search runs forward, so
    // class must precede d in the element.
    const size_t d = svg.find(" d=\"", at) + 4;
    curves.push_back(svg.substr(d, svg.find('"', d) - d));
  }
  ASSERT_EQ(curves.size(), 2u);
  // Each V is one vertical move. The row at time 0 starts the curve without a step, so events at 4
  // and 9 give 2, and events at 2, 5 and 7 give 3.
  EXPECT_EQ(std::count(curves[0].begin(), curves[0].end(), 'V'), 2);
  EXPECT_EQ(std::count(curves[1].begin(), curves[1].end(), 'V'), 3);
  EXPECT_NE(svg.find("class=\"band\""), std::string::npos);
  EXPECT_NE(svg_.read("Graphics.CumHaz.svg").find("Cumulative Hazard"), std::string::npos);
}

// Everything in one step: the step's end forgets its output objects.
TEST_F(BaselinePlotsTest, DynamicsAndLabelsByCurveCountTimeRangeAndLayout) {
  write_plot_data();
  int covariates = 0;
  const int32_t code = run_step_on_state(state_, [&](ProcedureState& s) {
    auto draw_one = [&](int32_t layout, int32_t curves, TextObject* second = nullptr) {
      // The capture sink appends to this vector; emptying it first makes index 0 the first graph
      // of the latest draw.
      graphs_.clear();
      draw_baseline_plots(&s, data_name_, layout, curves, second, nullptr);
    };
    s.settings.plot_request = kPlotSurvival | kPlotPointwiseLimits;
    // No curves and one curve share the same transparency and the singular title; the plural
    // starts at two.
    for (const auto& [curves, transparency, title] :
         {std::tuple{0, "0.5", "Survival Function"}, std::tuple{1, "0.5", "Survival Function"},
          std::tuple{2, "0.55", "Survival Functions"}, std::tuple{10, "0.91", "Survival Functions"}}) {
      draw_one(kLayoutPerCurve, curves);
      EXPECT_EQ(dynamics_of(graphs_.at(0)).at("Transparency"), transparency) << curves;
      EXPECT_EQ(dynamics_of(graphs_.at(0)).at("title1"), title) << curves;
    }

    // No limits: no transparency or limit flags, an empty limits text. A
    // time range adds only its nonzero ends.
    s.settings.plot_request = kPlotSurvival;
    s.settings.plot_time_low = 2;
    draw_one(kLayoutPerCurve, 1);
    std::map<std::string, std::string> d = dynamics_of(graphs_.at(0));
    // The sum is 0 just when all three are absent. XVIEWMAX is among them because the upper end of
    // the range was left at zero.
    EXPECT_EQ(d.count("Transparency") + d.count("plotCL") + d.count("XVIEWMAX"), 0u);
    EXPECT_EQ(d.at("XVIEWMIN"), "2");
    EXPECT_EQ(d.at("title4"), "");
    EXPECT_EQ(graphs_.at(0).label, "Survival Function");

    // One graph per stratum names the stratum; a second title changes the
    // limits text.
    s.settings.plot_request = kPlotSurvival | kPlotCumulativeHazard | kPlotPointwiseLimits;
    s.settings.strata_var_count = 2;
    // Read through the pointer in the state; this 2 becomes "2nd Stratum" in the labels below.
    plot_index_[0] = 2;
    draw_one(kLayoutPerStratum, 1, host_text_from_literal("At Stratum 2", 12));
    ASSERT_EQ(graphs_.size(), 2u);
    EXPECT_EQ(graphs_[0].label, "Survival Function with 95% Confidence Limits for the 2nd Stratum");
    d = dynamics_of(graphs_[0]);
    EXPECT_EQ(d.at("title2"), "At Stratum 2");
    EXPECT_EQ(d.at("title4"), "95% Confidence Limits");

    // Over covariate sets the survival graph of a stratum keeps the plain
    // label; the hazard graph names the stratum.
    s.settings.baseline_covariates = &covariates;
    draw_one(kLayoutPerStratum, 3);
    EXPECT_EQ(graphs_.at(0).label, "Survival Function");
    EXPECT_EQ(graphs_.at(1).label, "Cumulative Hazard Function with 95% Confidence Limits for the 2nd Stratum");
  });
  // A failed ASSERT in the lambda leaves just the lambda, so the step's own code is checked
  // separately here.
  EXPECT_EQ(code, 0);
}

}  // namespace
