// Sprite tracks fed by other tracks, played by `vistrel play` as a program: a spin tween turning a sprite
// (an image of four coloured quadrants about its centre, at the track's corner), read back from the PNG
// files the tool writes through ffmpeg; and a video track feeding a sprite's image, whose area in each
// frame drawn equals, byte for byte, the frames `vistrel decode` draws of the same video.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/atoms/atom_container.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/icm/image_description.h"
#include "host/interfaces/generic_types.h"
#include "host/interfaces/tween_types.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_storage.h"
#include "host/movies/movies.h"
#include "host/movies/track_display.h"
#include "host/movies/movie_playback.h"
#include "media/sprite/sprite_media.h"
#include "host/interfaces/spritemedia_glue.h"
#include "host/interfaces/generic_glue.h"
#include "smil/sprites/sprite_builders.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"
#include "tests/support/tween_movies.h"

namespace {

using vistrel::test::TweenMovie;
using vistrel::test::TweenSample;

constexpr int kSide = 32;  // the image
constexpr int kTrack = 64;

struct Colour {
    UInt8 r, g, b;
    bool operator==(const Colour&) const = default;
};
// The image's quadrants: top-left, top-right, bottom-left, bottom-right.
constexpr Colour kQuadrants[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};


std::string QuadrantName(const Colour& c) {
    const char* names[4] = {"red", "green", "blue", "white"};
    for (int q = 0; q < 4; ++q)
        if (c == kQuadrants[q]) return names[q];
    return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
}

// The frames a tool wrote as DIR/frame_NNNN.png, in order, each as ffmpeg reads it (RGB rows), cut
// to a rectangle: one ffmpeg run for the whole folder.
std::vector<std::string> PngFrames(const std::string& folder, int x, int y, int width, int height) {
    const ToolRun r = RunCommand("ffmpeg -v error -nostdin -i " + ShellQuoted(folder + "/frame_%04d.png") +
                                 " -vf crop=" + std::to_string(width) + ":" + std::to_string(height) + ":" +
                                 std::to_string(x) + ":" + std::to_string(y) + " -f rawvideo -pix_fmt rgb24 -");
    std::vector<std::string> frames;
    const size_t n = size_t(width) * size_t(height) * 3;
    for (size_t at = 0; r.status == 0 && at + n <= r.out.size(); at += n) frames.push_back(r.out.substr(at, n));
    return frames;
}

TEST(SpritePlay, ASpinTweenTurnsASpriteAboutItsRegistrationPoint) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    ScopedTempDir dir;
    const std::string path = dir.Join("spin.mov");
    {
        // One turn a second, as four samples of a quarter turn each (from 0, 1/4, 1/2 and 3/4): the
        // tool plays to the start of the last sample of its tracks.
        TweenMovie m(path, 600, 600);
        std::vector<std::pair<std::vector<UInt8>, TimeValue>> quarters;
        for (int q = 0; q < 4; ++q) {
            TweenSample s;
            UInt8 spin[8];
            StoreBE32(spin, static_cast<UInt32>(q * 0x4000));
            StoreBE32(spin + 4, 0x4000);
            s.Add(1, kSpinTweenType, std::vector<UInt8>(spin, spin + 8), 150);
            quarters.push_back({s.Bytes(), 150});
        }
        ASSERT_TRUE(m.AddTweenTrack(quarters));

        // The sprite track: sprite 1 shows the image registered at its centre, so the spin turns it
        // about the track's corner and only the quadrant turned onto the track shows.
        Handle ref = nullptr;
        ASSERT_EQ(VYNewFileURLDataRef(path.c_str(), &ref), kErrNone);
        Track t = NewMovieTrack(m.movie, Long2Fix(kTrack), Long2Fix(kTrack), 0);
        Media media = NewTrackMedia(t, kSpriteMediaSubType, 600, ref, FourCC("url "));
        ASSERT_NE(media, nullptr);
        ASSERT_EQ(BeginMediaEdits(media), kErrNone);
        ImageDescriptionFields f{};
        f.cType = FourCC("raw ");
        f.width = f.height = kSide;
        f.hRes = f.vRes = 72 << 16;
        f.dataSize = kSide * kSide * 3;
        f.frameCount = 1;
        f.depth = 24;
        f.clutID = -1;
        ImageDescriptionHandle d = nullptr;
        ASSERT_EQ(NewImageDescription(f, &d), kErrNone);
        std::vector<UInt8> pixels(static_cast<size_t>(f.dataSize));
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                const Colour& c = kQuadrants[(y >= kSide / 2 ? 2 : 0) + (x >= kSide / 2 ? 1 : 0)];
                UInt8* p = &pixels[static_cast<size_t>((y * kSide + x) * 3)];
                p[0] = c.r;
                p[1] = c.g;
                p[2] = c.b;
            }
        VYAtomContainer key = nullptr;
        ASSERT_EQ(VYNewAtomContainer(&key), kErrNone);
        const FixedPoint centre{Long2Fix(kSide / 2), Long2Fix(kSide / 2)};
        ASSERT_EQ(AddCompressedImageToKeyFrameSample(key, d, f.dataSize, pixels.data(), 1, &centre, nullptr),
                  kErrNone);
        VYAtomContainer sprite = nullptr;
        ASSERT_EQ(VYNewAtomContainer(&sprite), kErrNone);
        const Point at{0, 0};
        const SInt16 visible = 1, image = 1;
        ASSERT_EQ(SetSpriteData(sprite, &at, &visible, nullptr, &image, nullptr, nullptr, nullptr), kErrNone);
        ASSERT_EQ(AddSpriteToSample(key, sprite, 1), kErrNone);
        ASSERT_EQ(AddSpriteSampleToMedia(media, key, 600, true, nullptr), kErrNone);
        VYDisposeAtomContainer(sprite);
        VYDisposeAtomContainer(key);
        DisposeHandle(reinterpret_cast<Handle>(d));
        ASSERT_EQ(EndMediaEdits(media), kErrNone);
        ASSERT_EQ(InsertMediaIntoTrack(t, 0, 0, GetMediaDuration(media), 0x10000), kErrNone);
        // Input 1 feeds sprite 1's matrix from the tween track.
        VYAtomContainer map = nullptr;
        ASSERT_EQ(VYNewAtomContainer(&map), kErrNone);
        VYAtom input = 0;
        UInt8 w[4];
        ASSERT_EQ(VYInsertChild(map, kParentAtomIsContainer, kTrackModifierInput, 1, 0, 0, nullptr, &input),
                  kErrNone);
        StoreBE32(w, 6);
        ASSERT_EQ(VYInsertChild(map, input, kTrackModifierType, 1, 0, 4, w, nullptr), kErrNone);
        StoreBE32(w, 1);
        ASSERT_EQ(VYInsertChild(map, input, FourCC("obid"), 1, 0, 4, w, nullptr), kErrNone);
        ASSERT_EQ(SetMediaInputMap(media, map), kErrNone);
        VYDisposeAtomContainer(map);
        ASSERT_EQ(AddTrackReference(t, m.tweenTrack, kTrackModifierReference, nullptr), kErrNone);
        DisposeHandle(ref);
        ASSERT_TRUE(m.Save());
    }
    const std::string frames = dir.Join("frames");
    ASSERT_EQ(RunCommand("mkdir " + ShellQuoted(frames)).status, 0);
    const std::string steps = " --fps 8";
    const ToolRun listed = RunVistrel("play " + ShellQuoted(path) + steps + " --framemd5");
    ASSERT_EQ(listed.status, 0) << listed.out;
    const ToolRun played = RunVistrel("play " + ShellQuoted(path) + steps + " --png " + ShellQuoted(frames), true);
    ASSERT_EQ(played.status, 0) << played.out;
    std::vector<long> times;
    for (size_t at = 0; (at = listed.out.find("\n0,", at)) != std::string::npos; ++at) {
        long stream = 0, pts = 0;
        if (std::sscanf(listed.out.c_str() + at + 1, "%ld, %ld", &stream, &pts) == 2) times.push_back(pts);
    }
    ASSERT_GE(times.size(), 4u) << "[" << listed.out << "]";

    // Each frame at time t shows the image turned clockwise by t / 600 of a turn about the track's
    // corner: a point of the track shows the quadrant of the image point turned back onto it.
    const std::vector<std::string> pictures = PngFrames(frames, 0, 0, kTrack, kTrack);
    ASSERT_EQ(pictures.size(), times.size());
    std::set<std::string> seen;
    for (size_t k = 0; k < times.size(); ++k) {
        SCOPED_TRACE("frame " + std::to_string(k + 1) + " at " + std::to_string(times[k]));
        const double angle = 2 * M_PI * static_cast<double>(times[k]) / 600.0;
        for (const auto& [x, y] : {std::pair{8, 8}, std::pair{3, 12}, std::pair{12, 3}, std::pair{10, 5}}) {
            // The screen point (x, y) from the image's point (u, v): x = u cos a - v sin a, y = u sin a + v cos a.
            const double u = x * std::cos(angle) + y * std::sin(angle), v = -x * std::sin(angle) + y * std::cos(angle);
            if (std::fabs(u) < 2 || std::fabs(v) < 2) continue;  // too near a quadrant's edge
            const Colour want = kQuadrants[(v >= 0 ? 2 : 0) + (u >= 0 ? 1 : 0)];
            const auto* p = reinterpret_cast<const UInt8*>(pictures[k].data()) + (y * kTrack + x) * 3;
            EXPECT_EQ(QuadrantName(Colour{p[0], p[1], p[2]}), QuadrantName(want)) << x << "," << y;
            seen.insert(QuadrantName(want));
        }
    }
    // The turn went far enough to show three of the quadrants.
    EXPECT_GE(seen.size(), 3u);
}


