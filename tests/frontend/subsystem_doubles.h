// Test doubles of the subsystems' routines that the step's driver and the
// statements call, and of those the driver hands on to them. The test
// binary defines every one of them, so the module's own are not linked in.
// Each double of a call records it; the script says what it answers.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "design/hypotheses/effect_hierarchy.h"
#include "frontend/ground/procedure_state.h"

struct SubsystemScript {
  // Every call, in order: "routine" or "routine@group".
  std::vector<std::string> calls;
  // What prepare_by_group answers per BY group (default 0); it leaves one
  // event in the group before on_prepare runs.
  std::map<int, int> preparation;
  // The fit status fit_and_select answers (default 0).
  int fit_status = 0;
  // Applied by the MODEL statement's double (default: TIES=BRESLOW with
  // one effect in the model).
  std::function<void(ProcedureState*, StatementNode*)> model;
  // Applied by the output set-up's double.
  std::function<void(ProcedureState*)> output_setup;
  // Answers build_effect_hierarchy (default: no relations, 0).
  std::function<int32_t(EffectHierarchyRequest*)> hierarchy;
  // Called by the doubles of prepare_by_group and fit_and_select.
  std::function<void(ProcedureState*)> on_prepare;
  std::function<void(ProcedureState*)> on_fit;
  // The evaluator fit_and_select was handed last.
  LoglikNewtonFn evaluator = nullptr;

  bool called(const std::string& routine) const;
  int count(const std::string& routine) const;
};

// Cleared by each test fixture.
SubsystemScript& subsystem_script();

// Records a call of a double.
void record_subsystem_call(const ProcedureState* state, const std::string& routine);
