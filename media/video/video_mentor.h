// The video frame mentor: the second video handler's decision engine for which sample to load
// next and which to hand to decompression next. It remembers what became of every frame of the
// current play window (decoded, displayed, dropped, in the image queue) and knows the media's sync,
// partial sync and droppable samples, so that after a jump decoding starts at the right sync point,
// droppable frames that will not be shown are skipped, a decoded reference is reused instead of
// decoded again, and key frames alone can be played at high rates.
//
// The mentor is a plain record with functions; the handler calls it directly. It reaches the
// media's sample table only through seven sample procedures stored at creation, each a component
// call on the handler instance (or, for the advance decode time, a host call on the media); tests
// may replace them.
//
// Every function takes the mentor's one lock for its whole work; the sample procedures run under
// it and must not come back into the mentor.
//
// How the handler stores the answer of VYVideoMentorGetNextFrameToQueue in its schedule element
// (by position):
//   must decode        -> scheduledDisplay
//   displayable        -> displayFrame
//   decode due         -> doNotDisplay (the decompression asks for an immediate decode with it)
//   partial-sync count -> handed back to VYVideoMentorFrameEnteringQueue as its count
#pragma once

#include <cstdint>
#include <mutex>

#include "host/core/types.h"
#include "host/movies/movies.h"

struct VYVideoMentor;

// One frame that entered the decompression queue.
struct MentorFrame {
    UInt64 sampleNumber;  // the high word is always 0
    SInt64 displayTime;
    SInt64 displayDuration;
    UInt32 segment[2];
    MentorFrame* next;  // active or retired list
    SInt32 refCount;
    UInt8 droppable;
    UInt8 listed;  // on the active list
    UInt8 decodePending;
    UInt8 decoded;
    UInt8 awaitingDisplay;
    UInt8 displayed;
    UInt8 dropped;
    UInt8 inImageQueue;  // decoded with guaranteed display
    UInt8 pendingReferenceMarker;
    UInt8 decodedReferenceMarker;
    UInt8 lastDisplayedMarker;
    UInt8 inWalkedSegment;
    SInt32 partialSyncCount;
    UInt32 generation;
    // Decoded ahead of its display while stepping (rate 0): the run of forward decoding it belongs to,
    // 0 once shown, dropped or cancelled, or when it cannot be kept.
    UInt32 aheadRun;
};

// One sample whose loading was announced.
struct MentorLoadEntry {
    UInt64 sampleNumber;
    SInt32 loadState;  // 0 not loaded, 1 preparing to load, 2 loaded
    UInt32 segment[2];
    MentorLoadEntry* next;
};

// The sample procedures: each answers the media handler's status (the droppable one 1 or 0).
using MentorSyncSamplesProc = VYStatus (*)(VYVideoMentor* m, UInt64 sample, Boolean direction, UInt32* previous,
                                        UInt32* next, UInt16* flags);
using MentorSampleTimeProc = VYStatus (*)(VYVideoMentor* m, UInt64 sample, SInt64* time, SInt64* duration);
using MentorTimeToSampleProc = VYStatus (*)(VYVideoMentor* m, SInt64 time, SInt64* sample, SInt64* sampleTime,
                                         SInt64* duration);
using MentorDroppableProc = SInt32 (*)(VYVideoMentor* m, UInt64 sample);
using MentorAdvanceTimeProc = SInt64 (*)(VYVideoMentor* m);

struct VYVideoMentor {
    Media media;
    MentorSyncSamplesProc syncSamples;
    MentorSyncSamplesProc partialSyncSamples;
    MentorSampleTimeProc decodeTime;
    MentorSampleTimeProc displayTime;
    MentorTimeToSampleProc displayTimeToSample;
    MentorDroppableProc isDroppable;
    MentorAdvanceTimeProc advanceDecodeTime;
    ComponentInstance mediaHandler;
    std::mutex lock;
    Fixed rate;
    UInt8 inhibitScheduleAhead;
    UInt8 keyFramesOnly;
    UInt8 allowKeyFramesOnly;
    Fixed keyFrameTriggerRate;
    SInt32 targetTime;
    SInt32 lookAheadTime;
    SInt32 segmentEndTime;
    UInt32 segment[2];
    MentorLoadEntry* loadList;
    MentorFrame* activeList;
    MentorFrame* retiredList;
    MentorFrame* pendingReference;
    UInt8 pendingReferenceCancelled;
    MentorFrame* lastDecodedReference;
    MentorFrame* lastDisplayed;
    UInt32 generation;
    // Stepping (rate 0), the pictures of references decoded ahead of their display are kept (by the
    // decompressor drawing into a world, by the decompression session) at least until decoding starts
    // again at a sync sample or at or before a sample already begun: `decodeRun` counts those runs,
    // `lastDecodeEntered` is the last sample handed over to be decoded.
    UInt32 decodeRun;
    UInt64 lastDecodeEntered;
    // Where the wanted-sample walk of each question ([0] load, [1] queue) may resume: every sample
    // between `base` and `at` (in the walk's direction) was passed over as handled, behind the frame
    // last displayed or (loads) being loaded. That holds for a later target on the same side of `base`
    // until something can make a passed sample wanted again, which moves `walkEpoch`.
    struct WalkCursor {
        UInt32 epoch;
        UInt8 valid;
        UInt8 backward;
        UInt32 segment[2];
        SInt64 base, at;
    };
    WalkCursor walkCursor[2];
    UInt32 walkEpoch[2];
};

