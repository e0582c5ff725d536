// Every routine the generic handler's selector table names; the table is in
// generic_component.cpp.
#pragma once

#include "media/generic/generic_globals.h"

namespace generic {

using G = GenericGlobals;

// The frame (generic_frame.cpp).
ComponentResult Open(G*, ComponentInstance self);
ComponentResult Close(G* g, ComponentInstance self);
ComponentResult Version(G*);
ComponentResult Target(G* g, ComponentInstance target);
ComponentResult HandlerInit(G* g, Media media, Handle dataRef, OSType dataRefType);
ComponentResult GetMovieComplete(G* g, const UInt8* record);

// Calls passed through on their way to the target (generic_calls.cpp).
ComponentResult PreRoll(G* g, TimeValue time, Fixed rate);
ComponentResult SetVolume(G* g, SInt16 volume);
ComponentResult LoadIntoRam(G* g, TimeValue time, TimeValue duration, SInt32 flags);
ComponentResult LoadIntoRamComplete(G* g);
ComponentResult NextInterestingTime(G* g, SInt16 flags, TimeValue time, Fixed rate, TimeValue* interesting,
                                    TimeValue* duration, TimeValue searchTime);
ComponentResult NextInterestingTime64(G* g, Boolean displayTimes, SInt16 flags, const TimeValue64* time,
                                      Fixed rate, TimeValue64* interesting, TimeValue64* duration,
                                      const TimeValue64* searchTime);
ComponentResult MediaTimeScaleChanged(G* g, TimeScale scale);
ComponentResult GetStatus(G* g, ComponentResult* status);
ComponentResult CompareForCopy(G* g, UInt8* canCopy, Media other, ComponentInstance otherHandler);
ComponentResult CopySettingsFromComponent(G* g, ComponentInstance other);
ComponentResult IsTrackOpaque(G* g, UInt8* opaque);
ComponentResult GetNextSpatialChange(G* g, TimeValue* when);
ComponentResult GetSrcSpatialRgn(G* g, RgnHandle rgn, TimeValue atMediaTime);
ComponentResult SetPlayHints(G* g, SInt32 hints, SInt32 mask);
ComponentResult GetPlayHints(G* g, SInt32* hints);
ComponentResult SetSampleDescription(G* g, SInt32 index, Handle description);
ComponentResult SetPropertyAtom(G* g, Handle atoms);
ComponentResult MakeMediaTimeTablePriv(G* g, Handle table, TimeValue start, TimeValue end,
                                       TimeValue increment, SInt16 first, SInt16 last, SInt32* skew);
ComponentResult MakeMediaTimeTable64Priv(G* g, Handle table, TimeValue start, TimeValue end,
                                         TimeValue increment, SInt16 first, SInt16 last, SInt32* skew);
ComponentResult GetLoadState(G* g, SInt32* state);
ComponentResult GetLatency(G* g, TimeRecord* latency);
ComponentResult SetVisualContext(G* g, void* context);
ComponentResult GetVisualContext(G* g, void** context);
ComponentResult SetParentAudioContext(G* g, void* context);
ComponentResult GetAudioContext(G* g, void** context);
ComponentResult SetForceSrcCopy(G* g, Boolean on);

// Defaults of the derived-handler protocol (generic_defaults.cpp).
ComponentResult DefGetMediaInfo(G* g, Handle info);
ComponentResult DefPutMediaInfo(G* g, Handle info);
ComponentResult DefSetGraphicsMode(G* g, SInt32 mode, const RGBColor* color);
ComponentResult DefGetGraphicsMode(G* g, SInt32* mode, RGBColor* color);
ComponentResult DefSetSoundBalance(G* g, SInt16 balance);
ComponentResult DefGetSoundBalance(G* g, SInt16* balance);
ComponentResult DefHasCharacteristic(G* g, OSType characteristic, Boolean* has);
ComponentResult DefGetName(G* g, StringPtr name, SInt32, SInt32* actualLanguage);
ComponentResult DefSetClip(G*, RgnHandle clip);
ComponentResult DefSetGWorlds(G* g, CGrafPtr port, GDHandle device, GWorldPtr offscreen, GDHandle offDevice);
ComponentResult DefFixSampleDescription(G* g, SInt32 index, Handle description);
ComponentResult DefGetEffectiveVolume(G* g, SInt16* volume);
ComponentResult DefGetEffectiveSoundBalance(G* g, SInt16* balance);
ComponentResult DefGetMediaLoadState(G*, SInt32* state);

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