TEST(SpritePlay, AVideoTrackFeedsASpriteImageFrameByFrame) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    ScopedTempDir dir;
    const std::string source = std::string(VISTREL_TEST_DATA "/video/raw10.mov");  // 64 x 48, 10 fps, 10 frames
    constexpr int kWidth = 64, kHeight = 48, kFrames = 10;
    const std::string path = dir.Join("fed.mov");
    {
        Movie in = nullptr;
        ASSERT_EQ(VYNewMovieFromPath(&in, source.c_str(), 0), kErrNone);
        Media sourceMedia = GetTrackMedia(GetMovieIndTrackType(in, 1, FourCC("vide")));
        Handle desc = NewHandle(0);
        GetMediaSampleDescription(sourceMedia, 1, desc);
        ASSERT_GT(GetHandleSize(desc), 0);
        std::vector<std::vector<UInt8>> frames;
        TimeValue t = 0;
        for (int k = 0; k < kFrames; ++k) {
            Handle h = NewHandle(0);
            SInt32 size = 0;
            TimeValue at = 0, duration = 0;
            ASSERT_EQ(GetMediaSample(sourceMedia, h, 0, &size, t, &at, &duration, nullptr, nullptr, 1, nullptr,
                                     nullptr),
                      kErrNone);
            frames.emplace_back(reinterpret_cast<UInt8*>(*h), reinterpret_cast<UInt8*>(*h) + size);
            DisposeHandle(h);
            t = at + duration;
        }
        DisposeMovie(in);

        // The video track at the movie's left, 60 units a frame of 600; the sprite track beside it,
        // its one sprite showing image 1, which only the video gives pixels.
        Handle ref = nullptr;
        ASSERT_EQ(VYNewFileURLDataRef(path.c_str(), &ref), kErrNone);
        DataHandler storage = nullptr;
        Movie movie = nullptr;
        ASSERT_EQ(CreateMovieStorage(ref, FourCC("url "), 0, 0, kCreateMovieStorageDeleteCurrent, &storage, &movie),
                  kErrNone);
        SetMovieTimeScale(movie, 600);
        Track video = NewMovieTrack(movie, Long2Fix(kWidth), Long2Fix(kHeight), 0);
        Media videoMedia = NewTrackMedia(video, FourCC("vide"), 600, ref, FourCC("url "));
        ASSERT_NE(videoMedia, nullptr);
        ASSERT_EQ(BeginMediaEdits(videoMedia), kErrNone);
        for (const auto& f : frames) {
            Handle h = NewHandle(static_cast<Size>(f.size()));
            std::memcpy(*h, f.data(), f.size());
            ASSERT_EQ(AddMediaSample(videoMedia, h, 0, static_cast<UInt32>(f.size()), 60, desc, 1, 0, nullptr),
                      kErrNone);
            DisposeHandle(h);
        }
        ASSERT_EQ(EndMediaEdits(videoMedia), kErrNone);
        ASSERT_EQ(InsertMediaIntoTrack(video, 0, 0, GetMediaDuration(videoMedia), 0x10000), kErrNone);
        DisposeHandle(desc);

        Track sprites = NewMovieTrack(movie, Long2Fix(kWidth), Long2Fix(kHeight), 0);
        MatrixRecord right;
        SetIdentityMatrix(&right);
        TranslateMatrix(&right, Long2Fix(kWidth), 0);
        SetTrackMatrix(sprites, &right);
        Media spriteMedia = NewTrackMedia(sprites, kSpriteMediaSubType, 600, ref, FourCC("url "));
        ASSERT_NE(spriteMedia, nullptr);
        ASSERT_EQ(BeginMediaEdits(spriteMedia), kErrNone);
        // Image 1 has no data of its own (an image's own data would win over the video's).
        VYAtomContainer key = nullptr;
        ASSERT_EQ(VYNewAtomContainer(&key), kErrNone);
        VYAtom shared = 0, images = 0;
        ASSERT_EQ(VYInsertChild(key, kParentAtomIsContainer, FourCC("dflt"), 1, 0, 0, nullptr, &shared), kErrNone);
        ASSERT_EQ(VYInsertChild(key, shared, FourCC("imct"), 1, 0, 0, nullptr, &images), kErrNone);
        ASSERT_EQ(VYInsertChild(key, images, FourCC("imag"), 1, 0, 0, nullptr, nullptr), kErrNone);
        VYAtomContainer sprite = nullptr;
        ASSERT_EQ(VYNewAtomContainer(&sprite), kErrNone);
        const Point at{0, 0};
        const SInt16 visible = 1, image = 1;
        ASSERT_EQ(SetSpriteData(sprite, &at, &visible, nullptr, &image, nullptr, nullptr, nullptr), kErrNone);
        ASSERT_EQ(AddSpriteToSample(key, sprite, 1), kErrNone);
        ASSERT_EQ(AddSpriteSampleToMedia(spriteMedia, key, 60 * kFrames, true, nullptr), kErrNone);
        VYDisposeAtomContainer(sprite);
        VYDisposeAtomContainer(key);
        ASSERT_EQ(EndMediaEdits(spriteMedia), kErrNone);
        ASSERT_EQ(InsertMediaIntoTrack(sprites, 0, 0, GetMediaDuration(spriteMedia), 0x10000), kErrNone);
        // Input 1: the video's frames into image 1.
        VYAtomContainer map = nullptr;
        ASSERT_EQ(VYNewAtomContainer(&map), kErrNone);
        VYAtom input = 0, obid = 0;
        UInt8 w[4];
        ASSERT_EQ(VYInsertChild(map, kParentAtomIsContainer, kTrackModifierInput, 1, 0, 0, nullptr, &input),
                  kErrNone);
        StoreBE32(w, kTrackModifierTypeImage);
        ASSERT_EQ(VYInsertChild(map, input, kTrackModifierType, 1, 0, 4, w, nullptr), kErrNone);
        ASSERT_EQ(VYInsertChild(map, input, FourCC("obid"), 1, 0, 0, nullptr, &obid), kErrNone);
        StoreBE32(w, 1);
        ASSERT_EQ(VYInsertChild(map, obid, 100, 1, 0, 4, w, nullptr), kErrNone);
        ASSERT_EQ(SetMediaInputMap(spriteMedia, map), kErrNone);
        VYDisposeAtomContainer(map);
        ASSERT_EQ(AddTrackReference(sprites, video, kTrackModifierReference, nullptr), kErrNone);
        ASSERT_EQ(AddMovieToStorage(movie, storage), kErrNone);
        CloseMovieStorage(storage);
        DisposeMovie(movie);
        DisposeHandle(ref);
    }
    const std::string played = dir.Join("played"), decoded = dir.Join("decoded");
    ASSERT_EQ(RunCommand("mkdir " + ShellQuoted(played) + " " + ShellQuoted(decoded)).status, 0);
    const ToolRun play = RunVistrel("play " + ShellQuoted(path) + " --png " + ShellQuoted(played), true);
    ASSERT_EQ(play.status, 0) << play.out;
    const ToolRun decode = RunVistrel("decode " + ShellQuoted(source) + " --png " + ShellQuoted(decoded), true);
    ASSERT_EQ(decode.status, 0) << decode.out;

    // Every frame played shows, in the sprite's area, the decoded frame of its time, in order.
    const std::vector<std::string> want = PngFrames(decoded, 0, 0, kWidth, kHeight);
    ASSERT_EQ(want.size(), size_t{kFrames});
    const std::vector<std::string> shown = PngFrames(played, kWidth, 0, kWidth, kHeight);
    size_t next = 0;
    for (size_t k = 1; k <= shown.size() && next < want.size(); ++k) {
        const std::string& got = shown[k - 1];
        SCOPED_TRACE("frame " + std::to_string(k));
        // A frame drawn again at a step shows the same frame once more.
        if (next > 0 && got == want[next - 1]) continue;
        ASSERT_EQ(got.size(), want[next].size());
        // The picture at the start is drawn before the video's first frame can reach the image (the
        // frame comes before the sprite world is built, and is refused): the area is empty then.
        if (next == 0 && k == 1 && got == std::string(got.size(), '\0')) continue;
        EXPECT_TRUE(got == want[next]) << "decoded frame " << next + 1;
        ++next;
    }
    EXPECT_EQ(next, want.size());
}

}  // namespace
