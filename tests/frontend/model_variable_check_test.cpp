// The check that the model's numeric variables come from the input data set.
#include <cstring>

#include "design/description/design_model.h"
#include "frontend/ground/procedure_state.h"
#include "frontend/statements/model_variable_check.h"
#include "support/module_host.h"
#include "variable_entry.h"

namespace {

// Runs the check as a step on a hand-built design of one continuous and one CLASS variable, then
// compares the step's code and its last log line. The design holds only pointers to locals of the
// loop body, which outlive the step.
class ModelVariableCheckTest : public ModuleHostTest {
 protected:
  // The entry keeps the caller's pointer, not a copy, so the name must outlive it; string literals
  // do.
  VariableEntry entry(const char* name, int32_t number, uint8_t type = kVariableNumeric) {
    VariableEntry e{};
    e.name = name;
    e.name_length = static_cast<int16_t>(std::strlen(name));
    e.type = type;
    e.number = number;
    return e;
  }
};

TEST_F(ModelVariableCheckTest, NumericVariablesOutsideTheDataSetEndTheStep) {
  struct Case {
    int32_t continuous_number;
    int32_t class_number;
    uint8_t class_type;
    int32_t code;
  };
  // A number of 0 ends the step with 1012 for a numeric variable, but a character CLASS variable
  // with number 0 passes.
  for (const Case& c : {Case{3, 5, kVariableNumeric, 0}, Case{0, 5, kVariableNumeric, 1012},
                        Case{3, 0, kVariableNumeric, 1012}, Case{3, 0, kVariableCharacter, 0}}) {
    VariableEntry age = entry("age", c.continuous_number);
    VariableEntry group = entry("grp", c.class_number, c.class_type);
    ClassVariable continuous{};
    continuous.variable = &age;
    ClassVariable cls{};
    cls.variable = &group;
    DesignModel design{};
    design.continuous_count = 1;
    design.continuous = &continuous;
    design.class_count = 1;
    design.classes = &cls;
    ProcedureState state{};
    state.design.model_design = &design;
    // Without this, the grp message of the third case would still be last in the fourth, which
    // expects none.
    log_.clear();
    EXPECT_EQ(run_step([&] { check_model_variables_in_data(&state.settings, &state.design); }), c.code);
    const bool named = !log_.empty() && log_.back().find(c.continuous_number < 1 ? "age" : "grp") != std::string::npos;
    EXPECT_EQ(named, c.code != 0);
  }
}

}  // namespace
