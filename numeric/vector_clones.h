// Loops over short contiguous arrays that are compiled twice, for
// processors with AVX2 and for the rest; the loader picks one. A loop marked
// so does its arithmetic elementwise (no sum is reordered), so both give the
// same bits. A build with TOLMA_PLAIN_LOAD (the sanitizer trees, whose
// runtimes are not set up yet when the loader picks) has one plain version.
#pragma once

#if defined(__x86_64__) && !defined(TOLMA_PLAIN_LOAD)
#define TOLMA_WIDE_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define TOLMA_WIDE_VECTOR_CLONES
#endif
