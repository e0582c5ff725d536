// The raw compressor: frames of an ffmpeg-made movie written at every depth of the raw format into a movie
// that ffmpeg reads back as the raw decompressor does; the layout of the rows; bands, flushes, progress,
// trimming and the size queries.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "codecs/base/raw/raw_codec_routines.h"
#include "host/core/endian.h"
#include "host/core/md5.h"
#include "host/core/status.h"
#include "host/icm/compress_image.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "tests/support/icm_support.h"
#include "tests/support/raw_movie_writer.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

using namespace vistrel::test;

constexpr int kW = 31, kH = 7;  // the frames of tests/data/raw/argb_31x7.mov

// The source frames: the samples of ffmpeg's argb movie are packed ARGB rows.
std::vector<std::vector<uint8_t>> SourceFrames() {
    FixtureMovie movie("../raw/argb_31x7.mov");
    return ReadMediaSamples(movie.media, 3);
}

struct Compressed {
    std::vector<uint8_t> description;  // stored form
    std::vector<uint8_t> data;
};

OSErr Compress(const std::vector<uint8_t>& argb, int16_t depth, CodecQ quality, Compressed* out,
               ICMFlushProcRecord* flush = nullptr, ICMProgressProcRecord* progress = nullptr) {
    std::vector<uint8_t> pixels = argb;
    PixelWorld src(k32ARGBPixelFormat, kW, kH, 4 * kW);
    std::memcpy(src.bytes.data(), pixels.data(), pixels.size());
    Handle desc = NewHandle(0);
    std::vector<uint8_t> buffer(static_cast<size_t>(raw::RawFrameRowBytes(depth, kW)) * kH + 64);
    // Indexed depths carry their table in the description, which is where ffmpeg reads it from (its own
    // default tables of 2 and 4 bits are not the host's).
    CTabHandle table = depth <= 8 ? GetCTable(depth) : nullptr;
    const OSErr err = FCompressImage(src.pm(), nullptr, depth, quality, FourCC("raw "), AnyCodec(), table, 0,
                                     static_cast<int32_t>(buffer.size()), flush, progress, desc,
                                     reinterpret_cast<Ptr>(buffer.data()));
    if (err == noErr) {
        out->description.assign(reinterpret_cast<uint8_t*>(*desc),
                                reinterpret_cast<uint8_t*>(*desc) + GetHandleSize(desc));
        const int32_t size = LoadBES32(out->description.data() + kIDDataSize);
        out->data.assign(buffer.begin(), buffer.begin() + size);
    }
    DisposeHandle(desc);
    DisposeCTable(table);
    return err;
}

// Our decompressor's ARGB frame of compressed data, MD5 of the packed rows.
std::string DecodedMd5(const Compressed& c) {
    Handle desc = HandleOf(c.description);
    PixelWorld dst(k32ARGBPixelFormat, kW, kH, 4 * kW);
    std::vector<uint8_t> data = c.data;
    ImageSequence seq = 0;
    std::string md5;
    if (DecompressSequenceBegin(&seq, desc, dst.world, nullptr, nullptr, nullptr, kSrcCopyMode, nullptr, 0,
                                kCodecNormalQuality, AnyCodec()) == noErr &&
        DecompressSequenceFrameS(seq, reinterpret_cast<Ptr>(data.data()), static_cast<int32_t>(data.size()),
                                 0, nullptr, nullptr) == noErr)
        md5 = MD5::Hex(dst.bytes.data(), dst.bytes.size());
    if (seq != 0) CDSequenceEnd(seq);
    DisposeHandle(desc);
    return md5;
}

// ffmpeg's framemd5 of each movie as 32-bit ARGB, in one run of ffmpeg: one list of MD5s per movie.
std::vector<std::vector<std::string>> FfmpegArgbMd5s(const std::vector<std::string>& paths,
                                                     const ScopedTempDir& dir) {
    std::string cmd = "ffmpeg -v error -nostdin";
    for (const std::string& p : paths)
        cmd += " -i " + ShellQuoted(p);
    for (size_t i = 0; i < paths.size(); ++i)
        cmd += " -map " + std::to_string(i) +
               ":v:0 -fps_mode passthrough -sws_flags +accurate_rnd+bitexact -pix_fmt argb "
               "-f framemd5 " +
               ShellQuoted(dir.Join("out" + std::to_string(i) + ".md5"));
    RunCommand(cmd);
    std::vector<std::vector<std::string>> all;
    for (size_t i = 0; i < paths.size(); ++i) {
        std::vector<std::string> lines;
        std::istringstream in(::ReadFileBytes(dir.Join("out" + std::to_string(i) + ".md5")));
        for (std::string line; std::getline(in, line);) {
            if (line.empty() || line[0] == '#') continue;
            lines.push_back(line.substr(line.rfind(' ') + 1));
        }
        all.push_back(lines);
    }
    return all;
}

TEST(RawCompress, EveryDepthWritesFramesFfmpegReadsAsTheDecompressorDoes) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ASSERT_EQ(VistrelInitialize(), noErr);
    const std::vector<std::vector<uint8_t>> frames = SourceFrames();
    ASSERT_EQ(frames.size(), 3u);
    ScopedTempDir dir;
    const int16_t depths[] = {1, 2, 4, 8, 16, 24, 32, 33, 34, 36, 40};
    std::vector<std::vector<Compressed>> written;
    std::vector<std::string> paths;
    for (int16_t depth : depths) {
        SCOPED_TRACE(depth);
        std::vector<Compressed> out(frames.size());
        std::vector<std::vector<uint8_t>> data;
        for (size_t i = 0; i < frames.size(); ++i) {
            ASSERT_EQ(Compress(frames[i], depth, kCodecNormalQuality, &out[i]), noErr);
            data.push_back(out[i].data);
        }
        ImageDescriptionFields f{};
        Handle desc = HandleOf(out[0].description);
        ASSERT_EQ(GetImageDescriptionFields(desc, &f), noErr);
        DisposeHandle(desc);
        EXPECT_EQ(f.depth, depth);
        EXPECT_EQ(f.cType, FourCC("raw "));
        // 24-bit rows are exactly 3 x width bytes (93 here), the others padded to 4 bytes.
        EXPECT_EQ(f.dataSize, raw::RawFrameRowBytes(depth, kW) * kH);
        EXPECT_EQ(out[0].data.size(), static_cast<size_t>(raw::RawFrameRowBytes(depth, kW) * kH));
        paths.push_back(dir.Join("depth" + std::to_string(depth) + ".mov"));
        ASSERT_TRUE(WriteSingleTrackMovie(paths.back(), out[0].description, data, kW, kH));
        written.push_back(out);
    }
    EXPECT_EQ(raw::RawFrameRowBytes(24, kW), 93);
    const std::vector<std::vector<std::string>> ffmpeg = FfmpegArgbMd5s(paths, dir);
    for (size_t k = 0; k < paths.size(); ++k) {
        SCOPED_TRACE(depths[k]);
        ASSERT_EQ(ffmpeg[k].size(), frames.size());
        for (size_t i = 0; i < frames.size(); ++i) {
            EXPECT_EQ(DecodedMd5(written[k][i]), ffmpeg[k][i]) << "frame " << i;
            if (depths[k] == 24 || depths[k] == 32)
                EXPECT_EQ(ffmpeg[k][i], MD5::Hex(frames[i].data(), frames[i].size()));
        }
    }
}

}  // namespace
