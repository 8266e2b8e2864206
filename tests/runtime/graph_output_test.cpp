// Graphs drawn from plot data: the module's plot data instance and graph
// request become one SVG file per graph (a well-formed XML document with one
// step per event time in each curve, its confidence band and a legend),
// embedded in the HTML report; the graphics query answers whether graphs
// are drawn; graph file names stay inside their folder.
#include <expat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "missing_values.h"
#include "output/output_renderers.h"
#include "output/output_system.h"
#include "support/method_calls.h"
#include "support/module_host.h"
#include "support/scratch_folder.h"
#include "output/scatter_smoothers.h"
#include "output/svg_figure.h"

namespace {

// An element of a parsed document: its name, attributes and text.
struct Element {
  // For <text>a<tspan>b</tspan>c</text>, parse_xml gives the outer element the text "ac" and the
  // inner one "b": characters go to the innermost open element and are not passed up to its
  // parents.
  std::string name;
  std::map<std::string, std::string> attributes;
  std::string text;
};

struct ParsedDocument {
  bool well_formed = false;
  std::string error;
  // Elements stand in the order of their start tags, so a parent comes before its children. The
  // tests rely on this order when they match the first curve to the first stratum, or marker k to
  // row k.
  std::vector<Element> elements;

  // The pointers point into `elements`, so they hold only while this document lives and its vector
  // is not changed. An empty css_class accepts elements with or without a class. Otherwise the
  // whole attribute must be equal, so "curve" does not find an element of class "curve wide".
  std::vector<const Element*> with(const std::string& name, const std::string& css_class = "") const {
    std::vector<const Element*> found;
    for (const Element& e : elements)
      if (e.name == name && (css_class.empty() || (e.attributes.count("class") && e.attributes.at("class") == css_class)))
        found.push_back(&e);
    return found;
  }
};

// Expat calls the three handlers while XML_Parse runs, and they share `state` through the user
// data pointer. When the text is not well formed, the elements met before the error are still
// returned, so callers check well_formed before they use them.
ParsedDocument parse_xml(const std::string& text) {
  struct State {
    ParsedDocument doc;
    // A stack of indices into doc.elements, the innermost element last. Pointers would not do
    // here, because push_back may move the elements while some are still open.
    std::vector<size_t> open;
  } state;
  XML_Parser parser = XML_ParserCreate(nullptr);
  XML_SetUserData(parser, &state);
  XML_SetElementHandler(
      parser,
      [](void* data, const XML_Char* name, const XML_Char** attributes) {
        auto* s = static_cast<State*>(data);
        Element e;
        e.name = name;
        // Expat hands over names and values in turn, ended by a null pointer, hence the step of
        // two and the test on the name alone.
        for (int i = 0; attributes[i] != nullptr; i += 2) e.attributes[attributes[i]] = attributes[i + 1];
        // The index is taken before the element is appended, when the size of the vector is the
        // place the element is about to get.
        s->open.push_back(s->doc.elements.size());
        s->doc.elements.push_back(std::move(e));
      },
      [](void* data, const XML_Char*) { static_cast<State*>(data)->open.pop_back(); });
  XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char* chars, int length) {
    auto* s = static_cast<State*>(data);
    // Expat may deliver one run of text in several pieces, so the pieces are appended rather than
    // assigned. The length is needed because the characters have no terminating null.
    if (!s->open.empty()) s->doc.elements[s->open.back()].text.append(chars, static_cast<size_t>(length));
  });
  // The last argument marks this buffer as the end of the document, so an element left open counts
  // as an error instead of as input still to come.
  state.doc.well_formed = XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_OK;
  // The error code is read from the parser, so this has to come before XML_ParserFree.
  if (!state.doc.well_formed) state.doc.error = XML_ErrorString(XML_GetErrorCode(parser));
  XML_ParserFree(parser);
  return state.doc;
}

// Counts the letter in the case given: 'V' finds absolute vertical moves and not the relative 'v'.
// In "M0 1H5V0.8H8V0.6" the count is 2 for both 'H' and 'V'.
int count_commands(const std::string& path, char command) {
  return static_cast<int>(std::count(path.begin(), path.end(), command));
}

