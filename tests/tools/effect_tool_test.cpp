// `vistrel effect`, run as a program: the channel effect of two sources (stills and 'raw ' movies made by
// ffmpeg, tests/data/effects/make_fixtures.sh) listed as framemd5 lines and written as a movie, each
// against ffmpeg's alphamerge of the same frames; the travelling matte of three files against ffmpeg's
// maskedmerge; the ripple over a background picture; and the command's refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

const std::string kDir = std::string(VISTREL_TEST_DATA "/effects/");

std::vector<std::string> FfmpegHashes(const std::string& inputs, const std::string& graph, int frames) {
    const ToolRun r = RunCommand("ffmpeg -v error " + inputs + (graph.empty() ? "" : " -filter_complex " + ShellQuoted(graph)) +
                                 " -frames:v " + std::to_string(frames) + " -f framemd5 -pix_fmt argb -");
    EXPECT_EQ(r.status, 0);
    return FrameMd5Hashes(r.out);
}

const std::string kMerge = "[0]format=rgba,alphaextract[a];[1]format=rgba[b];[b][a]alphamerge,format=argb";

TEST(EffectTool, ChannelOfStillsAndMoviesMatchesFfmpeg) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ScopedTempDir tmp;
    for (const char* size : {"160x120", "161x121"}) {
        const std::string a = kDir + "alpha_" + size + ".png", b = kDir + "mandelbrot_" + size + ".png";
        const ToolRun still = RunVistrel("effect chnl --source " + ShellQuoted(a) + " --source " + ShellQuoted(b) +
                                         " --frames 2 --framemd5");
        ASSERT_EQ(still.status, 0) << size;
        const std::vector<std::string> expect = FfmpegHashes("-i " + ShellQuoted(a) + " -i " + ShellQuoted(b), kMerge, 1);
        ASSERT_EQ(expect.size(), 1u);
        EXPECT_EQ(FrameMd5Hashes(still.out), (std::vector<std::string>{expect[0], expect[0]})) << size;
        // Movies: one source frame per output frame, the last repeated; written as a 'raw ' movie.
        const std::string ma = kDir + "testsrc2_" + size + ".mov", mb = kDir + "mandelbrot_" + size + ".mov";
        const std::string out = tmp.path() + "/channel_" + size + ".mov";
        const ToolRun movie = RunVistrel("effect chnl --source " + ShellQuoted(ma) + " --source " + ShellQuoted(mb) +
                                         " --frames 4 --movie " + ShellQuoted(out));
        ASSERT_EQ(movie.status, 0) << movie.out;
        std::vector<std::string> want = FfmpegHashes("-i " + ShellQuoted(ma) + " -i " + ShellQuoted(mb), kMerge, 3);
        ASSERT_EQ(want.size(), 3u);
        want.push_back(want.back());
        EXPECT_EQ(FfmpegHashes("-i " + ShellQuoted(out), "", 10), want) << size;
    }
}

// Consecutive repeats dropped (vistrel play lists the frame at time 0 for its first draw and its first step).
std::vector<std::string> Distinct(const std::vector<std::string>& v) {
    std::vector<std::string> out;
    for (const std::string& s : v)
        if (out.empty() || out.back() != s) out.push_back(s);
    return out;
}

// The effect-track movie: two source tracks and an effect sample over them, played through the video
// handler, draws what the sequence draws and what ffmpeg's alphamerge of the two sources gives. A 5-5-5
// source track reaches the effect in the 32-bit form it asks for, through the sources' standard conversion.
TEST(EffectTool, EffectTrackMoviePlaysAsTheEffectDraws) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ScopedTempDir tmp;
    for (const char* second : {"mandelbrot_160x120.mov", "testsrc2_160x120_555.mov"}) {
        const std::string a = kDir + "alpha_160x120.png", b = kDir + second;
        const std::string sources = " --source " + ShellQuoted(a) + " --source " + ShellQuoted(b) + " --frames 3";
        const std::string out = tmp.path() + "/track.mov";
        ASSERT_EQ(RunVistrel("effect chnl" + sources + " --track-movie " + ShellQuoted(out)).status, 0) << second;
        const ToolRun played = RunVistrel("play " + ShellQuoted(out) + " --framemd5");
        ASSERT_EQ(played.status, 0) << second;
        const ToolRun drawn = RunVistrel("effect chnl" + sources + " --framemd5");
        ASSERT_EQ(drawn.status, 0) << second;
        const std::vector<std::string> expect = FfmpegHashes(
            "-i " + ShellQuoted(a) + " -i " + ShellQuoted(b),
            "[0]format=rgba,loop=-1:1,alphaextract[a];[1]format=rgba[b];[b][a]alphamerge,format=argb", 3);
        ASSERT_EQ(expect.size(), 3u);
        EXPECT_EQ(FrameMd5Hashes(drawn.out), expect) << second;
        EXPECT_EQ(Distinct(FrameMd5Hashes(played.out)), Distinct(expect)) << second;
    }
}

