// The standard video compression component against ffmpeg: the display width of movies ffmpeg wrote
// with a sample aspect ratio, the fitted sizes against ffmpeg's scale filter, and the movie a compression
// session from this component's options writes, as ffprobe reads it.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/core/status.h"
#include "host/icm/compression_session.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movies.h"
#include "tests/support/requirements.h"
#include "tests/support/std_video_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"

namespace {

using namespace stdvideo;
using vistrel::test::VideoInstance;

// The 'pasp' extension of a movie's first video sample description; {0, 0} without one.
ImageDescriptionPixelAspectRatio MoviePixelAspect(const std::string& path, int* width, int* height) {
    // Zero until a usable extension is found, so a movie that fails to open and one without the
    // extension give the same result.
    ImageDescriptionPixelAspectRatio aspect{};
    Movie movie = nullptr;
    // The non-fatal check is needed because the function returns a value, and gtest's fatal checks
    // work just in functions returning void. The early return below does the stopping, and then
    // leaves width and height untouched.
    EXPECT_EQ(VYNewMovieFromPath(&movie, path.c_str(), 0), kErrNone) << path;
    if (!movie) return aspect;
    // Tracks and sample descriptions are both counted from 1. The media belongs to the movie, so
    // it is not disposed of separately.
    Media media = GetTrackMedia(GetMovieIndTrack(movie, 1));
    // Starts empty; the media call sizes the handle to the description it writes.
    Handle desc = NewHandle(0);
    GetMediaSampleDescription(media, 1, desc);
    auto id = reinterpret_cast<ImageDescriptionHandle>(desc);
    ImageDescriptionFields fields{};
    EXPECT_EQ(GetImageDescriptionFields(id, &fields), kErrNone);
    *width = fields.width;
    *height = fields.height;
    Handle pasp = nullptr;
    // The extension must hold both 32-bit values before they are read. They are stored big-endian,
    // horizontal spacing first.
    if (GetImageDescriptionExtension(id, &pasp, FourCC("pasp"), 1) == kErrNone && pasp && GetHandleSize(pasp) >= 8) {
        aspect.hSpacing = LoadBE32(*pasp);
        aspect.vSpacing = LoadBE32(*pasp + 4);
    }
    DisposeHandle(pasp);
    DisposeHandle(desc);
    DisposeMovie(movie);
    return aspect;
}

// For each row the movie's own size and aspect must match what was recorded, and then the
// component, given those values, must arrive at the same display width.
TEST(StdVideoOutside, DisplayWidthOfFfmpegSampleAspectRatios) {
    std::ifstream probe(TestDataPath("/compression/video/sar.probe.csv"));
    ASSERT_TRUE(probe.good());
    std::string line;
    int rows = 0;
    while (std::getline(probe, line)) {
        // file,width,height,sar,dar
        std::vector<std::string> f;
        // Splitting at commas keeps the ratio in one piece, as "40:33", for the scan below.
        std::stringstream ss(line);
        for (std::string part; std::getline(ss, part, ',');)
            f.push_back(part);
        ASSERT_EQ(f.size(), 5u) << line;
        unsigned num = 0, den = 0;
        // A ratio that is not two numbers stops the test here, before den is used as a divisor.
        ASSERT_EQ(std::sscanf(f[3].c_str(), "%u:%u", &num, &den), 2);
        const int ffWidth = std::stoi(f[1]), ffHeight = std::stoi(f[2]);
        int width = 0, height = 0;
        const auto aspect = MoviePixelAspect(TestDataPath("/compression/video/", f[0]), &width, &height);
        EXPECT_EQ(width, ffWidth);
        EXPECT_EQ(height, ffHeight);
        // Cross-multiplying compares the ratios without reducing them, so 80:66 in the movie would
        // still equal 40:33.
        EXPECT_EQ(aspect.hSpacing * den, aspect.vSpacing * num) << f[0];  // the same ratio ffprobe reports
        VideoInstance v;
        ASSERT_EQ(SCDefaultPictHandleSettings(v.ci, nullptr, 1), kErrNone);
        v.Choose(FourCC("jpeg"), kVistrelManufacturer);
        // The braces give the argument the four-byte integer type that the width property holds.
        v.Set(kSCImageWidthType, int32_t{width});
        v.Set(kSCImageHeightType, int32_t{height});
        v.Set(kSCPixelAspectType, aspect);
        // Multiplies before dividing and drops the fraction, as the component does: 720 wide at
        // 40:33 is 872.7 and gives 872. The height is not scaled, so the aspect ratio acts on the
        // width alone.
        EXPECT_EQ(v.Get<int32_t>(FourCC("dedw")), ffWidth * static_cast<int>(num) / static_cast<int>(den)) << f[0];
        EXPECT_EQ(v.Get<int32_t>(FourCC("dedh")), ffHeight) << f[0];
        ++rows;
    }
    // Without the count, an empty file would pass with nothing compared.
    EXPECT_EQ(rows, 4);
}

// Every source is fitted into 640 x 480. The file holds ffmpeg's sizes, and the table below
// overrides them for the sources where this component's rounding gives something else.
TEST(StdVideoOutside, FitSizesAgainstTheScaleFilter) {
    // Where the rules differ, the size this component makes (ffmpeg's is in the file).
    struct Difference {
        int w, h, ourW, ourH;
        const char* why;
    };
    // The first row traced: 480 * 333 / 1000 is 159.84, truncated to 159 and then made even, 158.
    // Just the width is made even, which is why the second row keeps an odd height of 213.
    const Difference differences[] = {
        {333, 1000, 158, 480, "the fitted width is made even: 159.8 gives 158, ffmpeg 159"},
        {1000, 333, 640, 213, "the height is truncated: 213.1 gives 213, ffmpeg 212"},
        {641, 481, 638, 480, "639.7 truncated and made even; ffmpeg keeps the box's 640"},
        {2, 1000, 0, 480, "0.96 truncates to 0; ffmpeg keeps at least 1"},
    };
    std::ifstream probe(TestDataPath("/compression/video/fit.probe.csv"));
    ASSERT_TRUE(probe.good());
    int rows = 0, differing = 0;
    for (std::string line; std::getline(probe, line);) {
        int sw = 0, sh = 0, ffW = 0, ffH = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "%d,%d,%d,%d", &sw, &sh, &ffW, &ffH), 4) << line;
        // The box comes first, then the source, then the mode.
        const ImageSizeInputs in{640, 480, sw, sh, FourCC("fit ")};
        int expectW = ffW, expectH = ffH;
        for (const Difference& d : differences)
            if (d.w == sw && d.h == sh) {
                expectW = d.ourW;
                expectH = d.ourH;
                ++differing;
                // A listed difference must still be one: if the file came to agree with this
                // component, the row would be stale and fail here.
                EXPECT_TRUE(d.ourW != ffW || d.ourH != ffH) << d.why;
            }
        EXPECT_EQ(FittedImageWidth(in), expectW) << line;
        EXPECT_EQ(FittedImageHeight(in), expectH) << line;
        ++rows;
    }
    // The two counts guard the table and the file together. All 14 sources must be read, and each
    // of the four listed differences must have been met by one of them.
    EXPECT_EQ(rows, 14);
    EXPECT_EQ(differing, 4);
}

