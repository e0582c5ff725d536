// A picture slot of the H.264 library: the pool flags, the pixel planes, the motion-vector
// store, the picture's order counts and reference state, its frame-type bytes and the
// records of the encoder's analysis; and the instance's pool of frames of one size and
// kind, whose frames are recycled rather than freed while the instance lives.
//
// Frame kinds: 0 encoder frame (with the analysis records), 1 decoder frame of a
// frame-only stream, 2 bookkeeping only (no pixels, no motion store), 3 decoder frame of a
// stream that may code fields, 4 as 3 with macroblock-adaptive frame/field coding.
#pragma once

#include <atomic>
#include <cstdint>

#include "codecs/h264/decode/frame_mv_cache.h"
#include "codecs/h264/decode/frame_pixels.h"
#include "codecs/h264/decode/frame_records.h"

namespace h264 {

struct Frame {
    uint8_t pixelLess;  // bookkeeping only: no pixels and no motion store
    uint8_t hold;       // never recycled while set
    uint8_t inBuffer;   // listed in a GOP of the picture buffer management
    FramePixels pixels;
    FrameMotionVectorCache motionVectorCache;
    int32_t sampleID;
    int32_t temporalIndex;
    int32_t inputDisplayIndex;
    int32_t PicOrderCnt;
    int32_t TopFieldOrderCnt;
    int32_t BottomFieldOrderCnt;
    int32_t FrameNumWrap;
    int32_t FrameNum;
    int32_t longTermFrameIdx;  // -1 when none
    uint32_t spare[3];
    Frame* partner;  // the other field of a pair
    uint8_t clientID;
    uint8_t fieldFlag;
    uint8_t allocationTag;
    uint8_t longTermFlag;

    // Frame-type and picture bookkeeping bytes.
    uint8_t frameType0;
    uint8_t directSpatialMvPred;  // of the picture's first slice; 0xFF in a free frame
    uint8_t frameType2;
    uint8_t rateControlByte;
    uint8_t sliceType;  // of the picture's first slice
    uint8_t idrFlag2;
    uint8_t idrFlag;
    uint8_t referenceFlag;  // used for reference
    uint8_t spareByte;
    uint8_t baseLayerFlag;
    uint8_t lookAhead;  // encoder: future references waited for; the layer class in a free frame
    uint8_t reconstructed;
    uint8_t outputDone;  // no longer needed for output
    uint8_t hidden;      // never handed out for display
    uint8_t packedCounts;
    uint8_t kind16or17;

    // Owned, freed with the frame. The picture pipeline keeps the per-macroblock deblocking
    // arrays of a post-processed picture here (kAux... below).
    void* auxBuffers[8];

    FlatnessAnalysis flatness;
    VisualActivity visualActivity;
    FrameMotionInfo motionInfo;
    FrameMotionAnalysis motionAnalysis;
    uint8_t unsetMarks[8];  // 0xFF in a free frame
    uint8_t pictureStatus[4];
    DecodeComplexityInfo complexity;
    DecodeComplexityOptions complexityOptions;
    double complexityWeight;

    // The encoder's picture: identity and timing (the field flags and partner are above).
    uint32_t frameNumber;
    uint32_t pictureOrdinal;  // 0 for the stream's first picture
    uint32_t displayIndex;
    uint32_t codingOrder;
    uint32_t duration;
    uint32_t secondTime;
    float frameRate;
    int32_t bitRate;
    uint32_t distanceFromIdr;
    // The caller's requests, from its frame options, and the frame-type hint.
    uint8_t keyFrameRequest;
    uint8_t anchorRequest;
    uint8_t fieldRequest;
    uint8_t pictureControl[2];
    uint8_t attributeRequest;
    uint8_t extraRequest;
    uint8_t frameTypeHint;
    // Coding results.
    uint8_t directMode;
    int8_t qpOffset;
    uint8_t pictureQp;
    uint8_t classByte;
    uint8_t bRunCount;
    uint8_t allSkip;
    uint8_t frameFlags;
    uint8_t codedMark;
    uint8_t outputMark;
    // The precompressor's analysis (the texture statistics are in visualActivity).
    uint16_t activityValue;
    float activityRatio;
    uint32_t sceneCut;  // set by the scene-change detection
    uint8_t textureLevel;
    uint16_t sceneMeasure;  // the motion measure against the frame before
    float correlation;      // with the frame before
    uint8_t motionReuse;