// The travelling matte from three files: the grey PNG reaches the matte blitter through the sources'
// standard conversion into 8-bit grey (255 minus the luminance, so white keeps A), and without a 'type'
// atom the blitter weighs B by the matte's inverse, the PNG's own grey: ffmpeg's maskedmerge with that
// grey as the mask. Within 2 per channel: the blitter's ((255 - u) a + u b) >> 8 scales by 255/256 and
// truncates where maskedmerge rounds.
TEST(EffectTool, TravellingMatteFromThreeFilesIsFfmpegsMaskedMerge) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    // The grey file arrives as 255 minus its level, so mode 1 (B weighted by 255 - matte) weights B by the
    // file's own grey, mode 2 by its negation, and the threshold at 0.5 takes B where the level is 128 or more.
    struct Mode {
        const char* param;
        const char* mask;
        int tolerance;
    };
    const Mode modes[] = {
        {"", "null", 2},
        {" --param type=long:2", "negate", 2},
        {" --param type=long:3", "lut=c0='if(gte(val,128),255,0)'", 0},
    };
    ScopedTempDir tmp;
    for (const char* size : {"160x120", "161x121"}) {
        for (const Mode& mode : modes) {
            SCOPED_TRACE(std::string(size) + mode.param);
            const std::string a = kDir + "testsrc2_" + size + ".png", b = kDir + "mandelbrot_" + size + ".png";
            const std::string m = kDir + "grey_" + size + ".png";
            const std::string out = tmp.path() + "/trvm.mov";
            const ToolRun drawn = RunVistrel("effect trvm --source " + ShellQuoted(a) + " --source " + ShellQuoted(b) +
                                                 " --source " + ShellQuoted(m) + mode.param + " --at 0.5 --movie " +
                                                 ShellQuoted(out),
                                             true);
            ASSERT_EQ(drawn.status, 0) << drawn.out;
            const ToolRun got = RunCommand("ffmpeg -v error -i " + ShellQuoted(out) + " -f rawvideo -pix_fmt argb -");
            const ToolRun want = RunCommand(
                "ffmpeg -v error -i " + ShellQuoted(a) + " -i " + ShellQuoted(b) + " -i " + ShellQuoted(m) +
                " -filter_complex " +
                ShellQuoted(std::string("[0]format=gbrap[a];[1]format=gbrap[b];[2]format=gray,") + mode.mask +
                            ",format=gbrap[m];[a][b][m]maskedmerge,format=argb") +
                " -f rawvideo -pix_fmt argb -");
            ASSERT_EQ(got.status, 0);
            ASSERT_EQ(want.status, 0);
            const size_t w = std::stoul(size), h = std::stoul(std::string(size).substr(4));
            ASSERT_EQ(got.out.size(), w * h * 4);
            ASSERT_EQ(want.out.size(), got.out.size());
            size_t far = 0;
            for (size_t i = 0; i < got.out.size(); ++i)
                far += std::abs(static_cast<uint8_t>(got.out[i]) - static_cast<uint8_t>(want.out[i])) > mode.tolerance;
            EXPECT_EQ(far, 0u);
        }
    }
}

