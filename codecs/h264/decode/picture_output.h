// Decoded pictures in output order, GOP by GOP from the output GOP onward and by
// PicOrderCnt inside a GOP, or by sample ID; and the recycling of frames that are neither
// references nor waiting for output. Every entry that takes the state locks the picture
// buffer lock for its whole run, so a client may take pictures on its own thread.
#pragma once

#include <cstdint>

#include "codecs/h264/decode/picture_buffer.h"

namespace h264 {

enum BufMgtGetDecodedPicturePtrMethodType : int32_t { kByOutputOrder = 0, kBySampleID = 1 };

// A decoded frame, or null (none ready, none found, not decoded yet, or a hidden picture
// consumed). Locks.
Frame* BufMgtGetDecodedPicturePtr(BufMgtPerPic* state, int32_t sampleID, int32_t method, int32_t mode,
                                  int32_t clientID, int32_t parity);
// Makes the sample's picture wait for output again. Locks.
Frame* BufMgtReinstateUsedFrame(BufMgtPerPic* state, int32_t sampleID);
Frame* GetMinPocUndisplayedFrame(IDR_GOP* gop, int32_t mode, int32_t clientID);
Frame* GetFramePtrBySampleIDFromAllNonEmptyGops(int32_t sampleID, BufMgtPerPic* state, int32_t mode,
                                                int32_t clientID, int32_t parity);
// 1 when a frame of gop waits for output.
int GopHasContent(const IDR_GOP* gop);
// 0, or kErrH264Invalid for a null GOP or a null frame entry.
int GopRecycle(int all, IDR_GOP* gop);
// The decoder's recycling step after each picture. Locks.
int DecBufMgtRecycle(BufMgtPerPic* state);
// The same step for callers that already hold the lock.
int DecBufMgtRecycleUnlocked(BufMgtPerPic* state);
int BufMgtRecycleAll(BufMgtPerPic* state);
int markAllPicsReconstructed(BufMgtPerPic* state);

// True while the frame waits for output (not output-done, not an auxiliary record).
inline bool WaitsForOutput(const Frame* f) {
    return !f->outputDone && !f->pixels.auxiliaryRecord;
}

}  // namespace h264