    // The picture's post-processing record (from the sample's in-band tag and the rate).
    uint8_t ppRequested, ppDeblockInPost, ppVariant;
    int32_t ppPlaybackRate;  // 16.16
    // Where the loop filter writes the picture out when the destination is the frame's.
    uint8_t* attachedDestination;
    int32_t attachedRowBytes;

    // How far the picture now decoded into this record is finished: its macroblock rows
    // (field rows for a field, both rows of each pair for MBAFF) whose deblocking is done,
    // top down, and the record's whole height once the picture is complete. Filtering a row
    // still changes the lowest lines of the row above it, so the pixels of rows before
    // filteredRows - 1 are final, and all of them at the whole height. Cleared when the
    // record starts a picture; raised (never lowered) through FramePublishFilteredRows, read
    // through FrameFilteredRows (atomic accesses, so that the record stays a plain one).
    alignas(std::atomic_ref<uint32_t>::required_alignment) uint32_t filteredRows;
    // 1 while the picture decoded into this record runs on a frame thread (frame_threads.h),
    // from its set-up until it is complete; its status is in threadedStatus before the flag
    // clears. Readers of its rows wait on filteredRows only while it is set.
    alignas(std::atomic_ref<uint32_t>::required_alignment) uint32_t threadedDecode;
    int32_t threadedStatus;
    // Pictures on frame threads that read this record (as a reference, the co-located picture or
    // the concealment source) or decode into it: the pool does not recycle it while not 0.
    alignas(std::atomic_ref<uint32_t>::required_alignment) uint32_t readers;
};

// auxBuffers: the deblocking arrays a post-processed picture keeps, each sized for the decoder's
// largest picture: QPs, transform flags, slice indexes, and for deblocking at display the
// nonzero-residual words, the MBAFF field states and the 4x4 descriptor grid.
enum {
    kAuxDeblockQp = 0,
    kAuxDeblockQpCb,
    kAuxDeblockQpCr,
    kAuxDeblockTransform,
    kAuxDeblockSliceIndex,
    kAuxDeblockNonZero,
    kAuxDeblockFieldState,
    kAuxDeblockGrid,
    kAuxDeblockCount
};

// 0; kErrParam for a side outside 1 .. the largest picture side (kind 2 too); kErrMemFull
// when the frame block cannot be made; or the failing record's status. On failure *frame
// is null and nothing is kept.
int NewFrame(Frame** frame, int32_t width, int32_t height, int32_t kind, uint32_t threadCount,
             DescriptorAllocator* allocator);
void DisposeFrame(Frame* frame);  // null is accepted
// Resets a frame for reuse: intra frame-type bytes, marks and flags cleared, the
// interpolation caches to be filled again and the motion store's descriptors given back.
void FrameMarkAsFree(Frame* frame);

inline uint32_t FrameFilteredRows(const Frame* frame) {
    std::atomic_ref<uint32_t> count(const_cast<uint32_t&>(frame->filteredRows));
    return count.load(std::memory_order_acquire);
}
// Clears the count as the record starts a picture (before any thread reads it for that picture).
inline void FrameClearFilteredRows(Frame* frame) {
    std::atomic_ref<uint32_t>(frame->filteredRows).store(0, std::memory_order_relaxed);
}
// Raises frame->filteredRows to rows (a lower count is ignored) and wakes the threads waiting
// for rows of this frame that it now has. Callers publishing into one record are serialised by
// the caller.
void FramePublishFilteredRows(Frame* frame, uint32_t rows);
// Waits until frame->filteredRows reaches rows, or at most microseconds: whether it did.
// Woken by the publication that gives it its rows; a publication while no thread waits on its
// signal costs one atomic load.
bool FrameWaitForFilteredRows(const Frame* frame, uint32_t rows, uint32_t microseconds);

inline bool FrameDecodesOnFrameThread(const Frame* frame) {
    return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(frame->threadedDecode))
               .load(std::memory_order_acquire) != 0;
}
inline void FrameSetDecodesOnFrameThread(Frame* frame, bool on) {
    std::atomic_ref<uint32_t>(frame->threadedDecode).store(on ? 1 : 0, std::memory_order_release);
}
inline uint32_t FrameReaders(const Frame* frame) {
    return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(frame->readers)).load(std::memory_order_acquire);
}
inline void FrameAddReader(Frame* frame) {
    std::atomic_ref<uint32_t>(frame->readers).fetch_add(1, std::memory_order_relaxed);
}
inline void FrameDropReader(Frame* frame) {
    std::atomic_ref<uint32_t>(frame->readers).fetch_sub(1, std::memory_order_release);
}
void FrameAwaitFinalRowSlow(const Frame* frame, uint32_t row, uint32_t extra);
// While the record's picture decodes on a frame thread: waits until its macroblock row `row` holds
// its final pixels (rows before filteredRows - 1, or all at the whole height). At once otherwise.
inline void FrameAwaitFinalRow(const Frame* frame, uint32_t row) {
    if (frame != nullptr && FrameDecodesOnFrameThread(frame)) [[unlikely]]
        FrameAwaitFinalRowSlow(frame, row, 2);
}
// As FrameAwaitFinalRow for the motion store: row `row` decoded (filteredRows above it).
inline void FrameAwaitMotionRow(const Frame* frame, uint32_t row) {
    if (frame != nullptr && FrameDecodesOnFrameThread(frame)) [[unlikely]]
        FrameAwaitFinalRowSlow(frame, row, 1);
}

