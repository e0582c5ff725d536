// The run of samples a read last described from the sample-table handler's own table: samples
// alike in chunk, sync and partial-sync status, dependency byte, size, duration and display
// offset. Reads that follow inside it are answered from it without looking anything up again,
// for as long as the table's generation (STMediaGlobals::tableGeneration) stays what it was.
#pragma once

#include <cstdint>

#include "host/core/types.h"
#include "host/interfaces/media_types.h"

namespace stmedia {

struct STRunCursor {
    uint64_t generation = 0;       // the table's generation when described; 0 = holds nothing
    const void* record = nullptr;  // the table's record then (a moved record holds nothing)
    UInt32 firstSample = 0;
    UInt32 endSample = 0;  // exclusive
    // The description looked no further than endSample: the run may go on past it.
    bool endIsLimit = false;
    UInt32 tableEnd = 0;    // the sample count + 1
    SInt64 timeLimit = 0;   // the media's decode duration
    SInt64 decodeTime = 0;  // of firstSample
    SInt64 duration = 0;    // of each sample
    SInt64 displayOffset = 0;
    SInt64 dataOffset = 0;  // file offset of firstSample
    UInt32 offsetInChunk = 0;
    UInt32 sampleSize = 0;
    STChunkInfo chunk{};
    bool notSync = false;
    bool partialSync = false;
    UInt8 dependency = 0;
    Handle description = nullptr;  // the table's own
    // The run's samples are alike in all but their sizes: only the sample at nextSample is
    // answered (one-sample reads in order), at the running offset, which then moves past it.
    bool variedSizes = false;
    UInt32 nextSample = 0;
    SInt64 nextDataOffset = 0;  // file offset of nextSample
    UInt32 nextOffsetInChunk = 0;
    // How many samples past the request the next description looks: it doubles while reads
    // go on where the last run ended and starts small again after a jump, so sequential reads
    // describe long runs and a jump never scans far.
    UInt32 lookAhead = 0;
};

}  // namespace stmedia
