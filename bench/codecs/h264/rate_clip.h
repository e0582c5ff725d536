// The clip the rate-control benchmarks code: ffmpeg's testsrc2 with temporal noise as planar
// 4:2:0 (made once per process), its pictures as '2vuy' for the encoder interface, the mean
// PSNR-Y of a decoding against it, and ffmpeg's decoding of an Annex B stream.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "codecs/h264/encoder/interface.h"

namespace h264_bench {

struct ClipSize {
    int width, height;
};

// The size VISTREL_BENCH_SIZE (WxH) names, else the benchmark's own.
inline ClipSize ClipSizeFromEnv(ClipSize fallback) {
    ClipSize s = fallback;
    if (const char* v = std::getenv("VISTREL_BENCH_SIZE")) std::sscanf(v, "%dx%d", &s.width, &s.height);
    return s;
}

inline std::vector<uint8_t> ReadWhole(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        std::fseek(f, 0, SEEK_END);
        const long n = std::ftell(f);
        std::fseek(f, 0, SEEK_SET);
        if (n > 0) {
            bytes.resize(static_cast<size_t>(n));
            if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) bytes.clear();
        }
        std::fclose(f);
    }
    std::remove(path.c_str());
    return bytes;
}

// `pictures` pictures of the noisy clip at 25 a second; empty when ffmpeg failed.
inline std::vector<uint8_t> NoisyTestsrc2(const ClipSize& s, int pictures, const char* tag) {
    const std::string path = BenchScratchPath(tag, "source.yuv");
    RunForOutput("ffmpeg -hide_banner -nostdin -v error -f lavfi -i testsrc2=size=" + std::to_string(s.width) + "x" +
                 std::to_string(s.height) + ":rate=25 -vf noise=alls=6:allf=t -frames:v " + std::to_string(pictures) +
                 " -pix_fmt yuv420p -f rawvideo -y " + path);
    std::vector<uint8_t> yuv = ReadWhole(path);
    if (yuv.size() != static_cast<size_t>(s.width) * s.height * 3 / 2 * pictures) yuv.clear();
    return yuv;
}

// Picture n as '2vuy' (each row's chroma from its row pair's 4:2:0 sample).
inline std::vector<uint8_t> Picture2vuy(const ClipSize& s, const std::vector<uint8_t>& yuv, int n) {
    const size_t frame = static_cast<size_t>(s.width) * s.height * 3 / 2;
    const uint8_t* y = yuv.data() + n * frame;
    const uint8_t* cb = y + static_cast<size_t>(s.width) * s.height;
    const uint8_t* cr = cb + static_cast<size_t>(s.width / 2) * (s.height / 2);
    std::vector<uint8_t> px(static_cast<size_t>(s.width) * 2 * s.height);
    for (int r = 0; r < s.height; ++r)
        for (int x = 0; x < s.width; x += 2) {
            uint8_t* at = &px[(static_cast<size_t>(r) * s.width + x) * 2];
            const size_t c = static_cast<size_t>(r / 2) * (s.width / 2) + x / 2;
            at[0] = cb[c];
            at[1] = y[static_cast<size_t>(r) * s.width + x];
            at[2] = cr[c];
            at[3] = y[static_cast<size_t>(r) * s.width + x + 1];
        }
    return px;
}

// A '2vuy' picture of the clip's size as the encoder interface takes it: one 25th of a second,
// display index `index`.
inline h264::JVTLibCompPixelData PixelData2vuy(const ClipSize& s, uint8_t* px, int index) {
    h264::JVTLibCompPixelData d{};
    d.baseAddress = px;
    d.rowBytes = 2 * s.width;
    d.pixelFormat = h264::kPixelFormat2vuy;
    d.width = s.width;
    d.height = s.height;
    d.duration = 1;
    d.timeScale = 25;
    d.displayIndex = static_cast<uint32_t>(index);
    return d;
}

// The mean over the pictures of each picture's PSNR-Y; 0 when the decoding is short.
inline double MeanPsnrY(const std::vector<uint8_t>& decoded, const std::vector<uint8_t>& source, const ClipSize& s,
                        int pictures) {
    const size_t luma = static_cast<size_t>(s.width) * s.height, picture = luma * 3 / 2;
    if (decoded.size() < picture * pictures) return 0;
    double sum = 0;
    for (int n = 0; n < pictures; ++n) {
        double se = 0;
        for (size_t i = 0; i < luma; ++i) {
            const double d = double(decoded[n * picture + i]) - double(source[n * picture + i]);
            se += d * d;
        }
        sum += se == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 * luma / se);
    }
    return sum / pictures;
}

// ffmpeg's planar 4:2:0 decoding of an Annex B stream.
inline std::vector<uint8_t> DecodeAnnexB(const std::string& coded, const char* tag) {
    const std::string decoded = BenchScratchPath(tag, "decoded.yuv");
    RunForOutput("ffmpeg -hide_banner -nostdin -v error -i " + coded + " -f rawvideo -pix_fmt yuv420p -y " + decoded);
    return ReadWhole(decoded);
}

}  // namespace h264_bench
