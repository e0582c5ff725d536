// The decompression sequences' own records, shared by the files of host/icm that implement them.
//
// Locks of a sequence, taken in this order when more than one is held:
//  - callLock (recursive): the host's own calls into the sequence's codecs (preparation, frames, held
//    frames on the callback thread, setting changes, data sources). CDSequenceFlush does not take it, so a
//    codec may flush from inside its own completion report.
//  - a member's lock (recursive): every host call into that member's codec; the chain's second member is
//    also called from a first member's completion, on whatever thread that arrives.
//  - planLock (recursive): the road (buffers, matrices, destination) while a finished frame is drawn on
//    from its image buffer; a new plan is made under it, after the codecs were flushed.
//  - stateLock (plain, short): the held frames, counters, codec memory and information values. No codec or
//    client procedure is ever called with it held.
// Two more plain locks are taken alone and never held across a call out: membersLock over which chain
// members exist and their codec instances (read by CDSequenceFlush and the chain queries from any thread),
// and each member's mapLock over the pixel map its codec draws into (read by ICMSequenceLockBits from the
// codec's own threads, while the caller's thread may be inside the codec).
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "host/graphics/graphics.h"
#include "host/icm/decompression_frame_options.h"
#include "host/icm/decompression_sequence.h"
#include "host/interfaces/imagecodec_types.h"
#include "host/timebase/timebase.h"

namespace icm_detail {

struct Sequence;
struct HostFrame;

// Where the last member draws: a port (or a bare pixel map) or a pool's buffers.
struct Destination {
    CGrafPtr port = nullptr;  // null for a pixel-map or pool destination
    GDHandle device = nullptr;
    PixMapHandle pm = nullptr;  // null for a pool until a frame gives its buffer
    PixMap map{};               // what the codecs are prepared with
    void* pool = nullptr;
    OSType poolFormat = 0;
    bool openGL = false;
};

enum class Road { kDirect, kBuffer, kChain };

// One member of a sequence's chain: its codec, its preparation and its road.
struct Stage {
    Sequence* owner = nullptr;
    ImageSequence id = 0;
    int index = 0;  // 0 the first member, 1 the transfer codec of a chain
    ComponentInstance codec = nullptr;
    ImageDescriptionHandle desc = nullptr;  // the member's own copy
    int32_t imageWidth = 0;
    int32_t imageHeight = 0;
    Rect imageBounds{};  // the image on the coordinate plane (VYImageDescriptionBounds)
    CodecDecompressParams params{};
    CodecCapabilities caps{};
    MatrixRecord codecMatrix{};  // what params.matrix points at
    // What params.maskBits points at while the member draws through the sequence's mask: the mask over
    // the destination rectangle, one bit a pixel, its bounds (0, 0) to the rectangle's size.
    std::vector<uint8_t> maskStore;
    PixMap maskMap{};
    Rect srcRect{};              // the part of the image this member decodes (image coordinates)
    int32_t bandHeight = 0;
    bool async = false;  // the codec announced kCodecSchedulesFrames
    bool sequenceSensitive = false;
    uint8_t decodesApart = 0;  // 'dndf'
    uint8_t deinterlaced = 0;  // 'dein': the codec acknowledged the deinterlace request
    int16_t latencyMs = 0;     // 'dlte'
    // The road.
    Road road = Road::kDirect;
    GWorldPtr buffer = nullptr;   // kBuffer: a drawable world; kChain: a world over the next member's memory
    Ptr chainMemory = nullptr;    // kChain: the memory the next member made
    Rect showRect{};              // the part of the buffer that is shown
    MatrixRecord bufferToDest{};  // buffer coordinates to the destination
    bool bufferNew = false;       // made since the last frame (out flag 0x4000)
    int32_t requestedWidth = 0;   // what the codec asked for, kept for later preparations
    int32_t requestedHeight = 0;
    // Condition flags still owed to the next frame's first band.
    int32_t pendingConditions = 0;
    int32_t framesDrawn = 0;
    int16_t lastDepth = -1;
    int32_t lastColorSeed = 0;
    std::mutex mapLock;
    PixMap drawsInto{};          // under mapLock: what the codec draws into now
    Ptr hackBaseAddr = nullptr;  // under mapLock: ICMSequenceDataPtrHACK
    int32_t hackRowBytes = 0;
    HostFrame* submitting = nullptr;  // under mapLock: the frame a band call is made for
    std::recursive_mutex lock;
};

// A frame the host looks after until its completion.
struct HostFrame {
    std::shared_ptr<Sequence> seq;
    Ptr data = nullptr;
    int32_t dataSize = 0;
    CodecFlags flags = 0;  // the caller's
    ICMCompletionProcRecord client{};
    ICMFrameTimeRecord time{};       // the caller's form (valid when timed)
    ICMFrameTimeRecord codecTime{};  // the codec's form
    bool timed = false;
    // Not scheduled, but given with a time base: drawn at once against that time base (codecTime holds
    // its time for the codec's syncFrameTime).
    bool againstTimeBase = false;
    bool noScreen = false;  // decoded without drawing the destination
    ICMDataProcRecord dataProc{};
    ICMProgressProcRecord progressProc{};
    int32_t frameNumber = 0;
    ICMCompletionProcRecord codecRecord{};  // what the codec reports on
    bool inCodec = false;                   // counted in the sequence's outstanding frames
    bool heap = false;                      // lives until its report (else on the caller's stack)
    bool finished = false;
    // Pool destinations.
    FWImageBufferRef buffer = nullptr;  // retained
    GWorldPtr bufferWorld = nullptr;    // over the buffer's pixels while the frame is drawn
    bool bufferLocked = false;
    ICMDecompressionFrameOptionsRef frameOptions = nullptr;  // retained until the frame ends
    // The frame the codec named to show for this frame (ICMSequenceDataPtrHACK during its band call),
    // under the head stage's mapLock: a queued frame is drawn after later frames have named theirs.
    Ptr shownFrame = nullptr;
    int32_t shownRowBytes = 0;

