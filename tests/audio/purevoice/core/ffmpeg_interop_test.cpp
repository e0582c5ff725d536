// Our encoder's packets against an independent decoder: ffmpeg's QCELP decoder reads them
// from a QCP file, must take every frame as valid (no reserved-bit, invalid-frame or
// erasure warnings), and its speech must agree with our decoder's.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "audio/purevoice/core/codec.h"
#include "tests/support/purevoice_stream.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

using namespace purevoice;

struct Ffmpeg {
    std::vector<int16_t> pcm;
    std::vector<std::string> warnings;  // what it printed, its QCP reader's notes left out
};

// Decodes the packets' QCP file with ffmpeg into 16-bit samples.
Ffmpeg DecodeWithFfmpeg(const std::vector<pvtest::Packet>& packets) {
    ScopedTempDir dir;
    const std::string qcp = dir.Join("in.qcp");
    const std::string raw = dir.Join("out.s16");
    const std::string log = dir.Join("log.txt");
    Ffmpeg result;
    if (!WriteFileBytes(qcp, pvtest::QcpFile(packets))) return result;
    RunCommand("ffmpeg -nostdin -hide_banner -loglevel repeat+warning -i " + ShellQuoted(qcp) +
               " -f s16le -y " + ShellQuoted(raw) + " 2> " + ShellQuoted(log));
    const std::string bytes = ReadFileBytes(raw);
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        result.pcm.push_back(
            static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8)));
    }
    std::istringstream lines(ReadFileBytes(log));
    for (std::string line; std::getline(lines, line);) {
        // The QCP reader notes that our packets carry their rate byte, and estimates the
        // duration from the bit rate: neither is about the frames.
        if (line.find("itrate byte") != std::string::npos) continue;
        if (line.find("Estimating duration") != std::string::npos) continue;
        result.warnings.push_back(line);
    }
    return result;
}

std::vector<float> AsFloats(const std::vector<int16_t>& pcm) {
    return std::vector<float>(pcm.begin(), pcm.end());
}

CODEC_CONTROL Control(int setting, int min_mode, int max_mode) {
    CODEC_CONTROL c = DefaultControl();
    c.rate_reduction = setting;
    c.min_mode = min_mode;
    c.max_mode = max_mode;
    if (setting == 3) c.target_rate = 9.0f;
    if (setting == 4) c.target_rate = 7.2f;
    return c;
}

