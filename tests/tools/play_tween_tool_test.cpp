// `vistrel play` run as a program over movies whose tween track feeds another track: a tween
// ramping a sound track's volume from 0 to 1.0 over two seconds plays as ffmpeg's triangular fade-in
// of the same sound does, window by window; a multi-matrix tween of two moves on a video track's
// matrix input draws ffmpeg's frames of the same video moved by the tween's offsets, frame by frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/atoms/atom_container.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/md5.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movies.h"
#include "host/interfaces/generic_types.h"
#include "host/interfaces/tween_types.h"
#include "host/tween/tween.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"
#include "tests/support/wav_bytes.h"
#include "tests/support/tween_movies.h"

namespace {

using vistrel::test::TweenMovie;
using vistrel::test::TweenSample;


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

namespace {

// A polygon tween's data: the source quadrilateral, then the start one (the source) and the end one
// (the source moved by dx, dy), each a count word and four points.
std::vector<UInt8> PolygonMove(SInt32 width, SInt32 height, SInt32 dx, SInt32 dy) {
    std::vector<UInt8> d(108, 0);
    const SInt32 xs[4] = {0, width, width, 0}, ys[4] = {0, 0, height, height};
    for (int q = 0; q < 3; ++q)
        for (int p = 0; p < 4; ++p) {
            const SInt32 x = xs[p] + (q == 2 ? dx : 0), y = ys[p] + (q == 2 ? dy : 0);
            StoreBE32(d.data() + 36 * q + 4 + 8 * p, static_cast<UInt32>(x << 16));
            StoreBE32(d.data() + 36 * q + 8 + 8 * p, static_cast<UInt32>(y << 16));
        }
    return d;
}

// A sample whose tween 1 is a multi-matrix tween of two polygon moves, across and down.
std::vector<UInt8> MultiMatrixMove(SInt32 width, SInt32 height, SInt32 dx, SInt32 dy, SInt32 duration) {
    VYAtomContainer c = nullptr;
    VYNewAtomContainer(&c);
    VYAtom tween = 0, data = 0;
    UInt8 word[4];
    VYInsertChild(c, kParentAtomIsContainer, FourCC("twen"), 1, 0, 0, nullptr, &tween);
    StoreBE32(word, kMultiMatrixTweenType);
    VYInsertChild(c, tween, FourCC("twnt"), 1, 0, 4, word, nullptr);
    StoreBE32(word, static_cast<UInt32>(duration));
    VYInsertChild(c, tween, FourCC("twdu"), 1, 0, 4, word, nullptr);
    VYInsertChild(c, tween, FourCC("data"), 1, 0, 0, nullptr, &data);
    const SInt32 moves[2][2] = {{dx, 0}, {0, dy}};
    for (int i = 0; i < 2; ++i) {
        VYAtom sub = 0;
        VYInsertChild(c, data, FourCC("twen"), i + 1, 0, 0, nullptr, &sub);
        StoreBE32(word, kPolygonTweenType);
        VYInsertChild(c, sub, FourCC("twnt"), 1, 0, 4, word, nullptr);
        std::vector<UInt8> quads = PolygonMove(width, height, moves[i][0], moves[i][1]);
        VYInsertChild(c, sub, FourCC("data"), 1, 0, 108, quads.data(), nullptr);
    }
    const auto* p = reinterpret_cast<const UInt8*>(*c);
    std::vector<UInt8> bytes(p, p + GetHandleSize(c));
    VYDisposeAtomContainer(c);
    return bytes;
}

struct DrawnFrame {
    long time;  // in the movie's scale (the #tb line's 1/600)
    std::string md5;
};

std::vector<DrawnFrame> DrawnFrames(const std::string& out) {
    std::vector<DrawnFrame> frames;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        long stream = 0, pts = 0, dts = 0, dur = 0, size = 0;
        char md5[40] = {};
        if (std::sscanf(line.c_str(), "%ld, %ld, %ld, %ld, %ld, %39s", &stream, &pts, &dts, &dur, &size, md5) == 6)
            frames.push_back({pts, md5});
    }
    return frames;
}

TEST(PlayTweenTool, AMultiMatrixTweenMovesAVideoTrackByItsOffsets) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    ScopedTempDir dir;
    const std::string source = std::string(VISTREL_TEST_DATA "/video/raw10.mov");  // 64 x 48, 10 fps, 10 frames
    constexpr int kWidth = 64, kHeight = 48, kFrames = 10;
    const ToolRun decoded = RunCommand("ffmpeg -v error -nostdin -i " + ShellQuoted(source) +
                                       " -f rawvideo -pix_fmt argb -");
    ASSERT_EQ(decoded.status, 0);
    const size_t frameBytes = size_t{kWidth} * kHeight * 4;
    ASSERT_EQ(decoded.out.size(), frameBytes * kFrames);