// The plot data row the columns are bound to.
struct PlotRow {
  double stratum, time, survival, lower, upper;
};

// Sets up a host with three sinks (listing, HTML report, SVG files) and plays the module's part
// through method calls. A test writes plot data first, passes the name it gets back to a graph
// request, and then reads what the sinks made of it.
class GraphOutputTest : public ModuleHostTest {
 protected:
  GraphOutputTest() {
    auto html = std::make_unique<rt::HtmlReportSink>("");
    // The plain pointer is taken before the sink is moved into the output system, which owns it
    // from then on. It lets tests read the report without owning the sink.
    html_ = html.get();
    host_.output().add_sink(std::make_unique<rt::ListingSink>(listing_));
    host_.output().add_sink(std::move(html));
    host_.output().add_sink(std::make_unique<rt::GraphSvgSink>(graphs_.path()));
    HostObject* root = nullptr;
    EXPECT_EQ(host_output_root_request(&root, 0, 0, 0), 0);
    MethodArgument create[] = {literal_argument(kKeyContext, "zym"), literal_argument(kKeyKind, "manager"),
                               object_argument(kKeyResultObject, nullptr)};
    EXPECT_EQ(call_method(root, kMethodCreateObject, create), 0);
    // The call leaves the new object in the kKeyResultObject argument, the third of the list, so
    // this index must follow any change to the order of `create`.
    manager_ = result_object(create[2]);
  }

  void add_column(HostObject* table, const char* name, const char* column_template, double* field,
                  const char* label = nullptr) {
    // The column is given the address of `field`, not a value. The caller changes the variable
    // behind it before each row is emitted, so that variable has to stay in place as long as rows
    // are written.
    MethodArgument column[] = {integer_argument(kKeyColumnKind, kColumnNumeric), literal_argument(kKeyName, name),
                               literal_argument(kKeyTemplate, column_template), address_argument(kKeyFieldAddress, field),
                               literal_argument(kKeyLabel, label != nullptr ? label : name)};
    EXPECT_EQ(call_method(table, kMethodAddColumn, column), 0) << name;
  }

  // Writes the rows of two strata as plot data and returns the instance's
  // data name: stratum 1 with events at 5, 8 and 12, stratum 2 at 3 and 9
  // (each curve starts with the row at time 0).
  std::string write_plot_data() {
    MethodArgument create[] = {literal_argument(kKeyContext, "zym"), literal_argument(kKeyKind, "data"),
                               object_argument(kKeyResultObject, nullptr),
                               literal_argument(kKeyName, "BaseplotPhantom2")};
    EXPECT_EQ(call_method(manager_, kMethodCreateObject, create), 0);
    HostObject* data = result_object(create[2]);
    // The columns are bound to the members of row_, a field of the fixture, and not to a local
    // variable. The names Time, Survival and _Stratum_ matter too: the graph request refers to
    // _Stratum_ by name.
    add_column(data, "_Stratum_", "GenericIndex", &row_.stratum);
    add_column(data, "Time", "GenericTime", &row_.time, "Days on Study");
    add_column(data, "Survival", "GenericCurve", &row_.survival);
    add_column(data, "LowerSurvival", "GenericCurve", &row_.lower);
    add_column(data, "UpperSurvival", "GenericCurve", &row_.upper);
    EXPECT_EQ(call_method(data, kMethodEndColumns, 0, nullptr), 0);
    char name[kInstanceNameBufferSize] = {};
    // The first positional argument goes in as null and comes back holding the opened instance,
    // which the close call below needs. The host writes the data name into `name`, which starts
    // out zeroed and so reads as an empty string if nothing is written.
    MethodArgument open[] = {object_argument(kKeyPositional, nullptr), object_argument(kKeyPositional, data),
                             literal_argument(kKeyTemplate, "Quor.Tolma.BaselinePhantom"),
                             integer_argument(kKeyPlotData, 1), address_argument(kKeyDataObjectName, name, kArgBuffer)};
    EXPECT_EQ(call_method(manager_, kMethodOpenInstance, open), 0);
    // Each stratum opens with a row at time 0 where the survival and both limits are 1. A stratum
    // of n rows therefore has n - 1 steps: four rows give three, and three rows give two.
    const PlotRow rows[] = {{1, 0, 1, 1, 1},         {1, 5, 0.8, 0.6, 0.95},  {1, 8, 0.6, 0.4, 0.8},
                            {1, 12, 0.3, 0.1, 0.55}, {2, 0, 1, 1, 1},         {2, 3, 0.9, 0.7, 0.99},
                            {2, 9, 0.45, 0.2, 0.7}};
    for (const PlotRow& r : rows) {
      // Assigning the whole struct keeps the addresses of its members, so the bound columns see
      // the new values when the row is emitted.
      row_ = r;
      EXPECT_EQ(call_method(data, kMethodEmitRow, 0, nullptr), 0);
    }
    MethodArgument close[] = {object_argument(kKeyPositional, result_object(open[0]))};
    EXPECT_EQ(call_method(manager_, kMethodCloseInstance, close), 0);
    return name;
  }

