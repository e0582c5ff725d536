// What the DV engine's tests share: the fixtures made by tests/data/codecs/dv/make_fixtures.sh
// (once per version of the scripts, into a temporary folder), a frame decoder over the
// engine alone, and the conversion of its '2vuy' pictures back to the system's own
// sampling for comparison with ffmpeg's planar decodes.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "codecs/image/dv/dv_decode.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace dvtest {

inline const std::string kFixtureDir = VISTREL_TEST_DATA "/codecs/dv";

struct SystemCase {
    const char* name;  // as the fixture files name it
    OSType subtype;
    int height;
    DVSampling sampling;
};
inline const SystemCase kSystems[] = {
    {"dvc", FourCC("dvc "), 480, DVSampling::k411}, {"dvcp", FourCC("dvcp"), 576, DVSampling::k420},
    {"dvpp", FourCC("dvpp"), 576, DVSampling::k411}, {"dv5n", FourCC("dv5n"), 480, DVSampling::k422},
    {"dv5p", FourCC("dv5p"), 576, DVSampling::k422},
};

inline std::vector<UInt8> ReadBytes(const std::string& path) {
    const std::string s = ReadFileBytes(path);
    return std::vector<UInt8>(s.begin(), s.end());
}

// The run-time fixtures' folder, made on first use; empty when the script failed.
inline const std::string& MadeFixtures() {
    static const std::string dir = [] {
        uint64_t hash = 1469598103934665603ull;
        for (const char* f : {"/make_fixtures.sh", "/mutate_dv.py"})
            for (unsigned char ch : ReadFileBytes(kFixtureDir + f)) hash = (hash ^ ch) * 1099511628211ull;
        char name[64];
        std::snprintf(name, sizeof name, "vistrel-dvfx-%016llx", static_cast<unsigned long long>(hash));
        const std::filesystem::path final = std::filesystem::temp_directory_path() / name;
        std::error_code ec;
        if (std::filesystem::exists(final / "done", ec)) return final.string();
        const std::filesystem::path scratch = final.string() + "-" + std::to_string(static_cast<long>(getpid()));
        const bool ok =
            RunCommand(ShellQuoted(kFixtureDir + "/make_fixtures.sh") + " " + ShellQuoted(scratch.string())).status ==
                0 &&
            WriteFileBytes((scratch / "done").string(), "");
        if (!ok) return std::string();
        std::filesystem::rename(scratch, final, ec);
        if (ec) std::filesystem::remove_all(scratch, ec);  // another process was first
        return std::filesystem::exists(final / "done", ec) ? final.string() : std::string();
    }();
    return dir;
}

#define DV_REQUIRE_FIXTURES()                                                                      \
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg") && ProgramOnPath("python3"), "no ffmpeg or python3 on the PATH"); \
    ASSERT_FALSE(dvtest::MadeFixtures().empty()) << "the fixture script failed"

// An engine instance for a system at an accuracy, decoding into `format`.
struct Engine {
    DVCDecoGlobals g;
    Engine(OSType subtype, OSType format, SInt16 accuracy = 1023, bool singleField = false, bool vector = false,
           Fixed gamma = 0x10000, UInt8 extraFlags = kDVFastQS) {
        DVSetSystem(&g, subtype, static_cast<UInt8>((vector ? kDVVector : 0) | extraFlags));
        g.accuracy = accuracy;
        g.singleField = singleField;
        g.fxGammaExponent = gamma;
        DVBuildGammaTables(&g);
        DVChooseKernels(&g, format);
    }
    int Width() const { return DVPictureWidth(&g); }
    int Height() const { return DVPictureHeight(&g); }
    size_t FrameBytes() const { return static_cast<size_t>(g.FSCCount) * g.DseqCount * kDVSequenceBytes; }
    size_t RowBytes() const { return static_cast<size_t>(Width()) * g.bytesPerPixel; }
    // Every whole frame of a stream, each picture packed.
    std::vector<std::vector<UInt8>> DecodeAll(const std::vector<UInt8>& stream) const {
        std::vector<std::vector<UInt8>> out;
        for (size_t off = 0; off + FrameBytes() <= stream.size(); off += FrameBytes()) {
            std::vector<UInt8> pic(RowBytes() * Height(), 0xEE);
            DVDecodeFrame(&g, stream.data() + off, pic.data(), static_cast<ptrdiff_t>(RowBytes()));
            out.push_back(std::move(pic));
        }
        return out;
    }
};

