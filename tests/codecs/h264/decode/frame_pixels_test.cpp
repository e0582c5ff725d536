// The pixel store of a picture: its layout, ffmpeg's decoded frames of the H.264 fixtures
// taken in and given back unchanged, their '2vuy' output beside libyuv's, field output,
// grey fill and macroblock copies, PSNR.
#include <gtest/gtest.h>
#include <libyuv/convert_from.h>

#include <array>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "codecs/h264/decode/frame_pixels.h"
#include "host/core/status.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

using namespace h264;

// Ties one picture's planes to a scope, so they are released even when an ASSERT leaves the test
// early. The constructor can't report failure itself: check status before touching p. The
// destructor frees what p points to, so hand p on by address and don't copy the struct.
struct Pixels {
    FramePixels p{};
    int status;
    Pixels(int w, int h, int kind) { status = ConstructFramePixels(w, h, &p, kind); }
    ~Pixels() { DestroyFramePixels(&p); }
};

// Each case gives the requested size and kind, then the expected padded size, stride, buffer size
// and number of caches. The stride is width16 + 64; a luma plane has height16 + 80 rows and a
// chroma plane height16 / 2 + 64. So 34 x 18 pads to 48 x 32, with stride 112, 112 luma rows and
// 80 chroma rows. Kinds 3 and 4 double both planes.
TEST(FramePixels, Layout) {
    struct {
        int width, height, kind;
        int width16, height16, stride;
        uint32_t bufferSize;
        int caches;
    } cases[] = {
        {1920, 1080, 1, 1920, 1088, 1984, 1984u * 1168 + 1984u * 608, 1},
        {1920, 1080, 3, 1920, 1088, 1984, 2 * (1984u * 1168 + 1984u * 608), 1},
        {1920, 1080, 4, 1920, 1088, 1984, 2 * (1984u * 1168 + 1984u * 608), 3},
        {34, 18, 0, 48, 32, 112, 112u * 112 + 112u * 80, 1},
        {1, 1, 1, 16, 16, 80, 80u * 96 + 80u * 72, 1},
    };
    for (const auto& c : cases) {
        Pixels px(c.width, c.height, c.kind);
        ASSERT_EQ(px.status, 0);
        const FramePixels& p = px.p;
        EXPECT_EQ(p.width16, c.width16);
        EXPECT_EQ(p.height16, c.height16);
        EXPECT_EQ(p.lumaStride, c.stride);
        EXPECT_EQ(p.chromaStride, c.stride);
        // Both chroma components share one plane, so its width is the luma width rounded up to
        // even: 1 gives 2, 34 stays 34.
        EXPECT_EQ(p.chromaWidth, (c.width + 1) & ~1);
        EXPECT_EQ(p.chromaHeight16, c.height16 / 2);
        EXPECT_EQ(p.bufferSize, c.bufferSize);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p.buffer) % 16, 0u);
        // The picture starts 40 rows down and 32 bytes in, leaving a border on every side. With
        // these strides, all multiples of 16, that offset keeps the first sample on a 16-byte
        // boundary too.
        EXPECT_EQ(p.lumaHome - p.buffer, 40 * c.stride + 32);
        // Chroma follows all the luma, so for kinds 3 and 4 it begins after two luma planes, not
        // one.
        const ptrdiff_t lumaPlane =
            static_cast<ptrdiff_t>(c.stride) * (c.height16 + 80) * (c.kind >= 3 ? 2 : 1);
        EXPECT_EQ(p.chromaHome - p.buffer, lumaPlane + 40 * c.stride + 32);
        // Unused cache slots must be null, as the count relies on it.
        int caches = 0;
        for (InterpolationCache* cache : p.caches)
            caches += cache != nullptr;
        EXPECT_EQ(caches, c.caches);
        if (c.caches == 3) {
            // The slot index is not the parity: slots 0, 1 and 2 hold parities 0, 2 and 1.
            EXPECT_EQ(p.caches[0]->fieldParity, 0);
            EXPECT_EQ(p.caches[1]->fieldParity, 2);
            EXPECT_EQ(p.caches[2]->fieldParity, 1);
        }
        const uint32_t s = c.stride;
        // The 4x4 blocks are numbered in zigzag order, so block 2 lies under block 0, four rows
        // down, and block 15 is the bottom right one at row 12, column 12. Entry 16 starts again
        // from 0. The field table steps two rows for each one, hence 24 rows for block 15.
        EXPECT_EQ(p.blockOffsets[2], 4 * s);
        EXPECT_EQ(p.blockOffsets[15], 12 * s + 12);
        EXPECT_EQ(p.blockOffsets[16], 0u);
        EXPECT_EQ(p.fieldBlockOffsets[15], 24 * s + 12);
        // The bounds follow the padded size, not the requested one: 34 x 18 gives 50 and 31 for
        // the last two checked here.
        EXPECT_EQ(p.clampBounds[0], -19);
        EXPECT_EQ(p.clampBounds[4], c.width16 + 2);
        EXPECT_EQ(p.clampBounds[11], c.height16 - 1);
    }
    // Zero, negative and too large sizes are refused in either direction, and the buffer pointer
    // stays null, so there is nothing to destroy.
    for (auto [w, h] : {std::pair{0, 16}, {16, 0}, {8193, 16}, {16, 8193}, {-1, 16}}) {
        FramePixels p{};
        EXPECT_EQ(ConstructFramePixels(w, h, &p, 1), kErrParam) << w << "x" << h;
        EXPECT_EQ(p.buffer, nullptr);
    }
}

