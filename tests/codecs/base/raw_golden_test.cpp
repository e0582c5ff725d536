// The golden-frame harness, proved on uncompressed movies: each frame is read through the
// movie toolbox and the sample-table media handler (GetMediaSample), its rows packed, and
// its MD5 compared with ffmpeg's framemd5 of the same file (tests/ref/raw). When the raw
// codec lands, its decompressor takes the place of the row copy here.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "codecs/common/byte_swap.h"
#include "host/core/fourcc.h"
#include "host/core/md5.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movies.h"
#include "tests/support/golden_frames.h"
#include "tests/support/raw_video.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"

namespace {

// Releases what the decoder made on every way out.
struct MovieParts {
    // Null defaults matter because DecodeRawMovie can return early: a movie without a video track
    // runs the destructor with both handles still null.
    Movie movie = nullptr;
    Handle description = nullptr;
    Handle sample = nullptr;
    ~MovieParts() {
        DisposeHandle(sample);
        DisposeHandle(description);
        DisposeMovie(movie);
    }
};

// The raw family's decoder. Option dest=yuvs gives the '2vuy' frames as 'yuvs' (Y0 Cb Y1 Cr),
// through the byte-swap kernels.
VYStatus DecodeRawMovie(const GoldenCase& c, const FrameSink& sink) {
    // The layout is parsed once from sample description 1 and then used to unpack each sample the
    // media returns. Any nonzero status ends the decode and goes back to the caller, while
    // MovieParts releases whatever was made so far.
    MovieParts p;
    if (VYStatus err = VYNewMovieFromPath(&p.movie, c.FixturePath().c_str(), 0)) return err;
    Track track = GetMovieIndTrackType(p.movie, 1, FourCC("vide"));
    if (!track) return kErrInvalidTrack;
    Media media = GetTrackMedia(track);
    p.description = NewHandle(0);
    p.sample = NewHandle(0);
    if (!p.description || !p.sample) return kErrMemFull;
    GetMediaSampleDescription(media, 1, p.description);
    RawFrameLayout layout;
    if (VYStatus err = RawFrameLayoutFromDescription(reinterpret_cast<const uint8_t*>(*p.description),
                                                  static_cast<size_t>(GetHandleSize(p.description)), &layout))
        return err;
    const std::string dest = c.Option("dest");
    const bool toYuvs = dest == "yuvs" && layout.codec == FourCC("2vuy");
    // An unknown dest value, or yuvs asked of a movie that is not '2vuy', is an error, so a
    // mistake in the case table cannot pass as a plain decode.
    if (!dest.empty() && !toYuvs) return kErrParam;
    // The case names the pixel format its reference was made in. Checking it here reports a wrong
    // table entry as a parameter error instead of as an MD5 mismatch on frame 0.
    if (c.pixelFormat != (toYuvs ? "yuyv422" : RawFramePixelFormat(layout))) return kErrParam;

    std::vector<uint8_t> frame;
    const TimeValue64 end = GetMediaDuration64(media);
    // The loop header has no step: t moves at the bottom, once the sample's own start and duration
    // are known.
    for (TimeValue t = 0; t < end;) {
        SInt32 size = 0, descriptionIndex = 0, count = 0;
        TimeValue sampleTime = 0, perSample = 0;
        SInt16 flags = 0;
        if (VYStatus err = GetMediaSample(media, p.sample, 0, &size, t, &sampleTime, &perSample, nullptr,
                                       &descriptionIndex, 1, &count, &flags))
            return err;
        // The layout came from description 1, so a sample using another one cannot be unpacked
        // with it. A duration of zero would leave t where it is and loop forever, and a negative
        // size would become huge in the cast to size_t below.
        if (descriptionIndex != 1 || count != 1 || perSample <= 0 || size < 0) return kErrCodecBadData;
        if (VYStatus err = UnpackRawFrame(layout, reinterpret_cast<const uint8_t*>(*p.sample),
                                       static_cast<size_t>(size), &frame))
            return err;
        // The swap works in place and counts 16-bit units, hence size / 2: Cb Y0 Cr Y1 becomes Y0
        // Cb Y1 Cr.
        if (toYuvs) ByteSwap().swap16(frame.data(), frame.data(), frame.size() / 2);
        // A sink that returns false wants no more frames. That is not a decoding failure, so the
        // status is still kErrNone.
        if (!sink(frame.data(), frame.size())) break;
        // Stepping from the sample's own start, not from t, lands on its end: a start of 600 and a
        // duration of 20 give 620.
        t = sampleTime + perSample;
    }
    return kErrNone;
}

TEST(RawGolden, EveryFrameMatchesFfmpeg) {
    ASSERT_EQ(kErrNone, VistrelInitialize());
    // The count is taken after initialisation, so handles that start-up makes belong to the
    // baseline and a difference at the end comes from the decoding.
    const size_t handles = LiveHandleCount();
    CheckGoldenFamily("raw", DecodeRawMovie);
    EXPECT_EQ(LiveHandleCount(), handles);
}

// The committed references are what the documented command makes from the fixtures.
TEST(RawGolden, ReferencesAreWhatTheRegenerationCommandMakes) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ScopedTempDir dir;
    // The quotes keep a directory name with spaces in one piece. Standard output is dropped, but
    // errors from the script still reach the test log.
    const std::string cmd =
        VISTREL_TEST_DATA "/../../scripts/regen_refs.sh raw --out '" + dir.path() + "' >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::vector<GoldenCase> cases;
    std::string error;
    ASSERT_TRUE(ReadGoldenCaseTable(GoldenRefRoot() + "/raw/cases.txt", "raw", &cases, &error)) << error;
    for (const GoldenCase& c : cases) {
        EXPECT_EQ(ReadFileBytes(dir.Join(c.name + ".md5")), ReadFileBytes(c.ReferencePath())) << c.name;
    }
}