// At most this many references decoded ahead are kept for their display while stepping (the H.264
// decompressor keeps twice as many undrawn pictures, a decompression session six); an older one is
// decoded again from its sync sample.
inline constexpr int kMentorKeptAhead = 4;

// The trigger rate used when the handler's setting is 0 or absent: just above normal speed.
inline constexpr Fixed kMentorDefaultKeyFrameTrigger = 0x00010001;

VYStatus VYCreateMentorForMediaHandler(Media media, ComponentInstance mediaHandler, Boolean allowKeyFramesOnly,
                                    Fixed keyFrameTriggerRate, VYVideoMentor** result);
void VYReleaseVideoMentor(VYVideoMentor* m);
VYStatus VYVideoMentorSetRate(VYVideoMentor* m, Fixed rate);
VYStatus VYVideoMentorSetInhibitScheduleAhead(VYVideoMentor* m, Boolean inhibit);
VYStatus VYVideoMentorBeginWalkingSegments(VYVideoMentor* m);
VYStatus VYVideoMentorSetTargetDisplayTime(VYVideoMentor* m, SInt32 target, SInt32 lookAhead, SInt32 segmentEnd,
                                        UInt32 segment1, UInt32 segment2);
VYStatus VYVideoMentorEndWalkingSegments(VYVideoMentor* m, Boolean keep);
VYStatus VYVideoMentorTimeChanged(VYVideoMentor* m, SInt32 time, UInt32 segment1, UInt32 segment2);
VYStatus VYVideoMentorInEmptyEdit(VYVideoMentor* m);
VYStatus VYVideoMentorImageQueueFlushed(VYVideoMentor* m);
VYStatus VYVideoMentorReset(VYVideoMentor* m);
VYStatus VYVideoMentorGetNextFrameToQueue(VYVideoMentor* m, UInt64* sample, Boolean* mustDecode,
                                       Boolean* displayable, Boolean* decodeDue, SInt32* partialSyncCount);
VYStatus VYVideoMentorGetNextFrameToLoad(VYVideoMentor* m, UInt64* sample);
VYStatus VYVideoMentorFramePreparingToLoad(VYVideoMentor* m, UInt64 sample);
VYStatus VYVideoMentorFrameWasLoaded(VYVideoMentor* m, UInt64 sample);
VYStatus VYVideoMentorFrameLoadingCancelled(VYVideoMentor* m, UInt64 sample);
VYStatus VYVideoMentorFrameWasUnloaded(VYVideoMentor* m, UInt64 sample);
VYStatus VYVideoMentorFrameEnteringQueue(VYVideoMentor* m, UInt64 sample, Boolean decodePending,
                                      Boolean awaitingDisplay, SInt32 partialSyncCount, MentorFrame** result);
VYStatus VYVideoMentorFrameWasDecoded(VYVideoMentor* m, MentorFrame* f);
VYStatus VYVideoMentorFrameWasDecodedWithGuaranteedDisplay(VYVideoMentor* m, MentorFrame* f);
VYStatus VYVideoMentorFrameWasDisplayed(VYVideoMentor* m, MentorFrame* f);
VYStatus VYVideoMentorFrameIsNotDisplayable(VYVideoMentor* m, MentorFrame* f, Boolean alsoNotDecoded);
VYStatus VYVideoMentorFrameWasDropped(VYVideoMentor* m, MentorFrame* f);
VYStatus VYVideoMentorFrameWasCancelled(VYVideoMentor* m, MentorFrame* f);
VYStatus VYVideoMentorRetireFrameReference(VYVideoMentor* m, MentorFrame* f);

// The stored sample procedures (component calls on the mentor's media handler instance).
VYStatus mediaSampleNumToSyncSamplesHook(VYVideoMentor* m, UInt64 sample, Boolean direction, UInt32* previous,
                                      UInt32* next, UInt16* flags);
VYStatus mediaSampleNumToPartialSyncSamplesHook(VYVideoMentor* m, UInt64 sample, Boolean direction,
                                             UInt32* previous, UInt32* next, UInt16* flags);
VYStatus mediaSampleNumToDecodeTimeHook(VYVideoMentor* m, UInt64 sample, SInt64* time, SInt64* duration);
VYStatus mediaSampleNumToDisplayTimeHook(VYVideoMentor* m, UInt64 sample, SInt64* time, SInt64* duration);
VYStatus mediaDisplayTimeToSampleNumHook(VYVideoMentor* m, SInt64 time, SInt64* sample, SInt64* sampleTime,
                                      SInt64* duration);
SInt32 mediaIsSampleNumDroppableHook(VYVideoMentor* m, UInt64 sample);
SInt64 mediaGetAdvanceTimeHook(VYVideoMentor* m);