// ffmpeg's decoded frames of a fixture as yuv420p.
struct DecodedFrames {
    int width = 0, height = 0;
    // Each frame is tightly packed: the Y plane, then U, then V, with no padding between rows.
    std::vector<std::vector<uint8_t>> frames;
};

// Runs ffmpeg and reads raw frames from its standard output. A missing file or a failed run shows
// only as fewer frames than asked, possibly none, so callers check the vector before using it.
DecodedFrames Decode(const std::string& name, int width, int height, int count) {
    DecodedFrames d{width, height, {}};
    const std::string cmd = "ffmpeg -v error -i " + std::string(VISTREL_TEST_DATA) + "/codecs/h264/" + name +
                            " -frames:v " + std::to_string(count) + " -f rawvideo -pix_fmt yuv420p -";
    FILE* pipe = popen(cmd.c_str(), "r");
    if (pipe == nullptr) return d;
    // Width and height must be even for this to match ffmpeg's output. For 34 x 18 it is 612 + 2 x
    // 17 x 9 = 918 bytes.
    const size_t frameBytes = static_cast<size_t>(width) * height + 2 * (width / 2) * (height / 2);
    std::vector<uint8_t> frame(frameBytes);
    // A short read ends the loop, so a truncated last frame is dropped, not kept with stale bytes
    // from the one before.
    while (fread(frame.data(), 1, frameBytes, pipe) == frameBytes)
        d.frames.push_back(frame);
    pclose(pipe);
    return d;
}

