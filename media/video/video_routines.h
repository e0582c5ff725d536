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
void MentorReset(Video2Globals* g);
void MentorImageQueueFlushed(Video2Globals* g);
void ReleaseMentor(Video2Globals* g);

// ---- The frame (video_frame.cpp) ----

template <class G>
ComponentResult Open(G*, ComponentInstance self);
template <class G>
ComponentResult Close(G* g, ComponentInstance self);
template <class G>
ComponentResult Version(G*);
template <class G>
ComponentResult Target(G* g, ComponentInstance target);
template <class G>
ComponentResult HandlerInit(G* g, Media media, Handle dataRef, OSType dataRefType);

// ---- Notifications (video_notifications.cpp) ----

template <class G>
ComponentResult GetMovieComplete(G* g, const UInt8* record);
template <class G>
ComponentResult SetPlayHints(G* g, SInt32 hints, SInt32 mask);
template <class G>
ComponentResult MovieTimeScaleChanged(G* g, TimeScale scale);
template <class G>
ComponentResult TrackEditedAtTime(G* g, TimeValue time, TimeValue duration);
template <class G>
ComponentResult Enable(G* g, Boolean enable);
template <class G>
ComponentResult SetIdleManager(G* g, IdleManager manager);
template <class G>
ComponentResult ReferencesChanged(G* g);
template <class G>
ComponentResult TrackInputMapChanged(G* g, VYAtomContainer inputMap);
template <class G>
ComponentResult VideoOutputChanged(G* g, ComponentInstance videoOutput);
template <class G>
ComponentResult SetActiveSegment(G* g, TimeValue start, TimeValue duration);

// ---- Samples and descriptions (video_samples.cpp) ----

template <class G>
ComponentResult AddSampleReference(G* g, SInt32 dataOffset, UInt32 size, TimeValue durationPerSample,
                                   Handle description, UInt32 sampleCount, SInt16 sampleFlags,
                                   TimeValue* sampleTime);
template <class G>
ComponentResult AddSampleReferences(G* g, Handle description, SInt32 count, void* records,
                                    TimeValue* sampleTime);
template <class G>
ComponentResult AddSampleReferencesS(G* g, Handle description, SInt16 flags, TimeValue* sampleTime,
                                     TimeValue* second, SInt32 first, SInt32 last, void* records,
                                     SInt32* used);
template <class G>
ComponentResult STAddSampleReferencesS64(G* g, Handle description, SInt16 flags, TimeValue* sampleTime,
                                         TimeValue* duration, SInt32 first, SInt32 last, void* references,
                                         SInt32* used);
ComponentResult STSampleDescriptionValidate(Video2Globals* g, const void* description, SInt32 size,
                                            SInt16 bigEndian);
template <class G>
ComponentResult STAddSampleDescription(G* g, Handle description, SInt32* index, SInt16* dataRefIndex);
template <class G>
ComponentResult STGetSampleQuantaAdjustment(G* g, UInt32 descriptionIndex, UInt32* kind,
                                            STSampleQuantaAdjustment* adjustment);
template <class G>
ComponentResult SetSampleDescription(G* g, SInt32 index, Handle description);
template <class G>
ComponentResult GetPlayBackAbility(G* g, UInt32* ability);
template <class G>
ComponentResult SetDataHandler(G* g, SInt16 index, ComponentInstance handler);
template <class G>
ComponentResult CCGetChunkCacheHandle(G* g, SInt32 chunk, Handle* chunkH, SInt32 size);
template <class G>
ComponentResult SetDecompressor(G* g, OSType codecType, SInt32 accuracy, Component codec);
template <class G>
ComponentResult GetDecompressor(G* g, OSType codecType, SInt32* accuracy, Component* codec);

// ---- Small operations and 'vmhd' (video_small.cpp) ----

template <class G>
ComponentResult GetStatus(G* g, ComponentResult* status);
template <class G>
ComponentResult MediaTimeScaleChanged(G* g, TimeScale scale);
template <class G>
ComponentResult NotSupported(G* g, void* stats);
template <class G>
ComponentResult SetDebug(G* g, SInt32 flags);
template <class G>
ComponentResult SetCacheDebug(G* g, SInt32, SInt32, SInt32, SInt32, SInt16* result);
template <class G>
ComponentResult Performance(G* g);
template <class G>
ComponentResult GetCurrentSampleTrackTime(G* g, TimeValue* trackTime);
template <class G>
ComponentResult ResetStatistics(G* g);
template <class G>
ComponentResult GetStatistics(G* g);
template <class G>
ComponentResult GetFlags(G* g, UInt32* flags);
template <class G>
ComponentResult SetFlags(G* g, UInt32 flags, UInt32 mask);
template <class G>
ComponentResult GetPlayHints(G* g, SInt32* hints);
template <class G>
ComponentResult GetIdleManager(G* g, IdleManager* manager);
template <class G>
ComponentResult SetTimeOutMaximum(G* g, SInt32 maximum);
template <class G>
ComponentResult SetScreenLock(G* g, Boolean locked);
template <class G>
ComponentResult SetDidDrawCallback(G* g, void* proc, RefConType refCon);
template <class G>
ComponentResult GetStallCount(G* g, UInt32* stalls);
template <class G>
ComponentResult GetScheduleAheadTime(G* g, SInt32* milliseconds);
template <class G>
ComponentResult GetPreferredChunkSize(G* g, SInt32* preferred, SInt32* maximum);
template <class G>
ComponentResult GetLatency(G* g, TimeRecord* latency);
template <class G>
ComponentResult GetPublicInfo(G* g, OSType which, void* data, Size* ioSize);
template <class G>
ComponentResult SetPublicInfo(G* g, OSType which, void* data, Size size);
template <class G>
ComponentResult HasCharacteristic(G* g, OSType characteristic, Boolean* has);
template <class G>
ComponentResult GetName(G* g, StringPtr name, SInt32 requestedLanguage, SInt32* actualLanguage);
template <class G>
ComponentResult GetUserPreferredCodecs(G* g, Handle* codecs);
template <class G>
ComponentResult SetUserPreferredCodecs(G* g, Handle codecs);
template <class G>
ComponentResult GetMediaInfoAtom(G* g, AtomReader* reader);
template <class G>
ComponentResult PutMediaInfoAtom(G* g, AtomWriter* writer, SInt32 flags);
template <class G>
ComponentResult LoadIntoRam(G* g, TimeValue time, TimeValue duration, SInt32 flags);
template <class G>
ComponentResult LoadIntoRamComplete(G* g);
template <class G>
ComponentResult CurrentMediaQueuedData(G* g, SInt32* milliseconds);
template <class G>
ComponentResult CompareForCopy(G* g, UInt8* canCopy, Media other, ComponentInstance otherHandler);
template <class G>
ComponentResult CopySettingsFromComponent(G* g, ComponentInstance other);

