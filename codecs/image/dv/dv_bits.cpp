// Coefficient location and bit accounting of the DV encoder: folding the coefficients into
// sign and magnitude, the per-shift maps of surviving coefficients, the exact length of a
// block's code at any class and QNO (cached per shift index), the running totals per block,
// macroblock and segment, and the last resort of dropping coefficients from the top down.
#include <algorithm>
#include <cstring>

#include "codecs/image/dv/dv_encode.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The length of the standard's joint code for (run, amplitude), sign bit excluded; 0 when
// there is none.
constexpr int JointLength(int run, int amp) {
    // A linear search is enough here, since it runs only while the constant tables are built.
    for (const DVRunAmpCode& c : kDVRunAmpCodeList)
        if (c.amp == amp && c.run == run && !(amp == 0 && run == 63)) return c.length;
    return 0;
}

// The code for `zeros` zeros (1 .. 63) alone.
constexpr int ZeroRunLength(int zeros) { return zeros <= 6 ? JointLength(zeros - 1, 0) : 13; }

// The full cost of a run and its amplitude, sign included. From 23 up the amplitude takes 16 bits
// by itself: run 10 with amplitude 23 costs 13 + 16 = 29. Smaller amplitudes use the joint code
// plus a sign bit, or else a zero run followed by the amplitude with run 0.
constexpr int CodeLength(int run, int amp) {
    if (amp >= 23) return run == 0 ? 16 : ZeroRunLength(run) + 16;
    const int joint = JointLength(run, amp);
    if (joint != 0) return joint + 1;
    return ZeroRunLength(run) + JointLength(0, amp) + 1;
}

// Indexed by amplitude and then by the zeros before it. Row 0 differs: entry r there is the length
// of r + 1 zeros alone.
struct LenTable {
    UInt8 e[24][32];
};
constexpr LenTable BuildLengths() {
    LenTable t{};
    for (int r = 0; r < 32; ++r) t.e[0][r] = static_cast<UInt8>(ZeroRunLength(r + 1));
    for (int a = 1; a < 24; ++a)
        for (int r = 0; r < 32; ++r) t.e[a][r] = static_cast<UInt8>(CodeLength(r, a));
    return t;
}
constexpr LenTable kLengths = BuildLengths();

// One word of facts for each folded magnitude, so the scalar locators need a single lookup per
// coefficient. Magnitudes end at 1023, and the last two entries stay zero.
struct AmpTable {
    UInt16 e[1026];
};
constexpr AmpTable BuildAmpInfo() {
    AmpTable t{};
    for (int m = 0; m < 1024; ++m) {
        UInt16 v = 0;
        // Bit k tells whether the magnitude survives shift k, which takes at least 2^k. A
        // magnitude of 5 sets bits 0, 1 and 2.
        for (int k = 0; k < 6; ++k)
            if (m >= (1 << k)) v |= static_cast<UInt16>(1 << k);
        if (m >= 480) v |= 1 << 6;
        if (m >= 991) v |= 1 << 7;
        // Bits 8 to 12 hold the low five bits of the amplitude at shift 0. For 5 that is 3, so the
        // whole word is 0x0307.
        v |= static_cast<UInt16>((((m + 1) >> 1) & 31) << 8);
        if (m >= 23) v |= 1 << 13;
        if (m >= 47) v |= 1 << 14;
        if (m >= 71) v |= 1 << 15;
        t.e[m] = v;
    }
    return t;
}
constexpr AmpTable kAmpInfo = BuildAmpInfo();

struct PinTable {
    UInt8 e[7][1024];
};
constexpr PinTable BuildPin() {
    PinTable t{};
    for (int m = 0; m < 1024; ++m) {
        // Shift k divides by 2^(k + 1) with rounding: 100 at shift 2 gives 104 >> 3 = 13. Pinning
        // at 23 loses nothing for lengths, since all amplitudes from 23 up cost the same.
        for (int k = 0; k < 6; ++k) t.e[k][m] = static_cast<UInt8>(std::min(23, (m + (1 << k)) >> (k + 1)));
        t.e[6][m] = static_cast<UInt8>((2 * m) & 255);
    }
    return t;
}
constexpr PinTable kPin = BuildPin();

