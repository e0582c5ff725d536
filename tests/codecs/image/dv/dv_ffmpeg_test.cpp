// The engine against ffmpeg: DV streams of the five systems that ffmpeg made (testsrc2, a
// noisy clip whose blocks overflow into the spare bits, flat fields), decoded frame by frame
// on the calling thread and taken back to each system's own sampling, against ffmpeg's
// planar decodes; quarter size against ffmpeg's -lowres 1; the four formats against each
// other; both kernel families.
#include <gtest/gtest.h>

#include <cstdio>

#include "codecs/image/dv/dv_kernels.h"
#include "tests/codecs/image/dv/dv_test_support.h"

namespace {

using dvtest::Engine;
using dvtest::SystemCase;

struct Family {
    const char* name;
    bool vector;
};
constexpr Family kFamilies[] = {{"scalar", false}, {"vector", true}};

std::string Name(const SystemCase& s, const Family& f, const char* clip) {
    return std::string(s.name) + "/" + f.name + "/" + clip;
}

// PSNR of every plane of every frame, at least `bound`; the lowest printed.
void ComparePlanar(const SystemCase& s, const Family& f, const char* clip, double bound) {
    const std::string dir = dvtest::MadeFixtures();
    const std::vector<UInt8> stream = dvtest::ReadBytes(dir + "/" + clip + "_" + s.name + ".dv");
    const std::vector<UInt8> ref = dvtest::ReadBytes(dir + "/" + s.name + "." + clip + ".yuv");
    Engine e(s.subtype, kDV2vuyFormat, 1023, false, f.vector);
    const auto frames = e.DecodeAll(stream);
    ASSERT_FALSE(frames.empty());
    double lowest = 99;
    for (size_t i = 0; i < frames.size(); ++i) {
        const dvtest::Planes ours = dvtest::FromTwoVuy(frames[i], 720, s.height, s.sampling);
        const dvtest::Planes theirs = dvtest::ReadPlanar(ref, static_cast<int>(i), 720, s.height, s.sampling);
        ASSERT_FALSE(theirs.y.empty()) << "ffmpeg gave fewer frames";
        const double py = dvtest::PSNR(ours.y, theirs.y), pb = dvtest::PSNR(ours.cb, theirs.cb),
                     pr = dvtest::PSNR(ours.cr, theirs.cr);
        EXPECT_GE(py, bound) << Name(s, f, clip) << " frame " << i << " Y";
        EXPECT_GE(pb, bound) << Name(s, f, clip) << " frame " << i << " Cb";
        EXPECT_GE(pr, bound) << Name(s, f, clip) << " frame " << i << " Cr";
        lowest = std::min({lowest, py, pb, pr});
    }
    std::printf("[ psnr ] %-24s lowest %.2f dB over %zu frames\n", Name(s, f, clip).c_str(), lowest, frames.size());
}

TEST(DVEngineFfmpeg, FullSizeMatchesFfmpegAtFortyDecibels) {
    DV_REQUIRE_FIXTURES();
    for (const SystemCase& s : dvtest::kSystems)
        for (const Family& f : kFamilies)
            for (const char* clip : {"bars", "noise"}) ComparePlanar(s, f, clip, 40.0);
}

// Flat fields (the committed one-frame fixtures): every block DC only, within 1 of ffmpeg.
TEST(DVEngineFfmpeg, FlatFieldsWithinOneOfFfmpeg) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    const ScopedTempDir tmp;
    for (const SystemCase& s : dvtest::kSystems) {
        const std::string fixture = dvtest::kFixtureDir + "/flat_" + s.name + ".dv";
        const std::string raw = tmp.path() + "/" + s.name + ".yuv";
        const char* pixfmt = s.sampling == DVSampling::k411 ? "yuv411p" : s.sampling == DVSampling::k420 ? "yuv420p" : "yuv422p";
        ASSERT_EQ(RunCommand("ffmpeg -v error -nostdin -threads 1 -i " + ShellQuoted(fixture) +
                             " -f rawvideo -pix_fmt " + pixfmt + " " + ShellQuoted(raw))
                      .status,
                  0);
        const std::vector<UInt8> ref = dvtest::ReadBytes(raw);
        for (const Family& f : kFamilies) {
            Engine e(s.subtype, kDV2vuyFormat, 1023, false, f.vector);
            const auto frames = e.DecodeAll(dvtest::ReadBytes(fixture));
            ASSERT_EQ(frames.size(), 1u);
            const dvtest::Planes ours = dvtest::FromTwoVuy(frames[0], 720, s.height, s.sampling);
            const dvtest::Planes theirs = dvtest::ReadPlanar(ref, 0, 720, s.height, s.sampling);
            EXPECT_LE(dvtest::MaxDifference(ours.y, theirs.y), 1) << s.name << " " << f.name;
            EXPECT_LE(dvtest::MaxDifference(ours.cb, theirs.cb), 1) << s.name << " " << f.name;
            EXPECT_LE(dvtest::MaxDifference(ours.cr, theirs.cr), 1) << s.name << " " << f.name;
        }
    }
}

