// The per-pixel procedures as data and against a model: the eight tables entry by entry as the engine's
// documentation lists them; every format pair, quality, operation and dither bit resolving to the
// procedure whose name the rules give; and each procedure's output on random pixels, colour tables and
// positions equal to a model built from the sampling, conversion, dithering and combining rules.
#include "codecs/base/raw/transform/pixel_procs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "codecs/base/raw/pixel_tables.h"
#include "codecs/base/raw/transform/pixel_convert.h"
#include "codecs/base/raw/transform/pixel_primitives.h"
#include "host/core/endian.h"
#include "host/graphics/graphics.h"

namespace raw {
namespace {

// --- The tables as documented ---------------------------------------------------------------------

const char* const kPtBilinXto32[24] = {
    "FEXCopyPixel8C32ARGB",
    "FEXChromaKeyPixel8C32ARGB",
    "FEXBlendPixel8C32ARGB",
    "FEXAccumulatePixel8C32ARGB",
    "FEXBilinearCopyPixel8C32ARGB",
    "FEXBilinearChromaKeyPixel8C32ARGB",
    "FEXBilinearBlendPixel8C32ARGB",
    "FEXBilinearAccumulatePixel8C32ARGB",
    "FEXCopyPixel555S32ARGB",
    "FEXChromaKeyPixel555S32ARGB",
    "FEXBlendPixel555S32ARGB",
    "FEXAccumulatePixel555S32ARGB",
    "FEXBilinearCopyPixel555S32ARGB",
    "FEXBilinearChromaKeyPixel555S32ARGB",
    "FEXBilinearBlendPixel555S32ARGB",
    "FEXBilinearAccumulatePixel555S32ARGB",
    "FEXCopyPixel24RGB32ARGB",
    "FEXChromaKeyPixel24RGB32ARGB",
    "FEXBlendPixel24RGB32ARGB",
    "FEXAccumulatePixel24RGB32ARGB",
    "FEXBilinearCopyPixel24RGB32ARGB",
    "FEXBilinearChromaKeyPixel24RGB32ARGB",
    "FEXBilinearBlendPixel24RGB32ARGB",
    "FEXBilinearAccumulatePixel24RGB32ARGB",
};
// Slots 0 to 7 are nearest and 8 to 15 bilinear, each half in operation order: copy, key, blend,
// accumulate, over, pre-black, pre-white, tint. Slot 0 alone ends in 32XYZW32XYZW, which is why
// Expected treats the nearest 32-bit copy as a special name.
const char* const kPtBilin32to32[16] = {
    "FEXCopyPixel32XYZW32XYZW",
    "FEXChromaKeyPixel32AXYZ32AXYZ",
    "FEXBlendPixel32AXYZ32AXYZ",
    "FEXAccumulatePixel32AXYZ32AXYZ",
    "FEXOverPixel32AXYZ32AXYZ",
    "FEXPreBlackOverPixel32AXYZ32AXYZ",
    "FEXPreWhiteOverPixel32AXYZ32AXYZ",
    "FEXTintOverPixel32AXYZ32AXYZ",
    "FEXBilinearCopyPixel32AXYZ32AXYZ",
    "FEXBilinearChromaKeyPixel32AXYZ32AXYZ",
    "FEXBilinearBlendPixel32AXYZ32AXYZ",
    "FEXBilinearAccumulatePixel32AXYZ32AXYZ",
    "FEXBilinearOverPixel32AXYZ32AXYZ",
    "FEXBilinearPreBlackOverPixel32AXYZ32AXYZ",
    "FEXBilinearPreWhiteOverPixel32AXYZ32AXYZ",
    "FEXBilinearTintOverPixel32AXYZ32AXYZ",
};
// Six slots per source in the order 8C, 555S, 24RGB: copy, key and blend at nearest, then the same
// three bilinear. The bilinear blend from 555S is therefore 6 + 3 + 2 = slot 11. With no slot for
// a later operation, Expected turns those into a copy.
const char* const kPtBilinXto24[18] = {
    "FEXCopyPixel8C24RGB",
    "FEXChromaKeyPixel8C24RGB",
    "FEXBlendPixel8C24RGB",
    "FEXBilinearCopyPixel8C24RGB",
    "FEXBilinearChromaKeyPixel8C24RGB",
    "FEXBilinearBlendPixel8C24RGB",
    "FEXCopyPixel555S24RGB",
    "FEXChromaKeyPixel555S24RGB",
    "FEXBlendPixel555S24RGB",
    "FEXBilinearCopyPixel555S24RGB",
    "FEXBilinearChromaKeyPixel555S24RGB",
    "FEXBilinearBlendPixel555S24RGB",
    "FEXCopyPixel24XYZ24XYZ",
    "FEXChromaKeyPixel24XYZ24XYZ",
    "FEXBlendPixel24XYZ24XYZ",
    "FEXBilinearCopyPixel24XYZ24XYZ",
    "FEXBilinearChromaKeyPixel24XYZ24XYZ",
    "FEXBilinearBlendPixel24XYZ24XYZ",
};
// Accumulate has no procedure of its own into 24 bits, so slots 3 and 11 repeat the copies of
// slots 0 and 8. These two repeats lower the count of distinct names in the table test.
const char* const kPtBilin32to24[16] = {
    "FEXCopyPixel32ARGB24RGB",
    "FEXChromaKeyPixel32ARGB24RGB",
    "FEXBlendPixel32ARGB24RGB",
    "FEXCopyPixel32ARGB24RGB",
    "FEXOverPixel32ARGB24RGB",
    "FEXPreBlackOverPixel32ARGB24RGB",
    "FEXPreWhiteOverPixel32ARGB24RGB",
    "FEXTintOverPixel32ARGB24RGB",
    "FEXBilinearCopyPixel32ARGB24RGB",
    "FEXBilinearChromaKeyPixel32ARGB24RGB",
    "FEXBilinearBlendPixel32ARGB24RGB",
    "FEXBilinearCopyPixel32ARGB24RGB",
    "FEXBilinearOverPixel32ARGB24RGB",
    "FEXBilinearPreBlackOverPixel32ARGB24RGB",
    "FEXBilinearPreWhiteOverPixel32ARGB24RGB",
    "FEXBilinearTintOverPixel32ARGB24RGB",
};
// Laid out like the table into 24 bits, six slots per source. Slot 6 is named 16S16S instead of
// 555S555S: it moves the whole word including bit 15, and the comparison at the end of the model
// test relies on that name.
const char* const kPtBilinXto16[18] = {
    "FEXCopyPixel8C555S",
    "FEXChromaKeyPixel8C555S",
    "FEXBlendPixel8C555S",
    "FEXBilinearCopyPixel8C555S",
    "FEXBilinearChromaKeyPixel8C555S",
    "FEXBilinearBlendPixel8C555S",
    "FEXCopyPixel16S16S",
    "FEXChromaKeyPixel555S555S",
    "FEXBlendPixel555S555S",
    "FEXBilinearCopyPixel555S555S",
    "FEXBilinearChromaKeyPixel555S555S",
    "FEXBilinearBlendPixel555S555S",
    "FEXCopyPixel24RGB555S",
    "FEXChromaKeyPixel24RGB555S",
    "FEXBlendPixel24RGB555S",
    "FEXBilinearCopyPixel24RGB555S",
    "FEXBilinearChromaKeyPixel24RGB555S",
    "FEXBilinearBlendPixel24RGB555S",
};
// The accumulate slots, 3 and 11, hold dithers here, which is the rule that an accumulate into 16
// bits dithers.
const char* const kPtBilin32to16[16] = {
    "FEXCopyPixel32ARGB555S",
    "FEXChromaKeyPixel32ARGB555S",
    "FEXBlendPixel32ARGB555S",
    "FEXDitherPixel32ARGB555S",
    "FEXOverPixel32ARGB555S",
    "FEXPreBlackOverPixel32ARGB555S",
    "FEXPreWhiteOverPixel32ARGB555S",
    "FEXTintOverPixel32ARGB555S",
    "FEXBilinearCopyPixel32ARGB555S",
    "FEXBilinearChromaKeyPixel32ARGB555S",
    "FEXBilinearBlendPixel32ARGB555S",
    "FEXBilinearDitherPixel32ARGB555S",
    "FEXBilinearOverPixel32ARGB555S",
    "FEXBilinearPreBlackOverPixel32ARGB555S",
    "FEXBilinearPreWhiteOverPixel32ARGB555S",
    "FEXBilinearTintOverPixel32ARGB555S",
};
// Slots 0 to 15 are for the grey destination (8G, format 40) and 16 to 31 for the indexed one (8C,
// format 8). The fourth slot of each half repeats the copy for grey but is a dither for indexed
// pixels.
const char* const kPtBilin32to8[32] = {
    "FEXCopyPixel32ARGB8G",
    "FEXChromaKeyPixel32ARGB8G",
    "FEXBlendPixel32ARGB8G",
    "FEXCopyPixel32ARGB8G",
    "FEXOverPixel32ARGB8G",
    "FEXPreBlackOverPixel32ARGB8G",
    "FEXPreWhiteOverPixel32ARGB8G",
    "FEXTintOverPixel32ARGB8G",
    "FEXBilinearCopyPixel32ARGB8G",
    "FEXBilinearChromaKeyPixel32ARGB8G",
    "FEXBilinearBlendPixel32ARGB8G",
    "FEXBilinearCopyPixel32ARGB8G",
    "FEXBilinearOverPixel32ARGB8G",
    "FEXBilinearPreBlackOverPixel32ARGB8G",
    "FEXBilinearPreWhiteOverPixel32ARGB8G",
    "FEXBilinearTintOverPixel32ARGB8G",
    "FEXCopyPixel32ARGB8C",
    "FEXChromaKeyPixel32ARGB8C",
    "FEXBlendPixel32ARGB8C",
    "FEXDitherPixel32ARGB8C",
    "FEXOverPixel32ARGB8C",
    "FEXPreBlackOverPixel32ARGB8C",
    "FEXPreWhiteOverPixel32ARGB8C",
    "FEXTintOverPixel32ARGB8C",
    "FEXBilinearCopyPixel32ARGB8C",
    "FEXBilinearChromaKeyPixel32ARGB8C",
    "FEXBilinearBlendPixel32ARGB8C",
    "FEXBilinearDitherPixel32ARGB8C",
    "FEXBilinearOverPixel32ARGB8C",
    "FEXBilinearPreBlackOverPixel32ARGB8C",
    "FEXBilinearPreWhiteOverPixel32ARGB8C",
    "FEXBilinearTintOverPixel32ARGB8C",
};
// Sixteen slots per source (555S, 24RGB, 32ARGB): eight grey then eight indexed, each split into
// four nearest and four bilinear. A bilinear dither from 24RGB into 8C is 16 + 8 + 4 + 3 = slot
// 31. The last sixteen must match the 32-bit table, whose rows are eight wide: slot 32 + 13 pairs
// with 3 * 8 + 1 = 25 there.
const char* const kPtBilin2416to8[48] = {
    "FEXCopyPixel555S8G",
    "FEXChromaKeyPixel555S8G",
    "FEXBlendPixel555S8G",
    "FEXCopyPixel555S8G",
    "FEXBilinearCopyPixel555S8G",
    "FEXBilinearChromaKeyPixel555S8G",
    "FEXBilinearBlendPixel555S8G",
    "FEXBilinearCopyPixel555S8G",
    "FEXCopyPixel555S8C",
    "FEXChromaKeyPixel555S8C",
    "FEXBlendPixel555S8C",
    "FEXDitherPixel555S8C",
    "FEXBilinearCopyPixel555S8C",
    "FEXBilinearChromaKeyPixel555S8C",
    "FEXBilinearBlendPixel555S8C",
    "FEXBilinearDitherPixel555S8C",
    "FEXCopyPixel24RGB8G",
    "FEXChromaKeyPixel24RGB8G",
    "FEXBlendPixel24RGB8G",
    "FEXCopyPixel24RGB8G",
    "FEXBilinearCopyPixel24RGB8G",
    "FEXBilinearChromaKeyPixel24RGB8G",
    "FEXBilinearBlendPixel24RGB8G",
    "FEXBilinearCopyPixel24RGB8G",
    "FEXCopyPixel24RGB8C",
    "FEXChromaKeyPixel24RGB8C",
    "FEXBlendPixel24RGB8C",
    "FEXDitherPixel24RGB8C",
    "FEXBilinearCopyPixel24RGB8C",
    "FEXBilinearChromaKeyPixel24RGB8C",
    "FEXBilinearBlendPixel24RGB8C",
    "FEXBilinearDitherPixel24RGB8C",
    "FEXCopyPixel32ARGB8G",
    "FEXChromaKeyPixel32ARGB8G",
    "FEXBlendPixel32ARGB8G",
    "FEXCopyPixel32ARGB8G",
    "FEXBilinearCopyPixel32ARGB8G",
    "FEXBilinearChromaKeyPixel32ARGB8G",
    "FEXBilinearBlendPixel32ARGB8G",
    "FEXBilinearCopyPixel32ARGB8G",
    "FEXCopyPixel32ARGB8C",
    "FEXChromaKeyPixel32ARGB8C",
    "FEXBlendPixel32ARGB8C",
    "FEXDitherPixel32ARGB8C",
    "FEXBilinearCopyPixel32ARGB8C",
    "FEXBilinearChromaKeyPixel32ARGB8C",
    "FEXBilinearBlendPixel32ARGB8C",
    "FEXBilinearDitherPixel32ARGB8C",
};

// Pairs one engine table with its list of wanted names. The arrays decay to pointers here, so
// count has to be given by hand and must not exceed the length of either array.
struct TableCase {
    const char* name;
    const FEXPixelEntry* entries;
    const char* const* want;
    size_t count;
};

// Walks the eight tables against the lists above, then the procedures kept outside them,
// collecting names and pointers in sets so that the closing checks can prove that names and
// procedures match one to one.
TEST(PixelProcTables, EveryEntryIsTheDocumentedProcedure) {
    const TableCase tables[] = {
        {"ptBilinXto32", ptBilinXto32, kPtBilinXto32, 24},
        {"ptBilin32to32", ptBilin32to32, kPtBilin32to32, 16},
        {"ptBilinXto24", ptBilinXto24, kPtBilinXto24, 18},
        {"ptBilin32to24", ptBilin32to24, kPtBilin32to24, 16},
        {"ptBilinXto16", ptBilinXto16, kPtBilinXto16, 18},
        {"ptBilin32to16", ptBilin32to16, kPtBilin32to16, 16},
        {"ptBilin32to8", ptBilin32to8, kPtBilin32to8, 32},
        {"ptBilin2416to8", ptBilin2416to8, kPtBilin2416to8, 48},
    };
    // Sets drop the repeats, so the final size can be worked out: the tables give 24 + 16 + 18 +
    // 14 + 18 + 16 + 30 + 28 = 164 new names, and the eight direct procedures bring it to 172. The
    // last table adds 28 of its 48, since 16 belong to the 32-bit table and 4 are repeated grey
    // copies.
    std::set<std::string> names;
    std::set<FEXSetPixelProc> procs;
    for (const TableCase& t : tables) {
        for (size_t i = 0; i < t.count; ++i) {
            SCOPED_TRACE(std::string(t.name) + "[" + std::to_string(i) + "]");
            // An assertion rather than an expectation, so a null entry ends the test before the
            // pointer goes to the name lookup or into the set.
            ASSERT_NE(t.entries[i].proc, nullptr);
            EXPECT_STREQ(t.entries[i].name, t.want[i]);
            // The reverse lookup, from pointer to name. A procedure that sits in several slots
            // must still give the one name listed for each of them.
            EXPECT_STREQ(FEXSetPixelProcName(t.entries[i].proc), t.want[i]);
            names.insert(t.entries[i].name);
            procs.insert(t.entries[i].proc);
        }
    }
    // These eight appear in none of the tables above: the bicubic copies, the dither from 24 to 16
    // bits and the procedures between 8-bit formats. The order must follow kFEXDirectPixelProcs,
    // as they are compared by index.
    const char* const direct[] = {"FEXBicubicCopyPixel32ARGB555S",
                                  "FEXBicubicCopyPixel32ARGB24RGB",
                                  "FEXBicubicCopyPixel32AXYZ32AXYZ",
                                  "FEXDitherPixel24RGB555S",
                                  "FEXCopyPixel8S8",
                                  "FEXChromaKeyPixel8S8",
                                  "FEXCopyPixel8D8",
                                  "FEXChromaKeyPixel8D8"};
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_STREQ(kFEXDirectPixelProcs[i].name, direct[i]);
        names.insert(kFEXDirectPixelProcs[i].name);
        procs.insert(kFEXDirectPixelProcs[i].proc);
    }
    // One procedure per name: a name listed in two tables is the same procedure in both.
    EXPECT_EQ(names.size(), 172u);
    // Equal sizes rule out a name that stands for two different procedures, which would make the
    // pointer set the larger one.
    EXPECT_EQ(procs.size(), names.size());
    // The 32-bit rows of the 16- and 24-bit table repeat the 32-bit table's procedures.
    for (size_t i = 0; i < 16; ++i)
        EXPECT_EQ(ptBilin2416to8[32 + i].proc, ptBilin32to8[(i / 4) * 8 + i % 4].proc) << i;
}

// --- Which procedure a call gets ----------------------------------------------------------------------

constexpr uint32_t kFormats[] = {8, 16, 24, 32, 40};

// Formats 8 and 40 both take one byte per pixel; they differ in what the byte means at the
// destination, an index for 8 and an inverted grey for 40.
bool EightBit(uint32_t f) {
    return f == 8 || f == 40;
}

// Format 40 falls through to 8C, so a grey source is named, and later modelled, like an indexed
// one. DstName does tell the two apart.
const char* SrcName(uint32_t f) {
    return f == 16 ? "555S" : f == 24 ? "24RGB" : f == 32 ? "32ARGB" : "8C";
}
const char* DstName(uint32_t f) {
    return f == 16 ? "555S" : f == 24 ? "24RGB" : f == 32 ? "32ARGB" : f == 40 ? "8G" : "8C";
}
// Indexed by the operation number from bits 2 to 4 of the mode word. The dither, 8, lies past the
// end, so Expected must test for it before it looks here.
const char* const kOpNames[] = {"Copy", "ChromaKey",    "Blend",        "Accumulate",
                                "Over", "PreBlackOver", "PreWhiteOver", "TintOver"};

// The outcome of a call after every reduction, not what was asked for. The model reads quality and
// op from here, so a request that falls back to a copy is modelled as a copy.
struct Resolved {
    std::string name;
    uint32_t quality;  // 0 nearest, 1 bilinear, 2 bicubic
    int op;            // 0-7, or 8 for the dither
};

// What a call draws, from the rules as stated: the quality each pair offers, the operations each draws
// (the others become a copy; accumulate into 16 bits dithers), the dither of a copy into 16-bit and
// indexed destinations, and how procedures are named.
Resolved Expected(uint32_t sf, uint32_t df, uint32_t q, uint32_t op, bool dither, bool table) {
    // Pairs of 8-bit formats are settled first: quality and the dither bit are ignored and
    // anything but the key is a copy. The S form moves the index as it is, without a table or from
    // grey to grey; otherwise the D form looks it up. So 8 to 40 gives 8D8 with a table and 8S8
    // without.
    if (EightBit(sf) && EightBit(df)) {
        const bool s = !table || (sf == 40 && df == 40);
        return {std::string("FEX") + (op == 1 ? "ChromaKey" : "Copy") + "Pixel8" + (s ? "S" : "D") + "8", 0,
                op == 1 ? 1 : 0};
    }
    // Quality 3 counts as 2, and bicubic needs a 32-bit source: a request of 3 from 24 bits gives
    // 1.
    if (q >= 2) q = sf == 32 ? 2 : 1;
    if (EightBit(df) && q > 1) q = 1;
    // This tests the requested operation, before the reductions below. An accumulate from 32 to 24
    // bits at quality 2 thus drops to bilinear here, becomes a copy afterwards and ends as
    // FEXBilinearCopyPixel32ARGB24RGB, not as the bicubic copy.
    if (q == 2 && op != 0) q = 1;
    int o = static_cast<int>(op);
    if (sf != 32) {
        // From other depths just copy, key and blend survive, plus accumulate into 32 bits. A
        // 32-bit source keeps all its operations except accumulate, which depends on the
        // destination.
        if (o > 2 && !(df == 32 && o == 3)) o = 0;
    } else if (o == 3) {
        o = df == 16 ? 8 : df == 32 ? 3 : 0;
    }
    // Must follow the reductions, because an operation that has become a copy dithers as well: an
    // over from 24 bits into format 8 with the bit set ends as a dither. A bicubic copy ignores
    // the bit, and so do grey destinations.
    if (dither && o == 0 && q != 2) {
        if (df == 16 && (sf == 24 || sf == 32)) o = 8;
        if (df == 8) o = 8;
    }
    // The dither from 24 to 16 bits exists at nearest alone, so the quality is reset after the
    // operation is known. This also changes the coordinate bias that the choice test expects.
    if (o == 8 && df == 16 && sf == 24) q = 0;
    const std::string sampler = q == 0 ? "" : q == 1 ? "Bilinear" : "Bicubic";
    const std::string opName = o == 8 ? "Dither" : kOpNames[o];
    std::string pair = std::string(SrcName(sf)) + DstName(df);
    // The general pair is built first and then replaced. Every 32 to 32 and 24 to 24 operation has
    // its own spelling, while the two whole-pixel names below belong to the nearest copy and must
    // be set last to win.
    if (sf == 32 && df == 32) pair = "32AXYZ32AXYZ";
    if (sf == 24 && df == 24) pair = "24XYZ24XYZ";
    if (q == 0 && o == 0 && sf == 32 && df == 32) pair = "32XYZW32XYZW";
    if (q == 0 && o == 0 && sf == 16 && df == 16) pair = "16S16S";
    return {"FEX" + sampler + opName + "Pixel" + pair, q, o};
}

// Tries the full product, 5 * 5 formats, 4 qualities, 8 operations, the dither bit and the table's
// presence, 3200 calls in all, and compares the name and bias of each with Expected.
TEST(PixelProcChoice, EveryCallResolvesToTheProcedureTheRulesName) {
    // Expected looks at whether the table pointer is null and not at its bytes, so four zeros are
    // enough here.
    uint8_t table[4] = {};
    for (uint32_t sf : kFormats)
        for (uint32_t df : kFormats)
            for (uint32_t q = 0; q < 4; ++q)
                for (uint32_t op = 0; op < 8; ++op)
                    for (int dither = 0; dither < 2; ++dither)
                        for (int withTable = 0; withTable < 2; ++withTable) {
                            QXSpanParams p{};
                            p.convTable = withTable ? table : nullptr;
                            // Mode word: quality in bits 0 and 1, operation in bits 2 to 4, dither
                            // in bit 5, colour in the top 24. Bilinear over with dither is 1 + 16
                            // + 32 = 0x31. The colour bits are filled to show that they do not
                            // sway the choice.
                            const uint32_t word = q | op << 2 | (dither ? 0x20u : 0u) | 0xABCDEF00u;
                            ASSERT_TRUE(GetFEXSetPixelProc(sf, df, word, &p));
                            const Resolved want = Expected(sf, df, q, op, dither != 0, withTable != 0);
                            SCOPED_TRACE(std::to_string(sf) + " to " + std::to_string(df) + " q" +
                                         std::to_string(q) + " op" + std::to_string(op) + " d" +
                                         std::to_string(dither) + " t" + std::to_string(withTable));
                            const char* name = FEXSetPixelProcName(p.setPixelProc);
                            ASSERT_NE(name, nullptr);
                            EXPECT_EQ(name, want.name);
                            // The bias is half a sampling step in 16.16 coordinates: half a pixel
                            // for nearest, half of 1/16 for bilinear (0x1000 / 2 = 0x800) and half
                            // of 1/64 for bicubic (0x400 / 2 = 0x200). It follows the resolved
                            // quality, not the requested one.
                            EXPECT_EQ(p.coordBias, want.quality == 0   ? 0x8000
                                                   : want.quality == 1 ? 0x800
                                                                       : 0x200);
                        }
}

// Covers a bad source with a good destination, the reverse, and both bad at once.
TEST(PixelProcChoice, FormatsOutsideTheEnginesAreRefused) {
    const uint32_t pairs[][2] = {{1, 32}, {32, 2}, {4, 8}, {33, 16}, {0, 0}, {32, 48}};
    for (const auto& pr : pairs) {
        QXSpanParams p{};
        // Starts with a real procedure so that the null check below shows the refusal clears the
        // field, rather than finding it empty from the start.
        p.setPixelProc = ptBilin32to32[0].proc;
        EXPECT_FALSE(GetFEXSetPixelProc(pr[0], pr[1], 0, &p)) << pr[0] << " to " << pr[1];
        EXPECT_EQ(p.setPixelProc, nullptr);
    }
}

// --- Output against the model --------------------------------------------------------------------------

constexpr int32_t kSrcW = 5;
// Five a side gives every edge case in one image: columns and rows 1 and 2 have one neighbour
// before and two after, as the bicubic sample requires, 0 and 3 do not, and 4 has no next
// neighbour at all.
constexpr int32_t kSrcH = 5;

// Random inputs shared by all rounds of the model test. The fixed seed makes a failure repeatable,
// but adding or moving a draw changes every value after it. The generator is declared first
// because the constructor draws from it.
struct World {
    std::mt19937 rng{12345};
    // Four bytes for each 14-bit colour key. An 8-bit source uses the first 256 groups as
    // big-endian colour words, while an indexed destination uses all 16384 as an inverse table.
    std::vector<uint8_t> conv = std::vector<uint8_t>(16384 * 4);
    CTabHandle colours = nullptr;
    std::vector<uint8_t> src;