constexpr auto PositionMask = DVPositionMask;
constexpr const UInt64 (&kAreaMask)[4] = kDVAreaMask;
constexpr UInt64 kEvenPositions = 0xAAAAAAAAAAAAAAAAull;  // bit 63 - p for even p

// Lowest area shift of each shift index, as the bit of AmpInfoLookup that tells survival.
constexpr UInt8 kLowestShift[13] = {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3, 4};

// The lowest nibble belongs to area 0. Index 3 holds 0x2110, which means shifts 0, 1, 1 and 2 for
// areas 0 to 3.
inline int Shift(int index, int area) { return (ShiftIndexToShiftList[index] >> (4 * area)) & 15; }

// Folds and looks up the positions of `examined` (bit 63 - p) of one block.
void LocateBlock(DVCompBlock* b, UInt64 examined, bool* large) {
    RunAmpBlock* rb = b->runAmp;
    UInt64 maps[6] = {};
    UInt8 summary[4] = {};
    UInt16 any = 0;
    bool big = false;
    for (int area = 0; area < 4; ++area) {
        UInt64 bits = examined & kAreaMask[area];
        while (bits) {
            // Position 0 is the top bit, so counting leading zeros visits the positions in coding
            // order.
            const int p = __builtin_clzll(bits);
            bits &= ~(UInt64{1} << (63 - p));
            const SInt32 c = b->coef[p];
            // Negative values fold to one less than their size, which matches the vector form's
            // exclusive-or. The pin on the next line keeps the index inside the lookup table.
            SInt32 m = c >= 0 ? c : -c - 1;
            if (m > 1023) m = 1023;
            // The sign moves to bit 0: 6 becomes 12 and -6 becomes 11. From here on the magnitude
            // is coef >> 1, and a second pass over the same block would corrupt it.
            b->coef[p] = static_cast<SInt16>(2 * m + (c < 0 ? 1 : 0));
            const UInt16 info = AmpInfoLookup[m];
            const int shift = 63 - p;
            for (int k = 0; k < 6; ++k) maps[k] |= static_cast<UInt64>((info >> k) & 1) << shift;
            // An OR of amplitudes, so it shows which of the low five bits occur in the area, not
            // the largest value.
            summary[area] |= static_cast<UInt8>((info >> 8) & 31);
            any |= info;
            if (info & 0x80) big = true;
        }
    }
    std::memcpy(rb->maps, maps, sizeof maps);
    std::memcpy(rb->areaSummary, summary, 4);
    rb->forceClass3 = (any & 0x40) ? 1 : 0;
    rb->classAndMode = static_cast<UInt8>(b->dctMode * 4);
    // 127 marks a length that is not yet counted; a real value can't exceed areaBits, which is 64
    // or 96. When nothing survives the lowest shift of an index, nothing survives its higher ones
    // either, so the block is known to keep all its bits.
    for (int i = 0; i < 13; ++i) rb->cache[i] = (any & (1 << kLowestShift[i])) ? 127 : rb->areaBits;
    *large = big;
}

// Clamps every examined magnitude above 990 to 990, keeping its sign bit.
void ClampBlock(DVCompBlock* b, UInt64 examined) {
    while (examined) {
        const int p = __builtin_clzll(examined);
        examined &= ~(UInt64{1} << (63 - p));
        if ((b->coef[p] >> 1) > 990) b->coef[p] = static_cast<SInt16>(2 * 990 + (b->coef[p] & 1));
    }
}

void Prefetch(DVCompSegmentContext* ctx, int i) {
    // The list is optional and runs in step with the block chain.
    if (ctx->prefetchList == nullptr) return;
    const DVPrefetchEntry& e = ctx->prefetchList[i];
    const UInt8* a = static_cast<const UInt8*>(e.address);
    for (int l = 0; l < 4; ++l) __builtin_prefetch(a + l * e.stride);
}

