// What the movie toolbox tells the video media handlers: the movie is complete, the play hints,
// the time scale, edits, enabling, the idle manager, track references, the input map and the
// video output; and the helpers they share (idle requests, the active segment, the time-out).
#include <cstring>

#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/decompression_session.h"
#include "host/interfaces/media_glue.h"
#include "host/interfaces/videooutput_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "host/movies/track_display.h"
#include "host/timebase/idle_manager.h"
#include "media/video/video_routines.h"
#include "media/video/video_schedule.h"
#include "media/video/video_sequences.h"

namespace video {

// ---- Shared helpers ----

template <class G>
void RequestIdleTime(G* g) {
    // A disabled handler asks for no idle time at all, even with work pending. Enable asks again
    // when the handler is switched back on.
    if (!g->idleManager) return;
    if (g->disabled)
        VYIdleManagerSetNextIdleTimeNever(g->idleManager);
    else
        VYIdleManagerSetNextIdleTimeNow(g->idleManager);
}

template <class G>
void RedrawRequest(G* g) {
    // The second handler has an explicit decode flag. The first forgets the shown sample instead,
    // and a zero there also stops AfterDataReady from starting the handler's own asynchronous
    // drawing when a read completes.
    if constexpr (kIsVideo2<G>)
        g->needsDecode = true;
    else
        g->shownSampleNum = 0;
    g->needsIdle = true;
    RequestIdleTime(g);
}

template <class G>
void ReadActiveSegment(G* g) {
    TimeValue64 start = 0, duration = 0;
    // Without a track both values stay 0, which leaves an empty segment at 0. Start 600 with
    // duration 1200 gives 600 to 1800; start -1 with duration 6000 gives 0 to 6000.
    if (g->track) GetTrackActiveSegment(g->track, &start, &duration);
    // Start -1 is the whole track: from 0 for its duration.
    if (start < 0) start = 0;
    g->activeSegmentStart = static_cast<SInt32>(start);
    g->activeSegmentEnd = static_cast<SInt32>(start + duration);
    g->activeSegmentDirty = false;
}

template <class G>
void DirectDrawingMark(G* g) {
    // A stopped or backward movie does not get direct drawing, since the rate must be above 0.
    // When the mark is off, directDrawTime keeps its old value.
    g->drawDirectToScreen = g->rate > 0 && !g->notToScreen;
    if (g->drawDirectToScreen) g->directDrawTime = g->lastFrameTime;
}

// Restarts drawing: asks for a synchronous redraw, then drops what the decompressors and the
// clients still hold. GetMovieComplete goes through the same steps in its own body, so a change
// here probably belongs there too.
template <class G>
void GeometryReset(G* g) {
    if constexpr (kIsVideo2<G>) {
        g->visualFrameTime = 0;
        g->frameQueued = false;
    }
    RedrawRequest(g);
    g->syncDrawing = true;
    g->imageStale = false;
    g->noAsyncDisplay = false;
    // With nothing in flight there is nothing to flush, and sequencePrimed is left alone. In
    // session mode the session is flushed first and the image queue is reported as flushed after
    // it.
    if (g->pendingDecompressions) {
        if constexpr (kIsVideo2<G>) {
            if (g->useSession) {
                if (g->session) ICMDecompressionSessionFlush(g->session);
                MentorImageQueueFlushed(g);
            } else {
                FlushAllSequences(g);
            }
            g->sequencePrimed = false;
        } else {
            FlushAllSequences(g);
        }
    }
    if (g->sentToClients) {
        SendFlushToClients(g);
        g->sentToClients = false;
    }
}

template <class G>
void ComputeTimeOut(G* g, SInt32 duration) {
    // Keeps the division below from a zero count. For a duration of 1000 over 100 samples at scale
    // 600, the average is 10.0 (655360), the product 393216000 and the time-out 196608000.
    if (g->sampleCount <= 0) {
        g->timeOut = 0;
        return;
    }
    // The product of the average duration (16.16) and the time scale outgrows 32 bits for
    // ordinary media: it is formed in 64 bits and its low 32 bits kept, then halved.
    const int64_t product = int64_t{FixDiv(duration, g->sampleCount)} * g->mediaTimeScale;
    const auto low = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(product)));
    g->timeOut = low >> 1;
}

