// The diagnostic plots of the posterior draws. PLOTS= asks for kinds
// (TRACE, AUTOCORR, DENSITY) and a layout: UNPACK (bit 1) gives one graph
// per parameter and kind, and with GROUPBY=TYPE (bit 2) one group per kind;
// otherwise several parameters share a panel graph, one panel kind per
// requested kind under GROUPBY=TYPE, else one panel of the requested kinds
// together (with all three kinds, one graph per parameter showing all
// three). Every graph reads the plot data's column "Y<i>" of parameter i,
// labelled by its name; parameters whose mask character is '0' are not
// drawn, but the panel layout follows the count of all parameters.
//
// Each graph is one open-graph call on the output manager: its name, entry
// label, description and template, the plot data's name, its own dynamic
// variables, and a block of further ones shared by every graph of the call
// (the lag of the autocorrelations, the smoother and fringe switches, the
// height of a one-row panel, smaller fonts for the density panels).
#include "bayes/report/diagnostic_plots.h"

#include <cstdio>
#include <cstring>

#include "bayes/report/report_messages.h"
#include "frontend/ground/bayes_settings.h"
#include "frontend/ground/output_group.h"
#include "frontend/ground/table_definition.h"
#include "host/host_entries.h"
#include "host/host_objects.h"
#include "host/message_catalogues.h"
#include "host/method_arguments.h"
#include "host/status_check.h"

namespace {

enum PlotKind : int32_t { kTrace = 0, kAutocorr = 1, kDensity = 2, kKindCount = 3 };

// The height of a panel graph of one row.
constexpr int32_t kOneRowHeight = 360;
// Dynamic variables of one graph: at most six slots of two, and five more.
constexpr int32_t kMostEntries = 2 * (2 * 6 + 5);
constexpr int32_t kTextSize = 64;
// The names of a panel's slots (an entry keeps the address of its name
// until the graph is opened).
constexpr const char* kSlotColumns[6] = {"_YVAR1", "_YVAR2", "_YVAR3", "_YVAR4", "_YVAR5", "_YVAR6"};
constexpr const char* kSlotLabels[6] = {"_YLABEL1", "_YLABEL2", "_YLABEL3", "_YLABEL4", "_YLABEL5", "_YLABEL6"};

struct KindGraph {
  const char* name;
  int32_t entry_label;    // catalogue 0, with two kinds or more
  int32_t description;    // catalogue 405, with the parameter's name
  const char* graph_template;
};
constexpr KindGraph kKindGraphs[kKindCount] = {
    {"TracePlot", kLabelTraceEntry, kMessageTraceDescription, "Quor.Tolma.Graphics.Trace"},
    {"AutocorrPlot", kLabelTraceEntry + 1, kMessageTraceDescription + 1, "Quor.Tolma.Graphics.Autocorr"},
    {"DensityPlot", kLabelTraceEntry + 2, kMessageTraceDescription + 2, "Quor.Tolma.Graphics.Density"},
};

class Dynamics {
 public:
  void text(const char* name, TextObject* value) {
    if (count_ + 2 > kMostEntries) return;
    entries_[count_++] = text_argument(kKeyDynamicName, name);
    entries_[count_++] = text_object_argument(kKeyDynamicValue, value);
  }
  void integer(const char* name, int32_t value) {
    if (count_ + 2 > kMostEntries) return;
    entries_[count_++] = text_argument(kKeyDynamicName, name);
    entries_[count_++] = integer_argument(kKeyDynamicValue, value);
  }
  const MethodArgument* entries() const { return entries_; }
  int32_t count() const { return count_; }

 private:
  MethodArgument entries_[kMostEntries];
  int32_t count_ = 0;
};

TextObject* literal(const char* text) { return host_text_from_literal(text, static_cast<int32_t>(std::strlen(text))); }

class Plotter {
 public:
  Plotter(StepSettings* settings, OutputSetup* output, const PosteriorSampleSource& source, const char* data_name)
      : output_(output), source_(source), bits_(settings->bayes->plot_bits), max_lag_(settings->bayes->max_plot_lag) {
    std::snprintf(data_name_, sizeof data_name_, "%s", data_name);
  }

  void single_plots(bool trace, bool autocorr, bool density);
  void combined_panels();
  void panels(PanelKind kind);

