// Golden checksums: the packets the plain kernels make from the fixtures, and the 16-bit
// samples the decoder makes from them, against tests/ref/purevoice/checksums.txt. Any
// change to what the coder computes shows here first; a deliberate one is recorded by
// running this test with VISTREL_UPDATE_REFS=1, which rewrites the file and the decoder
// fuzz target's seeds (fuzz/corpus/purevoice_decoder/: each case's first packets as
// received, after the target's switch byte).
//
// The vector kernels make the very same packets; their decoded speech is also held within
// 0.1 dB of the plain kernels' against the input.
#include <gtest/gtest.h>
#include <cstdio>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "audio/purevoice/core/codec.h"
#include "audio/purevoice/core/search_kernels.h"
#include "host/core/md5.h"
#include "tests/support/golden_frames.h"
#include "tests/support/purevoice_stream.h"
#include "tests/support/requirements.h"

namespace {

using namespace purevoice;

struct Case {
    const char* name;
    const char* fixture;
    int setting, min_mode, max_mode;
    int erase_every;  // every Nth packet's rate byte becomes an erasure before decoding (0: none)
    int postfilter;
};
constexpr Case kCases[] = {
    {"speech_level0", "speech.s16", 0, 1, 4, 0, 1},
    {"speech_level1", "speech.s16", 1, 1, 4, 0, 1},
    {"speech_level2", "speech.s16", 2, 1, 4, 0, 1},
    {"speech_level3", "speech.s16", 3, 1, 4, 0, 1},
    {"speech_level4", "speech.s16", 4, 1, 4, 0, 1},
    {"speech_full", "speech.s16", 0, 4, 4, 0, 1},
    {"speech_half", "speech.s16", 0, 3, 3, 0, 1},
    {"speech_quarter", "speech.s16", 0, 2, 2, 0, 1},
    {"speech_nopostfilter", "speech.s16", 0, 1, 4, 0, 0},
    {"speech_erasures", "speech.s16", 0, 1, 4, 5, 1},
    {"speech2_level3", "speech2.s16", 3, 1, 4, 0, 1},
    {"levels_level0", "levels.s16", 0, 1, 4, 0, 1},
    {"tone_full", "tone.s16", 0, 4, 4, 0, 1},
    {"noise_level0", "noise.s16", 0, 1, 4, 0, 1},
    {"silence_level0", "silence.s16", 0, 1, 4, 0, 1},
};

CODEC_CONTROL ControlFor(const Case& c) {
    CODEC_CONTROL control = DefaultControl();
    control.rate_reduction = c.setting;
    control.min_mode = c.min_mode;
    control.max_mode = c.max_mode;
    control.postfilter = c.postfilter;
    if (c.setting == 3) control.target_rate = 9.0f;
    if (c.setting == 4) control.target_rate = 7.2f;
    return control;
}

std::string Pcm16Md5(const std::vector<float>& x) {
    MD5 md5;
    for (int16_t s : pvtest::ToPcm(x)) {
        const uint8_t b[2] = {static_cast<uint8_t>(s & 0xFF), static_cast<uint8_t>((s >> 8) & 0xFF)};
        md5.Update(b, 2);
    }
    return md5.FinalHex();
}

struct Coded {
    std::vector<pvtest::Packet> packets;
    std::vector<pvtest::Packet> received;  // with the case's erasures
    std::vector<float> decoded;
};

Coded CodeCase(const Case& c, int vector_unit) {
    const CODEC_CONTROL control = ControlFor(c);
    Coded out;
    out.packets =
        pvtest::Encode(pvtest::ReadPcm16(pvtest::FixturePath(c.fixture)), control, vector_unit).packets;
    std::vector<pvtest::Packet>& received = out.received;
    received = out.packets;
    if (c.erase_every > 0) {
        for (size_t f = static_cast<size_t>(c.erase_every) - 1; f < received.size();
             f += static_cast<size_t>(c.erase_every))
            received[f] = {static_cast<uint8_t>(kModeErasure)};
    }
    out.decoded = pvtest::Decode(received, control);
    return out;
}

// The first 40 packets of each case as its decoder receives them, behind a switch byte
// of 3 (post-filter and pitch pre-filter on).
void WriteFuzzSeeds() {
    const std::string dir = GoldenRefRoot() + "/../../fuzz/corpus/purevoice_decoder/";
    for (const Case& c : kCases) {
        const Coded coded = CodeCase(c, 0);
        std::string seed(1, '\3');
        for (size_t f = 0; f < coded.received.size() && f < 40; ++f)
            seed.append(coded.received[f].begin(), coded.received[f].end());
        std::ofstream out(dir + c.name, std::ios::binary | std::ios::trunc);
        out << seed;
        ASSERT_TRUE(out.good()) << dir << c.name;
    }
}

std::string ChecksumPath() {
    return GoldenRefRoot() + "/purevoice/checksums.txt";
}

// name -> "PACKETS-MD5 PCM-MD5"
std::map<std::string, std::string> ReadChecksums() {
    std::map<std::string, std::string> sums;
    std::ifstream in(ChecksumPath());
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string name, packets, pcm;
        if (fields >> name >> packets >> pcm) sums[name] = packets + " " + pcm;
    }
    return sums;
}

