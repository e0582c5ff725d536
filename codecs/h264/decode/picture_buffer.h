// The picture buffer management of the H.264 library: every picture between decoding and
// output (and, in the encoder, between caching and coding) sits in a GOP record, one record
// per run of pictures from an IDR picture (or a memory_management_control_operation 5, or
// the stream start) to the next. The records form a ring of 30 in the instance's
// BufMgtPerPic state. This file holds the state, the GOP ring, the picture order count
// derivation and the per-picture entry point of the decoder; reference lists, marking,
// output and the encoder's side have their own files.
#pragma once

#include <cstdint>

#include "codecs/h264/bitstream/param_sets.h"
#include "codecs/h264/bitstream/slice_header.h"
#include "codecs/h264/decode/frame.h"
#include "codecs/h264/decode/threads.h"

namespace h264 {

inline constexpr int kGopRingSize = 30;
inline constexpr uint32_t kGopMaxFrames = 48;
// The recovery order count while the point from which output is correct is not known yet.
inline constexpr int32_t kRecoveryPocUnknown = -2010;
// The order count of the parity a field picture does not have.
inline constexpr int32_t kAbsentFieldOrderCnt = 0x7FFFFFFF;

// A picture's memory management control operations; an operation 0 ends the list.
struct MarkingRecord {
    int32_t memory_management_control_operation[8];
    int32_t difference_of_pic_nums_minus1[8];
    int32_t long_term_pic_num[8];
    int32_t long_term_frame_idx[8];
    int32_t max_long_term_frame_idx_plus1[8];
};

struct IDR_GOP {
    int32_t PicOrderCnt;  // of the picture last derived
    int32_t prevPicOrderCntLsb, prevPicOrderCntMsb;
    uint32_t frameCount;      // 0 .. kGopMaxFrames
    int32_t prevRefFrameNum;  // frame_num of the last reference picture
    int32_t BottomFieldOrderCnt, TopFieldOrderCnt;
    int32_t prevFrameNumOffset, prevFrameNum;
    int32_t MaxLongTermFrameIdx;  // -1: no long-term frame indices
    int32_t adaptive_ref_pic_marking_mode_flag;
    MarkingRecord marking;  // of the current picture
    int32_t mmco5Flag;
    int32_t index;                 // in the ring
    Frame* frames[kGopMaxFrames];  // dense, in insertion order
};

struct BufMgtPerPic {
    Mutex* lock;  // the picture buffer lock (decoder only)
    uint32_t num_ref_frames;
    int32_t encoderSetting;
    IDR_GOP gops[kGopRingSize];
    IDR_GOP* currentGop;   // receives new pictures; null before the first
    IDR_GOP* outputGop;    // the oldest GOP whose pictures may still be output
    uint8_t newPicture;    // set by the pipeline before BufMgtDecoPerPic, cleared by it
    BufMgtRefLists lists;  // the picture's
    Frame* lastRefPicture;
    uint32_t maxFrameNumMask;  // MaxFrameNum - 1
    int32_t lastRefFrameNum;   // encoder: the frame_num counter
    int32_t recoveryFlag;      // waiting for a picture that displays correctly
    int32_t recoveryPoc;       // from where output is correct, or kRecoveryPocUnknown
};

// The pipeline's use of a picture: usage 2 leaves the pixels (and the interpolation caches)
// alone; modes 1 and 3 identify pictures by a client ID.
inline constexpr int32_t kUsageNoPixels = 2;
inline bool ModeUsesClientID(int32_t mode) {
    return mode == 1 || mode == 3;
}

// 0, or kErrMemFull when the lock cannot be made.
int BufMgtDecoInit(const SeqParamSet* sps, BufMgtPerPic* state);
int BufMgtDecoClose(BufMgtPerPic* state);
// The reset of BufMgtDecoInit without the lock.
void BufMgtReset(BufMgtPerPic* state);

// The ring's next record after gop (record 0 after null and after the last).
IDR_GOP* GopSuccessor(BufMgtPerPic* state, IDR_GOP* gop);
bool GopInRing(const BufMgtPerPic* state, const IDR_GOP* gop);

// Starts a new GOP for an IDR picture (or the first picture). 0, or kErrCodecBadData when
// the current GOP pointer is not a record of the ring. A reused record's frames that were
// never output are released (no longer in the buffer).
int GopSetup(int isIDR, BufMgtPerPic* state, int32_t mode, int32_t clientID);

// The picture order count of the slice's picture into gop (clause 8.2.1): 0;
// kErrCodecBadData for a non-conforming IDR picture (types 0 and 1);
// kErrFeatureUnsupported for a type 2 IDR picture whose frame_num is not 0;
// kErrH264Invalid for pic_order_cnt_type above 2.
int DecodePicOrderCount(const SeqParamSet* sps, const SliceHeader* sh, IDR_GOP* gop);

// Appends frame to the current GOP and marks it in the buffer: 0, or kErrH264Invalid when
// the GOP holds kGopMaxFrames frames (or there is no current GOP).
int BufMgtInputFrame(Frame* frame, BufMgtPerPic* state);

// Prepares frame for decoding the picture (field flags, heights, the second field's link
// to its first, the auxiliary bottom-field record of a reference frame in a stream that
// may code fields, the display rectangle).
void PictureSetUpForUseByDecoderPt2(Frame* frame, uint32_t field_pic_flag, uint32_t bottom_field_flag,
                                    const SeqParamSet* sps, const SliceHeader* sh, uint32_t gopFrameCount,
                                    Frame** gopFrames, FreeFrameList* pool, BufMgtPerPic* state,
                                    int32_t usage);

// Before the slices of a picture (sh: its first slice's header). Holds the picture buffer
// lock; does nothing unless state->newPicture is set, and clears it. *outFrame is the frame
// to decode into, null on failure. kErrH264NoIntraPicture for a P or B picture before any I
// picture; kErrH264Invalid for a full GOP or no frame; kErrMemFull when no substitute
// reference can be made; the order count's or the lists' failure.
int BufMgtDecoPerPic(const SeqParamSet* sps, const SliceHeader* sh, FreeFrameList* pool, BufMgtPerPic* state,
                     Frame** outFrame, int32_t usage, int32_t mode, int32_t clientID);

// Holds the lock for its scope (a null lock is not taken).
class PictureBufferLock {
  public:
    explicit PictureBufferLock(Mutex* m) : m_(m) {
        if (m_ != nullptr) MutexLock(m_);
    }
    ~PictureBufferLock() {
        if (m_ != nullptr) MutexUnlock(m_);
    }
    PictureBufferLock(const PictureBufferLock&) = delete;
    PictureBufferLock& operator=(const PictureBufferLock&) = delete;

  private:
    Mutex* m_;
};

}  // namespace h264
