// Variable-length decoding of a video segment: one pass (first coefficients only) and the
// three passes with overflow into the spare bits of the macroblock and then the segment.
//
// Every area is read into a 128-bit window of its own bytes, so no read leaves the area's
// 14 or 10 bytes whatever the bits say: bits past the area's end read as zeros, and a code
// longer than the bits left is never consumed.
#include <cstring>

#include "codecs/image/dv/dv_decode.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

using u128 = unsigned __int128;

constexpr int kAreaOffset[6] = {4, 18, 32, 46, 60, 70};
constexpr int kAreaBytes[6] = {14, 14, 14, 14, 10, 10};

// The unread bits of one area.
struct AreaBits {
    u128 bits;  // the area's bytes from bit 127 down; zeros past its end
    UInt8 pos;  // bits consumed from the area's start, header included
    UInt8 end;  // the area's bits: 112 or 80
    int Left() const { return end - pos; }
    UInt32 Peek32() const { return static_cast<UInt32>((bits << pos) >> 96); }
};

inline UInt64 LoadBE64(const UInt8* p) {
    UInt64 v;
    std::memcpy(&v, p, 8);
    return __builtin_bswap64(v);
}

// The area's 14 or 10 bytes from two 8-byte loads inside it: its first eight and its last
// eight, of which the bytes past the first eight are kept.
inline AreaBits LoadArea(const UInt8* area, int bytes) {
    const UInt64 head = LoadBE64(area);
    const UInt64 tail = LoadBE64(area + bytes - 8) << (8 * (16 - bytes));
    return AreaBits{static_cast<u128>(head) << 64 | tail, 12, static_cast<UInt8>(8 * bytes)};
}

struct Code {
    int amp;
    int run;
    int length;
};

inline Code DecodeCode(UInt32 w) {
    UInt16 e;
    if (w <= 0xEFFFFFFFu) {
        e = VLCLookupTable[w >> 23];
    } else if (w <= 0xFDFFFFFFu) {
        e = VLCLookupTable[480 + ((w >> 19) & 0x1FF)];
    } else {
        const int amp = static_cast<int>((w >> 17) & 0xFF);
        return Code{((w >> 16) & 1) ? -amp : amp, 0, 16};
    }
    return Code{static_cast<SInt16>(e) >> 10, (e >> 4) & 63, e & 15};
}

// One block's decoding state across the passes.
struct BlockState {
    SInt16* coef;
    const UInt8* scan;
    const UInt16* weight;
    UInt16 shifts;
    UInt8 index;      // next scan index
    bool complete;
    UInt8 leftCount;  // leftover bits: the beginning of a code that did not fit
    UInt8 lastRow;    // the last coefficient row written (the vector dequantisation stops there)
    UInt32 leftBits;  // right-aligned
};

// Writes one code at scan index + run; false when the run passes index 63 (the block ends).
template <bool kRaw>
inline bool Apply(BlockState& b, const Code& c) {
    const int n = b.index + c.run;
    if (n > 63) return false;
    const UInt8 z = b.scan[n];
    const int p = z & 63;
    if constexpr (kRaw) {
        b.coef[p] = static_cast<SInt16>(c.amp);
        if ((p >> 3) > b.lastRow) b.lastRow = static_cast<UInt8>(p >> 3);
    } else {
        const int s = (b.shifts >> (4 * (z >> 6))) & 15;
        b.coef[p] = static_cast<SInt16>((((c.amp * static_cast<int>(b.weight[p])) >> s) + 1) >> 1);
    }
    b.index = static_cast<UInt8>(n + 1);
    return true;
}

// A small queue of spare areas.
struct SpareList {
    AreaBits* e[30];
    int head = 0, tail = 0;
    bool Empty() const { return head == tail; }
    void Push(AreaBits* a) {
        if (a->Left() > 0) e[tail++] = a;
    }
};

