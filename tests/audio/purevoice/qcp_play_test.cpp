// QCP files played by the tool: imported by the QCP importer (copied into slots, or referenced
// in place), decoded by the PureVoice decompressor through the sound handler and played into
// a WAVE file, against the codec core's decode of the same packets and ffmpeg's.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/support/purevoice_stream.h"
#include "tests/support/qcp_files.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

// The samples of a 16-bit mono WAVE file the tool wrote (its 'data' chunk).
std::vector<int16_t> WavSamples(const std::string& path) {
    const std::vector<uint8_t> b = ReadBinaryFile(path);
    std::vector<int16_t> out;
    size_t at = 12;
    while (at + 8 <= b.size()) {
        const uint32_t size = b[at + 4] | (b[at + 5] << 8) | (b[at + 6] << 16) | (uint32_t(b[at + 7]) << 24);
        if (std::string(reinterpret_cast<const char*>(&b[at]), 4) == "data") {
            for (size_t i = at + 8; i + 1 < at + 8 + size && i + 1 < b.size(); i += 2)
                out.push_back(static_cast<int16_t>(b[i] | (b[i + 1] << 8)));
            break;
        }
        at += 8 + size + (size & 1);
    }
    return out;
}

// More packets than one copied media sample holds (256).
std::vector<pvtest::Packet> Twice(std::vector<pvtest::Packet> p) {
    const size_t n = p.size();
    for (size_t i = 0; i < n; ++i)
        p.push_back(p[i]);
    return p;
}

TEST(QcpPlay, ToolPlaysWhatTheCoreDecodes) {
    ASSERT_FALSE(VistrelToolPath().empty());
    ScopedTempDir dir;
    struct Case {
        const char* what;
        std::vector<pvtest::Packet> packets;
        QcpLayout layout;
        bool inPlace;
        int deviceBuffer = 0;  // frames; 0: the tool's own
    } cases[] = {
        {"variable, copied", Twice(SpeechPackets(150)), {}, false},
        {"variable, in place", SpeechPackets(150), {}, true},
        {"fixed RIFX, copied", SpeechPackets(100, 0, true), QcpLayout{.rifx = true, .vrat = false}, false},
        {"fixed, in place", SpeechPackets(100, 0, true), QcpLayout{.vrat = false}, true},
        // The stretched last unit starts and ends inside one device buffer: its faster rate
        // begins at its own frame, not at the buffer's first.
        {"variable, in place, 2048-frame buffers", SpeechPackets(150), {}, true, 2048},
        {"fixed, in place, 4096-frame buffers", SpeechPackets(100, 0, true), QcpLayout{.vrat = false}, true, 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string qcp = dir.Join("speech.qcp"), wav = dir.Join("out.wav");
        ASSERT_TRUE(WriteFileBytes(qcp, BuildQcp(c.packets, c.layout)));
        const std::string options = c.inPlace ? "--default QCPImportInPlace=YES " : "";
        const std::string buffer = c.deviceBuffer ? " --device-buffer " + std::to_string(c.deviceBuffer) : "";
        const ToolRun run =
            RunVistrel(options + "play " + ShellQuoted(qcp) + " --wav " + ShellQuoted(wav) + buffer, true);
        ASSERT_EQ(run.status, 0) << run.out;
        const std::vector<int16_t> got = WavSamples(wav);
        if (c.deviceBuffer) {
            // Byte for byte what the tool's own 512-frame buffers play.
            const std::string small = dir.Join("small.wav");
            ASSERT_EQ(
                RunVistrel(options + "play " + ShellQuoted(qcp) + " --wav " + ShellQuoted(small) + " --device-buffer 512")
                    .status,
                0);
            EXPECT_TRUE(got == WavSamples(small)) << "differs from the play in 512-frame buffers";
        }
        const std::vector<int16_t> want =
            pvtest::ToPcm(pvtest::Decode(c.packets, purevoice::DefaultControl()));
        size_t bytes = 0;
        for (const auto& p : c.packets)
            bytes += p.size();
        // In place the references declare whole packets of the average size, and the track's
        // last movie time unit is stretched to last as long as the samples they leave out: the
        // samples before that unit are the declared ones.
        size_t declared = want.size();
        const double unit = 8000.0 / 600;  // media frames in one movie time unit
        if (c.inPlace) {
            declared = bytes / ((bytes + c.packets.size() - 1) / c.packets.size()) * 160;
            if (declared < want.size()) declared -= (8000 + 599) / 600;
        }
        // The movie lasts as long as the packets do.
        EXPECT_EQ(got.size(), want.size());
        ASSERT_GE(got.size(), declared);
        size_t differ = 0;
        while (differ < declared && got[differ] == want[differ])
            ++differ;
        EXPECT_EQ(differ, declared) << "first sample that differs";
        // That unit plays its media frames slowed down to fill the rest of the movie: media
        // frame k of it sounds about k / rate frames on (the converter interpolates between).
        if (declared < got.size()) {
            const double rate = unit / static_cast<double>(got.size() - declared);
            for (int k = 1; k < 13; ++k) {
                const auto at = declared + static_cast<size_t>(std::lround(k / rate));
                ASSERT_LT(at, got.size());
                if (std::abs(got[at] - want[declared + k]) > 1000) {
                    ADD_FAILURE() << "media frame " << k << " of the last unit plays " << got[at] << ", not about "
                                  << want[declared + k];
                    break;
                }
            }
        }
    }
}

// ffmpeg's QCELP decoder reads the same files: the tool's output agrees with it as the
// core's own decode does (floors set 1 dB under, ceilings 0.5 dB over, the first measurement,
// shown after each row).
TEST(QcpPlay, FfmpegDecodesTheFilesAlike) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ASSERT_FALSE(VistrelToolPath().empty());
    ScopedTempDir dir;
    struct Case {
        const char* what;
        std::vector<pvtest::Packet> packets;
        bool inPlace;
        double snr, lsd;
    } cases[] = {
        {"variable, copied", SpeechPackets(240), false, 12.5, 2.75},  // 13.58 2.25
        {"variable, in place", SpeechPackets(240), true, 12.3, 3.2},  // 13.31 2.68 (the stretched last unit)
        {"low rate, copied", SpeechPackets(240, 4), false, 12.7, 2.6},  // 13.75 2.10
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string qcp = dir.Join("s.qcp"), wav = dir.Join("o.wav"), raw = dir.Join("f.s16");
        ASSERT_TRUE(WriteFileBytes(qcp, BuildQcp(c.packets)));
        const std::string options = c.inPlace ? "--default QCPImportInPlace=YES " : "";
        ASSERT_EQ(RunVistrel(options + "play " + ShellQuoted(qcp) + " --wav " + ShellQuoted(wav)).status, 0);
        ASSERT_EQ(
            RunCommand("ffmpeg -nostdin -v error -i " + ShellQuoted(qcp) + " -f s16le -y " + ShellQuoted(raw))
                .status,
            0);
        const std::vector<int16_t> ours = WavSamples(wav), theirs = pvtest::ReadPcm16(raw);
        const std::vector<float> a(theirs.begin(), theirs.end()), b(ours.begin(), ours.end());
        const double snr = pvtest::SegmentalSnr(a, b), lsd = pvtest::LogSpectralDistance(a, b);
        EXPECT_GE(snr, c.snr);
        EXPECT_LE(lsd, c.lsd);
    }
}

}  // namespace