TEST(FramePixels, FfmpegFramesInOutAndTo2vuyBesideLibyuv) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    struct {
        const char* name;
        int width, height;
    } fixtures[] = {
        {"crop_34x18.264", 34, 18}, {"crop_350x286.264", 350, 286}, {"baseline_cavlc.264", 96, 64}};
    for (const auto& f : fixtures) {
        const DecodedFrames d = Decode(f.name, f.width, f.height, 3);
        ASSERT_FALSE(d.frames.empty()) << f.name;
        const int w = f.width, h = f.height, cw = w / 2, ch = h / 2;
        for (const auto& frame : d.frames) {
            const uint8_t* y = frame.data();
            const uint8_t* u = y + w * h;
            const uint8_t* v = u + cw * ch;
            Pixels px(w, h, 1);
            ASSERT_EQ(px.status, 0);
            // The planes are passed with the visible width as their stride, though the store pads
            // 34 x 18 to 48 x 32; a mix-up of the two strides would shear the rows and fail the
            // comparisons below.
            FramePixels_CopyFromPlanar(&px.p, y, u, v, w);
            std::vector<uint8_t> y2(w * h), u2(cw * ch), v2(cw * ch);
            FramePixels_CopyToPlanar(&px.p, y2.data(), u2.data(), v2.data(), w, h);
            EXPECT_TRUE(std::equal(y2.begin(), y2.end(), y)) << f.name;
            EXPECT_TRUE(std::equal(u2.begin(), u2.end(), u)) << f.name;
            EXPECT_TRUE(std::equal(v2.begin(), v2.end(), v)) << f.name;

            const int rowBytes = 2 * w;
            std::vector<uint8_t> want(rowBytes * h), got(rowBytes * h);
            // I420ToUYVY writes the same byte order as '2vuy' and uses each chroma row for two
            // luma rows, so an exact match also requires chroma to be repeated, not interpolated.
            libyuv::I420ToUYVY(y, w, u, cw, v, cw, want.data(), rowBytes, w, h);
            PixelData pd{};
            pd.visibleWidth = w;
            pd.visibleHeight = h;
            ASSERT_EQ(FramePixels_ConvertTo_2vuy(&px.p, &pd, got.data(), rowBytes, w, h, nullptr, false, 0),
                      0);
            // The whole buffers can be compared because rowBytes is exactly two bytes a pixel,
            // leaving no unwritten padding.
            EXPECT_EQ(got, want) << f.name;
        }
    }
}

// A picture addressed as its bottom field, written into a frame: its rows land on the odd
// destination rows, read from the odd rows of the planes.
TEST(FramePixels, BottomFieldLandsOnOddRows) {
    const int w = 32, h = 16;
    Pixels px(w, h, 3);
    ASSERT_EQ(px.status, 0);
    for (int r = 0; r < h; ++r) {
        // Luma encodes its own position: tens give the row and the last digit the column's parity.
        // The largest value, 151, still fits in a byte.
        for (int x = 0; x < w; ++x)
            px.p.lumaOrigin[r * px.p.lumaStride + x] = static_cast<uint8_t>(r * 10 + (x & 1));
        // 4:2:0 chroma has half the rows, so only rows 0 to 7 are filled, with 200 to 207.
        for (int x = 0; x < w && r < h / 2; ++x)
            px.p.chromaOrigin[r * px.p.chromaStride + x] = static_cast<uint8_t>(200 + r);
    }
    // The planes were filled as a frame; from here the same memory is addressed as one field,
    // parity 1 being the bottom one.
    px.p.fieldAddressing = 1;
    px.p.allocationTag = 1;
    px.p.parity = 1;
    PixelData pd{};
    pd.visibleWidth = w;
    // The visible height counts the field's 8 rows, while the destination height passed below is
    // the full frame's 16.
    pd.visibleHeight = h / 2;
    const int rowBytes = 2 * w;
    // The fill byte 0xEE is 238, a value neither the luma (up to 151) nor the chroma (up to 207)
    // takes, so a stray write to an even row shows.
    std::vector<uint8_t> out(rowBytes * h, 0xEE);
    ASSERT_EQ(FramePixels_ConvertTo_2vuy(&px.p, &pd, out.data(), rowBytes, w, h, nullptr, false, 1), 0);
    for (int row = 0; row < h; ++row) {
        if (row % 2 == 0) {
            EXPECT_EQ(out[row * rowBytes], 0xEE) << row;
            continue;
        }
        // Each pixel pair is stored as Cb, Y, Cr, Y. Destination row 5 is field row 2: luma comes
        // from plane row 5, giving 50 and 51, and chroma from field chroma row 1, which is plane
        // row 3, giving 203.
        const int fieldRow = row / 2;  // source row 2 fieldRow + 1
        EXPECT_EQ(out[row * rowBytes + 1], (2 * fieldRow + 1) * 10) << row;
        EXPECT_EQ(out[row * rowBytes + 3], (2 * fieldRow + 1) * 10 + 1) << row;
        EXPECT_EQ(out[row * rowBytes], 200 + 2 * (fieldRow / 2) + 1) << row;  // odd chroma rows
    }
}

