// The two video media handlers: Video1, the classic handler that decodes through decompression
// sequences and draws into the movie's port, and Video2, its twin that can also decode through a
// decompression session into a visual context and keeps a load queue and a frame mentor. Both
// stand on the sample-table base ('mhlr'/'mhlr'), make themselves its target and pass every
// selector they do not answer to it.
//
// The instance records hold the same fields in the same relative order; a field only one of the
// twins has sits at its place in that twin's record alone. Fields that the drawing, sequence,
// queue and movies-task code use are kept (cleared) so the records keep one shape as that code
// arrives.
#pragma once

#include <atomic>
#include <cstdint>

#include "host/atoms/atom_container.h"
#include "host/components/components.h"
#include "host/core/geometry.h"
#include "host/core/object_refs.h"
#include "host/core/types.h"
#include "host/graphics/graphics.h"
#include "host/icm/decompression_session.h"
#include "host/interfaces/imagecodec_types.h"
#include "host/movies/movies.h"
#include "host/threads/threads.h"
#include "host/timebase/timebase.h"
#include "host/visual/visual_context.h"

struct VYVideoMentor;    // the second handler's frame scheduler
struct VideoInputEntry;  // one input of an effect track (video_inputs.cpp)

// A track that uses this track as its 'ssrc' source: its media handler and its input index.
struct VideoClientEntry {
    ComponentInstance mediaHandler;
    SInt32 inputIndex;
};

// The fields both video handlers keep alike, for the routines written once for both records
// (video_routines.h): queue and time-code state, released chunks, outstanding memory, the
// clients and inputs, the non-primary drawing state, the update flags, the ports, the sequence
// table and the lock, the preferred decompressors, the override parameters, the latency time
// base, the idle manager, the chunk cache's size and the read-ahead.
struct VideoHandlerShared {
    Boolean prerolledQueue;
    UInt8 inScheduleChunkLookup;
    SInt32 pendingTimeCodeTime;  // -1: none
    UInt8 timeCodeDef[16];
    UInt8 timeCodeRecord[4];
    SInt32 releasedChunkFirst;
    SInt32 releasedChunkLast;
    SInt32 lastSyncReadChunk;
    SInt32 outstandingCodecMemory;
    SInt32 outstandingHandles;
    SInt32 outstandingFakeMemory;
    Handle clientHandlers;  // VideoClientEntry per track that uses this one as 'ssrc'
    SInt32 clientCount;
    Boolean sentToClients;
    Boolean hasNonPrimaryMatrix;
    Boolean hasSrcSpatialRgn;
    UInt8 reentryDepth;
    Handle clientImageDesc;
    SInt32 clientDescSeed;
    Ptr clientBaseAddr;
    MatrixRecord nonPrimaryMatrix;
    SInt32 mediaMatrixSeed;
    RgnHandle srcSpatialRgn;
    VYAtomContainer inputMap;
    VideoInputEntry* inputEntries;
    SInt32 inputEntryCount;
    SInt32 nonPrimaryGraphicsMode;
    RGBColor nonPrimaryOpColor;
    Boolean hasNonPrimaryMode;
    Boolean trackHasAlpha;
    std::atomic<Boolean> updateOnTimeChange;
    Boolean updateOnDataSourceChange;
    Boolean queuedModeToClients;
    Boolean updateOnNextIdle;
    Boolean codecDisabled;
    Boolean reenableRequest;
    Boolean seqSensitiveUsedImageBuffer;
    Boolean allowMultipleSequences;
    UInt8 overlayInfo;
    Boolean screenLocked;
    Boolean effectDescActive;
    std::atomic<Boolean> needsIdle;  // work is pending: the idle manager is asked for time now
    Boolean disabled;
    Boolean allowIdleSleep;
    Boolean activeSegmentDirty;
    GWorldPtr tempPortGWorld;
    GWorldPtr clientPort;
    void* schedulingElement;
    SInt32 sequenceCount;
    Handle sequenceTable;  // 12-byte entries numbered from 1, the sequence first
    UInt32 sequenceFlags;
    UInt32 sequenceFlagsMask;  // every bit ever set
    VYMLMutex mutex;
    Component preferredCodec;  // the video output's image decompressor
    OSType preferredCodecType;
    Handle activeSampleDescMap;
    SInt32 overrideParamCount;
    Handle overrideParams;  // VideoOverrideParam entries numbered from 1
    TimeBaseCallBack latencyCallBack;
    TimeBase latencyTimeBase;
    TimeRecord latencyOffset;  // how far the latency time base runs behind the movie's
    TimeBase savedTimeBase;
    // The latency time base's rate as its callback saw it (on the host's callback thread); the
    // handler applies it on its own thread at its next movies task.
    std::atomic<Fixed> latencyRate;
    std::atomic<bool> latencyRatePending;
    Handle userPreferredCodecs;
    IdleManager idleManager;
    UInt8 mediaContextID[16];
    SInt32 maxChunkCacheBytes;  // public info 'ccdt'
    void* fakeCodecMemory;
    Handle pendingReadAhead;  // chunk of the outstanding read-ahead
};