namespace {

// The schedule-ahead time asked of the handler itself, in movie units.
template <class G>
SInt32 ScheduleAheadInMovieUnits(G* g, VYTimeScale scale) {
    // A failed request counts as 0 ms. At a scale of 600, 1500 ms become 900 units; a result
    // beyond 32 bits is held at the limit instead of wrapping.
    SInt32 milliseconds = 0;
    if (MediaGetScheduleAheadTime(g->self, &milliseconds) != kErrNone) milliseconds = 0;
    const int64_t units = int64_t{milliseconds} * scale / 1000;
    return units > INT32_MAX ? INT32_MAX : units < INT32_MIN ? INT32_MIN : static_cast<SInt32>(units);
}

// Every sequence of the handler: the current one, then each other of the sequence table.
template <class G, class F>
void ForEachSequence(G* g, F&& f) {
    // The table is numbered from 1. Empty entries are passed over, and so is the current sequence,
    // which would otherwise be handed to f twice.
    if (g->sequence) f(g->sequence);
    for (SInt32 i = 1; i <= g->sequenceCount; ++i)
        if (SequenceEntry<G>* e = SequenceEntryAt(g, i); e && e->sequence && e->sequence != g->sequence)
            f(e->sequence);
}

template <class G>
bool InSessionMode(G* g) {
    // The first handler answers false at compile time. Code that touches the session still needs
    // its own constexpr branch, because a plain test of this result would not keep it from being
    // compiled for the first handler.
    if constexpr (kIsVideo2<G>)
        return g->useSession;
    else
        return false;
}

// The decoded picture is no longer good: decode again from the next sync sample.
template <class G>
void ResetDecoding(G* g, bool emptyQueue) {
    // The emptyQueue argument counts for the second handler alone. The first restarts just by
    // forgetting its decoded and shown sample numbers.
    g->decodedSampleNum = 0;
    RedrawRequest(g);
    if constexpr (kIsVideo2<G>) {
        MentorReset(g);
        if (emptyQueue) EmptyScheduleQueue(g, true);
    }
}

}  // namespace

// ---- Movie complete ----