#if defined(__SSE2__)
// Reverses the eight lanes: each half is turned round, then the halves are swapped. The maps put
// the first position in the highest bit, while movemask puts lane 0 in the lowest.
inline __m128i Reverse8(__m128i v) {
    v = _mm_shufflelo_epi16(v, 0x1B);
    v = _mm_shufflehi_epi16(v, 0x1B);
    return _mm_shuffle_epi32(v, 0x4E);
}

// Lanes of the positions of group g (8g .. 8g + 7) set in a map-ordered mask (bit 63 - p).
inline __m128i LaneMask(UInt64 mask, int g) {
    const UInt32 bits = static_cast<UInt32>(mask >> (56 - 8 * g)) & 0xFF;  // bit 7 - i: position 8g + i
    // _mm_set_epi16 takes lane 7 first, so lane 0 gets 128 and matches bit 7, the group's first
    // position.
    const __m128i select = _mm_set_epi16(1, 2, 4, 8, 16, 32, 64, 128);
    const __m128i b = _mm_set1_epi16(static_cast<SInt16>(bits));
    return _mm_cmpeq_epi16(_mm_and_si128(b, select), select);
}

struct AreaLanes {
    __m128i e[4][8];
};
AreaLanes BuildAreaLanes() {
    AreaLanes a;
    for (int area = 0; area < 4; ++area)
        for (int g = 0; g < 8; ++g) a.e[area][g] = LaneMask(kAreaMask[area], g);
    return a;
}

// The vector locator of one block: folds every AC coefficient with its magnitude clamped to 990
// (the DC is kept), then takes the maps, the summaries and the flags of the examined positions
// eight at a time.
void LocateBlockVector(DVCompBlock* b, UInt64 examined) {
    // Built on the first call and only read afterwards.
    static const AreaLanes areas = BuildAreaLanes();
    RunAmpBlock* rb = b->runAmp;
    // Saved because the loop folds all 64 positions, the DC included.
    const SInt16 dc = b->coef[0];
    const __m128i limit = _mm_set1_epi16(990), one = _mm_set1_epi16(1), low5 = _mm_set1_epi16(31);
    __m128i m[8];
    __m128i summary[4] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
    __m128i big = _mm_setzero_si128();
    for (int g = 0; g < 8; ++g) {
        __m128i* at = reinterpret_cast<__m128i*>(b->coef + 8 * g);
        // An aligned load, so coef must lie on a 16-byte boundary.
        const __m128i c = _mm_load_si128(at);
        const __m128i sign = _mm_srai_epi16(c, 15);
        // The exclusive-or with the sign gives -c - 1 for negative values, the same fold as in
        // LocateBlock. Clamping here means no later ClampBlock pass is needed.
        m[g] = _mm_min_epi16(_mm_xor_si128(c, sign), limit);
        _mm_store_si128(at, _mm_add_epi16(_mm_slli_epi16(m[g], 1), _mm_and_si128(sign, one)));
        const __m128i lanes = LaneMask(examined, g);
        // Positions outside the examined set become zero and so pass no threshold below.
        const __m128i used = _mm_and_si128(m[g], lanes);
        const __m128i step1 = _mm_and_si128(_mm_srli_epi16(_mm_add_epi16(used, one), 1), low5);
        for (int area = 0; area < 4; ++area)
            summary[area] = _mm_or_si128(summary[area], _mm_and_si128(step1, areas.e[area][g]));
        big = _mm_or_si128(big, _mm_cmpgt_epi16(used, _mm_set1_epi16(479)));
        m[g] = Reverse8(used);
    }
    b->coef[0] = dc;
    for (int k = 0; k < 6; ++k) {
        const __m128i threshold = _mm_set1_epi16(static_cast<SInt16>((1 << k) - 1));
        UInt64 map = 0;
        for (int g = 0; g < 8; g += 2) {
            // After the reversal the later group goes in the low half, so bit 15 of the movemask
            // is position 8g. The shift then puts g = 0 at bits 63 to 48 and g = 6 at bits 15 to
            // 0.
            const __m128i pair = _mm_packs_epi16(_mm_cmpgt_epi16(m[g + 1], threshold), _mm_cmpgt_epi16(m[g], threshold));
            map |= static_cast<UInt64>(static_cast<UInt32>(_mm_movemask_epi8(pair))) << (48 - 8 * g);
        }
        rb->maps[k] = map & examined;
    }
    for (int area = 0; area < 4; ++area) {
        __m128i v = summary[area];
        // Folds the eight lanes into one by OR: first the 64-bit halves, then neighbouring 32-bit
        // parts, then the last two 16-bit lanes.
        v = _mm_or_si128(v, _mm_shuffle_epi32(v, 0x4E));
        v = _mm_or_si128(v, _mm_shuffle_epi32(v, 0xB1));
        v = _mm_or_si128(v, _mm_srli_epi32(v, 16));
        rb->areaSummary[area] = static_cast<UInt8>(_mm_cvtsi128_si32(v) & 31);
    }
    rb->forceClass3 = _mm_movemask_epi8(big) != 0 ? 1 : 0;
    rb->classAndMode = static_cast<UInt8>(b->dctMode * 4);
    UInt16 any = 0;
    // Five maps are enough, because no entry of kLowestShift is above 4.
    for (int k = 0; k < 5; ++k)
        if (rb->maps[k]) any |= static_cast<UInt16>(1 << k);
    for (int i = 0; i < 13; ++i) rb->cache[i] = (any & (1 << kLowestShift[i])) ? 127 : rb->areaBits;
}
#endif

