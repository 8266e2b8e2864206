// The LAPACK routines of the optimizer, taken from the system's LAPACK when
// first needed rather than linked. Linked, a threaded OpenBLAS starts its
// thread pool in its own initialiser, before main can put it on one thread;
// loaded later (by the module or here) it reads the thread count that main
// has set by then.
#pragma once

#include <cstddef>

namespace rt::optimizer {

using DgesvdRoutine = void(const char* jobu, const char* jobvt, const int* m, const int* n, double* a,
                           const int* lda, double* s, double* u, const int* ldu, double* vt, const int* ldvt,
                           double* work, const int* lwork, int* info, size_t jobu_length, size_t jobvt_length);

using DpotrfRoutine = void(const char* uplo, const int* n, double* a, const int* lda, int* info,
                           size_t uplo_length);

// LAPACK's singular value decomposition from the configured library, loaded
// once; null when it cannot be loaded.
DgesvdRoutine* lapack_dgesvd();

// LAPACK's blocked Cholesky factorisation, loaded the same way.
DpotrfRoutine* lapack_dpotrf();

// The routine from `library`; null, with the reason logged, when the library
// or the routine cannot be loaded.
DgesvdRoutine* load_dgesvd(const char* library);

}  // namespace rt::optimizer