struct FreeFrameList {
    static constexpr uint32_t kMaxFrames = 255;

    DescriptorAllocator* allocator;
    int32_t width, height, kind;
    uint32_t threadCount;
    uint32_t freeCount;
    Frame** freeStack;  // kMaxFrames entries
    Frame** frames;     // every frame made, kMaxFrames entries
    uint32_t frameCount;
    uint32_t requested;
    uint32_t emptyEntries;  // empty entries met while scanning

    // 0; 1 when the two arrays cannot be made; or a frame's status (then nothing is kept).
    // A count above kMaxFrames is kErrParam.
    int New(uint32_t count, int32_t width, int32_t height, int32_t kind, uint32_t threads, uint8_t tag,
            DescriptorAllocator* owner);
    // A free frame: from the free stack, else from a scan for frames neither held nor in a
    // GOP, else a new one with tag. Null when none can be found or made.
    Frame* GetFrame(uint8_t tag);
    // One more frame on the free stack; -1 when kMaxFrames exist, or its creation status.
    int More(uint8_t tag);
    Frame* PeekInFramePtr(uint32_t index) const;  // null beyond the free frames
    void Dispose();
};

struct IDR_GOP;

// The reference picture lists of a slice or of a whole picture: frames by reference index,
// each entry's field parity (0 top, 1 bottom; set in field lists), the lengths after and
// before reordering, and the co-located picture of direct prediction.
struct BufMgtRefLists {
    static constexpr int kEntries = 34;

    Frame* refPicList0[kEntries];
    Frame* refPicList1[kEntries];
    uint32_t parity0[kEntries];
    uint32_t parity1[kEntries];
    int32_t numRefL0;
    int32_t numRefL1;
    int32_t initialNumRefL0;
    int32_t initialNumRefL1;
    Frame* colocated;

    // The initial lists of the current picture from the references of gop (see
    // ref_lists.h); written into out when given, else into this record.
    int MakeRefLists(uint32_t sliceType, Frame* current, IDR_GOP* gop, uint32_t numRefFrames,
                     uint32_t maxFrameNumMask, BufMgtRefLists* out);
};

}  // namespace h264
