// The block decoder on streams written here with the standard's tables (codes from the
// common prefix-code builder), and the MCU loop's bounds.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "codecs/common/bitstream.h"
#include "codecs/common/vlc.h"
#include "codecs/jpeg/jpeg_markers.h"
#include "codecs/jpeg/jpeg_mcu.h"
#include "codecs/jpeg/jpeg_tables.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "tests/codecs/jpeg/jpeg_reference.h"
#include "tests/support/jpeg_engine_frame.h"

namespace {

// Writes symbols with the standard's luminance tables, stuffed and padded as JPEG data.
class Stream {
  public:
    Stream() {
        codes(tables.dcLuminanceBits, tables.dcValues, 12, &dc_);
        codes(tables.acLuminanceBits, tables.acLuminanceValues, 162, &ac_);
    }
    Stream& DC(int diff) { return Put(dc_, Size(diff), diff); }
    Stream& AC(int run, int value) { return Put(ac_, run << 4 | Size(value), value); }
    Stream& EOB() { return Put(ac_, 0x00, 0); }
    Stream& ZRL() { return Put(ac_, 0xF0, 0); }
    Stream& Bits(UInt32 bits, int n) {
        w_.Put(bits, n);
        return *this;
    }
    // The stream, its last byte padded with 1 bits, stuffed, then `tail`.
    std::vector<UInt8> Bytes(std::vector<UInt8> tail = {0xFF, 0xD9}) {
        const int pad = static_cast<int>((8 - w_.BitCount() % 8) % 8);
        w_.Put(0xFF, pad);
        const size_t n = w_.Finish();
        std::vector<UInt8> out;
        for (size_t i = 0; i < n; ++i) {
            out.push_back(buffer_[i]);
            if (buffer_[i] == 0xFF) out.push_back(0x00);
        }
        out.insert(out.end(), tail.begin(), tail.end());
        return out;
    }

  private:
    static int Size(int v) {
        int s = 0;
        for (int a = v < 0 ? -v : v; a; a >>= 1)
            ++s;
        return s;
    }
    static void codes(const UInt8* counts, const UInt8* values, int n, std::vector<VlcCode>* out) {
        std::vector<int32_t> symbols(values, values + n);
        ASSERT_EQ(CanonicalCodesFromCounts(std::span(counts + 1, 16), symbols, out), kErrNone);
    }
    Stream& Put(const std::vector<VlcCode>& codes, int symbol, int value) {
        for (const VlcCode& c : codes) {
            if (c.symbol != symbol) continue;
            w_.Put(c.bits, c.length);
            const int size = symbol & 15;
            if (size) w_.Put(static_cast<UInt32>(value < 0 ? value + (1 << size) - 1 : value), size);
            return *this;
        }
        ADD_FAILURE() << "no code for symbol " << symbol;
        return *this;
    }
    UInt8 buffer_[256] = {};
    BitWriter w_{buffer_, sizeof buffer_};
    std::vector<VlcCode> dc_, ac_;
};

// One grey component with the shared luminance tables and multipliers of 1.
struct BlockDecoder {
    std::unique_ptr<JPEGDGlobals> g = std::make_unique<JPEGDGlobals>();
    std::vector<UInt8> data;
    alignas(16) SInt16 coefficients[kJPEGMaxBlocksPerMCU * 64];
    UInt8 rowCounts[kJPEGMaxBlocksPerMCU + 1];