template <class G>
VYStatus GetMovieComplete(G* g, const UInt8* record) {
    if (!record) return kErrParam;
    // The record holds big-endian values, and its objects are 32-bit tokens that must be turned
    // into pointers before use.
    g->movie = VYMovieFromToken(LoadBE32(record + kMCMovie));
    g->track = VYTrackFromToken(LoadBE32(record + kMCTrack));
    g->media = VYMediaFromToken(LoadBE32(record + kMCMedia));
    // The context ID is taken from records of version 2 and up. With an older record
    // mediaContextID keeps the bytes it had.
    if (static_cast<SInt16>(LoadBE16(record + kMCVersion)) > 1)
        std::memcpy(g->mediaContextID, record + kMCMediaContextID, sizeof g->mediaContextID);
    g->timeBase = VYTimeBaseFromToken(LoadBE32(record + kMCTimeBase));
    g->movieTimeScale = static_cast<SInt32>(LoadBE32(record + kMCMovieTimeScale));
    g->mediaTimeScale = static_cast<SInt32>(LoadBE32(record + kMCMediaTimeScale));
    g->rate = static_cast<Fixed>(LoadBE32(record + kMCEffectiveRate));
    g->playingForward = g->rate >= 0;
    // This host keeps no ports, devices, mattes or input maps in the record (their tokens are 0):
    // the input map arrives through MediaTrackInputMapChanged.
    GWorldChanged(g, nullptr, nullptr);
    g->matte = nullptr;

    UInt32 syncCount = 0, sampleCount = 0;
    // If either count fails the call ends here, with the fields above already set but the base
    // handler not yet told.
    if (VYStatus r = MediaSTNumSyncSamples(g->target, &syncCount)) return r;
    if (VYStatus r = MediaSTGetSampleCount(g->target, &sampleCount)) return r;
    // Equal counts mean that no sample depends on another. AfterDataReady relies on this when it
    // shows frames to clients as soon as their data arrives.
    g->allSamplesSync = syncCount == sampleCount;
    // A 'vmhd' of all zeros (as many writers leave it) means the default copy mode.
    if (g->graphicsMode == 0 && g->opColor.red == 0 && g->opColor.green == 0 && g->opColor.blue == 0) {
        g->graphicsMode = 0x40;
        g->opColor = {0x8000, 0x8000, 0x8000};
    }
    g->sampleCount = static_cast<SInt32>(sampleCount);
    SInt32 duration = 0;
    if constexpr (kIsVideo2<G>) {
        TimeValue64 decode = 0;
        if (g->media) GetMediaBoundaryTimes(g->media, &decode, nullptr, nullptr, nullptr, nullptr);
        // ComputeTimeOut takes 32 bits, so a longer media is held at INT32_MAX. Without a media
        // the duration stays 0, and the time-out with it.
        duration = decode > INT32_MAX ? INT32_MAX : static_cast<SInt32>(decode);
    } else {
        duration = static_cast<SInt32>(LoadBE32(record + kMCMediaDuration));
    }
    ComputeTimeOut(g, duration);
    // Needs movieTimeScale, read above. In the first handler MakeVideoScheduleQueue computes this
    // value again at the end of the call, falling back to 1000 ms where this one falls back to 0.
    g->scheduleAheadMovieTime = ScheduleAheadInMovieUnits(g, g->movieTimeScale);
    g->syncDrawing = true;
    g->scheduleAheadScaled = 1;
    // Nine big-endian values in row order: i = 5 is row 1, column 2, at byte 20 of the matrix.
    for (int i = 0; i < 9; ++i)
        g->trackMovieMatrix.matrix[i / 3][i % 3] =
            static_cast<Fixed>(LoadBE32(record + kMCTrackMatrix + 4 * i));
    const Fixed width = static_cast<Fixed>(LoadBE32(record + kMCWidth));
    const Fixed height = static_cast<Fixed>(LoadBE32(record + kMCHeight));
    // The order is top, left, bottom, right, so a width of 320.0 and a height of 240.0 give {0, 0,
    // 240, 320}.
    g->trackBounds = {0, 0, static_cast<int16_t>(FixRound(height)), static_cast<int16_t>(FixRound(width))};
    DirectDrawingMark(g);
    RecomputeMediaMatrix(g);
    if constexpr (kIsVideo2<G>) {
        g->visualFrameTime = 0;
        g->needsDecode = true;
    } else {
        g->shownSampleNum = 0;
    }
    g->needsIdle = true;
    RequestIdleTime(g);
    if constexpr (kIsVideo2<G>) g->frameQueued = false;
    g->noAsyncDisplay = false;
    g->syncDrawing = true;
    g->imageStale = false;
    if (g->pendingDecompressions) {
        if (InSessionMode(g)) {
            if constexpr (kIsVideo2<G>) {
                if (g->session) ICMDecompressionSessionFlush(g->session);
                MentorImageQueueFlushed(g);
            }
        } else {
            FlushAllSequences(g);
        }
        if constexpr (kIsVideo2<G>) g->sequencePrimed = false;
    }
    if (g->sentToClients) {
        SendFlushToClients(g);
        g->sentToClients = false;
    }
    g->pendingTimeCodeTime = -1;
    if constexpr (kIsVideo2<G>) g->displayOffsetsStale = true;
    ReadActiveSegment(g);
    // The second handler marks its samples as changed, a flag that MakeVideoScheduleQueue clears.
    // The first empties its queue here and has it sized below.
    if constexpr (kIsVideo2<G>)
        g->samplesChanged = true;
    else
        EmptyScheduleQueue(g, true);  // the queue is built afresh on the next task
    // Without a movie this returns at once, so it must follow the reading of the tokens. Its
    // status is dropped; the caller gets the base handler's.
    ReferencesChanged(g);
    const VYStatus r = MediaGetMovieComplete(g->baseMediaHandler, record);
    if constexpr (!kIsVideo2<G>) MakeVideoScheduleQueue(g);
    return r;
}

