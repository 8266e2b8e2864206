// The cumulative-residual and score-process graphs: the observed process
// as the one curve of the legend-free figure and the simulated paths as
// faint step functions behind it, on a y axis that takes in negative values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "output/output_records.h"
#include "output/svg_figure.h"

namespace {

// Hands small made-up tables and a graph record to rt::build_figure and checks the figure that
// comes back. The table supplies the numbers and the axis labels; the graph record supplies the
// template name and the name-value pairs behind the title, subtitle and footnote. One test takes
// its figure on through rt::render_svg and counts marks in the text. Simulated paths are expected
// first in a figure's series and the observed process last, so the tests find it by position.
rt::OutputCell number(double value) { return rt::OutputCell{false, value, ""}; }

// Each row must hold one value per column name, in the same order; nothing here checks the widths.
// The label differs from the name, so an expected "Xvalue label" shows that the axis takes the
// column's label.
rt::TableRecord plot_data(const std::vector<std::string>& names, const std::vector<std::vector<double>>& rows) {
  rt::TableRecord data;
  for (const std::string& name : names) data.columns.push_back(rt::make_output_column(name, name + " label", 5));
  for (const auto& values : rows) {
    std::vector<rt::OutputCell> row;
    for (double v : values) row.push_back(number(v));
    data.rows.push_back(row);
  }
  return data;
}

// The pvalue pair has to stay last, because the footnote test replaces it through dynamics.back().
// The subtitle is fixed text and says 2 paths even for a table with ten.
rt::GraphRecord graph(const std::string& template_name) {
  rt::GraphRecord g;
  g.label = "Cumulative Martingale Residuals";
  g.template_name = template_name;
  g.dynamics = {{"Var", "age"}, {"secondTitle", "Observed Path and 2 Simulated Paths"}, {"nPath", "2"},
                {"Resample", "100"}, {"pvalue", "0.25"}};
  return g;
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(ProcessFigure, ResidualPathsAreFaintBehindTheObservedProcess) {
  const rt::TableRecord data = plot_data({"Xvalue", "RResid", "Sim1", "Sim2"},
                                         {{40, -1.5, 0.5, -0.25}, {50, 2.0, -3.0, 1.0}, {60, 0.0, 0.0, 0.0}});
  const std::optional<rt::Figure> figure = rt::build_figure(graph("Quor.Tolma.Graphics.CResidual"), &data);
  ASSERT_TRUE(figure.has_value());
  EXPECT_EQ(figure->title, "Cumulative Martingale Residuals for age");
  EXPECT_EQ(figure->subtitles, std::vector<std::string>{"Observed Path and 2 Simulated Paths"});
  EXPECT_EQ(figure->x_label, "Xvalue label");
  EXPECT_EQ(figure->y_label, "RResid label");
  // The p-value 0.25 is padded to four decimals, and the number of simulations is Resample (100),
  // not the 2 of nPath.
  EXPECT_NE(figure->footnote.find("0.2500 (100 simulations)"), std::string::npos) << figure->footnote;
  ASSERT_EQ(figure->series.size(), 3u);
  // RResid is the second column of the table but the last series, after Sim1 and Sim2.
  EXPECT_TRUE(figure->series[0].faint && figure->series[1].faint && !figure->series[2].faint);
  EXPECT_EQ(figure->series[2].y, (std::vector<double>{-1.5, 2.0, 0.0}));
  EXPECT_FALSE(figure->from_zero);

  const std::string svg = rt::render_svg(*figure, "g1");
  EXPECT_EQ(count(svg, "class=\"path\""), 2u);
  EXPECT_EQ(count(svg, "class=\"curve\""), 1u);
  EXPECT_EQ(count(svg, "class=\"legend\""), 0u);
  // The lowest path value has a tick below 0.
  EXPECT_NE(svg.find(">-2</text>"), std::string::npos);
}

// The supremum test's p-value reads as in its table: four decimals, or
// "<.0001" below that.
TEST(ProcessFigure, TheFootnoteShowsThePValueAsTheTableDoes) {
  const rt::TableRecord data = plot_data({"Xvalue", "RResid"}, {{40, -1.5}, {50, 2.0}});
  // The boundary 0.0001 itself still prints as a number. For 0.00002, which four decimals would
  // show as 0.0000, "<.0001" replaces the equals sign and the digits.
  const struct {
    const char* p_value;
    const char* footnote;
  } cases[] = {
      {"0.25", "Supremum test: Pr > MaxAbsVal = 0.2500 (100 simulations)"},
      {"0.0001", "Supremum test: Pr > MaxAbsVal = 0.0001 (100 simulations)"},
      {"0.00002", "Supremum test: Pr > MaxAbsVal <.0001 (100 simulations)"},
      {"0", "Supremum test: Pr > MaxAbsVal <.0001 (100 simulations)"},
  };
  for (const auto& c : cases) {
    rt::GraphRecord g = graph("Quor.Tolma.Graphics.CResidual");
    g.dynamics.back().second = c.p_value;
    const std::optional<rt::Figure> figure = rt::build_figure(g, &data);
    ASSERT_TRUE(figure.has_value());
    EXPECT_EQ(figure->footnote, c.footnote);
  }
}

// The panel: plots of the observed process, each over two of the first
// eight paths, two plots to a row; paths that fill one plot make no panel.
TEST(ProcessFigure, ThePanelIsPlotsOfTheFirstEightPathsTwoEach) {
  // Ten paths fill four plots and leave Sim9 and Sim10 out; three give one full plot and one with
  // a single path.
  const struct {
    int paths;
    std::vector<size_t> faint_per_plot;  // empty: one plot, no panel
  } cases[] = {{10, {2, 2, 2, 2}}, {3, {2, 1}}, {2, {}}, {0, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.paths);
    std::vector<std::string> names = {"Xvalue", "RResid"};
    std::vector<double> row = {1, 0};
    for (int i = 1; i <= c.paths; ++i) {
      names.push_back("Sim" + std::to_string(i));
      // A path's constant value is its own number, so its first y tells later which simulation a
      // plot shows.
      row.push_back(i);
    }
    const rt::TableRecord wide = plot_data(names, {row, row});
    const auto panel = rt::build_figure(graph("Quor.Tolma.Graphics.CResidualPanel"), &wide);
    ASSERT_TRUE(panel.has_value());
    EXPECT_EQ(panel->title, "Cumulative Martingale Residuals for age");
    EXPECT_EQ(panel->subtitles, std::vector<std::string>{"Observed Path and 2 Simulated Paths"});
    const auto faint_paths = [](const rt::Figure& f) {
      std::vector<double> firsts;
      for (const rt::FigureSeries& s : f.series)
        if (s.faint) firsts.push_back(s.y.front());
      return firsts;
    };
    if (c.faint_per_plot.empty()) {
      EXPECT_TRUE(panel->panels.empty());
      EXPECT_EQ(faint_paths(*panel).size(), static_cast<size_t>(c.paths));
      continue;
    }
    EXPECT_EQ(panel->panel_columns, 2);
    ASSERT_EQ(panel->panels.size(), c.faint_per_plot.size());
    // Not reset between plots, so the paths must run on without gap or repeat: with three paths,
    // the first plot shows 1 and 2, the second 3.
    double next_path = 1;
    for (size_t k = 0; k < panel->panels.size(); ++k) {
      const rt::Figure& plot = panel->panels[k];
      const std::vector<double> paths = faint_paths(plot);
      ASSERT_EQ(paths.size(), c.faint_per_plot[k]);
      for (double first : paths) EXPECT_EQ(first, next_path++);  // Sim i holds i
      ASSERT_FALSE(plot.series.back().faint);
      EXPECT_EQ(plot.series.back().y, (std::vector<double>{0, 0}));
      EXPECT_EQ(plot.x_label, "Xvalue label");
    }
  }
}

TEST(ProcessFigure, ScoresSplitByDraw) {

  // Score rows: observed (Sim 0) at Time0, then each draw at Time.
  const double missing = std::nan("");
  // Each row fills one of the two time columns and holds NaN in the other, so a series has to take
  // its x values from the column its own rows fill.
  const rt::TableRecord scores =
      plot_data({"Time0", "Time", "Score", "Sim"}, {{5, missing, 0.5, 0}, {9, missing, -0.5, 0},
                                                    {missing, 5, 0.1, 1}, {missing, 9, 0.2, 1},
                                                    {missing, 5, -0.3, 2}, {missing, 9, 0.4, 2}});
  const auto score = rt::build_figure(graph("Quor.Tolma.Graphics.ScoreProcess"), &scores);
  ASSERT_TRUE(score.has_value());
  ASSERT_EQ(score->series.size(), 3u);
  EXPECT_EQ(score->series[0].y, (std::vector<double>{0.1, 0.2}));
  EXPECT_EQ(score->series[1].x, (std::vector<double>{5, 9}));
  EXPECT_EQ(score->series[2].y, (std::vector<double>{0.5, -0.5}));
  EXPECT_FALSE(score->series[2].faint);
  // The axis is labelled from the observed process's time column, although the draws take their x
  // from Time.
  EXPECT_EQ(score->x_label, "Time0 label");
}

}  // namespace
