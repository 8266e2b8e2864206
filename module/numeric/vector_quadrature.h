// Quadrature of a vector-valued function of one variable: the trapezoidal
// rule in a variable u on the whole real line, the step halved until two
// levels agree. Mode 1 integrates over the real line itself; mode 2 over
// [a, infinity) with x = a + e^u; mode 3 over [a, b] with
// x = (a + b t)/(1 + t), t = e^u (the tanh rule). Every component is
// integrated over the same nodes, so an integrand can return a value with
// its derivatives and receive all their integrals in one pass.
//
// Values may be carried with a split exponent: the integrand raises
// running_exponent and returns its values divided by exponent_base to that
// power; the quadrature rescales what it has accumulated to match.
#pragma once

#include <cstdint>

struct QuadratureProblem;

// The integrand: writes its n values at x into out. w is the weight the
// quadrature applies itself (1 in mode 1, t in mode 2, t/(1+t)^2 in mode 3).
// It reports a failure by setting the settings' status to a value other
// than 0 and 7; its result is ignored.
using QuadratureIntegrandFn = int32_t (*)(double x, double w, double* out, QuadratureProblem* problem);

// Zeroed and filled by the caller (in), set by the routine (out).
struct QuadratureSettings {
  double tolerance;            // in: requested accuracy
  double tail_tolerance;       // out
  double lower;                // in: a (modes 2 and 3)
  double upper;                // in: b (mode 3)
  double range_length;         // out: b - a (mode 3)
  int32_t nodes_down;          // out: counted nodes toward decreasing u
  int32_t nodes_up;            // out: counted nodes toward increasing u
  int32_t status;              // in 0; out: the status (see integrate_vector_function)
  double centre;               // in: point in x around which nodes are laid
  double initial_step;         // in: first step in u (mode 1: in x)
  double step;                 // out
  double half_step;            // out
  int32_t max_refinements;     // in: halvings after the first level
  int32_t mode;                // in: 1, 2 or 3
  int32_t relative_error;      // in: nonzero makes the error test relative
  double exponent_base;        // in: base of the split exponent
  int32_t reference_exponent;  // exponent of the accumulated vectors
  int32_t running_exponent;    // exponent of the integrand's latest values
  int32_t rescale;             // in: nonzero enables exponent rescaling
  void* integrand_data;        // in: the integrand's own record
  double step_factor;          // out: node-to-node factor (mode 1: increment)
  double first_offset;         // out
  double position;             // out: current node in t (mode 1: in x)
  int32_t direction;           // out: 1 toward decreasing u, 2 increasing
  int32_t precision_switch;    // in: 1234567 tightens the stopping threshold
};

struct QuadratureProblem {
  QuadratureSettings* settings;
  int32_t dimension;   // n, the number of components
  double* work;        // 6n doubles of the caller
  double* estimate;    // the first n doubles of work: the result
  double* scratch;
  double* sum;
  double* term;
  double* history_1;
  double* history_2;
  QuadratureIntegrandFn integrand;
  int32_t first_pass;  // set by the routine
  int32_t node_cap;    // nodes per side are capped at max(node_cap, 32767)
};

// Quadrature statuses.
enum QuadratureStatus : int32_t {
  kQuadratureConverged = 0,
  kQuadratureFirstLevelFailed = 1,
  kQuadratureLowerSideFailed = 2,
  kQuadratureUpperSideFailed = 3,
  kQuadratureNotConverged = 4,
  kQuadratureSumOverflow = 5,
  kQuadratureTooManyNodes = 6,
  kQuadratureNodeOnRangeEnd = 7,  // not a failure
  kQuadratureBadMode = 8,
  kQuadratureNoIntegrand = 100000,
};

// Returns the status, also left in settings->status (but for 100000, when
// nothing is touched). On 0 (settings->status 0, or 7 when a node fell on an
// end of the range) the integral of component i is estimate[i], times
// exponent_base ^ running_exponent when rescaling is on. On any failure the
// estimate holds the missing value of kind 0xD1 in every component, so that
// it cannot be taken for a result.
int32_t integrate_vector_function(QuadratureProblem* problem);
// One side of one level; on the first level it may lower *limit to the
// number of nodes it needed.
int32_t quadrature_side_sum(QuadratureProblem* problem, int32_t* limit);