    HostFrame() = default;
    HostFrame(const HostFrame&) = delete;
    HostFrame& operator=(const HostFrame&) = delete;
    ~HostFrame() { ICMDecompressionFrameOptionsRelease(frameOptions); }
};

struct MemoryBlock {
    Ptr block;
    size_t size;      // what the codec asked for (counted against the budget)
    size_t capacity;  // what the block holds (a spare handed out again may be larger)
    ICMMemoryDisposedProcPtr gone;
    void* refCon;
};

// A block given back, kept for the next request it fits: a player asks for one block a frame of the
// same size, and a fresh large block costs a page fault for every page it is read into.
struct SpareBlock {
    Ptr block;
    size_t capacity;
};

struct Sequence : std::enable_shared_from_this<Sequence> {
    ImageSequence id = 0;
    Destination dest;
    ImageDescriptionHandle desc = nullptr;  // the first member's description (a copy)
    Rect srcRect{};
    MatrixRecord matrix{};
    int16_t mode = 0;
    RGBColor opColor{};
    bool hasOpColor = false;
    RgnHandle mask = nullptr;  // a copy
    PixMapHandle matte = nullptr;
    Rect matteRect{};
    bool hasMatteRect = false;
    CodecQ accuracy = 0;
    CodecFlags beginFlags = 0;
    int32_t sequenceFlags = 0;
    TimeBase timeBase = nullptr;
    Component codecChoice = nullptr;  // what Begin was given
    uint8_t timeCodeDefinition[16]{};
    uint8_t timeCodeRecord[8]{};
    bool hasTimeCode = false;
    TimeValue64 nonScheduledTime = 0;
    VYTimeScale nonScheduledScale = 0;
    uint32_t nonScheduledFlags = 0;
    Fixed nonScheduledRate = 0x10000;
    ICMSequenceBufferProcPtr bufferProc = nullptr;
    RefConType bufferRefCon = 0;
    int32_t poolWidth = 0;
    int32_t poolHeight = 0;

    Stage head;
    std::shared_ptr<Stage> child;  // the chain's second member; changed under planLock and membersLock
    std::mutex membersLock;
    bool planDirty = false;
    bool forceBuffer = false;  // a frame asked for the image buffer (codec flag 0x1)
    std::atomic<bool> flushWanted{false};
    std::atomic<int> outstanding{0};  // frames in a codec whose report has not come
    int32_t frameCount = 0;

    // Source-data list of the first member.
    CDSequenceDataSourcePtr sources = nullptr;
    uint16_t majorSeed = 1;
    uint16_t minorSeed = 1;

    std::recursive_mutex callLock;
    std::recursive_mutex planLock;
    std::mutex stateLock;
    std::condition_variable idle;  // signalled when outstanding falls

    // Frames the host holds until their display time, in display order; under stateLock.
    std::vector<HostFrame*> held;
    TimeBaseCallBack heldCallBack = nullptr;      // the one of heldBase
    std::vector<TimeBaseCallBack> heldCallBacks;  // every one made, disposed at the end
    TimeBase heldBase = nullptr;
    bool heldBackward = false;