  // Opens a graph of `template_name` over the named data, as the module
  // does: the dynamics in a block of their own (key 174).
  HostStatus open_graph(const std::string& template_name, const std::string& data_name) {
    char names[1][kInstanceNameBufferSize] = {};
    // Copying at most one byte less than the buffer holds leaves the final zero of the cleared
    // array in place, so the name is terminated even when it has to be cut.
    std::strncpy(names[0], data_name.c_str(), kInstanceNameBufferSize - 1);
    // Names and values alternate, and a value belongs to the name just before it, so a pair must
    // be added or moved as a whole. The transparency of 0.55 is what the survival test meets again
    // as a fill opacity of 1 - 0.55 = 0.45.
    MethodArgument dynamics[] = {literal_argument(kKeyDynamicName, "plotCL"),     integer_argument(kKeyDynamicValue, 1),
                                 literal_argument(kKeyDynamicName, "group"),      literal_argument(kKeyDynamicValue, "_Stratum_"),
                                 literal_argument(kKeyDynamicName, "groupIndex"), literal_argument(kKeyDynamicValue, "_Stratum_"),
                                 literal_argument(kKeyDynamicName, "groupName"),  literal_argument(kKeyDynamicValue, "Stratum"),
                                 literal_argument(kKeyDynamicName, "Transparency"), double_argument(kKeyDynamicValue, 0.55)};
    // The two titles are given as pairs in the outer list, while the other dynamic variables sit
    // in the block, so both ways of passing them are exercised. The label contains angle brackets
    // to show that the report escapes them.
    MethodArgument graph[] = {literal_argument(kKeyName, "SurvivalPlot"),
                              literal_argument(kKeyLabel, "Survival <Curves>"),
                              literal_argument(kKeyTemplate, template_name),
                              block_argument(kKeyGraphData, kArgArray27, 1, names),
                              block_argument(kKeyGraphDynamics, kArgArray28, std::size(dynamics), dynamics),
                              literal_argument(kKeyDynamicName, "title1"),
                              literal_argument(kKeyDynamicValue, "Survival Functions"),
                              literal_argument(kKeyDynamicName, "title4"),
                              literal_argument(kKeyDynamicValue, "With 95% Confidence Limits")};
    return call_method(manager_, kMethodOpenGraph, graph);
  }

  // A graph file as it stands once the sinks have put their files in place
  // (at the end of a step or of the run).
  std::string written_graph(const std::string& name) {
    // The files are looked for after finish(), so the graph must have been opened before this is
    // called.
    host_.output().finish();
    return graphs_.read(name);
  }

  std::ostringstream listing_;
  rt::HtmlReportSink* html_ = nullptr;
  ScratchFolder graphs_;
  HostObject* manager_ = nullptr;
  // The columns added by write_plot_data keep pointing here, so new values are assigned to this
  // row rather than put in another one.
  PlotRow row_{};
};

