// The runtime's speed tricks, each of which an environment variable turns
// off for diagnosis: set to anything but "0", the runtime goes the plain
// way there, with the same results, only slower. Each trick is taken in
// one place, whose comment says what it buys:
//   TOLMA_NO_LARGE_PAGES       large blocks advised onto large pages while memory is free (large_array.cpp)
//   TOLMA_NO_PAGE_FILLING      a large block's pages, and a stream's fresh pieces, mapped on threads while they are filled (large_array.cpp, stream_memory.cpp)
//   TOLMA_NO_KEPT_MAPPING      the last large block kept for the next that need not start zeroed (large_array.cpp)
//   TOLMA_NO_FILE_GROWTH_HINT  a work file grown ahead and its pages read ahead (scratch_file.cpp)
//   TOLMA_NO_TRIM_AFTER_LOAD   the memory freed by a data set's load handed back (data_table.cpp)
//   TOLMA_NO_BLAS_ONE_THREAD   OpenBLAS started on one thread (blas_threads.cpp)
//   TOLMA_NO_MEMORY_STREAMS    utility files held in memory within a budget (stream_memory.cpp)
//   TOLMA_NO_PAGE_MOVING       the pages a data set hands back moved into the block it fills (page_recipient.cpp)
#pragma once

namespace rt {

enum class SpeedTrick { kLargePages, kPageFilling, kKeptMapping, kFileGrowthHint, kTrimAfterLoad, kBlasOneThread,
                        kMemoryStreams, kPageMoving };

// False when the trick's variable turns it off; read once per process.
bool speed_trick_on(SpeedTrick trick);

}  // namespace rt
