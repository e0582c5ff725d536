// Reference marking (clause 8.2.5 of the H.264 standard) over the current GOP: the memory
// management control operations of a decoded reference picture, the sliding window run by
// the recycling step after each picture, and the frame_num gaps met before a picture
// (non-existing frames where the stream allows gaps, recovery where it does not).
#pragma once

#include <cstdint>

#include "codecs/h264/decode/picture_buffer.h"

namespace h264 {

// Holds the picture buffer lock. 0; 1 when more reference frames are counted afterwards than num_ref_frames;
// kErrCodecBadData for an operation above 6, or operation 6 on a non-reference picture.
int processMmco(const MarkingRecord* marking, uint32_t frame_num, const SeqParamSet* sps, BufMgtPerPic* state,
                Frame* current);
int unmark_long_term_frame_for_reference_by_frame_idx(IDR_GOP* gop, int32_t index,
                                                      const Frame* keep = nullptr);
// 0, or kErrCodecBadData when references remain too many (none short-term, or more than one
// frame beyond num_ref_frames).
int SlidingWindowRefFrames(BufMgtPerPic* state, IDR_GOP* gop);
// 1 when gop counts more reference frames than num_ref_frames, else 0.
int CheckNumRefPicsOK(const IDR_GOP* gop, uint32_t num_ref_frames, void* unused);
// The reference frames counted once per frame (a second field with partner is not).
uint32_t CountReferenceFrames(const IDR_GOP* gop);
int fixNormalGapsInframe_num(const SliceHeader* sh, const SeqParamSet* sps, FreeFrameList* pool,
                             BufMgtPerPic* state);

// The record loses its reference (and long-term) marking; an auxiliary bottom-field record
// that is its partner is released with it.
void UnmarkReference(Frame* frame);

}  // namespace h264
