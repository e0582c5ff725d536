// The DV encoding engine's stages on small fixtures: pixel input against a double-precision
// model of the studio-range conversion (every format, sampling and size mode, plain and vector), the segment
// set-up, the transforms against the double-precision DCT, bit accounting, coding, packing
// and the quantiser search on hand-made segments, and hostile sources coded frame by frame
// with the account of every segment checked against the strings written.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "codecs/image/dv/dv_encode.h"
#include "codecs/image/dv/dv_kernels.h"
#include "tests/codecs/image/dv/dv_test_support.h"

namespace {

// One encoder instance as the tests drive it: the globals that describe the system and the
// per-thread state whose context and run-amp records are overwritten by each segment, so results
// must be read before the next segment is coded.
struct Work {
    DVCCompGlobals g;
    DVEncodeThreadState st;
};

// Builds the gamma tables here and records the gamma they were built for, because the pixel and
// set-up tests call GetPixInProc directly and do not go through DVBeginFrameEncode.
std::unique_ptr<Work> MakeWork(OSType subtype, Fixed gamma = kDVStandardGamma, bool vector = false) {
    auto w = std::make_unique<Work>();
    DVSetEncodeSystem(&w->g, subtype, vector ? kDVVector : 0);
    w->g.fxSrcGamma = gamma;
    InitRGBtoYCrCbTable(&w->g, gamma);
    w->g.lastInitializedGamma = gamma;
    return w;
}

// ---- Pixel input -------------------------------------------------------------------------------

struct FormatCase {
    const char* name;
    OSType format;
    int bpp;
};
// The order matters: the hostile-source test picks '2vuy' and ARGB as entries 0 and 3.
constexpr FormatCase kFormats[] = {
    {"2vuy", FourCC("2vuy"), 2}, {"v408", FourCC("v408"), 4}, {"r408", FourCC("r408"), 4}, {"argb", 32, 4}};

// Kept as unrounded doubles, so that the whole allowance in CheckMacroblock is left for the
// engine's own rounding.
struct Pixel {
    double y, cb, cr;  // video-range values
};

// The model of one source pixel at (x, y) of a source picture.
Pixel ModelPixel(const FormatCase& f, const std::vector<UInt8>& src, ptrdiff_t rowBytes, int x, int y,
                 double gamma) {
    const UInt8* line = src.data() + y * rowBytes;
    if (f.bpp == 2) {
        // Two pixels share four bytes, chroma at 0 and 2 and luma at 1 and 3. Pixel 5 takes its
        // chroma from bytes 8 and 10 and its luma from byte 11.
        const UInt8* q = line + 4 * (x / 2);
        return {static_cast<double>(line[2 * x + 1]), static_cast<double>(q[0]), static_cast<double>(q[2])};
    }
    const UInt8* p = line + 4 * x;
    if (f.format == FourCC("v408")) return {double(p[1]), double(p[0]), double(p[2])};
    // This format's luma starts at 0 where video-range luma starts at 16. Clamping at 239 before
    // adding 16 caps the result at 255, so a byte of 250 gives 255 instead of 266.
    if (f.format == FourCC("r408")) return {std::min(double(p[1]), 239.0) + 16, double(p[2]), double(p[3])};
    // The exponent is relative to 2.2: a gamma of 2.2 leaves a byte unchanged, and 1.8 raises 128
    // to about 145.1. Byte 0 of the pixel, the alpha, takes no part.
    auto lin = [gamma](int v) { return 255.0 * std::pow(v / 255.0, gamma / 2.2); };
    const double r = lin(p[1]), g = lin(p[2]), b = lin(p[3]);
    return {0.2568 * r + 0.5041 * g + 0.0979 * b + 16, -0.1482 * r - 0.2910 * g + 0.4392 * b + 128,
            0.4392 * r - 0.3678 * g - 0.0714 * b + 128};
}

// Holds references to the format and the source bytes, so both must outlive the model. Coordinates
// are those of the full-width 720-pixel picture, whatever the width of the source.
struct Model {
    const FormatCase& f;
    const std::vector<UInt8>& src;
    ptrdiff_t rowBytes;
    int scale;  // 2 for a half-width source (each pixel used twice)
    double gamma;
    // With scale 2, picture columns 6 and 7 both read source column 3. Rows are not scaled, since
    // the field sizes already count their rows in source lines.
    Pixel At(int x, int y) const { return ModelPixel(f, src, rowBytes, x / scale, y, gamma); }
    // Plain mean of one chroma component over a run of pixels on the listed source lines: four
    // pixels of one line for 4:1:1, two pixels on each of two lines for 4:2:0, two pixels of one
    // line for 4:2:2.
    double ChromaMean(int x0, int pixels, std::initializer_list<int> lines, bool cr) const {
        double sum = 0;
        int n = 0;
        for (int l : lines)
            for (int x = x0; x < x0 + pixels; ++x, ++n) sum += cr ? At(x, l).cr : At(x, l).cb;
        return sum / n;
    }
};

// Checks the six blocks of macroblock m of the context against the model, its source position
// (x0, y0) and (for 4:1:1) the second half's (x1, y1).
void CheckMacroblock(const DVCompSegmentContext& ctx, int m, const Model& model, DVSampling s, bool field, int x0,
                     int y0, int x1, int y1, const std::string& what) {
    // The context stores six blocks per macroblock, so macroblock 2 starts at block 12. Blocks 0
    // to 3 are luma, 4 is Cr and 5 is Cb.
    const DVCompBlock* b = &ctx.block[6 * m];
    int worst = 0;
    auto check = [&](const DVCompBlock& blk, int r, int c, double want) {
        const double got = blk.coef[8 * r + c];
        worst = std::max(worst, static_cast<int>(std::ceil(std::fabs(got - want) - 1e-9)));
        // One unit of error is allowed for integer conversion and averaging. The tiny extra term
        // keeps a difference of exactly 1 from failing through floating-point noise.
        EXPECT_LE(std::fabs(got - want), 1.0 + 1e-9) << what << " mb " << m << " block " << (&blk - b) << " row " << r
                                                    << " col " << c << " got " << got << " want " << want;
    };
    // 4:1:1 luma is four blocks side by side, handled as two halves of 16 pixels. The halves are
    // addressed separately because at the right edge the second one lies below the first.
    if (s == DVSampling::k411) {
        const int rows = field ? 4 : 8;
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < 8; ++c) {
                // Samples are stored centred on zero, hence the 128 taken from every expected
                // value.
                check(b[0], r, c, model.At(x0 + c, y0 + r).y - 128);
                check(b[1], r, c, model.At(x0 + 8 + c, y0 + r).y - 128);
                check(b[2], r, c, model.At(x1 + c, y1 + r).y - 128);
                check(b[3], r, c, model.At(x1 + 8 + c, y1 + r).y - 128);
                // Each chroma column covers four luma pixels, so columns 0 to 3 come from the
                // first half and 4 to 7 from the second. Column 5, for example, averages the
                // pixels from x1 + 4 to x1 + 7.
                const int cx = c < 4 ? x0 + 4 * c : x1 + 4 * (c - 4), cy = c < 4 ? y0 + r : y1 + r;
                check(b[4], r, c, model.ChromaMean(cx, 4, {cy}, true) - 128);
                check(b[5], r, c, model.ChromaMean(cx, 4, {cy}, false) - 128);
            }
    } else if (s == DVSampling::k420) {
        // The number of rows in a block, and so also the distance from the upper pair of luma
        // blocks to the lower pair.
        const int half = field ? 4 : 8;
        for (int r = 0; r < half; ++r)
            for (int c = 0; c < 8; ++c) {
                check(b[0], r, c, model.At(x0 + c, y0 + r).y - 128);
                check(b[1], r, c, model.At(x0 + 8 + c, y0 + r).y - 128);
                check(b[2], r, c, model.At(x0 + c, y0 + half + r).y - 128);
                check(b[3], r, c, model.At(x0 + 8 + c, y0 + half + r).y - 128);
                const int l = field ? 2 * r : 4 * (r / 2) + r % 2;
                const int l2 = field ? l + 1 : l + 2;
                check(b[4], r, c, model.ChromaMean(x0 + 2 * c, 2, {y0 + l, y0 + l2}, true) - 128);
                check(b[5], r, c, model.ChromaMean(x0 + 2 * c, 2, {y0 + l, y0 + l2}, false) - 128);
            }
    } else {
        // 4:2:2 has two luma blocks here, 0 and 2. Blocks 1 and 3 receive no pixels and are left
        // out of the comparison.
        const int rows = field ? 4 : 8;
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < 8; ++c) {
                check(b[0], r, c, model.At(x0 + c, y0 + r).y - 128);
                check(b[2], r, c, model.At(x0 + 8 + c, y0 + r).y - 128);
                check(b[4], r, c, model.ChromaMean(x0 + 2 * c, 2, {y0 + r}, true) - 128);
                check(b[5], r, c, model.ChromaMean(x0 + 2 * c, 2, {y0 + r}, false) - 128);
            }
    }
}

