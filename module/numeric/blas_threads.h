// The number of threads the BLAS and LAPACK calls run on.
#pragma once

struct BlasRoutines;

// Keeps the BLAS on the calling thread. A threaded OpenBLAS shares a long
// vector among threads of its own, whose floating-point flags the caller
// cannot watch, and its idle threads wait by spinning: on a whole run they
// cost more processor time than the calls they serve. The module spreads
// its own work over the host's worker pool where that is allowed. Called
// on the `routines` just loaded (blas_library.h).
void keep_blas_on_calling_thread(const BlasRoutines& routines);
