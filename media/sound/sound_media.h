// The sound media handler ('mhlr'/'soun'/'brnk'): the media handler of sound tracks that plays
// through the host's audio contexts. It stands on the sample-table base ('mhlr'/'mhlr'), which
// keeps the sample table, the data references, the chunk cache and the sample descriptions;
// this handler adds the sound sample model (frame-counted descriptions seen as bytes and whole
// packets), the choice of the playback format, the channel layout, and the 'smhd' header.
//
// The instance record keeps its fields in the order the handler's design lists them; fields
// that only the sound queue, the audio context set-up, the mix settings and the property
// routines use are kept (cleared) so that the record stays one shape as those parts arrive.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "host/atoms/atom_container.h"
#include "host/bedrock/bkdata.h"
#include "host/components/component_properties.h"
#include "host/components/components.h"
#include "host/core/audio_format.h"
#include "host/core/object_refs.h"
#include "host/core/types.h"
#include "host/movies/movies.h"
#include "host/threads/threads.h"
#include "media/sound/audio_prep.h"
#include "media/sound/prep_thread.h"

struct Sound3Instance {
    ComponentInstance self;
    ComponentInstance target;           // receives the handler's own media calls
    ComponentInstance baseMedia;        // the sample-table base
    ComponentInstance overrideHandler;  // the alternate sound handler when this instance forwards
    Handle dataHandlers;                // ComponentInstance per data reference index - 1
    Movie movie;
    Track track;
    Media media;  // also the instance named to property listeners
    SInt32 mediaTimeScale;
    SInt64 trackTimeValue;  // with movieTimeScale and timeBase: the current track time
    SInt32 movieTimeScale;
    TimeBase timeBase;
    std::atomic<SInt32> activeSegmentEnd;    // read by the render procedure
    std::atomic<SInt32> activeSegmentStart;  // -1: no active segment
    SInt32 activeWindowStart;
    SInt32 activeWindowEnd;
    std::atomic<UInt8> loadingIntoRam;  // read by read completions
    UInt8 audioContextReady;
    UInt8 variableBitRate;
    UInt8 formatValid;
    std::atomic<UInt8> synchronous;  // read by the render procedure
    std::atomic<SInt32> renderHoldCount;
    std::atomic<SInt32> renderCount;
    Float64 anchorMediaSamples;
    Float64 anchorRenderSamples;
    Float64 outputSampleRate;
    AudioStreamBasicDescription playbackFormat;
    BKDataRef magicCookie;
    AudioChannelLayout* channelLayout;  // NewPtr block
    UInt32 channelLayoutSize;
    UInt32 primingFrames;
    UInt32 remainderFrames;
    UInt32 maxChunkFrames;
    SInt32 preferredChunkSize;  // cached MediaGetPreferredChunkSize answer, 0: none
    void* queueHead;
    void* inputCursor;
    void* decodeCursor;
    AudioPrepClient prepClient;
    AudioPrepThreadClient prepThreadClient;  // refCon set: registered with the thread
    void* audioPrep;
    SInt32 scheduleAheadTime;  // movie time
    SInt32 scheduleAheadTimeBase;
    Fixed absRate;
    // The movie's absolute rate the queue is filled for: the preroll's, then each rate change's;
    // the varispeed plays an edit at its rate times this one.
    Float64 queueRate;
    std::atomic<UInt8> playingForward;  // read by the render procedure
    UInt8 dontPurge;
    UInt8 editRateChangeScheduled;  // set when an element of a rate other than 1.0 was queued
    UInt8 tweensPresent;            // set by the first queued tween, never cleared
    UInt8 layoutCheckPending;
    SInt32 status;
    void* audioContext;
    void* parentAudioContext;
    void* audioInsert;
    // Sound-queue bookkeeping; the two words of the size-run cache sit within it.
    SInt64 queuedTrackTime;
    UInt32 sizeRunFirst;  // the last sample sized
    UInt32 sizeRunEnd;    // the next description change after it
    UInt8 sizeRunValid;   // the two words above describe a run
    // The sample model of the description the size and quanta queries last classified, with
    // a copy of its bytes: the same bytes are not classified again (descriptions longer than
    // the copy are classified every time).
    struct {
        UInt32 size;  // 0: holds nothing
        UInt8 frameCounted;
        UInt32 bytesPerPacket;
        UInt32 framesPerPacket;
        UInt32 markedBytesPerPacket;
        UInt32 markedFramesPerPacket;
        char bytes[256];
    } modelCache;
    // The chunk whose samples the last size query sized, with its description (the table's own
    // handle): queries inside it are answered without asking the base again while the
    // description's bytes are those of the model kept. Kept only while this handler is its own
    // target and its base keeps a table of its own, so that every change to the table comes
    // through this handler's dispatcher, which forgets the chunk on any call other than the
    // read-only queries it lists (sound_media.cpp). Other threads calling the handler (the
    // preparation's property calls) only clear `valid`; the size queries fill it.
    struct {
        std::atomic<UInt8> valid;
        UInt32 first;  // the chunk's first sample
        UInt32 count;  // its samples within the table
        Handle description;
    } sizedChunk;
    SInt32 threadMode;
    SInt32 queueWord;
    UInt32 playHints;
    SInt32 preRollState;
    VYMLMutex queueMutex;
    SInt16 volume;
    SInt16 balance;  // -128 (left) .. 128 (right)
    SInt16 sourceBalance;
    Float32 gainScale;
    Float32 effectiveGain;
    Float32 lastSentGain;
    Float32 lastSentPan;
    UInt8 gainOverride;
    UInt8 muted;
    UInt8 useSourceBalance;
    UInt8 meteringEnabled;
    VYAtomContainer inputMap;
    // The tween table of queued volume tweens and the input table of the non-primary sources.
    // The tween table is changed under tweenMutex (client threads: the idle call, queued and
    // flushed source data, the schedule of ramps).
    VYMLMutex tweenMutex;
    struct SoundTweenEntry* tweens;
    SInt32 tweenCapacity;
    SInt32 tweensInUse;
    struct SoundInputEntry* inputs;
    SInt32 inputCount;
    ComponentInstance soundOutput;
    std::atomic<UInt8> enabled;  // read by the render procedure
    UInt8 loopingForward;
    UInt8 spanStale;
    UInt8 extractInProgress;
    UInt8 ac3PassThrough;
    UInt8 ac3PassThroughDisabled;
    UInt8 ac3ListenerInstalled;
    // The equaliser: band count, the analyser and its band record (NewPtr block).
    SInt16 bandCount;
    void* analyser;
    Ptr bandRecord;
    SInt16 bass;
    SInt16 treble;
    IdleManager idleManager;
    TimeRecord outputDelay;
    SInt64 readAheadOffset;
    SInt32 readAheadScale;
    TimeBase readAheadTimeBase;        // always none
    std::atomic<Fixed> effectiveRate;  // read by the render procedure
    VYComponentPropertyListenersRef listeners;
    UInt8 traceEnabled;
    UInt8 constantPitch;
    std::atomic<UInt8> handOverDeferred;  // read by the render procedure
    std::atomic<UInt32> underflowCount;   // counted on the render thread
    std::atomic<UInt32> deferredUnderflowCount;
    // The first decode failure (kSoundMediaPropertyDecodeFailure), set once from any thread: the
    // status in the high word, the sample number in the low one; 0 while none.
    std::atomic<UInt64> decodeFailure;
    std::atomic<SInt64> aacPrimingOffset;  // read by the render procedure
    // The rest of the sound queue's words (the list and cursors are queueHead,
    // inputCursor and decodeCursor above).
    SInt64 expectedNextSample;  // -1: none
    SInt32 wrapPosition;        // 0: not queued across the loop point
    SInt32 currentEditIndex;    // 0: none
    // The render procedure reads these when it counts an underflow, while a client thread empties
    // or fills the queue.
    std::atomic<SInt32> currentEditTrackEnd;
    std::atomic<SInt32> lastEmptyEditStart;
    std::atomic<SInt32> lastEmptyEditEnd;
    std::atomic<SInt32> prevEmptyEditStart;
    std::atomic<SInt32> prevEmptyEditEnd;
    std::atomic<UInt8> flushing;
    std::atomic<UInt8> prerolling;   // read by read completions
    SInt32 prerollThreshold;         // track time
    std::atomic<UInt64> queueOwner;  // the thread holding queueMutex (a hash of its id), 0: none
    SInt32 queueDepth;               // its nesting, written only by that thread
    // Where a partly queued edit continues: track time (-1: nowhere), media time, edit index.
    SInt32 resumeTrackTime;
    SInt64 resumeMediaTime;
    SInt32 resumeEditIndex;
    // The edit being queued (currentEditIndex above, 0: none).
    SInt32 currentEditTrackStart;
    SInt64 currentEditMediaStart;
    Fixed currentEditRate;
    SInt32 currentChunkNumber;
    SInt64 editMediaLeft;      // media time still to queue
    SInt64 editSampleLeft;     // the same in sample time
    SInt64 editSamplesQueued;  // sample time queued from the edit's media start, -1: unset
    Float64 editStartSamples;  // the edit's track start in sample time
    UInt8 prerolled;
    UInt8 trackEndQueued;  // synchronous mode: the last edit is queued to its end
    SInt32 prerollTime;    // track time, -1: none
    SInt32 lastIdleTime;   // track time of the last idle call
    // The render anchor is taken at the first render after a start: the track time (in
    // sample frames) of the start, and a flag the render procedure clears.
    std::atomic<UInt8> anchorPending;
    Float64 pendingAnchorMedia;
    // The host time the start was set at (its track time is the time base's then): a render heard later
    // begins as far on into the media, so that what is heard keeps to the movie's clock. 0: none.
    std::atomic<UInt64> pendingAnchorHost;
    std::atomic<Float64> pendingAnchorPace;  // media samples a second of host time then
    // A start from a stop played in real time whose clock waits for its sound (the movie's
    // kSoundMediaPropertyFollowStart, `followArmed` until the rate change takes it): the first render
    // after it begins at the start's own media time, and the host time its first frame is heard
    // (`anchorHeardHost`) is where the movie's clock then starts. `anchorFollow` is 1 while that render
    // is to come, 2 once it came; the movie setting a host time of its own (the render never came in
    // time) makes it 0, and the render then keeps to that time as to `pendingAnchorHost`.
    UInt8 followArmed = 0;
    std::atomic<int> anchorFollow{0};
    std::atomic<UInt64> anchorHeardHost{0};
    // Ramps were held back (or withdrawn) while the anchor was pending (under the tween lock).
    UInt8 rampsAwaitAnchor;
    // Rate changes of queued elements held back while the anchor was pending, in queue order
    // (under queueMutex). They are kept apart from their elements: the preparation may finish
    // an element, and the queue free it, before the idle call after the first render.
    struct AwaitedRateChange {
        SInt64 start;
        UInt32 leadingSkip;
        UInt32 frameCount;
        Float64 rate;
        SInt32 sampleRate;
    };
    std::vector<AwaitedRateChange> rateChangesAwaitingAnchor;
    // A start predicts the render time its first render comes at (`predictedAnchorRender`,
    // with `anchorPredicted`): the render procedure's time line goes on where its last call
    // ended (`nextRenderTime`, once `nextRenderTimeKnown`), and before its first call on this
    // sub-context the chain hands it the device's next sample time. Until that render takes
    // the anchor, changes are placed by the predicted one, so those due inside its buffer are
    // posted before it plays. A render that comes elsewhere raises `anchorMissed`, and the next
    // idle call places again what was placed since the start (the rate changes kept in
    // `rateChangesSinceStart` while `keepingRateChanges`, under queueMutex).
    std::atomic<UInt8> anchorPredicted;
    std::atomic<Float64> predictedAnchorRender;
    std::atomic<UInt8> anchorMissed;
    std::atomic<Float64> nextRenderTime;
    std::atomic<UInt8> nextRenderTimeKnown;
    UInt8 keepingRateChanges;
    std::vector<AwaitedRateChange> rateChangesSinceStart;
    // The output side's anchor (under queueMutex): the varispeed's time line (frames at
    // outputSampleRate) runs at the movie's rate against the render time line (frames at the
    // playback rate). A play from a stop starts both at the render anchor (the first render's
    // time is the output side's time there), at its rate; each change of the movie's rate while
    // it plays on takes the render time reached, its output time and the new rate. The rate
    // changes posted to the output side that are not yet due (and the last one due, whose edit
    // plays) are kept by render time, to be posted again at the next change of the movie's rate.
    SInt64 outputAnchorRender;
    SInt64 outputAnchorOutput;
    Float64 outputAnchorRate;
    UInt8 outputAnchorFromRender;  // set at a start: taken from the render anchor once it is
    UInt8 outputAnchorPredicted;   // taken from the predicted render anchor, before the render
    struct PostedRateChange {
        SInt64 renderTime;
        Float64 rate;
        SInt32 sampleRate;
    };
    std::vector<PostedRateChange> postedRateChanges;
    // The render time just past the last render (the render procedure's).
    std::atomic<Float64> renderedUpTo;
    // Raised by the render procedure when it counted an underflow; the next idle call sets
    // the movie property 'perf'/'mhst' (a movie property is not set on the render thread).
    std::atomic<UInt8> stallPending;
    // A synchronous render's media time (movie scale), for the next idle call's tween release.
    std::atomic<SInt32> renderedTweenTime;
    std::atomic<UInt8> renderedTweenTimePending;
    UInt8 moviePropListenersInstalled;
    UInt32 outputDelayFrames;
};

