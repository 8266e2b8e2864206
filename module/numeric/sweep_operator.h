// The SWEEP operator on packed symmetric matrices.
//
// A status text holds one character per row: '0' in the model and not
// swept, '1' swept, anything else (normally '2') not in the model. Only '0'
// rows are candidates of sweep_matrix; the one-pivot step reads only whether
// a character is '1'. See sweep_pivot_step.h for what a swept matrix holds.
//
// Option texts (zero-terminated; null means none): 'z' zero the rows and
// columns of pivots left unswept; 'd' fill the scale vector from the diagonal
// first; 'f' (with 'd', sweep_matrix only) store diagonal entries of
// magnitude at most 1.110223024625157e-16 as 0 in the scale vector; '0' set
// every status character to '0' first.
#pragma once

#include <cstdint>

#include "host/host_thread_pool.h"

// One worker's share of a threaded pivot step: rows first .. end - 1.
struct SweepTask {
  int32_t first_row;
  int32_t end_row;
  int32_t order;
  int32_t pivot;
  double* matrix;
  const double* v;
  const double* u;
};

// The work record of the one-pivot step of one sweep_matrix call.
struct SweepPool {
  ThreadPool threads;   // host worker pool (threaded form only)
  int32_t worker_count;
  int32_t order;
  SweepTask* tasks;     // worker_count tasks (threaded form only)
  double* work;         // n doubles (sequential) or U then V, 2n (threaded)
  uint8_t sequential;   // 1: every step goes to the host's sweep service
};

// Order above which sweep_matrix shares each pivot step among workers.
inline constexpr int32_t kSweepThreadThreshold = 250;

// Sweeps the best remaining pivots of rows first..last one at a time until
// none qualifies or last - first + 1 pivots have been swept; returns the
// number swept. A pivot qualifies when its ratio (diagonal over |scale|, or
// the diagonal without a scale vector; its magnitude when the tolerance is
// negative) exceeds |tolerance|; a zero scale entry excludes a pivot. A
// later row replaces the best candidate only when its ratio is larger by
// more than 1.053671212772351e-8. The log determinant, when asked for, is
// the sum of the logs of the swept pivots' magnitudes. thread_count < 0
// reads "host.cpucount"; 0 or 1 means no workers.
int32_t sweep_matrix(double* a, int32_t first, int32_t last, int32_t n, char* status, double* scale,
                     double* work, double tolerance, double* log_determinant, const char* options,
                     SweepPool* pool, int32_t thread_count);

// Fills a pool for order n: sequential when (workers < 2 or n < threshold,
// 0 meaning 250) and force is 0, else threaded with the rows shared so that
// every worker gets about the same share of the packed triangle. Returns 0.
int32_t start_sweep_pool(int32_t worker_count, int32_t n, int32_t threshold, int32_t force,
                         SweepPool* pool);
// One pivot step on a pool.
void sweep(double* a, int32_t k, char* status, double tolerance, SweepPool* pool);
// The worker routine of a threaded pool.
void sweep_task(void* task_item, void* worker_context);
// Releases the pool's work area, tasks and host worker pool.
void stop_sweep_pool(SweepPool* pool);

// The caller's record of dependencies found by sweep_or_zero_pivot: element
// (r, c) of the dependency matrix at r * row_length + c.
struct SingularityRecord {
  const int32_t* row_length;
  double* dependencies;
};

// Sweeps pivot k through the host's sweep service. Returns 1 when swept;
// otherwise zeroes row k, the pivot and column k and returns 0. With a
// record: dependency (k, k) = 1 when swept; when refused, dependency (j, k)
// receives each element (k, j), j < k, of magnitude above the tolerance.
int32_t sweep_or_zero_pivot(double* a, int32_t k, int32_t n, char* status, double* work,
                            double tolerance, SingularityRecord* record);

// Sweeps pivot k only if that keeps every swept pivot acceptable. conflict
// receives -1 when k was swept, k when its own pivot is too small, else the
// first swept pivot the sweep would spoil; with a coefficient vector the
// conflict's coefficients are written. Returns 0, or 1 when the copy needed
// for the coefficients could not be allocated.
int32_t sweep_pivot_checked(double* a, int32_t k, int32_t n, char* status, double* scale,
                            double* coefficients, double* work, double tolerance, int32_t* conflict,
                            const char* options);

// Writes value into every element whose row or column has status '0';
// returns n (0 when n <= 0).
int32_t fill_packed_by_status(double* a, int32_t n, const char* status, double value);
