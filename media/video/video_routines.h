// Every routine the two video media handlers' selector tables name, and the helpers their files
// share. Each routine is written once for both records (G is Video1Globals or Video2Globals); the
// tables are in video_frame.cpp. A file that defines routines makes both twins of each.
#pragma once

#include <type_traits>

#include "host/atoms/atoms.h"
#include "host/interfaces/generic_types.h"
#include "host/interfaces/media_types.h"
#include "host/interfaces/videomedia_glue.h"
#include "media/video/video_media.h"

namespace video {

// True only for the Video2 twin. Tested with if constexpr in a routine that depends on G, it drops
// the branch not taken from that twin, so each branch may use calls or fields that only its own
// record has. The match is exact: a const Video2Globals gives false.
template <class G>
inline constexpr bool kIsVideo2 = std::is_same_v<G, Video2Globals>;

// Makes both twins of a routine in the file that defines it.
#define VIDEO_TWINS(F)                                    \
    template decltype(F<Video1Globals>) F<Video1Globals>; \
    template decltype(F<Video2Globals>) F<Video2Globals>;

// ---- Idle requests and redraws ----

// Tells the idle manager when the handler next needs time: never while disabled, else now.
template <class G>
void RequestIdleTime(G* g);
// The next frame is drawn even when it is the one shown.
template <class G>
void RedrawRequest(G* g);
// The track's active segment read again (end = start + duration).
template <class G>
void ReadActiveSegment(G* g);
// Every geometry change ends with this: a redraw pending, scheduled frames flushed.
template <class G>
void GeometryReset(G* g);
// drawDirectToScreen from the rate and the destination.
template <class G>
void DirectDrawingMark(G* g);
// timeOut from the media's duration and sample count.
template <class G>
void ComputeTimeOut(G* g, SInt32 duration);

// ---- What the sequence, queue, client and input code does (filled by that code) ----

template <class G>
void FlushAllSequences(G* g);
template <class G>
void DisposeAllSequences(G* g);
// Video1 empties every schedule element, Video2 its schedule queue.
template <class G>
void EmptyScheduleQueue(G* g, bool keepCached);
template <class G>
void SendFlushToClients(G* g);
template <class G>
void SendFinalFrameToClients(G* g);
template <class G>
void RecomputeMediaMatrix(G* g);
template <class G>
void DisposePurgedFakeCodecMemory(G* g);
template <class G>
void CloseFakeCodecMemory(G* g);
// Waits for the outstanding read-ahead, then releases and forgets its chunk.
template <class G>
void FinishPendingReadAhead(G* g);
template <class G>
void EmptyInputEntries(G* g);
template <class G>
void DisposeOverrideParams(G* g);
template <class G>
void DisposeLatencyTimeBase(G* g);
// This and the next two are plain functions on Video2Globals, not templates. A routine written for
// both records can call them from a kIsVideo2 branch, which is discarded when the Video1 twin is
// made.
void MentorReset(Video2Globals* g);
void MentorImageQueueFlushed(Video2Globals* g);
void ReleaseMentor(Video2Globals* g);

// ---- The frame (video_frame.cpp) ----

template <class G>
VYStatus Open(G*, ComponentInstance self);
template <class G>
VYStatus Close(G* g, ComponentInstance self);
template <class G>
VYStatus Version(G*);
template <class G>
VYStatus Target(G* g, ComponentInstance target);
template <class G>
VYStatus HandlerInit(G* g, Media media, Handle dataRef, OSType dataRefType);

// ---- Notifications (video_notifications.cpp) ----

template <class G>
VYStatus GetMovieComplete(G* g, const UInt8* record);
template <class G>
VYStatus SetPlayHints(G* g, SInt32 hints, SInt32 mask);
template <class G>
VYStatus MovieTimeScaleChanged(G* g, VYTimeScale scale);
template <class G>
VYStatus TrackEditedAtTime(G* g, TimeValue time, TimeValue duration);
template <class G>
VYStatus Enable(G* g, Boolean enable);
template <class G>
VYStatus SetIdleManager(G* g, IdleManager manager);
template <class G>
VYStatus ReferencesChanged(G* g);
template <class G>
VYStatus TrackInputMapChanged(G* g, VYAtomContainer inputMap);
template <class G>
VYStatus VideoOutputChanged(G* g, ComponentInstance videoOutput);
template <class G>
VYStatus SetActiveSegment(G* g, TimeValue start, TimeValue duration);

// ---- Samples and descriptions (video_samples.cpp) ----

template <class G>
VYStatus AddSampleReference(G* g, SInt32 dataOffset, UInt32 size, TimeValue durationPerSample,
                                   Handle description, UInt32 sampleCount, SInt16 sampleFlags,
                                   TimeValue* sampleTime);
// Adds count records in one call. The description's data size is cleared in place, so the caller's
// own handle is changed. A null handle or one too small for an image description gives kErrParam
// before the base handler is called; past that point the handler's counts are refreshed even when
// the base fails.
template <class G>
VYStatus AddSampleReferences(G* g, Handle description, SInt32 count, void* records,
                                    TimeValue* sampleTime);
// Adds the records numbered first to last, counted from the start of records. When the call
// succeeds and used is given, only the records it reports as used are searched for non-sync
// samples: first 0, last 9 and used 4 looks at records 0 to 3. With a null used the whole range is
// searched.
template <class G>
VYStatus AddSampleReferencesS(G* g, Handle description, SInt16 flags, TimeValue* sampleTime,
                                     TimeValue* second, SInt32 first, SInt32 last, void* records,
                                     SInt32* used);
// Works as AddSampleReferencesS does, for the 64-bit reference record. The array is walked as raw
// bytes with that record's own size and flags offset, so the two record kinds can't be exchanged
// between these calls.
template <class G>
VYStatus STAddSampleReferencesS64(G* g, Handle description, SInt16 flags, TimeValue* sampleTime,
                                         TimeValue* duration, SInt32 first, SInt32 last, void* references,
                                         SInt32* used);
// The base handler checks first, then the fixed part, then the colour table's length if one
// follows. A nonzero bigEndian means the fields are stored big-endian, zero little-endian. The
// size is the number of bytes the caller holds and is separate from the length written inside the
// description. The bytes are only read here.
VYStatus STSampleDescriptionValidate(Video2Globals* g, const void* description, SInt32 size,
                                            SInt16 bigEndian);
// The base handler does the adding. When the index it gives back lies above the known count, the
// handler's description count is read again and its description map is marked stale. With a null
// index, or one already counted, neither is touched.
template <class G>
VYStatus STAddSampleDescription(G* g, Handle description, SInt32* index, SInt16* dataRefIndex);
// Answered from the handler's own state, without asking the base. The kind is 1 when the handler
// is its own target and 0 when another component is. The description index plays no part, the
// adjustment is left as the caller had it, and a null kind is accepted.
template <class G>
VYStatus STGetSampleQuantaAdjustment(G* g, UInt32 descriptionIndex, UInt32* kind,
                                            STSampleQuantaAdjustment* adjustment);
// The index counts from 1. The decoding sequence and the cached description state are dropped
// before the base handler is called, so they are gone even when the base answers with an error,
// which is returned unchanged.
template <class G>
VYStatus SetSampleDescription(G* g, SInt32 index, Handle description);
template <class G>
VYStatus GetPlayBackAbility(G* g, UInt32* ability);
// The samples are marked changed whatever the base handler answers. A null handler is passed on to
// the base like any other; the Video2 twin then skips the property it would otherwise set on it.
template <class G>
VYStatus SetDataHandler(G* g, SInt16 index, ComponentInstance handler);
template <class G>
VYStatus CCGetChunkCacheHandle(G* g, SInt32 chunk, Handle* chunkH, SInt32 size);
// Remembers the pair for one codec type, replacing an earlier pair for the same type, and also
// makes it the handler's current accuracy and codec whatever the type. If memory runs out, the
// error is returned and the current pair stays as it was.
template <class G>
VYStatus SetDecompressor(G* g, OSType codecType, SInt32 accuracy, Component codec);
// Gives the pair remembered for the type, or defaults when there is none, so an unknown type is
// not an error. Either pointer may be null when the caller wants only the other value.
template <class G>
VYStatus GetDecompressor(G* g, OSType codecType, SInt32* accuracy, Component* codec);

// ---- Small operations and 'vmhd' (video_small.cpp) ----

template <class G>
VYStatus GetStatus(G* g, VYStatus* status);
template <class G>
VYStatus MediaTimeScaleChanged(G* g, VYTimeScale scale);
template <class G>
VYStatus NotSupported(G* g, void* stats);
template <class G>
VYStatus SetDebug(G* g, SInt32 flags);
template <class G>
VYStatus SetCacheDebug(G* g, SInt32, SInt32, SInt32, SInt32, SInt16* result);
template <class G>
VYStatus Performance(G* g);
template <class G>
VYStatus GetCurrentSampleTrackTime(G* g, TimeValue* trackTime);
template <class G>
VYStatus ResetStatistics(G* g);
template <class G>
VYStatus GetStatistics(G* g);
template <class G>
VYStatus GetFlags(G* g, UInt32* flags);
template <class G>
VYStatus SetFlags(G* g, UInt32 flags, UInt32 mask);
template <class G>
VYStatus GetPlayHints(G* g, SInt32* hints);
template <class G>
VYStatus GetIdleManager(G* g, IdleManager* manager);
template <class G>
VYStatus SetTimeOutMaximum(G* g, SInt32 maximum);
template <class G>
VYStatus SetScreenLock(G* g, Boolean locked);
template <class G>
VYStatus SetDidDrawCallback(G* g, void* proc, RefConType refCon);
template <class G>
VYStatus GetStallCount(G* g, UInt32* stalls);
template <class G>
VYStatus GetScheduleAheadTime(G* g, SInt32* milliseconds);
template <class G>
VYStatus GetPreferredChunkSize(G* g, SInt32* preferred, SInt32* maximum);
template <class G>
VYStatus GetLatency(G* g, TimeRecord* latency);
template <class G>
VYStatus GetPublicInfo(G* g, OSType which, void* data, Size* ioSize);
template <class G>
VYStatus SetPublicInfo(G* g, OSType which, void* data, Size size);
template <class G>
VYStatus HasCharacteristic(G* g, OSType characteristic, Boolean* has);
template <class G>
VYStatus GetName(G* g, StringPtr name, SInt32 requestedLanguage, SInt32* actualLanguage);
template <class G>
VYStatus GetUserPreferredCodecs(G* g, Handle* codecs);
template <class G>
VYStatus SetUserPreferredCodecs(G* g, Handle codecs);
template <class G>
VYStatus GetMediaInfoAtom(G* g, AtomReader* reader);
template <class G>
VYStatus PutMediaInfoAtom(G* g, AtomWriter* writer, SInt32 flags);
template <class G>
VYStatus LoadIntoRam(G* g, TimeValue time, TimeValue duration, SInt32 flags);
template <class G>
VYStatus LoadIntoRamComplete(G* g);
template <class G>
VYStatus CurrentMediaQueuedData(G* g, SInt32* milliseconds);
template <class G>
VYStatus CompareForCopy(G* g, UInt8* canCopy, Media other, ComponentInstance otherHandler);
template <class G>
VYStatus CopySettingsFromComponent(G* g, ComponentInstance other);

// ---- Geometry, drawing and the movies task as far as the frame needs them (video_geometry.cpp) ----

template <class G>
VYStatus GetGraphicsMode(G* g, SInt32* mode, RGBColor* color);
template <class G>
VYStatus SetGraphicsMode(G* g, SInt32 mode, const RGBColor* color);
template <class G>
VYStatus GWorldChanged(G* g, CGrafPtr port, GDHandle device);
// The destination port does not draw on the screen's own bits (or play hint 0x20 says so).
template <class G>
bool DestinationIsOffscreen(G* g);
template <class G>
VYStatus UpdateMovie(G* g, RgnHandle region);
template <class G>
VYStatus DimensionChanged(G* g, Fixed width, Fixed height);
template <class G>
VYStatus MatrixChanged(G* g, const MatrixRecord* matrix);
template <class G>
VYStatus ClipChanged(G* g, RgnHandle clip, Boolean* taken);
template <class G>
VYStatus SetMatteReference(G* g, PixMapHandle matte);
template <class G>
VYStatus IsTrackOpaque(G* g, UInt8* opaque);
template <class G>
VYStatus GetSrcSpatialRgn(G* g, RgnHandle rgn, TimeValue atMediaTime);
template <class G>
VYStatus GetMediaMatrix(G* g, SInt32* seed, MatrixRecord* matrix);
template <class G>
VYStatus ShowSample(G* g, TimeValue mediaTime, const TimeRecord* movieTime);
template <class G>
VYStatus MoviesTask(G* g, SInt32 flags, SInt32* flagsOut, TimeValue trackTime,
                           const TimeRecord* movieTime);
template <class G>
VYStatus PreRoll(G* g, TimeValue time, Fixed rate);
template <class G>
VYStatus PreRollComplete(G* g);
template <class G>
VYStatus TimeChanged(G* g, TimeValue time);
template <class G>
VYStatus RateChanged(G* g, Fixed rate);
template <class G>
VYStatus GetPreRollTime(G* g, TimeValue* time);
template <class G>
VYStatus EmptySampleCache(G* g, SInt32 firstSample, SInt32 sampleCount);
template <class G>
VYStatus SetCodecParameter(G* g, OSType codecType, OSType parameterID, SInt32 changeSeed, void* data,
                                  SInt32 dataSize);
template <class G>
VYStatus GetCodecParameter(G* g, OSType codecType, OSType parameterID, Handle outHandle);
template <class G>
VYStatus SetNonPrimarySourceData(G* g, SInt32 inputIndex, SInt32 dataDescriptionSeed,
                                        Handle dataDescription, void* data, SInt32 dataSize,
                                        const MediaSourceDataCompletion* completion, void* transferProc,
                                        RefConType refCon);
template <class G>
VYStatus QueueNonPrimarySourceData(G* g, SInt32 inputIndex, SInt32 dataDescriptionSeed,
                                          Handle dataDescription, void* data, SInt32 dataSize,
                                          const MediaSourceDataCompletion* completion, const void* frameTime,
                                          void* transferProc, RefConType refCon);
template <class G>
VYStatus FlushNonPrimarySourceData(G* g, SInt32 inputIndex);
// The rest of the list takes Video2Globals alone. Being plain functions, these are defined once
// and stay out of VIDEO_TWINS, which names F<Video1Globals> and so accepts only templates.
VYStatus SetVisualContext(Video2Globals* g, void* context);
VYStatus GetVisualContext(Video2Globals* g, void** context);
VYStatus SetForceSrcCopyTransferMode(Video2Globals* g, Boolean force);
VYStatus SetTrackApertureModeDimensionsUsingSampleDescription(Video2Globals* g, Handle description);
VYStatus GetApertureModeClipRectForSampleDescriptionIndex(Video2Globals* g, SInt32 index,
                                                                 FixedRect* clipRect);
VYStatus GetApertureModeMatrixForSampleDescriptionIndex(Video2Globals* g, SInt32 index,
                                                               MatrixRecord* matrix);
VYStatus GenerateApertureModeDimensions(Video2Globals* g);

}  // namespace video