// The matte picture given as a file's bytes: at a quarter and three quarters, each pixel is B's where the
// picture's grey (as ImageMagick reads it) is dark enough for the offset, else A's.
TEST(EffectTool, MattePictureFromAFile) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    const std::string a = kDir + "testsrc2_160x120.png", b = kDir + "mandelbrot_160x120.png";
    const std::string picture = kDir + "matte_160x120.pic";
    std::ifstream in(kDir + "matte_160x120.gray", std::ios::binary);
    const std::string grey((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(grey.size(), 160u * 120u);
    const ToolRun pa = RunCommand("ffmpeg -v error -i " + ShellQuoted(a) + " -f rawvideo -pix_fmt argb -");
    const ToolRun pb = RunCommand("ffmpeg -v error -i " + ShellQuoted(b) + " -f rawvideo -pix_fmt argb -");
    ASSERT_EQ(pa.out.size(), grey.size() * 4);
    ASSERT_EQ(pb.out.size(), grey.size() * 4);
    ScopedTempDir tmp;
    for (const auto& [at, offset] : {std::pair<const char*, int>{"0.25", 63}, {"0.75", 191}}) {
        SCOPED_TRACE(at);
        const std::string out = tmp.path() + "/matt.mov";
        const ToolRun drawn = RunVistrel("effect matt --source " + ShellQuoted(a) + " --source " + ShellQuoted(b) +
                                             " --param matt=file:" + ShellQuoted(picture) + " --at " + at +
                                             " --movie " + ShellQuoted(out),
                                         true);
        ASSERT_EQ(drawn.status, 0) << drawn.out;
        const ToolRun got = RunCommand("ffmpeg -v error -i " + ShellQuoted(out) + " -f rawvideo -pix_fmt argb -");
        ASSERT_EQ(got.out.size(), pa.out.size());
        size_t wrong = 0;
        for (size_t i = 0; i < grey.size(); ++i) {
            const std::string& from = 255 - static_cast<uint8_t>(grey[i]) <= offset ? pb.out : pa.out;
            if (got.out.compare(i * 4 + 1, 3, from, i * 4 + 1, 3) != 0) ++wrong;
        }
        EXPECT_EQ(wrong, 0u);
    }
    const ToolRun missing = RunVistrel("effect matt --source " + ShellQuoted(a) + " --source " + ShellQuoted(b) +
                                           " --param matt=file:" + ShellQuoted(tmp.path() + "/none.pic") +
                                           " --at 0.5 --framemd5",
                                       true);
    EXPECT_NE(missing.status, 0);
    EXPECT_NE(missing.out.find("cannot read the parameter file"), std::string::npos) << missing.out;
}

// The smoothed zoom's inner picture: variant 2 at the end with distance 1.0 puts A at half size in the middle,
// each pixel the mean of four, which is ffmpeg's area scale of A to that size (at least 35 dB).
TEST(EffectTool, SmoothedZoomInnerPictureIsFfmpegsAreaScale) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    const std::string a = kDir + "testsrc2_160x120.png", b = kDir + "mandelbrot_160x120.png";
    ScopedTempDir tmp;
    const std::string out = tmp.path() + "/zoom.mov";
    const ToolRun drawn = RunVistrel("effect vzom --source " + ShellQuoted(a) + " --source " + ShellQuoted(b) +
                                         " --param zvar=long:2 --param zdst=fixed:1 --accuracy 768 --at 1 --movie " +
                                         ShellQuoted(out),
                                     true);
    ASSERT_EQ(drawn.status, 0) << drawn.out;
    const ToolRun inner =
        RunCommand("ffmpeg -v error -i " + ShellQuoted(out) + " -vf crop=80:60:40:30 -f rawvideo -pix_fmt rgb24 -");
    const ToolRun scaled =
        RunCommand("ffmpeg -v error -i " + ShellQuoted(a) + " -vf scale=80:60:flags=area -f rawvideo -pix_fmt rgb24 -");
    ASSERT_EQ(inner.out.size(), 80u * 60u * 3u);
    ASSERT_EQ(scaled.out.size(), inner.out.size());
    double squares = 0;
    for (size_t i = 0; i < inner.out.size(); ++i) {
        const double e = static_cast<uint8_t>(inner.out[i]) - static_cast<uint8_t>(scaled.out[i]);
        squares += e * e;
    }
    const double mse = squares / static_cast<double>(inner.out.size());
    EXPECT_GE(mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse), 35.0);
}