// Covers the whole path from rows to drawing. The file name is the template name without its
// leading "Quor.Tolma.", and the counts of path commands stand for the shape of the curves, so a
// change of scale or size does not disturb them.
TEST_F(GraphOutputTest, ASurvivalGraphIsOneSvgFileWithAStepPerEventTime) {
  const std::string data = write_plot_data();
  ASSERT_EQ(open_graph("Quor.Tolma.Graphics.Survival", data), 0);

  const ParsedDocument svg = parse_xml(written_graph("Graphics.Survival.svg"));
  ASSERT_TRUE(svg.well_formed) << svg.error;
  const auto curves = svg.with("path", "curve");
  ASSERT_EQ(curves.size(), 2u);
  // Stratum 1 has survival 1, 0.8, 0.6 and 0.3: three drops, each a vertical move reached by a
  // horizontal one, which is why 'H' is expected three times as well.
  EXPECT_EQ(count_commands(curves[0]->attributes.at("d"), 'V'), 3);  // events at 5, 8, 12
  EXPECT_EQ(count_commands(curves[1]->attributes.at("d"), 'V'), 2);  // events at 3, 9
  EXPECT_EQ(count_commands(curves[0]->attributes.at("d"), 'H'), 3);
  const auto bands = svg.with("path", "band");
  ASSERT_EQ(bands.size(), 2u);
  EXPECT_EQ(count_commands(bands[0]->attributes.at("d"), 'Z'), 3);  // one rectangle per interval
  EXPECT_EQ(bands[0]->attributes.at("fill-opacity"), "0.45");

  std::vector<std::string> texts;
  for (const Element* t : svg.with("text")) texts.push_back(t->text);
  // The wanted texts come from several sources: the titles from the dynamic variables, "Days on
  // Study" from the label of the Time column, "Stratum" from groupName. "Survival Probability" is
  // passed by no argument, so the drawing itself supplies it.
  for (const char* wanted : {"Survival Functions", "With 95% Confidence Limits", "Days on Study",
                             "Survival Probability", "Stratum", "1", "2", "0.6", "10"})
    EXPECT_NE(std::find(texts.begin(), texts.end(), wanted), texts.end()) << wanted;

  // The plot data stays out of the listing; the report embeds the drawing.
  EXPECT_EQ(listing_.str().find("BaseplotPhantom2"), std::string::npos) << listing_.str();
  const std::string html = html_->document();
  EXPECT_NE(html.find("<figure class=\"graph\" id=\"Quor.Tolma.Graphics.Survival\""), std::string::npos);
  EXPECT_NE(html.find("<svg xmlns=\"http://www.w3.org/2000/svg\""), std::string::npos);
  EXPECT_NE(html.find("<figcaption>Survival &lt;Curves&gt;</figcaption>"), std::string::npos);
}

// Two ways to have nothing to draw: a template without a drawing, and a known template over a data
// name that no instance has. Both requests still return 0, so the module goes on; the reason shows
// up in the report or the log.
TEST_F(GraphOutputTest, AGraphWithoutADrawingIsDescribedAndWritesNoFile) {
  const std::string data = write_plot_data();
  ASSERT_EQ(open_graph("Quor.Tolma.Graphics.Unknown", data), 0);
  ASSERT_EQ(open_graph("Quor.Tolma.Graphics.Survival", "NoSuchData"), 0);
  EXPECT_TRUE(std::filesystem::is_empty(graphs_.path()));
  EXPECT_NE(html_->document().find("<p>Graph Survival &lt;Curves&gt; (Quor.Tolma.Graphics.Unknown"), std::string::npos);
  ASSERT_FALSE(log_.empty());
  // The last log entry belongs to the second request, so the order of the two open_graph calls
  // matters here.
  EXPECT_NE(log_.back().find("the graph SurvivalPlot (template Quor.Tolma.Graphics.Survival) is not drawn"),
            std::string::npos)
      << log_.back();
}

// The residual plot's data and graph as the test of proportional hazards
// writes them: a row per event with the time, the residual of age and the
// log time; the graph with the smoother's dynamic variables when `smoother`
// names one ("plotLoess" or "plotSpline").
struct ResidualRow {
  double time, residual, log_time;
};