 private:
  bool drawn(int32_t j) const { return source_.mask == nullptr || source_.mask[j] != '0'; }
  bool bit(int32_t b) const { return (bits_ & b) != 0; }
  TextObject* column_text(int32_t j) const {
    char name[kTextSize];
    std::snprintf(name, sizeof name, "Y%d", j);
    return literal(name);
  }
  TextObject* label_text(int32_t j) const {
    return host_text_from_literal(source_.names[j].text, source_.names[j].length);
  }
  TextObject* described(int32_t message, int32_t j) const {
    return host_text_from_message(kCatalogueProcedure, message, source_.names[j].length, source_.names[j].text);
  }
  void open_graph(const char* name, TextObject* entry_label, TextObject* description, const char* graph_template,
                  const Dynamics& own, const Dynamics& shared);

  OutputSetup* output_;
  const PosteriorSampleSource& source_;
  int32_t bits_;
  int32_t max_lag_;
  char data_name_[kInstanceNameBufferSize] = {};
};

void Plotter::open_graph(const char* name, TextObject* entry_label, TextObject* description,
                         const char* graph_template, const Dynamics& own, const Dynamics& shared) {
  MethodArgument a[6 + kMostEntries];
  int32_t n = 0;
  a[n++] = text_argument(kKeyName, name);
  a[n++] = text_object_argument(kKeyTitle, entry_label);
  a[n++] = text_object_argument(kKeyLabel, description);
  a[n++] = text_argument(kKeyTemplate, graph_template);
  a[n++] = block_argument(kKeyGraphData, kArgArray27, 1, data_name_);
  for (int32_t k = 0; k < own.count(); ++k) a[n++] = own.entries()[k];
  a[n++] = block_argument(kKeyGraphDynamics, kArgArray28, shared.count(), shared.entries());
  check_host_call(invoke_method(output_->output_manager, nullptr, kMethodOpenGraph, n, a));
}

// One graph per parameter and requested kind, in a group named by the
// kinds; with two kinds or more each parameter's graphs form a group.
void Plotter::single_plots(bool trace, bool autocorr, bool density) {
  const bool wanted[kKindCount] = {trace, autocorr, density};
  Dynamics shared;
  if (density && bit(kBayesPlotFringe)) shared.integer("plotFringe", 1);
  if (autocorr) shared.integer("MaxLags", max_lag_);
  if (trace && bit(kBayesPlotSmooth)) shared.text("X_for_Smooth", literal("Iteration"));
  const int32_t kinds = trace + autocorr + density;
  // Groups of the kind combinations, indexed by the bits T=1, A=2, D=4.
  static const struct {
    const char* name;
    int32_t label;
  } kGroups[8] = {{"", 0},
                  {"TracePlot", kLabelTADGroup + 4},
                  {"AutocorrPlot", kLabelTADGroup + 5},
                  {"TAPlot", kLabelTADGroup + 1},
                  {"DensityPlot", kLabelTADGroup + 6},
                  {"TDPlot", kLabelTADGroup + 2},
                  {"ADPlot", kLabelTADGroup + 3},
                  {"TADPlot", kLabelTADGroup}};
  const auto& group_of = kGroups[(trace ? 1 : 0) | (autocorr ? 2 : 0) | (density ? 4 : 0)];
  HostObject* group = open_output_group(output_, group_of.name, catalogue_label(group_of.label));
  for (int32_t j = 0; j < source_.parameter_count; ++j) {
    if (!drawn(j)) continue;
    TextObject* label = label_text(j);
    HostObject* parameter_group = nullptr;
    if (kinds >= 2) {
      MethodArgument open[] = {object_result_argument(kKeyResultObject), text_object_argument(kKeyName, label),
                               text_object_argument(kKeyLabel, label)};
      check_host_call(invoke_method(output_->output_manager, nullptr, kMethodCreateChild, 3, open));
      parameter_group = static_cast<HostObject*>(open[0].value.pointer);
    }
    for (int32_t k = 0; k < kKindCount; ++k) {
      if (!wanted[k]) continue;
      const KindGraph& g = kKindGraphs[k];
      Dynamics own;
      own.text("_YVAR", column_text(j));
      own.text("_YLABEL", label);
      open_graph(g.name, kinds >= 2 ? catalogue_label(g.entry_label) : label, described(g.description, j),
                 g.graph_template, own, shared);
    }
    if (parameter_group != nullptr) check_host_call(complete_host_object(parameter_group));
  }
  check_host_call(complete_host_object(group));
}

// One graph per parameter with its trace, autocorrelations and density.
void Plotter::combined_panels() {
  Dynamics shared;
  shared.integer("MaxLags", max_lag_);
  if (bit(kBayesPlotSmooth)) shared.text("X_for_Smooth", literal("Iteration"));
  if (bit(kBayesPlotFringe)) shared.integer("plotFringe", 1);
  HostObject* group = open_output_group(output_, "TADPanel", catalogue_label(kLabelTADGroup));
  for (int32_t j = 0; j < source_.parameter_count; ++j) {
    if (!drawn(j)) continue;
    Dynamics own;
    own.text("_YVAR", column_text(j));
    own.text("_YLABEL", label_text(j));
    open_graph("TADPanel", label_text(j), described(kMessageTADPanelDescription, j),
               "Quor.Tolma.Graphics.TraceAutocorrDensity", own, shared);
  }
  check_host_call(complete_host_object(group));
}

struct PanelMember {
  const char* name;
  int32_t group_label;        // catalogue 0
  const char* panel_template;
  const char* single_template;  // n = 1, for the one-kind panels
  int32_t description;        // catalogue 405, with the panel number
  int32_t plots_per_slot;     // "_NPLOTS" counts the graphs of a slot
  int32_t slots;              // the slots a graph names (three or six)
  bool counts_last;           // "_NROWS", "_NCOLS", "_NPLOTS" after the slots
};

constexpr PanelMember kPanelMembers[kPanelKindCount] = {
    {"TracePanel", kLabelTADGroup + 4, "Quor.Tolma.Graphics.TracePanel", "Quor.Tolma.Graphics.Trace",
     kMessageTracePanelsDescription + 3, 1, 3, false},
    {"AutoCorrPanel", kLabelTADGroup + 5, "Quor.Tolma.Graphics.AutoCorrPanel", "Quor.Tolma.Graphics.AutoCorr",
     kMessageTracePanelsDescription + 4, 1, 6, true},
    {"DensityPanel", kLabelTADGroup + 6, "Quor.Tolma.Graphics.DensityPanel", "Quor.Tolma.Graphics.Density",
     kMessageTracePanelsDescription + 5, 1, 6, false},
    {"TAPanel", kLabelTADGroup + 1, "Quor.Tolma.Graphics.TraceAutocorr", nullptr, kMessageTracePanelsDescription,
     1, 3, false},
    {"TDPanel", kLabelTADGroup + 2, "Quor.Tolma.Graphics.TraceDensity", nullptr,
     kMessageTracePanelsDescription + 1, 2, 3, false},
    {"ADPanel", kLabelTADGroup + 3, "Quor.Tolma.Graphics.AutocorrDensity", nullptr,
     kMessageTracePanelsDescription + 2, 2, 3, false},
};

Dynamics panel_shared(PanelKind kind, int32_t n, int32_t bits, int32_t max_lag) {
  const bool smooth = (bits & kBayesPlotSmooth) != 0, fringe = (bits & kBayesPlotFringe) != 0;
  Dynamics d;
  switch (kind) {
    case kPanelTrace:
      if (smooth) d.text("X_for_Smooth", literal("Iteration"));
      break;
    case kPanelAutocorr:
      d.integer("MaxLags", max_lag);
      if (n == 2) d.integer("HeightVal", kOneRowHeight);
      break;
    case kPanelDensity:
      d.integer("_SHRINKFONTS", 1);
      if (fringe) d.integer("plotFringe", 1);
      if (n <= 2) d.integer("HeightVal", kOneRowHeight);
      break;
    case kPanelTraceAutocorr:
      d.integer("MaxLags", max_lag);
      if (n == 1) d.integer("HeightVal", kOneRowHeight);
      if (smooth) d.text("X_for_Smooth", literal("Iteration"));
      break;
    case kPanelTraceDensity:
      if (fringe) d.integer("plotFringe", 1);
      if (smooth) d.text("X_for_Smooth", literal("Iteration"));
      if (n == 1) d.integer("HeightVal", kOneRowHeight);
      break;
    case kPanelAutocorrDensity:
      if (fringe) d.integer("plotFringe", 1);
      d.integer("MaxLags", max_lag);
      d.integer("_SHRINKFONTS", 1);
      if (n == 1) d.integer("HeightVal", kOneRowHeight);
      break;
    case kPanelKindCount:
      break;
  }
  return d;
}

// Several parameters to a graph: the slots are filled in parameter order
// and a graph is drawn when they are full or the parameters run out.
void Plotter::panels(PanelKind kind) {
  const PanelMember& m = kPanelMembers[kind];
  const int32_t n = source_.parameter_count;
  const PanelLayout layout = panel_layout(kind, n);
  const bool single = n == 1 && m.single_template != nullptr;
  const Dynamics shared = panel_shared(kind, n, bits_, max_lag_);
  HostObject* group = open_output_group(output_, m.name, catalogue_label(m.group_label));
  int32_t slots[6] = {};
  int32_t filled = 0, panel = 0;
  const auto draw = [&] {
    ++panel;
    Dynamics own;
    const auto counts = [&] {
      own.integer("_NROWS", layout.rows);
      own.integer("_NCOLS", layout.columns);
      own.integer("_NPLOTS", m.plots_per_slot * filled);
    };
    if (!m.counts_last) counts();
    // One parameter alone is drawn by the single-plot template, whose
    // variables carry no slot number.
    for (int32_t s = 0; s < filled; ++s) own.text(single ? "_YVAR" : kSlotColumns[s], column_text(slots[s]));
    for (int32_t s = 0; s < filled; ++s) own.text(single ? "_YLABEL" : kSlotLabels[s], label_text(slots[s]));
    if (m.counts_last) counts();
    open_graph(m.name, host_text_from_message(kCatalogueProcedure, kMessagePanelNumber, panel),
               host_text_from_message(kCatalogueProcedure, m.description, panel),
               single ? m.single_template : m.panel_template, own, shared);
    filled = 0;
  };
  for (int32_t j = 0; j < n; ++j) {
    if (!drawn(j)) continue;
    slots[filled++] = j;
    if (filled == layout.capacity) draw();
  }
  if (filled > 0) draw();
  check_host_call(complete_host_object(group));
}

}  // namespace