// Quarter size (accuracy 512 on a fast machine: three passes; 256: one pass, low quality)
// against ffmpeg's -lowres 1. The two halve differently (we take one field and average
// pairs), so the bound is loose; the figures are printed.
TEST(DVEngineFfmpeg, QuarterSizeNearFfmpegLowres) {
    DV_REQUIRE_FIXTURES();
    const std::string dir = dvtest::MadeFixtures();
    for (const SystemCase& s : dvtest::kSystems) {
        const std::vector<UInt8> stream = dvtest::ReadBytes(dir + "/bars_" + s.name + ".dv");
        const std::vector<UInt8> ref = dvtest::ReadBytes(dir + "/" + s.name + ".bars.lowres.yuv");
        for (const Family& f : kFamilies) {
            for (SInt16 accuracy : {512, 256}) {
                Engine e(s.subtype, kDV2vuyFormat, accuracy, false, f.vector);
                ASSERT_EQ(e.Width(), 360);
                ASSERT_EQ(e.Height(), s.height / 2);
                const auto frames = e.DecodeAll(stream);
                double lowest = 99;
                for (size_t i = 0; i < frames.size(); ++i) {
                    const dvtest::Planes ours = dvtest::FromTwoVuy(frames[i], 360, s.height / 2, s.sampling, true);
                    const dvtest::Planes theirs =
                        dvtest::ReadPlanar(ref, static_cast<int>(i), 360, s.height / 2, s.sampling);
                    const double py = dvtest::PSNR(ours.y, theirs.y);
                    EXPECT_GE(py, accuracy == 512 ? 25.0 : 18.0) << s.name << " " << f.name << " " << accuracy;
                    lowest = std::min(lowest, py);
                }
                std::printf("[ psnr ] %-6s %-6s QS%s luma against -lowres 1: lowest %.2f dB\n", s.name, f.name,
                            accuracy == 512 ? "   " : "_LQ", lowest);
            }
        }
    }
}

// 'yuvs', 'v408' and 'r408' carry the same samples as '2vuy' (r408 luma lowered by 16, never
// below 0), at every level.
TEST(DVEngineFfmpeg, FormatsAreTwoVuyRepacked) {
    DV_REQUIRE_FIXTURES();
    const std::string dir = dvtest::MadeFixtures();
    struct Level {
        SInt16 accuracy;
        bool single;
    };
    for (const SystemCase& s : dvtest::kSystems) {
        std::vector<UInt8> stream = dvtest::ReadBytes(dir + "/bars_" + s.name + ".dv");
        stream.resize(dvtest::Engine(s.subtype, kDV2vuyFormat).FrameBytes());
        for (const Family& f : kFamilies) {
            for (const Level& l : {Level{1023, false}, Level{1023, true}, Level{512, false}, Level{256, false}}) {
                const auto ref = Engine(s.subtype, kDV2vuyFormat, l.accuracy, l.single, f.vector).DecodeAll(stream)[0];
                const auto yuvs = Engine(s.subtype, kDVyuvsFormat, l.accuracy, l.single, f.vector).DecodeAll(stream)[0];
                const auto v408 = Engine(s.subtype, kDVv408Format, l.accuracy, l.single, f.vector).DecodeAll(stream)[0];
                const auto r408 = Engine(s.subtype, kDVr408Format, l.accuracy, l.single, f.vector).DecodeAll(stream)[0];
                ASSERT_EQ(yuvs.size(), ref.size());
                ASSERT_EQ(v408.size(), 2 * ref.size());
                ASSERT_EQ(r408.size(), 2 * ref.size());
                size_t bad = 0;
                // The 4-byte formats carry a colour sample per pixel; where '2vuy' repeats one over a
                // pair, the first pixel's equals it. At quarter size 4:2:0 and 4:2:2 they take the
                // field-size colour (a sample per pixel) where '2vuy' takes the quarter-size one.
                const bool ownColour = l.accuracy <= 512 && s.sampling != DVSampling::k411;
                for (size_t p = 0; p < ref.size() / 4; ++p) {
                    const UInt8 cb = ref[4 * p], y0 = ref[4 * p + 1], cr = ref[4 * p + 2], y1 = ref[4 * p + 3];
                    bad += yuvs[4 * p] != y0 || yuvs[4 * p + 1] != cb || yuvs[4 * p + 2] != y1 || yuvs[4 * p + 3] != cr;
                    const UInt8* v = &v408[8 * p];
                    bad += v[1] != y0 || v[3] != 235 || v[5] != y1 || v[7] != 235;
                    const UInt8* r = &r408[8 * p];
                    bad += r[0] != 255 || r[1] != (y0 > 16 ? y0 - 16 : 0) || r[4] != 255 ||
                           r[5] != (y1 > 16 ? y1 - 16 : 0);
                    if (!ownColour) bad += v[0] != cb || v[2] != cr || r[2] != cb || r[3] != cr || v[4] != v[0] ||
                                           v[6] != v[2] || r[6] != r[2] || r[7] != r[3];
                }
                EXPECT_EQ(bad, 0u) << s.name << " " << f.name << " accuracy " << l.accuracy << " single " << l.single;
            }
        }
    }
}