// The implode and explode without smoothing against ImageMagick's -fx evaluating the radial map in double
// precision: a destination pixel d from the centre samples A at d + k d / |d| (floored), B where that leaves
// the frame or, for the explode (k < 0), inside the disc of radius |k|. On 160 x 120 the reach is 100, so k
// is the progress times 100. The fixed-point map (a Newton step from pixel to pixel) puts about one pixel in
// two hundred a sample off, mostly close to the centre; on testsrc2's hard edges that costs the implode at
// 0.5 about 0.1 dB below 30 (29.9 measured), so the bound is 29.5.
TEST(EffectTool, ReleaseOnlyImplodeAndExplodeAreImageMagicksRadialMap) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    REQUIRE_OR_SKIP(ProgramOnPath("convert"), "no ImageMagick on the PATH");
    const std::string a = kDir + "testsrc2_160x120.png", b = kDir + "mandelbrot_160x120.png";
    struct Case {
        const char* effect;
        const char* at;
        int shift;
    };
    const Case cases[] = {{"vimp", "0.25", 25}, {"vimp", "0.5", 50}, {"xplo", "0.5", -50}};
    ScopedTempDir tmp;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.effect) + " at " + c.at);
        const std::string out = tmp.path() + "/radial.mov";
        const ToolRun drawn = RunVistrel(std::string("effect ") + c.effect + " --source " + ShellQuoted(a) +
                                             " --source " + ShellQuoted(b) + " --at " + c.at +
                                             " --accuracy 0 --movie " + ShellQuoted(out),
                                         true);
        ASSERT_EQ(drawn.status, 0) << drawn.out;
        const ToolRun ours = RunCommand("ffmpeg -v error -i " + ShellQuoted(out) + " -f rawvideo -pix_fmt rgb24 -");
        const std::string map =
            "shift=" + std::to_string(c.shift) +
            "; dx=i-w/2; dy=j-h/2; dd=dx*dx+dy*dy; mm=(dd>0)?shift/sqrt(dd):0; sx=i+floor(dx*mm); "
            "sy=j+floor(dy*mm); ((shift<0&&dd<shift*shift)||sx<0||sy<0||sx>=w||sy>=h)?v.p{i,j}:u.p{sx,sy}";
        const ToolRun theirs = RunCommand("convert " + ShellQuoted(a) + " " + ShellQuoted(b) +
                                          " -interpolate Integer -fx " + ShellQuoted(map) + " -depth 8 rgb:-");
        ASSERT_EQ(ours.out.size(), 160u * 120u * 3u);
        ASSERT_EQ(theirs.out.size(), ours.out.size());
        size_t differ = 0;
        double squares = 0;
        for (size_t i = 0; i < ours.out.size(); i += 3) {
            bool same = true;
            for (size_t k = i; k < i + 3; ++k) {
                const double e = static_cast<uint8_t>(ours.out[k]) - static_cast<uint8_t>(theirs.out[k]);
                squares += e * e;
                same = same && e == 0;
            }
            differ += !same;
        }
        EXPECT_LE(differ, 160u * 120u / 50u);
        const double mse = squares / static_cast<double>(ours.out.size());
        EXPECT_GE(mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse), 29.5);
    }
}