// Pass 1: the block from its own area. The area keeps what is left.
template <bool kRaw>
void DecodeOwn(BlockState& b, AreaBits& own) {
    for (;;) {
        const UInt32 w = own.Peek32();
        const Code c = DecodeCode(w);
        const int left = own.Left();
        if (c.length > left) {
            b.leftCount = static_cast<UInt8>(left);
            b.leftBits = left ? w >> (32 - left) : 0;
            own.pos = own.end;
            return;
        }
        own.pos = static_cast<UInt8>(own.pos + c.length);
        if (!Apply<kRaw>(b, c)) {
            b.complete = true;
            return;
        }
    }
}

// Passes 2 and 3: the block's leftover bits followed by the spare areas of the list, one
// after the other. A completed block leaves the rest of the stream at the list's head.
template <bool kRaw>
void DecodeJoined(BlockState& b, SpareList& list) {
    while (!list.Empty()) {
        AreaBits* sp = list.e[list.head];
        if (b.leftCount) {
            // The one code that starts in the leftover bits and ends in this area (or, when the
            // area runs out first, leftover bits that grow by what the area had).
            const int c0 = b.leftCount;
            const int avail = c0 + sp->Left();
            const UInt32 w = (b.leftBits << (32 - c0)) | (sp->Peek32() >> c0);
            const Code c = DecodeCode(w);
            if (c.length > avail) {
                b.leftCount = static_cast<UInt8>(avail);
                b.leftBits = w >> (32 - avail);
                sp->pos = sp->end;
                ++list.head;
                continue;
            }
            // A prefix code: no whole code lies in the leftover bits, so this one uses them all.
            sp->pos = static_cast<UInt8>(sp->pos + (c.length - c0));
            b.leftCount = 0;
            b.leftBits = 0;
            if (!Apply<kRaw>(b, c)) {
                b.complete = true;
                if (sp->Left() == 0) ++list.head;
                return;
            }
        }
        // The rest straight from the area, as from the block's own.
        DecodeOwn<kRaw>(b, *sp);
        if (b.complete) {
            if (sp->Left() == 0) ++list.head;  // what is left stays at the head of the list
            return;
        }
        ++list.head;
    }
}

// ---- Vector dequantisation --------------------------------------------------------------

// The scan area of each position, per mode.
struct PositionAreas {
    UInt8 area[2][64];
};
constexpr PositionAreas BuildPositionAreas() {
    PositionAreas t{};
    constexpr UInt8 z8[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
                              41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
                              30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
    constexpr UInt8 z248[64] = {0,  32, 1,  33, 8,  40, 2,  34, 9,  41, 16, 48, 24, 56, 17, 49, 10, 42, 3,  35, 4,  36,
                                11, 43, 18, 50, 25, 57, 26, 58, 19, 51, 12, 44, 5,  37, 6,  38, 13, 45, 20, 52, 27, 59,
                                28, 60, 21, 53, 14, 46, 7,  39, 15, 47, 22, 54, 29, 61, 30, 62, 23, 55, 31, 63};
    for (int n = 0; n < 64; ++n) {
        const UInt8 a = n < 6 ? 0 : n < 21 ? 1 : n < 43 ? 2 : 3;
        t.area[0][z8[n]] = a;
        t.area[1][z248[n]] = a;
    }
    return t;
}
constexpr PositionAreas kPositionAreas = BuildPositionAreas();

// 0xFFFF lanes where a position lies in area a, per mode.
struct AreaMasks {
    alignas(16) SInt16 m[2][4][64];
};
constexpr AreaMasks BuildAreaMasks() {
    AreaMasks t{};
    for (int mode = 0; mode < 2; ++mode)
        for (int a = 0; a < 4; ++a)
            for (int p = 0; p < 64; ++p) t.m[mode][a][p] = kPositionAreas.area[mode][p] == a ? -1 : 0;
    return t;
}
alignas(16) constexpr AreaMasks kAreaMasks = BuildAreaMasks();

// Raw amplitudes at their positions (DC apart) become coefficients with 16-bit arithmetic:
// ((amplitude << (14 - s)) x weight + 0x4000) >> 15, saturated.
void VectorDequantise(SInt16* coef, int mode, UInt16 shifts, const UInt16* weight, int rows) {
    const SInt16 dc = coef[0];
    SInt16 mult[4];
    for (int a = 0; a < 4; ++a) {
        const int s = (shifts >> (4 * a)) & 15;
        mult[a] = s <= 14 ? static_cast<SInt16>(1 << (14 - s)) : 0;
    }
#if defined(__SSE2__)
    const __m128i round = _mm_set1_epi32(0x4000);
    const __m128i m0 = _mm_set1_epi16(mult[0]), m1 = _mm_set1_epi16(mult[1]);
    const __m128i m2 = _mm_set1_epi16(mult[2]), m3 = _mm_set1_epi16(mult[3]);
    for (int i = 0; i < 8 * rows; i += 8) {
        const __m128i* masks = reinterpret_cast<const __m128i*>(&kAreaMasks.m[mode][0][i]);
        const __m128i k = _mm_or_si128(
            _mm_or_si128(_mm_and_si128(_mm_load_si128(masks), m0), _mm_and_si128(_mm_load_si128(masks + 8), m1)),
            _mm_or_si128(_mm_and_si128(_mm_load_si128(masks + 16), m2), _mm_and_si128(_mm_load_si128(masks + 24), m3)));
        const __m128i x = _mm_mullo_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(coef + i)), k);
        const __m128i w = _mm_load_si128(reinterpret_cast<const __m128i*>(weight + i));
        const __m128i lo = _mm_mullo_epi16(x, w), hi = _mm_mulhi_epi16(x, w);
        const __m128i p0 = _mm_srai_epi32(_mm_add_epi32(_mm_unpacklo_epi16(lo, hi), round), 15);
        const __m128i p1 = _mm_srai_epi32(_mm_add_epi32(_mm_unpackhi_epi16(lo, hi), round), 15);
        _mm_store_si128(reinterpret_cast<__m128i*>(coef + i), _mm_packs_epi32(p0, p1));
    }