struct Planes {
    int width = 0, height = 0, chromaWidth = 0, chromaHeight = 0;
    std::vector<UInt8> y, cb, cr;
};

inline Planes PlanesOf(int width, int height, DVSampling s) {
    Planes p;
    p.width = width;
    p.height = height;
    p.chromaWidth = s == DVSampling::k411 ? width / 4 : width / 2;
    p.chromaHeight = s == DVSampling::k420 ? height / 2 : height;
    p.y.resize(static_cast<size_t>(width) * height);
    p.cb.resize(static_cast<size_t>(p.chromaWidth) * p.chromaHeight);
    p.cr.resize(p.cb.size());
    return p;
}

// ffmpeg's planar frame `index` of a raw file.
inline Planes ReadPlanar(const std::vector<UInt8>& raw, int index, int width, int height, DVSampling s) {
    Planes p = PlanesOf(width, height, s);
    const size_t frame = p.y.size() + 2 * p.cb.size();
    const size_t off = frame * index;
    if (off + frame > raw.size()) return Planes{};
    std::memcpy(p.y.data(), raw.data() + off, p.y.size());
    std::memcpy(p.cb.data(), raw.data() + off + p.y.size(), p.cb.size());
    std::memcpy(p.cr.data(), raw.data() + off + p.y.size() + p.cb.size(), p.cr.size());
    return p;
}

// Our '2vuy' picture at the system's sampling. 4:1:1: the colour of every fourth pixel;
// 4:2:0: colour line k of a macroblock sits on frame lines 4 (k / 2) + (k % 2) and two below
// (the field-alternating colour lines of 4:2:0 DV), so row k is taken from the first of them.
inline Planes FromTwoVuy(const std::vector<UInt8>& pic, int width, int height, DVSampling s, bool quarter = false) {
    Planes p = PlanesOf(width, height, s);
    const size_t rb = static_cast<size_t>(width) * 2;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) p.y[static_cast<size_t>(y) * width + x] = pic[y * rb + 2 * x + 1];
    const int step = s == DVSampling::k411 ? 4 : 2;
    for (int r = 0; r < p.chromaHeight; ++r) {
        int line = r;
        if (s == DVSampling::k420) line = quarter ? 2 * r : 16 * (r / 8) + 4 * ((r % 8) / 2) + (r % 2);
        for (int c = 0; c < p.chromaWidth; ++c) {
            const size_t at = line * rb + static_cast<size_t>(c) * step * 2;
            p.cb[static_cast<size_t>(r) * p.chromaWidth + c] = pic[at];
            p.cr[static_cast<size_t>(r) * p.chromaWidth + c] = pic[at + 2];
        }
    }
    return p;
}

inline double PSNR(const std::vector<UInt8>& a, const std::vector<UInt8>& b) {
    if (a.size() != b.size() || a.empty()) return 0;
    double se = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double d = static_cast<double>(a[i]) - b[i];
        se += d * d;
    }
    if (se == 0) return 99;
    return 10 * std::log10(255.0 * 255.0 * a.size() / se);
}

inline int MaxDifference(const std::vector<UInt8>& a, const std::vector<UInt8>& b) {
    int m = a.size() == b.size() ? 0 : 256;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) m = std::max(m, std::abs(int(a[i]) - int(b[i])));
    return m;
}

}  // namespace dvtest