// The zoom without smoothing against ImageMagick's -fx evaluating its sample positions in double precision,
// from 48 x 36 sources whose pixels name their source (red) and place (green the column, blue the row):
// every variant's background and inner picture, magnified backgrounds, centres off the middle. Which source
// each pixel shows (the inner rectangle's edges) is exact; a sample may be one column or row off where the
// 16.16 steps round, on at most 1% of pixels.
TEST(EffectTool, ReleaseOnlyZoomVariantsAreImageMagicksSamplePositions) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    REQUIRE_OR_SKIP(ProgramOnPath("convert"), "no ImageMagick on the PATH");
    ScopedTempDir tmp;
    const std::string a = tmp.path() + "/a.png", b = tmp.path() + "/b.png";
    for (const auto& [path, mark] : {std::pair<std::string, int>{a, 64}, {b, 128}}) {
        const ToolRun made = RunCommand("convert -size 48x36 xc:black -channel R -fx " + std::to_string(mark) +
                                        "/255 -channel G -fx i/255 -channel B -fx j/255 +channel -strip PNG24:" +
                                        ShellQuoted(path));
        ASSERT_EQ(made.status, 0) << made.out;
    }
    struct Case {
        int variant;
        const char* at;
        const char* distance;
        const char* centreX;
        const char* centreY;
    };
    std::vector<Case> cases;
    for (int v = 1; v <= 6; ++v) cases.push_back({v, "0.5", "1", "0", "0"});
    cases.push_back({3, "0.25", "1", "0", "0"});
    cases.push_back({4, "0.25", "1", "0", "0"});
    cases.push_back({3, "0.5", "2", "-0.5", "0"});
    cases.push_back({4, "0.75", "2", "0.5", "0.25"});
    cases.push_back({1, "0.5", "1.5", "0", "-1"});
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "variant " << c.variant << " at " << c.at << " distance " << c.distance
                                        << " centre " << c.centreX << "," << c.centreY);
        const std::string out = tmp.path() + "/zoom.mov";
        const ToolRun drawn = RunVistrel(
            "effect vzom --source " + ShellQuoted(a) + " --source " + ShellQuoted(b) + " --param zvar=long:" +
                std::to_string(c.variant) + " --param zdst=fixed:" + c.distance + " --param xcnt=fixed:" +
                c.centreX + " --param ycnt=fixed:" + c.centreY + " --at " + c.at + " --accuracy 0 --movie " +
                ShellQuoted(out),
            true);
        ASSERT_EQ(drawn.status, 0) << drawn.out;
        const ToolRun ours = RunCommand("ffmpeg -v error -i " + ShellQuoted(out) + " -f rawvideo -pix_fmt rgb24 -");
        // The roles and scale, the inner rectangle, the background step, then each pixel's sample.
        const std::string map =
            "vr=" + std::to_string(c.variant) + "; pr=" + c.at + "; zd=" + c.distance + "; xcc=floor(w*(" +
            c.centreX + "+1)/2); ycc=floor(h*(" + c.centreY +
            "+1)/2); bgb=(vr==2||vr==4||vr==6); gr=bgb?pr:1-pr; sc=max(1,1+gr*zd); "
            "xa=xcc+round(-xcc/sc); xb=xcc+round((w-xcc)/sc); ya=ycc+round(-ycc/sc); yb=ycc+round((h-ycc)/sc); "
            "tt=(vr>=3&&vr<=6)?sc/(zd+1):1; inr=(vr<5||vr>6)&&j>=ya&&j<yb&&i>=xa&&i<xb; "
            "ri=min(h-1,max(0,ycc+floor((j-ycc)*sc))); ci=min(w-1,max(0,floor((i-xa)*sc))); "
            "ry=min(h-1,max(0,ycc+floor((j-ycc)*tt))); cx=min(w-1,max(0,xcc+floor(-xcc*tt)+floor(i*tt))); "
            "inr?(bgb?u.p{ci,ri}:v.p{ci,ri}):(bgb?v.p{cx,ry}:u.p{cx,ry})";
        const ToolRun theirs = RunCommand("convert " + ShellQuoted(a) + " " + ShellQuoted(b) +
                                          " -interpolate Integer -fx " + ShellQuoted(map) + " -depth 8 rgb:-");
        ASSERT_EQ(ours.out.size(), 48u * 36u * 3u);
        ASSERT_EQ(theirs.out.size(), ours.out.size());
        size_t otherSource = 0, far = 0;
        for (size_t i = 0; i < ours.out.size(); i += 3) {
            const auto at = [](const std::string& v, size_t k) { return static_cast<int>(static_cast<uint8_t>(v[k])); };
            if (at(ours.out, i) != at(theirs.out, i))
                ++otherSource;
            else if (std::abs(at(ours.out, i + 1) - at(theirs.out, i + 1)) > 1 ||
                     std::abs(at(ours.out, i + 2) - at(theirs.out, i + 2)) > 1)
                ++far;
        }
        EXPECT_EQ(otherSource, 0u);
        EXPECT_LE(far, 48u * 36u / 100u);
    }
}

