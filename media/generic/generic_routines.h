// Every routine the generic handler's selector table names; the table is in
// generic_component.cpp.
#pragma once

#include "media/generic/generic_globals.h"

namespace generic {

using G = GenericGlobals;

// The frame (generic_frame.cpp).
VYStatus Open(G*, ComponentInstance self);
VYStatus Close(G* g, ComponentInstance self);
VYStatus Version(G*);
VYStatus Target(G* g, ComponentInstance target);
VYStatus HandlerInit(G* g, Media media, Handle dataRef, OSType dataRefType);
VYStatus GetMovieComplete(G* g, const UInt8* record);

// Calls passed through on their way to the target (generic_calls.cpp).
VYStatus PreRoll(G* g, TimeValue time, Fixed rate);
VYStatus SetVolume(G* g, SInt16 volume);
VYStatus LoadIntoRam(G* g, TimeValue time, TimeValue duration, SInt32 flags);
VYStatus LoadIntoRamComplete(G* g);
VYStatus NextInterestingTime(G* g, SInt16 flags, TimeValue time, Fixed rate, TimeValue* interesting,
                                    TimeValue* duration, TimeValue searchTime);
VYStatus NextInterestingTime64(G* g, Boolean displayTimes, SInt16 flags, const TimeValue64* time,
                                      Fixed rate, TimeValue64* interesting, TimeValue64* duration,
                                      const TimeValue64* searchTime);
VYStatus MediaTimeScaleChanged(G* g, VYTimeScale scale);
VYStatus GetStatus(G* g, VYStatus* status);
VYStatus CompareForCopy(G* g, UInt8* canCopy, Media other, ComponentInstance otherHandler);
VYStatus CopySettingsFromComponent(G* g, ComponentInstance other);
VYStatus IsTrackOpaque(G* g, UInt8* opaque);
VYStatus GetNextSpatialChange(G* g, TimeValue* when);
VYStatus GetSrcSpatialRgn(G* g, RgnHandle rgn, TimeValue atMediaTime);
VYStatus SetPlayHints(G* g, SInt32 hints, SInt32 mask);
VYStatus GetPlayHints(G* g, SInt32* hints);
VYStatus SetSampleDescription(G* g, SInt32 index, Handle description);
VYStatus SetPropertyAtom(G* g, Handle atoms);
VYStatus MakeMediaTimeTablePriv(G* g, Handle table, TimeValue start, TimeValue end,
                                       TimeValue increment, SInt16 first, SInt16 last, SInt32* skew);
VYStatus MakeMediaTimeTable64Priv(G* g, Handle table, TimeValue start, TimeValue end,
                                         TimeValue increment, SInt16 first, SInt16 last, SInt32* skew);
VYStatus GetLoadState(G* g, SInt32* state);
VYStatus GetLatency(G* g, TimeRecord* latency);
VYStatus SetVisualContext(G* g, void* context);
VYStatus GetVisualContext(G* g, void** context);
VYStatus SetParentAudioContext(G* g, void* context);
VYStatus GetAudioContext(G* g, void** context);
VYStatus SetForceSrcCopy(G* g, Boolean on);

// Defaults of the derived-handler protocol (generic_defaults.cpp).
VYStatus DefGetMediaInfo(G* g, Handle info);
VYStatus DefPutMediaInfo(G* g, Handle info);
VYStatus DefSetGraphicsMode(G* g, SInt32 mode, const RGBColor* color);
VYStatus DefGetGraphicsMode(G* g, SInt32* mode, RGBColor* color);
VYStatus DefSetSoundBalance(G* g, SInt16 balance);
VYStatus DefGetSoundBalance(G* g, SInt16* balance);
VYStatus DefHasCharacteristic(G* g, OSType characteristic, Boolean* has);
VYStatus DefGetName(G* g, StringPtr name, SInt32, SInt32* actualLanguage);
VYStatus DefSetClip(G*, RgnHandle clip);
VYStatus DefSetGWorlds(G* g, CGrafPtr port, GDHandle device, GWorldPtr offscreen, GDHandle offDevice);
VYStatus DefFixSampleDescription(G* g, SInt32 index, Handle description);
VYStatus DefGetEffectiveVolume(G* g, SInt16* volume);
VYStatus DefGetEffectiveSoundBalance(G* g, SInt16* balance);
VYStatus DefGetMediaLoadState(G*, SInt32* state);

// Geometry, the offscreen buffer and capabilities.
VYStatus DimensionChanged(G* g, Fixed width, Fixed height);
VYStatus ClipChanged(G* g, RgnHandle clip, Boolean* taken);
VYStatus MatrixChanged(G* g, const MatrixRecord* matrix);
VYStatus GWorldChanged(G* g, CGrafPtr port, GDHandle device);
VYStatus SetMatteReference(G* g, PixMapHandle matte);
VYStatus SetHandlerCapabilities(G* g, UInt32 flags, UInt32 mask);

// Timing and idle scheduling.
VYStatus UpdateMovie(G* g, RgnHandle region);
VYStatus Enable(G* g, Boolean enable);
VYStatus TimeChanged(G* g, TimeValue time);
VYStatus RateChanged(G* g, Fixed rate);
VYStatus TrackEditedAtTime(G* g, TimeValue time, TimeValue duration);
VYStatus MovieTimeScaleChanged(G* g, VYTimeScale scale);
VYStatus SetActiveSegment(G* g, TimeValue start, TimeValue duration);
VYStatus GetIdleManager(G* g, IdleManager* manager);
VYStatus SetIdleManager(G* g, IdleManager manager);
VYStatus ForceUpdate(G* g, SInt32 flags);
void RefreshSegment(G* g);

// The media header.
VYStatus GetMediaInfoAtom(G* g, AtomReader* reader);
VYStatus PutMediaInfoAtom(G* g, AtomWriter* writer, SInt32 flags);

// Modifiers.
VYStatus GetMediaMatrix(G* g, SInt32* seed, MatrixRecord* matrix);
// The map is kept by reference and is neither copied nor disposed, so it must stay valid for as
// long as inputs may arrive.
VYStatus TrackInputMapChanged(G* g, VYAtomContainer inputMap);
// Settings received from inputs are dropped by this call, so the tracks that supply them have to
// send them again before they take effect.
VYStatus ReferencesChangedRoutine(G* g);
// The caller keeps its handle, since a copy is what goes to the target. A null handle is refused
// with kErrParam, while an empty one is copied and passed on.
VYStatus SetSoundLocalization(G* g, Handle settings);
// The definition ignores descriptionSeed, description, transferProc and refCon. The size is in
// bytes and matters only when data is not null; data may be reused once the call returns, as
// nothing keeps a pointer to it.
VYStatus SetNonPrimarySourceData(G* g, SInt32 inputIndex, SInt32 descriptionSeed, Handle description,
                                        void* data, SInt32 size, const MediaSourceDataCompletion* completion,
                                        void* transferProc, RefConType refCon);

// Sample data pointers.
VYStatus CCGetChunkCacheHandle(G* g, SInt32 chunk, Handle* chunkH, SInt32 size);
// Sets the chunk's use count to 0 whatever uses remain, then empties the whole release list,
// unlocking the queued chunks that have no uses without releasing them. The mutex is taken in
// short separate holds and is not held during the calls to the base.
VYStatus CCUnlockChunkH(G* g, Handle chunkH);
// Works like CCUnlockChunkH, but queued chunks without uses are released too. If chunkH itself was
// queued, the drain has already released it and the call returns without a second release. The
// handle must not be used afterwards.
VYStatus CCReleaseAndForgetChunkH(G* g, Handle chunkH);
// The pointer is the chunk's start plus its header plus the sizes of the earlier samples. For
// sample 12 in a chunk that starts with sample 10, the sizes of 10 and 11 are added, so two
// 100-byte samples give 200 past the header. If only 250 bytes follow the header, a 60-byte sample
// there fails with kErrInvalidSampleTable. Each success adds one use, and the first locks the
// chunk, so each needs one matching release.
VYStatus GetSampleDataPointer(G* g, SInt32 sample, Ptr* data, SInt32* size, SInt32* descriptionIndex);
// Lowers the use count of the sample's chunk and gives the chunk back to the cache when the last
// use ends. With two pointers out, the first release goes from 2 to 1 and keeps it, the second
// reaches 0 and releases it. The count never drops below 0, and a chunk that is not loaded is left
// alone with kErrNone. The lookup passes size 0, with which CCGetChunkCacheHandle leaves the use
// count as it is.
VYStatus ReleaseSampleDataPointer(G* g, SInt32 sample);

// Movies task and show-sample.
VYStatus GenericMoviesTask(G* g, SInt32 flags, SInt32* flagsOut, TimeValue trackTime,
                                  const TimeRecord* movieTime);
VYStatus GenericShowSample(G* g, TimeValue mediaTime, const TimeRecord* movieTime);

}  // namespace generic