// Adds the residual plot's data and request to the fixture above and keeps its sinks, manager and
// add_column. Its columns are bound to residual_row_, separate from the row_ of the survival data.
class ResidualPlotTest : public GraphOutputTest {
 protected:
  std::string write_residual_data(const std::vector<ResidualRow>& rows) {
    MethodArgument create[] = {literal_argument(kKeyContext, "zym"), literal_argument(kKeyKind, "data"),
                               object_argument(kKeyResultObject, nullptr),
                               literal_argument(kKeyName, "ScaledSchoenfeldResiduals")};
    EXPECT_EQ(call_method(manager_, kMethodCreateObject, create), 0);
    HostObject* data = result_object(create[2]);
    add_column(data, "futime", "genericNum", &residual_row_.time);
    add_column(data, "age", "genericNum", &residual_row_.residual, "Scaled Schoenfeld Residual of age");
    add_column(data, "logTime", "genericNum", &residual_row_.log_time, "Log of futime");
    EXPECT_EQ(call_method(data, kMethodEndColumns, 0, nullptr), 0);
    char name[kInstanceNameBufferSize] = {};
    MethodArgument open[] = {object_argument(kKeyPositional, nullptr), object_argument(kKeyPositional, data),
                             literal_argument(kKeyTemplate, "Quor.Tolma.zphPhantom"),
                             address_argument(kKeyDataObjectName, name, kArgBuffer)};
    EXPECT_EQ(call_method(manager_, kMethodOpenInstance, open), 0);
    for (const ResidualRow& r : rows) {
      residual_row_ = r;
      EXPECT_EQ(call_method(data, kMethodEmitRow, 0, nullptr), 0);
    }
    MethodArgument close[] = {object_argument(kKeyPositional, result_object(open[0]))};
    EXPECT_EQ(call_method(manager_, kMethodCloseInstance, close), 0);
    return name;
  }

  // The number of arguments depends on whether a smoother is asked for, so they are gathered in a
  // vector and the count is passed explicitly. With a null smoother title2 is not used; with a
  // smoother it must be a real string.
  HostStatus open_residual_graph(const std::string& data, const char* smoother, const char* title2) {
    std::vector<MethodArgument> graph = {literal_argument(kKeyName, "zphPlot"),
                                         literal_argument(kKeyLabel, "zph Diagnostic Plot"),
                                         literal_argument(kKeyTemplate, "Quor.Tolma.Graphics.zphPlot"),
                                         block_argument(kKeyGraphData, kArgArray27, 1, data.c_str()),
                                         literal_argument(kKeyDynamicName, "yVar"),
                                         literal_argument(kKeyDynamicValue, "age"),
                                         literal_argument(kKeyDynamicName, "xVar"),
                                         literal_argument(kKeyDynamicValue, "logTime")};
    if (smoother != nullptr) {
      graph.push_back(literal_argument(kKeyDynamicName, smoother));
      graph.push_back(integer_argument(kKeyDynamicValue, 1));
      graph.push_back(literal_argument(kKeyDynamicName, "title2"));
      graph.push_back(literal_argument(kKeyDynamicValue, title2));
    }
    graph.push_back(literal_argument(kKeyDynamicName, "alpha"));
    // expect_smoother_drawn computes its expected curve with the same 0.05, so the two values have
    // to change together.
    graph.push_back(double_argument(kKeyDynamicValue, 0.05));
    return invoke_method(manager_, nullptr, kMethodOpenGraph, static_cast<int32_t>(graph.size()), graph.data());
  }

  std::vector<std::string> texts_of(const ParsedDocument& svg) {
    std::vector<std::string> texts;
    for (const Element* t : svg.with("text")) texts.push_back(t->text);
    return texts;
  }

  void expect_smoother_drawn(const char* smoother, rt::ScatterSmoother kind, const char* title, const char* name);

  ResidualRow residual_row_{};
};