// ---- Play hints ----

template <class G>
VYStatus SetPlayHints(G* g, SInt32 hints, SInt32 mask) {
    const auto h = static_cast<UInt32>(hints), m = static_cast<UInt32>(mask);
    // Bits outside the mask keep their value. With hints 0x6 in force, a call with hints 0x100 and
    // mask 0x102 clears 0x2, sets 0x100 and leaves 0x104.
    g->playHints = (g->playHints & ~m) | (h & m);
    // Below, the mask tells which hints this call is about, and now tells their value after the
    // merge.
    const UInt32 now = g->playHints;

    if (m & 0x20) g->notToScreen = InSessionMode(g) ? false : DestinationIsOffscreen(g);
    // Without a sequence or a session the hint is just remembered in playHints, and accuracy keeps
    // its value.
    if ((m & 0x100) && (g->sequence || InSessionMode(g))) {
        g->accuracy = (now & 0x100) ? 1024 : 512;
        if (InSessionMode(g)) {
            if constexpr (kIsVideo2<G>) {
                SInt32 accuracy = g->accuracy;
                if (g->sessionOptions)
                    ICMDecompressionSessionOptionsSetProperty(g->sessionOptions, FourCC("idso"),
                                                              FourCC("acur"), 4, &accuracy);
            }
        } else {
            ForEachSequence(g, [&](ImageSequence seq) { SetDSequenceAccuracy(seq, g->accuracy); });
        }
        // Frames already decoded or queued were made at the old accuracy, so decoding starts over.
        ResetDecoding(g, true);
    }
    // Worked out from the merged hints on each call, whatever the mask: 0x2 must be set and 0x200
    // clear.
    g->loopNotPalindrome = (now & 0x2) && !(now & 0x200);

    // Hint bits that become sequence flags.
    struct HintFlag {
        // One row ties a play hint to a sequence flag and says whether a call naming that hint
        // must restart decoding, and whether the second handler must also empty its queue.
        UInt32 hint, flag;
        bool resets, emptiesQueue;
    };
    constexpr HintFlag kHintFlags[] = {
        {0x4000, 0x10, false, false},    {0x10000, 0x20, false, false}, {0x100000, 0x40, true, false},
        {0x400000, 0x100, false, false}, {0x800000, 0x200, true, true}, {0x4000000, 0x400, true, true},
    };
    UInt32 flags = 0, flagsMask = 0;
    bool reset = false, emptyQueue = false;
    for (const HintFlag& f : kHintFlags) {
        // The mask decides, not the value, so clearing a hint restarts decoding just as setting it
        // does. Mask 0x104000 with hints 0x4000 gives flagsMask 0x50 and flags 0x10, and asks for
        // a reset because of 0x100000.
        if (!(m & f.hint)) continue;
        flagsMask |= f.flag;
        if (now & f.hint) flags |= f.flag;
        reset |= f.resets;
        emptyQueue |= f.emptiesQueue;
    }
    if (reset) ResetDecoding(g, emptyQueue);
    if (flagsMask) {
        // This mask gathers the flags named by earlier calls as well, while sequenceFlags holds
        // their latest values. The live sequences below are given just the bits of this call.
        g->sequenceFlagsMask |= flagsMask;
        g->sequenceFlags = (g->sequenceFlags & ~flagsMask) | flags;
        if (InSessionMode(g)) {
            if constexpr (kIsVideo2<G>) {
                if ((flagsMask & 0x40) && g->sessionOptions) {
                    // Moves flag 0x40 down to bit 0, so the property is 1 or 0.
                    SInt32 field = static_cast<SInt32>((flags >> 6) & 1);
                    ICMDecompressionSessionOptionsSetProperty(g->sessionOptions, FourCC("idso"),
                                                              FourCC("fiel"), 4, &field);
                }
            }
        } else {
            ForEachSequence(g, [&](ImageSequence seq) {
                SetDSequenceFlags(seq, static_cast<int32_t>(flags), static_cast<int32_t>(flagsMask));
            });
        }
    }
    if (m & 0x2000000) g->allowIdleSleep = (now & 0x2000000) != 0;
    // Withdrawing this hint ends a read-ahead still under way: the call waits for it, within a
    // bound, and gives its chunk back.
    if ((m & 0x1000000) && !(now & 0x1000000)) FinishPendingReadAhead(g);
    // The base handler gets the hints and mask as they came, not the merged value, and its status
    // is not passed on.
    MediaSetPlayHints(g->baseMediaHandler, hints, mask);
    return kErrNone;
}

