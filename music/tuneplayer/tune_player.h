// The tune player ('tune'): its instance, part records and queue entries, and the playback engine that
// interprets tune words against the player's tune time base, sending notes, controllers and knobs to its
// note allocator at once or through the timed event queue.
//
// Every field below is read and written only under the instance's recursive lock, which the time
// callback (run on the host's callback thread) takes too. The time callback is cancelled only outside
// that lock, since a cancel waits for a run in progress, and that run waits for the lock.
#pragma once

#include <cstdint>

#include "host/components/components.h"
#include "host/core/types.h"
#include "host/interfaces/music_types.h"
#include "host/threads/threads.h"
#include "host/timebase/timebase.h"
#include "music/common/event_utils.h"

namespace music {

inline constexpr SInt32 kTunePlayerVersion = 0x00010015;

// Queue flags.
inline constexpr UInt32 kTuneStartNow = 0x01;          // silence, flush and start this segment now
inline constexpr UInt32 kTuneLoopUntil = 0x10;         // alone in the queue, the segment plays again
inline constexpr UInt32 kTuneStartNewMaster = 0x20;    // the tune's state fragment runs first
inline constexpr UInt32 kTuneQueueEverything = 0x40;   // every note and controller goes through the queue
inline constexpr int kTuneQueueDepth = 8;
inline constexpr int kTuneLoopDepth = 8;
inline constexpr int kTunePartMapSize = 4096;
inline constexpr int32_t kTuneMaxParts = 0x7FFF;
// A tune given without its size is read at most this far (up to its end marker).
inline constexpr uint32_t kTuneUnsizedBytes = 9000000;
inline constexpr uint32_t kTuneHeaderUnsizedBytes = 500000000;
// Never ended by the player.
inline constexpr int32_t kTuneEndlessNote = 0x3FFFFF;
inline constexpr int32_t kTuneForever = 0x7FFFFFFF;
// The timed event queue: 36 events for each note channel, at least 200; the resume, start-segment and
// segment-ended events have eight more slots of their own, so that a full queue never stops a tune.
inline constexpr int32_t kTuneEventsPerChannel = 36;
inline constexpr int32_t kTuneMinEvents = 200;
inline constexpr int32_t kTuneControlSlots = 8;
// How many events one interpretation run may take before the words are taken as malformed (loops that
// take no time and never end). A run interprets from one rest to the next.
inline constexpr int64_t kTuneEventsPerRun = 4000000;
inline constexpr int64_t kTuneEventsPerPositioning = 16000000;

// Timed event types.
enum : int32_t {
    kTimedNoteOn = 2,
    kTimedController = 3,
    kTimedKnob = 4,
    kTimedNoteOff = 5,
    kTimedResume = 6,
    kTimedCallBackNoteOff = 7,
    kTimedPartChange = 8,
    kTimedStartSegment = 9,
    kTimedSegmentEnded = 10,
};

// Mix flags.
inline constexpr SInt32 kTuneMixMute = 1;
inline constexpr SInt32 kTuneMixSolo = 2;

struct TunePart {
    NoteChannel noteChannel;  // own channel, or 0: the shared channel of its MIDI channel
    int16_t headerPart;
    uint8_t midiChannel;      // 0: own channel
    int16_t instrument;       // what a shared channel switches to for the part, and a part change hands on
    int16_t transpose;
    int16_t velocityShift;    // stored, not used by playback
    uint32_t latency;         // tune time units
    int32_t delay;
    Fixed volume;
    int32_t balance;
    int32_t mixFlags;
};

struct TuneQueueEntry {
    const uint8_t* tune;  // null: the fallback words are the tune
    const uint8_t* end;
    int32_t start;
    int32_t stop;
    Fixed rate;
    UInt32 flags;
    TuneCallBackProcPtr callBack;
    RefConType refCon;
    int32_t stopTime;
    uint8_t fallback[8];  // a rest of the stop position, then the end marker (big-endian words)
};

struct TuneLoop {
    const uint8_t* resume;
    int64_t remaining;
};

// What a trace of the note allocator calls receives: the call as text ("NAPlayNote 3 60 100") and the
// tune time it is made at.
using TuneTraceProc = void (*)(void* refCon, int32_t tuneTime, const char* call);

struct TunePlayer {
    ComponentInstance self = nullptr;
    ComponentInstance noteAllocator = nullptr;
    int16_t partCount = 0;
    TunePart* parts = nullptr;  // 1...partCount
    bool soloActive = false;
    int loopDepth = 0;
    TuneLoop loops[kTuneLoopDepth] = {};
    int16_t queueCount = 0;
    TuneQueueEntry queue[kTuneQueueDepth] = {};
    const uint8_t* position = nullptr;
    int32_t currentTime = 0;
    VYTimeScale timeScale = 600;
    TimeBase masterTimeBase = nullptr;
    TimeBase tuneTimeBase = nullptr;
    TimeBaseCallBack timeCallBack = nullptr;
    bool softer = false;
    EventQueue events = nullptr;
    int32_t eventCapacity = 0;  // the ordinary events' share; kTuneControlSlots more for the control ones
    Fixed volume = 0x10000;
    int32_t balance = 0;
    NoteChannel shared[17] = {};  // 1-16
    int16_t owners[17] = {};
    uint16_t* partMap = nullptr;  // header mode only
    int32_t largestLatency = 0;
    Fixed lastRate = 0;
    bool delaysStale = true;
    TunePlayCallBackProcPtr playCallBack = nullptr;
    RefConType playRefCon = 0;
    SInt32 playSequence = 0;
    VYMLMutex lock = nullptr;

