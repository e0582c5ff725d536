// The compressor codes the same pictures to the same bytes whatever its memory held before:
// pictures whose height is not a whole number of macroblocks (the frames are made at the
// macroblock-aligned size, so rows past the picture exist in every plane), eight slices, on one
// and on eight threads, with the pictures' planes and borders first filled with two different
// byte patterns; and the whole encoder, through the vistrel command in separate processes whose
// allocator fills fresh and freed memory with different bytes (MALLOC_PERTURB_).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "codecs/h264/decode/compressed_data.h"
#include "codecs/h264/decode/frame.h"
#include "codecs/h264/encoder/compressor/compressor.h"
#include "codecs/h264/encoder/compressor/pipeline.h"
#include "codecs/h264/encoder/params.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

using namespace h264;

constexpr int kPictures = 5;

// Planar 4:2:0 pictures with detail and motion, each in a vector of exactly its own size.
std::vector<std::vector<uint8_t>> Pictures(int w, int h) {
    std::vector<std::vector<uint8_t>> out;
    uint32_t noise = 12345;
    for (int n = 0; n < kPictures; ++n) {
        std::vector<uint8_t> yuv(static_cast<size_t>(w) * h * 3 / 2);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                noise = noise * 1103515245u + 12345u;
                yuv[static_cast<size_t>(y) * w + x] =
                    static_cast<uint8_t>(((x + 3 * n) / 7 + y / 5) % 2 * 80 + 2 * x + y + (noise >> 28));
            }
        for (size_t i = static_cast<size_t>(w) * h; i < yuv.size(); ++i)
            yuv[i] = static_cast<uint8_t>(100 + (i + 5 * n) % 40);
        out.push_back(std::move(yuv));
    }
    return out;
}

// The whole frame buffer set to pattern, then the picture copied and its last column and row
// repeated out to the macroblock boundary.
void Fill(FramePixels* px, const std::vector<uint8_t>& yuv, int w, int h, uint8_t pattern) {
    std::fill_n(px->buffer, px->bufferSize, pattern);
    const uint8_t* cb = yuv.data() + static_cast<size_t>(w) * h;
    const uint8_t* cr = cb + static_cast<size_t>(w / 2) * (h / 2);
    for (int y = 0; y < px->height16; ++y) {
        uint8_t* row = px->lumaOrigin + static_cast<ptrdiff_t>(y) * px->lumaStride;
        std::copy_n(yuv.data() + static_cast<size_t>(std::min(y, h - 1)) * w, w, row);
        std::fill(row + w, row + px->width16, row[w - 1]);
    }
    for (int y = 0; y < px->height16 / 2; ++y) {
        uint8_t* row = px->chromaOrigin + static_cast<ptrdiff_t>(y) * px->chromaStride;
        const size_t from = static_cast<size_t>(std::min(y, h / 2 - 1)) * (w / 2);
        for (int x = 0; x < px->width16 / 2; ++x) {
            row[2 * x] = cb[from + std::min(x, w / 2 - 1)];
            row[2 * x + 1] = cr[from + std::min(x, w / 2 - 1)];
        }
    }
}

