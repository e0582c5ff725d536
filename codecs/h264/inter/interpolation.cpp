#include "codecs/h264/inter/interpolation.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "codecs/h264/decode/frame.h"
#include "codecs/h264/decode/macroblock.h"
#include "codecs/h264/dsp/inter_pred.h"

namespace h264 {

namespace {

constexpr int kBorder = kFramePixelsLeftBorder;  // border columns on each side (bytes)

// The rows of the storage's frame, whatever the record's current addressing.
int FrameRows(const FramePixels& p) {
    return p.codedAsField ? 2 * p.codedHeight16 : p.codedHeight16;
}

// Whether the planes hold `rows` rows of width16 samples with the border on both sides.
bool StorageHolds(const FramePixels& p, int rows) {
    if (p.buffer == nullptr || p.lumaOrigin == nullptr || p.chromaOrigin == nullptr ||
        p.lumaHome == nullptr || p.chromaHome == nullptr || rows < 2 || p.width16 < 16 ||
        p.width16 + 2 * kBorder > p.lumaStride || p.width16 + 2 * kBorder > p.chromaStride)
        return false;
    const uint8_t* begin = p.buffer;
    const uint8_t* end = p.buffer + p.bufferSize;
    const uint8_t* chromaPlane = p.chromaHome - (p.lumaHome - p.buffer);
    if (chromaPlane < begin || chromaPlane > end) return false;
    const ptrdiff_t ls = p.lumaStride, cs = p.chromaStride;
    if (p.lumaOrigin - kBorder < begin || p.lumaOrigin + (rows - 1) * ls + p.width16 + kBorder > chromaPlane)
        return false;
    if (p.chromaOrigin - kBorder < chromaPlane ||
        p.chromaOrigin + (rows / 2 - 1) * cs + p.width16 + kBorder > end)
        return false;
    return true;
}

// Replicates the edge samples into the border columns of the rows of one field (parity 0
// or 1) or of every row (-1).
void FillBorders(const FramePixels& p, int rows, int parity) {
    const int first = parity < 0 ? 0 : parity, step = parity < 0 ? 1 : 2;
    const int w = p.width16;
    for (int r = first; r < rows; r += step) {
        uint8_t* row = p.lumaOrigin + static_cast<ptrdiff_t>(r) * p.lumaStride;
        std::memset(row - kBorder, row[0], kBorder);
        std::memset(row + w, row[w - 1], kBorder);
    }
    for (int r = first; r < rows / 2; r += step) {
        uint8_t* row = p.chromaOrigin + static_cast<ptrdiff_t>(r) * p.chromaStride;
        for (int i = 0; i < kBorder; i += 2) {
            row[i - kBorder] = row[0];
            row[i - kBorder + 1] = row[1];
            row[w + i] = row[w - 2];
            row[w + i + 1] = row[w - 1];
        }
    }
}

// The border columns of luma lines first .. end - 1 of every row and of the chroma lines under them.
void FillBorderLines(const FramePixels& p, int first, int end) {
    const int w = p.width16;
    for (int r = first; r < end; ++r) {
        uint8_t* row = p.lumaOrigin + static_cast<ptrdiff_t>(r) * p.lumaStride;
        std::memset(row - kBorder, row[0], kBorder);
        std::memset(row + w, row[w - 1], kBorder);
    }
    for (int r = first / 2; r < end / 2; ++r) {
        uint8_t* row = p.chromaOrigin + static_cast<ptrdiff_t>(r) * p.chromaStride;
        for (int i = 0; i < kBorder; i += 2) {
            row[i - kBorder] = row[0];
            row[i - kBorder + 1] = row[1];
            row[w + i] = row[w - 2];
            row[w + i + 1] = row[w - 1];
        }
    }
}

inline int Clamp(int v, int lo, int hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

// The most rows a kernel reads: a 16-row luma block and its six-tap margin.
constexpr int kMaxRows = 16 + 5;
// The row step of the copies of clamped rows: a 16-wide luma block's 21 columns, or an
// 8-wide chroma block's 18 bytes, rounded up. A whole step copied from the leftmost or
// rightmost clamped column stays inside the border.
constexpr int kEdgeStride = 24;
static_assert(16 + 4 <= kBorder && kEdgeStride - 1 <= kBorder);

// ---- Where one macroblock is and what it predicts from ------------------------------------------

struct Target {
    uint8_t* luma;
    ptrdiff_t lumaStride;
    uint8_t* chroma;
    ptrdiff_t chromaStride;
};

bool IsFieldMb(const MacroBlock* mb, bool fieldForm) {
    return fieldForm && (mb->fieldPicFlag != 0 || mb->mbFieldState == 2);
}

// The macroblock's place in its frame (frame rows, or the rows of its field).
bool TargetOf(const MacroBlock* mb, bool field, Target* t) {
    if (mb->currFrame == nullptr || mb->currFrame->pixels.lumaOrigin == nullptr) return false;
    const FramePixels& px = mb->currFrame->pixels;
    const ptrdiff_t ls = px.lumaStride, cs = px.chromaStride;
    ptrdiff_t lumaRow = 16 * static_cast<ptrdiff_t>(mb->mbY), chromaRow = 8 * static_cast<ptrdiff_t>(mb->mbY);
    if (field && mb->fieldPicFlag) {
        lumaRow = 2 * lumaRow + mb->bottomFieldFlag;
        chromaRow = 2 * chromaRow + mb->bottomFieldFlag;
    } else if (field) {
        lumaRow += mb->bottomFieldFlag;
        chromaRow += mb->bottomFieldFlag;
    }
    const int rows = FrameRows(px);
    if (16 * static_cast<int64_t>(mb->mbX) + 16 > px.width16 || lumaRow + (field ? 30 : 15) >= rows)
        return false;
    t->luma = px.lumaOrigin + lumaRow * ls + 16 * static_cast<ptrdiff_t>(mb->mbX);
    t->chroma = px.chromaOrigin + chromaRow * cs + 16 * static_cast<ptrdiff_t>(mb->mbX);
    t->lumaStride = field ? 2 * ls : ls;
    t->chromaStride = field ? 2 * cs : cs;
    return true;
}

// The macroblock's top-left luma position in the addressing its references use.
void PositionInReference(const MacroBlock* mb, bool field, int* x, int* y) {
    *x = 16 * static_cast<int>(mb->mbX);
    if (field && !mb->fieldPicFlag)
        *y = 8 * static_cast<int>(mb->mbY);  // a field macroblock of an MBAFF pair: its field's rows
    else
        *y = 16 * static_cast<int>(mb->mbY);
}

struct ListRef {
    Frame* frame;
    int parity;     // -1 frame
    int weightIdx;  // index into the weight tables
};

// The macroblock's two reference lists as its partitions index them: the entries, their
// parities (field references) and the number of entries an index may name.
struct MbLists {
    Frame* const* entries[2];
    const uint32_t* parities[2];
    uint32_t count[2];
};

MbLists ListsOf(const MacroBlock* mb) {
    MbLists l{{nullptr, nullptr}, {nullptr, nullptr}, {0, 0}};
    const BufMgtRefLists* lists = mb->refLists;
    if (lists != nullptr) {
        l.entries[0] = lists->refPicList0;
        l.parities[0] = lists->parity0;
        l.parities[1] = lists->parity1;
    }
    l.entries[1] =
        mb->refPicList1 != nullptr ? mb->refPicList1 : (lists != nullptr ? lists->refPicList1 : nullptr);
    const uint32_t counts[2] = {mb->numRefL0, mb->numRefL1};
    for (int list = 0; list < 2; ++list)
        l.count[list] = l.entries[list] == nullptr ? 0
                                                   : std::min<uint32_t>(counts[list] == 0 ? 1 : counts[list],
                                                                        BufMgtRefLists::kEntries);
    return l;
}

// The reference a partition's index names in list `list`, or a null frame when the lists
// hold none there.
[[gnu::always_inline]] inline ListRef ReferenceOf(const MacroBlock* mb, const MbLists& lists, bool field,
                                                  int list, unsigned refIdx) {
    ListRef r{nullptr, -1, 0};
    Frame* const* entries = lists.entries[list];
    const uint32_t count = lists.count[list];
    if (field && !mb->fieldPicFlag) {
        // A field macroblock of an MBAFF frame: the field of frame refIdx / 2 of the same
        // parity for an even index, of the other parity for an odd one.
        const unsigned frameIdx = refIdx >> 1;
        if (frameIdx >= count) return r;
        r.frame = entries[frameIdx];
        r.parity = (refIdx & 1) ? 1 - mb->bottomFieldFlag : mb->bottomFieldFlag;
        r.weightIdx = static_cast<int>(frameIdx);
        return r;
    }
    if (refIdx >= count) return r;
    r.frame = entries[refIdx];
    r.weightIdx = static_cast<int>(refIdx);
    if (field) {
        const uint32_t* parities = lists.parities[list];
        r.parity = parities != nullptr ? static_cast<int>(parities[refIdx] & 1) : mb->bottomFieldFlag;
    }
    return r;
}

int32_t FieldPoc(const Frame* f, int parity) {
    if (parity < 0) return f->PicOrderCnt;
    return parity ? f->BottomFieldOrderCnt : f->TopFieldOrderCnt;
}

// Implicit bi-predictive weights from the order counts (the standard's clause 8.4.2.3.1).
void ImplicitWeights(int32_t cur, const Frame* f0, int32_t poc0, const Frame* f1, int32_t poc1, int* w0,
                     int* w1) {
    *w0 = *w1 = 32;
    if (f0->longTermFlag || f1->longTermFlag) return;
    const int64_t tb = std::clamp<int64_t>(static_cast<int64_t>(cur) - poc0, -128, 127);
    const int64_t td = std::clamp<int64_t>(static_cast<int64_t>(poc1) - poc0, -128, 127);
    if (td == 0) return;
    const int64_t tx = (16384 + std::abs(td / 2)) / td;
    const int64_t scale = std::clamp<int64_t>((tb * tx + 32) >> 6, -1024, 1023);
    if ((scale >> 2) < -64 || (scale >> 2) > 128) return;
    *w1 = static_cast<int>(scale >> 2);
    *w0 = 64 - *w1;
}

// The prediction of one macroblock: 16 rows of 16 luma bytes and 8 rows of 16 chroma bytes.
struct MbPrediction {
    alignas(16) uint8_t luma[16 * 16];
    alignas(16) uint8_t chroma[8 * 16];
};

// Where a macroblock's prediction goes: 16 rows of 16 luma bytes and 8 rows of 16 chroma
// bytes from these pointers (a prediction buffer, or the picture itself when no residual
// follows).
struct PredictionArea {
    uint8_t* luma;
    ptrdiff_t lumaStride;
    uint8_t* chroma;
    ptrdiff_t chromaStride;
};

PredictionArea AreaOf(MbPrediction* pred) {
    return {pred->luma, 16, pred->chroma, 16};
}

// Explicit weighting that changes no sample: ((x * 2^logWD + 2^(logWD - 1)) >> logWD) + 0 is x
// (x * 1 + 0 for logWD 0).
inline bool IsIdentity(int weight, int offset, int logWD) {
    return ((weight ^ (1 << logWD)) | offset) == 0;
}
// Both chroma components' weighting changes no sample.
inline bool IsIdentityPair(const int32_t* weight, const int32_t* offset, int logWD) {
    const int one = 1 << logWD;
    return ((weight[1] ^ one) | (weight[2] ^ one) | offset[1] | offset[2]) == 0;
}
// Bi-predictive weighting that is the rounded mean: ((a + b) * 2^logWD + 2^logWD) >> (logWD + 1)
// is (a + b + 1) >> 1.
inline bool IsMean(int w0, int w1, int offset, int logWD) {
    return offset == 0 && w0 == (1 << logWD) && w1 == w0;
}

bool FillRowsOnce(FramePixels& p, InterpolationCache* owner, int rows, int need);
Frame* StorageOwner(Frame* frame);

// InterpolationCacheEnsureFilled, inline in the prediction of each block.
[[gnu::always_inline]] inline bool EnsureFilled(Frame* frame, int parity, InterReference* out) {
    if (frame == nullptr || frame->pixelLess) [[unlikely]]
        return false;
    if (frame->partner != nullptr && !frame->partner->pixelLess) frame = StorageOwner(frame);
    FramePixels& p = frame->pixels;
    InterpolationCache* owner = p.caches[0];
    if (owner == nullptr || owner->mutex == nullptr) [[unlikely]]
        return false;
    const int rows = FrameRows(p);
    const int need = parity < 0 ? 3 : (1 << (parity & 1));
    // The storage is checked when the rows are filled: whatever changes the planes or their
    // geometry afterwards (a frame taken from the pool, a new addressing) clears the fill
    // state, so filled rows stand for storage that held them.
    if ((owner->fillState.load(std::memory_order_acquire) & need) != need) [[unlikely]] {
        if (!FillRowsOnce(p, owner, rows, need)) return false;
    }
    if (out != nullptr) {
        const bool field = parity >= 0;
        const ptrdiff_t fieldRow = field ? (parity & 1) : 0;
        out->luma = p.lumaOrigin + fieldRow * p.lumaStride;
        out->chroma = p.chromaOrigin + fieldRow * p.chromaStride;
        out->lumaStride = field ? 2 * static_cast<ptrdiff_t>(p.lumaStride) : p.lumaStride;
        out->chromaStride = field ? 2 * static_cast<ptrdiff_t>(p.chromaStride) : p.chromaStride;
        out->width = p.width16;
        out->height = field ? rows / 2 : rows;
        out->parity = field ? (parity & 1) : -1;
    }
    return true;
}

// The luma prediction of one block (sizes 4, 8 or 16) with the kernels given. Any block
// wholly left of (or right of, above, below) the picture reads only its edge sample, as at
// the clamped position; the clamped position's reads stay within the border columns.
// Rows above or below the picture repeat its edge row: the rows read, clamped, are copied
// into a block of their own (columns xInt - 2 .. xInt + 21, inside the border).
[[gnu::noinline]] void LumaBlockClamped(LumaPredKernel kernel, const InterReference& ref, int xInt, int yInt,
                                        int width, int height, uint8_t* out, ptrdiff_t outStride) {
    alignas(16) uint8_t edge[kMaxRows * kEdgeStride];
    for (int k = 0; k < height + 5; ++k)
        std::memcpy(edge + k * kEdgeStride,
                    ref.luma + Clamp(yInt - 2 + k, 0, ref.height - 1) * ref.lumaStride + xInt - 2,
                    kEdgeStride);
    kernel(out, outStride, edge + 2 * kEdgeStride + 2, kEdgeStride, width, height);
}

[[gnu::always_inline]] inline void LumaBlock(const InterPredKernels& k, const InterReference& ref, int x,
                                             int y, int mvx, int mvy, int width, int height, uint8_t* out,
                                             ptrdiff_t outStride) {
    const int xInt = Clamp(x + (mvx >> 2), -(width + 2), ref.width + 1);
    const int yInt = y + (mvy >> 2);
    const LumaPredKernel kernel = k.luma[(mvx & 3) + 4 * (mvy & 3)];
    if (yInt >= 2 && yInt + height + 2 < ref.height) [[likely]]
        kernel(out, outStride, ref.luma + static_cast<ptrdiff_t>(yInt) * ref.lumaStride + xInt,
               ref.lumaStride, width, height);
    else
        LumaBlockClamped(kernel, ref, xInt, yInt, width, height, out, outStride);
}

// The chroma prediction of one block (sizes 2, 4 or 8), as the luma one.
[[gnu::noinline]] void ChromaBlockClamped(ChromaPredKernel kernel, const InterReference& ref, int xInt,
                                          int yInt, int width, int height, int xFrac, int yFrac, uint8_t* out,
                                          ptrdiff_t outStride) {
    const int ch = ref.height / 2;
    alignas(16) uint8_t edge[9 * kEdgeStride];
    for (int k = 0; k < height + 1; ++k)
        std::memcpy(edge + k * kEdgeStride,
                    ref.chroma + Clamp(yInt + k, 0, ch - 1) * ref.chromaStride + 2 * xInt, kEdgeStride);
    kernel(out, outStride, edge, kEdgeStride, width, height, xFrac, yFrac);
}

[[gnu::always_inline]] inline void ChromaBlock(const InterPredKernels& k, const InterReference& ref, int x,
                                               int y, int mvx, int mvy, int width, int height, uint8_t* out,
                                               ptrdiff_t outStride) {
    const int xInt = Clamp(x + (mvx >> 3), -width, (ref.width >> 1) - 1);
    const int yInt = y + (mvy >> 3);
    if (yInt >= 0 && yInt + height < (ref.height >> 1)) [[likely]]
        k.chroma(out, outStride, ref.chroma + static_cast<ptrdiff_t>(yInt) * ref.chromaStride + 2 * xInt,
                 ref.chromaStride, width, height, mvx & 7, mvy & 7);
    else
        ChromaBlockClamped(k.chroma, ref, xInt, yInt, width, height, mvx & 7, mvy & 7, out, outStride);
}

void FillGrey(uint8_t* area, ptrdiff_t stride, int widthBytes, int rows) {
    for (int row = 0; row < rows; ++row)
        std::memset(area + stride * row, 128, widthBytes);
}

// A partition with nothing to predict it from: its luma and chroma mid-grey.
[[gnu::cold, gnu::noinline]] void FillGreyPartition(uint8_t* luma, ptrdiff_t lumaStride, uint8_t* chroma,
                                                    ptrdiff_t chromaStride, int w, int h) {
    FillGrey(luma, lumaStride, w, h);
    FillGrey(chroma, chromaStride, w, h / 2);
}

// What the partitions of one macroblock share, read once for all of them.
struct MbSetup {
    const InterPredKernels* k;
    const MacroBlock* mb;
    const MbPredInfo* pi;
    MbLists lists;
    int mbx, mby;   // the macroblock's top-left luma sample in its references' addressing
    int curParity;  // -1 a frame macroblock, else its field's parity
    // The encoder's field pictures, whose fields (the current one and its references) each
    // hold their own lines and are read as frames: the current field's parity, else -1.
    int storedFieldParity;
    bool field;       // predicted from fields
    bool mbaffField;  // a field macroblock of an MBAFF frame
    bool noChroma;    // no chroma syntax: chroma stays mid-grey
    bool explicitW;
    uint32_t bipred;  // weighted_bipred_idc
    int logY, logC;
};

// The luma and chroma offsets in a macroblock of each 4x4 block's top-left sample.
constexpr uint8_t kBlockX[16] = {0, 4, 0, 4, 8, 12, 8, 12, 0, 4, 0, 4, 8, 12, 8, 12};
constexpr uint8_t kBlockY[16] = {0, 0, 4, 4, 0, 0, 4, 4, 8, 8, 12, 12, 8, 8, 12, 12};

// A reference still decoding on a frame thread: waits for the lowest macroblock row the
// partition reads (its vector's reach and the filters' margins: three luma lines, one chroma line).
[[gnu::noinline]] void AwaitReferenceRows(const Frame* f, const InterReference& r, int y, int h, int mvy) {
    const int luma = Clamp(y + (mvy >> 2) + h + 3, 0, r.height - 1);
    const int chroma = Clamp((y >> 1) + (mvy >> 3) + (h >> 1) + 1, 0, r.height / 2 - 1);
    int line = std::max(luma, 2 * chroma + 1);
    if (r.parity >= 0) line = 2 * line + 1;  // a field's line among the frame's
    FrameAwaitFinalRow(f, static_cast<uint32_t>(line) / 16);
}

// The prediction of one partition from one list into the luma and chroma areas given.
[[gnu::always_inline]] inline void PredictFromList(const MbSetup& s, const ListRef& ref, int x, int y, int w,
                                                   int h, const int16_t* mv, uint8_t* luma,
                                                   ptrdiff_t lumaStride, uint8_t* chroma,
                                                   ptrdiff_t chromaStride) {
    InterReference r;
    if (ref.frame == nullptr || !EnsureFilled(ref.frame, ref.parity, &r)) [[unlikely]] {
        FillGreyPartition(luma, lumaStride, chroma, chromaStride, w, h);
        return;
    }
    if (FrameDecodesOnFrameThread(ref.frame)) [[unlikely]]
        AwaitReferenceRows(ref.frame, r, y, h, mv[1]);
    LumaBlock(*s.k, r, x, y, mv[0], mv[1], w, h, luma, lumaStride);
    if (s.noChroma) [[unlikely]] {
        FillGrey(chroma, chromaStride, w, h / 2);
        return;
    }
    // Fields of opposite parity sit a quarter chroma row apart (in eighth samples, 2).
    int mvcy = mv[1];
    if (s.curParity >= 0 && ref.parity >= 0 && s.curParity != ref.parity) mvcy += ref.parity ? -2 : 2;
    if (s.storedFieldParity >= 0) [[unlikely]] {
        const int refParity = ref.frame->pixels.codedParity;
        if (refParity != s.storedFieldParity) mvcy += refParity ? -2 : 2;
    }
    // Positions and sizes are not negative: halved by shifts.
    ChromaBlock(*s.k, r, x >> 1, y >> 1, mv[0], mvcy, w >> 1, h >> 1, chroma, chromaStride);
}

// A partition's two-list prediction, made apart from the area it belongs to, copied there.
void CopyOut(const InterPredKernels& k, uint8_t* lumaOut, ptrdiff_t lumaStride, const uint8_t* luma,
             uint8_t* chromaOut, ptrdiff_t chromaStride, const uint8_t* chroma, int w, int h) {
    if (lumaOut != luma) k.addResidual(lumaOut, lumaStride, luma, 16, nullptr, 0, w, h);
    if (chromaOut != chroma) k.addResidual(chromaOut, chromaStride, chroma, 16, nullptr, 0, w, h / 2);
}

// A bi-predicted partition (both lists, then averaged or weighted). Apart from the
// single-list path, which most partitions take, so that the macroblock's loop stays small.
[[gnu::noinline]] void PredictTwoLists(const MbSetup& s, const BiPartSrcDescriptor& d, int bx, int by, int w,
                                       int h, const PredictionArea& out) {
    const InterPredKernels& k = *s.k;
    const MbPredInfo* pi = s.pi;
    const MacroBlock* mb = s.mb;
    const ListRef r0 = ReferenceOf(mb, s.lists, s.field, 0, d.refIdxL0);
    const ListRef r1 = ReferenceOf(mb, s.lists, s.field, 1, d.refIdxL1);
    uint8_t* const lumaOut = out.luma + out.lumaStride * by + bx;
    uint8_t* const chromaOut = out.chroma + out.chromaStride * (by / 2) + bx;
    // The two are combined 16 bytes a row apart (the combining kernels step both areas
    // alike): in place in a prediction buffer, else in the partition's own, copied out after.
    alignas(16) uint8_t luma0[16 * 16], chroma0[8 * 16], luma1[16 * 16], chroma1[8 * 16];
    uint8_t* const luma = out.lumaStride != 16 ? luma0 : lumaOut;
    uint8_t* const chroma = out.chromaStride != 16 ? chroma0 : chromaOut;
    PredictFromList(s, r0, s.mbx + bx, s.mby + by, w, h, d.mvL0, luma, 16, chroma, 16);
    PredictFromList(s, r1, s.mbx + bx, s.mby + by, w, h, d.mvL1, luma1, 16, chroma1, 16);

    int w0[3], w1[3], o[3];
    int logWY = s.logY, logWC = s.logC;
    const int i0 = std::min(r0.weightIdx, 31), i1 = std::min(r1.weightIdx, 31);
    if (s.explicitW) {
        for (int c = 0; c < 3; ++c) {
            w0[c] = pi->biWeight0[i0][i1][c];
            w1[c] = pi->biWeight1[i0][i1][c];
            o[c] = (pi->offsetL0[i0][c] + pi->offsetL1[i1][c] + 1) >> 1;
        }
    } else if (s.bipred == 2) {
        logWY = logWC = 5;
        int a = 32, b = 32;
        if (s.mbaffField && r0.frame != nullptr && r1.frame != nullptr) {
            // Field macroblocks weigh by the order counts of the fields.
            ImplicitWeights(FieldPoc(mb->currFrame, s.curParity), r0.frame, FieldPoc(r0.frame, r0.parity),
                            r1.frame, FieldPoc(r1.frame, r1.parity), &a, &b);
        } else {
            a = pi->biWeight0[i0][i1][0];
            b = pi->biWeight1[i0][i1][0];
        }
        for (int c = 0; c < 3; ++c)
            w0[c] = a, w1[c] = b, o[c] = 0;
    } else {
        k.average(luma, luma1, 16, w, h);
        k.average(chroma, chroma1, 16, w, h / 2);
        CopyOut(k, lumaOut, out.lumaStride, luma, chromaOut, out.chromaStride, chroma, w, h);
        return;
    }
    // Equal weights of 2^logWD and no offset give the rounded mean exactly.
    if (IsMean(w0[0], w1[0], o[0], logWY)) {
        k.average(luma, luma1, 16, w, h);
    } else {
        const int wy0[2] = {w0[0], w0[0]}, wy1[2] = {w1[0], w1[0]}, oy[2] = {o[0], o[0]};
        k.biWeight(luma, luma1, 16, w, h, wy0, wy1, oy, logWY);
    }
    if (IsMean(w0[1], w1[1], o[1], logWC) && IsMean(w0[2], w1[2], o[2], logWC)) {
        k.average(chroma, chroma1, 16, w, h / 2);
    } else {
        const int wc0[2] = {w0[1], w0[2]}, wc1[2] = {w1[1], w1[2]}, oc[2] = {o[1], o[2]};
        k.biWeight(chroma, chroma1, 16, w, h / 2, wc0, wc1, oc, logWC);
    }
    CopyOut(k, lumaOut, out.lumaStride, luma, chromaOut, out.chromaStride, chroma, w, h);
}

// Explicit weighting of a single-list partition in place. A weight of 2^logWD with no
// offset leaves every sample as it is (the weights of most references of weighted slices).
[[gnu::always_inline]] inline void WeightOneList(const MbSetup& s, bool list1, int weightIdx, uint8_t* luma,
                                                 ptrdiff_t lumaStride, uint8_t* chroma,
                                                 ptrdiff_t chromaStride, int w, int h) {
    const int idx = std::min(weightIdx, 31);
    const int32_t* wt = (list1 ? s.pi->weightL1 : s.pi->weightL0)[idx];
    const int32_t* of = (list1 ? s.pi->offsetL1 : s.pi->offsetL0)[idx];
    if (!IsIdentity(wt[0], of[0], s.logY)) {
        const int wy[2] = {wt[0], wt[0]}, oy[2] = {of[0], of[0]};
        s.k->weight(luma, lumaStride, w, h, wy, oy, s.logY);
    }
    if (!IsIdentityPair(wt, of, s.logC)) {
        const int wc[2] = {wt[1], wt[2]}, oc[2] = {of[1], of[2]};
        s.k->weight(chroma, chromaStride, w, h / 2, wc, oc, s.logC);
    }
}

// The partitions of the layout from `first` on, which the macroblock does not predict:
// mid-grey. A layout's partitions tile the macroblock, so these are what is left.
[[gnu::cold, gnu::noinline]] void FillGreyRest(const Map4x4ToPartIdx::Entry& map, unsigned first,
                                               const PredictionArea& out) {
    for (unsigned p = first; p < 16; ++p) {
        const unsigned blk = map.firstBlockOfPart[p], size = map.sizeOfPart[p];
        if (blk >= 16 || size == 0) break;
        const int bx = kBlockX[blk], by = kBlockY[blk];
        FillGreyPartition(out.luma + out.lumaStride * by + bx, out.lumaStride,
                          out.chroma + out.chromaStride * (by / 2) + bx, out.chromaStride,
                          static_cast<int>(size >> 8), static_cast<int>(size & 0xFF));
    }
}

void PredictMacroblock(const MacroBlock* mb, bool fieldForm, const PredictionArea& out) {
    const MbPredInfo* pi = mb->predInfo;
    MbSetup s;
    s.k = &InterPredFamily().Get();
    s.mb = mb;
    s.pi = pi;
    s.field = IsFieldMb(mb, fieldForm);
    const BiPartSrcDescriptor* parts =
        mb->ctx != nullptr && mb->ctx->parts != nullptr ? mb->ctx->parts : pi->interParts.parts;
    unsigned layout = parts[0].layout;
    if (layout >= static_cast<unsigned>(kLayoutCount) || layout == kLayoutIntra) layout = kLayout16x16;
    const Map4x4ToPartIdx::Entry& map = Map4x4ToPartIdx::mapPossibilities[layout];
    const unsigned numParts = std::min<unsigned>(pi->interParts.numParts, 16);
    PositionInReference(mb, s.field, &s.mbx, &s.mby);
    s.curParity = s.field ? mb->bottomFieldFlag : -1;
    s.storedFieldParity = !s.field && mb->fieldPicFlag ? mb->bottomFieldFlag : -1;
    s.mbaffField = s.field && !mb->fieldPicFlag;
    s.noChroma = pi->chromaFormatIdc == 0;
    s.bipred = pi->weightedBipredIdc;
    s.explicitW = pi->weightedPredFlag != 0 || s.bipred == 1;
    s.logY = static_cast<int>(std::min<uint32_t>(pi->lumaLog2WeightDenom, 7));
    s.logC = static_cast<int>(std::min<uint32_t>(pi->chromaLog2WeightDenom, 7));
    s.lists = ListsOf(mb);

    // Partitions that predict nothing, and those of the layout past the macroblock's
    // count, stay mid-grey; decoded macroblocks have none.
    unsigned p = 0;
    for (; p < numParts; ++p) {
        const unsigned blk = map.firstBlockOfPart[p];
        const unsigned size = map.sizeOfPart[p];
        if (blk >= 16 || size == 0) break;
        const int w = static_cast<int>(size >> 8), h = static_cast<int>(size & 0xFF);
        const int bx = kBlockX[blk], by = kBlockY[blk];
        const BiPartSrcDescriptor& d = parts[p];
        const uint8_t mode = d.predMode;
        if (mode == kPredBi) {
            PredictTwoLists(s, d, bx, by, w, h, out);
            continue;
        }
        uint8_t* const lumaOut = out.luma + out.lumaStride * by + bx;
        uint8_t* const chromaOut = out.chroma + out.chromaStride * (by / 2) + bx;
        if (mode != kPredL0 && mode != kPredL1) [[unlikely]] {
            FillGreyPartition(lumaOut, out.lumaStride, chromaOut, out.chromaStride, w, h);
            continue;
        }
        // One list predicts straight into the area.
        const bool list1 = mode == kPredL1;
        const ListRef r = ReferenceOf(mb, s.lists, s.field, list1, list1 ? d.refIdxL1 : d.refIdxL0);
        PredictFromList(s, r, s.mbx + bx, s.mby + by, w, h, list1 ? d.mvL1 : d.mvL0, lumaOut, out.lumaStride,
                        chromaOut, out.chromaStride);
        if (s.explicitW)
            WeightOneList(s, list1, r.weightIdx, lumaOut, out.lumaStride, chromaOut, out.chromaStride, w, h);
    }
    if (p < 16 && map.firstBlockOfPart[p] < 16 && map.sizeOfPart[p] != 0) [[unlikely]]
        FillGreyRest(map, p, out);
}

int PredictThenAdd(const MacroBlock* mb, bool fieldForm, const int16_t* lumaResidual,
                   const int16_t* chromaResidual) {
    if (mb == nullptr || mb->predInfo == nullptr) return 0;
    Target t;
    const bool field = IsFieldMb(mb, fieldForm);
    if (!TargetOf(mb, field, &t)) return 0;
    // A plane without residual is predicted straight into the picture (no reference is
    // the picture being decoded, nor reads the rows of a field being written).
    MbPrediction pred;
    const PredictionArea area = {
        lumaResidual != nullptr ? pred.luma : t.luma, lumaResidual != nullptr ? 16 : t.lumaStride,
        chromaResidual != nullptr ? pred.chroma : t.chroma, chromaResidual != nullptr ? 16 : t.chromaStride};
    PredictMacroblock(mb, fieldForm, area);
    const InterPredKernels& k = InterPredFamily().Get();
    if (lumaResidual != nullptr) k.addResidual(t.luma, t.lumaStride, pred.luma, 16, lumaResidual, 16, 16, 16);
    if (chromaResidual != nullptr)
        k.addResidual(t.chroma, t.chromaStride, pred.chroma, 16, chromaResidual, 16, 16, 8);
    return 0;
}

}  // namespace

namespace {

// The fill of the rows `need` names (1 the top field's, 2 the bottom field's) that are not
// filled yet, under the owner's mutex. It runs once per reference and addressing, so it
// stays out of the prediction's hot path.
[[gnu::noinline]] bool FillRowsOnce(FramePixels& p, InterpolationCache* owner, int rows, int need) {
    if (!StorageHolds(p, rows)) return false;
    MutexLock(owner->mutex);
    const int have = owner->fillState.load(std::memory_order_relaxed);
    const int missing = need & ~have;
    if (missing == 3)
        FillBorders(p, rows, -1);
    else if (missing != 0)
        FillBorders(p, rows, missing == 1 ? 0 : 1);
    const int now = have | missing;
    // The field caches (field parity 2 the top field, 1 the bottom one) record their
    // own field; the frame cache its rows.
    for (int i = 1; i < 3; ++i) {
        InterpolationCache* c = p.caches[i];
        if (c == nullptr) continue;
        const int bit = c->fieldParity == 2 ? 1 : 2;
        if ((now & bit) != 0 && c->fillState.load(std::memory_order_relaxed) == 0) {
            c->refillPending[0] = c->refillPending[1] = c->refillPending[2] = 0;
            c->fillState.store(1, std::memory_order_release);
        }
    }
    if (now == 3) owner->refillPending[0] = owner->refillPending[1] = owner->refillPending[2] = 0;
    owner->fillState.store(now, std::memory_order_release);
    MutexUnlock(owner->mutex);
    return true;
}

// A second field (and the bottom-field record of a frame) keeps its samples in its
// partner's planes: the storage, its borders and their fill state are the partner's.
[[gnu::noinline]] Frame* StorageOwner(Frame* frame) {
    const FramePixels& own = frame->pixels;
    const FramePixels& other = frame->partner->pixels;
    const bool inOwn =
        own.buffer != nullptr && own.lumaOrigin >= own.buffer && own.lumaOrigin < own.buffer + own.bufferSize;
    const bool inOther = other.buffer != nullptr && own.lumaOrigin >= other.buffer &&
                         own.lumaOrigin < other.buffer + other.bufferSize;
    return !inOwn && inOther && other.lumaOrigin == own.lumaOrigin ? frame->partner : frame;
}

}  // namespace

bool InterpolationCacheEnsureFilled(Frame* frame, int parity, InterReference* out) {
    return EnsureFilled(frame, parity, out);
}

bool InterpolationCacheMarkFilledAhead(Frame* frame) {
    if (frame == nullptr || frame->pixelLess || frame->partner != nullptr) return false;
    FramePixels& p = frame->pixels;
    InterpolationCache* owner = p.caches[0];
    if (owner == nullptr || owner->mutex == nullptr || p.codedAsField || !StorageHolds(p, FrameRows(p)))
        return false;
    MutexLock(owner->mutex);
    for (int i = 1; i < 3; ++i) {
        InterpolationCache* c = p.caches[i];
        if (c == nullptr) continue;
        c->refillPending[0] = c->refillPending[1] = c->refillPending[2] = 0;
        c->fillState.store(1, std::memory_order_release);
    }
    owner->refillPending[0] = owner->refillPending[1] = owner->refillPending[2] = 0;
    owner->fillState.store(3, std::memory_order_release);
    MutexUnlock(owner->mutex);
    return true;
}

void InterpolationFillBorderRows(const FramePixels& p, uint32_t firstMbRow, uint32_t endMbRow) {
    const int rows = FrameRows(p);
    const int first = static_cast<int>(std::min<uint32_t>(firstMbRow, 0x1000000)) * 16;
    const int end = std::min(static_cast<int>(std::min<uint32_t>(endMbRow, 0x1000000)) * 16, rows);
    if (first < end) FillBorderLines(p, first, end);
}

void PredictLumaBlock(const InterReference& ref, int x, int y, int mvx, int mvy, int width, int height,
                      uint8_t* out, ptrdiff_t outStride) {
    if ((width != 4 && width != 8 && width != 16) || (height != 4 && height != 8 && height != 16)) return;
    LumaBlock(InterPredFamily().Get(), ref, x, y, mvx, mvy, width, height, out, outStride);
}

void PredictChromaBlock(const InterReference& ref, int x, int y, int mvx, int mvy, int width, int height,
                        uint8_t* out, ptrdiff_t outStride) {
    if ((width != 2 && width != 4 && width != 8) || (height != 2 && height != 4 && height != 8)) return;
    ChromaBlock(InterPredFamily().Get(), ref, x, y, mvx, mvy, width, height, out, outStride);
}

int InterpolationCacheCalculatePredictionThenAddResidual(const MacroBlock* mb, int16_t* lumaResidual,
                                                         int16_t* chromaResidual) {
    return PredictThenAdd(mb, false, lumaResidual, chromaResidual);
}

int InterpolationCacheCalculatePredictionThenAddResidual_FieldPic(const MacroBlock* mb, int16_t* lumaResidual,
                                                                  int16_t* chromaResidual) {
    return PredictThenAdd(mb, true, lumaResidual, chromaResidual);
}

bool InterpolationCachePredictInPicture(const MacroBlock* mb, bool fieldForm,
                                        PixelsForOneMacroblockDescriptor* at) {
    Target t;
    if (mb == nullptr || !TargetOf(mb, IsFieldMb(mb, fieldForm), &t)) return false;
    if (mb->predInfo != nullptr)
        PredictMacroblock(mb, fieldForm, {t.luma, t.lumaStride, t.chroma, t.chromaStride});
    *at = {t.luma, t.lumaStride, t.chroma, t.chromaStride};
    return true;
}

bool InterpolationCacheTargetOf(const MacroBlock* mb, bool fieldForm, PixelsForOneMacroblockDescriptor* out) {
    Target t;
    if (mb == nullptr || !TargetOf(mb, IsFieldMb(mb, fieldForm), &t)) return false;
    *out = {t.luma, t.lumaStride, t.chroma, t.chromaStride};
    return true;
}

void InterpolationCacheCalculateALumaPart(const Frame* ref, const short* mv, uint32_t mbX, uint32_t mbY,
                                          uint32_t blkX, uint32_t blkY, PartGeom geom, uint8_t* out) {
    const int w = static_cast<int>(geom.width), h = static_cast<int>(geom.height);
    if (out == nullptr || mv == nullptr || (w != 4 && w != 8 && w != 16) || (h != 4 && h != 8 && h != 16))
        return;
    InterReference r;
    // The fill writes only the border, never a sample the encoder reads as a picture sample.
    if (!InterpolationCacheEnsureFilled(const_cast<Frame*>(ref), -1, &r)) {
        for (int row = 0; row < h; ++row)
            std::memset(out + 16 * row, 128, w);
        return;
    }
    PredictLumaBlock(r, static_cast<int>(16 * mbX + blkX), static_cast<int>(16 * mbY + blkY), mv[0], mv[1], w,
                     h, out, 16);
}

int InterpolationCacheCalculatePredictionThenAddResidual(const MacroBlock* mb, int16_t* lumaResidual,
                                                         int16_t* chromaResidual, uint8_t* lumaOut,
                                                         uint8_t* chromaOut) {
    if (mb == nullptr || mb->predInfo == nullptr) return 0;
    MbPrediction pred;
    PredictMacroblock(mb, false, AreaOf(&pred));
    const InterPredKernels& k = InterPredFamily().Get();
    if (lumaOut != nullptr) k.addResidual(lumaOut, 16, pred.luma, 16, lumaResidual, 16, 16, 16);
    if (chromaOut != nullptr) k.addResidual(chromaOut, 16, pred.chroma, 16, chromaResidual, 16, 16, 8);
    return 0;
}

int InterpolationCacheCalculatePredictionThenCalculateResidual(const MacroBlock* mb, int16_t* luma,
                                                               int16_t* chroma) {
    if (mb == nullptr || mb->predInfo == nullptr) return 0;
    Target t;
    if (!TargetOf(mb, false, &t)) return 0;
    MbPrediction pred;
    PredictMacroblock(mb, false, AreaOf(&pred));
    const InterPredKernels& k = InterPredFamily().Get();
    if (luma != nullptr) k.subtract(luma, 16, t.luma, t.lumaStride, pred.luma, 16, 16, 16);
    if (chroma != nullptr) k.subtract(chroma, 16, t.chroma, t.chromaStride, pred.chroma, 16, 16, 8);
    return 0;
}

int InterpolationCacheCalculatePredictionThenCalculateResidual(
    const MacroBlock* mb, const PixelsForOneMacroblockDescriptor* source,
    const PixelsForOneMacroblockDescriptor* prediction,
    const ResidualsForOneMacroblockDescriptor* residuals) {
    if (mb == nullptr || mb->predInfo == nullptr || source == nullptr) return 0;
    MbPrediction pred;
    PredictMacroblock(mb, false, AreaOf(&pred));
    const InterPredKernels& k = InterPredFamily().Get();
    if (prediction != nullptr) {
        if (prediction->luma != nullptr)
            k.addResidual(prediction->luma, prediction->lumaStride, pred.luma, 16, nullptr, 0, 16, 16);
        if (prediction->chroma != nullptr)
            k.addResidual(prediction->chroma, prediction->chromaStride, pred.chroma, 16, nullptr, 0, 16, 8);
    }
    if (residuals != nullptr) {
        if (residuals->luma != nullptr && source->luma != nullptr)
            k.subtract(residuals->luma, residuals->lumaStrideBytes / 2, source->luma, source->lumaStride,
                       pred.luma, 16, 16, 16);
        if (residuals->chroma != nullptr && source->chroma != nullptr)
            k.subtract(residuals->chroma, residuals->chromaStrideBytes / 2, source->chroma,
                       source->chromaStride, pred.chroma, 16, 16, 8);
    }
    return 0;
}

void InterpolationCacheAddResidualToPredictionInPlace(const MacroBlock*,
                                                      const ResidualsForOneMacroblockDescriptor* residuals,
                                                      const PixelsForOneMacroblockDescriptor* pixels) {
    if (residuals == nullptr || pixels == nullptr) return;
    const InterPredKernels& k = InterPredFamily().Get();
    if (residuals->luma != nullptr && pixels->luma != nullptr)
        k.addResidual(pixels->luma, pixels->lumaStride, pixels->luma, pixels->lumaStride, residuals->luma,
                      residuals->lumaStrideBytes / 2, 16, 16);
    if (residuals->chroma != nullptr && pixels->chroma != nullptr)
        k.addResidual(pixels->chroma, pixels->chromaStride, pixels->chroma, pixels->chromaStride,
                      residuals->chroma, residuals->chromaStrideBytes / 2, 16, 8);
}

}  // namespace h264