// Without FIT= (FIT=NONE): one marker per row with both values at the
// columns that "xVar" and "yVar" name, placed on axes that span the data
// (negative values too), and no curve.
TEST_F(ResidualPlotTest, AResidualPlotHasOneMarkerPerEventAtItsValues) {
  // One of the six rows gets a missing residual while its log time is present, which leaves five
  // points that can be placed.
  const double missing = make_missing_value(kMissingOrdinary);
  const std::vector<ResidualRow> rows = {{59, 0.27, 4.08},     {115, -0.32, 4.74}, {156, 0.16, 5.05},
                                         {268, missing, 5.59}, {329, 0.40, 5.80},  {638, -0.06, 6.46}};
  ASSERT_EQ(open_residual_graph(write_residual_data(rows), nullptr, nullptr), 0);

  const ParsedDocument svg = parse_xml(written_graph("Graphics.zphPlot.svg"));
  ASSERT_TRUE(svg.well_formed) << svg.error;
  EXPECT_TRUE(svg.with("path", "curve").empty());
  EXPECT_TRUE(svg.with("path", "band").empty());
  const auto markers = svg.with("circle", "marker");
  ASSERT_EQ(markers.size(), 5u);  // the row without a residual has no marker
  // Pixel positions are an increasing affine map of x and a decreasing one
  // of y: each marker's place between the first two matches its values
  // (positions are written to 0.01 pixel).
  std::vector<ResidualRow> shown;
  // Keeps the rows in their order, so shown[k] is the row of marker k.
  for (const ResidualRow& r : rows)
    if (!is_missing(r.residual)) shown.push_back(r);
  const auto at = [&](size_t k, const char* a) { return std::stod(markers[k]->attributes.at(a)); };
  // The first two shown rows must differ in both values, or these divisions fail. Here the log
  // times differ by 4.74 - 4.08 = 0.66 and the residuals by -0.32 - 0.27 = -0.59.
  const double x_scale = (at(1, "cx") - at(0, "cx")) / (shown[1].log_time - shown[0].log_time);
  const double y_scale = (at(1, "cy") - at(0, "cy")) / (shown[1].residual - shown[0].residual);
  EXPECT_GT(x_scale, 0);
  // Pixel rows in SVG count downwards, so a larger residual has a smaller cy and the scale is
  // negative.
  EXPECT_LT(y_scale, 0);
  // The first two markers fit by construction, since the map was taken from them; the remaining
  // three are the real test.
  for (size_t k = 0; k < shown.size(); ++k) {
    EXPECT_NEAR(at(k, "cx"), at(0, "cx") + x_scale * (shown[k].log_time - shown[0].log_time), 0.02) << k;
    EXPECT_NEAR(at(k, "cy"), at(0, "cy") + y_scale * (shown[k].residual - shown[0].residual), 0.02) << k;
  }
  const std::vector<std::string> texts = texts_of(svg);
  for (const char* wanted : {"Scaled Schoenfeld Residuals of age against Log of futime", "Log of futime",
                             "Scaled Schoenfeld Residual of age", "-0.2"})
    EXPECT_NE(std::find(texts.begin(), texts.end(), wanted), texts.end()) << wanted;
}

