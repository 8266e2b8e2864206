// The crossproduct service of a design context: the weighted sums of
// squares and crossproducts of the design columns bordered by each
// observation's extra values (the responses by default), and what is
// derived from them, each computed on first request and cached in the
// context until released.
//
// The crossproduct has order N = order + extra_count: rows 0 .. order-1 are
// the design columns, the next extra_count rows the extra values. Packed
// matrices are lower triangles by rows (element (i, j), i >= j, at
// j + i(i+1)/2).
#pragma once

#include <cstdint>

struct DesignContext;
struct DesignModel;

enum CrossproductFlag : uint8_t {
  kCrossSweepInPlace = 0x01,      // the cached crossproduct itself becomes the swept matrix
  kCrossToleranceFloor = 0x02,    // every pivot tolerance is at least tolerance_floor
};

// Request codes of get_crossproduct_result.
enum CrossproductRequest : int32_t {
  kCrossMatrix = 0,               // the crossproduct, packed, order N
  kCrossSwept = 1,                // swept on the design pivots, packed, order N
  kCrossCoefficients = 2,         // (index) extra_count rows of order coefficients
  kCrossRelease = 3,              // frees every cached result
  kCrossFactor = 4,               // lower Cholesky factor, packed, order N
  kCrossFactorInverse = 5,        // the factor with its design block inverted
  kCrossResidualSscp = 6,         // (index) residual block of the extra values
  kCrossExtraSscp = 7,            // (index) raw block of the extra values
  kCrossExplainedSscp = 8,        // (index) raw minus residual block
  kCrossLinearFunction = 9,       // (functions, extra index, letters) a new LinearFunctionResult
  kCrossStore = 10,               // (code, pointer) makes the pointer the cached result of the code
  kCrossDependencies = 12,        // the DependencyRecord of the sweep
};

struct CrossproductCacheNode {
  int32_t code;
  void* result;
  CrossproductCacheNode* next;
};
static_assert(sizeof(CrossproductCacheNode) == 24);

// What the sweep of the design pivots found: a dependency matrix of
// (order + extra_count)^2 doubles with the design's column count as row
// stride (see SingularityRecord), one flag per crossproduct row that is 1
// for each design pivot swept, and the tolerance of the record.
struct DependencyRecord {
  DesignModel* design;
  double* dependencies;
  int32_t* swept;
  double tolerance;
};

// The caller's linear functions: row_count rows of `order` doubles.
struct LinearFunctionSet {
  void* unused;
  int32_t row_count;
  double* rows;
};

// A request-9 result; a field whose letter was not asked for stays unset.
struct LinearFunctionResult {
  double* hypothesis_sscp;        // 's': E' S- E, packed m x m
  int32_t rank;                   // 'd': pivots of L A L' swept
  int32_t row_count;              // 'e' or 'v'
  double* estimates;              // 'e': L b, n x m
  double* covariance_factor;      // 'v': L A L' before its sweep, packed
};

// Row callback: fills the extra values; nonzero when the observation gives
// a row. Observation callback: may store the weight; nonzero when the
// observation is used.
using CrossproductRowFn = int32_t (*)(DesignContext* context, double* extra_values, void* row_arg);
using CrossproductObservationFn = int32_t (*)(DesignContext* context, double* weight, void* observation_arg);
// The published closures: each computes one result from the context.
using CrossproductResultFn = void* (*)(DesignContext* context);
using LinearFunctionFn = LinearFunctionResult* (*)(DesignContext* context, const LinearFunctionSet* functions,
                                                   int32_t extra_index, const char* letters);

struct CrossproductBlock {
  CrossproductCacheNode* cache;
  double* extra_values;           // the current observation's extra values
  int32_t extra_count;
  int32_t* column_map;            // optional: the crossproduct row of each design column, negative drops it
  int32_t order;                  // design rows of the crossproduct, set by every pass
  void* row_arg;
  void* observation_arg;
  uint8_t flags;                  // CrossproductFlag
  double tolerance_floor;
  double weight_threshold;        // a weight not above it counts as 0
  void* row_callback;             // wrapped CrossproductRowFn
  void* observation_callback;     // wrapped CrossproductObservationFn
  // The six published closures, in this order.
  void* run_pass;
  void* factor;
  void* coefficients;
  void* residual_sscp;
  void* extra_sscp;
  void* linear_function;
};
