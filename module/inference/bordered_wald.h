// The Wald statistic of a set of linear hypotheses from a bordered matrix:
// the quadratic form a'A^-a is read off the corner of [A, a; a', 0] once
// the pivots of A are swept, so one sweep gives both the statistic and the
// rank of A (its degrees of freedom). The CONTRAST and TEST statements and
// the Type 3 tables all test their rows this way.
#pragma once

#include <cstdint>

struct ProcedureState;
struct PreparedData;
struct FitState;

struct WaldResult {
  double chi_square;   // missing when no pivot was swept
  double df;           // the pivots swept
  double p_value;      // missing when no pivot was swept
};

// Sweeps the listed pivots of the packed bordered matrix of order n, whose
// last row is the border and whose corner is 0, pivot k with tolerance
// tolerances[k]. The statistic a'A^-a is minus the swept corner, with as
// many degrees of freedom as pivots were swept.
WaldResult sweep_wald_statistic(double* bordered, int32_t n, const int32_t* pivots, const double* tolerances,
                                int32_t pivot_count, char* status);

// Sets to 0 the weights of the k rows L (k x p, by rows) on the parameters
// the fit did not estimate (`sweep_status` other than '1').
void drop_unestimated_weights(const PreparedData* data, const FitState* fit, double* rows, int32_t k);

// Fills the packed bordered matrix [L V L', L beta + c; (L beta + c)', 0]
// of order k + 1 for the k rows L (k x p, by rows) and constants c (none
// when null), from the packed covariance V and the estimates beta of the
// state's p parameters.
void fill_bordered_rows(const PreparedData* data, const FitState* fit, const double* covariance, const double* rows,
                        int32_t k, const double* constants, double* bordered);

// The Wald test of the k rows of a bordered matrix of order k + 1: row
// pivot r is refused at or below `relative_tolerance` times its diagonal
// before any sweep (`tolerances` receives those k limits), so dependent rows
// are tested on the rank of L V L'.
WaldResult sweep_bordered_rows(double* bordered, int32_t k, double relative_tolerance, double* tolerances,
                               char* status);
