/*
 * Collects the points of direct-adjusted survival curves as plot rows and draws a graph as soon as
 * the curves sharing it are complete. The layout, settled at construction, decides which begin
 * call opens the plot instance and which end call closes and draws it: that of the level, the
 * stratum or the whole BY group. The calls must nest as begin, begin_stratum, begin_level, emit
 * and then the matching ends, because the stratum and level numbers set on the way are what the
 * emitted rows carry.
 */
#include "survival/diradj_plots.h"

#include <algorithm>

#include "design/description/design_model.h"
#include "frontend/ground/output_group.h"
#include "frontend/ground/statement_requests.h"
#include "host/host_entries.h"
#include "host/host_objects.h"
#include "host/message_catalogues.h"
#include "host/status_check.h"
#include "survival/baseline_labels.h"
#include "survival/baseline_plots.h"

namespace {

// The title that names a GROUP= level in a graph of its own curve.
constexpr int32_t kMessageLevelTitle = 785;

// The layout PLOTS=(OVERLAY=) asks for, 0 without a survival graph.
int32_t diradj_layout(const StepSettings* settings, const OutputSetup* output) {
  // The overlay bits are tested in order, so INDIVIDUAL wins over BYGROUP and BYGROUP over
  // BYSTRATUM when several are set.
  const int32_t request = settings->plot_request;
  if (output->baseline_plot_data == nullptr || request <= kPlotNone || (request & kPlotSurvival) == 0) return 0;
  if (request & kPlotOverlayIndividual) return kLayoutPerCurve;
  if (request & kPlotOverlayByGroup) return kLayoutPerGroup;
  if (request & kPlotOverlayByStratum) return kLayoutPerStratum;
  return settings->diradj_request->grouped ? kLayoutPerStratum : kLayoutPerGroup;
}

// Valid only with GROUP=: callers check the grouped flag first, since group_class_var indexes the
// model's CLASS variables.
const ClassVariable& group_variable(const StepSettings* settings, const DesignRoom* design) {
  return design->model_design->classes[settings->diradj_request->group_class_var];
}

TextObject* label_or_name(const VariableEntry* v) {
  return v->label != nullptr && v->label_length > 0 ? host_text_from_literal(v->label, v->label_length)
                                                    : host_text_from_literal(v->name, v->name_length);
}

}  // namespace

DiradjPlots::DiradjPlots(ProcedureState* state)
    : state_(state), layout_(diradj_layout(&state->settings, &state->output)), plot_(&state->output) {
  grouped_ = state->settings.diradj_request->grouped != 0;
  if (grouped_) levels_ = std::max(group_variable(&state->settings, &state->design).level_count, 1);
}

void DiradjPlots::begin() {
  if (layout_ == 0) return;
  // The legend's title: the GROUP= variable when the levels share a graph,
  // the STRATA variable when the strata do.
  if (layout_ == kLayoutPerStratum && grouped_)
    state_->output.covset_id_label = label_or_name(group_variable(&state_->settings, &state_->design).variable);
  // A single STRATA variable can title the legend itself; several have no one name, so a generic
  // heading takes its place. Without STRATA the label is left as it was.
  if (layout_ == kLayoutPerGroup && state_->settings.strata_var_count == 1)
    state_->output.covset_id_label = label_or_name(state_->settings.strata_vars[0].variable);
  else if (layout_ == kLayoutPerGroup && state_->settings.strata_var_count > 1)
    state_->output.covset_id_label = host_text_from_literal("_Stratum_", 9);
  if (layout_ == kLayoutPerGroup) plot_.open();
}

void DiradjPlots::begin_stratum(int32_t number) {
  if (layout_ == 0) return;
  // The level number goes back to 0 with each stratum until begin_level sets it.
  state_->output.plot_index[0] = number;
  state_->output.plot_index[1] = 0;
  if (layout_ == kLayoutPerStratum) plot_.open();
}

void DiradjPlots::begin_level(int32_t level) {
  if (layout_ == 0) return;
  // Stored 1-based, so the caller's level 0 becomes 1; draw_each_level picks its rows by this same
  // number.
  state_->output.plot_index[1] = level + 1;
  if (layout_ == kLayoutPerCurve) plot_.open();
}

void DiradjPlots::emit() {
  if (layout_ != 0) plot_.emit();
}

void DiradjPlots::end_level(StratumNode* stratum, int32_t level) {
  // The other layouts keep their instance open here, so that the next level's rows join the same
  // data.
  if (layout_ != kLayoutPerCurve) return;
  TextObject* title = nullptr;
  if (grouped_) {
    const ClassVariable& c = group_variable(&state_->settings, &state_->design);
    title =
        host_text_from_message(kCatalogueProcedure, kMessageLevelTitle, static_cast<int32_t>(c.variable->name_length),
                               c.variable->name, c.level_lengths[level], c.level_texts[level]);
  }
  draw(1, format_stratum_label(state_, stratum), title);
}

void DiradjPlots::end_stratum(StratumNode* stratum) {
  // levels_ is 1 without GROUP=, so the same call covers a stratum with a single curve.
  if (layout_ == kLayoutPerStratum) draw(levels_, format_stratum_label(state_, stratum), nullptr);
}

void DiradjPlots::end(int32_t strata) {
  if (layout_ != kLayoutPerGroup) return;
  if (!grouped_) {
    draw(strata, nullptr, nullptr);
    return;
  }
  // This instance mixes the rows of all levels, so it is closed to serve as a source and is not
  // drawn itself.
  plot_.close();
  draw_each_level(strata);
}

void DiradjPlots::abandon() { plot_.close(); }

void DiradjPlots::draw(int32_t curves, TextObject* second_title, TextObject* third_title) {
  // Closing comes first because the drawing takes the instance by its data name and needs all its
  // rows written.
  plot_.close();
  draw_diradj_plots(state_, plot_.data_name(), layout_, curves, second_title, third_title);
}

// One graph per GROUP= level over every stratum: the level's rows are read
// back from the BY group's instance into an instance of their own, inside
// an output group of the level. A row belongs to the level whose number it
// carries: levels are never merged.
void DiradjPlots::draw_each_level(int32_t strata) {
  const ClassVariable& c = group_variable(&state_->settings, &state_->design);
  WrittenPlotRows rows(&state_->output, plot_.data_name());
  for (int32_t level = 1; level <= levels_; ++level) {
    char label[32];
    const int32_t length = host_format_text(label, sizeof label, "Group %d", level);
    HostObject* group = open_output_group(&state_->output, "Group", host_text_from_literal(label, length));
    BaselinePlotInstance level_plot(&state_->output);
    level_plot.open();
    // Each level scans the whole set again: 2 levels over 3 strata with 10 points a curve make 60
    // rows, read twice, of which 30 are kept each time.
    rows.rewind();
    while (rows.next())
      if (state_->output.plot_index[1] == level) level_plot.emit();
    level_plot.close();
    // The level counts from 1 here to match plot_index[1], while the level texts are indexed from
    // 0.
    TextObject* title = host_text_from_format("%*s=%*s", 7, static_cast<int32_t>(c.variable->name_length),
                                              c.variable->name, c.level_lengths[level - 1], c.level_texts[level - 1]);
    draw_diradj_plots(state_, level_plot.data_name(), kLayoutPerGroup, strata, title, nullptr);
    check_host_call(complete_host_object(group));
  }
  rows.release();
}