// Each row: fixture, rate setting and mode limits, then floors (ceiling for the distance)
// set 1 dB under (0.5 dB over) the first measurement, shown after the row: segmental SNR
// of ffmpeg's output against ours over active frames, and the mean per-frame
// log-spectral distance. Eighth-rate frames are shaped noise, which two decoders need
// not draw alike (the tone and noise rows at setting 0 are nearly all eighth rate).
TEST(PureVoiceFfmpegInterop, FfmpegDecodesOurPacketsLikeOurDecoder) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    struct Case {
        const char* fixture;
        int setting, min_mode, max_mode;
        double snr, lsd;
    } cases[] = {
        {"speech.s16", 0, 1, 4, 13.3, 2.4},   // 14.29 1.87
        {"speech.s16", 3, 1, 4, 13.5, 2.2},   // 14.46 1.71
        {"speech.s16", 4, 1, 4, 13.4, 2.2},   // 14.44 1.69
        {"speech.s16", 0, 4, 4, 12.5, 2.6},   // 13.50 2.10
        {"speech.s16", 0, 3, 3, 13.1, 2.4},   // 14.07 1.89
        {"speech2.s16", 0, 1, 4, 11.3, 2.5},  // 12.34 1.97
        {"levels.s16", 0, 1, 4, 11.4, 3.0},   // 12.41 2.54
        {"tone.s16", 0, 1, 4, 1.0, 15.7},     // 1.97 15.22
        {"tone.s16", 0, 4, 4, 8.4, 2.8},      // 9.44 2.31
        {"tone.s16", 0, 3, 3, 12.5, 2.0},     // 13.49 1.51
        {"noise.s16", 0, 4, 4, 19.4, 1.4},    // 20.35 0.87
        {"noise.s16", 0, 1, 4, 5.5, 9.2},     // 6.50 8.73
        {"silence.s16", 0, 1, 4, -1.0, 0.5},  // 0.00 0.00
    };
    for (const Case& c : cases) {
        const std::string what = std::string(c.fixture) + " setting " + std::to_string(c.setting) +
                                 " modes " + std::to_string(c.min_mode) + ".." + std::to_string(c.max_mode);
        const CODEC_CONTROL control = Control(c.setting, c.min_mode, c.max_mode);
        const std::vector<int16_t> pcm = pvtest::ReadPcm16(pvtest::FixturePath(c.fixture));
        const pvtest::EncodeResult coded = pvtest::Encode(pcm, control);
        int counts[kModeCount] = {};
        for (int m : coded.modes)
            ++counts[m];
        const Ffmpeg theirs = DecodeWithFfmpeg(coded.packets);
        ASSERT_EQ(theirs.pcm.size(), coded.packets.size() * kFrameSize) << what;
        for (const std::string& w : theirs.warnings)
            ADD_FAILURE() << what << ": ffmpeg: " << w;
        const std::vector<float> ours = AsFloats(pvtest::ToPcm(pvtest::Decode(coded.packets, control)));
        const std::vector<float> other = AsFloats(theirs.pcm);
        // Sample scale: 16-bit, so the energy floor is the core scale's times 16.
        const double snr = pvtest::SegmentalSnr(ours, other, 1600.0);
        const double lsd = pvtest::LogSpectralDistance(ours, other, 1600.0);
        std::printf("%s: modes %d/%d/%d/%d, snr %.2f dB, lsd %.2f dB\n", what.c_str(), counts[1], counts[2],
                    counts[3], counts[4], snr, lsd);
        EXPECT_GE(snr, c.snr) << what;
        EXPECT_LE(lsd, c.lsd) << what;
        // Digital silence stays near silent in both.
        if (std::string(c.fixture) == "silence.s16") {
            for (size_t i = 0; i < other.size(); ++i)
                ASSERT_LT(std::fabs(other[i]), 64.0f) << what << " sample " << i;
        }
    }
}

// The check above sees ffmpeg's complaints: a reserved bit set in one full-rate packet, or
// an eighth-rate packet starting with sixteen one bits, is reported.
TEST(PureVoiceFfmpegInterop, FfmpegReportsAReservedBitOrSixteenOnes) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    const CODEC_CONTROL control = Control(0, 1, 4);
    const pvtest::EncodeResult coded =
        pvtest::Encode(pvtest::ReadPcm16(pvtest::FixturePath("speech.s16")), control);
    struct Case {
        const char* what;
        int mode, byte;
        uint8_t value, mask;
    } cases[] = {
        {"full rate, data bit 256", kModeFull, 1 + 256 / 8, 0x80, 0x80},
        {"eighth rate, sixteen ones", kModeEighth, 1, 0xFF, 0xFF},
    };
    for (const Case& c : cases) {
        std::vector<pvtest::Packet> packets = coded.packets;
        size_t f = 0;
        while (f < packets.size() && packets[f][0] != c.mode)
            ++f;
        ASSERT_LT(f, packets.size()) << c.what;
        packets[f][c.byte] = static_cast<uint8_t>((packets[f][c.byte] & ~c.mask) | c.value);
        if (c.mode == kModeEighth) packets[f][2] = 0xFF;
        const Ffmpeg theirs = DecodeWithFfmpeg(packets);
        EXPECT_FALSE(theirs.warnings.empty()) << c.what;
        for (const std::string& w : theirs.warnings)
            std::printf("%s: %s\n", c.what, w.c_str());
    }
}

}  // namespace
