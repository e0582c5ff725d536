// Services of the sample-table media handler built on its sample-table queries: the next
// interesting time (next sample, sync or partial-sync sample, description change) in either
// direction, media time tables (how far into each data reference the data of each time
// increment reaches), the media state cache (a private copy of the time table that can be
// searched without touching the live table) and the media information atoms ('hdlr', 'dinf',
// 'stbl', 'code') that the movie toolbox hands over when it reads or writes a movie.
//
// Every sample-table query made here is a component call on the handler's target, so a
// derived handler stacked on the base is heard first.
#pragma once

#include <cstdint>

#include "host/atoms/atoms.h"
#include "host/core/types.h"
#include "media/stmedia/stmedia_globals.h"

// A snapshot of a media's time table, owned by whoever asked for it. It follows no later change
// of the table until it is refreshed, and its cursor makes it usable by one thread at a time.
struct STMediaStateCache {
    UInt32 flags;  // as given at creation (0 or 1); kept
    UInt8 hasDisplayOffsets;
    SInt64 decodeDuration;
    SInt32 sttsCount;
    Handle stts;  // STTimeToSampleRun[1..sttsCount], a copy of the table's
    SInt32 sttsCursor;
};

// 64-bit sample-reference records a time table asks for in one call.
inline constexpr SInt32 kSTTimeTableRecordsPerCall = 100;

// 'dinf' in and out of a data-reference container. The reader builds a new container of the
// references the atom holds (marked as read from a file; the in-memory kinds are refused); a
// self reference (the data lies in the movie's own file) takes the movie's default data
// reference when the movie has one. On failure *container is null.
VYStatus PutDataRefContainerAtom(AtomWriter* w, Handle container);
VYStatus GetDataInfoAtom(AtomReader* r, Handle* container, STMediaGlobals* g);

namespace stmedia {

// 0x23 and 0x6b.
VYStatus NextInterestingTime(STMediaGlobals* g, SInt16 flags, TimeValue time, Fixed rate,
                                    TimeValue* interestingTime, TimeValue* unused, TimeValue searchTime);
VYStatus NextInterestingTime64(STMediaGlobals* g, Boolean displayTimes, SInt16 flags,
                                      const TimeValue64* time, Fixed rate, TimeValue64* interestingTime,
                                      TimeValue64* unused, const TimeValue64* searchTime);

// 0x57 and 0x79: slots of 4 unsigned bytes or 8 signed bytes.
VYStatus MakeMediaTimeTablePriv(STMediaGlobals* g, Handle table, TimeValue start, TimeValue end,
                                       TimeValue increment, SInt16 firstDataRef, SInt16 lastDataRef,
                                       SInt32* incrementsPerDataRef);
VYStatus MakeMediaTimeTable64Priv(STMediaGlobals* g, Handle table, TimeValue start, TimeValue end,
                                         TimeValue increment, SInt16 firstDataRef, SInt16 lastDataRef,
                                         SInt32* incrementsPerDataRef);

// 0x75 - 0x78.
VYStatus NewMediaStateCache(STMediaGlobals* g, SInt32 flags, void** cache);
VYStatus DisposeMediaStateCache(STMediaGlobals* g, void* cache);
VYStatus RefreshMediaStateCache(STMediaGlobals* g, void* cache);
VYStatus MediaStateCacheMediaTimeToSampleNum(STMediaGlobals* g, void* cache, const TimeValue64* time,
                                                    SInt32* sample, TimeValue* sampleTime,
                                                    TimeValue* duration);

// 0x25, 0x46 and 0x26. The reader stands at the 'minf' atom's header; the writer is inside an
// open 'minf' atom.
VYStatus GetMediaInfoAtom(STMediaGlobals* g, AtomReader* reader);
VYStatus GetMediaInfoAtomList(STMediaGlobals* g, AtomReader* reader, SInt32 extraCount,
                                     const AtomListRecord* extraRecords);
VYStatus PutMediaInfoAtom(STMediaGlobals* g, AtomWriter* writer, SInt32 flags);

}  // namespace stmedia
