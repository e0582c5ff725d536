// Running a one-source filter through a decompression sequence from a source of 16 or 32 bits, and
// ffmpeg as the reference: the fixtures' frames as it reads them and a filter graph run over raw frames.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host/atoms/atom_container.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_types.h"
#include "host/memory/memory.h"
#include "tests/effects/components/mixing/mixing_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"

namespace filter_test {

using mixing_test::Description;
using mixing_test::Size2;

// Draws the effect once from a 'raw ' source of `sourceDepth` bits (rows packed) into a world of `depth`
// bits; returns the world's pixels row by row.
// With `into`, draws into that world (of s and depth) instead of one of its own.
inline std::vector<uint8_t> Render(OSType effect, const Description& d, Size2 s, const std::vector<uint8_t>& source,
                                   int depth = 32, int sourceDepth = 32, VYStatus* status = nullptr,
                                   GWorldPtr into = nullptr) {
    std::vector<uint8_t> out;
    ImageDescriptionHandle desc = nullptr;
    EXPECT_EQ(ICMMakeImageDescriptionForEffect(effect, &desc), kErrNone);
    StoreBE16(reinterpret_cast<uint8_t*>(*desc) + kIDWidth, static_cast<uint16_t>(s.w));
    StoreBE16(reinterpret_cast<uint8_t*>(*desc) + kIDHeight, static_cast<uint16_t>(s.h));
    const Rect bounds{0, 0, static_cast<int16_t>(s.h), static_cast<int16_t>(s.w)};
    GWorldPtr world = into;
    if (world == nullptr) {
        EXPECT_EQ(NewGWorld(&world, static_cast<int16_t>(depth), &bounds, nullptr, nullptr, 0), kErrNone);
    }
    ImageSequence seq = 0;
    const int32_t size = static_cast<int32_t>(GetHandleSize(d.c));
    EXPECT_EQ(DecompressSequenceBeginS(&seq, desc, *d.c, size, world, nullptr, nullptr, nullptr, 0, nullptr, 0,
                                       kCodecNormalQuality, nullptr),
              kErrNone);
    ImageDescriptionHandle raw = mixing_test::RawDescription(s, sourceDepth);
    CDSequenceDataSourcePtr src = nullptr;
    EXPECT_EQ(CDSequenceNewDataSource(seq, &src, kVYEffectRawSourceName[0], 1, raw, nullptr, nullptr), kErrNone);
    EXPECT_EQ(CDSequenceSetSourceData(src, const_cast<uint8_t*>(source.data()), static_cast<int32_t>(source.size())),
              kErrNone);
    const VYStatus err = DecompressSequenceFrameS(seq, *d.c, size, 0, nullptr, nullptr);
    if (status != nullptr)
        *status = err;
    else
        EXPECT_EQ(err, kErrNone);
    PixMapHandle pm = GetGWorldPixMap(world);
    const int bytes = depth / 8;
    for (int y = 0; y < s.h; ++y) {
        const uint8_t* row =
            reinterpret_cast<const uint8_t*>((*pm)->baseAddr) + static_cast<ptrdiff_t>(y) * (*pm)->rowBytes;
        out.insert(out.end(), row, row + s.w * bytes);
    }
    CDSequenceEnd(seq);
    if (into == nullptr) DisposeGWorld(world);
    DisposeHandle(desc);
    DisposeHandle(raw);
    return out;
}

// Two 32-bit 'raw ' sources drawn into `into` (of s), for the compositor; the frame's status.
inline VYStatus RenderTwo(OSType effect, const Description& d, Size2 s, const std::vector<uint8_t>& a,
                          const std::vector<uint8_t>& b, GWorldPtr into) {
    ImageDescriptionHandle desc = nullptr;
    EXPECT_EQ(ICMMakeImageDescriptionForEffect(effect, &desc), kErrNone);
    StoreBE16(reinterpret_cast<uint8_t*>(*desc) + kIDWidth, static_cast<uint16_t>(s.w));
    StoreBE16(reinterpret_cast<uint8_t*>(*desc) + kIDHeight, static_cast<uint16_t>(s.h));
    ImageSequence seq = 0;
    const int32_t size = static_cast<int32_t>(GetHandleSize(d.c));
    EXPECT_EQ(DecompressSequenceBeginS(&seq, desc, *d.c, size, into, nullptr, nullptr, nullptr, 0, nullptr, 0,
                                       kCodecNormalQuality, nullptr),
              kErrNone);
    ImageDescriptionHandle raw = mixing_test::RawDescription(s, 32);
    const std::vector<uint8_t>* sources[2] = {&a, &b};
    for (int i = 0; i < 2; ++i) {
        CDSequenceDataSourcePtr src = nullptr;
        EXPECT_EQ(CDSequenceNewDataSource(seq, &src, kVYEffectRawSourceName[i], static_cast<int16_t>(i + 1), raw,
                                          nullptr, nullptr),
                  kErrNone);
        EXPECT_EQ(CDSequenceSetSourceData(src, const_cast<uint8_t*>(sources[i]->data()),
                                          static_cast<int32_t>(sources[i]->size())),
                  kErrNone);
    }
    const VYStatus err = DecompressSequenceFrameS(seq, *d.c, size, 0, nullptr, nullptr);
    CDSequenceEnd(seq);
    DisposeHandle(desc);
    DisposeHandle(raw);
    return err;
}

// A world's pixels row by row.
inline std::vector<uint8_t> WorldPixels(GWorldPtr world, Size2 s, int bytes) {
    std::vector<uint8_t> out;
    PixMapHandle pm = GetGWorldPixMap(world);
    for (int y = 0; y < s.h; ++y) {
        const uint8_t* row =
            reinterpret_cast<const uint8_t*>((*pm)->baseAddr) + static_cast<ptrdiff_t>(y) * (*pm)->rowBytes;
        out.insert(out.end(), row, row + s.w * bytes);
    }
    return out;
}

// A world of s and depth filled with one byte.
inline GWorldPtr FilledWorld(Size2 s, int depth, uint8_t fill) {
    const Rect bounds{0, 0, static_cast<int16_t>(s.h), static_cast<int16_t>(s.w)};
    GWorldPtr world = nullptr;
    EXPECT_EQ(NewGWorld(&world, static_cast<int16_t>(depth), &bounds, nullptr, nullptr, 0), kErrNone);
    PixMapHandle pm = GetGWorldPixMap(world);
    for (int y = 0; y < s.h; ++y)
        std::memset(reinterpret_cast<uint8_t*>((*pm)->baseAddr) + static_cast<ptrdiff_t>(y) * (*pm)->rowBytes, fill,
                    static_cast<size_t>(s.w * depth / 8));
    return world;
}

inline std::vector<uint8_t> CommandBytes(const std::string& cmd) {
    const ToolRun r = RunCommand(cmd);
    EXPECT_EQ(r.status, 0) << cmd;
    return std::vector<uint8_t>(r.out.begin(), r.out.end());
}

// A fixture still as ffmpeg reads it, in `pixFmt` ("argb" or "rgb555be").
inline std::vector<uint8_t> Fixture(const std::string& name, const char* pixFmt = "argb") {
    return CommandBytes("ffmpeg -v error -i " + ShellQuoted(TestDataPath("/effects/" + name)) +
                        " -f rawvideo -pix_fmt " + pixFmt + " -");
}

// ffmpeg's filter graph `vf` over one raw frame of `pixFmt`, its output in the same format.
inline std::vector<uint8_t> Ffmpeg(const std::vector<uint8_t>& frame, Size2 s, const std::string& vf,
                                   const char* pixFmt = "argb") {
    const ScopedTempDir dir;
    const std::string in = dir.Join("in.raw");
    EXPECT_TRUE(WriteBinaryFile(in, frame));
    const std::string size = std::to_string(s.w) + "x" + std::to_string(s.h);
    return CommandBytes(std::string("ffmpeg -v error -f rawvideo -pix_fmt ") + pixFmt + " -s " + size + " -i " +
                        ShellQuoted(in) + " -vf " + ShellQuoted(vf) + " -f rawvideo -pix_fmt " + pixFmt + " -");
}

// The largest difference of two frames' bytes (256 when their sizes differ).
inline int MaxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size()) return 256;
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(int{a[i]} - int{b[i]}));
    return worst;
}

// A 16-bit frame's 5-bit components spread out as argb bytes (alpha 0xFF), so that an 8-bit filter can
// run over them, and back.
inline std::vector<uint8_t> Spread555(const std::vector<uint8_t>& v) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < v.size(); i += 2) {
        const uint16_t p = LoadBE16(&v[i]);
        out.insert(out.end(), {0xFF, static_cast<uint8_t>((p >> 10) & 31), static_cast<uint8_t>((p >> 5) & 31),
                               static_cast<uint8_t>(p & 31)});
    }
    return out;
}
inline std::vector<uint8_t> Pack555(const std::vector<uint8_t>& argb, const std::vector<uint8_t>& topBits) {
    std::vector<uint8_t> out(argb.size() / 2);
    for (size_t i = 0; i + 3 < argb.size(); i += 4) {
        const uint16_t top = topBits.empty() ? 0 : (LoadBE16(&topBits[i / 2]) & 0x8000);
        StoreBE16(&out[i / 2], static_cast<uint16_t>(top | (argb[i + 1] & 31) << 10 | (argb[i + 2] & 31) << 5 |
                                                     (argb[i + 3] & 31)));
    }
    return out;
}

}  // namespace filter_test