    explicit BlockDecoder(std::vector<UInt8> bytes) : data(std::move(bytes)) {
        JPEGDInitEngine(g.get(), FourCC("jpeg"), 0);
        JPEGSharedDGlobals* shared = g->sharedTables;
        g->componentCount = 1;
        g->blocksPerMCU[0] = 1;
        g->dcTableOfScanComponent[0] = &shared->tables[kJPEGSharedDCLuminance];
        g->acTableOfScanComponent[0] = &shared->tables[kJPEGSharedACLuminance];
        for (UInt16& e : g->quantTables[0].entries)
            e = 1;
        g->quantTables[0].shift = 0;
        g->quantTableOfComponent[0] = &g->quantTables[0];
        setupreadbuffer(&g->reader, data.data(), static_cast<UInt32>(data.size()));
    }
    int Decode() { return DecodeBlocks(g.get(), coefficients, rowCounts); }
    SInt16 AtZigzag(int k) const { return coefficients[JPEGNaturalIndex(k)]; }
};

TEST(JPEGBlockDecoder, CoefficientsRunsAndRowCounts) {
    // Coefficients at zigzag positions 3 and 5 only (row 2 and row 0): three rows to transform,
    // whether the table entry was a combined one (small values) or a plain one (large).
    for (int value : {1, -1, 3, 100, -100, 1000}) {
        BlockDecoder d(Stream().DC(5).AC(2, value).AC(1, 1).EOB().Bytes());
        ASSERT_EQ(d.Decode(), 0) << value;
        EXPECT_EQ(d.AtZigzag(0), 5);
        EXPECT_EQ(d.AtZigzag(3), value);
        EXPECT_EQ(d.AtZigzag(5), 1);
        EXPECT_EQ(d.rowCounts[0], 3) << value;
        EXPECT_EQ(d.rowCounts[1], 0);
        EXPECT_EQ(d.g->dcPredictors[0], 5);
    }
    // A run of zeros (run 15, size 0) moves 16 positions.
    BlockDecoder zrl(Stream().DC(-3).ZRL().AC(0, 7).EOB().Bytes());
    ASSERT_EQ(zrl.Decode(), 0);
    EXPECT_EQ(zrl.AtZigzag(17), 7);
    EXPECT_EQ(zrl.AtZigzag(16), 0);
    // DC differences add up across blocks.
    BlockDecoder two(Stream().DC(10).EOB().DC(-4).EOB().Bytes());
    ASSERT_EQ(two.Decode(), 0);
    ASSERT_EQ(two.Decode(), 0);
    EXPECT_EQ(two.AtZigzag(0), 6);
    // All 63 coefficients, the last at position 63.
    Stream full;
    full.DC(0);
    for (int k = 1; k <= 63; ++k)
        full.AC(0, k % 2 ? 1 : -2);
    BlockDecoder all(full.Bytes());
    ASSERT_EQ(all.Decode(), 0);
    EXPECT_EQ(all.AtZigzag(63), 1);
    EXPECT_EQ(all.rowCounts[0], 8);
}

TEST(JPEGBlockDecoder, Failures) {
    struct Case {
        const char* what;
        std::vector<UInt8> data;
        int status;
    };
    Stream overrun;
    overrun.DC(0);
    for (int k = 0; k < 4; ++k)
        overrun.ZRL();
    const Case cases[] = {
        {"a run past position 63", overrun.EOB().Bytes(), kJPEGBlockBadDC},
        {"no DC code of nine 1 bits", Stream().Bits(0x1FF, 9).Bits(0, 16).Bytes(), kJPEGBlockBadDC},
        {"no AC code of sixteen 1 bits", Stream().DC(0).Bits(0xFFFF, 16).Bits(0, 8).Bytes(), kJPEGBlockBadAC},
        {"the end pattern", Stream().DC(1).Bytes({0xFF, 0xD8, 0xFF, 0xD8, 0, 0, 0, 0}), kJPEGBlockDataEnd},
        // The data ends inside the block: the bits after it are not data.
        {"the data ends", Stream().DC(1).AC(0, 1).Bytes({}), kJPEGBlockDataEnd},
    };
    for (const Case& c : cases) {
        BlockDecoder d(c.data);
        EXPECT_EQ(d.Decode(), c.status) << c.what;
    }
    // A dequantised value out of 16 bits: the last coefficient, or an earlier one.
    Stream last;
    last.DC(0);
    for (int k = 1; k <= 63; ++k)
        last.AC(0, 1);
    BlockDecoder lastOut(last.Bytes());
    lastOut.g->quantTables[0].entries[JPEGNaturalIndex(63)] = 40000;
    EXPECT_EQ(lastOut.Decode(), kJPEGBlockLastRange);
    BlockDecoder earlyOut(Stream().DC(0).AC(0, 1).EOB().Bytes());
    earlyOut.g->quantTables[0].entries[1] = 40000;
    EXPECT_EQ(earlyOut.Decode(), kJPEGBlockBadDC);
    // More blocks than the buffers hold, or more than five components.
    BlockDecoder many(Stream().DC(0).EOB().Bytes());
    many.g->componentCount = 4;
    for (int c = 0; c < 4; ++c)
        many.g->blocksPerMCU[c] = 4;
    EXPECT_EQ(many.Decode(), kErrParam);
    many.g->componentCount = 6;
    EXPECT_EQ(many.Decode(), kErrParam);
    EXPECT_EQ(DecodeBlocksIgnored(many.g.get()), kErrParam);
    // The skipping decoder fails alike.
    BlockDecoder badAC(Stream().DC(0).Bits(0xFFFF, 16).Bits(0, 8).Bytes());
    EXPECT_EQ(DecodeBlocksIgnored(badAC.g.get()), kJPEGBlockBadACIgnored);
    BlockDecoder ended(Stream().DC(1).AC(0, 1).Bytes({}));
    EXPECT_EQ(DecodeBlocksIgnored(ended.g.get()), kJPEGBlockDataEnd);
}

// The MCU loop draws a run only when all of its last MCU fits the band.
TEST(JPEGMCULoop, RunsThatDoNotFitDrawNothing) {
    const std::vector<uint8_t> data = jpeg_reference::ReadFixture("420.jpg");
    JPEGEngineFrame frame(FourCC("jpeg"), 0);
    ASSERT_EQ(frame.Parse(data.data(), data.size()), kErrNone);
    JPEGDGlobals* g = frame.globals();
    std::vector<UInt8> band(64 * 4 * 16 + 16, 0xAA);
    UInt8* base = band.data();
    JPEGConverterProc conv;
    ASSERT_EQ(
        GetConversionRoutine(g, &conv, &g->conversionTables, base, 256, 3, g->sampling, 0, 32, 1, 0x10000),
        kErrNone);
    EXPECT_EQ(g->mcuOutputRows, 16);
    EXPECT_EQ(g->mcuOutputBytesWide, 64);
    const JPEGBitReader before = g->reader;
    // Count 0.
    g->destinationEnd = base + 256 * 16;
    EXPECT_EQ(getyuvMB(g, base, 256, 0, 64, 0), 0);
    // A band eight rows short of a 4:2:0 MCU's sixteen.
    g->destinationEnd = base + 256 * 8 + 64;
    EXPECT_EQ(getyuvMB(g, base, 256, 0, 64, 1), 0);
    // A run whose last MCU would start past the band.
    g->destinationEnd = base + 256 * 16;
    EXPECT_EQ(getyuvMB(g, base, 256, 0, 64, 5), 0);
    EXPECT_EQ(g->reader.position, before.position);
    for (UInt8 b : band)
        ASSERT_EQ(b, 0xAA);
    // The whole row fits.
    EXPECT_EQ(getyuvMB(g, base, 256, 0, 64, 4), 0);
    EXPECT_NE(g->reader.position, before.position);
    EXPECT_EQ(band[256 * 16], 0xAA);  // nothing below the band
    // The staging buffer is a band of its own.
    g->destinationEnd = nullptr;
    const UInt8* at = g->reader.position;
    EXPECT_EQ(getyuvMB(g, g->stagingBuffer + kJPEGStagingBufferSize - 512, 64, 0, 64, 1), 0);
    EXPECT_EQ(g->reader.position, at);  // past its end: not drawn
    EXPECT_EQ(getyuvMB(g, g->stagingBuffer, 64, 0, 64, 1), 0);
    EXPECT_NE(g->reader.position, at);
}

}  // namespace