// ---- Time scales, edits, enabling, the idle manager ----

template <class G>
VYStatus MovieTimeScaleChanged(G* g, VYTimeScale scale) {
    g->movieTimeScale = scale;
    ReadActiveSegment(g);
    // The value -1 marks the remembered edit as unknown, so its old times are not matched against
    // the new scale.
    g->editIndex = g->editStartTime = g->editEndTime = -1;
    g->scheduleAheadMovieTime = ScheduleAheadInMovieUnits(g, scale);
    // One second at the NTSC scale of 2997 is kept a round 3000.
    if (g->scheduleAheadMovieTime == 2997) g->scheduleAheadMovieTime = 3000;
    if constexpr (!kIsVideo2<G>) {
        FlushAllSequences(g);
        g->prerolledQueue = false;
        g->nextScheduleTime = -1;
        g->scheduleWrapped = 0;
    }
    EmptyScheduleQueue(g, true);
    return kErrNone;
}

template <class G>
VYStatus TrackEditedAtTime(G* g, TimeValue time, TimeValue duration) {
    if constexpr (!kIsVideo2<G>) MediaTrackEditedAtTime(g->baseMediaHandler, time, duration);
    // The segment is not read here but marked for reading; ReadActiveSegment clears the mark.
    g->activeSegmentDirty = true;
    g->lastFrameTime = -1;
    g->editIndex = g->editStartTime = g->editEndTime = -1;
    if constexpr (kIsVideo2<G>) {
        g->allSamplesSyncStale = true;
        g->editedSincePreroll = true;
        g->displayOffsetsStale = true;
    } else {
        FlushAllSequences(g);
        g->prerolledQueue = false;
        g->nextScheduleTime = -1;
        g->scheduleWrapped = 0;
    }
    EmptyScheduleQueue(g, true);
    DisposePurgedFakeCodecMemory(g);
    // The decoded sample number is forgotten just when a redraw on time changes is wanted.
    // Otherwise the edit leaves the decoding state as it is and asks for idle time alone.
    if (g->updateOnTimeChange) {
        g->decodedSampleNum = 0;
        if constexpr (kIsVideo2<G>) {
            g->needsDecode = true;
            MentorReset(g);
        } else {
            g->shownSampleNum = 0;
        }
    }
    if (g->sampleDescMapValid && g->activeSampleDescMap) g->sampleDescsChanged = true;
    g->needsIdle = true;
    RequestIdleTime(g);
    return kErrNone;
}