// FIT=LOESS and FIT=SPLINE: the curve of output/scatter_smoothers.h over
// the markers, through its 101 points, with its band under it, the
// subtitle of "title2" and a legend of the two.
void ResidualPlotTest::expect_smoother_drawn(const char* smoother, rt::ScatterSmoother kind, const char* title,
                                             const char* name) {
  std::vector<ResidualRow> rows;
  for (int k = 0; k < 12; ++k) {
    // The log times run from 4 to 6.75 in steps of 0.25, and the time is their exponential, so
    // both columns agree. The added term follows a fixed pattern between -0.2 and 0.2 (k = 0 gives
    // -0.2, k = 1 gives 0), which keeps the points off a smooth line without random numbers.
    const double t = 4 + 0.25 * k;
    rows.push_back({std::exp(t), std::sin(2 * t) + 0.1 * ((k * 7) % 5 - 2), t});
  }
  std::vector<double> x, y;
  for (const ResidualRow& r : rows) {
    x.push_back(r.log_time);
    y.push_back(r.residual);
  }
  ASSERT_EQ(open_residual_graph(write_residual_data(rows), smoother, title), 0);
  const ParsedDocument svg = parse_xml(written_graph("Graphics.zphPlot.svg"));
  ASSERT_TRUE(svg.well_formed) << svg.error;
  const auto markers = svg.with("circle", "marker");
  const auto curves = svg.with("path", "curve");
  const auto bands = svg.with("path", "band");
  ASSERT_EQ(markers.size(), rows.size());
  ASSERT_EQ(curves.size(), 1u);
  ASSERT_EQ(bands.size(), 1u);
  const std::string d = curves[0]->attributes.at("d");
  EXPECT_EQ(count_commands(d, 'M'), 1);
  // A curve through 101 points is one move and 100 lines, and the band closes one piece for each
  // of the 100 intervals between them.
  EXPECT_EQ(count_commands(d, 'L'), 100);
  EXPECT_EQ(count_commands(bands[0]->attributes.at("d"), 'Z'), 100);

  // The curve's points and the band's first corners, mapped as the
  // markers are (the scales taken between the markers farthest apart).
  const auto at = [&](size_t k, const char* a) { return std::stod(markers[k]->attributes.at(a)); };
  // Positions are rounded when written, and a scale taken over a long distance suffers less from
  // that than one over a short distance. For x the first and last rows serve, because the log
  // times ascend.
  const size_t low = static_cast<size_t>(std::min_element(y.begin(), y.end()) - y.begin());
  const size_t high = static_cast<size_t>(std::max_element(y.begin(), y.end()) - y.begin());
  const size_t last = x.size() - 1;
  const double x_scale = (at(last, "cx") - at(0, "cx")) / (x[last] - x[0]);
  const double y_scale = (at(high, "cy") - at(low, "cy")) / (y[high] - y[low]);
  const auto px = [&](double v) { return at(0, "cx") + x_scale * (v - x[0]); };
  const auto py = [&](double v) { return at(low, "cy") + y_scale * (v - y[low]); };
  std::string why;
  // The expected curve comes from the smoother itself, with the level and number of points the
  // drawing uses. The test therefore checks that the curve is placed correctly, not that the
  // smoothing is right.
  const auto curve = rt::smooth_scatter(kind, x, y, 0.05, 101, &why);
  ASSERT_TRUE(curve) << why;
  std::istringstream path(d);
  for (size_t k = 0; k < curve->x.size(); ++k) {
    char command = 0;
    double cx = 0, cy = 0;
    // Reads one command letter and its two coordinates. This works because the path holds only M
    // and L, as the counts above have established.
    path >> command >> cx >> cy;
    EXPECT_NEAR(cx, px(curve->x[k]), 0.02) << k;
    EXPECT_NEAR(cy, py(curve->fit[k]), 0.02) << k;
  }
  std::istringstream band(bands[0]->attributes.at("d"));
  char command = 0;
  double bx = 0, by = 0;
  band >> command >> bx >> by;
  EXPECT_NEAR(by, py(curve->upper[0]), 0.02);
  // Reads two corners and keeps the second. The band's first piece starts at the upper limit of
  // point 0, and its third corner is the lower limit of point 1.
  band >> command >> bx >> by >> command >> bx >> by;
  EXPECT_NEAR(by, py(curve->lower[1]), 0.02);
  EXPECT_GT(curve->upper[0], curve->lower[0]);

  const std::vector<std::string> texts = texts_of(svg);
  for (const char* wanted : {title, "Residuals", name})
    EXPECT_NE(std::find(texts.begin(), texts.end(), wanted), texts.end()) << wanted;
}

TEST_F(ResidualPlotTest, TheLoessCurveIsDrawnWithItsBand) {
  // The title is handed to the module as title2 and expected back as text, while "Loess Smooth" is
  // not passed in the request, so the legend entry has to come from the drawing. The dynamic name
  // and the enumerator must name the same smoother.
  expect_smoother_drawn("plotLoess", rt::ScatterSmoother::kLoess, "With Loess Smooth and 95% Confidence Band",
                        "Loess Smooth");
}

TEST_F(ResidualPlotTest, TheSplineCurveIsDrawnWithItsBand) {
  expect_smoother_drawn("plotSpline", rt::ScatterSmoother::kSpline, "With Spline Smooth and 95% Confidence Band",
                        "Spline Smooth");
}

