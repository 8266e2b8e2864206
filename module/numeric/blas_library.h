// The BLAS and LAPACK routines the numerical library calls, taken from
// OpenBLAS when the module is loaded (see library_routines.h), with 32-bit
// integers and every argument passed by address. The trailing size
// arguments are the lengths of the character arguments.
#pragma once

#include <cstddef>

#include "kernel_services.h"
#include "numeric/library_routines.h"

#define TOLMA_BLAS_ROUTINES(X)                                                                                    \
  X(daxpy, daxpy_, void, (const int* n, const double* alpha, const double* x, const int* incx, double* y,         \
                          const int* incy))                                                                       \
  X(idamax, idamax_, int, (const int* n, const double* x, const int* incx))                                       \
  /* The eigen-decomposition of a packed symmetric matrix. */                                                    \
  X(dsptrd, dsptrd_, void, (const char* uplo, const int* n, double* ap, double* d, double* e, double* tau,         \
                            int* info, size_t uplo_length))                                                       \
  X(dsterf, dsterf_, void, (const int* n, double* d, double* e, int* info))                                        \
  X(dstein, dstein_, void, (const int* n, const double* d, const double* e, const int* m, const double* w,        \
                            const int* iblock, const int* isplit, double* z, const int* ldz, double* work,        \
                            int* iwork, int* ifail, int* info))                                                   \
  X(dopmtr, dopmtr_, void, (const char* side, const char* uplo, const char* trans, const int* m, const int* n,     \
                            const double* ap, const double* tau, double* c, const int* ldc, double* work,         \
                            int* info, size_t side_length, size_t uplo_length, size_t trans_length))              \
  /* The Bunch-Kaufman factorisation of a packed symmetric matrix and its solve. */                              \
  X(dsptrf, dsptrf_, void, (const char* uplo, const int* n, double* ap, int* ipiv, int* info, size_t uplo_length)) \
  X(dsptrs, dsptrs_, void, (const char* uplo, const int* n, const int* nrhs, const double* ap, const int* ipiv,    \
                            double* b, const int* ldb, int* info, size_t uplo_length))                            \
  /* The dense engine's block products and factorisations (dense_engine.h). */                                   \
  X(dgemm, dgemm_, void, (const char* transa, const char* transb, const int* m, const int* n, const int* k,        \
                          const double* alpha, const double* a, const int* lda, const double* b, const int* ldb,   \
                          const double* beta, double* c, const int* ldc, size_t transa_length,                    \
                          size_t transb_length))                                                                  \
  X(dsymm, dsymm_, void, (const char* side, const char* uplo, const int* m, const int* n, const double* alpha,    \
                          const double* a, const int* lda, const double* b, const int* ldb, const double* beta,    \
                          double* c, const int* ldc, size_t side_length, size_t uplo_length))                     \
  X(dsyrk, dsyrk_, void, (const char* uplo, const char* trans, const int* n, const int* k, const double* alpha,   \
                          const double* a, const int* lda, const double* beta, double* c, const int* ldc,          \
                          size_t uplo_length, size_t trans_length))                                               \
  X(dtrsm, dtrsm_, void, (const char* side, const char* uplo, const char* transa, const char* diag, const int* m,  \
                          const int* n, const double* alpha, const double* a, const int* lda, double* b,           \
                          const int* ldb, size_t side_length, size_t uplo_length, size_t transa_length,             \
                          size_t diag_length))                                                                    \
  X(dtrmm, dtrmm_, void, (const char* side, const char* uplo, const char* transa, const char* diag, const int* m,  \
                          const int* n, const double* alpha, const double* a, const int* lda, double* b,           \
                          const int* ldb, size_t side_length, size_t uplo_length, size_t transa_length,             \
                          size_t diag_length))                                                                    \
  X(dgemv, dgemv_, void, (const char* trans, const int* m, const int* n, const double* alpha, const double* a,    \
                          const int* lda, const double* x, const int* incx, const double* beta, double* y,         \
                          const int* incy, size_t trans_length))                                                  \
  X(dpotrf, dpotrf_, void, (const char* uplo, const int* n, double* a, const int* lda, int* info,                \
                            size_t uplo_length))                                                                  \
  X(dtrtri, dtrtri_, void, (const char* uplo, const char* diag, const int* n, double* a, const int* lda,          \
                            int* info, size_t uplo_length, size_t diag_length))                                   \
  X(dlauum, dlauum_, void, (const char* uplo, const int* n, double* a, const int* lda, int* info,                \
                            size_t uplo_length))                                                                  \
  /* OpenBLAS's thread count (blas_threads.h). */                                                                \
  X(get_num_threads, openblas_get_num_threads, int, ())                                                           \
  X(set_num_threads, openblas_set_num_threads, void, (int count))

struct BlasRoutines {
#define TOLMA_BLAS_ROUTINE_FIELD(field_, symbol_, result_, params_) result_(*field_) params_ = nullptr;
  TOLMA_BLAS_ROUTINES(TOLMA_BLAS_ROUTINE_FIELD)
#undef TOLMA_BLAS_ROUTINE_FIELD
};

// Loads the routines above from `library`.
LibraryLoad load_blas_routines(const char* library, BlasRoutines* routines);

// Starts loading the system's OpenBLAS on a thread of the host's
// (`services`), so that the load, a few milliseconds of relocations, runs
// beside the step's first work instead of before it. Only the first call in
// the process starts a load. Without services, or when the host starts no
// thread, the first user of the BLAS loads it.
void start_blas_load(KernelServices* services);

// The outcome of loading the system's OpenBLAS: waits for a load under way,
// or loads the library on the first call, and keeps it.
const LibraryLoad& blas_library_load();

// Waits for the BLAS and releases the thread that loaded it. When it cannot
// be loaded, logs why ("The procedure cannot run: ...") and ends the step
// with kCodeCannotRun: no analysis runs without it. The step driver calls
// this once the statements are processed, before any output or any BLAS
// routine.
void require_blas_library();

// The loaded routines; waits for the load, and ends the step when the BLAS
// cannot be loaded, as require_blas_library() does.
const BlasRoutines& blas();
