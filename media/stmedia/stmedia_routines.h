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
VYStatus Open(STMediaGlobals*, ComponentInstance self);
// Takes the same two arguments as Open above and Target below, so a mix-up between these three in
// the selector table would still compile.
VYStatus Close(STMediaGlobals* g, ComponentInstance self);
VYStatus Version(STMediaGlobals*);
VYStatus Target(STMediaGlobals* g, ComponentInstance target);
// This setter and the two after it share one signature, a Handle, so the compiler cannot tell a
// swapped pair apart.
VYStatus SetSampleTable(STMediaGlobals* g, Handle table);
VYStatus SetChunkCache(STMediaGlobals* g, Handle cache);
VYStatus SetDataRefContainer(STMediaGlobals* g, Handle container);
VYStatus HandlerInit(STMediaGlobals* g, Media media, Handle dataRef, OSType dataRefType);
// The answer is a TimeValue, while GetScheduleAheadTime below counts in milliseconds; the two
// cannot be compared without converting.
VYStatus GetPreRollTime(STMediaGlobals*, TimeValue* time);
VYStatus CompareForCopy(STMediaGlobals*, UInt8* canCopy, Media, ComponentInstance);
VYStatus IsTrackOpaque(STMediaGlobals*, UInt8* opaque);
VYStatus GetLoadState(STMediaGlobals*, SInt32* state);
VYStatus GetLatency(STMediaGlobals*, TimeRecord* latency);
VYStatus MediaTimeScaleChanged(STMediaGlobals* g, VYTimeScale scale);
// Preferred comes first and maximum second, both SInt32, as in the getter below; swapped arguments
// compile without a warning.
VYStatus SetPreferredChunkSize(STMediaGlobals* g, SInt32 preferred, SInt32 maximum);
VYStatus GetPreferredChunkSize(STMediaGlobals* g, SInt32* preferred, SInt32* maximum);
VYStatus SetPlayHints(STMediaGlobals* g, SInt32 flags, SInt32 mask);
VYStatus FindFirstKeySampleTime(STMediaGlobals* g, TimeValue time, TimeValue* keyTime);
VYStatus GetMovieComplete(STMediaGlobals* g, const UInt8* record);
VYStatus BeginEdits(STMediaGlobals* g, SInt16 index);
VYStatus EndEdits(STMediaGlobals* g, SInt16 index);
VYStatus Enable(STMediaGlobals* g, Boolean enable);
// Only the globals are named here; the other four arguments still fix the order a caller must pass
// them in.
VYStatus MoviesTask(STMediaGlobals* g, SInt32, SInt32*, TimeValue, const TimeRecord*);
VYStatus GetScheduleAheadTime(STMediaGlobals* g, SInt32* milliseconds);
VYStatus TrackEditedAtTime(STMediaGlobals* g, TimeValue, TimeValue);
VYStatus GetVYListRootElement(STMediaGlobals* g, void** element);

// ---- Shared sample tables (st_sharing.cpp) ----
VYStatus GetPrivateInfo(STMediaGlobals* g, OSType which, SInt32 index, void* out);
// The value travels by itself as a RefConType, whereas GetPrivateInfo writes through an untyped
// pointer, so there the caller must supply storage that suits the selector it asks for.
VYStatus SetPrivateInfo(STMediaGlobals* g, OSType which, RefConType value, SInt32 extra);
VYStatus SampleTableSync(STMediaGlobals* g, ComponentInstance ownerTarget, OSType kind,
                                const void* record);
VYStatus CloneMedia(STMediaGlobals* g, Media source);

}  // namespace stmedia
