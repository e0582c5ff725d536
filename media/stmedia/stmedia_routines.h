// Every routine the sample-table base media handler's selector table names: those of its
// frame (st_frame.cpp) and of shared sample tables (st_sharing.cpp) here, the others in the
// headers of their parts.
#pragma once

#include "media/stmedia/st_add_samples.h"
#include "media/stmedia/st_chunk_cache.h"
#include "media/stmedia/st_media_info.h"
#include "media/stmedia/st_properties.h"
#include "media/stmedia/st_retrieval.h"
#include "media/stmedia/stmedia_globals.h"

namespace stmedia {

// ---- The frame (st_frame.cpp) ----
ComponentResult Open(STMediaGlobals*, ComponentInstance self);
ComponentResult Close(STMediaGlobals* g, ComponentInstance self);
ComponentResult Version(STMediaGlobals*);
ComponentResult Target(STMediaGlobals* g, ComponentInstance target);
ComponentResult SetSampleTable(STMediaGlobals* g, Handle table);
ComponentResult SetChunkCache(STMediaGlobals* g, Handle cache);
ComponentResult SetDataRefContainer(STMediaGlobals* g, Handle container);
ComponentResult HandlerInit(STMediaGlobals* g, Media media, Handle dataRef, OSType dataRefType);
ComponentResult GetPreRollTime(STMediaGlobals*, TimeValue* time);
ComponentResult CompareForCopy(STMediaGlobals*, UInt8* canCopy, Media, ComponentInstance);
ComponentResult IsTrackOpaque(STMediaGlobals*, UInt8* opaque);
ComponentResult GetLoadState(STMediaGlobals*, SInt32* state);
ComponentResult GetLatency(STMediaGlobals*, TimeRecord* latency);
ComponentResult MediaTimeScaleChanged(STMediaGlobals* g, TimeScale scale);
ComponentResult SetPreferredChunkSize(STMediaGlobals* g, SInt32 preferred, SInt32 maximum);
ComponentResult GetPreferredChunkSize(STMediaGlobals* g, SInt32* preferred, SInt32* maximum);
ComponentResult SetPlayHints(STMediaGlobals* g, SInt32 flags, SInt32 mask);
ComponentResult FindFirstKeySampleTime(STMediaGlobals* g, TimeValue time, TimeValue* keyTime);
ComponentResult GetMovieComplete(STMediaGlobals* g, const UInt8* record);
ComponentResult BeginEdits(STMediaGlobals* g, SInt16 index);
ComponentResult EndEdits(STMediaGlobals* g, SInt16 index);
ComponentResult Enable(STMediaGlobals* g, Boolean enable);
ComponentResult MoviesTask(STMediaGlobals* g, SInt32, SInt32*, TimeValue, const TimeRecord*);
ComponentResult GetScheduleAheadTime(STMediaGlobals* g, SInt32* milliseconds);
ComponentResult TrackEditedAtTime(STMediaGlobals* g, TimeValue, TimeValue);
ComponentResult GetVYListRootElement(STMediaGlobals* g, void** element);

// ---- Shared sample tables (st_sharing.cpp) ----
ComponentResult GetPrivateInfo(STMediaGlobals* g, OSType which, SInt32 index, void* out);
ComponentResult SetPrivateInfo(STMediaGlobals* g, OSType which, RefConType value, SInt32 extra);
ComponentResult SampleTableSync(STMediaGlobals* g, ComponentInstance ownerTarget, OSType kind,
                                const void* record);
ComponentResult CloneMedia(STMediaGlobals* g, Media source);

}  // namespace stmedia