// `vistrel encode --standard --video`: a 'jpeg' session from the component's options at the fitted size,
// the movie's pixel aspect ratio and clean aperture as set.
TEST(StdVideoOutside, SessionMovieAsFfprobeReadsIt) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    // The movies are written into a temporary directory tied to this scope, so it has to stay
    // alive until the last read of them.
    ScopedTempDir dir;
    const std::string out = dir.Join("session.mov");
    const ToolRun run = RunVistrel("encode " + ShellQuoted(TestDataPath("/yuv/testsrc2_2vuy.mov")) + " " +
                                       ShellQuoted(out) +
                                       " --standard --video --codec jpeg --depth 24 --scale fit --size 160x100 "
                                       "--pasp 40:33 --settings-text",
                                   false);
    // Fatal, because the checks below read the output and the movie of a successful run.
    ASSERT_EQ(run.status, 0) << run.out;
    // The settings text: the fitted size, shown 160 wide at 40:33, and the scaling.
    EXPECT_NE(run.out.find("Size: 132 x 100 (160 x 100)\n"), std::string::npos) << run.out;
    // The tool prints the settings text with newlines, where the component's own text has carriage
    // returns.
    EXPECT_NE(run.out.find("Scaling: Fit within (160 x 100)\n"), std::string::npos) << run.out;
    const ToolRun probe = RunCommand("ffprobe -v error -select_streams v:0 -show_entries "
                                     "stream=codec_name,width,height,sample_aspect_ratio,nb_frames -of csv=p=0 " +
                                     ShellQuoted(out));
    // The width follows from 100 * 64 / 48 = 133.3, and 132 at 40:33 is displayed exactly 160
    // wide. The line expected below also holds the frame count, 2.
    ASSERT_EQ(probe.status, 0);
    // 64 x 48 fitted into 160 x 100: 133 wide, made even.
    EXPECT_EQ(probe.out, "mjpeg,132,100,40:33,2\n");
    int width = 0, height = 0;
    // Reads the same movie through this project's own reader, so the aspect is confirmed by two
    // independent readers.
    const auto aspect = MoviePixelAspect(out, &width, &height);
    EXPECT_EQ(aspect.hSpacing, 40u);
    EXPECT_EQ(aspect.vSpacing, 33u);

    // The refusals name the option.
    for (const char* bad : {"--scale wide", "--size 0x10", "--pasp 40"}) {
        // Each option is wrong in its value: an unknown mode, a zero width, a ratio with one
        // number. The rest of the command is valid, so the status of 1 can be put down to that
        // option.
        const ToolRun refused = RunVistrel("encode " + ShellQuoted(TestDataPath("/yuv/testsrc2_2vuy.mov")) + " " +
                                               ShellQuoted(dir.Join("bad.mov")) +
                                               " --standard --video --codec jpeg --depth 24 " + bad,
                                           true);
        EXPECT_EQ(refused.status, 1) << bad;
    }
    // Here the value is fine but --scale comes without --standard --video, which is a usage error
    // with its own status, 2.
    EXPECT_EQ(RunVistrel("encode a.mov b.mov --codec jpeg --depth 24 --scale fit", true).status, 2);  // usage
}

