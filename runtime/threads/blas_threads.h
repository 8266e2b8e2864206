// The threads of the BLAS that the host and the module share.
#pragma once

namespace rt {

// Puts the BLAS on one thread before anything loads it: a threaded OpenBLAS
// reads its thread count from the environment when it is loaded and starts
// that many threads, which wait for work by spinning, at a cost of processor
// time on every run, while no call the host or the module makes is long
// enough to gain from them. Neither the runtime nor the module links a BLAS
// that is loaded before main (the optimizer loads LAPACK when it first needs
// it), so the setting is read by the BLAS's own initialiser.
void keep_blas_on_one_thread();

}  // namespace rt