    // Codec memory and information, under stateLock.
    std::vector<MemoryBlock> memory;
    size_t memoryInUse = 0;
    std::vector<SpareBlock> spareMemory;  // newest last; at most kCDSequenceCodecMemoryBudget bytes
    size_t spareBytes = 0;
    uint32_t preferredCodecs = 0;  // 'punt'
    uint32_t buddyToken = 0;       // 'budt'
    uint8_t contextID[16]{};       // 'uuid'
    int32_t fieldMode = 0;         // 'fiel': 1 asks the codec for one field of two-field frames
    RefConType traceProc = 0;      // 'ftrp'
    RefConType traceRefCon = 0;    // 'ftrr'

    bool ending = false;
};

// The registry of sequence identifiers (both members of a chain), under one lock.
struct Found {
    std::shared_ptr<Sequence> seq;
    std::shared_ptr<Stage> stage;  // keeps a second member alive while it is used
};
Found Lookup(ImageSequence id);
ImageSequence NewSequenceID();
void RegisterStage(ImageSequence id, const std::shared_ptr<Sequence>& seq,
                   const std::shared_ptr<Stage>& stage);
// The member's codec draws into pm from now on.
void SetDrawsInto(Stage* stage, const PixMap& pm);
void UnregisterStage(ImageSequence id);

// Beginning (sequence_calls.cpp).
VYStatus BeginSequence(ImageSequence* seqID, ImageDescriptionHandle desc, Ptr data, int32_t dataSize,
                    const Destination& dest, const Rect* srcRect, const MatrixRecord* matrix, int16_t mode,
                    RgnHandle mask, CodecFlags flags, CodecQ accuracy, Component codec);

// Planning (sequence_plan.cpp). Under callLock and planLock.
VYStatus OpenStageCodec(Stage* stage, CodecType cType, Component choice);
VYStatus PlanSequence(Sequence* seq, Ptr firstData, int32_t firstSize);
void TearDownRoad(Sequence* seq);  // buffers, chain memory, the second member
void CloseStage(Stage* stage);

// Queued source data (sequence_calls.cpp). Under callLock: each source that reads a queue shows the
// codec the record for the frame's time (none: the first), whose use count stays raised until
// ReleaseQueuedSources.
void AttachQueuedSources(Sequence* seq, const ICMFrameTimeRecord* frameTime,
                         std::vector<CDSequenceDataSourceQueueEntry*>* inUse);
void ReleaseQueuedSources(const std::vector<CDSequenceDataSourceQueueEntry*>& inUse);

// Frames (sequence_frames.cpp).
VYStatus DrawStage(Stage* stage, HostFrame* frame, Ptr data, int32_t dataSize, CodecFlags callerFlags,
                const ICMCompletionProcRecord* completion, const ICMFrameTimeRecord* codecTime);
// Under callLock: the first member decodes the frame; a frame the codec will not report on is finished.
VYStatus RunFrame(Sequence* seq, HostFrame* frame);
// The frame's end, once: the host's transfer step, the echo, the buffer and the client's completion. heap
// frames (those given to a codec to report on) are checked against the live frames first, and freed.
void FinishFrame(HostFrame* frame, bool heap, VYStatus err, int16_t flags, FWImageBufferRef reportedBuffer);
// A heap frame of seq, published to the live frames with its sequence already set (other threads read it).
HostFrame* NewHeapFrame(const std::shared_ptr<Sequence>& seq);
void HoldFrame(Sequence* seq, HostFrame* frame);
void FlushHeldToCodec(Sequence* seq);  // under callLock: every held frame goes to the codec now
void FlushHeldFrames(Sequence* seq);   // every held frame finishes with -1
void FlushCodecs(Sequence* seq);
bool WaitForCodecs(Sequence* seq, int milliseconds);  // false when frames were still out after the time
void HostFrameReport(VYStatus err, int16_t flags, RefConType refCon);
void FinishFramesOf(Sequence* seq);  // every live frame of the sequence ends with -1
VYStatus FrameWithProcs(ImageSequence seqID, Ptr data, int32_t dataSize, const ICMDataProcRecord* dataProc,
                     const ICMProgressProcRecord* progressProc);
VYStatus DrawOntoDestination(Sequence* seq, PixMapHandle src, const Rect& srcRect, const MatrixRecord& matrix,
                          PixMapHandle dstOverride);
// Whether the destination's format is one the codec asks for.
bool StageTakesFormat(const Stage& stage, OSType format);
OSType PixMapFormat(const PixMap& pm);

}  // namespace icm_detail