TEST(FramePixels, ConvertRefusesCropsBeyondThePlanes) {
    Pixels px(64, 32, 1);
    ASSERT_EQ(px.status, 0);
    std::vector<uint8_t> out(2 * 64 * 64);
    struct {
        int cropLeft, cropTop, visibleWidth, visibleHeight, status;
    } cases[] = {{0, 0, 64, 32, 0},
                 {16, 8, 48, 24, 0},
                 {-2, 0, 64, 32, kErrParam},
                 {0, -2, 64, 32, kErrParam},
                 {2000, 0, 64, 32, kErrParam},
                 {0, 200, 64, 32, kErrParam},
                 {0, 0, 0, 0, 0}};
    // The accepted crop 16,8 with 48 x 24 ends exactly at the 64 x 32 edge. An empty visible area
    // is no error: it returns 0.
    for (const auto& c : cases) {
        PixelData pd{};
        pd.cropLeft = c.cropLeft;
        pd.cropTop = c.cropTop;
        pd.visibleWidth = c.visibleWidth;
        pd.visibleHeight = c.visibleHeight;
        EXPECT_EQ(FramePixels_ConvertTo_2vuy(&px.p, &pd, out.data(), 128, 64, 32, nullptr, false, 0),
                  c.status)
            << c.cropLeft << "," << c.cropTop;
    }
}

TEST(FramePixels, GreyMacroblocksCopiesAndPsnr) {
    Pixels a(48, 32, 1), b(48, 32, 1);
    ASSERT_EQ(a.status, 0);
    ASSERT_EQ(b.status, 0);
    FramePixels_GenerateGreyFrame(&a.p);
    FramePixels_GenerateGreyFrame(&b.p);
    // Identical pictures have no error to divide by, so the measure is a fixed 999, passed through
    // the same rounding as other values.
    EXPECT_EQ(FramePixels_CalFrameOverallPSNR(&a.p, &b.p), Clipaccuracy(999.0));
    for (int r = 0; r < 32; ++r)
        for (int x = 0; x < 48; ++x)
            a.p.lumaOrigin[r * a.p.lumaStride + x] = 7;
    // The first two arguments are the first and last macroblock, both included, and the third is
    // the macroblocks per row. Here only macroblock 0 turns grey.
    FramePixels_GenerateGreyMbs(0, 0, 3, &a.p);
    for (int r = 0; r < 32; ++r)
        for (int x = 0; x < 48; ++x)
            EXPECT_EQ(a.p.lumaOrigin[r * a.p.lumaStride + x], (r < 16 && x < 16) ? 0x80 : 7) << r << "," << x;
    // Macroblock 4 (second row, middle) from b into a; one beyond the picture is ignored.
    FramePixels_CopyMbs(4, 6, 3, &b.p, &a.p);
    // The picture has macroblocks 0 to 5. The range 4 to 6 therefore copies 4 and 5, columns 16 to
    // 47 of the second row, while macroblock 3 on the left keeps its 7s.
    for (int r = 16; r < 32; ++r)
        for (int x = 0; x < 48; ++x)
            EXPECT_EQ(a.p.lumaOrigin[r * a.p.lumaStride + x], x >= 16 ? 0x80 : 7) << r << "," << x;
    // One luma sample off by 16 over 48 x 32: PSNR_Y = 10 log10(1536 x 65025 / 256).
    FramePixels_GenerateGreyFrame(&a.p);
    // 0x90 against the grey 0x80 is the difference of 16, whose square is the 256 in the formula;
    // 65025 is 255 squared. That gives about 55.91 dB.
    a.p.lumaOrigin[0] = 0x90;
    const double y = Clipaccuracy(10 * std::log10(1536.0 * 65025 / 256));
    const double c = Clipaccuracy(999.0);
    // Luma weighs four times each chroma component. The untouched chroma counts as 999 each, so
    // the overall value is about (223.6 + 1998) / 6 = 370.3.
    EXPECT_DOUBLE_EQ(FramePixels_CalFrameOverallPSNR(&a.p, &b.p), Clipaccuracy((4 * y + c + c) / 6));
    // The destination comes first here, unlike FramePixels_CopyMbs, which takes the source first:
    // the altered sample in a is the one restored.
    EXPECT_EQ(FramePixels_CopyFrame(&a.p, &b.p, 0), 0);
    EXPECT_EQ(a.p.lumaOrigin[0], 0x80);
    EXPECT_EQ(FramePixels_CopyFrame(&a.p, &b.p, 1), kErrParam);
    // A range running far past the picture stops at its last macroblock.
    FramePixels_GenerateGreyMbs(0, INT32_MAX, 3, &a.p);
    FramePixels_CopyMbs(0, INT32_MAX, 3, &a.p, &b.p);
    EXPECT_EQ(FramePixels_CalFrameOverallPSNR(&a.p, &b.p), Clipaccuracy(999.0));
}

