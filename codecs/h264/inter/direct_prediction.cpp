// Direct prediction: spatial (neighbours and the co-located zero test) and temporal (the
// co-located vector scaled by the order-count distances), in the decoder's form with the
// co-located selection between frames, fields and MBAFF pairs, and in the general form.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "codecs/h264/decode/frame.h"
#include "codecs/h264/inter/mv_neighbours.h"
#include "codecs/h264/inter/mv_prediction.h"

namespace h264 {

namespace {

constexpr uint8_t Blk(unsigned column, unsigned row) {
    return static_cast<uint8_t>(8 * (row >> 1) + 4 * (column >> 1) + 2 * (row & 1) + (column & 1));
}
constexpr unsigned Col(unsigned blk) {
    return ((blk >> 2) & 1) * 2 + (blk & 1);
}
constexpr unsigned Row(unsigned blk) {
    return ((blk >> 3) & 1) * 2 + ((blk >> 1) & 1);
}

constexpr auto MakeFrameToField() {
    struct T {
        uint8_t v[32];
    } t{};
    for (unsigned half = 0; half < 2; ++half)
        for (unsigned b = 0; b < 16; ++b)
            t.v[16 * half + b] = Blk(Col(b), Row(b) / 2 + 2 * half);
    return t;
}
constexpr auto MakeFieldToFrame() {
    struct T {
        uint8_t v[16];
    } t{};
    for (unsigned b = 0; b < 16; ++b)
        t.v[b] = Blk(Col(b), (2 * Row(b)) % 4);
    return t;
}
constexpr auto kFrameToField = MakeFrameToField();
constexpr auto kFieldToFrame = MakeFieldToFrame();

constexpr uint8_t kFieldRowToFrame[32] = {0, 1, 8,  9,  4, 5, 12, 13, 0, 1, 8,  9,  4, 5, 12, 13,
                                          2, 3, 10, 11, 6, 7, 14, 15, 2, 3, 10, 11, 6, 7, 14, 15};

}  // namespace

const uint8_t partBlk4x4IdxBDirect8x8InferredAry[16] = {0,  0,  0,  0,  5,  5,  5,  5,
                                                        10, 10, 10, 10, 15, 15, 15, 15};
const uint8_t convert4x4BlkFrameToFieldTable[32] = {
    kFrameToField.v[0],  kFrameToField.v[1],  kFrameToField.v[2],  kFrameToField.v[3],  kFrameToField.v[4],
    kFrameToField.v[5],  kFrameToField.v[6],  kFrameToField.v[7],  kFrameToField.v[8],  kFrameToField.v[9],
    kFrameToField.v[10], kFrameToField.v[11], kFrameToField.v[12], kFrameToField.v[13], kFrameToField.v[14],
    kFrameToField.v[15], kFrameToField.v[16], kFrameToField.v[17], kFrameToField.v[18], kFrameToField.v[19],
    kFrameToField.v[20], kFrameToField.v[21], kFrameToField.v[22], kFrameToField.v[23], kFrameToField.v[24],
    kFrameToField.v[25], kFrameToField.v[26], kFrameToField.v[27], kFrameToField.v[28], kFrameToField.v[29],
    kFrameToField.v[30], kFrameToField.v[31]};
const uint8_t convert4x4BlkFieldToFrameTable[16] = {
    kFieldToFrame.v[0],  kFieldToFrame.v[1],  kFieldToFrame.v[2],  kFieldToFrame.v[3],
    kFieldToFrame.v[4],  kFieldToFrame.v[5],  kFieldToFrame.v[6],  kFieldToFrame.v[7],
    kFieldToFrame.v[8],  kFieldToFrame.v[9],  kFieldToFrame.v[10], kFieldToFrame.v[11],
    kFieldToFrame.v[12], kFieldToFrame.v[13], kFieldToFrame.v[14], kFieldToFrame.v[15]};

unsigned Convert4x4BlkFrameToField(unsigned lowerHalf, unsigned blk) {
    return convert4x4BlkFrameToFieldTable[16 * (lowerHalf & 1) + (blk & 15)];
}
unsigned Convert4x4BlkFieldToFrame(unsigned blk) {
    return convert4x4BlkFieldToFrameTable[blk & 15];
}
unsigned ConvertFieldRowToFrame4x4(unsigned half, unsigned blk) {
    return kFieldRowToFrame[16 * ((half >> 1) & 1) + (blk & 15)];
}
unsigned Inverse4x4LumaBlockScanning(unsigned blk) {
    return Row(blk & 15) * 4;
}

namespace mvp {

void SpatialDirectRefs(SpatialDirect* s) {
    s->refL0 = std::min({static_cast<unsigned>(s->n[0].refIdxL0), static_cast<unsigned>(s->n[1].refIdxL0),
                         static_cast<unsigned>(s->n[2].refIdxL0)});
    s->refL1 = std::min({static_cast<unsigned>(s->n[0].refIdxL1), static_cast<unsigned>(s->n[1].refIdxL1),
                         static_cast<unsigned>(s->n[2].refIdxL1)});
    s->refL0 = std::min(s->refL0, static_cast<unsigned>(kRefIdxNone));
    s->refL1 = std::min(s->refL1, static_cast<unsigned>(kRefIdxNone));
    s->bothUnavailable = s->refL0 == kRefIdxNone && s->refL1 == kRefIdxNone;
    if (s->bothUnavailable) s->refL0 = s->refL1 = 0;
    const unsigned refs[2] = {s->refL0, s->refL1};
    for (int list = 0; list < 2; ++list) {
        s->pred[list][0] = s->pred[list][1] = 0;
        if (refs[list] != kRefIdxNone && !s->bothUnavailable)
            Median(s->n, s->available, list, refs[list], s->pred[list]);
    }
}

namespace {

// The co-located partition of a direct partition.
struct Colocated {
    BiPartSrcDescriptor d;
    bool intra;
    bool fieldMb;  // a field macroblock (of a field, or of an MBAFF frame)
    uint8_t fieldState;
    bool recordIsField;
    unsigned addr;
};

const BiPartSrcDescriptor* PartsAt(const Frame* f, unsigned addr) {
    if (f == nullptr || f->pixelLess) return nullptr;
    const FrameMotionVectorCache& c = f->motionVectorCache;
    if (c.mbParts == nullptr || addr >= c.numMbs) return nullptr;
    FrameAwaitMotionRow(f, addr / std::max(c.widthInMbs, 1u));
    return c.mbParts[addr];
}

uint8_t FieldStateAt(const Frame* f, unsigned addr) {
    const BiPartSrcDescriptor* p = PartsAt(f, addr);
    return p != nullptr ? p[0].fieldState : 0;
}

int64_t Abs(int64_t v) {
    return v < 0 ? -v : v;
}

// The decoder's co-located selection for block b of the current macroblock; the general
// form (frame picture rules only) when general is set.
Colocated Select(const MacroBlock* mb, unsigned b, bool general) {
    Colocated c{};
    c.d = Unavailable();
    c.intra = true;
    const Frame* col = mb->colocatedFrameInfo;
    if (general && mb->refPicList1 != nullptr) col = mb->refPicList1[0];
    if (col == nullptr) return c;
    const unsigned W = mb->picWidthInMbs ? mb->picWidthInMbs : 1, a = mb->currMbAddr;
    const bool fieldPic = mb->fieldPicFlag != 0, mbaff = mb->mbaffFrame != 0 && !fieldPic;
    const bool fieldMb = mbaff && mb->mbFieldState == 2;
    bool recField = col->pixels.codedAsField != 0;
    if (!general && fieldMb && recField && col->pixels.codedParity != (a & 1) && col->partner != nullptr)
        col = col->partner;
    unsigned addr = a, blk = b;
    if (!general) {
        if (!fieldPic && !mbaff) {
            if (recField) {
                addr = W * (a / (2 * W)) + a % W;
                blk = Convert4x4BlkFrameToField((a / W) & 1, b);
            }
        } else if (!fieldPic) {
            if (!recField) {
                const uint8_t atA = FieldStateAt(col, a);
                if (!fieldMb) {
                    if (atA == 2) {
                        const int64_t top = Abs(static_cast<int64_t>(mb->currPoc) - col->TopFieldOrderCnt);
                        const int64_t bottom =
                            Abs(static_cast<int64_t>(mb->currPoc) - col->BottomFieldOrderCnt);
                        addr = (a & ~1u) + (bottom <= top ? 1 : 0);
                        blk = Convert4x4BlkFrameToField(a & 1, b);
                    }
                } else if (atA != 2) {
                    addr = (a & ~1u) + (b > 7 ? 1 : 0);
                    blk = Convert4x4BlkFieldToFrame(b);
                }
            } else {
                addr = a / 2;
                if (!fieldMb) blk = Convert4x4BlkFrameToField(a & 1, b);
            }
        } else if (!recField) {
            const uint8_t pair = FieldStateAt(col, 2 * a);
            if (pair == 0) {
                addr = 2 * W * (a / W) + a % W + (b > 7 ? W : 0);
                blk = Convert4x4BlkFieldToFrame(b);
            } else if (pair == 1) {
                addr = 2 * a + (b > 7 ? 1 : 0);
                blk = Convert4x4BlkFieldToFrame(b);
            } else {
                addr = 2 * a + mb->bottomFieldFlag;
            }
        }
    } else {
        recField = false;
    }
    c.addr = addr;
    c.recordIsField = recField;
    const BiPartSrcDescriptor* parts = PartsAt(col, addr);
    if (parts == nullptr) return c;
    c.fieldState = parts[0].fieldState;
    c.fieldMb = recField || c.fieldState == 2;
    c.d = PartCovering(parts, blk);
    c.intra = c.d.refIdxL0 == kRefIdxNone && c.d.refIdxL1 == kRefIdxNone;
    return c;
}

int32_t FieldPoc(const Frame* f, unsigned parity) {
    return parity ? f->BottomFieldOrderCnt : f->TopFieldOrderCnt;
}

bool Small(const int16_t* mv) {
    return mv[0] >= -1 && mv[0] <= 1 && mv[1] >= -1 && mv[1] <= 1;
}

Frame* ListEntry(const MacroBlock* mb, int list, unsigned idx) {
    if (idx >= static_cast<unsigned>(BufMgtRefLists::kEntries)) return nullptr;
    if (list == 0) return mb->refLists != nullptr ? mb->refLists->refPicList0[idx] : nullptr;
    if (mb->refPicList1 != nullptr) return mb->refPicList1[idx];
    return mb->refLists != nullptr ? mb->refLists->refPicList1[idx] : nullptr;
}

// The co-located block of partition p: its first block, or its quadrant's corner block.
unsigned ColocatedBlock(const MacroBlock* mb, unsigned p) {
    const InterMbParts& ip = mb->predInfo->interParts;
    const unsigned first = MapOf(ip.parts[0].layout).firstBlockOfPart[p & 15];
    const unsigned b = first < 16 ? first : 0;
    return mb->predInfo->direct8x8Inference ? partBlk4x4IdxBDirect8x8InferredAry[b] : b;
}

void SetPartition(BiPartSrcDescriptor* d, unsigned r0, unsigned r1, const int16_t* mv0, const int16_t* mv1,
                  uint8_t c0, uint8_t c1, uint8_t mode) {
    d->refIdxL0 = static_cast<uint8_t>(r0);
    d->refIdxL1 = static_cast<uint8_t>(r1);
    d->mvL0[0] = mv0[0], d->mvL0[1] = mv0[1];
    d->mvL1[0] = mv1[0], d->mvL1[1] = mv1[1];
    d->canonL0 = c0;
    d->canonL1 = c1;
    d->predMode = mode;
}

// A spatial-direct partition's vectors: each list's predictor where the list is used, 0 where
// neither neighbour predictor was available or a reference 0 meets a still co-located block.
inline void SpatialVectors(const SpatialDirect& s, bool colZero, int16_t mv[2][2]) {
    const unsigned refs[2] = {s.refL0, s.refL1};
    for (int list = 0; list < 2; ++list) {
        mv[list][0] = mv[list][1] = 0;
        const unsigned r = refs[list];
        if (r == kRefIdxNone || s.bothUnavailable || (r == 0 && colZero)) continue;
        mv[list][0] = s.pred[list][0];
        mv[list][1] = s.pred[list][1];
    }
}

int Spatial(MacroBlock* mb, unsigned p, const SpatialDirect& s, const Colocated& col, bool fieldMb) {
    BiPartSrcDescriptor* d = &mb->predInfo->interParts.parts[p & 15];
    const Frame* l1 = ListEntry(mb, 1, 0);
    bool colZero = false;
    if (l1 != nullptr && !l1->longTermFlag && !col.intra) {
        if (col.d.refIdxL0 != kRefIdxNone)
            colZero = col.d.refIdxL0 == 0 && Small(col.d.mvL0);
        else
            colZero = col.d.refIdxL1 == 0 && Small(col.d.mvL1);
    }
    int16_t mv[2][2];
    SpatialVectors(s, colZero, mv);
    const bool use0 = s.refL0 != kRefIdxNone, use1 = s.refL1 != kRefIdxNone;
    if (!use0 && !use1) return -1;
    const uint8_t mode = use0 && use1 ? kPredBi : (use0 ? kPredL0 : kPredL1);
    SetPartition(d, s.refL0, s.refL1, mv[0], mv[1], CanonicalOf(mb, 0, s.refL0, fieldMb),
                 CanonicalOf(mb, 1, s.refL1, fieldMb), mode);
    return 0;
}

void Temporal(MacroBlock* mb, unsigned p, const Colocated& col, bool general) {
    BiPartSrcDescriptor* d = &mb->predInfo->interParts.parts[p & 15];
    const bool fieldPic = !general && mb->fieldPicFlag != 0;
    const bool mbaff = !general && mb->mbaffFrame != 0 && !fieldPic;
    const bool fieldMb = mbaff && mb->mbFieldState == 2;
    int16_t mvCol[2] = {0, 0};
    unsigned idx = 0;
    if (!col.intra) {
        const bool l0 = col.d.refIdxL0 != kRefIdxNone;
        const unsigned c = l0 ? col.d.canonL0 : col.d.canonL1;
        const unsigned raw = l0 ? col.d.refIdxL0 : col.d.refIdxL1;
        mvCol[0] = l0 ? col.d.mvL0[0] : col.d.mvL1[0];
        mvCol[1] = l0 ? col.d.mvL0[1] : col.d.mvL1[1];
        idx = kRefIdxNone;
        if (c <= 40) {
            idx = mb->canonicalToRefL0[c];
        } else {
            const unsigned n = std::min<unsigned>(mb->numRefL0, 32);
            for (unsigned i = 0; i < n; ++i)
                if (mb->refToCanonical[i] == c) {
                    idx = i;
                    break;
                }
        }
        if (idx != kRefIdxNone && fieldMb) {
            const unsigned frameIdx = idx;
            if (col.fieldState == 2) {
                idx = 2 * frameIdx + (raw & 1);
            } else if (col.recordIsField) {
                const Frame* ref = c <= 40 ? mb->canonicalFrames[c] : nullptr;
                const unsigned parity = ref != nullptr ? ref->pixels.codedParity : 0;
                idx = 2 * frameIdx + (parity != (mb->currMbAddr & 1) ? 1 : 0);
            } else {
                idx = 2 * frameIdx;
            }
        } else if (idx != kRefIdxNone && fieldPic && col.fieldState == 2 && (raw & 1)) {
            const Frame* ref = c <= 40 ? mb->canonicalFrames[c] : nullptr;
            if (ref != nullptr && !ref->pixels.codedAsField)
                idx += 1;
            else if (ref != nullptr)
                idx = (col.addr & 1) == 0 ? mb->canonicalToRefL0Field[c] : mb->canonicalToRefL0Frame[c];
        }
        // A reference no list-0 entry names (not in a conforming stream): index 0.
        if (idx >= 64 || idx == kRefIdxNone) idx = 0;
        // Vertical scaling between frame and field vectors.
        if ((fieldPic && !col.fieldMb) || (fieldMb && !col.fieldMb))
            mvCol[1] = static_cast<int16_t>(mvCol[1] / 2);
        else if ((!fieldPic && !mbaff && col.recordIsField) || (mbaff && !fieldMb && col.fieldMb))
            mvCol[1] = static_cast<int16_t>(mvCol[1] * 2);
    }
    // Order-count distances.
    int64_t cur = mb->currPoc, poc0 = 0, poc1 = 0;
    bool longTerm = false;
    if (fieldMb) {
        const unsigned parity = mb->currMbAddr & 1;
        const Frame* f0 = ListEntry(mb, 0, idx >> 1);
        const Frame* f1 = ListEntry(mb, 1, 0);
        if (mb->currFrame != nullptr) cur = FieldPoc(mb->currFrame, parity);
        if (f0 != nullptr)
            poc0 = FieldPoc(f0, (idx & 1) ? 1 - parity : parity), longTerm = f0->longTermFlag != 0;
        if (f1 != nullptr) poc1 = FieldPoc(f1, parity);
    } else {
        const Frame* f0 = ListEntry(mb, 0, idx);
        const Frame* f1 = ListEntry(mb, 1, 0);
        if (fieldPic && mb->refLists != nullptr) {
            if (f0 != nullptr) poc0 = FieldPoc(f0, mb->refLists->parity0[idx & 31] & 1);
            if (f1 != nullptr) poc1 = FieldPoc(f1, mb->refLists->parity1[0] & 1);
        } else {
            if (f0 != nullptr) poc0 = f0->PicOrderCnt;
            if (f1 != nullptr) poc1 = f1->PicOrderCnt;
        }
        if (f0 != nullptr) longTerm = f0->longTermFlag != 0;
    }
    int16_t mv0[2], mv1[2];
    const int64_t tdRaw = poc1 - poc0;
    if (longTerm || tdRaw == 0) {
        mv0[0] = mvCol[0], mv0[1] = mvCol[1];
        mv1[0] = mv1[1] = 0;
    } else {
        const int64_t tb = std::clamp<int64_t>(cur - poc0, -128, 127);
        const int64_t td = std::clamp<int64_t>(tdRaw, -128, 127);
        const int64_t tx = (16384 + Abs(td / 2)) / td;
        const int64_t scale = std::clamp<int64_t>((tb * tx + 32) >> 6, -1024, 1023);
        for (int c = 0; c < 2; ++c) {
            mv0[c] = static_cast<int16_t>((scale * mvCol[c] + 128) >> 8);
            mv1[c] = static_cast<int16_t>(mv0[c] - mvCol[c]);
        }
    }
    SetPartition(d, idx, 0, mv0, mv1, CanonicalOf(mb, 0, idx, fieldMb), CanonicalOf(mb, 1, 0, fieldMb),
                 kPredBi);
}

}  // namespace

int DirectPartition(MacroBlock* mb, unsigned p, const SpatialDirect* s) {
    const Colocated col = Select(mb, ColocatedBlock(mb, p), false);
    const bool fieldMb = mb->mbaffFrame && !mb->fieldPicFlag && mb->mbFieldState == 2;
    if (mb->predInfo->directSpatial) return s != nullptr ? Spatial(mb, p, *s, col, fieldMb) : -1;
    Temporal(mb, p, col, false);
    return 0;
}

bool FrameSpatialDirect::Init(const MacroBlock* mb, const SpatialDirect* s) {
    const Frame* col = mb->colocatedFrameInfo;
    if (s == nullptr || mb->fieldPicFlag || mb->mbaffFrame || (col != nullptr && col->pixels.codedAsField))
        return false;
    s_ = s;
    // Select's frame case: the co-located block is the same block of the same macroblock.
    colParts_ = col != nullptr ? PartsAt(col, mb->currMbAddr) : nullptr;
    const Frame* l1 = ListEntry(mb, 1, 0);
    zeroTest_ = colParts_ != nullptr && l1 != nullptr && !l1->longTermFlag;
    map_ = &MapOf(mb->predInfo->interParts.parts[0].layout);
    inference_ = mb->predInfo->direct8x8Inference != 0;
    const bool use0 = s->refL0 != kRefIdxNone, use1 = s->refL1 != kRefIdxNone;
    mode_ = use0 && use1 ? kPredBi : (use0 ? kPredL0 : (use1 ? kPredL1 : 0));
    canon0_ = CanonicalOf(mb, 0, s->refL0, false);
    canon1_ = CanonicalOf(mb, 1, s->refL1, false);
    return true;
}

int FrameSpatialDirect::Partition(MacroBlock* mb, unsigned p) const {
    if (mode_ == 0) return -1;
    const SpatialDirect& s = *s_;
    const unsigned first = map_->firstBlockOfPart[p & 15];
    const unsigned b = first < 16 ? first : 0;
    const unsigned blk = inference_ ? partBlk4x4IdxBDirect8x8InferredAry[b] : b;
    bool colZero = false;
    if (zeroTest_) {
        const BiPartSrcDescriptor& c = PartCovering(colParts_, blk);
        if (c.refIdxL0 != kRefIdxNone)
            colZero = c.refIdxL0 == 0 && Small(c.mvL0);
        else if (c.refIdxL1 != kRefIdxNone)
            colZero = c.refIdxL1 == 0 && Small(c.mvL1);
    }
    int16_t mv[2][2];
    SpatialVectors(s, colZero, mv);
    SetPartition(&mb->predInfo->interParts.parts[p & 15], s.refL0, s.refL1, mv[0], mv[1], canon0_, canon1_,
                 mode_);
    return 0;
}

}  // namespace mvp

// ---- The general form -------------------------------------------------------------------------------------

void SetPossibleDirectModeCacheData(MacroBlock* mb, CachedMvpInfo* cache) {
    cache->bothUnavailable = 0;
    cache->directRefL0 = cache->directRefL1 = 0;
    const InterMbParts& ip = mb->predInfo->interParts;
    int first = -1;
    for (int p = 0; p < std::min<int>(ip.numParts, 16); ++p)
        if (ip.parts[p].predMode == kPredDirect) {
            first = p;
            break;
        }
    if (first < 0 || !mb->predInfo->directSpatial) return;
    DecodeMvpABC(mb, first, cache->available, cache->ref, cache->mv, nullptr);
    mvp::SpatialDirect s;
    for (int i = 0; i < 3; ++i) {
        s.n[i].refIdxL0 = static_cast<uint8_t>(cache->ref[2 * i]);
        s.n[i].refIdxL1 = static_cast<uint8_t>(cache->ref[2 * i + 1]);
    }
    mvp::SpatialDirectRefs(&s);
    cache->directRefL0 = static_cast<int32_t>(s.refL0);
    cache->directRefL1 = static_cast<int32_t>(s.refL1);
    cache->bothUnavailable = s.bothUnavailable ? 1 : 0;
}

int MoVecDecoGetMvpForDirectMode(MacroBlock* mb, int partIdx, CachedMvpInfo* cache, short* mv) {
    const unsigned p = static_cast<unsigned>(partIdx) & 15;
    if (mb->refPicList1 != nullptr && mb->refPicList1[0] != nullptr) {
        const Frame* l1 = mb->refPicList1[0];
        const FrameMotionVectorCache& c = l1->motionVectorCache;
        if (c.mbParts != nullptr && mb->currMbAddr < c.numMbs)
            FrameAwaitMotionRow(l1, mb->currMbAddr / std::max(c.widthInMbs, 1u));
        mb->colocatedParts =
            c.mbParts != nullptr && mb->currMbAddr < c.numMbs ? c.mbParts[mb->currMbAddr] : nullptr;
    }
    const mvp::Colocated col = mvp::Select(mb, mvp::ColocatedBlock(mb, p), true);
    BiPartSrcDescriptor* d = &mb->predInfo->interParts.parts[p];
    int status = 0;
    if (mb->predInfo->directSpatial) {
        mvp::SpatialDirect s;
        for (int i = 0; i < 3; ++i) {
            s.n[i] = mvp::Unavailable();
            s.n[i].refIdxL0 = static_cast<uint8_t>(cache->ref[2 * i]);
            s.n[i].refIdxL1 = static_cast<uint8_t>(cache->ref[2 * i + 1]);
            s.n[i].mvL0[0] = cache->mv[4 * i], s.n[i].mvL0[1] = cache->mv[4 * i + 1];
            s.n[i].mvL1[0] = cache->mv[4 * i + 2], s.n[i].mvL1[1] = cache->mv[4 * i + 3];
            s.available[i] = cache->available[i];
        }
        s.refL0 = static_cast<unsigned>(cache->directRefL0);
        s.refL1 = static_cast<unsigned>(cache->directRefL1);
        s.bothUnavailable = cache->bothUnavailable != 0;
        const unsigned refs[2] = {s.refL0, s.refL1};
        for (int list = 0; list < 2; ++list)
            if (refs[list] != kRefIdxNone && !s.bothUnavailable)
                mvp::Median(s.n, s.available, list, refs[list], s.pred[list]);
        status = mvp::Spatial(mb, p, s, col, false);
    } else {
        mb->colocatedStructure = 0;
        mvp::Temporal(mb, p, col, true);
    }
    if (status != 0) return status;
    mv[0] = d->mvL0[0], mv[1] = d->mvL0[1], mv[2] = d->mvL1[0], mv[3] = d->mvL1[1];
    return 0;
}

int MoVecDecoGetMvpForDirectModeSlow(MacroBlock* mb, int partIdx, PortableSInt16Ptr mv) {
    CachedMvpInfo cache{};
    SetPossibleDirectModeCacheData(mb, &cache);
    const int status = MoVecDecoGetMvpForDirectMode(mb, partIdx, &cache, mv);
    if (status == 0) MbCtxMvRefIdxLEUnitUpdate_predFlagL_refIdxL_loopFilterParams(mb, partIdx);
    return status;
}

}  // namespace h264
