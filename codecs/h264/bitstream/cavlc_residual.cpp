#include "codecs/h264/bitstream/cavlc_residual.h"

#include <bit>
#include <cstring>

#include "codecs/h264/bitstream/cavlc_tables.h"

namespace h264 {

// ---- The packed decoding tables, built from the code tables at compile time ---------------------

namespace {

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
        t.suffixBits[g] = static_cast<uint8_t>(maxSuffix[g]);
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

constexpr CavlcLzTable kCoeffToken[4] = {ChromaDCTokenTable(), CoeffTokenTable(0), CoeffTokenTable(1),
                                         CoeffTokenTable(2)};

#define H264_TZ(tc) RowTable(TotalZerosTableLength[tc - 1], TotalZerosTableValue[tc - 1], 16)
constexpr CavlcLzTable kTotalZeros[15] = {H264_TZ(1),  H264_TZ(2),  H264_TZ(3),  H264_TZ(4),  H264_TZ(5),
                                          H264_TZ(6),  H264_TZ(7),  H264_TZ(8),  H264_TZ(9),  H264_TZ(10),
                                          H264_TZ(11), H264_TZ(12), H264_TZ(13), H264_TZ(14), H264_TZ(15)};
#undef H264_TZ
constexpr CavlcLzTable kTotalZerosChromaDC[3] = {
    RowTable(TotalZerosChromaDCTableLength[0], TotalZerosChromaDCTableValue[0], 4),
    RowTable(TotalZerosChromaDCTableLength[1], TotalZerosChromaDCTableValue[1], 4),
    RowTable(TotalZerosChromaDCTableLength[2], TotalZerosChromaDCTableValue[2], 4)};
#define H264_RB(row) RowTable(RunBeforeTableLength[row], RunBeforeTableValue[row], 16)
constexpr CavlcLzTable kRunBefore[7] = {H264_RB(0), H264_RB(1), H264_RB(2), H264_RB(3),
                                        H264_RB(4), H264_RB(5), H264_RB(6)};
#undef H264_RB

// run_before where zerosLeft is 1-6, whose codes are at most 3 bits long: (length << 4) | run
// by zerosLeft - 1 and the window's top 3 bits (each of those rows is a complete code, so
// every entry is one).
struct RunBeforeShort {
    uint8_t v[6][8];
};
constexpr RunBeforeShort MakeRunBeforeShort() {
    RunBeforeShort t{};
    for (int row = 0; row < 6; ++row) {
        for (int run = 0; run <= row + 1; ++run) {
            const unsigned len = RunBeforeTableLength[row][run];
            const unsigned code = RunBeforeTableValue[row][run];
            for (unsigned k = 0; k < (1u << (3 - len)); ++k)
                t.v[row][(code << (3 - len)) | k] =
                    static_cast<uint8_t>(len << 4 | static_cast<unsigned>(run));
        }
    }
    return t;
}
constexpr RunBeforeShort kRunBeforeShort = MakeRunBeforeShort();
constexpr bool EveryEntrySet(const RunBeforeShort& t) {
    for (const auto& row : t.v)
        for (uint8_t e : row)
            if (e == 0) return false;
    return true;
}
static_assert(EveryEntrySet(kRunBeforeShort));

}  // namespace

const CavlcDecodeTables gCavlcDecodeTables = {
    {&kCoeffToken[0], &kCoeffToken[1], &kCoeffToken[2], &kCoeffToken[3]},
    {nullptr, &kTotalZerosChromaDC[0], &kTotalZerosChromaDC[1], &kTotalZerosChromaDC[2]},
    {nullptr, &kTotalZeros[0], &kTotalZeros[1], &kTotalZeros[2], &kTotalZeros[3], &kTotalZeros[4],
     &kTotalZeros[5], &kTotalZeros[6], &kTotalZeros[7], &kTotalZeros[8], &kTotalZeros[9], &kTotalZeros[10],
     &kTotalZeros[11], &kTotalZeros[12], &kTotalZeros[13], &kTotalZeros[14]},
    {nullptr, &kRunBefore[0], &kRunBefore[1], &kRunBefore[2], &kRunBefore[3], &kRunBefore[4], &kRunBefore[5],
     &kRunBefore[6]},
    {0, 3, 6, 12, 24, 48, 65535},
    {1, 3, 15},
    {0, 1, 2, 3, 4, 5, 6, 7, 7, 7, 7, 7, 7, 7, 7},
};

// ---- One block --------------------------------------------------------------------------

namespace {

inline uint32_t Lookup(const CavlcLzTable& t, uint32_t window) {
    const unsigned lz = static_cast<unsigned>(std::countl_zero(window | 0x8000u));
    const unsigned bits = t.suffixBits[lz];
    const uint32_t index = bits != 0 ? (window << (lz + 1)) >> (32 - bits) : 0;
    return t.values[t.offset[lz] + index];
}

}  // namespace

namespace {

// The reader steps of one block. The stream's own reader reloads its 32-bit cache after
// every step, with a test for the buffer's end; a block far enough from the end (a block
// takes well under 128 bytes) reads 32-bit windows at a bit position of its own instead,
// and moves the stream's reader once at the end.
struct StreamReader {
    BitStream* bs;
    uint32_t Peek() const { return bs->cache; }
    void Skip(unsigned n) { AdvanceBits(bs, n); }
    uint32_t Read(unsigned n) { return ReadBits(bs, n); }
    void Finish() {}
};

struct NearReader {
    BitStream* bs;
    const uint8_t* base;
    uint32_t pos;  // bits from base
    explicit NearReader(BitStream* b) : bs(b), base(b->cur), pos(b->bitPos) {}
    uint32_t Peek() const { return static_cast<uint32_t>((LoadBE64(base + (pos >> 3)) << (pos & 7)) >> 32); }
    void Skip(unsigned n) { pos += n; }
    uint32_t Read(unsigned n) {
        const uint32_t v = Peek() >> (32 - n);
        pos += n;
        return v;
    }
    void Finish() { AdvanceBits(bs, pos - bs->bitPos); }
};

// The bytes a block may take from the reader's byte on, with the 8 a window loads.
constexpr int64_t kNearReaderSpan = 128 + 8;

// One block, its levels written Stride entries apart (4: a 4x4 block of an 8x8 block in
// place, its coefficients interleaved with the other three).
template <int Stride, class Reader>
inline int PullBlockWith(Reader& rd, int tableNumber, int16_t* out, int maxNumCoeff) {
    const CavlcDecodeTables& T = gCavlcDecodeTables;
    uint32_t w = rd.Peek();
    unsigned totalCoeff, trailingOnes, plus2, suffixLength, tokenLength;
    if (maxNumCoeff == 4) {
        if (tableNumber != 0) return kInvalidResidualBlock;
        if ((w >> 30) == 1) {  // "01": no coefficients
            rd.Skip(2);
            return 0;
        }
        const uint32_t v = Lookup(*T.coeffToken[0], w);
        if (v == 0) return kInvalidResidualBlock;
        tokenLength = v >> 9;
        trailingOnes = v & 3;
        totalCoeff = (v >> 2) & 31;
        plus2 = (v >> 7) & 1;
        suffixLength = (v >> 8) & 1;
    } else if (tableNumber == 3) {
        const uint32_t v = w >> 26;
        if (v == 3) {  // "000011"
            rd.Skip(6);
            return 0;
        }
        tokenLength = 6;
        totalCoeff = (v >> 2) + 1;
        trailingOnes = v & 3;
        plus2 = trailingOnes < 3 ? 1 : 0;
        suffixLength = totalCoeff > 10 && trailingOnes < 3 ? 1 : 0;
    } else {
        if (tableNumber < 0 || tableNumber > 2) return kInvalidResidualBlock;
        static constexpr unsigned kZeroBits[3] = {1, 2, 4};
        const unsigned zb = kZeroBits[tableNumber];
        if ((w >> (32 - zb)) == T.totalCoeffZeroCode[tableNumber]) {
            rd.Skip(zb);
            return 0;
        }
        const uint32_t v = Lookup(*T.coeffToken[1 + tableNumber], w);
        if (v == 0) return kInvalidResidualBlock;  // an over-long prefix, no code of this table
        tokenLength = v >> 9;
        trailingOnes = v & 3;
        totalCoeff = (v >> 2) & 31;
        plus2 = (v >> 7) & 1;
        suffixLength = (v >> 8) & 1;
    }
    if (trailingOnes > totalCoeff || totalCoeff > static_cast<unsigned>(maxNumCoeff))
        return kInvalidResidualBlock;

    // The token (at most 16 bits) and the trailing ones' signs (at most 3) are both in
    // the window: the cache always holds at least 25 bits.
    int level[16];
    unsigned i = 0;
    if (trailingOnes > 0) {
        const uint32_t signs = (w << tokenLength) >> (32 - trailingOnes);
        for (; i < trailingOnes; ++i)
            level[i] = (signs >> (trailingOnes - 1 - i)) & 1 ? -1 : 1;
    }
    rd.Skip(tokenLength + trailingOnes);
    for (; i < totalCoeff; ++i) {
        const uint32_t cache = rd.Peek();
        const unsigned prefix = static_cast<unsigned>(std::countl_zero(cache));
        if (prefix > 24) return kInvalidResidualBlock;
        int levelCode;
        if (prefix < 14) {
            // Prefix, its one and a suffix of up to 6 bits: at most 20 bits of the window.
            levelCode = static_cast<int>(prefix << suffixLength);
            if (suffixLength > 0)
                levelCode += static_cast<int>((cache << (prefix + 1)) >> (32 - suffixLength));
            rd.Skip(prefix + 1 + suffixLength);
        } else if (prefix == 14) {
            const unsigned size = suffixLength == 0 ? 4 : suffixLength;
            levelCode = static_cast<int>((14u << suffixLength) + ((cache << 15) >> (32 - size)));
            rd.Skip(15 + size);
        } else {
            rd.Skip(prefix + 1);
            const unsigned size = prefix - 3;
            levelCode = static_cast<int>((15u << suffixLength) + rd.Read(size));
            if (suffixLength == 0) levelCode += 15;
            if (prefix >= 16) levelCode += (1 << (prefix - 3)) - 4096;
        }
        if (i == trailingOnes && plus2) levelCode += 2;
        const int value = (levelCode + 2) >> 1;
        level[i] = (levelCode & 1) ? -value : value;
        if (suffixLength == 0) suffixLength = 1;
        const unsigned magnitude = static_cast<unsigned>(value);
        if (magnitude > T.suffixLengthThreshold[suffixLength]) {
            if (++suffixLength > 6) return kInvalidResidualBlock;
        }
    }

    unsigned totalZeros = 0;
    if (totalCoeff < static_cast<unsigned>(maxNumCoeff)) {
        const CavlcLzTable& t =
            maxNumCoeff == 4 ? *T.totalZerosChromaDC[totalCoeff] : *T.totalZeros[totalCoeff];
        const uint32_t v = Lookup(t, rd.Peek());
        if (v == 0) return kInvalidResidualBlock;
        rd.Skip(v >> 4);
        totalZeros = v & 15;
        if (totalCoeff + totalZeros > static_cast<unsigned>(maxNumCoeff)) return kInvalidResidualBlock;
    }

    int pos = static_cast<int>(totalCoeff + totalZeros) - 1;
    out[pos * Stride] = static_cast<int16_t>(level[0]);
    unsigned zerosLeft = totalZeros;
    for (i = 1; i < totalCoeff; ++i) {
        if (zerosLeft > 0) {
            uint32_t v;
            if (zerosLeft <= 6) {
                v = kRunBeforeShort.v[zerosLeft - 1][rd.Peek() >> 29];
            } else {
                v = Lookup(*T.runBefore[T.runBeforeTable[zerosLeft]], rd.Peek());
                if (v == 0) return kInvalidResidualBlock;
            }
            rd.Skip(v >> 4);
            const unsigned run = v & 15;
            if (run > zerosLeft) return static_cast<int>(totalCoeff);  // the rest is dropped
            pos -= static_cast<int>(run);
            zerosLeft -= run;
        }
        out[--pos * Stride] = static_cast<int16_t>(level[i]);
    }
    return static_cast<int>(totalCoeff);
}

template <int Stride>
inline int PullBlock(BitStream* bs, int tableNumber, int16_t* out, int maxNumCoeff) {
    const uint8_t* end = bs->start + bs->length;
    if (bs->cur <= end && end - bs->cur >= kNearReaderSpan) {
        NearReader rd(bs);
        const int n = PullBlockWith<Stride>(rd, tableNumber, out, maxNumCoeff);
        rd.Finish();
        return n;
    }
    StreamReader rd{bs};
    return PullBlockWith<Stride>(rd, tableNumber, out, maxNumCoeff);
}

// A block read in order: of internal linkage, so the callers here call it directly.
int ReadBlock(BitStream* bs, int tableNumber, int16_t* out, int maxNumCoeff) {
    return PullBlock<1>(bs, tableNumber, out, maxNumCoeff);
}

// How a macroblock's blocks are read: each with a reader of its own (near the stream's
// end), or all with one reader at a bit position of its own, the stream's reader moved
// once at the end.
struct EachBlockReads {
    BitStream* bs;
    template <int Stride>
    int Block(int tableNumber, int16_t* out, int maxNumCoeff) {
        return Stride == 1 ? ReadBlock(bs, tableNumber, out, maxNumCoeff)
                           : PullBlock<Stride>(bs, tableNumber, out, maxNumCoeff);
    }
};
struct OneReaderReads {
    NearReader rd;
    template <int Stride>
    int Block(int tableNumber, int16_t* out, int maxNumCoeff) {
        return PullBlockWith<Stride>(rd, tableNumber, out, maxNumCoeff);
    }
};
// The most blocks of a 4:2:0 macroblock: the luma DC, 16 luma, 2 chroma DC and 8 chroma AC.
constexpr int64_t kMbReaderSpan = 27 * 128 + 8;

// The blocks are read and their tables chosen through internal and inline forms: the
// exported ones would each be a call through the library's symbol table.
template <class Reads>
int ReadResidual(Reads& r, int isIntra16x16, int transform8x8, MacroBlock* mb, CoeffNumbers* current,
                 CoeffNumbers* left, CoeffNumbers* above, unsigned cbpLuma, unsigned cbpChroma,
                 ResidualCoeff* residual, int alphaMode, unsigned isAux) {
    int16_t* levels = residual->levels;
    const uint8_t* leftLuma = left != nullptr ? left->luma : nullptr;
    const uint8_t* aboveLuma = above != nullptr ? above->luma : nullptr;
    if (isIntra16x16) {
        const int table = CavlcLumaTable(0, current->luma, leftLuma, aboveLuma, mb);
        if (r.template Block<1>(table, levels + kResidualLumaDC, 16) == kInvalidResidualBlock) return -1;
    }
    if (cbpLuma != 0) {
        if (transform8x8) {
            // Each 4x4 block's coefficient i is coefficient 4i + k of its 8x8 block.
            for (int b = 0; b < 16; ++b) {
                if (!((cbpLuma >> (b >> 2)) & 1)) continue;
                const int table = CavlcLumaTable(b, current->luma, leftLuma, aboveLuma, mb);
                int16_t* block8 = levels + kResidualLuma + 64 * (b >> 2);
                const int n = r.template Block<4>(table, block8 + (b & 3), 16);
                if (n == kInvalidResidualBlock) return -1;
                current->luma[b] = static_cast<uint8_t>(n);
            }
        } else {
            const int first = isIntra16x16 ? 1 : 0;
            const int maxNumCoeff = isIntra16x16 ? 15 : 16;
            for (int b = 0; b < 16; ++b) {
                if (!((cbpLuma >> (b >> 2)) & 1)) continue;
                const int table = CavlcLumaTable(b, current->luma, leftLuma, aboveLuma, mb);
                const int n =
                    r.template Block<1>(table, levels + kResidualLuma + 16 * b + first, maxNumCoeff);
                if (n == kInvalidResidualBlock) return -1;
                current->luma[b] = static_cast<uint8_t>(n);
            }
        }
    }
    const bool lumaOnly = isAux != 0 && (alphaMode == 1 || alphaMode == 3);
    if (lumaOnly || cbpChroma == 0) return 0;
    if (r.template Block<1>(0, levels + kResidualCbDC, 4) == kInvalidResidualBlock) return -1;
    if (r.template Block<1>(0, levels + kResidualCrDC, 4) == kInvalidResidualBlock) return -1;
    if (cbpChroma == 1) return 0;
    const MacroBlockContext* a2 = mb->ctxA2;
    for (int c = 0; c < 2; ++c) {
        uint8_t* own = c == 0 ? current->cb : current->cr;
        const uint8_t* l = left == nullptr ? nullptr : c == 0 ? left->cb : left->cr;
        const uint8_t* u = above == nullptr ? nullptr : c == 0 ? above->cb : above->cr;
        const uint8_t* l2 = a2 == nullptr ? nullptr : c == 0 ? a2->coeffNumbers.cb : a2->coeffNumbers.cr;
        int16_t* base = levels + (c == 0 ? kResidualCb : kResidualCr);
        for (int k = 0; k < 4; ++k) {
            const int table = CavlcChromaTable(k, own, l, u, l2, mb);
            const int n = r.template Block<1>(table, base + 16 * k + 1, 15);
            if (n == kInvalidResidualBlock) return -1;
            own[k] = static_cast<uint8_t>(n);
        }
    }
    return 0;
}

}  // namespace

int S_PullMbLayerTransformCoefCAVLC(BitStream* bs, int tableNumber, int16_t* out, int maxNumCoeff) {
    return ReadBlock(bs, tableNumber, out, maxNumCoeff);
}

// ---- One macroblock -------------------------------------------------------------------------

int PullMbLayerResidualCAVLC(BitStream* bs, int isIntra16x16, int transform8x8, MacroBlock* mb,
                             CoeffNumbers* current, CoeffNumbers* left, CoeffNumbers* above, unsigned cbpLuma,
                             unsigned cbpChroma, ResidualCoeff* residual, int alphaMode, unsigned isAux) {
    const uint8_t* end = bs->start + bs->length;
    if (bs->cur <= end && end - bs->cur >= kMbReaderSpan) {
        OneReaderReads r{NearReader(bs)};
        const int status = ReadResidual(r, isIntra16x16, transform8x8, mb, current, left, above, cbpLuma,
                                        cbpChroma, residual, alphaMode, isAux);
        r.rd.Finish();
        return status;
    }
    EachBlockReads r{bs};
    return ReadResidual(r, isIntra16x16, transform8x8, mb, current, left, above, cbpLuma, cbpChroma, residual,
                        alphaMode, isAux);
}

}  // namespace h264
