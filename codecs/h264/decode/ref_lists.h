// Reference picture lists (clauses 8.2.4.2 and 8.2.4.3 of the H.264 standard): the initial
// lists of P and B slices of frame and field pictures built from the reference pictures of
// the current GOP, the slice's reordering commands, the co-located picture of direct
// prediction, and the switch of a reference between frame and field addressing so that
// prediction reads it with the geometry of the list that chose it.
#pragma once

#include <cstdint>

#include "codecs/h264/bitstream/slice_header.h"
#include "codecs/h264/decode/picture_buffer.h"

namespace h264 {

// 0, or kErrCodecBadData when a field without partner is to be addressed as a frame.
int makeItAFrame(Frame* frame);
int makeItAField(Frame* frame);

// The slice's lists into out (the co-located picture too): 0; kErrCodecBadData when the
// lists of a B slice differ in length, when reordering leaves no picture at the last
// active index, or for a bad reordering command; kErrH264Invalid for an IDR slice without
// out lists; MakeRefLists' failure.
int BufMgtDecoPerSlice(const SliceHeader* sh, BufMgtPerPic* state, BufMgtRefLists* out, Frame* current);

// Applies one list's reordering commands (list 0 or 1 of sh) to list/parities of *length
// entries; the current picture is a field when currentParity is 0 or 1 (-1 for a frame).
// 0 or kErrCodecBadData.
int reorder_ref_pic_list(Frame** list, uint32_t* parities, const SliceHeader* sh, uint32_t MaxFrameNum,
                         int32_t* length, uint32_t num_ref_idx_active_minus1,
                         const uint32_t* reordering_of_pic_nums_idc, const uint32_t* abs_diff_pic_num_minus1,
                         const uint32_t* long_term_pic_num, int32_t currentParity);

// Searches over a GOP's frames; each skips frames that are not reconstructed references.
// The field searches go by the records' coded parity and their own parity's order count.
Frame* GetNextShortTermPRefField(uint32_t parity, int32_t* limit, uint32_t count, Frame** frames);
Frame* GetNextShortTermBPocLTRefField(uint32_t parity, int32_t* limit, uint32_t count, Frame** frames);
Frame* GetNextShortTermBPocGTRefField(uint32_t parity, int32_t* limit, uint32_t count, Frame** frames);
// Not a second field: the largest PicOrderCnt below limit / the smallest above it.
Frame* GetRefFrameMaxLessThanPoc(int32_t limit, uint32_t count, Frame** frames);
Frame* GetRefFrameMinGreaterThanPoc(int32_t limit, uint32_t count, Frame** frames);
Frame* GetLongTermRefFrameMinGreaterThanLTPicNum(int32_t limit, uint32_t count, Frame** frames);
Frame* BufMgtDecoRecentFrame(int32_t PicOrderCnt, BufMgtPerPic* state);

}  // namespace h264