// A session built from the options the component hands out writes the clean aperture and pixel aspect
// ratio into its description.
TEST(StdVideoOutside, SessionDescriptionCarriesApertureAndAspect) {
    VideoInstance v;
    ASSERT_EQ(SCDefaultPictHandleSettings(v.ci, nullptr, 1), kErrNone);
    v.Choose(FourCC("jpeg"), kVistrelManufacturer);
    // Numerator and denominator pairs: 60/1 wide and 44/1 high, with both offsets 0/1, inside the
    // 64 x 48 frame used below.
    const ImageDescriptionCleanAperture clap{60, 1, 44, 1, 0, 1, 0, 1};
    v.Set(kSCCleanApertureType, clap);
    v.Set(kSCPixelAspectType, ImageDescriptionPixelAspectRatio{10, 11});
    ICMCompressionSessionOptionsRef options = nullptr;
    ASSERT_EQ(SCCopyCompressionSessionOptions(v.ci, &options), kErrNone);
    // The session is created with an output callback, but no frame is handed to it in this test;
    // the callback simply passes the status on.
    ICMEncodedFrameOutputRecord record{[](void*, ICMCompressionSessionRef, VYStatus err, ICMEncodedFrameRef, void*) {
                                           return err;
                                       },
                                       nullptr, nullptr};
    ICMCompressionSessionRef session = nullptr;
    ASSERT_EQ(ICMCompressionSessionCreate(nullptr, 64, 48, FourCC("jpeg"), 600, options, nullptr, &record, &session),
              kErrNone);
    // Releasing the options before the description is read shows that the session keeps what it
    // needs from them.
    ICMCompressionSessionOptionsRelease(options);
    ImageDescriptionHandle desc = nullptr;
    // The description is read before any frame has been encoded, so the extensions must come from
    // the options alone. The handle is not disposed of here and is used just while the session
    // exists.
    ASSERT_EQ(ICMCompressionSessionGetProperty(session, FourCC("icse"), FourCC("idsc"), sizeof desc, &desc, nullptr),
              kErrNone);
    Handle clapExt = nullptr, paspExt = nullptr;
    ASSERT_EQ(GetImageDescriptionExtension(desc, &clapExt, FourCC("clap"), 1), kErrNone);
    ASSERT_EQ(GetImageDescriptionExtension(desc, &paspExt, FourCC("pasp"), 1), kErrNone);
    // The values were set as native structures, but the extension must hold them as big-endian
    // words: eight for the aperture, 32 bytes, and two for the aspect. Comparing whole vectors
    // also catches a wrong length.
    EXPECT_EQ(std::vector<uint8_t>(*clapExt, *clapExt + GetHandleSize(clapExt)),
              vistrel::test::BE32s({60, 1, 44, 1, 0, 1, 0, 1}));
    EXPECT_EQ(std::vector<uint8_t>(*paspExt, *paspExt + GetHandleSize(paspExt)), vistrel::test::BE32s({10, 11}));
    // The extension handles belong to the caller, unlike the description they were taken from.
    DisposeHandle(clapExt);
    DisposeHandle(paspExt);
    ICMCompressionSessionRelease(session);
}

}  // namespace