template <class G>
VYStatus Enable(G* g, Boolean enable) {
    // The order matters. Emptying an element may hand its memory back through the sequence that
    // made it, so the queue is emptied while the sequences still exist, and GWorldChanged comes
    // last.
    if (!enable) {
        if constexpr (!kIsVideo2<G>) {
            FlushAllSequences(g);
            g->prerolledQueue = false;
            g->nextScheduleTime = -1;
            g->scheduleWrapped = 0;
        }
        EmptyScheduleQueue(g, false);
        DisposePurgedFakeCodecMemory(g);
        FinishPendingReadAhead(g);
        GWorldChanged(g, g->gWorld, g->gDevice);  // disposes every sequence
    }
    MediaEnable(g->baseMediaHandler, enable);
    ReadActiveSegment(g);
    g->disabled = !enable;
    if (g->idleManager) {
        // A stopped movie with no update or idle work pending gets no idle time even when enabled.
        // SetIdleManager applies the same rule, and the two should stay alike.
        if (g->disabled || (g->rate == 0 && !g->updateOnNextIdle && !g->needsIdle))
            VYIdleManagerSetNextIdleTimeNever(g->idleManager);
        else
            VYIdleManagerSetNextIdleTimeNow(g->idleManager);
    }
    return kErrNone;
}

template <class G>
VYStatus SetIdleManager(G* g, IdleManager manager) {
    g->idleManager = manager;
    if (!manager) return kErrNone;
    if (!g->disabled && (g->rate != 0 || g->updateOnNextIdle || g->needsIdle))
        VYIdleManagerSetNextIdleTimeNow(manager);
    else
        VYIdleManagerSetNextIdleTimeNever(manager);
    return kErrNone;
}

template <class G>
VYStatus SetActiveSegment(G* g, TimeValue, TimeValue) {
    // The times passed in are ignored; the track is asked for its segment instead, which also
    // covers the whole-track case.
    ReadActiveSegment(g);
    // The schedule queue trims itself to the new segment once it exists.
    return kErrNone;
}

// ---- References, the input map, the video output ----

template <class G>
VYStatus ReferencesChanged(G* g) {
    if (!g->movie) return kErrNone;
    // Noted before the list is dropped, because the sequences are disposed below only when the
    // handler goes from no clients to some, or back.
    const bool hadClients = g->clientCount > 0;
    if (g->clientHandlers) {
        // The final frame goes out while the old list still exists; after the disposal there would
        // be nobody to send it to.
        SendFinalFrameToClients(g);
        DisposeHandle(g->clientHandlers);
        g->clientHandlers = nullptr;
        g->clientCount = 0;
    }
    RedrawRequest(g);
    g->queuedModeToClients = false;

    VYStatus status = kErrNone;
    SInt16 layer = GetTrackLayer(g->track);
    // References are numbered from 1, and the first index that fails ends the list.
    for (SInt32 index = 1;; ++index) {
        Track refTrack = nullptr;
        SInt32 inputIndex = 0;
        if (GetTrackIndReferenced(g->track, FourCC("ssrc"), index, &refTrack, &inputIndex) != kErrNone) break;
        const VideoClientEntry entry{GetMediaHandler(GetTrackMedia(refTrack)), inputIndex};
        // Made on the first reference found, so a track without references keeps a null list.
        if (!g->clientHandlers) {
            g->clientHandlers = NewHandle(0);
            if (!g->clientHandlers) {
                status = MemErrorOr(kErrMemFull);
                break;
            }
        }
        // Copies the entry's bytes to the end of the handle. If that fails the loop stops, and the
        // entries added so far stay in use.
        if (VYStatus err = PtrAndHand(&entry, g->clientHandlers, static_cast<Size>(sizeof entry))) {
            status = err;
            break;
        }
        // Drawn in front of every track that uses it.
        const SInt16 refLayer = GetTrackLayer(refTrack);
        // With this track on layer 0 and references on layers 2 and 1, the first moves it to 3 and
        // the second changes nothing.
        if (refLayer >= layer) {
            layer = static_cast<SInt16>(refLayer + 1);
            SetTrackLayer(g->track, layer);
        }
        // Counted after the entry is stored, so the count agrees with the contents of the handle.
        ++g->clientCount;
    }
    const bool hasClients = g->clientCount > 0;
    if (hasClients) {
        g->decodedSampleNum = 0;
        if constexpr (kIsVideo2<G>) {
            MentorReset(g);
            EmptyScheduleQueue(g, true);
        }
    }
    if (hasClients != hadClients) DisposeAllSequences(g);
    if (g->clientPort) {
        DisposeGWorld(g->clientPort);
        g->clientPort = nullptr;
    }
    // Settings left over from a non-primary source are taken back: the sequences return to the
    // track's own graphics mode, and the new matrix seed tells that the matrix is out of date.
    if (g->hasNonPrimaryMatrix || g->hasSrcSpatialRgn || g->hasNonPrimaryMode) {
        TrackCompositingChanged(g->track);
        g->hasNonPrimaryMatrix = false;
        g->hasSrcSpatialRgn = false;
        ++g->mediaMatrixSeed;
        if (g->hasNonPrimaryMode) {
            if (!InSessionMode(g))
                ForEachSequence(g, [&](ImageSequence seq) {
                    SetDSequenceTransferMode(seq, g->graphicsMode, &g->opColor);
                });
            g->hasNonPrimaryMode = false;
        }
    }
    // Either an input map or a client allows several sequences, but in the second handler a visual
    // context overrules both. TrackInputMapChanged repeats this rule.
    g->allowMultipleSequences = g->inputMap || hasClients;
    if constexpr (kIsVideo2<G>)
        if (g->visualContext) g->allowMultipleSequences = false;
    VYSetTrackPrecompositeFlags(g->track, hasClients ? 1 : 0, 1);
    return status;
}