// The smoothed zoom against ImageMagick's -fx of the same sample positions in double precision, from
// 48 x 36 sources whose pixels name their source (red) and place in steep ramps (green five levels a
// column, blue seven a row), so a sample a fifth of a pixel off shows: a scaled background blends the
// columns left of and at its position and the rows at and below it by their fractions, the inner picture is
// the mean of the four pixels at each step's start and half-way point. Which source each pixel shows is
// exact; at most 1% of pixels differ by more than one level (the 16.16 steps and truncations).
TEST(EffectTool, ReleaseOnlySmoothedZoomIsImageMagicksBlendOfTheSamePositions) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    REQUIRE_OR_SKIP(ProgramOnPath("convert"), "no ImageMagick on the PATH");
    ScopedTempDir tmp;
    const std::string a = tmp.path() + "/a.png", b = tmp.path() + "/b.png";
    for (const auto& [path, mark] : {std::pair<std::string, int>{a, 64}, {b, 128}}) {
        const ToolRun made = RunCommand("convert -size 48x36 xc:black -channel R -fx " + std::to_string(mark) +
                                        "/255 -channel G -fx i*5/255 -channel B -fx j*7/255 +channel -strip PNG24:" +
                                        ShellQuoted(path));
        ASSERT_EQ(made.status, 0) << made.out;
    }
    struct Case {
        int variant;
        const char* at;
        const char* distance;
        const char* centreX;
        const char* centreY;
    };
    std::vector<Case> cases;
    // Progresses and distances chosen so no sample position falls exactly on a pixel's edge (where the
    // 16.16 scale and the exact one round apart).
    for (int v = 3; v <= 6; ++v) cases.push_back({v, "0.5", "1", "0", "0"});
    cases.push_back({1, "0.35", "1.3", "0.3", "-0.2"});
    cases.push_back({2, "0.6", "1.7", "-1", "1"});
    cases.push_back({3, "0.25", "2", "-0.5", "0"});
    cases.push_back({4, "0.75", "1.5", "0.5", "0.25"});
    cases.push_back({5, "0.3", "1.5", "0.25", "-0.5"});
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "variant " << c.variant << " at " << c.at << " distance " << c.distance
                                        << " centre " << c.centreX << "," << c.centreY);
        const std::string out = tmp.path() + "/zoom.mov";
        const ToolRun drawn = RunVistrel(
            "effect vzom --source " + ShellQuoted(a) + " --source " + ShellQuoted(b) + " --param zvar=long:" +
                std::to_string(c.variant) + " --param zdst=fixed:" + c.distance + " --param xcnt=fixed:" +
                c.centreX + " --param ycnt=fixed:" + c.centreY + " --at " + c.at + " --accuracy 768 --movie " +
                ShellQuoted(out),
            true);
        ASSERT_EQ(drawn.status, 0) << drawn.out;
        const ToolRun ours = RunCommand("ffmpeg -v error -i " + ShellQuoted(out) + " -f rawvideo -pix_fmt rgb24 -");
        // Roles, scale and rectangle as without smoothing; then the background's two columns and rows with
        // their weights, and the inner picture's two columns and rows.
        const std::string map =
            "vr=" + std::to_string(c.variant) + "; pr=" + c.at + "; zd=" + c.distance + "; xcc=floor(w*(" +
            c.centreX + "+1)/2); ycc=floor(h*(" + c.centreY +
            "+1)/2); bgb=(vr==2||vr==4||vr==6); gr=bgb?pr:1-pr; sc=max(1,1+gr*zd); "
            "xa=xcc+round(-xcc/sc); xb=xcc+round((w-xcc)/sc); ya=ycc+round(-ycc/sc); yb=ycc+round((h-ycc)/sc); "
            "sd=(vr>=3&&vr<=6); tt=sd?sc/(zd+1):1; inr=(vr<5||vr>6)&&j>=ya&&j<yb&&i>=xa&&i<xb; "
            "ki=i-xa; ri=min(h-1,max(0,ycc+floor((j-ycc)*sc))); rj=ycc+floor((j-ycc+0.5)*sc); rj=rj>=h?ri:rj; "
            "ca=min(w-1,floor(ki*sc)); cb=min(w-1,floor((ki+0.5)*sc)); "
            "zbx=xcc+floor(-xcc*tt)+floor(i*tt); zfx=i*tt-floor(i*tt); "
            "zrx=min(w-1,max(0,zbx)); zlx=zbx<=0?zrx:min(w-1,zbx-1); "
            "zdy=(j-ycc)*tt; zby=min(h-1,max(0,ycc+floor(zdy))); zgy=zdy-floor(zdy); zly=ycc+floor(zdy)+1>=h?zby:zby+1; "
            "zua=(u.p{zlx,zby}*(1-zfx)+u.p{zrx,zby}*zfx)*(1-zgy)+(u.p{zlx,zly}*(1-zfx)+u.p{zrx,zly}*zfx)*zgy; "
            "zva=(v.p{zlx,zby}*(1-zfx)+v.p{zrx,zby}*zfx)*(1-zgy)+(v.p{zlx,zly}*(1-zfx)+v.p{zrx,zly}*zfx)*zgy; "
            "zum=(u.p{ca,ri}+u.p{cb,ri}+u.p{ca,rj}+u.p{cb,rj})/4; zvm=(v.p{ca,ri}+v.p{cb,ri}+v.p{ca,rj}+v.p{cb,rj})/4; "
            "zbg=sd?(bgb?zva:zua):(bgb?v.p{i,j}:u.p{i,j}); inr?(bgb?zum:zvm):zbg";
        const ToolRun theirs = RunCommand("convert " + ShellQuoted(a) + " " + ShellQuoted(b) +
                                          " -interpolate Integer -fx " + ShellQuoted(map) + " -depth 8 rgb:-");
        ASSERT_EQ(ours.out.size(), 48u * 36u * 3u);
        ASSERT_EQ(theirs.out.size(), ours.out.size());
        size_t otherSource = 0, far = 0;
        for (size_t i = 0; i < ours.out.size(); i += 3) {
            const auto at = [](const std::string& v, size_t k) { return static_cast<int>(static_cast<uint8_t>(v[k])); };
            if (at(ours.out, i) != at(theirs.out, i))
                ++otherSource;
            else if (std::abs(at(ours.out, i + 1) - at(theirs.out, i + 1)) > 1 ||
                     std::abs(at(ours.out, i + 2) - at(theirs.out, i + 2)) > 1)
                ++far;
        }
        EXPECT_EQ(otherSource, 0u);
        EXPECT_LE(far, 48u * 36u / 100u);
    }
}