// How a size mode changes the source: field means half the picture's lines and four-row blocks,
// and scale is the factor by which the source is narrower than 720.
struct SizeCase {
    const char* name;
    UInt8 mode;
    bool field;
    int scale;
};
constexpr SizeCase kSizes[] = {{"FS", kDVSizeFS, false, 1}, {"HS", kDVSizeHS, true, 1}, {"QS", kDVSizeQS, true, 2}};

TEST(DVEncodePixelInput, EveryFormatSamplingAndSizeAgainstTheDoublePrecisionModel) {
    std::mt19937 rng(170);
    for (const dvtest::SystemCase& sys : {dvtest::kSystems[0], dvtest::kSystems[1], dvtest::kSystems[3]})
        for (const FormatCase& f : kFormats)
            for (const SizeCase& size : kSizes)
                for (Fixed gamma : {kDVStandardGamma, Fixed{0x1CCCD}})
                    for (bool vector : {false, true}) {
                        // Gamma enters the model for ARGB alone, so the other formats would only
                        // repeat the standard-gamma run.
                        if (gamma != kDVStandardGamma && f.format != 32) continue;
                        auto w = MakeWork(sys.subtype, gamma, vector);
                        const int width = 720 / size.scale, height = size.field ? sys.height / 2 : sys.height;
                        // The 16 bytes of padding make the stride differ from the row's pixel
                        // bytes, so code that worked out the stride from the width would read the
                        // wrong lines.
                        const ptrdiff_t rowBytes = static_cast<ptrdiff_t>(width) * f.bpp + 16;
                        std::vector<UInt8> src(rowBytes * height);
                        // Random bytes also cover values outside the video range, which exercises
                        // the clamping.
                        for (UInt8& v : src)
                            v = static_cast<UInt8>(rng());
                        DVCompSegmentContext& ctx = w->st.context;
                        InitRunAmpVidSegStruct(&ctx, &w->st.runAmp, w->g.codecModes, 1, 3);
                        const DVPixInProc proc =
                            GetPixInProc(&w->g, src.data(), rowBytes, f.format, size.mode, &ctx);
                        const Model model{f, src, rowBytes, size.scale, gamma / 65536.0};
                        SegmentPositionInfoRecord pos{};
                        // Room for the five 80-byte DIF blocks of one segment, whose IDs the
                        // set-up writes even though nothing is coded here.
                        std::vector<UInt8> out(400);
                        pos.codedVideoSegmentPtr = out.data();
                        pos.baseAddr = src.data();
                        const std::string what = std::string(sys.name) + "/" + f.name + "/" + size.name +
                                                 (gamma != kDVStandardGamma ? "/gamma1.8" : "") +
                                                 (vector ? "/vector" : "");
                        for (int seq : {0, 3})
                            for (int segment : {0, 4, 25}) {
                                // A segment is five consecutive macroblock entries. Segment 25
                                // covers entries 125 to 129, and for 'dvc ' entry 129 lies in
                                // column 22, so the right-edge case is reached.
                                const int j = 5 * segment;
                                pos.Dseq = static_cast<UInt8>(seq);
                                pos.AVsec = static_cast<UInt8>(j / 15);
                                pos.video = static_cast<UInt8>(j % 15);
                                // The set-up must come first: it places the macroblock pointers in
                                // the context, and the pixel procedure then reads the source
                                // through them.
                                VideoSegmentCompSetup(&pos, &ctx, rowBytes, w->g.mbpTablesPtr, 0);
                                proc(&ctx);
                                const int mbWidth = sys.sampling == DVSampling::k411 ? 32 : 16;
                                // Macroblock height in source lines: 8, or 16 for 4:2:0, and half
                                // of that when the source is a single field.
                                const int mbHeight =
                                    (sys.sampling == DVSampling::k420 ? 16 : 8) / (size.field ? 2 : 1);
                                for (int m = 0; m < 5; ++m) {
                                    // The row is the base for this sequence and macroblock
                                    // position plus the row within that area, while the column
                                    // comes from the table directly.
                                    const int row = w->g.mbpTablesPtr->sbBaseRow[seq][m] +
                                                    w->g.mbpTablesPtr->mbRowCol[j + m][0];
                                    const int col = w->g.mbpTablesPtr->mbRowCol[j + m][1];
                                    const int x0 = col * mbWidth, y0 = row * mbHeight;
                                    // A 32-pixel macroblock in column 22 starts at pixel 704,
                                    // which leaves 16 pixels before the edge at 720. Its second
                                    // half is therefore expected at the same x, one macroblock row
                                    // down. Other samplings ignore the second position.
                                    const bool edge = sys.sampling == DVSampling::k411 && col == 22;
                                    CheckMacroblock(ctx, m, model, sys.sampling, size.field, x0, y0,
                                                    edge ? x0 : x0 + 16, edge ? y0 + mbHeight : y0,
                                                    what + " seq " + std::to_string(seq) + " seg " +
                                                        std::to_string(segment));
                                    // Stops at the first bad macroblock, since a systematic error
                                    // would otherwise report nearly every sample of every
                                    // combination.
                                    if (::testing::Test::HasFailure()) return;
                                }
                            }
                    }
}

