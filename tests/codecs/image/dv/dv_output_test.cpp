// Gamma and clamp tables, pixel output (placement, packing, the tables' guards, the vector
// path at gamma 1.0) and the deinterlace filter in both forms.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>

#include "tests/codecs/image/dv/dv_test_support.h"

namespace {

TEST(DVGamma, TablesAtLevelsOneAndTwoPointTwo) {
    DVCDecoGlobals g;
    g.fxGammaExponent = 0x10000;
    DVBuildGammaTables(&g);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(g.pinTableYAlias[i], i == 0 ? 1 : i == 255 ? 254 : i) << i;
    EXPECT_EQ(g.pinTableYAlias[-320], 1);
    EXPECT_EQ(g.pinTableYAlias[575], 254);
    EXPECT_EQ(g.pinTableCAlias[-320], 0);
    EXPECT_EQ(g.pinTableCAlias[-1], 0);
    EXPECT_EQ(g.pinTableCAlias[77], 77);
    EXPECT_EQ(g.pinTableCAlias[256], 255);
    g.fxGammaExponent = DVGammaLevel(0x00023333, 0x10000);
    EXPECT_EQ(g.fxGammaExponent, 0x00023333);
    DVBuildGammaTables(&g);
    EXPECT_EQ(g.pinTableYAlias[16], 16);
    EXPECT_EQ(g.pinTableYAlias[128], 66);
    EXPECT_EQ(g.pinTableYAlias[235], 235);
    EXPECT_EQ(g.vectorGammaTable[128], 66);
    EXPECT_EQ(g.vectorGammaTable[0], g.pinTableYAlias[0]);
    EXPECT_EQ(DVGammaLevel(0x10000, 0x80000), 0x4000);  // 0.125 clamped to 0.25
    EXPECT_EQ(DVGammaLevel(0x80000, 0x10000), 0x40000);
}

TEST(DVGamma, R408ShiftOncePerBuild) {
    DVCDecoGlobals g;
    DVBuildGammaTables(&g);
    DVShiftGammaTableForR408(&g);
    DVShiftGammaTableForR408(&g);  // not lowered again
    EXPECT_EQ(g.pinTableYAlias[20], 4);
    EXPECT_EQ(g.pinTableYAlias[10], 0);
    EXPECT_EQ(g.pinTableYAlias[-5], 0);
    EXPECT_EQ(g.pinTableYAlias[300], 239);
    EXPECT_EQ(g.pinTableYAlias[255], 238);
    EXPECT_EQ(g.vectorGammaTable[20], 20);  // the vector copy stays unshifted
    DVBuildGammaTables(&g);                 // a rebuild undoes it
    EXPECT_EQ(g.pinTableYAlias[20], 20);
}

// A segment context whose five macroblocks point into a picture, with chosen samples.
struct Output {
    dvtest::Engine e;
    DVDecodeThreadState st;
    std::vector<UInt8> pic;
    ptrdiff_t rowBytes;
    Output(OSType subtype, OSType format, SInt16 accuracy = 1023, bool single = false, bool vector = false)
        : e(subtype, format, accuracy, single, vector) {
        rowBytes = static_cast<ptrdiff_t>(e.RowBytes());
        pic.assign(rowBytes * e.Height(), 0xEE);
        DVBeginFrameDecode(&e.g, &st, pic.data(), rowBytes);
        // Segment 0 of sequence 0 (its macroblock 3 at the top-left corner).
        VideoSegmentDecoSetup(nullptr, &st.context, pic.data(), rowBytes, 0, 0, e.g.mbpTablesPtr);
    }
    DCTBlockRecord& B(int m, int a) { return st.context.block[6 * m + a]; }
    // As a segment's decode ends: the vector gamma pass, where there is one, then the pixel output.
    void Run() {
        if (st.context.gammaProcPtr) st.context.gammaProcPtr(&st.context);
        st.context.pixOutProcPtr(&st.context);
    }
    const UInt8* At(int x, int y) const { return pic.data() + y * rowBytes + x * e.g.bytesPerPixel; }
};

TEST(DVPixOut, SampleMappingAndGuards) {
    struct Case {
        OSType format;
        int luma, chroma;
        UInt8 wantY, wantC;
    } cases[] = {
        {kDV2vuyFormat, -5, -5, 1, 0},   {kDV2vuyFormat, 300, 300, 254, 255}, {kDV2vuyFormat, 600, -600, 254, 0},
        {kDVr408Format, -5, 300, 0, 255}, {kDVr408Format, 300, 128, 239, 128}, {kDVv408Format, 100, 50, 100, 50},
    };
    for (const Case& c : cases) {
        Output o(FourCC("dvc "), c.format);
        for (int m = 0; m < 5; ++m)
            for (int a = 0; a < 6; ++a)
                for (SInt16& v : o.B(m, a).coef) v = static_cast<SInt16>(a < 4 ? c.luma : c.chroma);
        o.Run();
        const UInt8* p = o.At(0, 0);
        if (c.format == kDV2vuyFormat) {
            EXPECT_EQ(p[0], c.wantC);
            EXPECT_EQ(p[1], c.wantY);
        } else if (c.format == kDVr408Format) {
            EXPECT_EQ(p[0], 255);
            EXPECT_EQ(p[1], c.wantY);
            EXPECT_EQ(p[2], c.wantC);
        } else {
            EXPECT_EQ(p[1], c.wantY);
            EXPECT_EQ(p[2], c.wantC);
            EXPECT_EQ(p[3], 235);
        }
    }
}

// 4:1:1 full size: pixels 0-3 share colour sample 0, 28-31 sample 7; the right half at the
// second address.
TEST(DVPixOut, Placement411) {
    Output o(FourCC("dvc "), kDV2vuyFormat);
    for (int a = 0; a < 6; ++a)
        for (int p = 0; p < 64; ++p) o.B(3, a).coef[p] = static_cast<SInt16>(a < 4 ? 20 + 10 * a + p % 8 : p);
    o.Run();
    // Macroblock 3 of segment 0 lies at the top-left.
    for (int x = 0; x < 32; x += 2) {
        const UInt8* p = o.At(x, 0);
        EXPECT_EQ(p[0], x / 4) << x;  // Cb sample x / 4 of line 0
        EXPECT_EQ(p[1], 20 + 10 * (x / 8) + x % 8);
        EXPECT_EQ(p[3], 20 + 10 * (x / 8) + x % 8 + 1);
    }
    EXPECT_EQ(o.st.context.mb[3].pixelPtr_23, o.st.context.mb[3].pixelPtr + 32);
}

// The right-edge macroblock of 4:1:1: Y blocks 2 and 3 eight lines below 0 and 1, and the
// right half of each colour line serving them.
TEST(DVPixOut, RightEdgeMacroblock) {
    Output o(FourCC("dvc "), kDV2vuyFormat);
    VideoSegmentDecoSetup(nullptr, &o.st.context, o.pic.data(), o.rowBytes, 0, 5 * 25, o.e.g.mbpTablesPtr);
    DVDecoSegmentContext& c = o.st.context;
    const int row = o.e.g.mbpTablesPtr->sbBaseRow[0][4] + 2;  // segment 25, macroblock 4: row 2 of its super block
    EXPECT_EQ(c.mb[4].pixelPtr, o.pic.data() + row * 8 * o.rowBytes + 704 * 2);
    EXPECT_EQ(c.mb[4].pixelPtr_23, c.mb[4].pixelPtr + 8 * o.rowBytes);
    for (int a = 0; a < 6; ++a)
        for (int p = 0; p < 64; ++p) o.B(4, a).coef[p] = static_cast<SInt16>(a < 4 ? 50 * a + 1 : p);
    o.Run();
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; x += 2) {
            const UInt8* p = o.At(704 + x, 8 * row + y);
            const int block = (y < 8 ? 0 : 2) + x / 8;
            EXPECT_EQ(p[1], 50 * block + 1) << x << "," << y;
            EXPECT_EQ(p[0], 8 * (y % 8) + x / 4 + (y < 8 ? 0 : 4)) << x << "," << y;
        }
}