// An I picture then P pictures at QP 27, High profile with CABAC and the 8x8 transform, two
// active references, eight slices; the coded units in coding order.
std::vector<uint8_t> Encode(int w, int h, int threads, uint8_t pattern) {
    const std::vector<std::vector<uint8_t>> pictures = Pictures(w, h);
    JVTLibCompParams p;
    JVTLibCompParametersDefault(&p);
    p.width = static_cast<int16_t>(w);
    p.height = static_cast<int16_t>(h);
    p.codedHeight = static_cast<uint16_t>(h);
    p.profileLevel.profileIdc = 100;
    p.profileLevel.levelIdc = 40;
    p.cabac = 1;
    p.transform8x8 = 1;
    p.activeRefCount = 2;
    p.deblockMode = 0;
    p.sliceCount = 8;
    p.unevenSlices = 0;
    p.intraDecisionMethod = 0;
    p.intraRefreshMode = 0;
    p.numHierarchyLevels = 0;
    p.fieldCoding = 0;
    p.monochrome = 0;
    p.scalingMatrix = 0;
    p.pictureQp[1] = p.pictureQp[2] = p.pictureQp[3] = 27;
    std::vector<uint8_t> stream;
    InstanceCompStruct* c = nullptr;
    if (CompNew(&p, &c, threads) != 0) return stream;
    CompressedData out;
    CompressedDataNew(&out);
    bool ok = true;
    for (int n = 0; n < kPictures && ok; ++n) {
        Frame* f = CompGetFreeFrame(c);
        ok = f != nullptr;
        if (!ok) break;
        Fill(&f->pixels, pictures[static_cast<size_t>(n)], w, h, pattern);
        f->inputDisplayIndex = n;
        f->displayIndex = static_cast<uint32_t>(n);
        f->sliceType = n == 0 ? 7 : 5;
        f->idrFlag = n == 0 ? 1 : 0;
        f->referenceFlag = 1;
        f->lookAhead = 0;
        f->directSpatialMvPred = 0xFF;
        int pull = 0;
        Frame* coded = nullptr;
        ok = CompPushFrame(c, f) == 0 && CompPullData(c, &out, &pull, &coded) == 0 && pull == kCompPullCoded;
        if (ok) stream.insert(stream.end(), out.data, out.data + out.dataSize);
    }
    CompressedDataDispose(&out);
    CompDispose(c);
    if (!ok) stream.clear();
    return stream;
}

struct Size {
    int width, height;
};
// 8, 10 and 4 rows past the picture.
const Size kSizes[] = {{64, 40}, {96, 54}, {176, 140}};

TEST(CompressorDeterminism, WhatTheBuffersHeldBeforeNeverReachesTheStream) {
    for (const Size& s : kSizes) {
        const std::vector<uint8_t> want = Encode(s.width, s.height, 1, 0x00);
        ASSERT_FALSE(want.empty()) << s.width << "x" << s.height;
        const struct {
            int threads;
            uint8_t pattern;
        } kRuns[] = {{1, 0xFF}, {8, 0x5A}};
        for (const auto& r : kRuns)
            EXPECT_EQ(Encode(s.width, s.height, r.threads, r.pattern), want)
                << s.width << "x" << s.height << ", " << r.threads << " threads, buffers first 0x" << std::hex
                << static_cast<int>(r.pattern);
    }
}

// The encoder behind the interface, as a host drives it: ffmpeg's '2vuy' movie of a height
// that is no whole number of macroblocks, coded by separate processes.
TEST(CompressorDeterminism, SeparateProcessesWithDifferentHeapBytesWriteTheSameStream) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "ffmpeg is not installed");
    const std::string tool = VistrelToolPath();
    REQUIRE_OR_SKIP(!tool.empty(), "the vistrel command is not built");
    ScopedTempDir dir;
    for (const Size& s : kSizes) {
        const std::string size = std::to_string(s.width) + "x" + std::to_string(s.height);
        const std::string movie = dir.path() + "/" + size + ".mov";
        ASSERT_EQ(RunCommand("ffmpeg -hide_banner -nostdin -v error -f lavfi -i testsrc2=size=" + size +
                             ":rate=25 -vf noise=alls=6:allf=t -frames:v 6 -c:v rawvideo -pix_fmt uyvy422 -y " +
                             ShellQuoted(movie))
                      .status,
                  0);
        std::vector<uint8_t> want;
        for (const char* run : {"1", "2", "3"}) {
            const std::string out = dir.path() + "/" + size + "-" + run + ".264";
            const std::string perturb = run[0] == '1' ? "" : run[0] == '2' ? "MALLOC_PERTURB_=85 " : "MALLOC_PERTURB_=170 ";
            ASSERT_EQ(RunCommand(perturb + ShellQuoted(tool) + " h264enc " + ShellQuoted(movie) + " " + ShellQuoted(out) +
                                 " --options '-34 8 -35 4' >/dev/null 2>&1")
                          .status,
                      0)
                << size;
            const std::vector<uint8_t> got = ReadBinaryFile(out);
            ASSERT_FALSE(got.empty()) << size;
            if (want.empty())
                want = got;
            else
                EXPECT_EQ(got, want) << size << ", run " << run;
        }
    }
}

}  // namespace
