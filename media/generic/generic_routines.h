// The routines of the generic handler's selector table that live outside its main file.
#pragma once

#include "media/generic/generic_globals.h"

namespace generic {

using G = GenericGlobals;

// Geometry, the offscreen buffer and capabilities.
ComponentResult DimensionChanged(G* g, Fixed width, Fixed height);
ComponentResult ClipChanged(G* g, RgnHandle clip, Boolean* taken);
ComponentResult MatrixChanged(G* g, const MatrixRecord* matrix);
ComponentResult GWorldChanged(G* g, CGrafPtr port, GDHandle device);
ComponentResult SetMatteReference(G* g, PixMapHandle matte);
ComponentResult SetHandlerCapabilities(G* g, UInt32 flags, UInt32 mask);

// Timing and idle scheduling.
ComponentResult UpdateMovie(G* g, RgnHandle region);
ComponentResult Enable(G* g, Boolean enable);
ComponentResult TimeChanged(G* g, TimeValue time);
ComponentResult RateChanged(G* g, Fixed rate);
ComponentResult TrackEditedAtTime(G* g, TimeValue time, TimeValue duration);
ComponentResult MovieTimeScaleChanged(G* g, TimeScale scale);
ComponentResult SetActiveSegment(G* g, TimeValue start, TimeValue duration);
ComponentResult GetIdleManager(G* g, IdleManager* manager);
ComponentResult SetIdleManager(G* g, IdleManager manager);
ComponentResult ForceUpdate(G* g, SInt32 flags);
void RefreshSegment(G* g);

// The media header.
ComponentResult GetMediaInfoAtom(G* g, AtomReader* reader);
ComponentResult PutMediaInfoAtom(G* g, AtomWriter* writer, SInt32 flags);

// Modifiers.
ComponentResult GetMediaMatrix(G* g, SInt32* seed, MatrixRecord* matrix);
ComponentResult TrackInputMapChanged(G* g, VYAtomContainer inputMap);
ComponentResult ReferencesChangedRoutine(G* g);
ComponentResult SetSoundLocalization(G* g, Handle settings);
ComponentResult SetNonPrimarySourceData(G* g, SInt32 inputIndex, SInt32 descriptionSeed, Handle description,
                                        void* data, SInt32 size, const MediaSourceDataCompletion* completion,
                                        void* transferProc, RefConType refCon);

// Sample data pointers.
ComponentResult CCGetChunkCacheHandle(G* g, SInt32 chunk, Handle* chunkH, SInt32 size);
ComponentResult CCUnlockChunkH(G* g, Handle chunkH);
ComponentResult CCReleaseAndForgetChunkH(G* g, Handle chunkH);
ComponentResult GetSampleDataPointer(G* g, SInt32 sample, Ptr* data, SInt32* size, SInt32* descriptionIndex);
ComponentResult ReleaseSampleDataPointer(G* g, SInt32 sample);

// Movies task and show-sample.
ComponentResult GenericMoviesTask(G* g, SInt32 flags, SInt32* flagsOut, TimeValue trackTime,
                                  const TimeRecord* movieTime);
ComponentResult GenericShowSample(G* g, TimeValue mediaTime, const TimeRecord* movieTime);

}  // namespace generic
