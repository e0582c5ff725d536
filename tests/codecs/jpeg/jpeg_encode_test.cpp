// The compressor's engine: the gatherers' values and their vector twins, the forward DCT against
// its twin and against a double-precision DCT with the quantiser multipliers, the block coder's
// symbols read back with the standard tables, byte stuffing, the bit writer's end and the edge
// copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codecs/jpeg/jpeg_encode.h"
#include "codecs/jpeg/jpeg_markers.h"
#include "codecs/jpeg/jpeg_tables.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "tests/support/guarded_pages.h"

namespace {

constexpr OSType kJPEG = FourCC("jpeg");

// An engine record as the compressor's Open leaves it.
std::unique_ptr<JPEGDGlobals> NewEncoder(OSType subtype = kJPEG, bool vector = false) {
    // The marker byte follows the subtype: with mjpb the writer has none, so its output carries no
    // stuffing. The shared tables must be in place before CodeBlocks runs, because it takes the
    // standard AC and DC code tables from them.
    auto g = std::make_unique<JPEGDGlobals>();
    g->codecSubtype = subtype;
    g->enc.writer.markerByte = subtype == FourCC("mjpb") ? kJPEGWriterNoMarkerByte : 0xFF;
    g->enc.sharedTables = initSharedEGlobals();
    g->processorFeatures = vector ? 0x10 : 0;
    g->enc.transformRoutine = vector ? vec_sdct : sdct;
    return g;
}

// ---- Reading symbols back -----------------------------------------------------------------------

// Entropy-coded bytes read with the standard tables: the stuffing removed, each block's DC size and
// difference, then its AC symbols and values.
class SymbolReader {
  public:
    // Drops the byte after each 0xFF and checks that it is zero, so FF 00 3A is kept as FF 3A. A
    // marker inside the data, or an FF as the very last byte, fails the test. Pass stuffed as
    // false for bytes written without stuffing.
    explicit SymbolReader(const std::vector<UInt8>& bytes, bool stuffed = true) {
        for (size_t i = 0; i < bytes.size(); ++i) {
            data_.push_back(bytes[i]);
            if (stuffed && bytes[i] == 0xFF) {
                EXPECT_LT(i + 1, bytes.size());
                if (i + 1 < bytes.size()) { EXPECT_EQ(bytes[i + 1], 0) << "at " << i; }
                ++i;
            }
        }
    }
    // One symbol of the canonical code of counts/values.
    int Symbol(const UInt8* counts, const UInt8* values) {
        // Canonical decoding: first is the lowest code of the current length and index the place
        // of its value. With one code of length 1 and one of length 2, the bits 1, 0 go as
        // follows: code 1 is not below first 0 plus 1, so index becomes 1 and first 2; then code 2
        // equals first and values[1] is returned.
        int code = 0, first = 0, index = 0;
        for (int length = 1; length <= 16; ++length) {
            code = code << 1 | Bit();
            const int n = counts[length];
            if (code - first < n) return values[index + code - first];
            index += n;
            first = (first + n) << 1;
        }
        ADD_FAILURE() << "no code";
        return -1;
    }
    // Reads the magnitude bits the way JPEG stores them: a leading 0 bit marks a negative number.
    // With size 3, the bits 010 give 2, which is below 4, so the result is 2 - 8 + 1 = -5, while
    // 101 stays 5. Size 0 consumes no bits.
    int Value(int size) {
        if (size == 0) return 0;
        int v = 0;
        for (int i = 0; i < size; ++i)
            v = v << 1 | Bit();
        return v < (1 << (size - 1)) ? v - (1 << size) + 1 : v;
    }
    size_t BitsLeft() const { return data_.size() * 8 - bit_; }
    int Bit() {
        // Past the end the reader supplies 1 bits and leaves bit_ where it is, so the unsigned
        // subtraction in BitsLeft cannot wrap.
        if (bit_ >= data_.size() * 8) return 1;
        const int b = (data_[bit_ / 8] >> (7 - bit_ % 8)) & 1;
        ++bit_;
        return b;
    }

