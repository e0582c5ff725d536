#include "codecs/h264/bitstream/cavlc_residual.h"

#include <bit>
#include <cstring>

#include "codecs/h264/bitstream/cavlc_tables.h"

namespace h264 {

// ---- The packed decoding tables, built from the code tables at compile time ---------------------

namespace {

// A prefix code read with one count of leading zeros and one lookup: the count (bounded
// at 16 by forcing bit 15 of the 32-bit window) selects a group, the bits after the first
// one select an entry of it (the window after the one shifted right by the group's shift,
// 32 for a group of one entry). An entry of 0 is no code.
//
// coeff_token values: bits 0-1 TrailingOnes, 2-6 TotalCoeff, bit 7 set when TrailingOnes < 3
// (the first other level gets +2), bit 8 the initial suffixLength, bits 9-15 the code
// length. total_zeros values: bits 0-3 the value, bits 4-7 the code length.
struct CavlcLzTable {
    static constexpr int kGroups = 17;
    static constexpr int kPool = 128;
    uint16_t offset[kGroups];
    uint8_t shift[kGroups];
    uint16_t values[kPool];
};

struct Code {
    unsigned length;
    uint32_t code;
    uint16_t value;
};

struct CodeList {
    Code codes[80];
    int count = 0;
    constexpr void Add(unsigned length, uint32_t code, uint16_t value) {
        if (length > 0) codes[count++] = Code{length, code, value};
    }
};

constexpr CavlcLzTable BuildLzTable(const CodeList& list) {
    CavlcLzTable t{};
    for (uint8_t& s : t.shift)
        s = 32;
    int maxSuffix[CavlcLzTable::kGroups] = {};
    bool used[CavlcLzTable::kGroups] = {};
    for (int i = 0; i < list.count; ++i) {
        const Code& c = list.codes[i];
        if (c.code == 0) {
            // An all-zero code: every window of at least that many zeros.
            for (unsigned g = c.length; g < CavlcLzTable::kGroups; ++g)
                used[g] = true;
        } else {
            const unsigned z = c.length - static_cast<unsigned>(std::bit_width(c.code));
            const int suffix = static_cast<int>(c.length - z - 1);
            if (!used[z] || suffix > maxSuffix[z]) maxSuffix[z] = suffix;
            used[z] = true;
        }
    }
    int next = 1;  // values[0] stays 0: the entry of a count no code has
    for (int g = 0; g < CavlcLzTable::kGroups; ++g) {
        if (!used[g]) continue;
        t.offset[g] = static_cast<uint16_t>(next);
        t.shift[g] = static_cast<uint8_t>(32 - maxSuffix[g]);
        next += 1 << maxSuffix[g];
    }
    if (next > CavlcLzTable::kPool) throw "code table pool too small";
    for (int i = 0; i < list.count; ++i) {
        const Code& c = list.codes[i];
        if (c.code == 0) {
            for (unsigned g = c.length; g < CavlcLzTable::kGroups; ++g)
                t.values[t.offset[g]] = c.value;
            continue;
        }
        const unsigned z = c.length - static_cast<unsigned>(std::bit_width(c.code));
        const int suffix = static_cast<int>(c.length - z - 1);
        const int spare = maxSuffix[z] - suffix;
        const uint32_t s = c.code & ((1u << suffix) - 1);
        for (uint32_t k = 0; k < (1u << spare); ++k)
            t.values[t.offset[z] + ((s << spare) | k)] = c.value;
    }
    return t;
}

constexpr uint16_t PackToken(unsigned length, unsigned totalCoeff, unsigned trailingOnes) {
    const unsigned plus2 = trailingOnes < 3 ? 1 : 0;
    const unsigned suffix = totalCoeff > 10 && trailingOnes < 3 ? 1 : 0;
    return static_cast<uint16_t>(trailingOnes | totalCoeff << 2 | plus2 << 7 | suffix << 8 | length << 9);
}

constexpr CavlcLzTable CoeffTokenTable(int table) {
    CodeList list;
    for (unsigned t1 = 0; t1 < 4; ++t1) {
        for (unsigned tc = 0; tc <= 16; ++tc) {
            const unsigned len = TotalCoeffTrailingOnesTableLength[table][t1][tc];
            list.Add(len, TotalCoeffTrailingOnesTableValue[table][t1][tc], PackToken(len, tc, t1));
        }
    }
    return BuildLzTable(list);
}

constexpr CavlcLzTable ChromaDCTokenTable() {
    CodeList list;
    for (unsigned t1 = 0; t1 < 4; ++t1) {
        for (unsigned tc = 0; tc <= 4; ++tc) {
            const unsigned len = TotalCoeffTrailingOnesTableChromaLength[t1][tc];
            list.Add(len, TotalCoeffTrailingOnesTableChromaValue[t1][tc], PackToken(len, tc, t1));
        }
    }
    return BuildLzTable(list);
}

constexpr uint16_t PackSmall(unsigned length, unsigned value) {
    return static_cast<uint16_t>(value | length << 4);
}

constexpr CavlcLzTable RowTable(const uint16_t* lengths, const uint16_t* values, int count) {
    CodeList list;
    for (int v = 0; v < count; ++v)
        list.Add(lengths[v], values[v], PackSmall(lengths[v], static_cast<unsigned>(v)));
    return BuildLzTable(list);
}

constexpr CavlcLzTable FixedLengthTokenTable() {
    // nC 8 and up: TotalCoeff - 1 in four bits and TrailingOnes in two; "000011" is
    // TotalCoeff 0, and codes of more trailing ones than coefficients are none.
    CodeList list;
    list.Add(6, 3, PackToken(6, 0, 0));
    for (unsigned tc = 1; tc <= 16; ++tc)
        for (unsigned t1 = 0; t1 <= (tc < 3 ? tc : 3); ++t1)
            list.Add(6, (tc - 1) << 2 | t1, PackToken(6, tc, t1));
    return BuildLzTable(list);
}

constexpr CavlcLzTable kCoeffToken[4] = {CoeffTokenTable(0), CoeffTokenTable(1), CoeffTokenTable(2),
                                         FixedLengthTokenTable()};
constexpr CavlcLzTable kChromaDCToken = ChromaDCTokenTable();

#define H264_TZ(tc) RowTable(TotalZerosTableLength[tc - 1], TotalZerosTableValue[tc - 1], 16)
constexpr CavlcLzTable kTotalZeros[15] = {H264_TZ(1),  H264_TZ(2),  H264_TZ(3),  H264_TZ(4),  H264_TZ(5),
                                          H264_TZ(6),  H264_TZ(7),  H264_TZ(8),  H264_TZ(9),  H264_TZ(10),
                                          H264_TZ(11), H264_TZ(12), H264_TZ(13), H264_TZ(14), H264_TZ(15)};
#undef H264_TZ

// total_zeros of chroma DC blocks, whose codes are at most 3 bits long: (length << 4) |
// total_zeros by TotalCoeff - 1 and the window's top 3 bits.
struct ChromaDCTotalZeros {
    uint8_t v[3][8];
};
constexpr ChromaDCTotalZeros MakeChromaDCTotalZeros() {
    ChromaDCTotalZeros t{};
    for (int row = 0; row < 3; ++row) {
        for (int tz = 0; tz < 4; ++tz) {
            const unsigned len = TotalZerosChromaDCTableLength[row][tz];
            if (len == 0) continue;
            const unsigned code = TotalZerosChromaDCTableValue[row][tz];
            for (unsigned k = 0; k < (1u << (3 - len)); ++k)
                t.v[row][(code << (3 - len)) | k] = static_cast<uint8_t>(len << 4 | static_cast<unsigned>(tz));
        }
    }
    return t;
}
constexpr ChromaDCTotalZeros kChromaDCTotalZeros = MakeChromaDCTotalZeros();

// run_before by zerosLeft (0-14) and the window's top 3 bits: (length << 4) | run. Row 0
// (no zeros left) reads nothing and gives run 0; rows 1-6 are complete codes of at most 3
// bits; from zerosLeft 7 on the codes of runs 0-6 are 3 bits long, and the longer ones
// (the window's top 3 bits zero) are kLongRun.
constexpr uint8_t kLongRun = 0xFF;
struct RunBeforeTable {
    uint8_t v[15][8];
};
constexpr RunBeforeTable MakeRunBeforeTable() {
    RunBeforeTable t{};
    for (int zerosLeft = 1; zerosLeft <= 14; ++zerosLeft) {
        const int row = zerosLeft < 7 ? zerosLeft - 1 : 6;
        for (int run = 0; run <= (zerosLeft < 7 ? zerosLeft : 6); ++run) {
            const unsigned len = RunBeforeTableLength[row][run];
            const unsigned code = RunBeforeTableValue[row][run];
            for (unsigned k = 0; k < (1u << (3 - len)); ++k)
                t.v[zerosLeft][(code << (3 - len)) | k] =
                    static_cast<uint8_t>(len << 4 | static_cast<unsigned>(run));
        }
        if (zerosLeft >= 7) t.v[zerosLeft][0] = kLongRun;
    }
    return t;
}
constexpr RunBeforeTable kRunBefore = MakeRunBeforeTable();
constexpr bool EveryEntrySet(const RunBeforeTable& t) {
    for (int zerosLeft = 1; zerosLeft <= 14; ++zerosLeft)
        for (uint8_t e : t.v[zerosLeft])
            if (e == 0) return false;
    return true;
}
static_assert(EveryEntrySet(kRunBefore));

// By suffixLength 1-6, the largest magnitude that keeps it: 3, 6, 12, 24, 48; 6 is the last.
constexpr uint16_t kSuffixLengthThreshold[7] = {0, 3, 6, 12, 24, 48, 65535};

}  // namespace

// ---- One block --------------------------------------------------------------------------

namespace {

// Blocks are read at a bit position of their own (CavlcBits), the stream's reader moved once
// at the end. A block that begins within its span of the end of the bytes is read from a copy
// of their tail padded with zeros (which is how bytes past the end read).
using BlockBits = CavlcBits;

// The bytes a block may take from its first byte on (the token, 16 levels of at most 46
// bits, total_zeros and 15 runs: under 128), with the 8 a window loads.
constexpr int64_t kBlockSpan = 128 + 8;

// The 32 bits from bit pos of base on.
inline uint32_t Window(const uint8_t* base, uint32_t pos) {
    return static_cast<uint32_t>((LoadBE64(base + (pos >> 3)) << (pos & 7)) >> 32);
}

inline uint32_t Lookup(const CavlcLzTable& t, uint32_t window) {
    const unsigned lz = static_cast<unsigned>(std::countl_zero(window | 0x8000u));
    const uint64_t rest = window << (lz + 1);
    return t.values[t.offset[lz] + static_cast<uint32_t>(rest >> t.shift[lz])];
}

// A level code and the bits it took.
struct LevelCode {
    int32_t code;  // -1: a level_prefix above 24
    uint32_t length;
};

// level_prefix 14 and up (the escapes), window the 32 bits from the prefix on. This and the
// long runs below are inline in the block reader, though rare: with no call left in it the
// reader sets up no stack frame (its levels lie below the stack pointer) and its values stay
// in registers without being kept across a call.
[[gnu::always_inline]] inline LevelCode EscapedLevelCode(const uint8_t* base, uint32_t pos, uint32_t window,
                                                         unsigned prefix, unsigned suffixLength) {
    if (prefix > 24) return {-1, 0};
    if (prefix == 14) {
        const unsigned size = suffixLength == 0 ? 4 : suffixLength;
        return {static_cast<int32_t>((14u << suffixLength) + ((window << 15) >> (32 - size))), 15 + size};
    }
    const unsigned size = prefix - 3;
    int32_t code =
        static_cast<int32_t>((15u << suffixLength) + (Window(base, pos + prefix + 1) >> (32 - size)));
    if (suffixLength == 0) code += 15;
    if (prefix >= 16) code += (1 << (prefix - 3)) - 4096;
    return {code, prefix + 1 + size};
}

// run_before from zerosLeft 7 on, 4 to 11 bits: "0001" is run 7, each further zero one
// more; 0 when there is no code.
[[gnu::always_inline]] inline uint32_t LongRun(uint32_t window) {
    const unsigned lz = static_cast<unsigned>(std::countl_zero(window | 1u));
    if (lz > 10) return 0;
    return (lz + 1) << 4 | (lz + 4);
}

// residual_block_cavlc() at b's position: TotalCoeff or kInvalidResidualBlock, the levels
// written 1 << strideShift entries apart (4: a 4x4 block of an 8x8 block in place, its
// coefficients interleaved with the other three). ChromaDC: the 4:2:0 chroma DC block (table
// 0 only, maxNumCoeff 4). The position moves on only when the block is read.
template <bool ChromaDC>
int ReadBlock(BlockBits* b, int tableNumber, int16_t* out, unsigned maxNumCoeff, unsigned strideShift);

// A block within its span of the end: read from a padded copy of the bytes left.
[[gnu::cold]] [[gnu::noinline]] int ReadBlockNearEnd(BlockBits* b, bool chromaDC, int tableNumber, int16_t* out,
                                                     unsigned maxNumCoeff, unsigned strideShift) {
    uint8_t pad[kBlockSpan];
    const int64_t at = b->pos >> 3;
    const int64_t left = b->length - at;  // bytes from the block's first on
    const int64_t copied = left < 0 ? 0 : left > kBlockSpan ? kBlockSpan : left;
    if (copied > 0) std::memcpy(pad, b->base + at, static_cast<size_t>(copied));
    std::memset(pad + copied, 0, static_cast<size_t>(kBlockSpan - copied));
    BlockBits p{pad, b->pos & 7, kBlockSpan};
    const int n = chromaDC ? ReadBlock<true>(&p, tableNumber, out, 4, 0)
                           : ReadBlock<false>(&p, tableNumber, out, maxNumCoeff, strideShift);
    b->pos += p.pos - (b->pos & 7);
    return n;
}

// A block that begins within its span of the end is read from a padded copy (ReadBlockNearEnd).
template <bool ChromaDC>
[[gnu::noinline]] int ReadBlock(BlockBits* b, int tableNumber, int16_t* out, unsigned maxNumCoeff,
                                unsigned strideShift) {
    if (static_cast<int64_t>(b->pos >> 3) + kBlockSpan > b->length) [[unlikely]]
        return ReadBlockNearEnd(b, ChromaDC, tableNumber, out, maxNumCoeff, strideShift);
    const uint8_t* base = b->base;
    uint32_t pos = b->pos;
    uint32_t w = Window(base, pos);
    uint32_t token;
    if constexpr (ChromaDC) {
        if (tableNumber != 0) return kInvalidResidualBlock;
        token = Lookup(kChromaDCToken, w);
    } else {
        if (static_cast<unsigned>(tableNumber) > 3) return kInvalidResidualBlock;
        token = Lookup(kCoeffToken[tableNumber], w);
    }
    if (token == 0) return kInvalidResidualBlock;  // an over-long prefix, no code of this table
    const unsigned tokenLength = token >> 9;
    const unsigned totalCoeff = (token >> 2) & 31;
    if (totalCoeff == 0) {
        b->pos = pos + tokenLength;
        return 0;
    }
    if (totalCoeff > maxNumCoeff) return kInvalidResidualBlock;
    const unsigned trailingOnes = token & 3;

    // The trailing ones' signs follow the token (at most 16 bits) in the window; all three
    // are taken, the levels after the trailing ones overwrite the extra ones.
    int level[16];
    const uint32_t signs = w << tokenLength;
    level[0] = 1 - 2 * static_cast<int>(signs >> 31);
    level[1] = 1 - 2 * static_cast<int>((signs >> 30) & 1);
    level[2] = 1 - 2 * static_cast<int>((signs >> 29) & 1);
    pos += tokenLength + trailingOnes;

    unsigned suffixLength = (token >> 8) & 1;
    int firstAdd = static_cast<int>((token >> 7) & 1) * 2;  // the first other level's +2
    for (unsigned i = trailingOnes; i < totalCoeff; ++i) {
        w = Window(base, pos);
        const unsigned prefix = static_cast<unsigned>(std::countl_zero(w | 1u));  // 31 for 32 zeros: refused
        int levelCode;
        if (prefix < 14) [[likely]] {
            // Prefix, its one and a suffix of up to 6 bits: at most 20 bits of the window.
            const uint64_t rest = static_cast<uint64_t>(w << (prefix + 1)) << suffixLength;
            levelCode = static_cast<int>((prefix << suffixLength) + static_cast<uint32_t>(rest >> 32));
            pos += prefix + 1 + suffixLength;
        } else {
            const LevelCode escaped = EscapedLevelCode(base, pos, w, prefix, suffixLength);
            if (escaped.code < 0) return kInvalidResidualBlock;
            levelCode = escaped.code;
            pos += escaped.length;
        }
        levelCode += firstAdd;
        firstAdd = 0;
        const int value = (levelCode + 2) >> 1;
        const int negative = -(levelCode & 1);
        level[i] = (value ^ negative) - negative;
        suffixLength += suffixLength == 0;
        suffixLength += static_cast<unsigned>(value) > kSuffixLengthThreshold[suffixLength];
        if (suffixLength > 6) return kInvalidResidualBlock;
    }

    unsigned totalZeros = 0;
    if (totalCoeff < maxNumCoeff) {
        w = Window(base, pos);
        uint32_t v;
        if constexpr (ChromaDC) {
            v = kChromaDCTotalZeros.v[totalCoeff - 1][w >> 29];
        } else {
            v = Lookup(kTotalZeros[totalCoeff - 1], w);
        }
        if (v == 0) return kInvalidResidualBlock;
        pos += v >> 4;
        totalZeros = v & 15;
        if (totalCoeff + totalZeros > maxNumCoeff) return kInvalidResidualBlock;
    }

    int at = static_cast<int>(totalCoeff + totalZeros) - 1;
    out[at << strideShift] = static_cast<int16_t>(level[0]);
    unsigned zerosLeft = totalZeros;
    for (unsigned i = 1; i < totalCoeff; ++i) {
        w = Window(base, pos);
        uint32_t v = kRunBefore.v[zerosLeft][w >> 29];
        if (v == kLongRun) [[unlikely]] {
            v = LongRun(w);
            if (v == 0) return kInvalidResidualBlock;
        }
        pos += v >> 4;
        const unsigned run = v & 15;
        if (run > zerosLeft) break;  // the rest is dropped
        at -= static_cast<int>(run);
        zerosLeft -= run;
        out[--at << strideShift] = static_cast<int16_t>(level[i]);
    }
    b->pos = pos;
    return static_cast<int>(totalCoeff);
}

template <bool ChromaDC>
inline int Block(BlockBits* b, int tableNumber, int16_t* out, unsigned maxNumCoeff, unsigned strideShift) {
    return ReadBlock<ChromaDC>(b, tableNumber, out, maxNumCoeff, strideShift);
}

// ---- Table selection ----------------------------------------------------------------------

// The 4x4 luma block at (x, y), in blocks from the macroblock's top left.
constexpr int LumaBlockAt(int x, int y) {
    return ((y >> 1) << 3) | ((x >> 1) << 2) | ((y & 1) << 1) | (x & 1);
}

// Outside MBAFF frames a neighbour macroblock that is not available reads as counts of 64:
// nA + nB is then the sum of two counts (at most 32), 64 or more with one of them (the other
// in the low five bits) or 128 with neither, so nC needs no test of availability.
inline constexpr uint8_t kUnavailableMark = 64;
constexpr CoeffNumbers MakeUnavailableCounts() {
    CoeffNumbers c{};
    for (uint8_t& n : c.luma)
        n = kUnavailableMark;
    for (int k = 0; k < 4; ++k)
        c.cb[k] = c.cr[k] = kUnavailableMark;
    return c;
}
constexpr CoeffNumbers kUnavailableCounts = MakeUnavailableCounts();

// Inside: both neighbours lie in the macroblock itself.
template <bool Inside>
inline int FrameTableFromCounts(unsigned nA, unsigned nB) {
    const unsigned sum = nA + nB;
    if constexpr (Inside) return mapNcToTabNum[(sum + 1) >> 1];
    return mapNcToTabNum[sum < kUnavailableMark ? (sum + 1) >> 1 : sum & 31];
}

// The table of luma block B when the neighbours are not those of an MBAFF frame: the block's
// place fixes which of its neighbours lie in the macroblock itself and which block of the
// left or upper one the others are (left and above: kUnavailableCounts when not available).
template <int B>
inline int FrameLumaTable(const uint8_t* own, const uint8_t* left, const uint8_t* above) {
    constexpr int x = ((B >> 2) & 1) * 2 + (B & 1), y = ((B >> 3) & 1) * 2 + ((B >> 1) & 1);
    unsigned nA, nB;
    if constexpr (x > 0)
        nA = own[LumaBlockAt(x - 1, y)];
    else
        nA = left[LumaBlockAt(3, y)];
    if constexpr (y > 0)
        nB = own[LumaBlockAt(x, y - 1)];
    else
        nB = above[LumaBlockAt(x, 3)];
    return FrameTableFromCounts<(x > 0 && y > 0)>(nA, nB);
}

// The same for chroma AC block K of one component.
template <int K>
inline int FrameChromaTable(const uint8_t* own, const uint8_t* left, const uint8_t* above) {
    unsigned nA, nB;
    if constexpr ((K & 1) != 0)
        nA = own[K - 1];
    else
        nA = left[K + 1];
    if constexpr (K >= 2)
        nB = own[K - 2];
    else
        nB = above[K + 2];
    return FrameTableFromCounts<K == 3>(nA, nB);
}

// ---- One macroblock's residual ----------------------------------------------------------------

// Frame: the neighbours are not those of an MBAFF frame, so each block's table comes from the
// counts at places its index fixes (the blocks read one by one, unrolled); otherwise the
// general selection with the MBAFF neighbour tables. The blocks' tables are chosen through
// the inline forms: the exported ones would each be a call through the library's symbol
// table.
template <bool Frame>
[[gnu::always_inline]] inline int ReadResidualAt(BlockBits* bits, int isIntra16x16, int transform8x8, MacroBlock* mb,
                                     CoeffNumbers* current, const CoeffNumbers* leftCounts,
                                     const CoeffNumbers* aboveCounts,
                                     unsigned cbpLuma, unsigned cbpChroma, ResidualCoeff* residual, int alphaMode,
                                     unsigned isAux) {
    int16_t* levels = residual->levels;
    // Frame: the neighbours not available read as kUnavailableCounts.
    const CoeffNumbers* left = Frame && leftCounts == nullptr ? &kUnavailableCounts : leftCounts;
    const CoeffNumbers* above = Frame && aboveCounts == nullptr ? &kUnavailableCounts : aboveCounts;
    const uint8_t* leftLuma = left != nullptr ? left->luma : nullptr;
    const uint8_t* aboveLuma = above != nullptr ? above->luma : nullptr;
    if (isIntra16x16) {
        const int table = Frame ? FrameLumaTable<0>(current->luma, leftLuma, aboveLuma)
                                : CavlcLumaTable(0, current->luma, leftLuma, aboveLuma, mb);
        if (Block<false>(bits, table, levels + kResidualLumaDC, 16, 0) == kInvalidResidualBlock) return -1;
    }
    if (cbpLuma != 0) {
        // With the 8x8 transform each 4x4 block's coefficient i is coefficient 4i + k of its
        // 8x8 block.
        const unsigned strideShift = transform8x8 ? 2 : 0;
        const int first = isIntra16x16 ? 1 : 0;
        const unsigned maxNumCoeff = isIntra16x16 ? 15 : 16;
        if constexpr (Frame) {
            auto block = [&]<int B>() {
                const int table = FrameLumaTable<B>(current->luma, leftLuma, aboveLuma);
                int16_t* out = transform8x8 ? levels + kResidualLuma + 64 * (B >> 2) + (B & 3)
                                            : levels + kResidualLuma + 16 * B + first;
                const int n = Block<false>(bits, table, out, maxNumCoeff, strideShift);
                if (n == kInvalidResidualBlock) return false;
                current->luma[B] = static_cast<uint8_t>(n);
                return true;
            };
            auto quadrant = [&]<int Q>() {
                return ((cbpLuma >> Q) & 1) == 0 ||
                       (block.template operator()<4 * Q>() && block.template operator()<4 * Q + 1>() &&
                        block.template operator()<4 * Q + 2>() && block.template operator()<4 * Q + 3>());
            };
            if (!(quadrant.template operator()<0>() && quadrant.template operator()<1>() &&
                  quadrant.template operator()<2>() && quadrant.template operator()<3>()))
                return -1;
        } else {
            for (int b = 0; b < 16; ++b) {
                if (!((cbpLuma >> (b >> 2)) & 1)) continue;
                const int table = CavlcLumaTable(b, current->luma, leftLuma, aboveLuma, mb);
                int16_t* out = transform8x8 ? levels + kResidualLuma + 64 * (b >> 2) + (b & 3)
                                            : levels + kResidualLuma + 16 * b + first;
                const int n = Block<false>(bits, table, out, maxNumCoeff, strideShift);
                if (n == kInvalidResidualBlock) return -1;
                current->luma[b] = static_cast<uint8_t>(n);
            }
        }
    }
    const bool lumaOnly = isAux != 0 && (alphaMode == 1 || alphaMode == 3);
    if (lumaOnly || cbpChroma == 0) return 0;
    if (Block<true>(bits, 0, levels + kResidualCbDC, 4, 0) == kInvalidResidualBlock) return -1;
    if (Block<true>(bits, 0, levels + kResidualCrDC, 4, 0) == kInvalidResidualBlock) return -1;
    if (cbpChroma == 1) return 0;
    const MacroBlockContext* a2 = mb->ctxA2;
    for (int c = 0; c < 2; ++c) {
        uint8_t* own = c == 0 ? current->cb : current->cr;
        const uint8_t* l = left == nullptr ? nullptr : c == 0 ? left->cb : left->cr;
        const uint8_t* u = above == nullptr ? nullptr : c == 0 ? above->cb : above->cr;
        const uint8_t* l2 = a2 == nullptr ? nullptr : c == 0 ? a2->coeffNumbers.cb : a2->coeffNumbers.cr;
        int16_t* base = levels + (c == 0 ? kResidualCb : kResidualCr);
        auto block = [&]<int K>() {
            const int table = Frame ? FrameChromaTable<K>(own, l, u) : CavlcChromaTable(K, own, l, u, l2, mb);
            const int n = Block<false>(bits, table, base + 16 * K + 1, 15, 0);
            if (n == kInvalidResidualBlock) return false;
            own[K] = static_cast<uint8_t>(n);
            return true;
        };
        if (!(block.template operator()<0>() && block.template operator()<1>() && block.template operator()<2>() &&
              block.template operator()<3>()))
            return -1;
    }
    return 0;
}

// The MBAFF form, out of line: the other is the body of ReadMbResidualCAVLC itself.
[[gnu::noinline]] int ReadResidualMbaff(BlockBits* bits, int isIntra16x16, int transform8x8, MacroBlock* mb,
                                        CoeffNumbers* current, CoeffNumbers* left, CoeffNumbers* above,
                                        unsigned cbpLuma, unsigned cbpChroma, ResidualCoeff* residual, int alphaMode,
                                        unsigned isAux) {
    return ReadResidualAt<false>(bits, isIntra16x16, transform8x8, mb, current, left, above, cbpLuma, cbpChroma,
                                 residual, alphaMode, isAux);
}

}  // namespace

int S_PullMbLayerTransformCoefCAVLC(BitStream* bs, int tableNumber, int16_t* out, int maxNumCoeff) {
    if (maxNumCoeff < 1 || maxNumCoeff > 16) return kInvalidResidualBlock;
    BlockBits bits = CavlcBitsAt(bs);
    const int n = maxNumCoeff == 4 ? Block<true>(&bits, tableNumber, out, 4, 0)
                                   : Block<false>(&bits, tableNumber, out, static_cast<unsigned>(maxNumCoeff), 0);
    CavlcBitsDone(bs, bits);
    return n;
}

// ---- One macroblock -------------------------------------------------------------------------

int ReadMbResidualCAVLC(CavlcBits* bits, int isIntra16x16, int transform8x8, MacroBlock* mb, CoeffNumbers* current,
                        CoeffNumbers* left, CoeffNumbers* above, unsigned cbpLuma, unsigned cbpChroma,
                        ResidualCoeff* residual, int alphaMode, unsigned isAux) {
    if (mb != nullptr && mb->mbaffFrame)
        return ReadResidualMbaff(bits, isIntra16x16, transform8x8, mb, current, left, above, cbpLuma, cbpChroma,
                                 residual, alphaMode, isAux);
    return ReadResidualAt<true>(bits, isIntra16x16, transform8x8, mb, current, left, above, cbpLuma, cbpChroma,
                                residual, alphaMode, isAux);
}

int PullMbLayerResidualCAVLC(BitStream* bs, int isIntra16x16, int transform8x8, MacroBlock* mb,
                             CoeffNumbers* current, CoeffNumbers* left, CoeffNumbers* above, unsigned cbpLuma,
                             unsigned cbpChroma, ResidualCoeff* residual, int alphaMode, unsigned isAux) {
    CavlcBits bits = CavlcBitsAt(bs);
    const int status = ReadMbResidualCAVLC(&bits, isIntra16x16, transform8x8, mb, current, left, above, cbpLuma,
                                           cbpChroma, residual, alphaMode, isAux);
    CavlcBitsDone(bs, bits);
    return status;
}

// ---- The macroblock parse's reader ----------------------------------------------------------

namespace detail {

uint32_t CavlcWindowTail(CavlcBits b) {
    const int64_t at = b.pos >> 3;
    uint64_t v = 0;
    for (int64_t i = 0; i < 8; ++i) {
        v <<= 8;
        if (at + i < b.length) v |= b.base[at + i];
    }
    return static_cast<uint32_t>((v << (b.pos & 7)) >> 32);
}

CavlcUE CavlcReadUESlow(CavlcBits b) {
    // 13 to 31 leading zeros: the one after them, then as many information bits.
    const unsigned zeros = static_cast<unsigned>(std::countl_zero(CavlcWindow(b)));
    if (zeros >= 32) {
        // No value: the position goes past the end, so the overrun test fails.
        const int64_t past = b.length < 0 ? 0 : b.length + 1;
        return {kBadExpGolomb, static_cast<uint32_t>(past * 8)};
    }
    b.pos += zeros + 1;
    const uint32_t info = CavlcWindow(b) >> (32 - zeros);
    return {((1u << zeros) - 1) + info, b.pos + zeros};
}

}  // namespace detail

}  // namespace h264