    // The frames and their description, read from the file, into a movie of scale 600 (60 a frame)
    // whose tween moves the video 2 pixels across and 1 down a frame for 8 frames (480 units).
    const std::string path = dir.Join("move.mov");
    {
        Movie in = nullptr;
        ASSERT_EQ(VYNewMovieFromPath(&in, source.c_str(), 0), kErrNone);
        Media media = GetTrackMedia(GetMovieIndTrackType(in, 1, FourCC("vide")));
        Handle desc = NewHandle(0);
        GetMediaSampleDescription(media, 1, desc);
        std::vector<std::vector<UInt8>> frames;
        TimeValue t = 0;
        for (int k = 0; k < kFrames; ++k) {
            Handle h = NewHandle(0);
            SInt32 size = 0;
            TimeValue at = 0, duration = 0;
            ASSERT_EQ(GetMediaSample(media, h, 0, &size, t, &at, &duration, nullptr, nullptr, 1, nullptr, nullptr),
                      kErrNone);
            frames.emplace_back(reinterpret_cast<UInt8*>(*h), reinterpret_cast<UInt8*>(*h) + size);
            DisposeHandle(h);
            t = at + duration;
        }
        TweenMovie m(path, 600, 600);
        ASSERT_TRUE(m.AddTweenTrack({{MultiMatrixMove(kWidth, kHeight, 16, 8, 480), 600}}));
        ASSERT_NE(m.AddVideoTrack(frames, desc, 60, kWidth << 16, kHeight << 16,
                                  {{1, kTrackModifierTypeMatrix, false, 0}}),
                  nullptr);
        ASSERT_TRUE(m.Save());
        DisposeHandle(desc);
        DisposeMovie(in);
    }
    const ToolRun played = RunVistrel("play " + ShellQuoted(path) + " --framemd5");
    ASSERT_EQ(played.status, 0) << played.out;
    const std::vector<DrawnFrame> got = DrawnFrames(played.out);
    ASSERT_GE(got.size(), size_t{kFrames});

    // What the world holds after each drawing at time t: ffmpeg's frame of that time moved by the
    // tween's offsets then (16 and 8 pixels over 480 units, to the nearest pixel), over what was
    // there before.
    std::vector<UInt8> world(frameBytes, 0);
    std::set<long> shown;
    for (const DrawnFrame& f : got) {
        SCOPED_TRACE("time " + std::to_string(f.time));
        const long k = std::min<long>(kFrames - 1, f.time / 60), t = std::min<long>(f.time, 480);
        shown.insert(k);
        const long dx = (2 * 16 * t + 480) / 960, dy = (2 * 8 * t + 480) / 960;
        const auto* frame = reinterpret_cast<const UInt8*>(decoded.out.data()) + frameBytes * size_t(k);
        for (long y = dy; y < kHeight; ++y)
            std::memcpy(&world[(size_t(y) * kWidth + size_t(dx)) * 4], frame + size_t(y - dy) * kWidth * 4,
                        size_t(kWidth - dx) * 4);
        EXPECT_EQ(f.md5, MD5::Hex(world.data(), world.size()));
    }
    EXPECT_EQ(shown.size(), size_t{kFrames});
    EXPECT_GE(got.back().time, 480);  // drawn at the end of the move too
}

}  // namespace
