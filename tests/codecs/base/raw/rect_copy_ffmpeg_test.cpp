// The copy procedures against ffmpeg's own conversions of one 97 x 61 testsrc2 frame
// (tests/data/codecs/raw/copy/make_fixtures.sh): the widening conversions byte for byte, the narrowing one
// by where ffmpeg rounds instead of truncating (printed).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "codecs/base/raw/rect_copy.h"
#include "host/core/endian.h"
#include "tests/support/h264_stream.h"

namespace raw {
namespace {

constexpr int kW = 97, kH = 61;

std::vector<uint8_t> Fixture(const std::string& name) {
    return ReadBinaryFile(VISTREL_TEST_DATA "/codecs/raw/copy/" + name);
}

std::vector<uint8_t> RunFrame(RawCopyProc proc, std::vector<uint8_t>& src, int srcBytes, int dstBytes,
                              const uint8_t* remap = nullptr) {
    std::vector<uint8_t> dst(static_cast<size_t>(kW) * kH * dstBytes, 0xA5);
    RawBandRecord r{};
    r.srcAddr = src.data();
    r.srcRowBytes = kW * srcBytes;
    r.dstAddr = dst.data();
    r.dstRowBytes = kW * dstBytes;
    r.width = kW;
    r.height = kH;
    r.remapData = remap;
    proc(&r);
    return dst;
}

TEST(RectCopyFfmpeg, WideningConversionsEqualFfmpegArgb) {
    struct Case {
        const char* name;
        RawCopyProc proc;
        const char* source;
        int srcBytes;
        const char* reference;
    };
    const Case cases[] = {
        {"Copy24RGB32ARGB", Copy24RGB32ARGB, "src_rgb24.raw", 3, "ffmpeg_rgb24_argb.raw"},
        {"Copy555S32ARGB", Copy555S32ARGB, "src_rgb555be.raw", 2, "ffmpeg_rgb555be_argb.raw"},
        {"Copy32ARGB32ARGB", Copy32ARGB32ARGB, "src_argb.raw", 4, "ffmpeg_rgb24_argb.raw"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> src = Fixture(c.source);
        ASSERT_EQ(src.size(), static_cast<size_t>(kW) * kH * c.srcBytes) << c.source;
        EXPECT_EQ(RunFrame(c.proc, src, c.srcBytes, 4), Fixture(c.reference)) << c.name;
    }
}

TEST(RectCopyFfmpeg, IndexedFrameThroughItsPaletteEqualsFfmpegArgb) {
    std::vector<uint8_t> src = Fixture("src_pal8.raw");
    ASSERT_EQ(src.size(), static_cast<size_t>(kW) * kH + 1024);
    // The remap data a 32-bit device gets from the palette: after the 12-byte header, entry k is the
    // colour as a big-endian 32-bit pixel (ffmpeg's palette words are little-endian on the machine that
    // made the fixture).
    std::vector<uint8_t> remap(12 + 1024, 0);
    for (int k = 0; k < 256; ++k)
        StoreBE32(remap.data() + 12 + 4 * k, LoadLE32(src.data() + kW * kH + 4 * k) & 0x00FFFFFFu);
    EXPECT_EQ(RunFrame(Copy8C32ARGB, src, 1, 4, remap.data()), Fixture("ffmpeg_pal8_argb.raw"));
}

TEST(RectCopyFfmpeg, NarrowingTo555TruncatesWhereFfmpegMayRound) {
    std::vector<uint8_t> src = Fixture("src_argb.raw");
    const std::vector<uint8_t> ours = RunFrame(Copy32ARGB555S, src, 4, 2);
    const std::vector<uint8_t> theirs = Fixture("ffmpeg_argb_rgb555be.raw");
    ASSERT_EQ(ours.size(), theirs.size());
    int differing = 0, roundedUp = 0, other = 0;
    for (int p = 0; p < kW * kH; ++p) {
        const uint32_t a = LoadBE16(ours.data() + 2 * p), b = LoadBE16(theirs.data() + 2 * p);
        const uint8_t* s = src.data() + 4 * p;
        // Our rule exactly: the top five bits of each channel.
        ASSERT_EQ(a, uint32_t(s[1] >> 3) << 10 | uint32_t(s[2] >> 3) << 5 | uint32_t(s[3] >> 3)) << p;
        if (a == b) continue;
        ++differing;
        bool up = true;
        for (int shift = 0; shift < 15; shift += 5) {
            const int d = int((b >> shift) & 31) - int((a >> shift) & 31);
            if (d != 0 && d != 1) up = false;
        }
        (up ? roundedUp : other) += 1;
    }
    // ffmpeg 5.1 narrows through its own path with an ordered dither (most differences are one step up)
    // and treats the odd last column and some chroma edges apart; the bulk must agree within a step.
    std::printf(
        "Copy32ARGB555S vs ffmpeg rgb555be: %d of %d pixels differ, %d by rounding up one step, %d else\n",
        differing, kW * kH, roundedUp, other);
    EXPECT_GE(kW * kH - other, kW * kH * 95 / 100);
}

}  // namespace
}  // namespace raw