// 4:2:0 full size: frame lines 0 and 2 carry colour line 0, 1 and 3 line 1, 12 and 14 line 6,
// 13 and 15 line 7.
TEST(DVPixOut, FieldAlternatingColourLines420) {
    Output o(FourCC("dvcp"), kDV2vuyFormat);
    for (int a = 0; a < 6; ++a)
        for (int p = 0; p < 64; ++p) o.B(3, a).coef[p] = static_cast<SInt16>(a < 4 ? 100 : p / 8);
    o.Run();
    const int want[16] = {0, 1, 0, 1, 2, 3, 2, 3, 4, 5, 4, 5, 6, 7, 6, 7};
    for (int y = 0; y < 16; ++y) EXPECT_EQ(o.At(0, y)[0], want[y]) << y;
}

// 4:2:0 quarter size: eight colour values on a 'v408' line, four on a '2vuy' line; every
// kernel writes its size and nothing more.
TEST(DVPixOut, QuarterSizeColour420) {
    for (OSType f : {kDVv408Format, kDV2vuyFormat}) {
        Output o(FourCC("dvcp"), f, 512);
        o.st.context.dctCountAverage = f == kDV2vuyFormat ? 30 : 20;  // as InitDecodeStructures sets it
        for (int a = 0; a < 6; ++a)
            for (int p = 0; p < 64; ++p) o.B(3, a).coef[p] = static_cast<SInt16>(a < 4 ? 100 : p);
        o.Run();
        std::set<int> values;
        const int bpp = f == kDVv408Format ? 4 : 2;
        for (int x = 0; x < 8; ++x) values.insert(o.At(x, 0)[0]);
        EXPECT_EQ(values.size(), f == kDVv408Format ? 8u : 4u);
        EXPECT_EQ(o.At(8, 0)[0], 0xEE);  // the next macroblock's place untouched
        EXPECT_EQ(o.At(0, 8)[0], 0xEE);
        (void)bpp;
    }
}