TEST(EffectTool, ParametersAndRefusals) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    const std::string a = kDir + "alpha_160x120.png", b = kDir + "mandelbrot_160x120.png";
    const std::string both = " --source " + ShellQuoted(a) + " --source " + ShellQuoted(b);
    // Blue from the second source inverted, as a 'chan' atom.
    const ToolRun inverted = RunVistrel("effect chnl" + both + " --param chan:4=long:51 --at 0.5 --framemd5");
    ASSERT_EQ(inverted.status, 0);
    EXPECT_EQ(FrameMd5Hashes(inverted.out),
              FfmpegHashes("-i " + ShellQuoted(a) + " -i " + ShellQuoted(b),
                           "[0]format=rgba,alphaextract[a];[1]format=rgba[b];[b][a]alphamerge,lutrgb=b=negval,format=argb", 1));
    // A 16-bit destination: its frames listed as ARGB are ffmpeg's reading of the same frames as a movie.
    {
        ScopedTempDir tmp;
        const std::string out = tmp.path() + "/d16.mov";
        const ToolRun lines = RunVistrel("effect chnl" + both + " --at 0,1 --depth 16 --framemd5");
        ASSERT_EQ(lines.status, 0);
        ASSERT_EQ(RunVistrel("effect chnl" + both + " --at 0,1 --depth 16 --movie " + ShellQuoted(out)).status, 0);
        EXPECT_EQ(FrameMd5Hashes(lines.out), FfmpegHashes("-i " + ShellQuoted(out), "", 2));
    }
    // A key colour in hex is the same colour given by its three numbers.
    {
        const ToolRun numbers = RunVistrel("effect ckey" + both + " --param keyc=rgb:0,65535,0 --at 0 --framemd5");
        const ToolRun hex = RunVistrel("effect ckey" + both + " --param keyc=rgb:0000FFFF0000 --at 0 --framemd5");
        const ToolRun other = RunVistrel("effect ckey" + both + " --param keyc=rgb:FFFF00000000 --at 0 --framemd5");
        ASSERT_EQ(numbers.status, 0);
        ASSERT_EQ(hex.status, 0);
        ASSERT_EQ(other.status, 0);
        EXPECT_EQ(FrameMd5Hashes(hex.out), FrameMd5Hashes(numbers.out));
        EXPECT_NE(FrameMd5Hashes(other.out), FrameMd5Hashes(numbers.out));
    }
    struct Case {
        std::string args;
        int status;
        const char* words;
    } cases[] = {
        {"effect zzzz" + both + " --at 0 --framemd5", 1, "no effect of this subtype"},
        {"effect chnl" + both + " --param chan=long:x --at 0 --framemd5", 2, "is not a long value"},
        {"effect chnl" + both + " --param chan=ostype:ab..cd --at 0 --framemd5", 2, "change over the effect"},
        {"effect ckey" + both + " --param keyc=rgb:0000FFFF00 --at 0 --framemd5", 2, "is not a rgb value"},
        {"effect ckey" + both + " --param keyc=rgb:0000FFFF00G0 --at 0 --framemd5", 2, "is not a rgb value"},
        {"effect chnl" + both + " --framemd5", 2, "--at P[,P...] or --frames N"},
        {"effect chnl" + both + " --at 1.5 --framemd5", 2, "fractions 0-1"},
        {"effect chnl" + both + " --at 0 --movie " + ShellQuoted(a), 2, "input"},
        {"effect chnl" + both + " --at 0 --track-movie /tmp/x.mov", 2, "--frames N"},
        {"effect chnl --source " + ShellQuoted(a) + " --source " + ShellQuoted(kDir + "mandelbrot_161x121.png") +
             " --at 0 --framemd5",
         1, "is not the size drawn"},
    };
    for (const Case& c : cases) {
        const ToolRun r = RunVistrel(c.args, true);
        EXPECT_EQ(r.status, c.status) << c.args;
        EXPECT_NE(r.out.find(c.words), std::string::npos) << c.args << "\n" << r.out;
    }
}

}  // namespace

