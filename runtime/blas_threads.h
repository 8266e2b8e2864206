// The threads of the BLAS that the host and the module share.
#pragma once

namespace rt {

// Puts the BLAS on one thread and stops the idle threads a threaded
// OpenBLAS started when it was loaded, before main. Those threads wait for
// work by spinning, at a cost of processor time on every run, while no call
// the host or the module makes is long enough to gain from them. A BLAS
// without these controls is left as it is.
void stop_idle_blas_threads();

}  // namespace rt
