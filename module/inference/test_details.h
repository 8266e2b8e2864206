// The optional parts of a TEST statement's report: the minimum-variance
// average of the parameters it names (AVERAGE), the table of its
// coefficient rows (E) and the matrices of its Wald test (PRINT).
#pragma once

#include <cstdint>

#include "frontend/ground/procedure_state.h"
#include "host/table_instance.h"

struct TestRequest;

// One statement in one covariance pass.
struct TestStatementPass {
  ProcedureState* state;
  const TestRequest* request;
  int32_t ordinal;
  int32_t kind;              // 0 model-based, 1 sandwich
  bool both_kinds;
  const double* covariance;  // of the pass, packed
  double* cov_work;          // the covariance with the parameters not estimable zeroed, then p + 1 doubles
  const double* rows;        // k rows over the group's p columns
  const double* constants;   // k
  int32_t row_count;
  const char* label;         // the statement's label, or its number as text
  int32_t label_length;
};

// The TestLabel dynamic variable of the statement's tables: its label, or
// its number.
DynamicVariable test_label(const TestStatementPass& pass);
// The weights w (p doubles behind the covariance in cov_work) of the
// minimum-variance average of the named parameters, V^-1 a / (a'V^-1 a)
// with V restricted to them; every weight missing, after a message, when
// one of them is not estimable. cov_work is restored afterwards.
void compute_average_weights(const TestStatementPass& pass);
// The TestAverage table of those weights: w'beta, its standard error and z.
void print_average_table(const TestStatementPass& pass);
// The TestCoeff table: the coefficient rows, the constants and the weights.
void print_coefficient_table(const TestStatementPass& pass);
// TestPrint1 (before the sweep) and TestPrint2 (after it): the bordered
// matrix of order k + 1 in the test work.
void print_test_matrix(const TestStatementPass& pass, bool swept);
// Copies the covariance (packed; none gives zeros) into cov_work, with
// zero rows and columns for the parameters not estimable at the start.
void restore_test_covariance(const PreparedData* data, const FitState* fit, const double* covariance, double* cov_work);
