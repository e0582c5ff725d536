// The tool's PNG files written by its pool of threads: every frame handed over becomes its own
// file, byte for byte what one thread compressing it alone writes (but for the time in its 'tIME'
// chunk), each frame's pixels handed back
// once; a write that fails is said, and the frames still queued are handed back unwritten.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/core/status.h"
#include "tests/support/png_encode_fixture.h"
#include "tests/support/temp_dir.h"
#include "tools/png_pool.h"

namespace {

constexpr int kWidth = 48, kHeight = 20, kFrames = 40;

std::vector<std::vector<UInt8>> Frames() {
    std::vector<std::vector<UInt8>> frames(kFrames, std::vector<UInt8>(kWidth * kHeight * 4));
    for (int f = 0; f < kFrames; ++f)
        for (size_t i = 0; i < frames[f].size(); ++i)
            frames[f][i] = static_cast<UInt8>(i % 4 == 0 ? 0xFF : (i * 7 + f * 31 + i / 97) & 0xFF);
    return frames;
}

// The file's IDAT chunks joined: its zlib stream.
std::vector<UInt8> ImageData(const std::vector<UInt8>& png) {
    std::vector<UInt8> z;
    for (const png_test::PngChunk& c : png_test::PngChunks(png))
        if (c.type == "IDAT") z.insert(z.end(), c.data.begin(), c.data.end());
    return z;
}

// A PNG file without its 'tIME' chunk (the moment it was made).
std::vector<UInt8> Timeless(const std::vector<UInt8>& png) {
    std::vector<UInt8> out(png.begin(), png.begin() + std::min<size_t>(8, png.size()));
    for (size_t at = 8; at + 12 <= png.size();) {
        const size_t length =
            size_t{png[at]} << 24 | size_t{png[at + 1]} << 16 | size_t{png[at + 2]} << 8 | png[at + 3];
        const size_t end = std::min(png.size(), at + 12 + length);
        if (std::memcmp(&png[at + 4], "tIME", 4) != 0)
            out.insert(out.end(), png.begin() + at, png.begin() + end);
        at = end;
    }
    return out;
}

TEST(PngPoolThreads, EveryFrameIsItsOwnFileAsOneThreadWritesIt) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    ScopedTempDir tmp;
    const std::vector<std::vector<UInt8>> frames = Frames();
    std::mutex lock;
    std::map<const UInt8*, int> returned;
    {
        PngWriterPool pool(
            kWidth, kHeight, [](const UInt8* p, std::vector<UInt8>*) { return p; },
            [&](const UInt8* p) {
                std::lock_guard<std::mutex> hold(lock);
                ++returned[p];
            },
            4);
        for (int f = 0; f < kFrames; ++f)
            ASSERT_TRUE(pool.Write(frames[f].data(), tmp.Join("frame_" + std::to_string(f) + ".png")));
        std::string why;
        ASSERT_EQ(pool.Finish(&why), kErrNone) << why;
    }
    for (int f = 0; f < kFrames; ++f) {
        SCOPED_TRACE(f);
        std::vector<UInt8> alone;
        ASSERT_EQ(VistrelCompressArgbPng(frames[f].data(), kWidth, kHeight, kWidth * 4, &alone), kErrNone);
        EXPECT_TRUE(Timeless(ReadBinaryFile(tmp.Join("frame_" + std::to_string(f) + ".png"))) ==
                    Timeless(alone));
        EXPECT_EQ(returned[frames[f].data()], 1);
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp.path()), {}), kFrames)
        << "no temporary left";
}

// A pool asked to spread each frame's rows over threads writes a large frame in bands (its stream is
// not the one-stream file's) whose stream inflates to the one-thread file's rows.
TEST(PngPoolThreads, AFramesRowsSpreadOverThreadsInflateAsOneThreadWritesThem) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    ScopedTempDir tmp;
    constexpr int kW = 1024, kH = 700;  // 2.1 MB of filtered RGB rows: two bands
    std::vector<UInt8> frame(size_t{kW} * kH * 4);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<UInt8>(i % 4 == 0 ? 0xFF : (i * 13 + i / 4099) & 0xFF);
    int returned = 0;
    {
        PngWriterPool pool(
            kW, kH, [](const UInt8* p, std::vector<UInt8>*) { return p; }, [&](const UInt8*) { ++returned; }, 1,
            4);
        ASSERT_TRUE(pool.Write(frame.data(), tmp.Join("big.png")));
        std::string why;
        ASSERT_EQ(pool.Finish(&why), kErrNone) << why;
    }
    EXPECT_EQ(returned, 1);
    std::vector<UInt8> alone;
    ASSERT_EQ(VistrelCompressArgbPng(frame.data(), kW, kH, kW * 4, &alone), kErrNone);
    const std::vector<UInt8> banded = ReadBinaryFile(tmp.Join("big.png"));
    EXPECT_NE(ImageData(banded), ImageData(alone));
    EXPECT_TRUE(png_test::InflatedImageData(banded) == png_test::InflatedImageData(alone));
}

TEST(PngPoolThreads, AFailedWriteIsSaidAndTheRestHandedBack) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    ScopedTempDir tmp;
    const std::vector<std::vector<UInt8>> frames = Frames();
    std::atomic<int> returned{0};
    PngWriterPool pool(
        kWidth, kHeight, [](const UInt8* p, std::vector<UInt8>*) { return p; },
        [&](const UInt8*) { ++returned; }, 3);
    int handed = 0;
    for (int f = 0; f < kFrames; ++f) {
        // Frame 5 goes to a folder that is not there.
        const std::string path =
            f == 5 ? tmp.Join("none/frame.png") : tmp.Join("frame_" + std::to_string(f) + ".png");
        ++handed;
        if (!pool.Write(frames[f].data(), path)) break;
    }
    std::string why;
    EXPECT_NE(pool.Finish(&why), kErrNone);
    EXPECT_NE(why.find("none/frame.png"), std::string::npos) << why;
    EXPECT_EQ(returned.load(), handed) << "every frame handed over comes back";
}

}  // namespace