TEST(DVPixOut, LinesPerLevel) {
    struct Case {
        const char* subtype;
        SInt16 accuracy;
        bool single;
        int width, lines;
    } cases[] = {
        {"dvc ", 1023, false, 32, 8}, {"dvc ", 1023, true, 32, 4},  {"dvc ", 512, false, 16, 4},
        {"dvcp", 1023, false, 16, 16}, {"dvcp", 1023, true, 16, 8}, {"dvcp", 256, false, 8, 8},
        {"dv5n", 1023, false, 16, 8},  {"dv5n", 1023, true, 16, 4}, {"dv5n", 256, false, 8, 4},
    };
    for (const Case& c : cases) {
        for (bool vector : {false, true}) {
            const OSType t = (OSType(c.subtype[0]) << 24) | (OSType(c.subtype[1]) << 16) |
                             (OSType(c.subtype[2]) << 8) | OSType(c.subtype[3]);
            Output o(t, kDV2vuyFormat, c.accuracy, c.single, vector);
            for (DCTBlockRecord& b : o.st.context.block) std::memset(b.coef, 0x40, sizeof b.coef);
            o.Run();
            int written = 0;
            for (int y = 0; y < 20; ++y)
                for (int x = 0; x < 40; ++x) written += o.At(x, y)[1] != 0xEE;
            EXPECT_EQ(written, c.width * c.lines) << c.subtype << " " << c.accuracy << " " << c.single;
        }
    }
}

// At gamma 1.0 both paths map luma 0 and 255 to 1 and 254 (the vector one through its gamma pass).
TEST(DVPixOut, BothPathsPinLumaAtGammaOne) {
    for (bool vector : {false, true}) {
        Output o(FourCC("dv5p"), kDV2vuyFormat, 1023, false, vector);
        for (int m = 0; m < 5; ++m)
            for (int a = 0; a < 6; ++a) {
                if (vector)
                    std::memset(reinterpret_cast<UInt8*>(&o.B(m, a).coef[0]), a == 0 ? 0 : 255, 64);
                else
                    for (SInt16& v : o.B(m, a).coef) v = a == 0 ? 0 : 255;
            }
        o.Run();
        EXPECT_EQ(o.At(0, 0)[1], 1) << vector;
        EXPECT_EQ(o.At(8, 0)[1], 254) << vector;
    }
}

TEST(DVDeinterlace, ScalarAndVectorForms) {
    struct Form {
        bool vector;
        int want[6];
    } forms[] = {{false, {63, 127, 126, 127, 126, 190}}, {true, {63, 127, 126, 127, 126, 190}}};
    for (const Form& f : forms) {
        alignas(16) UInt8 pic[6][32];
        for (int y = 0; y < 6; ++y) std::memset(pic[y], y % 2 ? 255 : 0, 32);
        DVDeinterlace(kDV2vuyFormat, f.vector, 6, 16, &pic[0][0], 32);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 32; ++x) ASSERT_EQ(pic[y][x], f.want[y]) << f.vector << " " << y;
    }
}

