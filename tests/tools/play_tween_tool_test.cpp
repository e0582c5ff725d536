// `vistrel play` run as a program over movies whose tween track feeds another track: a tween
// ramping a sound track's volume from 0 to 1.0 over two seconds plays as ffmpeg's triangular fade-in
// of the same sound does, window by window.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/interfaces/generic_types.h"
#include "host/tween/tween.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"
#include "tests/support/tween_movies.h"

namespace {

using vistrel::test::TweenMovie;
using vistrel::test::TweenSample;

// The data chunk of a 16-bit WAVE file as samples.
std::vector<SInt16> WavSamples(const std::vector<uint8_t>& b) {
    std::vector<SInt16> s;
    size_t at = 12;
    while (at + 8 <= b.size()) {
        const size_t size = LoadLE32(&b[at + 4]);
        if (LoadBE32(&b[at]) == FourCC("data")) {
            for (size_t i = 0; i + 1 < size && at + 8 + i + 1 < b.size(); i += 2)
                s.push_back(static_cast<SInt16>(LoadLE16(&b[at + 8 + i])));
            break;
        }
        at += 8 + size + (size & 1);
    }
    return s;
}

std::vector<SInt16> BigEndianSamples(const std::string& bytes) {
    std::vector<SInt16> s(bytes.size() / 2);
    for (size_t i = 0; i < s.size(); ++i) s[i] = LoadBES16(reinterpret_cast<const uint8_t*>(&bytes[2 * i]));
    return s;
}

// Level of a window in dB of full scale.
double Level(const std::vector<SInt16>& s, size_t from, size_t n) {
    double sum = 0;
    for (size_t i = from; i < from + n; ++i) sum += static_cast<double>(s[i]) * s[i];
    const double rms = std::sqrt(sum / static_cast<double>(n)) / 32768.0;
    return rms > 0 ? 20 * std::log10(rms) : -200;
}

TEST(PlayTweenTool, AVolumeTweenFadesInAsFfmpegsTriangularFade) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ScopedTempDir dir;
    constexpr UInt32 kRate = 22050;
    const std::string tone = "aevalsrc=0.8*sin(2*PI*440*t):s=22050:d=3";
    const ToolRun plain = RunCommand("ffmpeg -v error -nostdin -f lavfi -i '" + tone + "' -f s16be -");
    ASSERT_EQ(plain.status, 0);
    const ToolRun faded =
        RunCommand("ffmpeg -v error -nostdin -f lavfi -i '" + tone + "' -af afade=t=in:d=2:curve=tri -f s16be -");
    ASSERT_EQ(faded.status, 0);
    ASSERT_EQ(plain.out.size(), 2u * 3 * kRate);

    // The tween track: one sample of 3 s whose tween goes from 0 to 1.0 (8.8) over its first 2 s.
    const std::string path = dir.Join("fade.mov");
    {
        TweenMovie m(path, 600, 600);
        TweenSample s;
        s.Add(1, kTweenTypeInt16, vistrel::test::Stored16(0, 0x100), 1200);
        ASSERT_TRUE(m.AddTweenTrack({{s.Bytes(), 1800}}));
        const std::vector<UInt8> pcm(plain.out.begin(), plain.out.end());
        ASSERT_NE(m.AddSoundTrack(pcm, kRate, {{1, kTrackModifierTypeVolume, false, 0}}), nullptr);
        ASSERT_TRUE(m.Save());
    }
    const std::string out = dir.Join("out.wav");
    const ToolRun played = RunVistrel("play " + ShellQuoted(path) + " --wav " + ShellQuoted(out), true);
    ASSERT_EQ(played.status, 0) << played.out;
    const std::vector<SInt16> got = WavSamples(ReadBinaryFile(out));
    const std::vector<SInt16> want = BigEndianSamples(faded.out);
    ASSERT_EQ(got.size(), want.size());

    // Every 10 ms window above -40 dB within 0.5 dB of ffmpeg's.
    const size_t window = kRate / 100;
    size_t compared = 0, off = 0;
    std::string first;
    for (size_t at = 0; at + window <= want.size(); at += window) {
        const double w = Level(want, at, window);
        if (w < -40) continue;
        ++compared;
        const double g = Level(got, at, window);
        if (std::fabs(g - w) > 0.5 && off++ == 0)
            first = "at " + std::to_string(at) + ": " + std::to_string(g) + " dB, ffmpeg " + std::to_string(w);
    }
    EXPECT_GT(compared, 250u);
    EXPECT_EQ(off, 0u) << first;
}

}  // namespace