template <bool vector>
void Locate(DVCompSegmentContext* ctx, int lastPosition) {
    // Starts at 1, since the DC is not part of the run and amplitude code.
    UInt64 examined = PositionMask(1, lastPosition);
    if (ctx->codingMode == 2) examined &= kEvenPositions;
    bool large[30];
    DVCompBlock* chain[30];
    DVCompBlock* b = &ctx->block[0];
    const int n = ctx->dctCountAll;
    // Follows nextDCT instead of the array order, so the chain must link dctCountAll blocks, at
    // most 30.
    for (int i = 0; i < n; ++i, b = b->nextDCT) {
        Prefetch(ctx, i);
        chain[i] = b;
#if defined(__SSE2__)
        if constexpr (vector) {
            LocateBlockVector(b, examined);
            large[i] = false;
            continue;
        }
#endif
        LocateBlock(b, examined, &large[i]);
    }
    // The scalar form clamps only after all blocks are located, and only in blocks that were
    // flagged. The vector form never raises the flag.
    for (int i = 0; i < n; ++i)
        if (large[i]) ClampBlock(chain[i], examined);
}

}  // namespace

const UInt8 (&VLCodeLen)[24][32] = kLengths.e;
const UInt16 (&AmpInfoLookup)[1026] = kAmpInfo.e;
const UInt8 (&ShiftedAmpPin23)[7][1024] = kPin.e;

// One shift per area in a nibble, never falling towards the higher areas. kLowestShift repeats the
// lowest nibble of each entry, so the two tables must change together.
const UInt16 ShiftIndexToShiftList[13] = {0x0000, 0x1000, 0x1100, 0x2110, 0x1111, 0x2111, 0x2211,
                                          0x3221, 0x3322, 0x4332, 0x4433, 0x5443, 0x5544};

