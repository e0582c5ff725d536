/*
 * Fills and copies the plain records that a motion search reads its macroblock from and writes its
 * results to. The per-macroblock setup takes luma, position and both reference lists from the
 * macroblock record through three smaller setters, while the motion records start at the largest
 * 32-bit cost so that a real cost compares as lower. Frames and reference lists are stored as
 * pointers, so they must outlive the records.
 */
#include "codecs/h264/motion/motion_records.h"

#include <cstring>

#include "codecs/h264/decode/frame.h"
#include "codecs/h264/decode/macroblock.h"

namespace h264::moest {

void MoEstClearOptions(MoEstOptions* opts) {
    opts->only16x16 = 0;
    opts->useL0 = 0;
    opts->useL1 = 0;
    opts->biPicture = 0;
    opts->trySmallerPartitions = 0;
    opts->trySkipP = 0;
    opts->trySkipB = 0;
    opts->maxNeighbourCost = 0x7FFFFFFF;
    opts->searchRange = 0;
}

void MoEstInitMbInfo_currMbPtr(const uint8_t* mbPtr, uint32_t stride, const Frame* frame, MoEstMbInfo* info) {
    info->currFrame = frame;
    info->currMbPtr = mbPtr;
    info->stride = stride;
    for (int y = 0; y < 16; ++y)
        std::memcpy(info->currMb[y], mbPtr + static_cast<size_t>(y) * stride, 16);
    // This points into the record itself, so a by-value copy of the record would still refer to
    // the original's samples.
    info->currMbCopy = &info->currMb[0][0];
}

void MoEstInitMbInfo_currMbPos(uint32_t mbX, uint32_t mbY, uint32_t mbAddr, MoEstMbInfo* info) {
    info->mbAddr = mbAddr;
    // A macroblock is 16 samples of 4 quarter steps: column 3 becomes 192, which is sample 48.
    info->mbXQpel = mbX * 64;
    info->mbYQpel = mbY * 64;
    info->mbX = mbX;
    info->mbY = mbY;
}

void MoEstInitMbInfo_RefFrameList(uint32_t list, const Frame* const* frames, uint32_t count, uint32_t searchCount,
                                  MoEstMbInfo* info) {
    info->refFrameList[list] = frames;
    info->numRefFrames[list] = count;
    info->numSearchRefs[list] = searchCount;
}

void MoEstInitMbInfoPerMB(const MacroBlock* mb, MoEstMbInfo* info) {
    const FramePixels& p = mb->currFrame->pixels;
    const uint32_t stride = static_cast<uint32_t>(p.lumaStride);
    // Multiplying by 16 last scales row and column together: stride 64, column 2, row 1 gives (64
    // + 2) * 16 = 1056, which is row 16, sample 32.
    const uint8_t* mbPtr = p.lumaOrigin + (static_cast<size_t>(mb->mbY) * stride + mb->mbX) * 16;
    MoEstInitMbInfo_currMbPtr(mbPtr, stride, mb->currFrame, info);
    MoEstInitMbInfo_currMbPos(mb->mbX, mb->mbY, mb->currMbAddr, info);
    const Frame* const* list0 = mb->refLists != nullptr ? mb->refLists->refPicList0 : nullptr;
    const Frame* const* list1 = mb->refPicList1;
    MoEstInitMbInfo_RefFrameList(0, list0, mb->numRefL0, mb->numSearchRefs[0], info);
    MoEstInitMbInfo_RefFrameList(1, list1, mb->numRefL1, mb->numSearchRefs[1], info);
}

void MoEstInitMbMotionInfo(MoEstMbMotionInfo* info) {
    info->cost = 0x7FFFFFFF;
    info->numParts = 0;
    for (MoEstPartMotionInfo& part : info->parts) {
        part.cost = 0x7FFFFFFF;
        part.refIdx[0] = kMoEstRefIdxNone;
        part.refIdx[1] = kMoEstRefIdxNone;
    }
}

void MoEstInitMbMotionInfoForShape(uint32_t shape, MoEstMbMotionInfo* info) {
    MoEstInitMbMotionInfo(info);
    // An unknown shape leaves an empty record with no partitions instead of indexing past the
    // shape tables.
    if (shape >= kShapeCount) return;
    info->numParts = shapeToNumPartitions[shape];
    for (int i = 0; i < info->numParts; ++i) {
        info->parts[i].geom = shape2PartGeom[shape];
        // The offset table has rows for shapes 0 to 3 only, so this test also keeps the index in
        // range.
        if (shape <= kShape8x8) {
            info->parts[i].x = shapePartOffsets[shape][i][0];
            info->parts[i].y = shapePartOffsets[shape][i][1];
        }
    }
}

void MoEstSetZeroMbMotionInfo(MoEstMbMotionInfo* info) {
    info->cost = 0x7FFFFFFF;
    info->numParts = 1;
    MoEstPartMotionInfo& part = info->parts[0];
    part.cost = 0x7FFFFFFF;
    part.geom = shape2PartGeom[kShape16x16];
    part.x = 0;
    part.y = 0;
    part.mv[0] = {0, 0};
    part.mv[1] = {0, 0};
    part.refIdx[0] = 0;
    part.refIdx[1] = kMoEstRefIdxNone;
}

void MoEstCopyMbMotionInfo(int partial, const MoEstMbMotionInfo* src, MoEstMbMotionInfo* dst) {
    if (partial == 0) {
        *dst = *src;
        return;
    }
    dst->cost = src->cost;
    dst->sad = src->sad;
    dst->numParts = src->numParts;
    // The bound keeps the loop inside the 16 entries; mvCost and the entries past the count keep
    // what dst held.
    const int n = src->numParts < 0 ? 0 : (src->numParts > 16 ? 16 : src->numParts);
    for (int i = 0; i < n; ++i)
        dst->parts[i] = src->parts[i];
}

}  // namespace h264::moest