template <class G>
VYStatus TrackInputMapChanged(G* g, VYAtomContainer inputMap) {
    g->inputMap = inputMap;
    g->allowMultipleSequences = g->inputMap || g->clientCount > 0;
    if constexpr (kIsVideo2<G>)
        if (g->visualContext) g->allowMultipleSequences = false;
    EmptyInputEntries(g);
    return kErrNone;
}

template <class G>
VYStatus VideoOutputChanged(G* g, ComponentInstance videoOutput) {
    const Component old = g->preferredCodec;
    // With no output, or one that names no decompressor, the preference ends up empty.
    g->preferredCodec = nullptr;
    if (videoOutput) {
        Component codec = nullptr;
        if (VYVideoOutputGetIndImageDecompressor(videoOutput, 1, &codec) == kErrNone) g->preferredCodec = codec;
    }
    // The sequences are rebuilt through GWorldChanged when the preference really differs, so a
    // repeated notification with the same codec costs nothing.
    if (g->preferredCodec != old) GWorldChanged(g, g->gWorld, g->gDevice);
    ComponentDescription d{};
    if (g->preferredCodec && GetComponentInfo(g->preferredCodec, &d, nullptr, nullptr, nullptr) == kErrNone)
        g->preferredCodecType = d.componentSubType;
    return kErrNone;
}

// ---- Both twins of every routine above ----

VIDEO_TWINS(RequestIdleTime)
VIDEO_TWINS(RedrawRequest)
VIDEO_TWINS(ReadActiveSegment)
VIDEO_TWINS(DirectDrawingMark)
VIDEO_TWINS(GeometryReset)
VIDEO_TWINS(ComputeTimeOut)
VIDEO_TWINS(GetMovieComplete)
VIDEO_TWINS(SetPlayHints)
VIDEO_TWINS(MovieTimeScaleChanged)
VIDEO_TWINS(TrackEditedAtTime)
VIDEO_TWINS(Enable)
VIDEO_TWINS(SetIdleManager)
VIDEO_TWINS(SetActiveSegment)
VIDEO_TWINS(ReferencesChanged)
VIDEO_TWINS(TrackInputMapChanged)
VIDEO_TWINS(VideoOutputChanged)

}  // namespace video