// The documented cases: flat '2vuy' gives zeros; ARGB grey and a red pixel; 'r408' clamps; gamma
// 1.8 lifts 128 to about 145.1.
TEST(DVEncodePixelInput, EdgeCases) {
    auto w = MakeWork(FourCC("dvc "));
    DVCompSegmentContext& ctx = w->st.context;
    InitRunAmpVidSegStruct(&ctx, &w->st.runAmp, w->g.codecModes, 1, 3);
    SegmentPositionInfoRecord pos{};
    std::vector<UInt8> out(400);
    pos.codedVideoSegmentPtr = out.data();
    // Loads segment 0 of sequence 0 from the given source. The base address is set again on each
    // call because every case has its own buffer.
    auto code = [&](const std::vector<UInt8>& src, ptrdiff_t rowBytes, OSType format) {
        pos.baseAddr = src.data();
        const DVPixInProc proc = GetPixInProc(&w->g, src.data(), rowBytes, format, kDVSizeFS, &ctx);
        VideoSegmentCompSetup(&pos, &ctx, rowBytes, w->g.mbpTablesPtr, 0);
        proc(&ctx);
    };
    {
        std::vector<UInt8> src(1440 * 480, 128);
        code(src, 1440, FourCC("2vuy"));
        for (const DVCompBlock& b : ctx.block)
            for (SInt16 v : b.coef) ASSERT_EQ(v, 0);
    }
    {
        // Grey 128 gives a luma of 0.8588 x 128 + 16 = 125.9, which is -2 once centred. The chroma
        // weights sum to zero, so both chroma samples are 0.
        std::vector<UInt8> src(2880 * 480, 128);
        code(src, 2880, 32);
        // Macroblock 0 of segment 0 of sequence 0: its first pixel.
        const ptrdiff_t at = ctx.mb[0].pixelPtr - pos.baseAddr;
        EXPECT_EQ(ctx.block[0].coef[0], -2);
        EXPECT_EQ(ctx.block[4].coef[0], 0);
        EXPECT_EQ(ctx.block[5].coef[0], 0);
        // Red 100 higher adds 25.7 to this pixel's luma. The chroma sample averages four pixels of
        // which one changed, so Cr moves by 43.9 / 4 = 11 and Cb by -14.8 / 4, about -4.
        src[static_cast<size_t>(at) + 1] = 228;  // R + 100
        code(src, 2880, 32);
        EXPECT_EQ(ctx.block[0].coef[0], -2 + 26);
        EXPECT_EQ(ctx.block[4].coef[0], 11);
        EXPECT_EQ(ctx.block[5].coef[0], -4);
    }
    {
        std::vector<UInt8> src(2880 * 480, 0);
        for (size_t i = 0; i < src.size(); i += 8) src[i + 1] = 250;  // even pixels 250, odd 0
        code(src, 2880, FourCC("r408"));
        // 250 is held at 239 and becomes 255, or 127 centred. The neighbouring zero becomes 16, or
        // -112.
        EXPECT_EQ(ctx.block[0].coef[0], 127);
        EXPECT_EQ(ctx.block[0].coef[1], -112);
    }
    InitRGBtoYCrCbTable(&w->g, 0x1CCCD);
    // The two byte tables hold the high and low halves of a 16-bit value with seven fraction bits,
    // so dividing by 128 gives the gamma-corrected level.
    const double n = (w->g.DVC_Gamma_Table_MSB[128] << 8 | w->g.DVC_Gamma_Table_LSB[128]) / 128.0;
    EXPECT_NEAR(n, 145.1, 0.05);
    // The red luma weight scaled by 256 is 0.2568 x 256 = 65.7408. The cast drops the fraction, so
    // the table must truncate and not round.
    EXPECT_EQ(w->g.DVC_Y_R_Table[128], static_cast<UInt16>(std::pow(128 / 255.0, 1.8 / 2.2) * 255 * 65.7408));
}

