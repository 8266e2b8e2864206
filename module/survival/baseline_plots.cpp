#include "survival/baseline_plots.h"

#include "dataprep/stratum_passes.h"
#include "frontend/ground/statement_requests.h"
#include "host/host_entries.h"
#include "host/host_objects.h"
#include "host/message_catalogues.h"
#include "host/method_arguments.h"
#include "host/status_check.h"

namespace {

// Which limits the curves carry: confidence (or equal-tail credible)
// limits, HPD limits, or both.
enum LimitsKind : int32_t { kNoLimits = 0, kPointwise = 1, kHpd = 2, kBothLimits = 3 };

// What a graph's label names.
enum LabelCase : int32_t { kPlain = 0, kStratum = 1, kCovariateSet = 2 };

// One graph of the family: the curve bit, its name, texts and labels.
struct BaselineGraph {
  int32_t request_bit;
  const char* name;
  int32_t description;            // catalogue 0, key 310
  const char* graph_template;
  int32_t title_one_curve;        // catalogue 0
  int32_t title_more_curves;
  // Catalogue-405 labels by limits kind and case; 0 where none exists. The
  // second row of each pair is used under BAYES.
  int32_t labels[4][3];
  int32_t bayes_labels[3];        // limits kind 1 under BAYES
  bool limits_text_by_kind;       // the limits text follows the kind (else the pointwise text when any)
};

constexpr BaselineGraph kGraphs[] = {
    {kPlotSurvival, "SurvivalPlot", 637, "Quor.Tolma.Graphics.Survival", 691, 696,
     {{641, 642, 643}, {644, 645, 646}, {650, 651, 652}, {653, 654, 655}}, {647, 648, 649}, true},
    {kPlotCumulativeHazard, "CumHazPlot", 638, "Quor.Tolma.Graphics.CumHaz", 701, 702,
     {{656, 657, 658}, {659, 660, 661}, {665, 666, 667}, {668, 669, 670}}, {662, 663, 664}, true},
    {kPlotMeanFunction, "MCFPlot", 639, "Quor.Tolma.Graphics.MCF", 703, 704,
     {{671, 672, 673}, {674, 675, 676}, {0, 0, 0}, {0, 0, 0}}, {674, 675, 676}, false},
    {kPlotCumulativeIncidence, "CIFPlot", 640, "Quor.Tolma.Graphics.CIF", 819, 820,
     {{821, 822, 823}, {824, 825, 826}, {0, 0, 0}, {0, 0, 0}}, {824, 825, 826}, false},
};

// The limits text (catalogue 405, argument the confidence level): with a
// second title, without one; by limits kind, the pointwise kind under BAYES
// in its own row.
constexpr int32_t kLimitsTextWithTitle[] = {0, 692, 694, 695};
constexpr int32_t kLimitsTextAlone[] = {0, 697, 699, 700};
constexpr int32_t kBayesLimitsTextWithTitle = 693;
constexpr int32_t kBayesLimitsTextAlone = 698;

// The one survival label of a per-stratum graph over covariate sets.
constexpr int32_t kPlainSurvivalLabel = 641;

// Dynamics: at most 14 name-value pairs.
constexpr int kMaxDynamicEntries = 28;

int32_t limits_kind(int32_t request) {
  const bool pointwise = (request & kPlotPointwiseLimits) != 0, hpd = (request & kPlotHpdLimits) != 0;
  return pointwise && hpd ? kBothLimits : pointwise ? kPointwise : hpd ? kHpd : kNoLimits;
}

class DynamicList {
 public:
  void add(const char* name, MethodArgument value) {
    entries_[count_++] = text_argument(kKeyDynamicName, name);
    entries_[count_++] = value;
  }
  const MethodArgument* entries() const { return entries_; }
  int32_t count() const { return count_; }

