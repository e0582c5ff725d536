// The threads the YUV transfer converters spread one large pass over, in bands of rows, and the pool
// that runs the bands. The pool is one per process, made when a pass first needs it; a caller hands it
// its bands, runs bands itself until none is left to start, and returns when every band has run, so
// several threads may hand it passes at once and none waits for a worker that is busy elsewhere.
#pragma once

#include <cstdint>

// A band is at least this many pixels of the pass (smaller passes are drawn whole on the caller).
inline constexpr uint32_t kYUVTransferMinBandPixels = 1 << 18;
inline constexpr unsigned kYUVTransferMaxBands = 64;

// How many threads (the caller counted) a pass is spread over from now on: 0 one per processor up to
// four (the default), 1 every pass on the calling thread alone, at most 64; and the least pixels a band
// holds. A pass is cut into as many bands as hold that many pixels (at most kYUVTransferMaxBands),
// whatever the threads: the threads take bands in turn. Process-wide; answers the thread count set
// before.
unsigned YUVTransferSetBandThreads(unsigned threads, uint32_t minBandPixels = kYUVTransferMinBandPixels);

// The threads (the caller counted) a pass is spread over under the setting in force.
unsigned YUVTransferBandThreads();

// The bands a pass of `rows` rows of `columns` pixels is cut into under the setting in force: 1 when it
// is drawn whole (one thread, or too small), at most kYUVTransferMaxBands and never more than its rows.
int32_t YUVTransferBandCount(int32_t rows, int32_t columns);

// Runs job(arg, 0) to job(arg, count - 1), on the pool and the calling thread, and returns when all
// have run. A job must not hand the pool bands itself.
void YUVTransferRunBands(int32_t count, void (*job)(void* arg, int32_t band), void* arg);

// Passes cut into bands since the process started (a statistic, for tests).
uint64_t YUVTransferBandedPasses();