#else
    for (int p = 0; p < 8 * rows; ++p) {
        const SInt16 x = static_cast<SInt16>(coef[p] * mult[kPositionAreas.area[mode][p]]);
        int v = (x * static_cast<int>(weight[p]) + 0x4000) >> 15;
        coef[p] = static_cast<SInt16>(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
    }
#endif
    coef[0] = dc;
}

inline void ReadHeader(DCTBlockRecord& rec, BlockState& b, const UInt8* area, int qno,
                       const DctModeCacheEntry* modes) {
    const int h = area[0] << 8 | area[1];
    const int dc = static_cast<SInt16>(h) >> 7;  // top 9 bits, signed
    const int mode = (h >> 6) & 1;
    const int cls = (h >> 4) & 3;
    rec.coef[0] = static_cast<SInt16>(dc * 32);
    rec.dctMode = static_cast<UInt8>(mode);
    rec.quantizationShiftList = QuantClassToShiftList[qno][cls];
    b.coef = rec.coef;
    b.scan = modes[mode].zigZagToDirectArray;
    b.weight = modes[mode].weightArray;
    b.shifts = rec.quantizationShiftList;
    b.index = 1;
    b.complete = false;
    b.leftCount = 0;
    b.lastRow = 0;
    b.leftBits = 0;
}

