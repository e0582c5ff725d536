// Helpers shared by the retrieval routines of the sample-table base media handler.
#pragma once

#include "host/types.h"
#include "media/stmedia/st_sample_table.h"
#include "media/stmedia/stmedia_globals.h"

namespace stmedia {

// The handler's own table when nobody stands between it and the table (the target is this
// instance and the table is not shared), so reading it gives what the target would answer;
// null otherwise.
const STSampleTable* DirectTable(STMediaGlobals* g);

// How the sizes of sample runs are measured for one sample description: kind 0 asks the
// target (MediaSTGetSizeOfSamples), kind 1 sums the table's sizes, kind 2 computes them
// from the sample count with the derived handler's adjustment.
struct QuantaKind {
    UInt32 kind = 0;
    STSampleQuantaAdjustment adjustment{};
};
QuantaKind GetQuantaKind(STMediaGlobals* g, UInt32 descriptionIndex);
OSErr SizeOfRun(STMediaGlobals* g, const QuantaKind& q, UInt32 first, UInt32 count, UInt32* size);

// Copies sample description `index` into `destination` (none given: nothing to do).
OSErr CopyDescriptionInto(STMediaGlobals* g, UInt32 index, Handle destination);

// The time scale the host tables are made with.
TimeScale EffectiveTimeScale(STMediaGlobals* g);

// One run of samples that share chunk, sync status, size, duration and display offset
// (and, when asked, partial-sync status and dependency byte).
struct RunInfo {
    UInt32 firstSample = 0;
    UInt32 count = 0;
    STChunkInfo chunk{};
    SInt64 dataOffset = 0;  // file offset of the run's first byte
    UInt32 offsetInChunk = 0;
    UInt32 dataSize = 0;
    SInt64 decodeTime = 0;
    SInt64 duration = 0;  // of each sample
    SInt64 displayOffset = 0;
    bool notSync = false;
    bool partialSync = false;
    UInt8 dependency = 0;
};
// The run starting at sample r, ending at the latest at `limit` (exclusive, above r).
OSErr DescribeRun(STMediaGlobals* g, const QuantaKind& q, bool mutableFlags, UInt32 r, UInt32 limit,
                  RunInfo* out);

}  // namespace stmedia
