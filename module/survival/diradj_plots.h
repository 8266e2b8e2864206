// The survival graphs of the direct-adjusted curves (BASELINE ... DIRADJ
// with PLOTS=SURVIVAL). The curve pass emits one BaselinePhantom row per
// point of a curve, its time-0 starting point first; the rows carry the
// stratum number and, with GROUP=, the level number and value. How the
// curves share graphs follows PLOTS=(OVERLAY=):
//   BYSTRATUM (layout 2; the default with GROUP=): a graph per stratum,
//     a curve per GROUP= level;
//   BYGROUP (layout 3; the default without GROUP=): the curves of every
//     stratum in one graph; with GROUP= one such graph per level, its rows
//     read back from the BY group's instance;
//   INDIVIDUAL (layout 4): a graph per stratum and level.
#pragma once

#include <cstdint>

#include "frontend/ground/procedure_state.h"
#include "survival/baseline_plot_data.h"

class DiradjPlots {
 public:
  // Without a survival plot request every call does nothing.
  explicit DiradjPlots(ProcedureState* state);
  DiradjPlots(const DiradjPlots&) = delete;
  DiradjPlots& operator=(const DiradjPlots&) = delete;

  // The BY group's curves start.
  void begin();
  // The curves of the stratum with this 1-based number start.
  void begin_stratum(int32_t number);
  // The curve of the 0-based GROUP= level (0 without GROUP=) starts; its
  // value is already where the level column reads it.
  void begin_level(int32_t level);
  // A row from the current point of the curve.
  void emit();
  void end_level(StratumNode* stratum, int32_t level);
  void end_stratum(StratumNode* stratum);
  // The BY group's curves are complete; `strata` is the number of strata.
  void end(int32_t strata);
  // The curves stop early: the open instance is closed and nothing more is
  // drawn.
  void abandon();

 private:
  void draw(int32_t curves, TextObject* second_title, TextObject* third_title);
  void draw_each_level(int32_t strata);

  ProcedureState* state_;
  int32_t layout_ = 0;   // BaselinePlotLayout, 0 without graphs
  int32_t levels_ = 1;   // GROUP= levels, 1 without GROUP=
  bool grouped_ = false;
  BaselinePlotInstance plot_;
};