 private:
  MethodArgument entries_[kMaxDynamicEntries];
  int32_t count_ = 0;
};

void add_group_dynamics(DynamicList* list, TextObject* group, const char* index, TextObject* name) {
  list->add("group", text_object_argument(kKeyDynamicValue, group));
  list->add("groupIndex", text_argument(kKeyDynamicValue, index));
  if (name != nullptr) list->add("groupName", text_object_argument(kKeyDynamicValue, name));
}

// Which member of the family draws: the covariate-set curves, or the
// direct-adjusted curves with their own titles and curve columns.
enum PlotMember : int32_t { kCovariateSetCurves = 0, kDirectAdjustedCurves = 1 };

// The direct-adjusted survival graph's "title1" (catalogue 0): one curve,
// more.
constexpr int32_t kDiradjTitleOneCurve = 786;
constexpr int32_t kDiradjTitleMoreCurves = 787;

// The column that tells the curves of a graph apart. Covariate-set curves:
// the stratum in a graph per covariate set, the covariate set in a graph
// per stratum. Direct-adjusted curves: the stratum in the graphs of one BY
// group or GROUP= level (layout 3), the GROUP= level in a graph per stratum
// (layout 2); a graph per curve has none.
void add_curve_dynamics(StepSettings* settings, OutputSetup* output, PlotMember member, int32_t layout,
                        DynamicList* list) {
  if (member == kDirectAdjustedCurves) {
    if (layout == kLayoutPerGroup && settings->strata_var_count > 0)
      add_group_dynamics(list, output->stratum_column_name, "_Stratum_", output->covset_id_label);
    if (layout == kLayoutPerStratum && settings->diradj_request->grouped)
      add_group_dynamics(list, output->covset_id_name, "_Group_", output->covset_id_label);
    return;
  }
  if (layout == kLayoutPerCovariateSet && settings->strata_var_count > 0 && output->stratum_column_name != nullptr)
    add_group_dynamics(list, output->stratum_column_name, "_Stratum_", output->stratum_column_name);
  if ((layout == kLayoutPerStratum || layout == kLayoutPerGroup) && settings->baseline_covariates != nullptr &&
      output->covset_id_name != nullptr)
    add_group_dynamics(list, output->covset_id_name, "_Vector_", output->covset_id_label);
}

void build_dynamics(StepSettings* settings, OutputSetup* output, PlotMember member, int32_t layout, int32_t curve_count,
                    int32_t kind, TextObject* second_title, TextObject* third_title, DynamicList* list) {
  if (kind != kNoLimits)
    // The more curves share a graph, the fainter each band.
    list->add("Transparency", double_argument(kKeyDynamicValue, curve_count <= 1 ? 0.5 : 1 - 0.9 / curve_count));
  if (settings->plot_time_low != 0) list->add("XVIEWMIN", double_argument(kKeyDynamicValue, settings->plot_time_low));
  if (settings->plot_time_high != 0) list->add("XVIEWMAX", double_argument(kKeyDynamicValue, settings->plot_time_high));
  if (second_title != nullptr) list->add("title2", text_object_argument(kKeyDynamicValue, second_title));
  if (third_title != nullptr) list->add("title3", text_object_argument(kKeyDynamicValue, third_title));
  if (kind == kPointwise || kind == kBothLimits) list->add("plotCL", integer_argument(kKeyDynamicValue, 1));
  if (kind == kHpd || kind == kBothLimits) list->add("plotHPD", integer_argument(kKeyDynamicValue, 1));
  if (settings->bayes != nullptr && settings->bayes->interval_count > 0)
    list->add("piecewise", integer_argument(kKeyDynamicValue, 1));
  add_curve_dynamics(settings, output, member, layout, list);
}

TextObject* graph_label(StepSettings* settings, OutputSetup* output, const BaselineGraph& graph, int32_t layout,
                        int32_t kind, double level) {
  LabelCase label_case = kPlain;
  int32_t n = 0;
  if (layout == kLayoutPerStratum && settings->strata_var_count > 0) {
    label_case = kStratum;
    n = static_cast<int32_t>(output->plot_index[0]);
  } else if (layout == kLayoutPerCovariateSet && settings->baseline_covariates != nullptr) {
    label_case = kCovariateSet;
    n = static_cast<int32_t>(output->plot_index[1]);
  }
  if (graph.request_bit == kPlotSurvival && layout == kLayoutPerStratum && settings->baseline_covariates != nullptr)
    return host_text_from_message(kCatalogueProcedure, kPlainSurvivalLabel);
  const int32_t number = kind == kPointwise && settings->bayes != nullptr ? graph.bayes_labels[label_case]
                                                                         : graph.labels[kind][label_case];
  if (number == 0) return host_text_from_literal("", 0);  // HPD limits of an MCF graph: never requested
  if (kind == kNoLimits)
    return label_case == kPlain ? host_text_from_message(kCatalogueProcedure, number)
                                : host_text_from_message(kCatalogueProcedure, number, n, ordinal_suffix(n));
  return label_case == kPlain ? host_text_from_message(kCatalogueProcedure, number, level)
                              : host_text_from_message(kCatalogueProcedure, number, level, n, ordinal_suffix(n));
}

TextObject* limits_text(StepSettings* settings, const BaselineGraph& graph, int32_t kind, bool second_title,
                        double level) {
  if (kind == kNoLimits) return host_text_from_literal("", 0);
  const int32_t used = graph.limits_text_by_kind ? kind : kPointwise;
  int32_t number = second_title ? kLimitsTextWithTitle[used] : kLimitsTextAlone[used];
  if (used == kPointwise && settings->bayes != nullptr)
    number = second_title ? kBayesLimitsTextWithTitle : kBayesLimitsTextAlone;
  return host_text_from_message(kCatalogueProcedure, number, level);
}

int32_t first_title(PlotMember member, const BaselineGraph& graph, int32_t curve_count) {
  const bool one = curve_count <= 1;
  if (member == kDirectAdjustedCurves && graph.request_bit == kPlotSurvival)
    return one ? kDiradjTitleOneCurve : kDiradjTitleMoreCurves;
  return one ? graph.title_one_curve : graph.title_more_curves;
}

void open_graphs(StepSettings* settings, OutputSetup* output, PlotMember member, const char* data_name, int32_t layout,
                 int32_t curve_count, TextObject* second_title, TextObject* third_title) {
  const int32_t kind = limits_kind(settings->plot_request);
  const double level = (1 - settings->baseline_alpha) * 100;
  DynamicList dynamics;
  build_dynamics(settings, output, member, layout, curve_count, kind, second_title, third_title, &dynamics);
  for (const BaselineGraph& graph : kGraphs) {
    if ((settings->plot_request & graph.request_bit) == 0) continue;
    // The direct-adjusted curves have no other graph.
    if (member == kDirectAdjustedCurves && graph.request_bit != kPlotSurvival) continue;
    MethodArgument arguments[] = {
        text_argument(kKeyName, graph.name),
        text_object_argument(kKeyLabel, graph_label(settings, output, graph, layout, kind, level)),
        text_object_argument(kKeyTitle, host_text_from_catalogue(kCatalogueLabels, graph.description)),
        text_argument(kKeyTemplate, graph.graph_template),
        block_argument(kKeyGraphData, kArgArray27, 1, data_name),
        block_argument(kKeyGraphDynamics, kArgArray28, dynamics.count(), dynamics.entries()),
        text_argument(kKeyDynamicName, "title1"),
        text_object_argument(kKeyDynamicValue,
                             host_text_from_catalogue(kCatalogueLabels, first_title(member, graph, curve_count))),
        text_argument(kKeyDynamicName, "title4"),
        text_object_argument(kKeyDynamicValue, limits_text(settings, graph, kind, second_title != nullptr, level)),
    };
    check_host_call(invoke_method(output->output_manager, nullptr, kMethodOpenGraph, 10, arguments));
  }
}

}  // namespace

void draw_baseline_plots(ProcedureState* state, const char* data_name, int32_t layout, int32_t curve_count,
                         TextObject* second_title, TextObject* third_title) {
  open_graphs(&state->settings, &state->output, kCovariateSetCurves, data_name, layout, curve_count, second_title,
              third_title);
}

void draw_diradj_plots(ProcedureState* state, const char* data_name, int32_t layout, int32_t curve_count,
                       TextObject* second_title, TextObject* third_title) {
  open_graphs(&state->settings, &state->output, kDirectAdjustedCurves, data_name, layout, curve_count, second_title,
              third_title);
}
