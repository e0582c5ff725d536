// The movie exporters' pass loop over their output records: every video and sound record driven
// through its passes in half-second slices of the output movie's time, the records written in
// their order within each slice, with the progress of each pass mapped onto its share of the
// export. The exporters' drivers set the records up (NuStartVideo, NuStartSound) before it and
// finish them (NuStopVideo, NuStopSound) after it.
#pragma once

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

// Runs every pass of the count records (the largest pass count any asks for, or up to the pass
// all call final) in slices of scale / 2, each record written up to the slice's end in its own
// time scale. Records of types other than 'vide' and 'soun' take no part. progress may be null; it
// is told every kNuProgressInterval ticks while a record writes and once after each slice, the
// pass's share running from the previous pass's end to the least end a record states for it.
VYStatus NuRunOutputPasses(NuOutputTrack* records, SInt32 count, VYTimeScale scale, UInt32 longest,
                           DataHandler dataHandler, wide* position, NuPassProgressProc progress, void* refCon);

inline constexpr UInt32 kNuProgressInterval = 60;  // ticks