// Segment set-up: the DIF IDs of the five blocks, the right-edge macroblock's second half one
// macroblock row down, and 4:2:2 Y1 and Y3 out of the chain.
TEST(DVEncodeSetup, IdsRightEdgeAndChain) {
    auto w = MakeWork(FourCC("dvc "));
    DVCompSegmentContext& ctx = w->st.context;
    InitRunAmpVidSegStruct(&ctx, &w->st.runAmp, w->g.codecModes, 1, 3);
    // The output is filled with 0xEE so that a byte the set-up leaves alone can be told from one
    // it wrote.
    std::vector<UInt8> src(1440 * 480), out(400, 0xEE);
    GetPixInProc(&w->g, src.data(), 1440, FourCC("2vuy"), kDVSizeFS, &ctx);
    SegmentPositionInfoRecord pos{};
    pos.codedVideoSegmentPtr = out.data();
    pos.baseAddr = src.data();
    pos.Dseq = 7;
    pos.AVsec = 125 / 15;
    pos.video = 125 % 15;
    VideoSegmentCompSetup(&pos, &ctx, 1440, w->g.mbpTablesPtr, 5);
    for (int j = 0; j < 5; ++j) {
        // The last set-up argument, 5, must appear in the low four bits of byte 0. Byte 1 carries
        // the sequence number in its high four bits, byte 2 the running block number, and byte 3
        // stays untouched.
        EXPECT_EQ(out[80 * j], 0x95);
        EXPECT_EQ(out[80 * j + 1], (7 << 4) | 0x07);
        EXPECT_EQ(out[80 * j + 2], 125 + j);
        EXPECT_EQ(out[80 * j + 3], 0xEE);
    }
    EXPECT_EQ(w->g.mbpTablesPtr->mbRowCol[129][1], 22);
    // In the last column the second half is eight lines below. Macroblock 3 is not at the edge, so
    // its second half is 16 pixels to the right, which is 32 bytes at two bytes per pixel.
    EXPECT_EQ(ctx.mb[4].pixelPtr_23 - ctx.mb[4].pixelPtr, 8 * 1440);
    EXPECT_EQ(ctx.mb[3].pixelPtr_23 - ctx.mb[3].pixelPtr, 32);
    EXPECT_EQ(ctx.dctCountAll, 30);

    auto w50 = MakeWork(FourCC("dv5n"));
    // No segment set-up is run for this system: GetPixInProc alone must link the chain and count
    // its blocks.
    GetPixInProc(&w50->g, src.data(), 1440, FourCC("2vuy"), kDVSizeFS, &w50->st.context);
    const DVCompSegmentContext& c50 = w50->st.context;
    EXPECT_EQ(c50.dctCountAll, 20);
    const DVCompBlock* b = &c50.block[0];
    std::vector<int> order;
    for (int i = 0; i < 20; ++i, b = b->nextDCT) order.push_back(static_cast<int>(b - c50.block));
    // All ten luma blocks come before the ten chroma blocks, so a transform that treats the two
    // kinds differently can split the chain by count. The link after the twentieth block leads
    // back to the first.
    EXPECT_EQ(order, (std::vector<int>{0, 2, 6, 8, 12, 14, 18, 20, 24, 26, 4, 5, 10, 11, 16, 17, 22, 23, 28, 29}));
    EXPECT_EQ(b, &c50.block[0]);
    // Mode 2 marks a block that carries no picture data.
    EXPECT_EQ(c50.block[1].dctMode, 2);
    EXPECT_EQ(c50.block[3].dctMode, 2);
}

