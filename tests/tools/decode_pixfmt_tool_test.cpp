// `vistrel decode` run as a program on the pixel-format codecs' media: ffmpeg's 'b48r', 'b16g' and 'v408'
// movies and 'b64a', 'b32a', 'r408' and 'cmyk' movies written from the raw fixtures, each frame drawn at a
// depth and compared with ffmpeg's conversion of the same frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"
#include "tests/support/pixfmt_harness.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"
#include "tools/video_movie.h"

namespace {

using vistrel::test::PixBytes;
using vistrel::test::PixfmtFixturePath;
using vistrel::test::ReadPixfmtFixture;

constexpr int kW = 64, kH = 48;

PixBytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return PixBytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A movie of the raw frames (frameBytes each) of `codec`, as a writer of that format stores them.
std::string WriteMovie(const ScopedTempDir& tmp, OSType codec, const PixBytes& frames, size_t frameBytes,
                       const char* name) {
    EXPECT_EQ(VistrelInitialize(), kErrNone);  // the movie is written through the movie toolbox
    ImageDescriptionFields f{};
    f.cType = codec;
    f.width = kW;
    f.height = kH;
    f.hRes = f.vRes = 72 << 16;
    f.depth = 32;
    f.clutID = -1;
    f.version = 2;
    ImageDescriptionHandle desc = nullptr;
    EXPECT_EQ(NewImageDescription(f, &desc), kErrNone);
    const PixBytes stored(reinterpret_cast<uint8_t*>(*desc),
                          reinterpret_cast<uint8_t*>(*desc) + GetHandleSize(desc));
    DisposeHandle(desc);
    std::vector<VideoTrackFrame> samples;
    for (size_t at = 0; at + frameBytes <= frames.size(); at += frameBytes)
        samples.push_back({PixBytes(frames.begin() + static_cast<ptrdiff_t>(at),
                                    frames.begin() + static_cast<ptrdiff_t>(at + frameBytes)),
                           300});
    const std::string path = tmp.Join(name);
    EXPECT_EQ(WriteVideoTrackMovie(path, stored, 600, samples, kW, kH), kErrNone);
    return path;
}

TEST(DecodePixelFormatTool, FramesAgainstFfmpeg) {
    ASSERT_FALSE(VistrelToolPath().empty());
    ScopedTempDir tmp;
    // 'b64a' keeps alpha first, ffmpeg's rgba64be last.
    PixBytes b64a = ReadPixfmtFixture("frames.rgba64be");
    for (size_t p = 0; p < b64a.size(); p += 8)
        std::rotate(b64a.begin() + static_cast<ptrdiff_t>(p), b64a.begin() + static_cast<ptrdiff_t>(p + 6),
                    b64a.begin() + static_cast<ptrdiff_t>(p + 8));
    // 'b32a' too, where ffmpeg's ya16be has grey first.
    PixBytes b32a = ReadPixfmtFixture("frames.ya16be");
    for (size_t p = 0; p < b32a.size(); p += 4)
        std::rotate(b32a.begin() + static_cast<ptrdiff_t>(p), b32a.begin() + static_cast<ptrdiff_t>(p + 2),
                    b32a.begin() + static_cast<ptrdiff_t>(p + 4));
    const size_t n = static_cast<size_t>(kW * kH);
    struct Case {
        std::string movie;
        const char* depth;
        std::string truth;  // ffmpeg's frames, `truthBytes` a pixel
        int truthBytes;
        int tolerance;
        bool invert;  // 8-bit grey indices: 255 less the grey level
        bool skipAlpha;
    };
    const Case cases[] = {
        {PixfmtFixturePath("b48r.mov"), "32", "b48r.argb", 4, 1, false, false},
        {PixfmtFixturePath("b16g.mov"), "40", "b16g.gray", 1, 1, true, false},
        {PixfmtFixturePath("v408.mov"), "32", "v408.argb", 4, 2, false, true},
        {WriteMovie(tmp, FourCC("b64a"), b64a, n * 8, "b64a.mov"), "32", "frames.argb", 4, 1, false, false},
        {WriteMovie(tmp, FourCC("b32a"), b32a, n * 4, "b32a.mov"), "32", "b32a.argb", 4, 1, false, false},
        {WriteMovie(tmp, FourCC("r408"), ReadPixfmtFixture("frames.r408"), n * 4, "r408.mov"), "32",
         "v408.argb", 4, 2, false, false},
        {WriteMovie(tmp, FourCC("b64a"), b64a, n * 8, "b64a_copy.mov"), "b64a", "", 8, 0, false, false},
        {WriteMovie(tmp, FourCC("cmyk"), ReadPixfmtFixture("frame.cmyk"), n * 4, "cmyk.mov"), "cmyk",
         "frame.cmyk", 4, 0, false, false},
    };
    for (const Case& k : cases) {
        for (int frame = 1; frame <= (k.truth == "frame.cmyk" ? 1 : 2); ++frame) {
            const std::string what = k.movie + " frame " + std::to_string(frame) + " --depth " + k.depth;
            SCOPED_TRACE(what);
            const std::string out = tmp.Join("out.raw");
            const ToolRun r =
                RunVistrel("decode " + ShellQuoted(k.movie) + " --frame " + std::to_string(frame) +
                           " --depth " + k.depth + " --out " + ShellQuoted(out));
            ASSERT_EQ(r.status, 0) << r.out;
            EXPECT_EQ(r.out, "64 48\n");
            const PixBytes ours = ReadFile(out);
            const size_t bytes = n * static_cast<size_t>(k.truthBytes);
            const PixBytes all = k.truth.empty() ? b64a : ReadPixfmtFixture(k.truth);
            ASSERT_GE(all.size(), bytes * static_cast<size_t>(frame));
            ASSERT_EQ(ours.size(), bytes);
            for (size_t i = 0; i < bytes; ++i) {
                if (k.skipAlpha && i % 4 == 0) continue;
                const int o = k.invert ? 255 - ours[i] : ours[i];
                ASSERT_LE(std::abs(o - all[bytes * static_cast<size_t>(frame - 1) + i]), k.tolerance)
                    << "byte " << i;
            }
        }
    }
}

// A 16-bit-per-component depth that neither the codec nor the host draws the frame into is refused with
// -50, never written as an empty picture: a 'b16g' movie, 16-bit TIFF and PNG files into another layout.
TEST(DecodePixelFormatTool, DeepDepthsNoCodecDrawsAreRefused) {
    ScopedTempDir tmp;
    const std::string still = std::string(VISTREL_TEST_DATA "/still/");
    struct Case {
        std::string file;
        const char* depth;
    };
    for (const Case& c : {Case{PixfmtFixturePath("b16g.mov"), "b64a"}, Case{PixfmtFixturePath("b48r.mov"), "b16g"},
                          Case{still + "tiff/gray16.tif", "b64a"}, Case{still + "tiff/rgb.tif", "b48r"},
                          Case{still + "png/ff_rgb48.png", "b32a"}, Case{still + "png/ff_rgb24.png", "b64a"}}) {
        SCOPED_TRACE(c.file + " --depth " + c.depth);
        const ToolRun r = RunVistrel("decode " + ShellQuoted(c.file) + " --depth " + c.depth + " --out " +
                                         ShellQuoted(tmp.Join("out.raw")),
                                     true);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find("-50"), std::string::npos) << r.out;
    }
}

TEST(DecodePixelFormatTool, RefusesADepthItDoesNotKnow) {
    const ToolRun r = RunVistrel(
        "decode " + ShellQuoted(PixfmtFixturePath("b48r.mov")) + " --depth 12 --out /dev/null", true);
    EXPECT_EQ(r.status, 2);
}

}  // namespace