struct Video1Globals : VideoHandlerShared {
    ComponentInstance self;
    ComponentInstance target;  // receives the handler's own component calls
    ComponentInstance baseMediaHandler;
    Movie movie;  // also the sequences' buddy token
    Track track;
    Media media;
    UInt32 playHints;
    Fixed rate;  // effective play rate
    Boolean redrawAfterStop;
    Boolean playingForward;
    Boolean noAsyncDisplay;  // an asynchronous decompression was refused with -8974
    SInt32 movieUnitsPerSecond;
    SInt32 lateFrameAllowance;
    SInt32 mediaTimeScale;
    SInt32 movieTimeScale;
    TimeBase timeBase;
    SInt32 activeSegmentEnd;
    SInt32 activeSegmentStart;
    SInt32 currentMediaTime;
    SInt32 editStartTime;  // cached track edit, track time; -1 invalid
    SInt32 editEndTime;
    Fixed editMediaRate;
    SInt32 editMediaTime;
    SInt32 editIndex;  // -1: none
    SInt32 timeOut;    // rendering time-out from the average sample duration
    SInt32 timeOutMaximum;
    Boolean allSamplesSync;
    Boolean samplesChanged;           // since the schedule queue was built
    std::atomic<SInt8> powerManaged;  // the host's power-manager attribute has bit 0 set
    UInt32 videoFlags;                // stored in 'vmhd'
    SInt16 graphicsMode;
    RGBColor opColor;
    std::atomic<SInt32> decodedSampleNum;  // whose image the current sequence holds, 0 none
    std::atomic<SInt32> shownSampleNum;    // last handed out for display; 0 forces the next frame through
    SInt32 syncRangeStart;
    SInt32 syncRangeEnd;
    SInt32 sampleCount;
    UInt32 statsStartTicks;
    std::atomic<UInt32> framesDrawn;
    ImageSequence sequence;
    Handle sequenceDesc;
    SInt32 sequenceDescIndex;
    Rect sourceBounds;  // transformed by the media matrix
    Rect trackBounds;   // (0, 0, height, width)
    MatrixRecord trackMovieMatrix;
    MatrixRecord mediaMatrix;
    CGrafPtr gWorld;
    GDHandle gDevice;
    RgnHandle clipRgn;  // owned
    PixMapHandle matte;
    SInt16 codecMapCount;
    Handle codecMap;  // 12-byte entries: codec type, accuracy, codec
    SInt32 accuracy;
    Component codec;  // BestSpeedCodec() (-1): any
    Boolean notToScreen;
    Boolean imageBufferNotSource;
    Boolean codecSequenceSensitive;
    SInt8 loadingIntoRam;  // 1, or -1 for negative load flags, while LoadIntoRam runs
    SInt32 status;
    Fixed lastTaskRate;
    SInt32 lastTaskTime;
    SInt32 prerollTime;
    Boolean prerolled;
    Fixed prerollRate;
    Boolean loopNotPalindrome;
    UInt16 decompressFlags;
    Boolean drawDirectToScreen;
    SInt32 directDrawTime;
    Boolean sampleDescsChanged;
    Boolean traceEnabled;
    SInt32 nextScheduleTime;
    SInt32 nextScheduleMediaTime;
    SInt32 scheduleAheadScaled;     // schedule-ahead time x rate, at least 1
    SInt32 scheduleAheadMovieTime;  // schedule-ahead time in movie units
    std::atomic<SInt32> lastCompletedSampleNum;
    std::atomic<SInt32> lastFrameTime;  // -1 after an edit
    Boolean imageStale;                 // a decompression was refused with -8968
    Boolean syncDrawing;                // frames decoded and drawn inside the movies task
    UInt8 scheduleWrapped;
    UInt8 nonSyncRunLength;
    // Where the last scheduling pass stopped because the sequence or the fake pool had no memory
    // for the next chunk now: until an element's own memory is given back (scheduleMemorySeed
    // moves) or anything else of the key changes, the same pass would stop at the same sample.
    Boolean memoryStopValid;
    UInt8 memoryStopWrapped;
    SInt32 memoryStopTime;
    SInt32 memoryStopMediaTime;
    UInt32 memoryStopSeed;
    ImageSequence memoryStopSequence;
    SInt32 memoryStopSequenceCount;
    UInt32 scheduleMemorySeed;  // moves whenever an element's own memory is given back
    void* scheduleQueue;
    void* freeScheduleElements;
    void* scheduleElements;
    SInt32 scheduleElementCount;
    std::atomic<SInt32> lastDecodeTime;
    SInt32 lastDecodeDisplayTime;
    SInt32 pendingDecompressions;  // under mutex
    SInt32 sampleDescCount;
    Handle sampleDescMap;
    Boolean sampleDescMapValid;
    std::atomic<UInt32> stallCount;
    void* didDrawProc;
    RefConType didDrawRefcon;
    // The description last found to decode alike with `sequence` (that sequence, the handle and a
    // copy of its bytes): while all three hold, finding the sequence skips asking the sequence again.
    ImageSequence equivalentSequence;
    Handle equivalentDesc;
    Handle equivalentDescBytes;  // owned
};