// ---- Hostile sources ------------------------------------------------------------------------

struct HostileCase {
    // Gives one source byte from its position, its index within the pixel and a fresh
    // pseudo-random word. The table's lambdas capture nothing, so they convert to this plain
    // function pointer.
    const char* name;
    UInt8 (*pixel)(int x, int y, int byte, UInt32 noise);
};
constexpr HostileCase kHostile[] = {
    {"white", [](int, int, int, UInt32) -> UInt8 { return 255; }},
    {"black", [](int, int, int, UInt32) -> UInt8 { return 0; }},
    {"noise", [](int, int, int, UInt32 n) -> UInt8 { return static_cast<UInt8>(n >> 24); }},
    {"lines", [](int, int y, int, UInt32) -> UInt8 { return y % 2 ? 255 : 0; }},
};

// Every segment of a frame coded on its own, its account checked against the strings: each
// coded block's string is 16 + its area bits - its current bits long, the segment fits, and no
// byte outside the video DIF blocks changes (the buffers are exactly as large as they must be,
// so ASan sees any write or read past them). The frame then decodes.
TEST(DVEncodeHostile, SourcesCodeInsideTheirSegmentsAndDecode) {
    for (const dvtest::SystemCase& sys : dvtest::kSystems)
        for (const HostileCase& h : kHostile)
            for (const FormatCase& f : {kFormats[0], kFormats[3]}) {
                // The flat luma check further down depends on this skip: black and white reach it
                // as '2vuy' only, where the source byte is the luma itself.
                if (f.bpp == 4 && std::string(h.name) != "noise") continue;
                const ptrdiff_t rowBytes = 720 * f.bpp;
                std::vector<UInt8> src(static_cast<size_t>(rowBytes) * sys.height);
                // Restarted for every case, so each run codes the same noise and a failure can be
                // repeated.
                UInt32 n = 12345;
                for (int y = 0; y < sys.height; ++y)
                    for (int x = 0; x < rowBytes; ++x) {
                        n = n * 1664525u + 1013904223u;
                        src[y * rowBytes + x] = h.pixel(x, y, x % f.bpp, n);
                    }
                const bool flat = std::string(h.name) == "black" || std::string(h.name) == "white";
                for (bool vector : {false, true})
                    for (SInt32 q : {1023, 300, 0}) {
                        if (flat && q == 300) continue;
                        auto w = MakeWork(sys.subtype, kDVStandardGamma, vector);
                        const size_t frameBytes = static_cast<size_t>(w->g.FSCCount) * w->g.DseqCount * 12000;
                        // The fill value is the witness for the later check that bytes outside the
                        // video blocks were not written.
                        std::vector<UInt8> frame(frameBytes, 0xA5);
                        const std::string what = std::string(sys.name) + "/" + h.name + "/" + f.name +
                                                 (vector ? "/vector" : "/scalar") + "/q" + std::to_string(q);
                        DVEncodeThreadState& st = w->st;
                        // Called once per frame, before any segment: it takes the frame, source
                        // and quality, which the DVEncodeSegment calls below do not pass again.
                        DVBeginFrameEncode(&w->g, &st, frame.data(), src.data(), rowBytes, f.format, q);
                        for (int c = 0; c < w->g.FSCCount; ++c)
                            for (int sq = 0; sq < w->g.DseqCount; ++sq)
                                for (int i = 0; i < 27; ++i) {
                                    DVEncodeSegment(&w->g, &st, c, sq, i, i % 9 == 0);
                                    // A negative count would mean that the segment still needs
                                    // more bits than it has after quantising and truncation.
                                    ASSERT_GE(st.runAmp.segBits, 0) << what;
                                    for (int b = 0; b < 30; ++b) {
                                        const RunAmpBlock& rb = st.runAmp.mb[b / 6].block[b % 6];
                                        // The fixed 16 bits are a 9-bit DC, the mode bit, two
                                        // class bits and the 4-bit end mark. currentBits is the
                                        // room left, so a block with 96 bits of area and 93 left
                                        // has a string of 16 + 3 = 19 bits.
                                        ASSERT_EQ(st.context.bitLength[b], 16 + rb.areaBits - rb.currentBits)
                                            << what << " sequence " << sq << " segment " << i << " block " << b;
                                    }
                                }
                        // Marks every byte that belongs to a video DIF block, so that the scan
                        // below can require all others to keep their fill.
                        std::vector<bool> video(frameBytes, false);
                        for (int c = 0; c < w->g.FSCCount; ++c)
                            for (int sq = 0; sq < w->g.DseqCount; ++sq)
                                for (int j = 0; j < kDVVideoBlocksPerSequence; ++j) {
                                    const size_t at = DVSequenceOffset(c, sq, w->g.DseqCount) + DVVideoBlockOffset(j);
                                    for (size_t k = 0; k < 80; ++k) video[at + k] = true;
                                    // The high four bits of the first ID byte identify a video
                                    // block, and the low four may vary.
                                    ASSERT_EQ(frame[at] & 0xF0, 0x90) << what;
                                }
                        for (size_t k = 0; k < frameBytes; ++k) {
                            if (!video[k]) {
                                ASSERT_EQ(frame[k], 0xA5) << what << " byte " << k;
                            }
                        }
                        // The decoder gets the frame as it stands, with the non-video blocks still
                        // holding the fill, so the picture has to come from the video blocks
                        // alone.
                        auto e = std::make_unique<dvtest::Engine>(sys.subtype, FourCC("2vuy"));
                        const auto pictures = e->DecodeAll(frame);
                        ASSERT_EQ(pictures.size(), 1u) << what;
                        if (std::string(h.name) == "black" || std::string(h.name) == "white") {
                            // Flat: the decoded luma is the source's.
                            const int want = std::string(h.name) == "black" ? 0 : 255;
                            // The luma byte of the pixel at column 360 of the middle line, in a
                            // '2vuy' picture with 1440-byte rows.
                            const int got = pictures[0][1 + 2 * (720 * (sys.height / 2) + 360)];
                            EXPECT_NEAR(got, want, 3) << what;
                        }
                    }
            }
}

}  // namespace
