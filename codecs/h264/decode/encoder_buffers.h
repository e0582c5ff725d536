// The encoder's side of the picture buffer management: source pictures are cached in
// display order in the same GOP ring as the decoder's, and the encoder asks which cached
// picture to code next, so that B pictures follow the references they need; the answer
// carries its frame_num and the picture's reference lists. Order counts are the display
// indices, doubled for frames.
#pragma once

#include <cstdint>

#include "codecs/h264/decode/picture_buffer.h"

namespace h264 {

int BufMgtCompInit(const SeqParamSet* sps, int32_t setting, BufMgtPerPic* state);
// 0 or kErrH264Invalid (full GOP).
int BufMgtCompCachePic(const SeqParamSet* sps, Frame* frame, FreeFrameList* pool, BufMgtPerPic* state);
Frame* BufMgtCompGetPreppedFrameToEncode(BufMgtPerPic* state, FreeFrameList* pool);
int BufMgtCompPerSlice(const SliceHeader* sh, BufMgtPerPic* state, BufMgtRefLists* sliceLists);
int BufMgtRecycle(BufMgtPerPic* state);
// 0, or kErrCodecBadData (*gop set to null) when *gop is not a record of the ring.
int GopBump(IDR_GOP** gop, IDR_GOP* ringStart, int32_t ringSize);
int BufMgtWrapAllFrameNumbers(uint32_t MaxFrameNum, uint32_t count, Frame** frames);
Frame* GetMinPocUncodedNonReframe(uint32_t count, Frame** frames);
Frame* GetRefPicSomeDistanceIntoTheFuture(int32_t PicOrderCnt, int32_t k, uint32_t count, Frame** frames);

}  // namespace h264
