// The movie exporters' pass loop over their output records: every video and sound record driven
// through its passes in half-second slices of the output movie's time, the records written in
// their order within each slice, with the progress of each pass mapped onto its share of the
// export. The exporters' drivers set the records up (NuStartVideo, NuStartSound) before it and
// finish them (NuStopVideo, NuStopSound) after it.
#pragma once

#include <cstddef>

#include "export/engine/output_track.h"
#include "host/core/fixmath.h"
#include "host/core/status.h"
#include "host/core/timerecord.h"
#include "host/core/types.h"
#include "host/interfaces/datahandler_types.h"

// Told the export's fraction done (16.16); a non-zero result stops the loop with it.
using NuPassProgressProc = VYStatus (*)(void* refCon, Fixed fractionDone);

// A value in one time scale converted to another.
TimeValue NuConvertTime(TimeValue64 value, VYTimeScale from, VYTimeScale to);

// The fraction of the slice loop done, 16.16: start + (end - start) * min(1, t / longest). An
// export whose sources all last 0 is done.
Fixed NuSliceProgress(double start, double end, TimeValue t, UInt32 longest);

// Writes the record at the index of the exporter's list up to the time (in the record's scale) at
// *position (advanced): for the records of types the engine does not write ('vide' and 'soun' are
// its own). kErrEOF, or kErrNone with the record's end-of-data flag set, ends the record.
using NuOtherOutputProc = VYStatus (*)(void* refCon, SInt32 index, TimeValue time, DataHandler dataHandler,
                                       wide* position);

// The records the loop drives: count records `stride` bytes apart, each starting with the engine's
// record (an exporter's longer record keeps the engine's first). `other` writes the records of the
// other types; without it they take no part.
struct NuPassRecords {
    NuOutputTrack* first = nullptr;
    SInt32 count = 0;
    size_t stride = sizeof(NuOutputTrack);
    NuOtherOutputProc other = nullptr;
    void* otherRefCon = nullptr;
    NuOutputTrack* At(SInt32 index) const {
        return reinterpret_cast<NuOutputTrack*>(reinterpret_cast<char*>(first) + static_cast<size_t>(index) * stride);
    }
};

// Runs every pass of the records (the largest pass count any asks for, or up to the pass all call
// final) in slices of scale / 2, each record written up to the slice's end in its own time scale.
// progress may be null; it is told every kNuProgressInterval ticks while a record writes and once
// after each slice, the pass's share running from the previous pass's end to the least end a
// 'vide' or 'soun' record states for it.
VYStatus NuRunOutputPasses(const NuPassRecords& records, VYTimeScale scale, UInt32 longest, DataHandler dataHandler,
                           wide* position, NuPassProgressProc progress, void* refCon);
// The engine's own records, back to back; only 'vide' and 'soun' records take part.
VYStatus NuRunOutputPasses(NuOutputTrack* records, SInt32 count, VYTimeScale scale, UInt32 longest,
                           DataHandler dataHandler, wide* position, NuPassProgressProc progress, void* refCon);

inline constexpr UInt32 kNuProgressInterval = 60;  // ticks