// The PSNR statistics of an encoding: two fixtures of the same source and size (CAVLC
// and CABAC codings of it) decoded by ffmpeg, compared by our measure and by ffmpeg's
// psnr filter picture by picture; the running totals split by slice type.
TEST(FramePixels, PsnrStatisticsAreWhatFfmpegsPsnrFilterMeasures) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    constexpr int w = 96, h = 64, kFrames = 4;
    const DecodedFrames a = Decode("baseline_cavlc.264", w, h, kFrames);
    const DecodedFrames b = Decode("high_cabac.264", w, h, kFrames);
    ASSERT_EQ(a.frames.size(), static_cast<size_t>(kFrames));
    ASSERT_EQ(b.frames.size(), static_cast<size_t>(kFrames));
    // The directory has to outlive the reading of the statistics file further down.
    ScopedTempDir dir;
    const std::string stats = dir.Join("psnr.txt");
    const std::string data = std::string(VISTREL_TEST_DATA "/codecs/h264/");
    const ToolRun run =
        RunCommand("ffmpeg -v error -nostdin -i " + ShellQuoted(data + "baseline_cavlc.264") + " -i " +
                   ShellQuoted(data + "high_cabac.264") + " -lavfi \"[0:v][1:v]psnr=stats_file=" + stats +
                   "\" -frames:v " + std::to_string(kFrames) + " -f null - 2>&1");
    ASSERT_EQ(run.status, 0) << run.out;
    std::vector<std::array<double, 3>> want;
    {
        std::istringstream in(ReadFileBytes(stats));
        for (std::string line; std::getline(in, line);) {
            // Finds the first occurrence of the key and parses the number right after it. A
            // missing key gives -1, so a line without a picture number fails the range test below
            // and is skipped.
            auto field = [&](const char* key) {
                const size_t at = line.find(key);
                return at == std::string::npos ? -1.0 : std::stod(line.substr(at + std::strlen(key)));
            };
            // The filter may measure a picture beyond the ones written out.
            if (field("n:") >= 1 && field("n:") <= kFrames)
                want.push_back({field("psnr_y:"), field("psnr_u:"), field("psnr_v:")});
        }
    }
    ASSERT_EQ(want.size(), static_cast<size_t>(kFrames));

    const int32_t sliceTypes[kFrames] = {7, 5, 1, 0};  // I, P, B, P
    const uint32_t bits[kFrames] = {9000, 3000, 1000, 2500};
    FramePsnrTotals all{1, 2, 3, 4, 5, 6}, p{7, 7, 7, 7, 7, 7}, bt{8, 8, 8, 8, 8, 8};  // cleared by picture 0
    FramePsnrTotals wantAll{}, wantP{}, wantB{};
    for (int f = 0; f < kFrames; ++f) {
        Pixels recon(w, h, 1), source(w, h, 1);
        ASSERT_EQ(recon.status, 0);
        ASSERT_EQ(source.status, 0);
        const uint8_t* ya = a.frames[f].data();
        const uint8_t* yb = b.frames[f].data();
        // The chroma planes start at 6144 and 7680 in the packed 96 x 64 frame, 1536 bytes each.
        FramePixels_CopyFromPlanar(&recon.p, ya, ya + w * h, ya + w * h + w * h / 4, w);
        FramePixels_CopyFromPlanar(&source.p, yb, yb + w * h, yb + w * h + w * h / 4, w);
        FramePsnr v{};
        ASSERT_EQ(0, FramePixels_CalAndPrintFramePSNRAndUpdateAccumlatedCounters(
                         static_cast<uint32_t>(f), static_cast<uint32_t>(f), sliceTypes[f], bits[f], 26, 0,
                         &recon.p, &source.p, static_cast<uint32_t>(f), &all, &p, &bt, &v));
        // The filter writes two decimals, which can be off by 0.005, and our value is rounded to
        // steps of 1/1024; the tolerance covers both. The filter numbers pictures from 1, so
        // want[f] is its picture f + 1.
        EXPECT_NEAR(v.y, want[f][0], 0.006) << "picture " << f;
        EXPECT_NEAR(v.cb, want[f][1], 0.006) << "picture " << f;
        EXPECT_NEAR(v.cr, want[f][2], 0.006) << "picture " << f;
        // The overall value is built from the already rounded components and then rounded again,
        // so the order of rounding matters for this near-exact comparison.
        EXPECT_DOUBLE_EQ(v.overall, Clipaccuracy((4 * v.y + v.cb + v.cr) / 6));
        EXPECT_DOUBLE_EQ(v.overall, FramePixels_CalFrameOverallPSNR(&recon.p, &source.p));
        for (FramePsnrTotals* t : {&wantAll, sliceTypes[f] % 5 == 0   ? &wantP
                                             : sliceTypes[f] % 5 == 1 ? &wantB
                                                                      : nullptr}) {
            if (t == nullptr) continue;
            t->y += v.y;
            t->cb += v.cb;
            t->cr += v.cr;
            t->overall += v.overall;
            t->bits += bits[f];
            ++t->count;
        }
    }
    struct {
        const FramePsnrTotals &got, &want;
        uint32_t count;
    } totals[] = {{all, wantAll, 4}, {p, wantP, 2}, {bt, wantB, 1}};
    for (const auto& t : totals) {
        EXPECT_EQ(t.got.count, t.count);
        EXPECT_EQ(t.got.count, t.want.count);
        EXPECT_EQ(t.got.bits, t.want.bits);
        EXPECT_DOUBLE_EQ(t.got.y, t.want.y);
        EXPECT_DOUBLE_EQ(t.got.cb, t.want.cb);
        EXPECT_DOUBLE_EQ(t.got.cr, t.want.cr);
        EXPECT_DOUBLE_EQ(t.got.overall, t.want.overall);
    }
    // Pictures of different sizes are refused and nothing is counted.
    Pixels small(48, 32, 1), large(w, h, 1);
    FramePsnr v{};
    EXPECT_EQ(kErrParam, FramePixels_CalAndPrintFramePSNRAndUpdateAccumlatedCounters(
                             4, 4, 0, 100, 26, 0, &small.p, &large.p, 4, &all, &p, &bt, &v));
    // Slice type 0 would have gone into the overall and the P totals, so those are the two checked
    // for staying unchanged.
    EXPECT_EQ(all.count, 4u);
    EXPECT_EQ(p.count, 2u);
}

// Values are rounded to 1/1024 with a small bias away from zero: 0.3 x 1024 = 307.2 becomes 307,
// then 0.001953125 is added before dividing back. Negative values mirror positive ones, zero stays
// exactly zero without the bias, and a value as large as 1e16 comes back unchanged.
TEST(FramePixels, Clipaccuracy) {
    EXPECT_DOUBLE_EQ(Clipaccuracy(1.0), 1.0 + 0.001953125 / 1024);
    EXPECT_DOUBLE_EQ(Clipaccuracy(-1.0), -(1.0 + 0.001953125 / 1024));
    EXPECT_DOUBLE_EQ(Clipaccuracy(0.3), (307 + 0.001953125) / 1024);
    EXPECT_EQ(Clipaccuracy(0.0), 0.0);
    EXPECT_EQ(Clipaccuracy(1e16), 1e16);
}

}  // namespace