TEST(DVDeinterlace, AlphaUntouchedAndOneLine) {
    std::mt19937 rng(1);
    for (OSType format : {kDVv408Format, kDVr408Format}) {
        for (bool vector : {false, true}) {
            alignas(16) UInt8 pic[5][64];
            for (auto& row : pic)
                for (UInt8& b : row) b = static_cast<UInt8>(rng());
            UInt8 before[5][64];
            std::memcpy(before, pic, sizeof pic);
            DVDeinterlace(format, vector, 5, 16, &pic[0][0], 64);
            const int alpha = format == kDVv408Format ? 3 : 0;
            for (int y = 0; y < 5; ++y)
                for (int x = alpha; x < 64; x += 4) ASSERT_EQ(pic[y][x], before[y][x]);
        }
    }
    // One line is its own neighbour above and below, in both forms alike.
    alignas(16) UInt8 line[32];
    for (UInt8& b : line) b = static_cast<UInt8>(rng());
    alignas(16) UInt8 plain[32];
    std::memcpy(plain, line, 32);
    deinterlace_3_tap_8columns_2vuy_altivec(1, 16, line, 32);
    deinterlace_3_tap_column_2vuy_scalar(1, 16, plain, 32);
    EXPECT_EQ(std::memcmp(line, plain, 32), 0);
    // A width not a whole number of 16-byte columns leaves the rest alone.
    alignas(16) UInt8 pic[3][48];
    std::memset(pic, 0, sizeof pic);
    std::memset(pic[1], 200, 48);
    DVDeinterlace(kDV2vuyFormat, false, 3, 20, &pic[0][0], 48);
    EXPECT_EQ(pic[0][0], 50);
    EXPECT_EQ(pic[0][40], 0);
}

}  // namespace

namespace {

// Destination cache lines zeroed ahead of output only where the line size allows it; the
// picture is the same either way.
TEST(DVSegmentSetUp, ZeroedLinesAndTheSamePicture) {
    // A 4:2:2 '2vuy' macroblock is 32 bytes wide.
    struct Case {
        UInt8 line, flags;
        ptrdiff_t rowBytes, baseOffset;
        Boolean pci;
        UInt8 want;
    } cases[] = {
        {32, 0, 1440, 0, 0, 32},
        {16, 0, 1440, 8, 0, 16},           // a base off the line, the line narrower than the macroblock: kept
        {32, 0, 1440, 16, 0, 0},           // a base off the line, the line as wide as the macroblock
        {32, kDVPrefetch, 1440, 0, 0, 0},  // prefetching instead
        {64, 0, 1440, 0, 0, 0},            // wider than the macroblock
        {32, 0, 1448, 0, 0, 0},            // row bytes not a multiple of the line
        {32, 0, 1440, 0, 1, 0},            // bus memory written straight
    };
    for (const Case& c : cases) {
        dvtest::Engine e(FourCC("dv5n"), kDV2vuyFormat, 1023, false, false, 0x10000,
                         static_cast<UInt8>(kDVFastQS | c.flags));
        e.g.dcbzBlockSize = c.line;
        e.g.isPCIBuffer = c.pci;
        std::vector<UInt8> storage(static_cast<size_t>(c.rowBytes) * 480 + 256);
        UInt8* base = storage.data() + (64 - reinterpret_cast<uintptr_t>(storage.data()) % 64) % 64 + c.baseOffset;
        DVDecodeThreadState st;
        DVBeginFrameDecode(&e.g, &st, base, c.rowBytes);
        EXPECT_EQ(st.context.dcbzBlockSize, c.want)
            << int(c.line) << " " << int(c.flags) << " " << c.rowBytes << " " << c.baseOffset;
    }
    // A frame decoded with zeroed lines equals one without.
    std::vector<UInt8> frame = dvtest::ReadBytes(dvtest::kFixtureDir + "/flat_dv5n.dv");
    std::vector<UInt8> a(1440 * 480, 0x11), b(1440 * 480, 0x22);
    dvtest::Engine plain(FourCC("dv5n"), kDV2vuyFormat), zeroing(FourCC("dv5n"), kDV2vuyFormat);
    zeroing.g.dcbzBlockSize = 32;
    DVDecodeFrame(&plain.g, frame.data(), a.data(), 1440);
    DVDecodeFrame(&zeroing.g, frame.data(), b.data(), 1440);
    EXPECT_EQ(a, b);
}

}  // namespace
