// How the drawn graphs read: a panel of plots draws every text at least as
// large as a single plot does (its cells give up plotting area, not text
// size) and is as wide as its cells; the diffogram has one scale on both
// axes, a square plotting area and the diagonal y = x; the AUC over time
// draws its band when its data has limits; the ROC curves keep the
// diagonal of chance.
#include <expat.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "output/graph_figure.h"
#include "output/output_records.h"
#include "output/svg_figure.h"

namespace {

// A text of a drawn SVG document at the size it is shown: its font size
// (its own or inherited) times the scale of every <svg> element around it
// (its width over its view box's width).
struct ShownText {
  std::string text;
  double size = 0;
};

// An element of the document with its attributes.
struct Element {
  std::string name;
  std::map<std::string, std::string> attributes;
  double number(const std::string& key) const {
    const auto at = attributes.find(key);
    return at == attributes.end() ? std::nan("") : std::stod(at->second);
  }
};

struct Drawing {
  bool well_formed = false;
  std::vector<ShownText> texts;
  std::vector<Element> elements;

  std::vector<const Element*> with(const std::string& name, const std::string& css_class = "") const {
    std::vector<const Element*> found;
    for (const Element& e : elements) {
      const auto at = e.attributes.find("class");
      if (e.name == name && (css_class.empty() || (at != e.attributes.end() && at->second == css_class)))
        found.push_back(&e);
    }
    return found;
  }
};

Drawing read_drawing(const std::string& svg) {
  struct Open {
    double font_size, scale;
    bool text;
  };
  struct State {
    Drawing drawing;
    std::vector<Open> open;
  } state;
  XML_Parser parser = XML_ParserCreate(nullptr);
  XML_SetUserData(parser, &state);
  XML_SetElementHandler(
      parser,
      [](void* data, const XML_Char* name, const XML_Char** attributes) {
        auto* s = static_cast<State*>(data);
        Element e;
        e.name = name;
        for (int i = 0; attributes[i] != nullptr; i += 2) e.attributes[attributes[i]] = attributes[i + 1];
        Open here = s->open.empty() ? Open{16, 1, false} : s->open.back();
        if (e.attributes.count("font-size")) here.font_size = e.number("font-size");
        if (e.name == "svg") {
          const std::string box = e.attributes["viewBox"];
          double x = 0, y = 0, width = 0, height = 0;
          if (std::sscanf(box.c_str(), "%lf %lf %lf %lf", &x, &y, &width, &height) == 4 && width > 0)
            here.scale *= e.number("width") / width;
        }
        here.text = e.name == "text";
        if (here.text) s->drawing.texts.push_back({"", here.font_size * here.scale});
        s->open.push_back(here);
        s->drawing.elements.push_back(std::move(e));
      },
      [](void* data, const XML_Char*) { static_cast<State*>(data)->open.pop_back(); });
  XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char* chars, int length) {
    auto* s = static_cast<State*>(data);
    if (!s->open.empty() && s->open.back().text) s->drawing.texts.back().text.append(chars, static_cast<size_t>(length));
  });
  state.drawing.well_formed = XML_Parse(parser, svg.data(), static_cast<int>(svg.size()), 1) == XML_STATUS_OK;
  XML_ParserFree(parser);
  return state.drawing;
}

double smallest_size(const Drawing& drawing) {
  double smallest = HUGE_VAL;
  for (const ShownText& t : drawing.texts) smallest = std::min(smallest, t.size);
  return smallest;
}

double size_of(const Drawing& drawing, const std::string& text) {
  for (const ShownText& t : drawing.texts)
    if (t.text == text) return t.size;
  return 0;
}

rt::Figure plot(const std::string& title, double shift) {
  rt::Figure f;
  f.title = title;
  f.x_label = "Iteration";
  f.y_label = "Value";
  f.from_zero = false;
  rt::FigureSeries s;
  for (int i = 0; i < 20; ++i) {
    s.x.push_back(i);
    s.y.push_back(std::sin(i + shift));
  }
  f.series.push_back(s);
  return f;
}