void InitRunAmpVidSegStruct(DVCompSegmentContext* ctx, RunAmpVidSeg* ra, UInt8 systemFlags, UInt8 codingMode,
                            UInt8 areaLevel) {
    ctx->codingMode = codingMode;
    ctx->areaLevel = areaLevel;
    // Coding mode 2 uses a second set of starting states, eight entries further on.
    ctx->initialFitState = ctx->fitState = InitialClassYC_QNO[(codingMode == 2 ? 8 : 0) + (areaLevel & 7)];
    const bool vector = (systemFlags & kDVVector) != 0;
    // Only levels 3 and 2 have vector locators; the shorter ranges use the scalar form even when
    // vectors are available.
    switch (areaLevel) {
        case 3: ra->locator = vector ? vec_LocateNonzeroAmpsMaxAreas3 : LocateNonzeroAmpsMaxAreas3; break;
        case 2: ra->locator = vector ? vec_LocateNonzeroAmpsMaxAreas2 : LocateNonzeroAmpsMaxAreas2; break;
        case 1: ra->locator = LocateNonzeroAmpsMaxAreas1; break;
        default: ra->locator = LocateNonzeroAmpsMaxAreas0; break;
    }
    ctx->runAmp = ra;
    const bool fifty = (systemFlags & kDV50Mbps) != 0;
    for (int k = 0; k < 5; ++k) {
        RunAmpMB& mb = ra->mb[k];
        // Four blocks of 96 bits and two of 64 make 512, and five macroblocks make the 2560 of the
        // segment. Later updates only add differences, so these sums must agree at the start.
        mb.mbBits = 512;
        mb.qno = 0;
        for (int j = 0; j < 6; ++j) {
            RunAmpBlock& rb = mb.block[j];
            DVCompBlock& b = ctx->block[6 * k + j];
            // Links each block and its accounting both ways. The locators reach the maps through
            // b.runAmp, and CountBits reaches the coefficients through rb.dct, so this setup has
            // to come first.
            rb.dct = &b;
            b.runAmp = &rb;
            rb.forceClass3 = 0;
            rb.areaBits = j >= 4 ? 64 : 96;
            rb.shiftIndex = 0;
            std::memset(rb.areaSummary, 0, 4);
            rb.currentBits = rb.areaBits;
            for (SInt16& c : rb.cache) c = rb.areaBits;
            std::memset(rb.maps, 0, sizeof rb.maps);
            rb.classAndMode = (fifty && (j == 1 || j == 3)) ? 8 : 0;
        }
    }
    // No block is dirty, because empty maps use no bits and the totals already say so.
    ra->dirtyMask = 0;
    ra->segBits = 2560;
}

// The last positions 63, 42, 20 and 5 are the ends of areas 3, 2, 1 and 0, so each level examines
// whole areas.
void LocateNonzeroAmpsMaxAreas3(DVCompSegmentContext* ctx) { Locate<false>(ctx, 63); }
void LocateNonzeroAmpsMaxAreas2(DVCompSegmentContext* ctx) { Locate<false>(ctx, 42); }
void LocateNonzeroAmpsMaxAreas1(DVCompSegmentContext* ctx) { Locate<false>(ctx, 20); }
void LocateNonzeroAmpsMaxAreas0(DVCompSegmentContext* ctx) { Locate<false>(ctx, 5); }
void vec_LocateNonzeroAmpsMaxAreas3(DVCompSegmentContext* ctx) { Locate<true>(ctx, 63); }
void vec_LocateNonzeroAmpsMaxAreas2(DVCompSegmentContext* ctx) { Locate<true>(ctx, 42); }

