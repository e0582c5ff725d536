// The H.263 encoder's group and macroblock layers, bit by bit: the GOB header's alignment and
// fields, the skipped, vector-only, DC-only and DQUANT macroblocks, the INTRADC code of 128 and
// the escaped event; each macroblock's bits against the Recommendation's code lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codecs/image/h26x/core/h26x_stream.h"
#include "codecs/image/h26x/h263/h263_gob_encode.h"
#include "codecs/image/h26x/h263/h263_vlc.h"
#include "tests/codecs/image/h26x/h263/h263_encode_fixture.h"

namespace {

using namespace h263enc;

// The bits written so far, as '0' and '1'.
std::string Bits(Stream* s, const std::vector<uint8_t>& buf) {
    // Flushed first because the bytes are read straight from the buffer below. Callers pass the
    // vector the stream was started on.
    StreamWriterFlush(s);
    const int32_t n = H263BitsWritten(s);
    std::string out;
    // Bits come out most significant first: bit 10, for instance, is read from byte 1 with a shift
    // of 5.
    for (int32_t i = 0; i < n; ++i) out += (buf[static_cast<size_t>(i / 8)] >> (7 - i % 8)) & 1 ? '1' : '0';
    return out;
}

// Writes the low n bits of v, highest first, so Byte(90) gives 01011010. Bits above n are dropped.
std::string Byte(uint32_t v, int32_t n = 8) {
    std::string out;
    for (int32_t i = n - 1; i >= 0; --i) out += (v >> i) & 1 ? '1' : '0';
    return out;
}

// One macroblock (row 1, column 2 of a QCIF picture) coded alone.
struct MbRig {
    Encoder e;
    std::vector<uint8_t> buf = std::vector<uint8_t>(8192);
    static constexpr int32_t kRow = 1, kColumn = 2, kS = 176 + 32;
    // quant is the quantiser in force before the macroblock and target the one asked for it. Where
    // they differ, a macroblock that is sent needs a DQUANT.
    MbRig(int8_t pictureType, uint8_t quant, uint8_t target) {
        InstanceGlobals* g = e.ig();
        H263PICT_Setup(g->picture, kH263QCIF);
        g->picture->pictureType = pictureType;
        g->quant->mode = kH263RateTime;
        g->quant->frameQuant = 8;
        g->quant->mbQuant[kRow * 11 + kColumn] = target;
        g->macroBlock->quant = g->macroBlock->chromaQuant = quant;
        g->sundry->gobNumber = kRow;
        g->sundry->mbNumber = kColumn;
        g->gob->headerWritten = 0;
        // Code() sets only entries 0 to 4, so the sixth keeps this zero.
        for (int32_t k = 0; k < 6; ++k) g->macroBlock->vectorX[k] = g->macroBlock->vectorY[k] = 0;
        // With zeroed neighbours the predicted vector is zero, so the coded difference equals the
        // vector passed to Code().
        std::memset(g->motion->records, 0, sizeof g->motion->records);
        StreamStartWriting(g->stream, buf.data());
    }
    // Every sample of a store from the functions of (x, y) in picture coordinates.
    template <class L, class C>
    void Fill(FrameStore* f, L luma, C chroma) {
        // Coordinates start at -16 so that the border is filled too; picture sample (0, 0) lies at
        // 16 * 208 + 16 = 3344 in the store.
        for (int32_t y = -16; y < 144 + 16; ++y)
            for (int32_t x = -16; x < 176 + 16; ++x) f->y[(y + 16) * kS + x + 16] = luma(x, y);
        for (int32_t y = -8; y < 72 + 8; ++y)
            for (int32_t x = -8; x < 88 + 8; ++x) {
                f->cb[(y + 8) * (kS / 2) + x + 8] = chroma(x, y, 0);
                f->cr[(y + 8) * (kS / 2) + x + 8] = chroma(x, y, 1);
            }
    }
    // Fill the source store, and for INTER the previous one, before calling this. Vectors are in
    // half-samples, and all five entries get the same one.
    VYStatus Code(uint8_t type, int32_t vx = 0, int32_t vy = 0) {
        MacroBlock* mb = e.ig()->macroBlock;
        mb->mbType = type;
        for (int32_t k = 0; k < 5; ++k) {
            mb->vectorX[k] = vx;
            mb->vectorY[k] = vy;
        }
        return H263CMPR_MbS16(e.ig(), e.ig()->motion->records);
    }
    // The :: is needed because this member hides the free function of the same name.
    std::string Bits() { return ::Bits(e.ig()->stream, buf); }
    uint8_t CurrentLuma(int32_t x, int32_t y) { return e.ig()->current->y[(y + 16) * kS + x + 16]; }
};

std::string Code(const char* const* table, int32_t index) {
    return table[index];
}

// Expected strings are put together from the encoder's own code tables, so these cases check which
// codes are chosen and in what order, not the tables' contents.
TEST(H263MacroblockEncoder, MacroblocksAsTheCodeListsGiveThem) {
    const auto flat = [](uint8_t v) { return [v](int32_t, int32_t) { return v; }; };
    const auto flatChroma = [](uint8_t v) { return [v](int32_t, int32_t, int32_t) { return v; }; };
    const auto texture = [](int32_t x, int32_t y) { return static_cast<uint8_t>(40 + (x * 7 + y * 13) % 160); };
    const auto chromaTexture = [](int32_t x, int32_t y, int32_t k) {
        return static_cast<uint8_t>(90 + (x * 5 + y * 3 + k * 11) % 70);
    };
    // A flat 8x8 block has a DC coefficient of 8 times its sample, and INTRADC counts in steps of
    // 8, so 90 is sent as 90. The code 10000000 is not used in H.263, hence 255 for 128.
    const std::string dc90 = Byte(90), dc128 = Byte(255);
    {
        SCOPED_TRACE("a skipped INTER+Q returns to the quantiser before it");
        MbRig r(kH263PictureInter, 8, 10);
        r.Fill(r.e.ig()->source, flat(100), flatChroma(120));
        r.Fill(r.e.ig()->previous, flat(100), flatChroma(120));
        // Filled with a value found in neither other store, so the 100s checked below must have
        // been written by the coder.
        r.Fill(r.e.ig()->current, flat(7), flatChroma(7));
        EXPECT_EQ(r.Code(kH263Inter), kH263MbSkipped);
        EXPECT_EQ(r.Bits(), "1");
        // A skipped macroblock carries no DQUANT, so the decoder stays at 8; keeping 10 here would
        // put the two out of step.
        EXPECT_EQ(r.e.ig()->macroBlock->quant, 8);
        EXPECT_EQ(r.e.ig()->macroBlock->mbType, kH263Inter);
        EXPECT_EQ(r.CurrentLuma(32, 16), 100);
        EXPECT_EQ(r.CurrentLuma(47, 31), 100);
    }
    {
        SCOPED_TRACE("a vector without coded blocks: COD 0, CBPC 0, CBPY 15 complemented, the difference");
        MbRig r(kH263PictureInter, 8, 8);
        r.Fill(r.e.ig()->previous, texture, chromaTexture);
        // The source is the reference two samples to the right (one chroma sample).
        r.Fill(r.e.ig()->source, [&](int32_t x, int32_t y) { return texture(x + 2, y); },
               [&](int32_t x, int32_t y, int32_t k) { return chromaTexture(x + 1, y, k); });
        // 4 half-samples are two luma samples and one chroma sample, so the prediction matches the
        // source exactly and no residual is left.
        EXPECT_EQ(r.Code(kH263Inter, 4, 0), kH263MbSent);
        EXPECT_EQ(r.Bits(), "0" + Code(kH263McbpcInterBits, 0) + Code(kH263CbpyBits, 15) + Code(kH263MvdBits, 4) +
                                Code(kH263MvdBits, 0));
        EXPECT_EQ(r.CurrentLuma(32, 16), texture(34, 16));
        // Indices are block, row + 1 and column + 1, so macroblock (1, 2) is found at [2][3].
        EXPECT_EQ(r.e.ig()->motion->records[3][2][3].mvx, 4);  // every block's record holds the vector
    }
    {
        SCOPED_TRACE("flat intra blocks are INTRADC only, 128 written as 255");
        MbRig r(kH263PictureIntra, 8, 8);
        r.Fill(r.e.ig()->source, flat(90), flatChroma(128));
        EXPECT_EQ(r.Code(kH263Intra), kH263MbSent);
        EXPECT_EQ(r.Bits(), Code(kH263McbpcIntraBits, 0) + Code(kH263CbpyBits, 0) + dc90 + dc90 + dc90 + dc90 +
                                dc128 + dc128);
        EXPECT_EQ(r.CurrentLuma(32, 16), 90);
        EXPECT_EQ(r.CurrentLuma(47, 31), 90);
        // Chroma row 8 and column 16 are the macroblock's first chroma sample, each moved on by
        // the border of 8.
        EXPECT_EQ(r.e.ig()->current->cb[(8 + 8) * (MbRig::kS / 2) + 8 + 16], 128);
    }
    {
        SCOPED_TRACE("a target 4 above the quantiser: DQUANT +2 (11), the rest for later");
        MbRig r(kH263PictureIntra, 8, 12);
        r.Fill(r.e.ig()->source, flat(90), flatChroma(128));
        EXPECT_EQ(r.Code(kH263Intra), kH263MbSent);
        // Each macroblock type takes four MCBPC entries, one per chroma pattern, so index 4 is the
        // type with DQUANT and no coded chroma. DQUANT follows CBPY.
        EXPECT_EQ(r.Bits(), Code(kH263McbpcIntraBits, 4) + Code(kH263CbpyBits, 0) + "11" + dc90 + dc90 + dc90 + dc90 +
                                dc128 + dc128);
        EXPECT_EQ(r.e.ig()->macroBlock->quant, 10);
        EXPECT_EQ(r.e.ig()->macroBlock->dquant, 2);
        // The map has 22 entries a row, unlike the 11 of mbQuant, and holds the quantiser used,
        // 10, not the target of 12.
        EXPECT_EQ(r.e.ig()->sundry->quantMap[1 * 22 + 2], 10);
    }
    {
        SCOPED_TRACE("DQUANT -1 (00) toward a lower target");
        MbRig r(kH263PictureIntra, 8, 7);
        r.Fill(r.e.ig()->source, flat(90), flatChroma(128));
        EXPECT_EQ(r.Code(kH263Intra), kH263MbSent);
        EXPECT_EQ(r.Bits().substr(0, Code(kH263McbpcIntraBits, 4).size() + Code(kH263CbpyBits, 0).size() + 2),
                  Code(kH263McbpcIntraBits, 4) + Code(kH263CbpyBits, 0) + "00");
        EXPECT_EQ(r.e.ig()->macroBlock->quant, 7);
    }
}

TEST(H263MacroblockEncoder, EventsWithoutACodeAreEscaped) {
    Encoder e;
    std::vector<uint8_t> buf(64);
    Stream* s = e.ig()->stream;
    struct Case {
        const char* name;
        std::vector<std::pair<int32_t, int16_t>> levels;  // scan position, level
        std::string bits;
    };
    // An escape is 0000011, then LAST, six bits of RUN and eight of LEVEL in two's complement:
    // -100 is 256 - 100 = 156, or 10011100. Position 3 after position 0 is RUN 2.
    const Case cases[] = {
        {"RUN 30 LEVEL 5, last", {{30, 5}}, "0000011" "1" "011110" "00000101"},
        {"LEVEL -100 then RUN 2 LEVEL 1", {{0, -100}, {3, 1}}, "0000011" "0" "000000" "10011100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StreamStartWriting(s, buf.data());
        int16_t scanned[64] = {};
        for (const auto& [p, v] : c.levels) scanned[p] = v;
        int32_t R = 0, C = 0;
        const int32_t used = H263CMPR_BlockEvents(s, e.shared.huffmanTables, e.shared.sundryTables, scanned, 0, 63, &R, &C);
        // The return value is one past the last nonzero scan position: 31 for the first case, 4
        // for the second.
        EXPECT_EQ(used, c.levels.back().first + 1);
        const std::string bits = Bits(s, buf);
        // Only the leading escape is compared; the second case's RUN 2 LEVEL 1 event follows it
        // unchecked.
        EXPECT_EQ(bits.substr(0, c.bits.size()), c.bits);
    }
}

TEST(H263MacroblockEncoder, GroupHeadersStartOnAByte) {
    Encoder e;
    std::vector<uint8_t> buf(64);
    Stream* s = e.ig()->stream;
    struct Case {
        int32_t written, gn, cpm, gsbi, gfid, gquant;
        int32_t offset;
        std::string fields;
    };
    // offset is the header's first byte: 27 bits round up to byte 4, and 32 are there already. In
    // the last case GQUANT 40 keeps its low five bits, 8, and GSBI appears only because cpm is 1.
    const Case cases[] = {
        {27, 3, 0, 0, 0, 9, 4, "00011" "00" "01001"},         // 5 free bits dropped first
        {32, 6, 0, 0, 2, 31, 4, "00110" "10" "11111"},        // already on a byte
        {3, 17, 1, 2, 1, 40, 1, "10001" "10" "01" "01000"},    // GSBI with CPM; values held to their widths
    };
    for (const Case& c : cases) {
        StreamStartWriting(s, buf.data());
        // Ones are written so that the zero stuffing before the header shows up in the comparison.
        for (int32_t k = 0; k < c.written; ++k) StreamPutBits(s, 1, 1);
        EXPECT_EQ(H263CMPR_GOBHeader(s, c.gn, c.cpm, c.gsbi, c.gfid, c.gquant), c.offset);
        const std::string bits = Bits(s, buf);
        // The stuffing is 8 * offset - written zeros, then the 17-bit start code of sixteen zeros
        // and a one.
        EXPECT_EQ(bits, std::string(static_cast<size_t>(c.written), '1') +
                            std::string(static_cast<size_t>(8 * c.offset - c.written), '0') + "00000000000000001" +
                            c.fields);
    }
}

}  // namespace
