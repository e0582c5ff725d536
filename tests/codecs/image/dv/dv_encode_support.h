// What the DV encoder's tests share: the sources made by
// tests/data/codecs/dv/make_encode_sources.sh (once per version of the script, into a
// temporary folder), an encoder instance over the engine alone, frames coded into a copy of
// an ffmpeg-made frame of the same system (its header, subcode, VAUX and audio blocks kept),
// and ffmpeg's decode of a frame.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "codecs/image/dv/dv_encode.h"
#include "tests/codecs/image/dv/dv_test_support.h"

namespace dvenc {

inline const std::string& MadeSources() {
    static const std::string dir = [] {
        uint64_t hash = 1469598103934665603ull;
        for (unsigned char ch : ReadFileBytes(dvtest::kFixtureDir + "/make_encode_sources.sh"))
            hash = (hash ^ ch) * 1099511628211ull;
        char name[64];
        std::snprintf(name, sizeof name, "vistrel-dvenc-%016llx", static_cast<unsigned long long>(hash));
        const std::filesystem::path final = std::filesystem::temp_directory_path() / name;
        std::error_code ec;
        if (std::filesystem::exists(final / "done", ec)) return final.string();
        const std::filesystem::path scratch = final.string() + "-" + std::to_string(static_cast<long>(getpid()));
        const bool ok = RunCommand(ShellQuoted(dvtest::kFixtureDir + "/make_encode_sources.sh") + " " +
                                   ShellQuoted(scratch.string()))
                                .status == 0 &&
                        WriteFileBytes((scratch / "done").string(), "");
        if (!ok) return std::string();
        std::filesystem::rename(scratch, final, ec);
        if (ec) std::filesystem::remove_all(scratch, ec);
        return std::filesystem::exists(final / "done", ec) ? final.string() : std::string();
    }();
    return dir;
}

#define DV_REQUIRE_SOURCES()                                                   \
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");         \
    ASSERT_FALSE(dvenc::MadeSources().empty()) << "the source script failed"

// An encoder instance of a system.
struct Encoder {
    DVCCompGlobals g;
    explicit Encoder(OSType subtype, bool vector = false, Fixed gamma = kDVStandardGamma, UInt8 sizeMode = 0) {
        DVSetEncodeSystem(&g, subtype, vector ? kDVVector : 0);
        g.fxSrcGamma = gamma;
        g.pixIOInfo = sizeMode;
    }
    size_t FrameBytes() const { return static_cast<size_t>(g.FSCCount) * g.DseqCount * kDVSequenceBytes; }
    // Codes the video of a frame into a copy of `carrier` whose video DIF blocks were all
    // overwritten with 0xFF first.
    std::vector<UInt8> Code(const std::vector<UInt8>& carrier, const UInt8* source, ptrdiff_t rowBytes,
                            OSType format, SInt32 quality) {
        std::vector<UInt8> frame(carrier.begin(), carrier.begin() + static_cast<ptrdiff_t>(FrameBytes()));
        for (int c = 0; c < g.FSCCount; ++c)
            for (int s = 0; s < g.DseqCount; ++s)
                for (int j = 0; j < kDVVideoBlocksPerSequence; ++j)
                    std::memset(frame.data() + DVSequenceOffset(c, s, g.DseqCount) + DVVideoBlockOffset(j), 0xFF, 80);
        DVEncodeFrameVideo(&g, frame.data(), source, rowBytes, format, quality);
        return frame;
    }
};

// The committed one-frame ffmpeg stream of a system (flat_SYSTEM.dv).
inline std::vector<UInt8> Carrier(const dvtest::SystemCase& s) {
    return dvtest::ReadBytes(dvtest::kFixtureDir + "/flat_" + s.name + ".dv");
}

inline const char* PlanarFormat(DVSampling s) {
    return s == DVSampling::k411 ? "yuv411p" : s == DVSampling::k420 ? "yuv420p" : "yuv422p";
}

struct FfmpegDecode {
    int status = -1;
    std::string messages;  // what ffmpeg said on standard error
    std::vector<dvtest::Planes> frames;
};

// ffmpeg's decode of DV frames (one stream, frames one after another), in the system's own
// sampling; it logs errors only.
inline FfmpegDecode DecodeWithFfmpeg(const std::vector<std::vector<UInt8>>& frames, const dvtest::SystemCase& s) {
    const ScopedTempDir tmp;
    const std::string in = tmp.Join("in.dv"), out = tmp.Join("out.yuv"), err = tmp.Join("err.txt");
    FfmpegDecode d;
    std::string stream;
    for (const auto& f : frames) stream.append(f.begin(), f.end());
    if (!WriteFileBytes(in, stream)) return d;
    d.status = RunCommand("ffmpeg -v error -nostdin -threads 1 -f dv -i " + ShellQuoted(in) +
                          " -f rawvideo -pix_fmt " + PlanarFormat(s.sampling) + " -y " + ShellQuoted(out) + " 2>" +
                          ShellQuoted(err))
                   .status;
    d.messages = ReadFileBytes(err);
    const std::vector<UInt8> raw = dvtest::ReadBytes(out);
    for (size_t i = 0; i < frames.size(); ++i) {
        dvtest::Planes p = dvtest::ReadPlanar(raw, static_cast<int>(i), 720, s.height, s.sampling);
        if (p.y.empty()) break;
        d.frames.push_back(std::move(p));
    }
    return d;
}

// Our decoder's picture of a frame, in the system's own sampling.
inline dvtest::Planes DecodeWithOurs(const std::vector<UInt8>& frame, const dvtest::SystemCase& s) {
    auto e = std::make_unique<dvtest::Engine>(s.subtype, FourCC("2vuy"));
    const auto pictures = e->DecodeAll(frame);
    if (pictures.empty()) return {};
    return dvtest::FromTwoVuy(pictures[0], 720, s.height, s.sampling);
}

}  // namespace dvenc