TEST(PureVoiceGolden, PacketsAndSamplesMatchTheRecordedChecksums) {
    std::map<std::string, std::string> actual;
    for (const Case& c : kCases) {
        const Coded coded = CodeCase(c, 0);
        actual[c.name] = pvtest::PacketsMd5(coded.packets) + " " + Pcm16Md5(coded.decoded);
    }
    const char* update = std::getenv("VISTREL_UPDATE_REFS");
    if (update != nullptr && std::string(update) == "1") {
        std::ofstream out(ChecksumPath(), std::ios::trunc);
        out << "# The speech codec core's golden checksums (plain kernels): per case, the MD5 of the\n"
               "# packets back to back (rate byte first) and of the decoded 16-bit samples,\n"
               "# little-endian. Cases are listed in tests/audio/purevoice/core/golden_test.cpp;\n"
               "# rewrite with VISTREL_UPDATE_REFS=1 build/release/tests/test_audio_purevoice_core \\\n"
               "#     --gtest_filter='PureVoiceGolden.*'\n";
        for (const Case& c : kCases)
            out << c.name << " " << actual[c.name] << "\n";
        ASSERT_TRUE(out.good()) << ChecksumPath();
        WriteFuzzSeeds();
        std::printf("rewrote %s\n", ChecksumPath().c_str());
        return;
    }
    const std::map<std::string, std::string> expected = ReadChecksums();
    ASSERT_FALSE(expected.empty()) << "cannot read " << ChecksumPath();
    for (const Case& c : kCases) {
        const auto it = expected.find(c.name);
        ASSERT_NE(it, expected.end()) << c.name << " has no recorded checksums";
        EXPECT_EQ(actual[c.name], it->second)
            << c.name << ": packets and samples differ from the recorded ones";
    }
    EXPECT_EQ(expected.size(), std::size(kCases)) << "the file records cases the test no longer has";
}

// The decoded speech against the input (segmental SNR): the vector kernels' within 0.1 dB
// of the plain ones', and in fact from the same packets.
TEST(PureVoiceGolden, VectorKernelsMakeThePlainKernelsPackets) {
    REQUIRE_OR_SKIP(&SearchKernelsFor(true) != &SearchKernelsFor(false),
                    "no vector kernels on this processor (or plain kernels chosen by setting)");
    for (const Case& c : kCases) {
        const Coded plain = CodeCase(c, 0);
        const Coded vector = CodeCase(c, 1);
        const std::vector<float> input = [&] {
            std::vector<float> x;
            for (int16_t s : pvtest::ReadPcm16(pvtest::FixturePath(c.fixture)))
                x.push_back(pvtest::FromPcm(s));
            return x;
        }();
        auto aligned = [](const std::vector<float>& y) {
            return std::vector<float>(y.begin() + kLookahead, y.end());
        };
        const double a = pvtest::SegmentalSnr(input, aligned(plain.decoded));
        const double b = pvtest::SegmentalSnr(input, aligned(vector.decoded));
        EXPECT_NEAR(a, b, 0.1) << c.name;
        EXPECT_EQ(pvtest::PacketsMd5(plain.packets), pvtest::PacketsMd5(vector.packets)) << c.name;
    }
}

}  // namespace