namespace {

// The ripple draws over the destination's picture, one animation step a frame: a hit starts a wave from
// its frame on, a raw record ripples only its rectangle, and a bad hit is refused.
TEST(EffectTool, RippleOverABackgroundWithHitsAndARawRecord) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    const std::string background = kDir + "testsrc2_160x120.png";
    const std::vector<std::string> still = FfmpegHashes("-i " + ShellQuoted(background), "", 1);
    ASSERT_EQ(still.size(), 1u);
    const std::string base = "effect vrpl --background " + ShellQuoted(background) + " --frames 3 --framemd5";
    const ToolRun calm = RunVistrel(base);
    ASSERT_EQ(calm.status, 0) << calm.out;
    const std::vector<std::string> c = FrameMd5Hashes(calm.out);
    ASSERT_EQ(c.size(), 3u) << calm.out;
    EXPECT_NE(c[0], still[0]);
    EXPECT_NE(c[0], c[1]);
    const std::vector<std::string> hit = FrameMd5Hashes(RunVistrel(base + " --hit 2:80,60").out);
    ASSERT_EQ(hit.size(), 3u);
    EXPECT_EQ(hit[0], c[0]);
    EXPECT_NE(hit[1], c[1]);
    EXPECT_NE(hit[2], c[2]);
    const std::vector<std::string> record = FrameMd5Hashes(RunVistrel(base + " --ripple-record 0,0,40,30").out);
    ASSERT_EQ(record.size(), 3u);
    EXPECT_NE(record[0], c[0]);
    EXPECT_NE(record[0], still[0]);
    const ToolRun bad = RunVistrel(base + " --hit 2:80", true);
    EXPECT_NE(bad.status, 0);
    EXPECT_NE(bad.out.find("hit is F:X,Y"), std::string::npos) << bad.out;
}

}  // namespace

namespace {

// The cloud draws from the host's random numbers: a seed repeats a run, another seed changes it.
TEST(EffectTool, CloudRepeatsWithItsSeed) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    const std::string base = "effect vcld --size 96x72 --frames 2 --framemd5 --seed ";
    const std::vector<std::string> a = FrameMd5Hashes(RunVistrel(base + "7").out);
    const std::vector<std::string> again = FrameMd5Hashes(RunVistrel(base + "7").out);
    const std::vector<std::string> other = FrameMd5Hashes(RunVistrel(base + "8").out);
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a, again);
    EXPECT_NE(a, other);
    EXPECT_NE(a[0], a[1]);
}

}  // namespace