struct SoundTweenData;  // sound_events.cpp

inline constexpr UInt32 kSound3Version = 0x0004001D;
// The component's strings: 1, the language of its name as a decimal number; 2, the name.
inline constexpr SInt16 kSound3StringListID = -19154;
// Object-kind tag of this handler in kernel trace events.
inline constexpr RefConType kSound3TraceKind = 0x18;
inline constexpr UInt32 kTraceObjectOpened = 0x20000004;
inline constexpr UInt32 kTraceObjectClosed = 0x20010004;
// The alternate (classic) sound media handler.
inline constexpr OSType kClassicSoundHandlerType = FourCC("mhls");
inline constexpr OSType kClassicSoundHandlerSubType = FourCC("sou1");
inline constexpr OSType kProcessPropertySoundAlternate = FourCC("snda");
inline constexpr OSType kProcessPropertySoundSpot = FourCC("spot");
inline constexpr UInt32 kPlayHintsStart = 0x80;
inline constexpr OSType kSoundMediaInfoType = FourCC("smhd");
inline constexpr OSType kEarsCharacteristic = FourCC("ears");
inline constexpr OSType kPrivateInfoAlsy = FourCC("alsy");
inline constexpr OSType kAudioPropertyClass = FourCC("audi");
inline constexpr OSType kAudioPropertyBalance = FourCC("bala");
inline constexpr OSType kDataHandlerPropertyClass = FourCC("dhlr");
inline constexpr OSType kDataHandlerPropertyEOFIsError = FourCC("eofs");

extern const ComponentRegistration kSoundMediaHandlerRegistration;
VYStatus Sound3ComponentDispatch(ComponentParameters* params, void* storage);

// Process-wide cached choice of the alternate handler (0, or its subtype); for tests.
void Sound3ResetCachedAlternateChoice();