// ---- The harness's own reports ------------------------------------------------------

// A family of one case whose decoder hands out the frames it is given.
class HarnessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(WriteFileBytes(dir.Join("cases.txt"), "# a comment\n\nc1  some/file.mov  gray  -\n"));
        std::string error;
        std::vector<GoldenCase> cases;
        ASSERT_TRUE(ReadGoldenCaseTable(dir.Join("cases.txt"), "fake", &cases, &error)) << error;
        ASSERT_EQ(cases.size(), 1u);
        c = cases[0];
    }
    // Writes one "index MD5" line per frame, counted from 0, to the file that c.ReferencePath()
    // names. A second call replaces the first reference.
    void Reference(const std::vector<std::string>& frames) {
        std::string text;
        for (size_t i = 0; i < frames.size(); ++i)
            text += std::to_string(i) + " " + MD5::Hex(frames[i].data(), frames[i].size()) + "\n";
        ASSERT_TRUE(WriteFileBytes(dir.Join("c1.md5"), text));
    }
    static GoldenDecoder Giving(std::vector<std::string> frames, VYStatus status = kErrNone) {
        // The frames are captured by value because the decoder runs after Giving has returned. The
        // chosen status is returned even when the sink stops the loop.
        return [frames, status](const GoldenCase&, const FrameSink& sink) {
            for (const std::string& f : frames) {
                if (!sink(reinterpret_cast<const uint8_t*>(f.data()), f.size())) break;
            }
            return status;
        };
    }
    ScopedTempDir dir;
    GoldenCase c;
};

TEST_F(HarnessTest, ReportsFramesThatDifferAreMissingOrAreExtra) {
    Reference({"frame zero", "frame one", "frame two"});
    EXPECT_EQ(c.ReferencePath(), dir.Join("c1.md5"));
    EXPECT_TRUE(MatchesGoldenFrames(c, Giving({"frame zero", "frame one", "frame two"})));
    const struct {
        std::vector<std::string> frames;
        VYStatus status;
        const char* report;
    } cases[] = {
        {{"frame zero", "frame 1", "frame two"}, kErrNone, "frame 1: "},
        {{"frame zero", "frame one"}, kErrNone, "2 frames decoded, the reference has 3"},
        {{"frame zero", "frame one", "frame two", "more"}, kErrNone, "4 frames decoded, the reference has 3"},
        {{"frame zero"}, kErrCodecBadData, "failed with status -8969 after 1 frames"},
    };
    for (const auto& k : cases) {
        const ::testing::AssertionResult r = MatchesGoldenFrames(c, Giving(k.frames, k.status));
        EXPECT_FALSE(r);
        EXPECT_NE(std::string(r.message()).find(k.report), std::string::npos) << r.message();
    }
}

TEST_F(HarnessTest, MalformedTablesAndReferencesAreRefusedWithTheirLine) {
    const struct {
        const char* table;
        const char* report;
    } tables[] = {
        {"a b c\n", ":1: a case is"},          {"a b c - extra\n", ":1: a case is"},
        {"# only comments\n", "no cases"},     {"a f p -\na g p -\n", ":2: case 'a' twice"},
        {"a f p dest\n", ":1: option 'dest'"}, {"a f p x=1,=2\n", ":1: option '=2'"},
    };
    for (const auto& t : tables) {
        ASSERT_TRUE(WriteFileBytes(dir.Join("bad.txt"), t.table));
        std::vector<GoldenCase> cases;
        std::string error;
        EXPECT_FALSE(ReadGoldenCaseTable(dir.Join("bad.txt"), "fake", &cases, &error)) << t.table;
        EXPECT_NE(error.find(t.report), std::string::npos) << error;
    }
    ASSERT_TRUE(WriteFileBytes(dir.Join("opts.txt"), "a f p x=1,dest=yuvs,empty=\n"));
    std::vector<GoldenCase> cases;
    std::string error;
    ASSERT_TRUE(ReadGoldenCaseTable(dir.Join("opts.txt"), "fake", &cases, &error)) << error;
    EXPECT_EQ(cases[0].Option("dest"), "yuvs");
    // An option given an empty value counts as set, so the fallback "unset" applies to an absent
    // option but not to "empty=".
    EXPECT_EQ(cases[0].Option("empty", "unset"), "");
    EXPECT_EQ(cases[0].Option("absent", "unset"), "unset");

    const char* md5 = "0123456789abcdef0123456789abcdef";
    const struct {
        std::string text;
        const char* report;
    } references[] = {
        {"", "no frames"},
        {std::string("1 ") + md5 + "\n", ":1: expected \"0 MD5\""},
        {std::string("0 ") + md5 + "\n0 " + md5 + "\n", ":2: expected \"1 MD5\""},
        {"0 0123\n", ":1:"},
        {std::string("0 ") + md5 + " extra\n", ":1:"},
    };
    for (const auto& r : references) {
        ASSERT_TRUE(WriteFileBytes(dir.Join("c1.md5"), r.text));
        // The frame "x" matches none of these references, so a failed result alone proves little.
        // The search for the report text shows that the reference itself was refused.
        const ::testing::AssertionResult result = MatchesGoldenFrames(c, Giving({"x"}));
        EXPECT_FALSE(result);
        EXPECT_NE(std::string(result.message()).find(r.report), std::string::npos) << result.message();
    }
}

}  // namespace