PanelLayout panel_layout(PanelKind kind, int32_t n) {
  const int32_t trace_rows = n == 1 ? 1 : n == 2 || n == 4 ? 2 : 3;
  const int32_t grid_rows = n <= 2 ? 1 : n == 3 || n == 4 || n == 7 || n == 8 ? 2 : 3;
  switch (kind) {
    case kPanelAutocorr: {
      const int32_t columns = n == 1 ? 1 : 2;
      return {grid_rows, columns, grid_rows * columns};
    }
    case kPanelDensity: return {grid_rows, 2, 2 * grid_rows};
    case kPanelTraceDensity:
    case kPanelAutocorrDensity: return {trace_rows, 2, trace_rows};
    default: return {trace_rows, 1, trace_rows};
  }
}

void draw_diagnostic_plots(ProcedureState* state, const PosteriorSampleSource& source, const char* data_name) {
  const int32_t bits = state->settings.bayes->plot_bits;
  const bool t = (bits & kBayesPlotTrace) != 0, a = (bits & kBayesPlotAutocorrelation) != 0,
             d = (bits & kBayesPlotDensity) != 0;
  const int32_t kinds = t + a + d;
  if (kinds == 0) return;
  const bool single = (bits & kBayesPlotUnpack) != 0, by_kind = (bits & kBayesPlotGroupByType) != 0;
  Plotter plotter(&state->settings, &state->output, source, data_name);
  if (single && (by_kind || kinds == 1)) {
    if (t) plotter.single_plots(true, false, false);
    if (a) plotter.single_plots(false, true, false);
    if (d) plotter.single_plots(false, false, true);
  } else if (single) {
    plotter.single_plots(t, a, d);
  } else if (by_kind || kinds == 1) {
    if (t) plotter.panels(kPanelTrace);
    if (a) plotter.panels(kPanelAutocorr);
    if (d) plotter.panels(kPanelDensity);
  } else if (kinds == 3) {
    plotter.combined_panels();
  } else {
    plotter.panels(t && a ? kPanelTraceAutocorr : t ? kPanelTraceDensity : kPanelAutocorrDensity);
  }
}