// Field size is the first field of the frame where the blocks are 2-4-8 (interlaced 'dvc '):
// compare against the even lines of ffmpeg's frame.
TEST(DVEngineFfmpeg, SingleFieldNearEvenLines) {
    DV_REQUIRE_FIXTURES();
    const std::string dir = dvtest::MadeFixtures();
    for (const SystemCase& s : dvtest::kSystems) {
        const std::vector<UInt8> stream = dvtest::ReadBytes(dir + "/bars_" + s.name + ".dv");
        const std::vector<UInt8> ref = dvtest::ReadBytes(dir + "/" + s.name + ".bars.yuv");
        for (const Family& f : kFamilies) {
            Engine e(s.subtype, kDV2vuyFormat, 1023, true, f.vector);
            ASSERT_EQ(e.Height(), s.height / 2);
            const auto frames = e.DecodeAll(stream);
            const dvtest::Planes theirs = dvtest::ReadPlanar(ref, 0, 720, s.height, s.sampling);
            std::vector<UInt8> even(static_cast<size_t>(720) * s.height / 2), ours(even.size());
            for (int y = 0; y < s.height / 2; ++y)
                for (int x = 0; x < 720; ++x) {
                    even[y * 720 + x] = theirs.y[(2 * y) * 720 + x];
                    ours[y * 720 + x] = frames[0][y * 1440 + 2 * x + 1];
                }
            const double p = dvtest::PSNR(ours, even);
            EXPECT_GE(p, 30.0) << s.name << " " << f.name;
            std::printf("[ psnr ] %-6s %-6s HS luma against ffmpeg's even lines: %.2f dB\n", s.name, f.name, p);
        }
    }
}

}  // namespace

namespace {

// A frame whose every macroblock's first luma block is DC 40 and one 16-bit escape code
// (amplitude -23): ffmpeg decodes it as we do.
TEST(DVEngineFfmpeg, EscapeCodesAsFfmpegReadsThem) {
    DV_REQUIRE_FIXTURES();
    const std::string dir = dvtest::MadeFixtures();
    const ScopedTempDir tmp;
    const std::string raw = tmp.path() + "/escape.yuv";
    ASSERT_EQ(RunCommand("ffmpeg -v error -nostdin -threads 1 -i " + ShellQuoted(dir + "/escape_dvc.dv") +
                         " -f rawvideo -pix_fmt yuv411p " + ShellQuoted(raw))
                  .status,
              0);
    for (const Family& f : kFamilies) {
        Engine e(FourCC("dvc "), kDV2vuyFormat, 1023, false, f.vector);
        const auto frames = e.DecodeAll(dvtest::ReadBytes(dir + "/escape_dvc.dv"));
        ASSERT_EQ(frames.size(), 1u);
        const dvtest::Planes ours = dvtest::FromTwoVuy(frames[0], 720, 480, DVSampling::k411);
        const dvtest::Planes theirs = dvtest::ReadPlanar(dvtest::ReadBytes(raw), 0, 720, 480, DVSampling::k411);
        EXPECT_GE(dvtest::PSNR(ours.y, theirs.y), 40.0) << f.name;
        EXPECT_GE(dvtest::PSNR(ours.cb, theirs.cb), 40.0) << f.name;
    }
}

// Every segment of the frame carries an error status in one macroblock: its blocks keep to
// their own areas. Blocks that needed no spare bits come out as before, so the damage stays in
// the few that overflowed; nothing is read outside the frame (AddressSanitizer).
TEST(DVEngineFfmpeg, ErrorStatusKeepsDamageToOverflowingBlocks) {
    DV_REQUIRE_FIXTURES();
    const std::string dir = dvtest::MadeFixtures();
    std::vector<UInt8> clean = dvtest::ReadBytes(dir + "/bars_dvc.dv");
    clean.resize(120000);
    for (const Family& f : kFamilies) {
        Engine e(FourCC("dvc "), kDV2vuyFormat, 1023, false, f.vector);
        const auto a = e.DecodeAll(clean), b = e.DecodeAll(dvtest::ReadBytes(dir + "/sta_dvc.dv"));
        ASSERT_EQ(b.size(), 1u);
        size_t differ = 0;
        for (size_t i = 0; i < a[0].size(); ++i) differ += a[0][i] != b[0][i];
        EXPECT_GT(differ, 0u) << f.name;
        EXPECT_LT(differ, a[0].size() / 2) << f.name;
        EXPECT_GE(dvtest::PSNR(a[0], b[0]), 15.0) << f.name;
    }
}

}  // namespace