struct Video2Globals : VideoHandlerShared {
    ComponentInstance self;
    ComponentInstance target;
    ComponentInstance baseMediaHandler;
    ComponentInstance overrideMediaHandler;  // while set, every call but Open and Close goes to it
    Movie movie;
    Track track;
    Media media;
    UInt32 playHints;
    std::atomic<Fixed> rate;  // read by the decompression completions on the host's threads
    Boolean playingForward;
    Boolean noAsyncDisplay;
    SInt32 lateFrameAllowance;
    SInt32 mediaTimeScale;
    SInt32 movieTimeScale;
    TimeBase timeBase;
    SInt32 activeSegmentEnd;
    SInt32 activeSegmentStart;
    SInt32 currentMediaTime;
    SInt32 editStartTime;
    SInt32 editEndTime;
    SInt32 editIndex;
    SInt32 timeOut;
    SInt32 timeOutMaximum;
    Boolean allSamplesSync;
    Boolean samplesChanged;
    std::atomic<SInt8> powerManaged;
    UInt32 videoFlags;
    SInt16 graphicsMode;
    RGBColor opColor;
    std::atomic<SInt32> decodedSampleNum;
    SInt32 sampleCount;
    UInt32 statsStartTicks;
    std::atomic<UInt32> framesDrawn;
    ImageSequence sequence;
    Handle sequenceDesc;
    SInt32 sequenceDescIndex;
    Rect sourceBounds;
    Rect trackBounds;
    Rect srcRect;  // of the current description under the aperture mode
    MatrixRecord trackMovieMatrix;
    MatrixRecord mediaMatrix;
    CGrafPtr gWorld;
    GDHandle gDevice;
    RgnHandle clipRgn;
    PixMapHandle matte;
    SInt16 codecMapCount;
    Handle codecMap;
    SInt32 accuracy;
    Component codec;
    Boolean notToScreen;
    Boolean imageBufferNotSource;
    Boolean codecSequenceSensitive;
    SInt8 loadingIntoRam;
    SInt32 status;
    Fixed lastTaskRate;
    SInt32 prerollTime;
    Boolean prerolled;
    Fixed prerollRate;
    std::atomic<bool> loopNotPalindrome;  // read by the decompression completions, as rate is
    UInt16 decompressFlags;
    Boolean drawDirectToScreen;
    SInt32 directDrawTime;
    Boolean sampleDescsChanged;
    Boolean traceEnabled;
    Boolean editedSincePreroll;  // set by TrackEditedAtTime, used by PreRoll
    SInt32 nextScheduleTime;
    SInt32 scheduleAheadScaled;
    SInt32 scheduleAheadMovieTime;
    std::atomic<SInt32> visualFrameTime;
    std::atomic<SInt32> lastFrameTime;
    Boolean imageStale;
    Boolean syncDrawing;
    UInt8 loadFlag;
    UInt8 loadCounter;
    void* loadQueue;
    void* scheduleQueue;
    void* freeScheduleElements;
    void* scheduleElements;
    SInt32 scheduleElementCount;
    std::atomic<SInt32> visualFrameTime2;
    SInt32 lastDecodeTime;
    SInt32 pendingDecompressions;
    SInt32 sampleDescCount;
    Handle sampleDescMap;
    Handle sampleDescServedByMap;
    Boolean sampleDescMapValid;
    Boolean sequencePrimed;
    Boolean displayOffsetsStale;
    Boolean hasDisplayOffsets;
    std::atomic<UInt32> framesDropped;  // by the decompression session or visual context
    VYVideoMentor* mentor;
    void* didDrawProc;
    RefConType didDrawRefcon;
    ICMDecompressionSessionOptionsRef sessionOptions;
    ICMDecompressionSessionRef session;
    std::atomic<UInt32> imageQueueFramesDropped;
    VYVisualContextRef visualContext;  // retained
    Boolean useSession;                // decode through a session
    Boolean forceSrcCopy;
    Boolean prerollComplete;
    std::atomic<Boolean> needsDecode;  // set with needsIdle wherever the picture must be decoded again
    std::atomic<SInt32> visualCallbacks;
    std::atomic<SInt32> framesOutstanding;
    SInt32 nonScheduledDirection;
    SInt32 lastEmptyEditQueued;
    OSType apertureMode;
    VYMLMutex queueMutex;  // guards the load queue
    SInt32 threadMode;     // property 'thrd'/'mode'
    Boolean allDescsAreEffects;
    Boolean frameQueued;
    Boolean allSamplesSyncStale;
    UInt8 loadState;
    SInt32 loadRange[3];
    std::atomic<SInt32> imageQueueLateness;  // milliseconds
    std::atomic<SInt32> visualContextLateness;
    SInt32 sessionLatencyMs;
    SInt32 loopPassParity;
    SInt32 badDataFrameNumber;
    // The first failure of a frame's decompression since the handler opened
    // (kVideoMediaPropertyDecodeFailure): the status in the high 32 bits, the media sample in the low;
    // 0 while none. Set once, from the decoding thread or a completion's.
    std::atomic<UInt64> decodeFailure;
    Boolean skippingAhead;
    SInt32 skipTarget;
    Boolean allowOnlyKeyFrames;
    Fixed onlyKeyFrameTrigger;
    Boolean reportFrameDrops;
    Handle trailingBytes;  // the decompressor's 'sent' bytes for trailingBytesDesc (owned)
    SInt32 trailingBytesDesc;
    UInt8 scheduleWrapped;   // the loads are for the loop's next pass (read priority)
    UInt8 nonSyncRunLength;  // samples since the last sync sample loaded (read priority)
    // The description last found to decode alike with `sequence` (that sequence, the handle and a
    // copy of its bytes): while all three hold, finding the sequence skips asking the sequence again.
    ImageSequence equivalentSequence;
    Handle equivalentDesc;
    Handle equivalentDescBytes;  // owned
};