TEST(SvgLayout, APanelDrawsItsTextsAtTheSizesOfASinglePlot) {
  const Drawing single = read_drawing(rt::render_svg(plot("age", 0), "single"));
  ASSERT_TRUE(single.well_formed);
  for (int columns : {1, 2}) {
    SCOPED_TRACE(columns);
    rt::Figure panel;
    panel.title = "Diagnostics";
    panel.panel_columns = columns;
    for (const char* name : {"age", "sex", "karno"}) panel.panels.push_back(plot(name, panel.panels.size()));
    const Drawing drawn = read_drawing(rt::render_svg(panel, "panel"));
    ASSERT_TRUE(drawn.well_formed);
    EXPECT_GE(smallest_size(drawn), smallest_size(single));
    for (const char* text : {"age", "Iteration", "Value"}) EXPECT_EQ(size_of(drawn, text), size_of(single, text)) << text;
    // The cells stand side by side within the graph, none scaled.
    const auto cells = drawn.with("svg", "panel");
    ASSERT_EQ(cells.size(), 3u);
    const double width = drawn.with("svg").front()->number("width");
    for (const Element* cell : cells) {
      EXPECT_LE(cell->number("x") + cell->number("width"), width + 1e-9);
      EXPECT_EQ(cell->attributes.at("viewBox"), "0 0 " + cell->attributes.at("width") + " " +
                                                    cell->attributes.at("height"));
    }
    EXPECT_EQ(cells[1]->number("x") > 0, columns == 2);
  }
}

TEST(SvgLayout, TheDiffogramHasOneScaleOnBothAxesAndTheDiagonal) {
  rt::TableRecord data;
  data.columns = {rt::make_output_column("Kind", "Kind", 2), rt::make_output_column("Level", "trt", 2),
                  rt::make_output_column("X", "trt LS-Mean", 5), rt::make_output_column("Y", "trt LS-Mean", 5)};
  const auto row = [](const char* kind, const char* level, double x, double y) {
    return std::vector<rt::OutputCell>{{true, 0, kind}, {true, 0, level}, {false, x, ""}, {false, y, ""}};
  };
  // Means 0.2 and 1.4; the segment of their difference runs from
  // (0.2 - 0.1, 1.4 + 0.1) to (0.2 + 0.1, 1.4 - 0.1).
  data.rows.push_back(row("Mean", "A", 0.2, 0.2));
  data.rows.push_back(row("Mean", "B", 1.4, 1.4));
  data.rows.push_back(row("Significant", "A - B", 0.1, 1.5));
  data.rows.push_back(row("Significant", "A - B", 0.3, 1.3));
  rt::GraphRecord graph;
  graph.template_name = "Quor.Tolma.Graphics.DiffPlot";
  graph.label = "Differences of trt LS-Means";
  const std::optional<rt::Figure> figure = rt::build_figure(graph, &data);
  ASSERT_TRUE(figure.has_value());
  const Drawing drawn = read_drawing(rt::render_svg(*figure, "diff"));
  ASSERT_TRUE(drawn.well_formed);
  // The plotting area is a square.
  const Element* area = drawn.with("rect").back();
  EXPECT_NEAR(area->number("width"), area->number("height"), 1e-9);
  // The diagonal runs corner to corner of it, from bottom left.
  const auto diagonal = drawn.with("line", "diagonal");
  ASSERT_EQ(diagonal.size(), 1u);
  const double left = area->number("x"), top = area->number("y");
  const double side = area->number("width");
  EXPECT_NEAR(diagonal[0]->number("x1"), left, 0.01);
  EXPECT_NEAR(diagonal[0]->number("y1"), top + side, 0.01);
  EXPECT_NEAR(diagonal[0]->number("x2"), left + side, 0.01);
  EXPECT_NEAR(diagonal[0]->number("y2"), top, 0.01);
  // One scale: the segment, 0.2 long in x and in y, runs at -45 degrees on
  // the page too.
  const auto segments = drawn.with("path", "curve");
  ASSERT_EQ(segments.size(), 1u);
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  ASSERT_EQ(std::sscanf(segments[0]->attributes.at("d").c_str(), "M%lf %lfL%lf %lf", &x0, &y0, &x1, &y1), 4);
  EXPECT_NEAR(x1 - x0, y1 - y0, 0.02);
  EXPECT_GT(x1 - x0, 0);
}

