// The TEST statements' hypotheses and their shared work.
//
// Each TEST statement's equations become rows of L beta + c = 0 over the
// step's design columns: every term is moved to the left side, so x1 = 2 is
// the row 1 at x1 with c = -2, and a = b = c gives the rows a - b and b - c.
#pragma once

#include <cstdint>

struct ProcedureState;
struct DesignRoom;
struct PreparedData;

// One statement's rows: L (k rows of p doubles) and c (k doubles).
struct TestHypothesis {
  int32_t row_count;
  double* rows;
  double* constants;
};

// The work every statement shares (step pool), sized for the largest k.
inline constexpr int32_t kEquationLabelWidth = 10;
struct TestWork {
  int32_t largest_rows;
  char* status;            // k + 1 pivot characters
  char* equation_labels;   // k labels of 10 characters: "Equation1", ...
  double* bordered;        // packed, order k + 1
  double* tolerances;      // k: the pivots' tolerances
};

// The columns of the group's design that the step's columns are: for each
// step column its group column, -1 when the group lacks it. Group columns
// are matched to the step's by name, in order, each at or after the
// previous match. `map` has the step's column count of entries.
void map_step_columns_to_group(const DesignRoom* design, const PreparedData* data, int32_t* map);

// The TEST statements' equations compiled into their hypotheses, once per
// step (test_compiler.cpp).
void compile_test_statement(ProcedureState* state);
// The tests of a BY group's converged fit and their tables
// (test_statements.cpp).
void print_test_statements(ProcedureState* state);
