// The dense engine: the large symmetric-matrix work of the shared-frailty
// fit on full (unpacked) matrices, in blocks spread over worker threads,
// each block's arithmetic done by the BLAS and LAPACK.
//
// Storage. Mode 0 (kDenseFull): a column-major n x n matrix with a leading
// dimension, of which only the lower triangle is read and written. Mode 1
// (kDenseBlockPacked): the upper block triangle of an n x n matrix cut into
// blocks of nb rows (the last one s = n - nb (m - 1) rows, m = (n - 1)/nb +
// 1), block row k holding the blocks (k, k) .. (k, m - 1) one after another,
// each column by column with its own row count as leading dimension; only
// the upper triangles of its diagonal blocks are read. The system's packed
// storage is the lower triangle by rows, (i, j) with i >= j at j + i(i+1)/2.
//
// Results do not depend on the thread count: the block sizes depend on the
// order alone, every block is computed by one thread with its terms in one
// fixed order, and the threads only decide who computes which block. So
// every thread count gives the result of one thread, bit for bit.
//
// Statuses: 0 success, 1 memory or a host object exhausted, 2 the join of
// the workers failed, 5 a pivot failed, 8 overflow, 9 an invalid option or
// argument, 15 delegation asked for without a delegate.
#pragma once

#include <cstdint>

#include "host_pool.h"

enum DenseStatus : int32_t {
  kDenseSuccess = 0,
  kDenseNoMemory = 1,
  kDenseJoinFailed = 2,
  kDensePivotFailed = 5,
  kDenseOverflow = 8,
  kDenseInvalid = 9,
  kDenseNoDelegate = 15,
};

enum DenseStorageMode : int32_t {
  kDenseFull = 0,
  kDenseBlockPacked = 1,
};

// What a pivot at or below its tolerance becomes on the factor's diagonal
// (the largest double below 2^256, bits 0x4FEFFFFFFFFFFFFF); compared exactly.
inline constexpr double kDenseSingularMarker = 1.1579208923731618e77;

struct DenseWorkerPool;

// The engine's context: one per fit, from the caller's allocator. Options
// 1 to 7, 9, 14 to 19, 24 and 26 are kept and read by nothing.
struct DenseContext {
  HostPool* allocator;       // every allocation of the engine
  HostPool* journal;         // the caller's second pool; not used by the engine
  int32_t setting_1;
  int32_t setting_7;
  int32_t thread_count;      // option 0: the threads an operation may use
  int32_t setting_2;
  int32_t setting_6;
  int32_t setting_3;
  int32_t setting_4;
  int32_t setting_5;
  int32_t strict_pivots;     // option 8: a pivot at or below its tolerance fails the factorization
  int32_t setting_9;
  int32_t setting_15;
  double pivot_tolerance;    // without a tolerance vector
  int32_t setting_14;
  int32_t setting_16;
  int32_t setting_17;
  int32_t setting_18;
  int32_t setting_19;
  int32_t factor_schedule;   // option 23; both values schedule the blocks statically
  int32_t setting_24;
  int32_t setting_26;
  DenseWorkerPool* worker_pool;  // set by start_dense_workers
  void* delegate;            // set by nothing
  int32_t delegation;        // option 29
};

// A context with the default settings; status 0, 1 (no memory) or 9 (no
// allocator). Null on failure.
DenseContext* create_dense_context(HostPool* allocator, HostPool* journal, int32_t* status);
// Stops the workers, gives the record back and clears the caller's pointer.
void destroy_dense_context(DenseContext** context);
// Option `type` (0 to 29) to `value`: 0 accepted, 9 refused (the setting
// keeps its value), 15 delegation without a delegate. Option 0 is capped by
// the host's core count ("host.cpucorecount"; 1 when the host has none).
int32_t set_dense_option(DenseContext* context, int32_t type, int32_t value);
// The worker pool of thread_count - 1 host threads (none for one thread):
// 0, or 1 when the host's worker-pool extension, its pool or memory cannot
// be had (everything taken is given back; the operations then run on the
// calling thread alone).
int32_t start_dense_workers(DenseContext* context);
void stop_dense_workers(DenseContext* context);

// Columns f .. l-1 of the packed symmetric matrix of order n in full form:
// with f = 0 and l = n the whole matrix, both triangles, leading dimension
// n; otherwise rows f .. l-1 of it as a (l - f) x n column-major panel.
void unpack_symmetric(int32_t n, int32_t f, int32_t l, const double* packed, double* out);
// The lower-triangle elements of columns f .. l-1 of the n x (l - f) panel
// (leading dimension n) into packed storage; the rest is left as it is.
void pack_symmetric(int32_t n, int32_t f, int32_t l, const double* full, double* packed);

// The block size the operations below are given for order n.
int32_t sandwich_block_size(int32_t n, int32_t mode, const DenseContext* context);
int32_t cholesky_block_size(int32_t n, int32_t mode, const DenseContext* context);

// R = A B A for symmetric A and B of order n, written over B (mode 0: its
// lower triangle; mode 1: its upper block triangle). W: n x n doubles of
// work. In mode 0 the strict upper triangles of A's diagonal blocks are
// overwritten with their lower triangles. Status 0, 1 or 2.
int32_t sandwich_product_threaded(int32_t n, int32_t mode, int32_t nb, double* a, int32_t lda, double* b,
                                  int32_t ldb, double* w, DenseContext* context);

// The Cholesky factor in place: A = L L' (mode 0, lower) or U'U (mode 1,
// upper). Pivot k is compared with tolerances[k] (or the context's
// pivot_tolerance without a vector): at or below it the pivot is marked with
// kDenseSingularMarker and its column (row) cleared, or with strict_pivots
// the factorization fails (5); a negative pivot above its tolerance fails
// (5); a pivot of magnitude 1e38 or more overflows (8). Status 0, 1, 2, 5
// or 8; after a failure the matrix is partly factored.
int32_t cholesky_threaded(int32_t n, int32_t mode, int32_t nb, int32_t lda, double* a, const double* tolerances,
                          DenseContext* context);

// The inverse of a factor in place: L^-1 (mode 0) or U^-1 (mode 1). A
// marked pivot is inverted like any other value. Status 0, 1 or 2.
int32_t invert_triangular_threaded(int32_t n, int32_t mode, int32_t nb, int32_t ld, double* a, DenseContext* context);
// X'X of a lower X (mode 0) or X X' of an upper X (mode 1) in place; after
// invert_triangular_threaded this is the inverse of the factored matrix.
// Status 0, 1 or 2.
int32_t triangular_crossproduct_threaded(int32_t n, int32_t mode, int32_t nb, int32_t ld, double* a,
                                         DenseContext* context);

// The log determinant of the factored matrix, 2 sum log d_k over the
// factor's diagonal, skipping marked pivots: `count` (when given) gets the
// pivots not marked, `status_text` (when given) '1' per usable pivot and
// '0' per marked one, `log_determinant` (when given) the value. With
// `clear` 1 a marked pivot and the rest of its column (mode 0; row, mode 1)
// become 0. Returns 8 (storing nothing) when the sum reaches
// kDenseSingularMarker and a log determinant is asked for, else 0.
int32_t factor_log_determinant(int32_t n, int32_t mode, int32_t nb, int32_t ld, int32_t clear, double* a,
                               int32_t* count, char* status_text, double* log_determinant);