// ---- Geometry, drawing and the movies task as far as the frame needs them (video_geometry.cpp) ----

template <class G>
ComponentResult GetGraphicsMode(G* g, SInt32* mode, RGBColor* color);
template <class G>
ComponentResult SetGraphicsMode(G* g, SInt32 mode, const RGBColor* color);
template <class G>
ComponentResult GWorldChanged(G* g, CGrafPtr port, GDHandle device);
// The destination port does not draw on the screen's own bits (or play hint 0x20 says so).
template <class G>
bool DestinationIsOffscreen(G* g);
template <class G>
ComponentResult UpdateMovie(G* g, RgnHandle region);
template <class G>
ComponentResult DimensionChanged(G* g, Fixed width, Fixed height);
template <class G>
ComponentResult MatrixChanged(G* g, const MatrixRecord* matrix);
template <class G>
ComponentResult ClipChanged(G* g, RgnHandle clip, Boolean* taken);
template <class G>
ComponentResult SetMatteReference(G* g, PixMapHandle matte);
template <class G>
ComponentResult IsTrackOpaque(G* g, UInt8* opaque);
template <class G>
ComponentResult GetSrcSpatialRgn(G* g, RgnHandle rgn, TimeValue atMediaTime);
template <class G>
ComponentResult GetMediaMatrix(G* g, SInt32* seed, MatrixRecord* matrix);
template <class G>
ComponentResult ShowSample(G* g, TimeValue mediaTime, const TimeRecord* movieTime);
template <class G>
ComponentResult MoviesTask(G* g, SInt32 flags, SInt32* flagsOut, TimeValue trackTime,
                           const TimeRecord* movieTime);
template <class G>
ComponentResult PreRoll(G* g, TimeValue time, Fixed rate);
template <class G>
ComponentResult PreRollComplete(G* g);
template <class G>
ComponentResult TimeChanged(G* g, TimeValue time);
template <class G>
ComponentResult RateChanged(G* g, Fixed rate);
template <class G>
ComponentResult GetPreRollTime(G* g, TimeValue* time);
template <class G>
ComponentResult EmptySampleCache(G* g, SInt32 firstSample, SInt32 sampleCount);
template <class G>
ComponentResult SetCodecParameter(G* g, OSType codecType, OSType parameterID, SInt32 changeSeed, void* data,
                                  SInt32 dataSize);
template <class G>
ComponentResult GetCodecParameter(G* g, OSType codecType, OSType parameterID, Handle outHandle);
template <class G>
ComponentResult SetNonPrimarySourceData(G* g, SInt32 inputIndex, SInt32 dataDescriptionSeed,
                                        Handle dataDescription, void* data, SInt32 dataSize,
                                        const MediaSourceDataCompletion* completion, void* transferProc,
                                        RefConType refCon);
template <class G>
ComponentResult QueueNonPrimarySourceData(G* g, SInt32 inputIndex, SInt32 dataDescriptionSeed,
                                          Handle dataDescription, void* data, SInt32 dataSize,
                                          const MediaSourceDataCompletion* completion, const void* frameTime,
                                          void* transferProc, RefConType refCon);
template <class G>
ComponentResult FlushNonPrimarySourceData(G* g, SInt32 inputIndex);
ComponentResult SetVisualContext(Video2Globals* g, void* context);
ComponentResult GetVisualContext(Video2Globals* g, void** context);
ComponentResult SetForceSrcCopyTransferMode(Video2Globals* g, Boolean force);
ComponentResult SetTrackApertureModeDimensionsUsingSampleDescription(Video2Globals* g, Handle description);
ComponentResult GetApertureModeClipRectForSampleDescriptionIndex(Video2Globals* g, SInt32 index,
                                                                 FixedRect* clipRect);
ComponentResult GetApertureModeMatrixForSampleDescriptionIndex(Video2Globals* g, SInt32 index,
                                                               MatrixRecord* matrix);
ComponentResult GenerateApertureModeDimensions(Video2Globals* g);

}  // namespace video