rt::TableRecord line_data(bool limits) {
  rt::TableRecord data;
  data.columns = {rt::make_output_column("Curve", "Curve", 2), rt::make_output_column("X", "Time", 5),
                  rt::make_output_column("Y", "AUC", 5)};
  if (limits) {
    data.columns.push_back(rt::make_output_column("Lower", "Lower", 5));
    data.columns.push_back(rt::make_output_column("Upper", "Upper", 5));
  }
  for (double t : {100.0, 200.0, 300.0}) {
    std::vector<rt::OutputCell> row{{true, 0, "Model"}, {false, t, ""}, {false, 0.7, ""}};
    if (limits) {
      row.push_back({false, 0.6, ""});
      row.push_back({false, 0.8, ""});
    }
    data.rows.push_back(row);
  }
  return data;
}

rt::GraphRecord line_graph(const char* graph_template, bool limits) {
  rt::GraphRecord graph;
  graph.template_name = graph_template;
  graph.label = "Time-Dependent AUC";
  graph.dynamics = {{"xVar", "X"}, {"yVar", "Y"}, {"groupIndex", "Curve"}};
  if (limits) graph.dynamics.emplace_back("plotCL", "1");
  return graph;
}

TEST(SvgLayout, TheAucOverTimeDrawsItsBandWithLimits) {
  for (bool limits : {false, true}) {
    SCOPED_TRACE(limits);
    const rt::TableRecord data = line_data(limits);
    const auto figure = rt::build_figure(line_graph("Quor.Tolma.Graphics.AUCPlot", limits), &data);
    ASSERT_TRUE(figure.has_value());
    const Drawing drawn = read_drawing(rt::render_svg(*figure, "auc"));
    ASSERT_TRUE(drawn.well_formed);
    const auto bands = drawn.with("path", "band");
    ASSERT_EQ(bands.size(), limits ? 1u : 0u);
    if (limits) {
      // A rectangle per interval between the three times.
      const std::string d = bands[0]->attributes.at("d");
      EXPECT_EQ(std::count(d.begin(), d.end(), 'Z'), 2);
    }
  }
  const rt::TableRecord data = line_data(false);
  const auto roc = rt::build_figure(line_graph("Quor.Tolma.Graphics.ROCCurve", false), &data);
  ASSERT_TRUE(roc.has_value());
  EXPECT_EQ(read_drawing(rt::render_svg(*roc, "roc")).with("line", "diagonal").size(), 1u);
}

// An axis whose range falls badly for round steps (-6 to 8 in a short
// plot, where steps of 10 give one tick) still gets three ticks or more;
// the legend's curves take the colours in order whatever the faint paths
// before them, so the observed process has the first colour in every plot.
TEST(SvgLayout, ShortAxesKeepThreeTicksAndCurvesTakeTheColoursInOrder) {
  rt::Figure panel;
  panel.panel_columns = 2;
  for (int k = 0; k < 2; ++k) {
    rt::Figure cell;
    cell.from_zero = false;
    for (int path = 0; path < 2 + k; ++path) {
      rt::FigureSeries faint;
      faint.faint = true;
      faint.x = {0, 1};
      faint.y = {-6, 8};
      cell.series.push_back(faint);
    }
    rt::FigureSeries observed;
    observed.x = {0, 1};
    observed.y = {0, 1};
    cell.series.push_back(observed);
    panel.panels.push_back(cell);
  }
  const Drawing drawn = read_drawing(rt::render_svg(panel, "ticks"));
  ASSERT_TRUE(drawn.well_formed);
  const auto curves = drawn.with("path", "curve");
  ASSERT_EQ(curves.size(), 2u);
  EXPECT_EQ(curves[0]->attributes.at("stroke"), curves[1]->attributes.at("stroke"));
  // Tick labels right of the y axis's line: a number each.
  size_t y_ticks = 0;
  for (const Element& e : drawn.elements)
    if (e.name == "text" && e.attributes.count("text-anchor") && e.attributes.at("text-anchor") == "end") ++y_ticks;
  EXPECT_GE(y_ticks, 2u * 3u);
}

}  // namespace