// Residuals that cannot carry the smoother (three points for a spline of
// three knots) are drawn without it, and a note says why.
TEST_F(ResidualPlotTest, ASmootherThePointsCannotCarryIsNoted) {
  const std::vector<ResidualRow> rows = {{59, 0.27, 4.08}, {115, -0.32, 4.74}, {156, 0.16, 5.05}};
  ASSERT_EQ(open_residual_graph(write_residual_data(rows), "plotSpline", "With Spline Smooth and 95% Confidence Band"),
            0);
  const ParsedDocument svg = parse_xml(written_graph("Graphics.zphPlot.svg"));
  ASSERT_TRUE(svg.well_formed) << svg.error;
  EXPECT_EQ(svg.with("circle", "marker").size(), 3u);
  EXPECT_TRUE(svg.with("path", "curve").empty());
  const std::vector<std::string> texts = texts_of(svg);
  // The subtitle speaks of a smooth and its band, so it is left out together with the curve
  // although the request carried it.
  EXPECT_EQ(std::find(texts.begin(), texts.end(), "With Spline Smooth and 95% Confidence Band"), texts.end());
  ASSERT_FALSE(log_.empty());
  EXPECT_NE(log_.back().find("the smooth curve of the graph zphPlot is not drawn: there are no more residuals than the "
                             "spline has parameters"),
            std::string::npos)
      << log_.back();
}

TEST_F(GraphOutputTest, TheGraphicsQueryAnswersWhetherGraphsAreDrawn) {
  for (bool on : {false, true}) {
    host_.output().set_graphics_enabled(on);
    // The flag starts as 7, neither of the two answers, so a call that left it untouched could not
    // pass for one that answered.
    MethodArgument query[] = {flag_argument(kKeyGraphicsEnabled, 7)};
    ASSERT_EQ(call_method(manager_, kMethodManagerRequest439, query), 0);
    EXPECT_EQ(query[0].value.flag.flag, on ? 1 : 0);
  }
  // The same key with an integer argument instead of a flag is refused, so the kind of the
  // argument counts and not just its key.
  MethodArgument not_a_flag[] = {integer_argument(kKeyGraphicsEnabled, 0)};
  EXPECT_EQ(call_method(manager_, kMethodManagerRequest439, not_a_flag), rt::kStatusMethodRefused);
}

TEST(GraphFileNames, StayInsideTheirFolderAndNeverClash) {
  // One set serves all the cases and remembers the stems handed out, so the cases depend on their
  // order: the second one gets "_2" because the first has taken the plain stem.
  std::set<std::string> used;
  const struct {
    const char* template_name;
    int64_t by_group;
    const char* stem;
  } cases[] = {
      {"Quor.Tolma.Graphics.Survival", 1, "Graphics.Survival"},
      {"Quor.Tolma.Graphics.Survival", 1, "Graphics.Survival_2"},  // a second graph of the group
      {"Quor.Tolma.Graphics.Survival", 3, "Graphics.Survival_3"},
      {"Quor.Tolma.../../etc/passwd", 1, "_._.._etc_passwd"},
      {"Other/../x.y", 1, "y"},
      {"", 1, "Graph"},
  };
  // In the path-like name the slashes and the leading dot become underscores while later dots
  // stay, so no separator is left to lead out of the folder. An empty template name falls back to
  // the given "Graph".
  for (const auto& c : cases) EXPECT_EQ(rt::unique_file_stem(c.template_name, "Graph", c.by_group, &used), c.stem);
}

TEST(AxisTicks, StepsOfOneTwoOrFiveTimesAPowerOfTen) {
  // The expected steps of 0.2, 200 and 2 are the next of 1, 2 or 5 times a power of ten above a
  // sixth of the range: 0.167, 170.3 and 1.72. The values are compared exactly, and
  // 0.6000000000000001 is what three times 0.2 gives in double precision.
  EXPECT_EQ(rt::axis_ticks(0, 1, 6), (std::vector<double>{0, 0.2, 0.4, 0.6000000000000001, 0.8, 1}));
  EXPECT_EQ(rt::axis_ticks(0, 1022, 6), (std::vector<double>{0, 200, 400, 600, 800, 1000}));
  // Ticks are multiples of the step inside the range, not counted from its lower end: -3 gives a
  // first tick of -2, and 7.3 a last one of 6.
  EXPECT_EQ(rt::axis_ticks(-3, 7.3, 6), (std::vector<double>{-2, 0, 2, 4, 6}));
  // A range without width has no step to choose, and the answer is an empty list.
  EXPECT_TRUE(rt::axis_ticks(1, 1, 6).empty());
}

}  // namespace