inline constexpr UInt32 kVideoMediaVersion = 0x00040031;
inline constexpr OSType kVideoMediaType = FourCC("vide");
// The classic handler's registration, which is also the alternate handler the second one (the
// 'vide' media handler) opens when debug key "VideoMedia" is on.
inline constexpr OSType kVideoOverrideType = FourCC("mhlv");
inline constexpr OSType kVideoOverrideSubType = FourCC("vid1");
// The component's strings: 1, the language of its name as a decimal number; 2, the name.
inline constexpr SInt16 kVideoMediaStringListID = -19149;
inline constexpr RefConType kVideoTraceKind = 24;
inline constexpr UInt32 kVideoTraceOpened = 0x20000004;
inline constexpr UInt32 kVideoTraceClosed = 0x20010004;
inline constexpr OSType kVideoMediaInfoType = FourCC("vmhd");
inline constexpr SInt32 kVideoChunkHeaderSize = 16;
inline constexpr SInt32 kVideoDefaultChunkCacheBytes = 512000;
inline constexpr OSType kPublicInfoChunkCache = FourCC("ccdt");
// Image descriptions shorter than this are refused.
inline constexpr Size kVideoMinimumDescriptionSize = 86;

extern const ComponentRegistration kVideo1MediaHandlerRegistration;
extern const ComponentRegistration kVideo2MediaHandlerRegistration;
VYStatus Video1ComponentDispatch(ComponentParameters* params, void* storage);
VYStatus Video2ComponentDispatch(ComponentParameters* params, void* storage);