void LocateNonzeroAmps_5ACs(DVCompSegmentContext* ctx) {
    RunAmpVidSeg* ra = ctx->runAmp;
    // Puts all totals back to the empty state and marks every block dirty, so the next
    // UpdateBitsAvailable counts them all afresh. Resetting only one level would upset the
    // differences it adds.
    ra->segBits = 2560;
    ra->dirtyMask = kDVAllBlocksDirty;
    for (RunAmpMB& mb : ra->mb) {
        mb.qno = 15;
        mb.mbBits = 512;
        for (int j = 0; j < 6; ++j) mb.block[j].currentBits = j >= 4 ? 64 : 96;
    }
    // Only these five positions are folded; the other coefficients keep their plain signed form,
    // and the cleared maps keep them from being counted.
    constexpr int kPositions[5] = {2, 4, 6, 8, 10};
    const bool twentyFive = ctx->dctCountAll == 30;
    DVCompBlock* b = &ctx->block[0];
    for (int i = 0; i < ctx->dctCountAll; ++i, b = b->nextDCT) {
        Prefetch(ctx, i);
        RunAmpBlock* rb = b->runAmp;
        std::memset(rb->maps, 0, sizeof rb->maps);
        UInt16 any = 0, all = 0xFFFF;
        for (int p : kPositions) {
            const SInt32 c = b->coef[p];
            SInt32 m = c >= 0 ? c : -c - 1;
            if (m > 1023) m = 1023;
            // Looked up before the clamp to 990, so the flags describe the unclamped magnitude.
            const UInt16 info = AmpInfoLookup[m];
            // Only maps 0 and 1 are filled, which is what shift indexes 0 and 4 need, as their
            // areas all share shift 0 or shift 1. Only those two cache entries are refreshed
            // below.
            for (int k = 0; k < 2; ++k)
                if (info & (1 << k)) rb->maps[k] |= UInt64{1} << (63 - p);
            any |= info;
            all &= info;
            if (m > 990) m = 990;
            b->coef[p] = static_cast<SInt16>(2 * m + (c < 0 ? 1 : 0));
        }
        rb->forceClass3 = (any & 0x40) ? 1 : 0;
        // Class 3 is also chosen with 30 blocks when all five magnitudes are 32 or more, which is
        // what the AND over bit 5 shows.
        const bool coarse = rb->forceClass3 || (twentyFive && (all & 0x20));
        rb->classAndMode = static_cast<UInt8>(b->dctMode * 4 + (coarse ? 3 : 0));
        const SInt16 v = (any & 1) ? 127 : rb->areaBits;
        rb->cache[0] = v;
        rb->cache[4] = v;
    }
}

namespace {

// The block's current-bits value at shift index i, from the cache or counted.
SInt16 CountBits(RunAmpBlock* rb, int i) {
    // Stored even when the length comes from the cache, because TruncateExcessCoefficients picks
    // the maps by it.
    rb->shiftIndex = static_cast<UInt8>(i);
    if (rb->cache[i] != 127) return rb->cache[i];
    const DVCompBlock* b = rb->dct;
    // Starting at the DC's position makes the first run count from position 1. The value carries
    // over from area to area, so a run may cross an area boundary.
    int used = 0, previous = 0;
    for (int area = 0; area < 4; ++area) {
        const int k = Shift(i, area);
        UInt64 bits = rb->maps[k] & kAreaMask[area];
        while (bits) {
            const int p = __builtin_clzll(bits);
            bits &= ~(UInt64{1} << (63 - p));
            // Survivors at positions 1 and 4 give runs of 0 and 2.
            const int run = p - previous - 1;
            previous = p;
            // Runs above 31 use the last column. Zero runs longer than six all take 13 bits, so
            // the length stays the same.
            used += VLCodeLen[ShiftedAmpPin23[k][b->coef[p] >> 1]][run < 31 ? run : 31];
        }
    }
    // Goes negative when the block needs more than its own area; the macroblock and segment totals
    // then show whether others have room.
    const SInt16 result = static_cast<SInt16>(rb->areaBits - used);
    rb->cache[i] = result;
    return result;
}

inline int IndexOf(const RunAmpBlock& rb, const RunAmpMB& mb) {
    // The class is in the low two bits and the QNO in four; the mode bits above the class play no
    // part.
    return ClassQuantToShiftIndex[rb.classAndMode & 3][mb.qno & 15];
}

}  // namespace