  private:
    std::vector<UInt8> data_;
    size_t bit_ = 0;
};

// AC symbols are bytes from 0 to 255, so -1 cannot be confused with one. The defaulted comparison
// lets whole vectors of events be compared in one expectation.
struct Event {
    int symbol;  // DC: -1; AC: run << 4 | size
    int value;
    bool operator==(const Event&) const = default;
};

// The luma blocks of a coded stream: DC (symbol -1, the difference), then AC events up to EOB or
// position 63.
std::vector<Event> ReadBlock(SymbolReader* r) {
    std::vector<Event> out;
    const int size = r->Symbol(tables.dcLuminanceBits, tables.dcValues);
    out.push_back({-1, r->Value(size)});
    // k is the zigzag position of the next coefficient. A lone value at 63 gives three 0xF0
    // symbols that move k from 1 to 49, then 0xE2 skips 14 zeros to 63 and leaves k at 64, so the
    // loop ends without an end of block. Both 0xF0 and 0x00 have size 0 and so read no value bits.
    for (int k = 1; k < 64;) {
        const int s = r->Symbol(tables.acLuminanceBits, tables.acLuminanceValues);
        out.push_back({s, r->Value(s & 15)});
        if (s == 0) break;
        k += (s >> 4) + 1;
    }
    return out;
}

// A quantiser that leaves coefficients as they are: (x * 2 + 1) >> 1.
JPEGQuantTable Identity() {
    // The rounding holds for negative values too, since the shift rounds down: -3 becomes -5, and
    // -5 >> 1 is -3 again. Tests can therefore state coefficients directly and expect the same
    // numbers in the symbols.
    JPEGQuantTable q{};
    for (UInt16& e : q.entries)
        e = 2;
    q.shift = 1;
    return q;
}

// Codes blocks (natural order coefficients) one after another with the identity quantiser.
std::vector<UInt8> CodeBlocks(JPEGDGlobals* g, const std::vector<std::vector<SInt16>>& blocks,
                              size_t room = 4096) {
    std::vector<UInt8> out(room);
    setupwritebuffer(&g->enc.writer, out.data(), static_cast<SInt64>(out.size()));
    const JPEGQuantTable q = Identity();
    // The predictor starts at zero and is carried from block to block, so the first DC value is
    // coded as itself and later ones as differences. Equal neighbours give a difference of 0.
    SInt16 predictor = 0;
    for (const auto& b : blocks)
        EXPECT_TRUE(encodeDC_AC(g, b.data(), &q, g->enc.sharedTables->acLuminance,
                                g->enc.sharedTables->dcLuminance, &predictor));
    // The last code rarely ends on a byte boundary. The partial byte has to be completed before
    // position is used as the length, or the tail of the final block could be cut off by the
    // resize.
    JPEGWriterFillByte(&g->enc.writer);
    out.resize(static_cast<size_t>(g->enc.writer.position - out.data()));
    return out;
}

// Takes pairs of zigzag position and value and stores them in natural order, as the block coder
// expects. Position 2, for instance, lands at index 8, the first column of the second row.
// Positions not named stay zero.
std::vector<SInt16> Block(std::initializer_list<std::pair<int, int>> zigzagValues) {
    std::vector<SInt16> b(64, 0);
    for (const auto& [k, v] : zigzagValues)
        b[JPEGNaturalIndex(k)] = static_cast<SInt16>(v);
    return b;
}

TEST(JPEGBlockCoder, BlocksReadBackAsTheirSymbols) {
    struct Case {
        const char* what;
        std::vector<std::vector<SInt16>> blocks;
        std::vector<std::vector<Event>> want;
    };
    // The expected symbols can be worked out by hand. A value at position 36 has 35 zeros before
    // it after the DC: 16 + 16 + 3, hence two 0xF0 and a run of 3, and -7 needs 3 bits, giving
    // 0x33. Clamping comes before the DC difference is taken, so the widest difference is 1023 -
    // (-1023) = 2046, which needs 11 bits.
    const Case cases[] = {
        {"all-zero AC: the DC code and one end of block", {Block({{0, 37}})}, {{{-1, 37}, {0x00, 0}}}},
        {"last coefficient at 63: no end of block",
         {Block({{0, -5}, {63, 3}})},
         {{{-1, -5}, {0xF0, 0}, {0xF0, 0}, {0xF0, 0}, {0xE2, 3}}}},
        {"35 zeros: two 16-zero codes, then run 3",
         {Block({{0, 1}, {36, -7}})},
         {{{-1, 1}, {0xF0, 0}, {0xF0, 0}, {0x33, -7}, {0x00, 0}}}},
        {"equal DC: only the size-0 code",
         {Block({{0, 100}, {1, 1}}), Block({{0, 100}})},
         {{{-1, 100}, {0x01, 1}, {0x00, 0}}, {{-1, 0}, {0x00, 0}}}},
        {"beyond 1023: coded as 1023",
         {Block({{0, 3000}, {1, -2000}, {2, 1023}, {3, -1024}})},
         {{{-1, 1023}, {0x0A, -1023}, {0x0A, 1023}, {0x0A, -1023}, {0x00, 0}}}},
        {"DC differences of the largest size",
         {Block({{0, -1023}}), Block({{0, 1023}})},
         {{{-1, -1023}, {0x00, 0}}, {{-1, 2046}, {0x00, 0}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto g = NewEncoder();
        // A single reader serves all blocks of a case, because blocks follow each other without
        // byte alignment; the second one starts at the bit where the first ended. At the end fewer
        // than 8 bits may remain, which is only the padding of the last byte.
        SymbolReader r(CodeBlocks(g.get(), c.blocks));
        for (const auto& want : c.want)
            EXPECT_EQ(ReadBlock(&r), want);
        EXPECT_LT(r.BitsLeft(), 8u);
    }
}

TEST(JPEGBlockCoder, StuffsAfterEveryFFExceptInFormatB) {
    std::mt19937 rng(52);
    std::vector<std::vector<SInt16>> blocks;
    for (int n = 0; n < 200; ++n) {
        // About a third of the coefficients are nonzero, from -1023 to 1023, so nothing is clamped
        // and runs and sizes vary. With some 21 values a block, most with 8 to 10 magnitude bits,
        // 200 blocks outgrow CodeBlocks' default of 4096 bytes, hence the larger room below.
        std::vector<SInt16> b(64, 0);
        for (int i = 0; i < 64; ++i)
            if (rng() % 3 == 0) b[i] = static_cast<SInt16>(static_cast<int>(rng() % 2047) - 1023);
        blocks.push_back(b);
    }
    auto a = NewEncoder(FourCC("jpeg"));
    auto b = NewEncoder(FourCC("mjpb"));
    const std::vector<UInt8> stuffed = CodeBlocks(a.get(), blocks, 1 << 16);
    const std::vector<UInt8> plain = CodeBlocks(b.get(), blocks, 1 << 16);
    std::vector<UInt8> unstuffed;
    size_t ffs = 0;
    // Removing the zero after each FF must give exactly the bytes of the unstuffed stream, so both
    // writers are shown to differ in stuffing alone. The count of FF bytes keeps the comparison
    // from passing on data that never needed stuffing.
    for (size_t i = 0; i < stuffed.size(); ++i) {
        unstuffed.push_back(stuffed[i]);
        if (stuffed[i] == 0xFF) {
            ASSERT_LT(i + 1, stuffed.size());
            ASSERT_EQ(stuffed[i + 1], 0) << i;
            ++i, ++ffs;
        }
    }
    EXPECT_GT(ffs, 10u);
    EXPECT_EQ(unstuffed, plain);
}

TEST(JPEGBlockCoder, MissingClientCodeIsReported) {
    auto g = NewEncoder();
    // A client AC table of the standard codes without end of block.
    UInt8 counts[17];
    std::memcpy(counts, tables.acLuminanceBits, 17);
    std::vector<UInt8> values(tables.acLuminanceValues, tables.acLuminanceValues + 162);
    ASSERT_EQ(values[3], 0x00);
    // Only the symbol changes, not the counts, so the code lengths still form a valid table and
    // building it succeeds. The gap shows only when a block needs the symbol 0x00.
    values[3] = 0xFA;  // a symbol no image needs in place of end of block
    JPEGACCodeTable ac{};
    ASSERT_EQ(kErrNone, init_one_AC_encode_table(&ac, counts, values.data()));
    std::vector<UInt8> out(256);
    setupwritebuffer(&g->enc.writer, out.data(), 256);
    const JPEGQuantTable q = Identity();
    SInt16 predictor = 0;
    const auto block = Block({{0, 3}, {5, 2}});
    // The last nonzero value is at position 5, so the zeros after it need an end of block, which
    // this table cannot code, and the call reports failure. The next block ends with a value at 63
    // and uses only 0xF0 and 0xE2, so the same table serves it.
    EXPECT_FALSE(encodeDC_AC(g.get(), block.data(), &q, &ac, g->enc.sharedTables->dcLuminance, &predictor));
    const auto full = Block({{0, 3}, {63, 2}});
    EXPECT_TRUE(encodeDC_AC(g.get(), full.data(), &q, &ac, g->enc.sharedTables->dcLuminance, &predictor));
    // A DC symbol above 15 makes no DC table.
    JPEGDCCodeTable dc{};
    // Counts are indexed by code length with entry 0 unused: two codes of length 2, for the
    // symbols 3 and 16. The second is the one refused.
    const UInt8 dcCounts[17] = {0, 0, 2};
    const UInt8 dcValues[2] = {3, 16};
    EXPECT_EQ(kErrParam, init_one_DC_encode_table(&dc, dcCounts, dcValues));
}

TEST(JPEGBitWriter, StopsAtTheEndOfItsBuffer) {
    // Blocks of full magnitudes need about 100 bytes each; the buffer ends before the third.
    std::vector<std::vector<SInt16>> blocks(3, std::vector<SInt16>(64));
    for (auto& b : blocks)
        for (int i = 0; i < 64; ++i)
            b[i] = static_cast<SInt16>(i % 2 ? 1023 : -1023);
    GuardedPages pages(1);
    // None of these rooms holds three blocks, so overflow has to be set each time, whether the end
    // comes in the first block or later. The results of encodeDC_AC are not looked at here; the
    // flag and the position decide.
    for (size_t room : {size_t{1}, size_t{150}, size_t{257}}) {
        SCOPED_TRACE(room);
        auto g = NewEncoder();
        UInt8* buffer = pages.Tail(room);
        setupwritebuffer(&g->enc.writer, buffer, static_cast<SInt64>(room));
        const JPEGQuantTable q = Identity();
        SInt16 predictor = 0;
        for (const auto& b : blocks)
            encodeDC_AC(g.get(), b.data(), &q, g->enc.sharedTables->acLuminance,
                        g->enc.sharedTables->dcLuminance, &predictor);
        // Both calls are made after the buffer has already run out. They must neither clear the
        // flag nor move position past the end; position may at most equal buffer + room.
        JPEGWriterFillByte(&g->enc.writer);
        placemarker(&g->enc.writer, 0xD9);
        EXPECT_TRUE(g->enc.writer.overflow);
        EXPECT_LE(g->enc.writer.position, buffer + room);
    }
}

// ---- The forward DCT ------------------------------------------------------------------------------

std::vector<SInt16> RandomSamples(std::mt19937& rng, int blocks, int lo, int hi) {
    // Both ends of the range are included: -256 to 254 gives 511 possible values, and each is lo
    // plus a remainder from 0 to 510.
    std::vector<SInt16> v(static_cast<size_t>(blocks) * 64);
    for (SInt16& s : v)
        s = static_cast<SInt16>(lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1)));
    return v;
}

TEST(JPEGForwardDCT, VectorTwinGivesTheSameCoefficients) {
    std::mt19937 rng(7);
    // The first range is that of full-range pixels after level shift and doubling. The second
    // spans the ends of the ITU-R 601 luma map, -294 and 300, which lie outside the first. The
    // last keeps coefficients small, where a difference in rounding shows most easily.
    for (auto [lo, hi] : {std::pair{-256, 254}, std::pair{-294, 300}, std::pair{-4, 4}}) {
        std::vector<SInt16> a = RandomSamples(rng, 200, lo, hi);
        // Flat, extreme and checkered blocks too.
        for (int i = 0; i < 64; ++i) {
            a[i] = static_cast<SInt16>(hi);
            a[64 + i] = static_cast<SInt16>(lo);
            a[128 + i] = static_cast<SInt16>(((i + i / 8) % 2) ? hi : lo);
        }
        // Both transforms work in place, so the copy has to be taken before either runs.
        std::vector<SInt16> b = a;
        sdct(a.data(), 200);
        vec_sdct(b.data(), 200);
        ASSERT_EQ(a, b) << lo << ".." << hi;
    }
}

// The vector quantiser gives the plain one's values and non-zero bits, for the tables of every
// quality (multipliers up to 65535) and coefficients up to the 16-bit extremes.
TEST(JPEGForwardDCT, QuantiserTwinGivesTheSameValues) {
    auto g = NewEncoder();
    std::mt19937 rng(13);
    for (int Q : {0, 127, 639, 2000, 9000}) {
        for (int rtpj : {0, 1}) {
            g->percentageScaling = static_cast<UInt8>(rtpj);
            setiqstep(g.get(), Q, false);
            for (int t = 0; t < 2; ++t) {
                // scale_QT turns steps into multipliers in place, so it is given a copy and the
                // table in the record keeps its steps.
                JPEGQuantTable m = g->quantTables[t];
                scale_QT(g.get(), &m, 1);
                for (int n = 0; n < 200; ++n) {
                    alignas(16) SInt16 block[64];
                    for (SInt16& x : block) {
                        const unsigned r = rng();
                        // A quarter of the inputs are zero, so the masks have clear bits as well
                        // as set ones. In the first 20 blocks, half are 32767 and a quarter
                        // -32768, which brings the products to their largest size; later blocks
                        // stay within 10000 either way.
                        x = static_cast<SInt16>(r % 4 == 0 ? 0
                                                : n < 20   ? (r & 1 ? 32767 : -32768)
                                                           : static_cast<int>(r % 20001) - 10000);
                    }
                    alignas(16) SInt16 a[64], b[64];
                    UInt64 ma = 0, mb = 0;
                    JPEGQuantiseBlock(block, &m, a, &ma);
                    vec_JPEGQuantiseBlock(block, &m, b, &mb);
                    ASSERT_EQ(0, std::memcmp(a, b, sizeof a)) << Q << " " << t;
                    ASSERT_EQ(ma, mb);
                }
            }
        }
    }
}

// The transform and the multipliers of a quantisation table give what a double-precision DCT divided
// by the step gives, within one.
TEST(JPEGForwardDCT, QuantisedCoefficientsMatchADoublePrecisionDCT) {
    auto g = NewEncoder();
    std::mt19937 rng(11);
    for (int Q : {0, 127, 639, 1500}) {
        g->percentageScaling = 0;
        setiqstep(g.get(), Q, false);
        JPEGQuantTable steps = g->quantTables[0];
        JPEGQuantTable mult = steps;
        scale_QT(g.get(), &mult, 1);
        int worst = 0;
        for (int n = 0; n < 300; ++n) {
            std::vector<SInt16> samples = RandomSamples(rng, 1, -256, 254);
            if (n % 3 == 0) {  // smooth blocks, where most of the energy is low
                const int base = static_cast<int>(rng() % 400) - 200;
                // A ramp rising by 4 a column and falling by 3 a line, so it runs from base - 21
                // to base + 28. Clearing the low bit keeps the samples even, as doubled pixel
                // values are.
                for (int i = 0; i < 64; ++i)
                    samples[i] =
                        static_cast<SInt16>(std::clamp(base + 4 * (i % 8) - 3 * (i / 8), -256, 254) & ~1);
            }
            std::vector<SInt16> coefficients = samples;
            sdct(coefficients.data(), 1);
            for (int v = 0; v < 8; ++v) {
                for (int u = 0; u < 8; ++u) {
                    // The reference is the textbook 8x8 DCT on undoubled samples: the transform
                    // takes twice the level-shifted pixel, so each sample is halved here. The
                    // factors cu and cv and the division by 4 give the usual JPEG scaling.
                    double sum = 0;
                    for (int y = 0; y < 8; ++y)
                        for (int x = 0; x < 8; ++x)
                            sum += samples[8 * y + x] / 2.0 * std::cos((2 * x + 1) * u * M_PI / 16) *
                                   std::cos((2 * y + 1) * v * M_PI / 16);
                    const double cu = u == 0 ? M_SQRT1_2 : 1, cv = v == 0 ? M_SQRT1_2 : 1;
                    const double want = cu * cv * sum / 4 / steps.entries[8 * v + u];
                    // The steps are in natural order but the multipliers made by scale_QT are in
                    // zigzag order, so the natural index has to be turned back into a zigzag one.
                    // For v = 1, u = 0 the natural index is 8 and the search stops at k = 2.
                    int k = 0;
                    while (JPEGNaturalIndex(k) != 8 * v + u)
                        ++k;
                    // Multiply, add half, shift: the division by the step done in integers. The
                    // product is formed in 64 bits because 32768 * 65535 is already just short of
                    // 2^31, before the half is added. A tie may round differently here than with
                    // lround, which the tolerance of one allows for.
                    const SInt64 got = (static_cast<SInt64>(coefficients[8 * v + u]) * mult.entries[k] +
                                        (SInt64{1} << (mult.shift - 1))) >>
                                       mult.shift;
                    const int d = static_cast<int>(std::abs(static_cast<double>(got) - std::lround(want)));
                    worst = std::max(worst, d);
                }
            }
        }
        EXPECT_LE(worst, 1) << "Q " << Q;
    }
}

// ---- Gathering ------------------------------------------------------------------------------------

const JPEGGathererTwin& Gatherer(const std::string& name) {
    for (const JPEGGathererTwin& t : kJPEGGatherers)
        if (name == t.name) return t;
    // An unknown name fails the test, yet a reference must still be returned, so the first entry
    // stands in.
    ADD_FAILURE() << name;
    return kJPEGGatherers[0];
}

// The blocks a gatherer makes of an MCU of one repeated pixel.
std::vector<SInt16> GatherFlat(const JPEGGathererTwin& t, std::vector<UInt8> pixel, bool twin = false) {
    // 64 bytes by 16 lines cover the largest MCU, 16 by 16 pixels of 4 bytes; smaller gatherers
    // read only a part. The pattern may be one pixel or, for the 2-byte YUV formats, a pair that
    // shares its chroma. Six blocks are the most, four luma and two chroma.
    const int rowBytes = 64;
    std::vector<UInt8> source(static_cast<size_t>(rowBytes) * 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 64 / static_cast<int>(pixel.size()); ++x)
            std::memcpy(&source[static_cast<size_t>(y) * rowBytes + x * pixel.size()], pixel.data(),
                        pixel.size());
    alignas(16) SInt16 blocks[6 * 64];
    (twin ? t.twin : t.scalar)(source.data(), blocks, rowBytes);
    return std::vector<SInt16>(blocks, blocks + 64 * t.blocks);
}

TEST(JPEGGather, OnePixelEverywhereGivesItsSamples) {
    struct Case {
        const char* gatherer;
        std::vector<UInt8> pixel;
        SInt16 luma, cb, cr;  // cb, cr ignored for luma-only gatherers
    };
    // Full-range samples are 2 * (value - 128): 255 gives 254, 0 gives -256 and 200 gives 144.
    // Grey sources run the other way, with 0 as white. The yuvu chroma bytes are signed, so 0x10
    // gives 32 and 0xF0, which is -16, gives -32. Alpha varies between cases and must not matter.
    const Case cases[] = {
        // White: 254 in every member (255 in the luma-only member before doubling), no colour.
        {"Y_argb_8x8", {0xFF, 255, 255, 255}, 254, 0, 0},
        {"argb_8x8", {0xFF, 255, 255, 255}, 254, 0, 0},
        {"argb_16x8", {0x00, 255, 255, 255}, 254, 0, 0},
        {"argb_16x16", {0x80, 255, 255, 255}, 254, 0, 0},
        {"argb_16x16", {0xFF, 0, 0, 0}, -256, 0, 0},
        {"grey_8x8", {0}, 254, 0, 0},
        {"grey_8x8", {255}, -256, 0, 0},
        {"yuvs_16x8", {16, 128, 16, 128}, -256, 0, 0},
        {"yuvs_16x16", {235, 128, 235, 128}, 254, 0, 0},
        {"2vuy_16x8", {128, 235, 128, 235}, 254, 0, 0},
        {"2vuy_16x16", {240, 16, 16, 16}, -256, 254, -256},
        {"yuvu_16x8", {200, 0x10, 200, 0xF0}, 144, 32, -32},
        {"yuvu_16x16", {200, 0x10, 200, 0xF0}, 144, 32, -32},
        {"r408_8x8", {0xFF, 0, 128, 128}, -256, 0, 0},
        {"r408_16x8", {0xFF, 239, 128, 128}, 300, 0, 0},
        {"r408_16x16", {0xFF, 255, 128, 128}, 300, 0, 0},
        {"v408_8x8", {128, 16, 128, 0xFF}, -256, 0, 0},
        {"v408_16x8", {128, 235, 128, 0xFF}, 254, 0, 0},
        {"v408_16x16", {16, 235, 240, 0xFF}, 254, -256, 254},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gatherer);
        const JPEGGathererTwin& t = Gatherer(c.gatherer);
        const std::vector<SInt16> b = GatherFlat(t, c.pixel);
        // A single block is luma alone; otherwise the last two blocks are Cb and Cr, so 3, 4 and 6
        // blocks mean 1, 2 and 4 of luma.
        const int luma = t.blocks == 1 ? 1 : t.blocks - 2;
        for (int i = 0; i < 64 * luma; ++i)
            ASSERT_EQ(b[i], c.luma) << i;
        if (t.blocks == 1) continue;
        for (int i = 0; i < 64; ++i) {
            ASSERT_EQ(b[64 * luma + i], c.cb) << i;
            ASSERT_EQ(b[64 * luma + 64 + i], c.cr) << i;
        }
    }
    // The maps' ends.
    EXPECT_EQ(mapFromITU601LumaToCoefficient[0], -294);
    EXPECT_EQ(mapFromITU601LumaToCoefficient[16], -256);
    EXPECT_EQ(mapFromITU601LumaToCoefficient[235], 254);
    EXPECT_EQ(mapFromITU601LumaToCoefficient[255], 300);
    // The luma map runs past 255 because r408 luma has its black at 0 rather than 16. Its byte 255
    // corresponds to entry 255 + 16 = 271, which holds the same value as entry 255.
    EXPECT_EQ(mapFromITU601LumaToCoefficient[271], 300);
    EXPECT_EQ(mapFromITU601ChromaToCoefficient[128], 0);
    EXPECT_EQ(mapFromITU601ChromaToCoefficient[0], -292);
}

// Block layout: each luma block holds its own quarter (or half) of the MCU.
TEST(JPEGGather, LumaBlocksFollowTheMCUShape) {
    std::vector<UInt8> source(64 * 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            UInt8* p = &source[static_cast<size_t>(y) * 64 + 4 * x];
            p[0] = 0xFF;
            // Each quarter has its own grey level, so a block filled from the wrong quarter cannot
            // pass. The levels 0, 85, 170 and 255 become -256, -86, 84 and 254 by 2 * (value -
            // 128).
            p[1] = p[2] = p[3] = static_cast<UInt8>(x < 8 ? (y < 8 ? 0 : 170) : (y < 8 ? 85 : 255));
        }
    alignas(16) SInt16 b[6 * 64];
    PixelsToYUV_argb_16x16(source.data(), b, 64);
    const SInt16 want[4] = {-256, -86, 84, 254};  // top-left, top-right, bottom-left, bottom-right
    for (int block = 0; block < 4; ++block)
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ(b[64 * block + i], want[block]) << block << " " << i;
    // The 16x8 member covers only the upper eight lines, so its two luma blocks are the top-left
    // and top-right quarters.
    PixelsToYUV_argb_16x8(source.data(), b, 64);
    for (int i = 0; i < 64; ++i) {
        ASSERT_EQ(b[i], -256);
        ASSERT_EQ(b[64 + i], -86);
    }
}

// Each twin against its scalar member on random pixels, at misaligned addresses, with row bytes
// that are multiples of 16: the same samples exactly.
TEST(JPEGGather, VectorTwinsAgreeWithTheScalarMembers) {
    std::mt19937 rng(5);
    for (const JPEGGathererTwin& t : kJPEGGatherers) {
        if (t.twin == nullptr) continue;
        SCOPED_TRACE(t.name);
        int worst = 0;
        for (int round = 0; round < 40; ++round) {
            const int rowBytes = 16 * (4 + round % 5);
            const size_t misalign = static_cast<size_t>(round % 7);
            // The buffer ends with the last pixel of the last line, not with a full row, so a
            // gatherer has no spare bytes after the MCU. Row bytes start at 64, enough for 16
            // pixels of 4 bytes.
            std::vector<UInt8> source(misalign + static_cast<size_t>(rowBytes) * (t.mcuHeight - 1) +
                                      static_cast<size_t>(t.mcuWidth) * t.bytesPerPixel);
            for (UInt8& b : source)
                b = static_cast<UInt8>(round < 4 ? (round & 1 ? 255 : 0) : rng());
            alignas(16) SInt16 a[6 * 64], v[6 * 64];
            t.scalar(source.data() + misalign, a, rowBytes);
            t.twin(source.data() + misalign, v, rowBytes);
            for (int i = 0; i < 64 * t.blocks; ++i)
                worst = std::max(worst, std::abs(a[i] - v[i]));
        }
        EXPECT_EQ(worst, 0);
    }
}

TEST(JPEGGather, SetupRefusesWhatNoGathererReads) {
    struct Case {
        const char* what;
        OSType format;
        UInt8 sampling;
        bool grey;
        VYStatus status;
    };
    // Sampling holds the horizontal factor in the high digit and the vertical in the low, so 0x21
    // is a 16x8 MCU and 0x12 would be 8x16. A format that cannot supply colour gives kErrParam,
    // while a sampling without a gatherer gives its own error. Format 40 appears twice to show
    // that the grey flag alone changes the outcome.
    const Case cases[] = {
        {"2-byte YUV at 0x11", FourCC("2vuy"), 0x11, false, kErrCodecUnsupportedSampling},
        {"yuvs at 0x11", FourCC("yuvs"), 0x11, false, kErrCodecUnsupportedSampling},
        {"8-bit source of a colour image", 8, 0x22, false, kErrParam},
        {"8-bit grey source of a colour image", 40, 0x21, false, kErrParam},
        {"sampling 0x12", 32, 0x12, false, kErrCodecUnsupportedSampling},
        {"2vuy at 0x21", FourCC("2vuy"), 0x21, false, kErrNone},
        {"grey from 32-bit", 32, 0x11, true, kErrNone},
        {"grey from 8-bit", 40, 0x11, true, kErrNone},
    };
    for (const Case& c : cases) {
        auto g = NewEncoder();
        g->enc.mcuSampling = c.sampling;
        UInt8 pixels[64] = {};
        EXPECT_EQ(c.status, sendBlockSetup(g.get(), pixels, 64, c.format, c.grey)) << c.what;
    }
}

// ---- Edge copies ------------------------------------------------------------------------------------

TEST(JPEGEdgeCopy, RepeatsTheLastColumnAndLine) {
    struct Case {
        int bytes;
        int columns, rows, mcuWidth, mcuHeight;
    };
    const Case cases[] = {
        {4, 1, 1, 16, 16}, {4, 9, 16, 16, 16}, {2, 5, 3, 16, 8}, {1, 7, 7, 8, 8}, {4, 16, 1, 16, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes * 1000 + c.columns * 10 + c.rows);
        const SInt32 rowBytes = 100;
        std::vector<UInt8> src(static_cast<size_t>(rowBytes) * c.rows);
        for (size_t i = 0; i < src.size(); ++i)
            src[i] = static_cast<UInt8>(i * 7 + 1);
        // The largest MCU fills 16 lines of 64 bytes, 1024 in all, so the filler byte checked at
        // the end still lies inside the buffer.
        std::vector<UInt8> staging(2048, 0xEE);
        auto move = c.bytes == 4   ? move2partMB_longpixels
                    : c.bytes == 2 ? move2partMB_shortpixels
                                   : move2partMB_bytepixels;
        move(src.data(), rowBytes, staging.data(), c.columns, c.rows, c.mcuWidth, c.mcuHeight);
        for (int y = 0; y < c.mcuHeight; ++y)
            for (int x = 0; x < c.mcuWidth; ++x)
                for (int b = 0; b < c.bytes; ++b) {
                    // Coordinates beyond the image fall back to its last column and line: with 9
                    // columns, x = 12 expects column 8. Staging lines are 4 * mcuWidth bytes apart
                    // whatever the pixel size, so 2-byte pixels in a 16-wide MCU use 32 of every
                    // 64 bytes.
                    const int sy = std::min(y, c.rows - 1), sx = std::min(x, c.columns - 1);
                    ASSERT_EQ(staging[static_cast<size_t>(y) * 4 * c.mcuWidth + x * c.bytes + b],
                              src[static_cast<size_t>(sy) * rowBytes + sx * c.bytes + b])
                        << y << "," << x;
                }
        // Nothing past the staging rows of the MCU.
        EXPECT_EQ(staging[static_cast<size_t>(c.mcuHeight) * 4 * c.mcuWidth], 0xEE);
    }
}

TEST(JPEGTables, ClampAndSizeCategories) {
    // Both tables are indexed from their middle, so negative values are valid indices. The second
    // packs the bit count above bit 12 and the bits to write below: -3 has size 2 and bits -3 + 3
    // = 0, and -2046 has size 11 and bits -2046 + 2047 = 1. SymbolReader::Value undoes this.
    EXPECT_EQ(sJPEGpin1023Table[-2048], -1023);
    EXPECT_EQ(sJPEGpin1023Table[2047], 1023);
    EXPECT_EQ(sJPEGpin1023Table[-5], -5);
    EXPECT_EQ(sJPEGcnzbTable[0], 0);
    EXPECT_EQ(sJPEGcnzbTable[1], (1 << 12) | 1);
    EXPECT_EQ(sJPEGcnzbTable[-1], (1 << 12) | 0);
    EXPECT_EQ(sJPEGcnzbTable[-3], (2 << 12) | 0);
    EXPECT_EQ(sJPEGcnzbTable[1023], (10 << 12) | 1023);
    EXPECT_EQ(sJPEGcnzbTable[-2046], (11 << 12) | 1);
    EXPECT_EQ(countnonzerobits(-2046), static_cast<UInt32>(sJPEGcnzbTable[-2046]));
}

}  // namespace