template <bool kVector>
void ThreePasses(const UInt8* segment, DVDecoSegmentContext* context, DctModeCacheEntry* modes) {
    AreaBits areas[30];
    BlockState blocks[30];
    bool confined = false;
    for (int m = 0; m < 5; ++m) {
        const UInt8* mb = segment + 80 * m;
        const UInt8 staqno = mb[3];
        if (staqno & 0x90) confined = true;
        for (int a = 0; a < 6; ++a) {
            DCTBlockRecord& rec = context->block[6 * m + a];
            std::memset(rec.coef, 0, sizeof rec.coef);
            ReadHeader(rec, blocks[6 * m + a], mb + kAreaOffset[a], staqno & 15, modes);
            areas[6 * m + a] = LoadArea(mb + kAreaOffset[a], kAreaBytes[a]);
        }
    }
    // Pass 1, and the macroblocks' spare lists in area order.
    SpareList mbSpare[5];
    int incomplete = 0;
    for (int i = 0; i < 30; ++i) {
        DecodeOwn<kVector>(blocks[i], areas[i]);
        if (blocks[i].complete)
            mbSpare[i / 6].Push(&areas[i]);
        else
            ++incomplete;
    }
    if (!confined && incomplete > 0) {
        // Pass 2: each macroblock's incomplete blocks from its own spare bits.
        SpareList segmentSpare;
        for (int m = 0; m < 5; ++m) {
            SpareList& list = mbSpare[m];
            for (int a = 0; a < 6; ++a) {
                BlockState& b = blocks[6 * m + a];
                if (b.complete) continue;
                DecodeJoined<kVector>(b, list);
                if (!b.complete) break;
                --incomplete;
            }
            for (int i = list.head; i < list.tail; ++i) segmentSpare.Push(list.e[i]);
        }
        // Pass 3: the rest from the spare bits of the whole segment.
        for (int i = 0; i < 30 && incomplete > 0 && !segmentSpare.Empty(); ++i) {
            BlockState& b = blocks[i];
            if (b.complete) continue;
            DecodeJoined<kVector>(b, segmentSpare);
            if (b.complete) --incomplete;
        }
    }
    for (int i = 0; i < 30; ++i) {
        DCTBlockRecord& rec = context->block[i];
        rec.coefIndex = blocks[i].index;
        if constexpr (kVector) {
            if (blocks[i].index > 1)
                VectorDequantise(rec.coef, rec.dctMode ? 1 : 0, rec.quantizationShiftList,
                                 rec.dctMode ? sgkWeight2x4x8Array : sgkWeight8x8Array, blocks[i].lastRow + 1);
        }
    }
}

// Positions the one-pass limits can reach in either mode.
constexpr int kOnePassCleared[6] = {0, 8, 16, 32, 40, 48};

template <bool kVector>
void OnePass(const UInt8* segment, DVDecoSegmentContext* context, DctModeCacheEntry* modes) {
    for (int m = 0; m < 5; ++m) {
        const UInt8* mb = segment + 80 * m;
        const int qno = mb[3] & 15;
        for (int a = 0; a < 6; ++a) {
            DCTBlockRecord& rec = context->block[6 * m + a];
            if constexpr (kVector) {
                std::memset(rec.coef, 0, sizeof rec.coef);
            } else {
                for (int r : kOnePassCleared) std::memset(rec.coef + r, 0, 4 * sizeof(SInt16));
            }
            BlockState b;
            ReadHeader(rec, b, mb + kAreaOffset[a], qno, modes);
            AreaBits own = LoadArea(mb + kAreaOffset[a], kAreaBytes[a]);
            const int limit = modes[rec.dctMode].maxCoefficientToParse;
            for (;;) {
                const Code c = DecodeCode(own.Peek32());
                if (c.length > own.Left()) break;
                own.pos = static_cast<UInt8>(own.pos + c.length);
                if (b.index + c.run > limit) break;
                Apply<kVector>(b, c);
            }
            rec.coefIndex = b.index;
            if constexpr (kVector) {
                if (b.index > 1)
                    VectorDequantise(rec.coef, rec.dctMode, rec.quantizationShiftList, modes[rec.dctMode].weightArray,
                                     b.lastRow + 1);
            }
        }
    }
}

}  // namespace

void VLD_1_Pass(const UInt8* segment, DVDecoSegmentContext* context, DctModeCacheEntry* modes) {
    OnePass<false>(segment, context, modes);
}
void VLD_3_Passes(const UInt8* segment, DVDecoSegmentContext* context, DctModeCacheEntry* modes) {
    ThreePasses<false>(segment, context, modes);
}
void vec_VLD_1_Pass(const UInt8* segment, DVDecoSegmentContext* context, DctModeCacheEntry* modes) {
    OnePass<true>(segment, context, modes);
}
void vec_VLD_3_Passes(const UInt8* segment, DVDecoSegmentContext* context, DctModeCacheEntry* modes) {
    ThreePasses<true>(segment, context, modes);
}