int UpdateBitsAvailable(DVCompSegmentContext* ctx) {
    RunAmpVidSeg* ra = ctx->runAmp;
    const UInt32 mask = ra->dirtyMask;
    for (int k = 0; k < 5; ++k) {
        // Six bits per macroblock, bit 6k + j for block j of macroblock k.
        const UInt32 bits = (mask >> (6 * k)) & 63;
        if (bits == 0) continue;
        RunAmpMB& mb = ra->mb[k];
        int delta = 0;
        for (int j = 0; j < 6; ++j) {
            if (!(bits & (1u << j))) continue;
            RunAmpBlock& rb = mb.block[j];
            const SInt16 now = CountBits(&rb, IndexOf(rb, mb));
            // A block going from 96 to 70 free bits takes 26 from its macroblock and from the
            // segment. Adding differences keeps both totals right without visiting the unmarked
            // blocks.
            delta += now - rb.currentBits;
            rb.currentBits = now;
        }
        mb.mbBits = static_cast<SInt16>(mb.mbBits + delta);
        ra->segBits = static_cast<SInt16>(ra->segBits + delta);
    }
    ra->dirtyMask = 0;
    return ra->segBits;
}

// The same update for a single block. It leaves dirtyMask alone; a bit still set there only causes
// a recount from the cache with a difference of 0.
int UpdateBitsAvailableDCT(RunAmpVidSeg* ra, RunAmpMB* mb, RunAmpBlock* rb) {
    const SInt16 now = CountBits(rb, IndexOf(*rb, *mb));
    const int delta = now - rb->currentBits;
    rb->currentBits = now;
    mb->mbBits = static_cast<SInt16>(mb->mbBits + delta);
    ra->segBits = static_cast<SInt16>(ra->segBits + delta);
    return ra->segBits;
}

int TruncateExcessCoefficients(DVCompSegmentContext* ctx) {
    RunAmpVidSeg* ra = ctx->runAmp;
    if (ra->segBits >= 0) return ra->segBits;
    UInt64 coded[30];
    UInt64 all = 0;
    for (int k = 0; k < 5; ++k)
        for (int j = 0; j < 6; ++j) {
            const RunAmpBlock& rb = ra->mb[k].block[j];
            // The DC bit is always set, so every coefficient has a position below it to measure
            // its run from.
            UInt64 map = UInt64{1} << 63;
            // Uses the shift index of the last count, so the totals must be up to date before this
            // runs.
            for (int area = 0; area < 4; ++area) map |= rb.maps[Shift(rb.shiftIndex, area)] & kAreaMask[area];
            coded[6 * k + j] = map;
            all |= map;
        }
    // Drops the highest positions first, over all blocks, before going one lower. Position 0 is
    // never dropped.
    for (int p = 63; p >= 1; --p) {
        const UInt64 bit = UInt64{1} << (63 - p);
        if (!(all & bit)) continue;
        const int area = p < 6 ? 0 : p < 21 ? 1 : p < 43 ? 2 : 3;
        for (int k = 0; k < 5; ++k)
            for (int j = 0; j < 6; ++j) {
                UInt64& map = coded[6 * k + j];
                if (!(map & bit)) continue;
                RunAmpMB& mb = ra->mb[k];
                RunAmpBlock& rb = mb.block[j];
                const int shift = Shift(rb.shiftIndex, area);
                // p is at least 1, so the shift is at most 63 and stays defined.
                const UInt64 below = map & (~UInt64{0} << (64 - p));  // positions under p (the DC at least)
                // The lowest set bit is the highest surviving position under p.
                const int lower = 63 - __builtin_ctzll(below);
                const int run = p - lower - 1;
                // The coefficient is the last one left in its block, so no later run changes and
                // the gain is exactly its own code length.
                const int gain = VLCodeLen[ShiftedAmpPin23[shift][rb.dct->coef[p] >> 1]][run < 31 ? run : 31];
                rb.maps[shift] &= ~bit;
                map &= ~bit;
                rb.currentBits = static_cast<SInt16>(rb.currentBits + gain);
                mb.mbBits = static_cast<SInt16>(mb.mbBits + gain);
                ra->segBits = static_cast<SInt16>(ra->segBits + gain);
                // Stops at the first drop that makes the segment fit, so later blocks may keep a
                // coefficient at the same position.
                if (ra->segBits >= 0) return ra->segBits;
            }
    }
    return ra->segBits;
}