    World() {
        for (auto& b : conv)
            b = static_cast<uint8_t>(rng());
        std::vector<RGBColor> c(256);
        for (auto& e : c)
            e = RGBColor{static_cast<uint16_t>(rng()), static_cast<uint16_t>(rng()),
                         static_cast<uint16_t>(rng())};
        colours = NewColorTable(c.data(), 256);
    }
    // The handle is owned here, and the parameters and model inputs only borrow it, so the World
    // must outlive every call that reads dstColorTable.
    ~World() { DisposeCTable(colours); }
    uint32_t Random() { return static_cast<uint32_t>(rng()); }
};

uint32_t Bytes(uint32_t f) {
    return f == 32 ? 4 : f == 24 ? 3 : f == 16 ? 2 : 1;
}

// A pixel of a small image as a word, the format's bytes big-endian (24-bit pixels in the top 24 bits).
uint32_t Load(const uint8_t* p, uint32_t bytes) {
    return bytes == 4 ? LoadBE32(p) : bytes == 3 ? FELoad24(p) : bytes == 2 ? LoadBE16(p) : p[0];
}
// The inverse of Load, expecting the same layouts: a 24-bit value must already sit in the top 24
// bits, and narrower ones lose their upper bits.
void Store(uint8_t* p, uint32_t bytes, uint32_t v) {
    if (bytes == 4) StoreBE32(p, v);
    if (bytes == 3) FEStore24(p, v);
    if (bytes == 2) StoreBE16(p, static_cast<uint16_t>(v));
    if (bytes == 1) p[0] = static_cast<uint8_t>(v);
}

// Everything one call can see, captured before it runs. The integer position comes from x and y,
// while u and v are used just for their fractions.
struct ModelIn {
    uint32_t sf, df;
    Resolved r;
    const uint8_t* src;  // the 5 x 5 source
    int32_t x, y;        // the integer position handed over
    Fixed u, v;
    uint32_t opColor;
    const uint8_t* conv;
    CTabHandle colours;
    int16_t phase;
};

// The destination colour of an 8-bit index: the high bytes of the colour table's entry.
uint32_t IndexColour(CTabHandle t, uint32_t i) {
    const RGBColor& c = (*t)->ctTable[i].rgb;
    // Alpha is set to 0xFF and each 16-bit channel keeps its high byte, so a red of 0x1234 becomes
    // 0x12.
    return 0xFF000000u | static_cast<uint32_t>(c.red >> 8) << 16 | static_cast<uint32_t>(c.green >> 8) << 8 |
           static_cast<uint32_t>(c.blue >> 8);
}

// The colour of an 8-bit source index through the conversion table, in the layout a destination wants.
uint32_t TableColour(const uint8_t* conv, uint32_t i, uint32_t df) {
    // For an entry of 0x11223344 a 32-bit layout gets the whole word, a 24-bit one 0x22334400 and
    // a 16-bit one the low half, 0x3344.
    const uint32_t w = LoadBE32(conv + 4 * i);
    return df == 32 ? w : df == 24 ? w << 8 : w & 0xFFFF;
}

// The model: what one call leaves in the destination pixel (and the phase after it).
uint32_t Model(const ModelIn& in, uint32_t dstBefore, int16_t* phase) {
    // Plain copies, 8-bit pairs and matched keys return early. Anything else is sampled into c in
    // layout F and then combined by a branch for the destination depth.
    const uint32_t sb = Bytes(in.sf), db = Bytes(in.df);
    const int32_t rb = kSrcW * static_cast<int32_t>(sb);
    const uint8_t* at = in.src + in.y * rb + in.x * static_cast<int32_t>(sb);
    // The phase is stored before the first return, so each path that does not dither reports it
    // unchanged.
    const std::string& name = in.r.name;
    *phase = in.phase;
    // The plain copies.
    if (name == "FEXCopyPixel32XYZW32XYZW" || name == "FEXCopyPixel24XYZ24XYZ" ||
        name == "FEXCopyPixel16S16S" || name == "FEXCopyPixel8S8")
        return Load(at, db);
    if (EightBit(in.sf) && EightBit(in.df)) {
        // A matching key hands back the old destination value, which is how a skipped pixel looks
        // to the caller.
        if (in.r.op == 1 && at[0] == (in.opColor & 0xFF)) return dstBefore;
        return name.find("8D8") != std::string::npos ? in.conv[4 * at[0]] : at[0];
    }
    // The key, on the handed pixel in the source's layout.
    if (in.r.op == 1) {
        // The key looks at the handed pixel before any interpolation, so a bilinear key draws or
        // skips the whole blended result by that one pixel. Alpha and bit 15 of the source are
        // masked off: 0x80123456 matches a colour of 0x123456.
        const uint32_t s = Load(at, sb);
        const bool keyed = in.sf == 32   ? (s & 0xFFFFFF) == in.opColor
                           : in.sf == 24 ? s == (in.opColor & 0xFFFFFF00u)
                           : in.sf == 16 ? (s & 0x7FFF) == (in.opColor & 0xFFFF)
                                         : s == (in.opColor & 0xFF);
        if (keyed) return dstBefore;
    }
    // Weights: 0 towards a neighbour beyond the rectangle.
    const uint32_t fx = in.x + 1 < kSrcW ? (static_cast<uint32_t>(in.u) >> 12) & 15 : 0;
    // Weights are the top four bits of the fraction: 0xC000 gives 12 of 16. On the last row the
    // weight is 0, so whatever lies below cannot affect the result.
    const uint32_t fy = in.y + 1 < kSrcH ? (static_cast<uint32_t>(in.v) >> 12) & 15 : 0;
    // The combining layout: 32 bits for 32-bit sources or destinations, else the source's own depth
    // (indexed sources: the destination's), 24 bits to dither a 24-bit source.
    uint32_t F = in.sf == 32 || in.df == 32 ? 32
                 : in.df == 24              ? 24
                 : in.df == 16              ? (in.r.op == 8 ? 24 : 16)
                                            : 0;
    // F is still 0 just for an 8-bit destination with a source other than 32-bit. Pairs of 8-bit
    // formats have already returned, so what is left is 24 bits, which stays, or 16.
    if (F == 0) F = in.sf == 24 ? 24 : 16;
    // The sample, in layout F.
    uint32_t c = 0;
    if (in.sf == 32) {
        // Bicubic needs one pixel before and two after in both directions. Elsewhere a bicubic
        // call falls through to the bilinear branch, although its resolved quality stays 2.
        const bool inside = in.x >= 1 && in.x < kSrcW - 2 && in.y >= 1 && in.y < kSrcH - 2;
        if (in.r.quality == 0) {
            c = LoadBE32(at);
        } else if (in.r.quality == 2 && inside) {
            // Bicubic takes six bits of fraction where bilinear takes four: 0x8000 becomes 32 of
            // 64.
            c = FEBiCubicPixA32((static_cast<uint32_t>(in.u) >> 10) & 63,
                                (static_cast<uint32_t>(in.v) >> 10) & 63, at, rb);
        } else {
            c = FEBiLerpPix32(fx, fy, at, rb);
        }
    } else {
        // A 2 x 2 block of the source's colours in the layout it is interpolated in, then the interpolation.
        const uint32_t lerpLayout = in.sf == 16 && F != 32 ? 16 : EightBit(in.sf) ? F : in.sf == 24 ? 24 : 32;
        // Converting before or after the interpolation rounds differently, so the layout matters.
        // Indexed colours go through the table first, a 16-bit source is widened first just when F
        // is 32, and a 24-bit source is interpolated as it is and converted afterwards. The buffer
        // is sized for the largest case, four pixels of four bytes.
        uint8_t block[2 * 2 * 4] = {};
        const uint32_t lb = Bytes(lerpLayout);
        for (int32_t j = 0; j < 2; ++j)
            for (int32_t i = 0; i < 2; ++i) {
                // Clamping repeats the last column or row so the block never reads past the image.
                // The repeated pixels have weight 0 in any case.
                const int32_t sx = std::min(in.x + i, kSrcW - 1), sy = std::min(in.y + j, kSrcH - 1);
                const uint32_t s = Load(in.src + sy * rb + sx * static_cast<int32_t>(sb), sb);
                uint32_t w = 0;
                if (EightBit(in.sf)) w = TableColour(in.conv, s, lerpLayout);
                if (in.sf == 16) w = lerpLayout == 16 ? s : FEConvert555S32ARGB(s);
                if (in.sf == 24) w = s;
                Store(block + (j * 2 + i) * lb, lb, w);
            }
        const int32_t brb = 2 * static_cast<int32_t>(lb);
        if (in.r.quality == 0) {
            // Entry 0 of the block is the handed pixel, so nearest shares the conversions of the
            // bilinear path and differs in skipping the interpolation.
            c = Load(block, lb);
        } else if (lb == 4) {
            c = FEBiLerpPixA32(fx, fy, block, brb);
        } else if (lb == 3) {
            uint8_t o[3];
            FEBiLerpPix24(fx, fy, block, brb, o);
            c = FELoad24(o);
        } else {
            c = FEBiLerpPix555S(fx, fy, block, brb);
        }
        // Then into layout F.
        if (lerpLayout == 24 && F == 32) c = FEConvert24RGB32ARGB(c);
        if (lerpLayout == 24 && F == 16) c = FEConvert24RGB555S(c);
        if (lerpLayout == 16 && F == 24) c = fe::Pack24(fe::From555S(c), fe::k24RGB);
    }
    // Colour rules.
    const uint32_t op = in.r.op == 1 ? 0 : in.r.op;  // a key that did not match draws as a copy
    // Adds one offset to all three channels and keeps their top five bits. The offset is read
    // before the phase moves on. Only the low two phase bits cycle, so 0x0B becomes 0x08 and the
    // call stays within the same group of four table entries.
    auto ditherTo555 = [&](uint32_t r, uint32_t g, uint32_t b) {
        const int32_t d = gDitherTable[*phase & 15];
        auto ch = [d](uint32_t v) {
            // The sum may wrap below zero in unsigned arithmetic, and the conversion to a signed
            // type restores it: a channel of 0 with an offset of 0 gives -3, clamped to 0. Without
            // the upper clamp a bright channel could spill into its neighbour.
            return static_cast<uint32_t>(std::clamp<int32_t>(v + d - 3, 0, 255)) >> 3;
        };
        *phase = static_cast<int16_t>((*phase & ~3) | ((*phase + 1) & 3));
        return ch(r) << 10 | ch(g) << 5 | ch(b);
    };
    // Five bits of red, five of green and four of blue, so white gives 31 * 512 + 31 * 16 + 15 =
    // 16383, the last group of the table.
    auto key14 = [](uint32_t r, uint32_t g, uint32_t b) { return (r >> 3) << 9 | (g >> 3) << 4 | (b >> 4); };
    // The primitives combine in place in memory, hence the scratch bytes around each call. Their
    // arithmetic is taken as given; the model states which one applies and with what inputs. A
    // copy takes the default branch and ignores the destination.
    auto apply32 = [&](uint32_t d32, uint32_t s32, uint32_t o) {
        uint8_t t[4];
        StoreBE32(t, d32);
        switch (o) {
            case 2:
                FETintBlendOverPixA32(t, s32, in.opColor);
                break;
            case 3:
                FEAccumulatePixelA32(t, s32);
                break;
            case 4:
                FEAlphaBlendPixA32(t, s32);
                break;
            case 5:
                FEAlphaPreBlackBlendPixA32(t, s32);
                break;
            case 6:
                FEAlphaPreWhiteBlendPixA32(t, s32);
                break;
            case 7:
                FETintAlphaBlendPixA32(t, s32, in.opColor);
                break;
            default:
                StoreBE32(t, s32);
                break;
        }
        return LoadBE32(t);
    };
    if (in.df == 32) return apply32(dstBefore, c, op);
    if (in.df == 24) {
        uint8_t t[3];
        FEStore24(t, dstBefore);
        const uint32_t s24 = F == 32 ? c << 8 : c;  // R, G, B in the top 24 bits
        if (op == 0) return s24 & 0xFFFFFF00u;
        if (op == 2) FETintBlendOverPix24(t, s24, in.opColor);
        // Over comes from 32-bit sources alone, so the top byte of c is its alpha. It has to be
        // passed separately because s24 has already shifted it out.
        if (op == 4) FEBlendOverPix24(t, s24, c >> 24);
        // The pre-black, pre-white and tint forms have no 24-bit branch: the destination is
        // widened, combined at 32 bits and shifted back up, which drops the alpha.
        if (op >= 5) return apply32(FEConvert24RGB32ARGB(dstBefore), c, op) << 8;
        return FELoad24(t);
    }
    if (in.df == 16) {
        uint8_t t[2];
        StoreBE16(t, static_cast<uint16_t>(dstBefore));
        const uint32_t s16 = F == 32 ? FEConvert32ARGB555S(c) : F == 24 ? FEConvert24RGB555S(c) : c;
        // Dithering works on the full 8-bit channels, not on s16, whose low bits are already gone.
        // The channels sit eight bits higher when F is 24.
        if (op == 8) {
            return F == 32 ? ditherTo555((c >> 16) & 255, (c >> 8) & 255, c & 255)
                           : ditherTo555(c >> 24, (c >> 16) & 255, (c >> 8) & 255);
        }
        if (op == 0) return s16;
        if (op == 2) FETintBlendOverPix555S(t, s16, in.opColor & 0xFFFF);
        if (op == 4) FEBlendOverPix555S(t, s16, c >> 24);
        // Same detour as for 24 bits: widen the destination, combine at 32 bits, narrow the result
        // to 555.
        if (op >= 5) return FEConvert32ARGB555S(apply32(FEConvert555S32ARGB(dstBefore), c, op));
        return LoadBE16(t);
    }
    // 8-bit destinations: combine with the destination index's colour, then grey or the inverse table.
    uint32_t r = c;
    // Into indexed pixels every combining operation alternates table entries, even without the
    // dither bit, while copies and unmatched keys do not. The nearest key from 32 bits, on the
    // next line, is the one exception.
    bool dithered = op != 0 || in.r.op == 8;
    if (in.r.op == 1 && in.sf == 32 && in.r.quality == 0) dithered = true;
    if (op != 0 && op != 8) {
        const uint32_t dc = IndexColour(in.colours, dstBefore);
        if (F == 32) {
            uint8_t t[4];
            StoreBE32(t, dc);
            // Over uses a different primitive here from the one apply32 would pick, with the
            // source alpha given as an explicit weight.
            if (op == 4) {
                FEBlendOverPixA32(t, c, c >> 24);
                r = LoadBE32(t);
            } else {
                r = apply32(dc, c, op);
            }
        } else if (F == 24) {
            // Blend is the one combining operation left for sources below 32 bits, so neither this
            // branch nor the 16-bit one needs to look at op. The index colour is first brought
            // into layout F.
            uint8_t t[3];
            FEStore24(t, dc << 8);
            FETintBlendOverPix24(t, c, in.opColor);
            r = FELoad24(t);
        } else {
            uint8_t t[2];
            StoreBE16(t, static_cast<uint16_t>(FEConvert32ARGB555S(dc)));
            FETintBlendOverPix555S(t, c, in.opColor & 0xFFFF);
            r = LoadBE16(t);
        }
    }
    // Channels have five bits when F is 16 and eight otherwise, which is why the grey weights
    // below come in two sets.
    uint32_t R, G, B;
    if (F == 32) {
        R = (r >> 16) & 255, G = (r >> 8) & 255, B = r & 255;
    } else if (F == 24) {
        R = r >> 24, G = (r >> 16) & 255, B = (r >> 8) & 255;
    } else {
        R = (r >> 10) & 31, G = (r >> 5) & 31, B = r & 31;
    }
    if (in.df == 40) {
        // Grey is inverted, so white gives 0 and black 255. The 8-bit weights add up to 65536, and
        // the 5-bit ones are scaled so that 31 in each channel also reaches 255. Pure red at 8
        // bits is (255 * 19589 + 32768) >> 16 = 76, stored as 179. This returns before the phase
        // is touched.
        return F == 16 ? 255 - ((R * 161135 + G * 316282 + B * 61668 + 32768) >> 16)
                       : 255 - ((R * 19589 + G * 38450 + B * 7497 + 32768) >> 16);
    }
    // Shifting a 555 word right by one drops the low blue bit, and the mask drops bit 15, leaving
    // the same 5-5-4 key that key14 builds.
    const uint32_t key = F == 16 ? (r >> 1) & 0x3FFF : key14(R, G, B);
    if (!dithered) return in.conv[4 * key];
    *phase = static_cast<int16_t>(*phase ^ 1);
    // The phase has already been flipped when the byte is picked: from 4 it becomes 5 and selects
    // byte 3 - 1 = 2, and the next call goes back to 4 and selects byte 3.
    return in.conv[4 * key + 3 - (*phase & 3)];
}

TEST(PixelProcModel, EveryProcedureOnRandomPixelsEqualsTheModel) {
    World w;
    // Positions: inside (bicubic area), on the last column and on the last row (neighbours beyond the
    // rectangle get no weight), in the last two columns (bilinear instead of bicubic).
    const int32_t positions[][2] = {{1, 1}, {2, 2}, {4, 2}, {2, 4}, {3, 1}, {0, 0}};
    // A complete run makes 5 * 5 * 4 * 8 * 2 * 12 = 19200 comparisons; the check at the end guards
    // against loops that never reach one.
    int32_t checked = 0;
    for (uint32_t sf : kFormats)
        for (uint32_t df : kFormats)
            for (uint32_t q = 0; q < 4; ++q)
                for (uint32_t op = 0; op < 8; ++op)
                    for (int dither = 0; dither < 2; ++dither)
                        for (int round = 0; round < 12; ++round) {
                            const bool table = round % 3 != 0;
                            const uint32_t sb = Bytes(sf), db = Bytes(df);
                            std::vector<uint8_t> src(kSrcW * kSrcH * sb);
                            for (auto& b : src)
                                b = static_cast<uint8_t>(w.Random());
                            const auto& pos = positions[round % 6];
                            const uint8_t* at = src.data() + (pos[1] * kSrcW + pos[0]) * sb;
                            // A random colour would hardly ever hit a wide pixel, so some rounds
                            // take the pixel's own value. A 24-bit pixel is moved down eight bits
                            // first, since the mode word moves the colour up again.
                            uint32_t colour = w.Random() & 0xFFFFFF;
                            // Every fourth round keys on the handed pixel itself (alpha or bit 15 aside).
                            if (round % 4 == 1) colour = Load(at, sb) >> (sb == 3 ? 8 : 0) & 0xFFFFFF;
                            const uint32_t word = q | op << 2 | (dither ? 0x20u : 0u) | colour << 8;
                            QXSpanParams p{};
                            // The pointer is null just in the rounds without a table, when the
                            // destination is grey or both formats are 8-bit. Other procedures may
                            // look colours up and always receive the table.
                            p.convTable = table || (!EightBit(sf) && df == 8) || !EightBit(df) ? w.conv.data()
                                                                                               : nullptr;
                            if (!GetFEXSetPixelProc(sf, df, word, &p)) {
                                ADD_FAILURE();
                                return;
                            }
                            // A key is compared with the source, so its colour uses the source's
                            // layout; a blend mixes into the destination and uses that one, unless
                            // the destination is 8-bit. For a word of 0x12345604 the colour is
                            // 0x12345600 at 24 bits and 0x00123456 otherwise.
                            const uint32_t colourFormat = op == 2 && !EightBit(df) ? df : sf;
                            p.opColor = colourFormat == 24 ? word & 0xFFFFFF00u : word >> 8;
                            p.srcRowBytes = kSrcW * static_cast<int32_t>(sb);
                            p.srcPixelBytes = static_cast<uint8_t>(sb);
                            p.dstPixelBytes = static_cast<uint8_t>(db);
                            // Right and bottom are exclusive, so the rectangle is exactly the
                            // image and its last column and row count as edges.
                            p.srcLeft = 0, p.srcTop = 0, p.srcRight = kSrcW, p.srcBottom = kSrcH;
                            p.ditherTable = gDitherTable.data();
                            p.pegTable = gPegTable.data();
                            p.dstColorTable = w.colours;
                            // Values up to 255 set bits above the four that index the dither
                            // table, so a procedure that loses those upper bits shows up in the
                            // phase comparison.
                            p.ditherPhase = static_cast<int16_t>(w.Random() & 0xFF);
                            // The integer part must name the same pixel as the pointer handed
                            // over, since the procedure receives both. The fraction below it is
                            // random.
                            p.uStart = static_cast<Fixed>(pos[0] << 16 | (w.Random() & 0xFFFC));
                            p.vStart = static_cast<Fixed>(pos[1] << 16 | (w.Random() & 0xFFFC));
                            uint8_t dst[4];
                            for (auto& b : dst)
                                b = static_cast<uint8_t>(w.Random());
                            // Bit 15 of a 16-bit destination starts clear, so it adds no noise to
                            // the blends.
                            if (df == 16) dst[0] &= 0x7F;
                            const uint32_t before = Load(dst, db);
                            // Built before the procedure runs, because the call may advance
                            // ditherPhase and overwrites dst; the model needs both as they were.
                            ModelIn in{sf,
                                       df,
                                       Expected(sf, df, q, op, dither != 0, p.convTable != nullptr),
                                       src.data(),
                                       pos[0],
                                       pos[1],
                                       p.uStart,
                                       p.vStart,
                                       p.opColor,
                                       w.conv.data(),
                                       w.colours,
                                       p.ditherPhase};
                            int16_t phase = 0;
                            const uint32_t want = Model(in, before, &phase);
                            p.setPixelProc(at, dst, &p);
                            const uint32_t got = Load(dst, db);
                            // Bit 15 is left out of the comparison of 16-bit results, except for
                            // the whole-word copy, which has to carry it over.
                            const uint32_t mask =
                                df == 16 && in.r.name != "FEXCopyPixel16S16S" ? 0x7FFF : 0xFFFFFFFF;
                            if ((got & mask) != (want & mask) || p.ditherPhase != phase) {
                                ADD_FAILURE()
                                    << in.r.name << " round " << round << ": got " << std::hex << got
                                    << " want " << want << " phase " << p.ditherPhase << " want " << phase;
                                // Stops at the first mismatch, so one broken rule does not produce
                                // thousands of reports.
                                return;
                            }
                            ++checked;
                        }
    EXPECT_GT(checked, 0);
}

}  // namespace
}  // namespace raw