    // Atomic instruments copied out of the header, which their note channels read from.
    Ptr* instrumentCopies = nullptr;
    int32_t instrumentCopyCount = 0;
    // Engine state beyond the records.
    bool skipping = false;
    int64_t eventBudget = 0;
    int32_t segmentStartTime = 0;
    bool inCallBack = false;
    bool armed = false;  // the time callback waits for armedTime
    int32_t armedTime = 0;
    uint32_t flushGeneration = 0;  // bumped when the queue is emptied by a stop or a replace
    // Events that did not fit the timed event queue (and notes not started for want of room for their
    // ends).
    int32_t droppedEvents = 0;
    TuneTraceProc trace = nullptr;
    void* traceRefCon = nullptr;
};

// ---- The engine (tune_engine.cpp), under the lock ----

NoteChannel GetPartNoteChannel(TunePlayer& tp, int32_t index);
int32_t EatScoreOpsBetter(TunePlayer& tp, int32_t now, const uint8_t** position, const uint8_t* end,
                          int32_t windowStart, int32_t windowEnd, bool queueEverything);
int32_t EatQueueOps(TunePlayer& tp);
int32_t ZoomToPositionBetter(TunePlayer& tp, const uint8_t** position, const uint8_t* end, int32_t start,
                             int32_t stop, bool runStateFragment);
void StartSegment(TunePlayer& tp);
void SegmentEnded(TunePlayer& tp);
void MyVYCallBackProc(TimeBaseCallBack cb, RefConType refCon);
// Queues a timed event: a control event (resume, start segment, segment ended) may take the reserved
// slots. False (and counted) when it does not fit.
bool QueueTimedEvent(TunePlayer& tp, int32_t time, int32_t type, int32_t part, int32_t v1 = 0, int32_t v2 = 0,
                     int32_t v3 = 0);
bool HasRoomFor(const TunePlayer& tp, int32_t events);

// ---- Shared with the engine (tune_player.cpp), under the lock ----

void SilenceTune(TunePlayer& tp);
void SendPartVolume(TunePlayer& tp, int32_t index);
void SetEffectivePartDelays(TunePlayer& tp);
void FillTuneStatus(const TunePlayer& tp, TuneStatus* status, int16_t queueCountShown);
VYStatus ArmTimeCallBack(TunePlayer& tp);

// The note allocator calls the engine makes, traced when a trace is set.
void TraceCall(TunePlayer& tp, const char* call, int32_t a, int32_t b = INT32_MIN, int32_t c = INT32_MIN);
VYStatus TPPlayNote(TunePlayer& tp, NoteChannel channel, int32_t pitch, int32_t velocity);
VYStatus TPSetController(TunePlayer& tp, NoteChannel channel, int32_t controller, int32_t value);
VYStatus TPSetKnob(TunePlayer& tp, NoteChannel channel, int32_t knob, int32_t value);
VYStatus TPSetInstrumentLater(TunePlayer& tp, NoteChannel channel, int32_t instrument);

// ---- For tests and tools ----

// The player's record (null for an instance of another component).
TunePlayer* TunePlayerOf(ComponentInstance tune);
// True when the time callback is not waiting on a time the tune time base has reached: what a test
// that steps the clock by hand waits for before it looks at what was played.
bool TunePlayerSettled(ComponentInstance tune);
// The tune time the time callback is armed for, or -1 when it is not armed (nothing more will play).
int32_t TunePlayerNextTime(ComponentInstance tune);
// Whether the armed time callback is due in its time base's own terms, so the host's thread runs it
// without the clock moving again.
bool TunePlayerCallBackDue(ComponentInstance tune);
int32_t TunePlayerDroppedEvents(ComponentInstance tune);
void TunePlayerSetTrace(ComponentInstance tune, TuneTraceProc proc, void* refCon);

}  // namespace music
