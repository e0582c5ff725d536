/*
 * Rebuilds one H.261 macroblock at a time from a prediction and a residual, and supplies the
 * state, position tables, loop filter and block helpers this needs. H261MB_Init fills the per-type
 * flag columns and H261MB_InitTables the sample offsets; both must have run, with the tables hung
 * on the macroblock's positions pointer, before H261MB_DumpDecodedMB is called. That function
 * turns group and macroblock index into plane offsets, checks the vector, then picks intra, plain,
 * displaced or filtered prediction by mtype. The forward helpers go the other way, turning source
 * samples into prediction errors. Nothing is locked, and the macroblock record is shared state.
 */
#include "codecs/image/h26x/h261/h261_mb.h"

#include <cstring>

#include "codecs/image/h26x/core/h26x_memory.h"
#include "codecs/image/h26x/h261/h261_alloc.h"
#include "codecs/image/h26x/h261/h261_me.h"

namespace {

// Prediction + residual clamped to 0..255. The clipping table covers -512..767 only; a faulty
// stream's inverse transform reaches past it, so the clamp is computed (which also vectorises).
inline uint8_t Clip(int32_t v) {
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// A non-zero kStride overrides the argument, which is why the fixed-size wrappers at the end can
// pass 0 as stride.
template <int32_t kStride>
inline void Copy8x8(uint8_t* dst, const uint8_t* src, int32_t stride) {
    const int32_t s = kStride ? kStride : stride;
    for (int32_t r = 0; r < 8; ++r)
        std::memcpy(dst + r * s, src + r * s, 8);
}

// The per-sample steps of one block; kStride 0 takes the stride given, the others are the
// constant strides of QCIF and CIF.
template <int32_t kStride>
void IntraBlock(uint8_t* dst, const int32_t* residual, int32_t stride) {
    const int32_t s = kStride ? kStride : stride;
    for (int32_t r = 0; r < 8; ++r)
        for (int32_t c = 0; c < 8; ++c)
            dst[r * s + c] = Clip(residual[8 * r + c]);
}

// Takes a separate prediction stride because a loop-filtered prediction sits in a packed 8x8
// buffer while the destination sits in a plane.
template <int32_t kStride>
void AddBlock(uint8_t* dst, const uint8_t* pred, int32_t predStride, const int32_t* residual,
              int32_t stride) {
    const int32_t s = kStride ? kStride : stride;
    for (int32_t r = 0; r < 8; ++r)
        for (int32_t c = 0; c < 8; ++c)
            dst[r * s + c] = Clip(pred[r * predStride + c] + residual[8 * r + c]);
}

// Prediction and destination share one stride here, so both are indexed with the same constant;
// this fits a prediction read straight from a reference plane.
template <int32_t kStride>
void AddPredicted(uint8_t* dst, const uint8_t* pred, const int32_t* residual, int32_t stride) {
    const int32_t s = kStride ? kStride : stride;
    for (int32_t r = 0; r < 8; ++r)
        for (int32_t c = 0; c < 8; ++c)
            dst[r * s + c] = Clip(pred[r * s + c] + residual[8 * r + c]);
}

// memcpy needs rows that don't overlap, so the current and reference planes must be separate
// buffers.
void CopyBlock(uint8_t* dst, const uint8_t* pred, int32_t predStride, int32_t stride) {
    for (int32_t r = 0; r < 8; ++r)
        std::memcpy(dst + r * stride, pred + r * predStride, 8);
}

// 352 is CIF luma, 176 is QCIF luma or CIF chroma, and 88 is QCIF chroma. Every case gives the
// same samples; only the stride's being a compile-time constant differs.
void IntraSameStride(uint8_t* dst, const int32_t* residual, int32_t stride) {
    switch (stride) {
        case 352:
            IntraBlock<352>(dst, residual, stride);
            break;
        case 176:
            IntraBlock<176>(dst, residual, stride);
            break;
        case 88:
            IntraBlock<88>(dst, residual, stride);
            break;
        default:
            IntraBlock<0>(dst, residual, stride);
            break;
    }
}

// A block's prediction and residual at its plane's stride, by the constant strides.
void AddSameStride(uint8_t* dst, const uint8_t* pred, const int32_t* residual, int32_t stride) {
    switch (stride) {
        case 352:
            AddPredicted<352>(dst, pred, residual, stride);
            break;
        case 176:
            AddPredicted<176>(dst, pred, residual, stride);
            break;
        case 88:
            AddPredicted<88>(dst, pred, residual, stride);
            break;
        default:
            AddPredicted<0>(dst, pred, residual, stride);
            break;
    }
}

// Filled for all six blocks whatever the type. Without a vector the displacement is zero, so
// displaced equals same.
struct BlockPlace {
    uint8_t* dst;
    const uint8_t* same;       // the reference block at the same position
    const uint8_t* displaced;  // the reference block displaced by the (halved) vector
    int32_t stride;
};

}  // namespace

// A slot that is already filled is left as it is and reported as success. The positions pointer is
// not set here; the caller has to attach the tables before a macroblock is rebuilt.
VYStatus H261MB_Init(H261MacroBlock** slot) {
    if (*slot) return kErrNone;
    *slot = static_cast<H261MacroBlock*>(MEM_NewClear(static_cast<int32_t>(sizeof(H261MacroBlock))));
    if (const VYStatus err = H261AllocStatus(*slot)) return err;
    H261MacroBlock* m = *slot;
    for (int32_t b = 0; b < 6; ++b) {
        // 256 bytes are the 64 four-byte values of one 8x8 block.
        m->residual[b] = static_cast<int32_t*>(MEM_NewClear(256));
        if (const VYStatus err = H261AllocStatus(m->residual[b])) return err;
        m->working[b] = static_cast<int32_t*>(MEM_NewClear(256));
        if (const VYStatus err = H261AllocStatus(m->working[b])) return err;
    }
    m->quant = 8;
    m->cbp = 63;
    for (int32_t t = 0; t < kH261MTypeCount; ++t) {
        // Each flag follows from the MTYPE row. Rows 0 and 1 are intra and carry no CBP, since all
        // six blocks are coded; rows 4 and 7 carry a vector but no coefficients, so they have
        // neither CBP nor quantiser.
        m->hasMquant[t] = t == 1 || t == 3 || t == 6 || t == 9;
        m->hasCbp[t] = t == 2 || t == 3 || t == 5 || t == 6 || t == 8 || t == 9;
        m->isIntra[t] = t <= 1;
        m->hasMvd[t] = t >= 4;
        m->hasFilter[t] = t >= 7;
        m->hasTcoeff[t] = t != 4 && t != 7;
    }
    return kErrNone;
}

// An empty slot counts as success. The blocks go before the record, because their pointers are
// stored inside it.
VYStatus H261MB_Kill(H261MacroBlock** slot) {
    H261MacroBlock* m = *slot;
    if (m == nullptr) return kErrNone;
    for (int32_t b = 0; b < 6; ++b) {
        MEM_DisposeSlot(m->residual[b]);
        MEM_DisposeSlot(m->working[b]);
    }
    MEM_Dispose(m);
    if (const VYStatus err = MemError()) return err;
    *slot = nullptr;
    return kErrNone;
}

// Offsets are in samples from the plane's start, so a group offset, a macroblock offset and a
// block offset simply add up. Any width other than 352 gets the 176 layout.
VYStatus H261MB_InitTables(int32_t** slot, int32_t width) {
    if (*slot) return kErrNone;
    *slot = static_cast<int32_t*>(MEM_NewClear(99 * static_cast<int32_t>(sizeof(int32_t))));
    if (const VYStatus err = H261AllocStatus(*slot)) return err;
    const int32_t w = width == 352 ? 352 : 176;
    int32_t* t = *slot;
    for (int32_t n = 1; n <= 12; ++n) {
        t[kH261PosGOB + n] = ((n - 1) / 2) * 48 * w + ((n & 1) == 0 ? w / 2 : 0);
        t[kH261PosChromaGOB + n] = ((n - 1) / 2) * 24 * (w / 2) + ((n & 1) == 0 ? w / 4 : 0);
    }
    for (int32_t mba = 1; mba <= 33; ++mba) {
        t[kH261PosMB + mba] = ((mba - 1) / 11) * 16 * w + ((mba - 1) % 11) * 16;
        t[kH261PosChromaMB + mba] = ((mba - 1) / 11) * 8 * (w / 2) + ((mba - 1) % 11) * 8;
    }
    t[kH261PosBlock + 0] = 0;
    t[kH261PosBlock + 1] = 8;
    t[kH261PosBlock + 2] = 8 * w;
    t[kH261PosBlock + 3] = 8 * w + 8;
    return kErrNone;
}

// The slot is cleared only when the release reports no error; otherwise the caller gets the error
// and the pointer stays.
VYStatus H261MB_KillTables(int32_t** slot) {
    if (*slot == nullptr) return kErrNone;
    MEM_Dispose(*slot);
    const VYStatus err = MemError();
    if (err == kErrNone) *slot = nullptr;
    return err;
}

// Filters rows into t at four times scale, then columns, and rounds only at the end. A lone
// interior sample of 160 among zeros becomes 40, its direct neighbours 20 and its diagonal ones
// 10. Only the 8x8 block itself is read, so a block at the picture's edge needs no border.
void H261MB_LPF_121(const uint8_t* src, uint8_t* dst, int32_t srcStride) {
    int32_t t[64];
    for (int32_t r = 0; r < 8; ++r) {
        const uint8_t* p = src + r * srcStride;
        int32_t* row = t + 8 * r;
        // Edge samples are not filtered in this direction but still scaled by 4, so that they
        // match the 1-2-1 sums beside them.
        row[0] = 4 * p[0];
        for (int32_t c = 1; c < 7; ++c)
            row[c] = p[c - 1] + 2 * p[c] + p[c + 1];
        row[7] = 4 * p[7];
    }
    for (int32_t c = 0; c < 8; ++c) {
        // The top and bottom rows carry only the horizontal factor of 4, hence a shift by 2; inner
        // rows carry 16 and shift by 4. The weights sum to the divisor, so results stay within
        // 0..255 without a clamp.
        dst[c] = static_cast<uint8_t>((t[c] + 2) >> 2);
        for (int32_t r = 1; r < 7; ++r)
            dst[8 * r + c] =
                static_cast<uint8_t>((t[8 * (r - 1) + c] + 2 * t[8 * r + c] + t[8 * (r + 1) + c] + 8) >> 4);
        dst[56 + c] = static_cast<uint8_t>((t[56 + c] + 2) >> 2);
    }
}

// All position and vector checks come before the first write, so an error leaves the current
// planes untouched.
VYStatus H261MB_DumpDecodedMB(const H261InstanceGlobals* g, uint8_t* const cur[3],
                              const uint8_t* const ref[3], const uint8_t* const preFiltered[6]) {
    const H261MacroBlock* m = g->macroBlock;
    const int32_t* pos = m->positions;
    const int32_t lumaStride = g->planeWidth[0];
    const int32_t chromaStride = g->planeWidth[1];
    const int32_t lumaHeight = g->planeHeight[0];
    const bool qcif = lumaStride == 176;
    const int32_t gobIndex = g->sundry->gobIndex;
    const int32_t mbIndex = g->sundry->mbIndex;
    // The group and address must lie in the picture the tables describe.
    if (gobIndex < 0 || gobIndex >= (qcif ? 3 : 12) || mbIndex < 0 || mbIndex > 32 ||
        (!qcif && lumaStride != 352) || lumaHeight != (qcif ? 144 : 288))
        return kErrCodecBadData;
    const int32_t gn = qcif ? 2 * gobIndex + 1 : gobIndex + 1;
    const int32_t mba = mbIndex + 1;
    const int32_t lumaOrigin = pos[kH261PosGOB + gn] + pos[kH261PosMB + mba];
    const int32_t chromaOrigin = pos[kH261PosChromaGOB + gn] + pos[kH261PosChromaMB + mba];
    const int32_t mtype = m->mtype;
    // Must precede the flag lookups, which use mtype as an array index.
    if (mtype < 0 || mtype >= kH261MTypeCount) return kErrNone;  // nothing is written

    int32_t vx = 0, vy = 0, cvx = 0, cvy = 0;
    if (m->hasMvd[mtype]) {
        vx = g->motion->currentVector[0];
        vy = g->motion->currentVector[1];
        // Division, not a shift: -7 gives -3, where an arithmetic shift would give -4 and fetch
        // different chroma.
        cvx = vx / 2;  // halved toward zero
        cvy = vy / 2;
        // No border around the reference: a block displaced past an edge has nothing to read.
        const int32_t x = lumaOrigin % lumaStride, y = lumaOrigin / lumaStride;
        // A macroblock at x = 160 in a 176-wide plane with vx = 1 would end at 177 and is refused.
        if (x + vx < 0 || x + vx + 16 > lumaStride || y + vy < 0 || y + vy + 16 > lumaHeight)
            return kErrCodecBadData;
        const int32_t cx = chromaOrigin % chromaStride, cy = chromaOrigin / chromaStride;
        if (cx + cvx < 0 || cx + cvx + 8 > chromaStride || cy + cvy < 0 || cy + cvy + 8 > lumaHeight / 2)
            return kErrCodecBadData;
    }
    BlockPlace place[6];
    for (int32_t b = 0; b < 4; ++b) {
        const int32_t at = lumaOrigin + pos[kH261PosBlock + b];
        place[b] = {cur[0] + at, ref[0] + at, ref[0] + at + vx + vy * lumaStride, lumaStride};
    }
    for (int32_t b = 4; b < 6; ++b) {
        place[b] = {cur[b - 3] + chromaOrigin, ref[b - 3] + chromaOrigin,
                    ref[b - 3] + chromaOrigin + cvx + cvy * chromaStride, chromaStride};
    }

    switch (mtype) {
        case kH261Intra:
        case kH261IntraQ:
            for (int32_t b = 0; b < 6; ++b)
                IntraSameStride(place[b].dst, m->residual[b], place[b].stride);
            break;
        case kH261Inter:
        case kH261InterQ:
        case kH261InterMCC:
        case kH261InterMCCQ: {
            const bool displaced = mtype >= kH261InterMCC;
            for (int32_t b = 0; b < 6; ++b) {
                const BlockPlace& p = place[b];
                const uint8_t* pred = displaced ? p.displaced : p.same;
                // Bit 32 stands for block 0 and bit 1 for block 5. A cbp of 40 (32 + 8) adds
                // residuals to Y0 and Y2 and copies the prediction for the other four.
                if (m->cbp & (32 >> b))
                    AddSameStride(p.dst, pred, m->residual[b], p.stride);
                else
                    CopyBlock(p.dst, pred, p.stride, p.stride);
            }
            break;
        }
        case kH261InterMC:
            // Block 0 starts at the macroblock's origin, so one 16x16 copy covers all four luma
            // blocks.
            H261MB_Copy16x16(place[0].dst, place[0].displaced, lumaStride);
            CopyBlock(place[4].dst, place[4].displaced, chromaStride, chromaStride);
            CopyBlock(place[5].dst, place[5].displaced, chromaStride, chromaStride);
            break;
        default: {  // 7, 8, 9: the loop-filtered prediction
            for (int32_t b = 0; b < 6; ++b) {
                const BlockPlace& p = place[b];
                uint8_t local[64];
                const uint8_t* filtered = preFiltered ? preFiltered[b] : nullptr;
                // Either the whole array or a single entry may be null; the prediction is then
                // filtered here from the displaced reference block.
                if (filtered == nullptr) {
                    H261MB_LPF_121(p.displaced, local, p.stride);
                    filtered = local;
                }
                // The type without coefficients is tested first, so a cbp value left in the record
                // can't add a residual to it.
                if (mtype != kH261InterMCF && (m->cbp & (32 >> b)))
                    AddBlock<0>(p.dst, filtered, 8, m->residual[b], p.stride);
                else
                    CopyBlock(p.dst, filtered, 8, p.stride);
            }
            break;
        }
    }
    return kErrNone;
}

// Loads the source samples; the two forward steps below subtract in place, so the block must be
// loaded before either runs.
void H261MB_Grab8x8Char(int32_t* block, const uint8_t* src, int32_t stride) {
    for (int32_t r = 0; r < 8; ++r)
        for (int32_t c = 0; c < 8; ++c)
            block[8 * r + c] = src[r * stride + c];
}

void H261MB_ForwardDiffChar(int32_t* block, const uint8_t* pred, int32_t stride) {
    for (int32_t r = 0; r < 8; ++r)
        for (int32_t c = 0; c < 8; ++c)
            block[8 * r + c] -= pred[r * stride + c];
}

// The filtered prediction is left in the caller's 64-byte buffer. Passed on as preFiltered, it
// makes the rebuild add back exactly what was subtracted here.
void H261MB_ForwardMCF(int32_t* block, const uint8_t* refBase, int32_t stride, int32_t offset,
                       uint8_t* filtered) {
    H261MB_LPF_121(refBase + offset, filtered, stride);
    for (int32_t i = 0; i < 64; ++i)
        block[i] -= filtered[i];
}

void H261MB_Copy8x8_QCIFY(uint8_t* dst, const uint8_t* src) {
    Copy8x8<176>(dst, src, 0);
}
void H261MB_Copy8x8_CIFY(uint8_t* dst, const uint8_t* src) {
    Copy8x8<352>(dst, src, 0);
}
void H261MB_Copy8x8_QCIFUV(uint8_t* dst, const uint8_t* src) {
    Copy8x8<88>(dst, src, 0);
}
// CIF chroma is 176 wide, so this is the same copy as QCIF luma.
void H261MB_Copy8x8_CIFUV(uint8_t* dst, const uint8_t* src) {
    Copy8x8<176>(dst, src, 0);
}

// The stride is rounded down to a multiple of 8: 176 and 352 pass unchanged, but 180 would be used
// as 176, so callers need a stride divisible by 8.
void H261MB_Copy16x16(uint8_t* dst, const uint8_t* src, int32_t stride) {
    const int32_t s = stride & ~7;
    for (int32_t r = 0; r < 16; ++r)
        std::memcpy(dst + r * s, src + r * s, 16);
}
