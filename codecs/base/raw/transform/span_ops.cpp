/*
 * Draws spans and chooses which procedure draws them. GetFXSpanProc looks for a specialised member
 * when both formats are equal, and otherwise sets up the general procedure with a per-pixel
 * procedure in the same params. The span procedures hand FXWalkSpan a function that receives the
 * sample position and the destination pixel, so they differ only in how a pixel is read, combined
 * and stored. The coordinate bias has to fit the sampler, so it is set together with the choice.
 */
#include "codecs/base/raw/transform/span_ops.h"

#include "codecs/base/raw/pixel_tables.h"
#include "codecs/base/raw/transform/pixel_ops.h"
#include "codecs/base/raw/transform/pixel_procs.h"
#include "codecs/base/raw/transform/span_walk.h"

namespace raw {

namespace {

using fx::Dst;
using fx::Op;
using fx::Smp;
using fx::Src;

// The weights are the top 4 fraction bits: u = 3.5 is 0x38000 and gives 8, half way. A weight
// stays 0 when the sample is not at the integer part of u or v, or has no neighbour before the
// source limit, so no pixel beyond it is blended in.
inline fx::Pos PositionOf(const QXSpanParams* p, const FXSample& s) {
    fx::Pos q{s.x, s.y, 0, 0};
    if ((s.u >> 16) == s.x && s.x + 1 < p->srcRight) q.fx = (static_cast<uint32_t>(s.u) >> 12) & 15;
    if ((s.v >> 16) == s.y && s.y + 1 < p->srcBottom) q.fy = (static_cast<uint32_t>(s.v) >> 12) & 15;
    return q;
}

// 32-bit ARGB to 32-bit ARGB: the sampler, the primitive and the store inlined per member.
template <Smp Q, Op O>
void QXSpanA32(QXSpanParams* params) {
    FXWalkSpan(params, [](QXSpanParams* p, const FXSample& s, uint8_t* dst) {
        // The key is tested on the source pixel's low 24 bits, so alpha plays no part, and a match
        // leaves the destination untouched.
        if constexpr (O == Op::kChromaKey) {
            if ((LoadBE32(s.src) & 0xFFFFFF) == p->opColor) return;
        }
        fx::Pos q{};
        if constexpr (Q != Smp::kNearest) q = PositionOf(p, s);
        fx::Put<Dst::k32, 32, O>(dst, fx::Sample<Src::k32, 32, Q>(s.src, p, q), p);
    });
}

// Nearest copy of 32-bit pixels: pairs go out with one 8-byte store at an 8-byte-aligned address; a
// first pixel 4 bytes past such an address, and a pixel left over at the end, go out alone.
void QXSpanCopyP32Q0(QXSpanParams* params) {
    uint8_t* pendingAt = nullptr;
    uint32_t pending = 0;
    // Pairing relies on the walk delivering neighbouring destination pixels from left to right.
    // Four pixels starting 4 bytes past an aligned address go out as one, a pair and one.
    FXWalkSpan(params, [&pendingAt, &pending](QXSpanParams*, const FXSample& s, uint8_t* dst) {
        const uint32_t v = LoadBE32(s.src);
        if (pendingAt != nullptr) {
            fx::StorePair32(pendingAt, pending, v);
            pendingAt = nullptr;
        } else if ((reinterpret_cast<uintptr_t>(dst) & 7) == 0) {
            pendingAt = dst;
            pending = v;
        } else {
            StoreBE32(dst, v);
        }
    });
    // The walk can end with a first half still held; without this store the last pixel would be
    // lost.
    if (pendingAt != nullptr) StoreBE32(pendingAt, pending);
}

// The same for 16-bit pixels with 4-byte stores.
void QXSpanCopyP16Q0(QXSpanParams* params) {
    uint8_t* pendingAt = nullptr;
    uint32_t pending = 0;
    // Alignment is tested modulo 4 here, since a pair of 16-bit pixels fills 4 bytes.
    FXWalkSpan(params, [&pendingAt, &pending](QXSpanParams*, const FXSample& s, uint8_t* dst) {
        const uint32_t v = LoadBE16(s.src);
        if (pendingAt != nullptr) {
            fx::StorePair16(pendingAt, pending, v);
            pendingAt = nullptr;
        } else if ((reinterpret_cast<uintptr_t>(dst) & 3) == 0) {
            pendingAt = dst;
            pending = v;
        } else {
            StoreBE16(dst, static_cast<uint16_t>(v));
        }
    });
    if (pendingAt != nullptr) StoreBE16(pendingAt, static_cast<uint16_t>(pending));
}

// The whole 16-bit pixel against the key: a pixel with bit 15 set never matches a 15-bit key.
void QXSpanChromaKeyP16Q0(QXSpanParams* params) {
    FXWalkSpan(params, [](QXSpanParams* p, const FXSample& s, uint8_t* dst) {
        const uint16_t v = LoadBE16(s.src);
        if (v != (p->opColor & 0xFFFF)) StoreBE16(dst, v);
    });
}

// The only bilinear member for 16-bit pixels; copy is the only operation it serves.
void QXSpanCopy555SQ1(QXSpanParams* params) {
    FXWalkSpan(params, [](QXSpanParams* p, const FXSample& s, uint8_t* dst) {
        const fx::Pos q = PositionOf(p, s);
        StoreBE16(dst, static_cast<uint16_t>(FEBiLerpPix555S(q.fx, q.fy, s.src, p->srcRowBytes)));
    });
}

// 8-bit members; D: the last byte, in memory order, of the conversion table entry of the source byte.
// A key is compared with the source byte, before mapping.
template <bool kKey, bool kThroughTable>
void QXSpanP8(QXSpanParams* params) {
    // The table members read convTable without a test, so they may only be chosen when it is set,
    // as GetFXSpanProc does.
    FXWalkSpan(params, [](QXSpanParams* p, const FXSample& s, uint8_t* dst) {
        const uint8_t v = s.src[0];
        if constexpr (kKey) {
            if (v == (p->opColor & 0xFF)) return;
        }
        if constexpr (kThroughTable) {
            *dst = p->convTable[4 * static_cast<size_t>(v) + 3];
        } else {
            *dst = v;
        }
    });
}

// Builds the name and the instantiation from one line, so that an entry's name and procedure stay
// side by side.
#define QXS(name, Q, O)                    \
    QXSpanEntry {                          \
#name, &QXSpanA32 < Smp::Q, Op::O> \
    }
// A null procedure sends GetFXSpanProc on to the general procedure.
constexpr QXSpanEntry kNone{nullptr, nullptr};

}  // namespace

// setPixelProc has to be set before this runs; GetFXSpanProc does so on its general path.
void QXSpan_Generic(QXSpanParams* params) {
    FXWalkSpan(params,
               [](QXSpanParams* p, const FXSample& s, uint8_t* dst) { p->setPixelProc(s.src, dst, p); });
}

// Position is meaning here: quality 1 with operation 4 reads entry 12, QXSpanOverA32Q1. Gaps have
// to stay filled with kNone, or later entries would move to another operation.
const QXSpanEntry spanOpProc32[24] = {
    QXSpanEntry{"QXSpanCopyP32Q0", &QXSpanCopyP32Q0},
    QXS(QXSpanChromaKeyA32Q0, kNearest, kChromaKey),
    QXS(QXSpanBlendA32Q0, kNearest, kBlend),
    QXS(QXSpanAccumulateA32Q0, kNearest, kAccumulate),
    QXS(QXSpanOverA32Q0, kNearest, kOver),
    QXS(QXSpanPreBlackOverA32Q0, kNearest, kPreBlackOver),
    QXS(QXSpanPreWhiteOverA32Q0, kNearest, kPreWhiteOver),
    QXS(QXSpanTintOverA32Q0, kNearest, kTintOver),
    QXS(QXSpanCopyA32Q1, kBilinear, kCopy),
    kNone,
    QXS(QXSpanBlendA32Q1, kBilinear, kBlend),
    QXS(QXSpanAccumulateA32Q1, kBilinear, kAccumulate),
    QXS(QXSpanOverA32Q1, kBilinear, kOver),
    QXS(QXSpanPreBlackOverA32Q1, kBilinear, kPreBlackOver),
    QXS(QXSpanPreWhiteOverA32Q1, kBilinear, kPreWhiteOver),
    QXS(QXSpanTintOverA32Q1, kBilinear, kTintOver),
    QXS(QXSpanCopyA32Q3, kBicubic, kCopy),
    kNone,
    QXS(QXSpanBlendA32Q3, kBicubic, kBlend),
    QXS(QXSpanAccumulateA32Q3, kBicubic, kAccumulate),
    kNone,
    kNone,
    kNone,
    kNone,
};
#undef QXS

// The last entry, bilinear chroma key, is empty and so is drawn by the general procedure.
const QXSpanEntry spanOpProc16[4] = {
    QXSpanEntry{"QXSpanCopyP16Q0", &QXSpanCopyP16Q0},
    QXSpanEntry{"QXSpanChromaKeyP16Q0", &QXSpanChromaKeyP16Q0},
    QXSpanEntry{"QXSpanCopy555SQ1", &QXSpanCopy555SQ1},
    kNone,
};

// Entries 0 and 1 store the byte itself, 2 and 3 go through the table; the odd ones test the key.
const QXSpanEntry kQXSpan8Procs[4] = {
    QXSpanEntry{"QXSpanCopyP8SQ0", &QXSpanP8<false, false>},
    QXSpanEntry{"QXSpanChromaKeyP8SQ0", &QXSpanP8<true, false>},
    QXSpanEntry{"QXSpanCopyP8DQ0", &QXSpanP8<false, true>},
    QXSpanEntry{"QXSpanChromaKeyP8DQ0", &QXSpanP8<true, true>},
};

const QXSpanEntry kQXSpanGeneric{"QXSpan_Generic", &QXSpan_Generic};

bool GetFXSpanProc(uint32_t srcFormat, uint32_t dstFormat, uint32_t opWord, FXPolygonContext* context) {
    QXSpanParams& p = context->params;
    context->spanProc = nullptr;
    if (srcFormat == dstFormat) {
        // The class is the pixel size in bytes of a format with specialised members. Equal formats
        // outside these get 0, find no procedure below and take the general path.
        const int cls = srcFormat == kFXFormat16                              ? 2
                        : srcFormat == kFXFormat32                            ? 4
                        : srcFormat == kFXFormat8 || srcFormat == kFXFormat40 ? 1
                                                                              : 0;
        uint32_t q = FXOpWordQuality(opWord);
        const uint32_t op = FXOpWordOperation(opWord);
        bool special = true;
        // The smaller classes have only copy and chroma key, so a higher operation would index
        // past its row. Bicubic falls back to bilinear.
        if (cls < 4) {
            if (op > kFXOpChromaKey) special = false;
            if (q > 1) q = 1;
        } else if (q > 2) {
            q = 2;
        }
        if (special) {
            QXSpanProc proc = nullptr;
            if (cls == 2) {
                proc = spanOpProc16[q * 2 + op].proc;
            } else if (cls == 4) {
                // The operation has to be 0 to 7 here, or the index would leave its row of eight.
                proc = spanOpProc32[q * 8 + op].proc;
            } else if (cls == 1) {
                // The 8-bit members only sample the nearest pixel; clearing q also gives them the
                // matching bias below.
                q = 0;
                const int table = p.convTable != nullptr ? 2 : 0;
                proc = kQXSpan8Procs[table + (op == kFXOpChromaKey ? 1 : 0)].proc;
            }
            if (proc != nullptr) {
                context->spanProc = proc;
                // The bias turns later truncation into rounding. Nearest adds half a pixel, so 2.6
                // becomes 3.1 and picks pixel 3; bilinear adds 0x800, half of the 0x1000 step of
                // its 4-bit weights.
                p.coordBias = q == 0 ? 0x8000 : q == 1 ? 0x800 : 0x200;
                return true;
            }
        }
    }
    // Only this path sets the dither and peg tables and the per-pixel procedure; a specialised
    // choice leaves those fields as they were.
    context->spanProc = &QXSpan_Generic;
    p.ditherTable = gDitherTable.data();
    p.pegTable = gPegTable.data();
    if (!GetFEXSetPixelProc(srcFormat, dstFormat, opWord, &p)) {
        context->spanProc = nullptr;
        return false;
    }
    return true;
}

const char* QXSpanProcName(QXSpanProc proc) {
    // Returning early keeps a null procedure from matching the empty table entries.
    if (proc == nullptr) return nullptr;
    for (const QXSpanEntry& e : spanOpProc32)
        if (e.proc == proc) return e.name;
    for (const QXSpanEntry& e : spanOpProc16)
        if (e.proc == proc) return e.name;
    for (const QXSpanEntry& e : kQXSpan8Procs)
        if (e.proc == proc) return e.name;
    return proc == kQXSpanGeneric.proc ? kQXSpanGeneric.name : nullptr;
}

}  // namespace raw
