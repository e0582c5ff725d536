// The compression-session path over ffmpeg's movies, fed by the real track data procedure: frames of
// an uncompressed source handed over as pixel buffers and a 'jpeg' source decoded by a decompression
// session (frame-time flag 0x4, each frame emitted once when its display time is set), both compressed
// by the raw compressor and read back by ffmpeg and ffprobe; encoder-driven passes in which the analysis
// passes write nothing; one-second chunks.
#include <gtest/gtest.h>

#include <vector>

#include "bundle/bundle.h"
#include "export/engine/output_track.h"
#include "host/core/endian.h"
#include "tests/export/engine/engine_fixtures.h"
#include "tests/support/requirements.h"
#include "tests/support/test_compressors.h"

namespace {

using namespace engine_test;
using vistrel::test::kCopyCodecType;
using vistrel::test::RegisteredTestCompressors;
using vistrel::test::ResetTestCompressors;
using vistrel::test::TestCompressors;

// Serves as the refCon of both callbacks below. frames counts the requests that succeeded and
// timingOnly the part of them that asked for no picture, so timingOnly never exceeds frames.
struct Counting {
    Source* source = nullptr;
    int frames = 0;
    int timingOnly = 0;
};
VYStatus CountingData(void* refCon, SourceDataRequest* r) {
    auto* c = static_cast<Counting*>(refCon);
    // The flags are read only once recordSize shows the request is the long form; a shorter record
    // need not hold requestFlags, and it counts as a full request.
    const bool timing =
        r->recordSize >= kSourceDataRequestLongSize && (r->requestFlags & kSourceRequestTimingOnly);
    const VYStatus err = videoTrackGetData(c->source->record, r);
    // A request that ends in an error, the end of the data included, is not counted, so a complete
    // pass over a ten-frame movie gives exactly 10.
    if (err == kErrNone) {
        ++c->frames;
        if (timing) ++c->timingOnly;
    }
    return err;
}
// The exporter hands the same refCon to its data and settings procedures, so this one must unwrap
// the Source that SettingsProc expects.
VYStatus CountingSettings(void* refCon, SInt32 id, OSType property, void* value) {
    return SettingsProc(static_cast<Counting*>(refCon)->source, id, property, value);
}

class VideoSessionFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(VistrelInitialize(), kErrNone);
        ResetTestCompressors();
    }
    void Open(const std::string& path) {
        source_ = path;
        ASSERT_EQ(VYNewMovieFromPath(&movie_, path.c_str(), kNewMovieActive), kErrNone);
        Track t = GetMovieIndTrackType(movie_, 1, FourCC("vide"));
        ASSERT_NE(t, nullptr);
        // The record is built in steps: created on the first video track, given its buffer and
        // description, then set to the range from 0 to the movie's duration and to the movie's
        // time scale.
        ASSERT_EQ(SMGetDataRefCreate(FourCC("vide"), movie_, t, nullptr, nullptr, &src_.record), kErrNone);
        ASSERT_EQ(SMGetDataRefSetupBufferAndDescription(src_.record), kErrNone);
        ASSERT_EQ(SMGetDataRefSetupTime(src_.record, 0, GetMovieDuration(movie_)), kErrNone);
        ASSERT_EQ(SMGetDataRefUpdateTimeScale(src_.record, GetMovieTimeScale(movie_), 0, 0), kErrNone);
    }
    void TearDown() override {
        // The record was created from the movie and goes first. This also runs with nothing
        // opened: after a skipped test, and at the start of the loop over the cases.
        SMGetDataRefDispose(src_.record);
        if (movie_) DisposeMovie(movie_);
    }
    std::string source_;
    Movie movie_ = nullptr;
    Source src_;
};

TEST_F(VideoSessionFiles, FramesThroughTheSessionMatchTheSource) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    struct Case {
        const char* file;
        bool decoded;
    };
    const Case cases[] = {{VISTREL_TEST_DATA "/video/raw10.mov", false},
                          {VISTREL_TEST_DATA "/export/sources/jpeg10.mov", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Releases the previous case's record and movie. The two resets after it matter if Open
        // then fails early: the fixture's own TearDown would otherwise dispose of the old ones a
        // second time.
        TearDown();
        src_ = Source{};
        movie_ = nullptr;
        Open(c.file);
        src_.settings.codecType = FourCC("raw ");
        src_.settings.depth = 32;
        Export ex(TrackData, &src_, SettingsProc, src_.record->timeScale);
        ex.track.useCompressionSession = 1;
        VYStatus status = kErrNone;
        EXPECT_EQ(ex.Run(&status), 10);
        // End of data is how a complete run finishes, so kErrEOF is the success value here.
        EXPECT_EQ(status, kErrEOF);
        const std::vector<Packet> in = Packets(source_), out = Packets(ex.path);
        ASSERT_EQ(out.size(), in.size());
        for (size_t i = 0; i < in.size(); ++i) {
            EXPECT_EQ(out[i].pts, in[i].pts) << i;
            EXPECT_EQ(out[i].duration, in[i].duration) << i;
            EXPECT_TRUE(out[i].key) << i;
        }
        // Raw to raw loses nothing, so the pictures must be identical. The JPEG source is decoded
        // by the session on one side and by ffmpeg on the other, and two decoders may round
        // differently, hence a PSNR floor.
        if (!c.decoded)
            EXPECT_EQ(FrameMd5(ex.path), FrameMd5(source_));
        else
            EXPECT_GE(Psnr(ex.path, source_), 38.0);
        // One-second chunks: ten frames of a tenth of a second are one chunk.
        const std::vector<uint8_t> file = ReadBinaryFile(ex.path);
        const std::string bytes(file.begin(), file.end());
        // From the start of the tag, 4 bytes of type and 4 of version and flags precede the
        // big-endian entry count, hence the offset of 8.
        const size_t stco = bytes.find("stco");
        ASSERT_NE(stco, std::string::npos);
        EXPECT_EQ(LoadBE32(file.data() + stco + 8), 1u);
    }
}

// Encoder-driven passes: two analysis passes write nothing and end at 0.1 and 0.2 of the progress; the
// second needs no source frames, so the source is asked for timing only; the output pass writes every
// frame once.
TEST_F(VideoSessionFiles, AnalysisPassesWriteNothing) {
    RegisteredTestCompressors codecs(true);
    {
        // The inner braces release the lock before the export starts.
        std::lock_guard<std::mutex> hold(TestCompressors().lock);
        TestCompressors().behaviour.analysisPasses = 2;
        TestCompressors().behaviour.analysisNeedsNoSource = true;
    }
    Open(VISTREL_TEST_DATA "/video/raw10.mov");
    src_.settings.codecType = kCopyCodecType;
    src_.settings.depth = 32;
    src_.settings.multiPass = NuMultiPassSettings{1, 0};
    Counting counting{&src_};
    Export ex(CountingData, &counting, CountingSettings, src_.record->timeScale);
    NuOutputTrack& t = ex.track;
    t.useCompressionSession = 1;
    t.supportsNoSourceSamplePass = 1;
    ASSERT_EQ(NuStartVideo(&t, nullptr, nullptr), kErrNone);
    // This is an upper limit, not the number of passes that run: the loop below stops after three,
    // once nextPassIsFinal is set.
    ASSERT_EQ(t.passCount, 13u);

    struct PassSeen {
        double end;
        SInt64 written;
        int frames;
        int timingOnly;
    };
    std::vector<PassSeen> passes;
    bool last = false;
    for (UInt32 pass = 1; pass <= t.passCount && !last; ++pass) {
        // Decided before the pass starts, from what the previous one left in nextPassIsFinal, and
        // the same value goes to both the start and the stop of the pass.
        last = pass == t.passCount || t.nextPassIsFinal;
        ASSERT_EQ(NuStartVideoPass(&t, last), kErrNone) << pass;
        const SInt64 before = WideToInt64(ex.position);
        counting.frames = counting.timingOnly = 0;
        VYStatus err = kErrNone;
        int guard = 0;
        // The guard turns a track that never ends into a failure: after 1000 calls err is still
        // kErrNone and the assertion below rejects it.
        while ((err = NuOutputVideo(&t, 0, ex.storage, &ex.position)) == kErrNone && ++guard < 1000) {
        }
        ASSERT_EQ(err, kErrEOF) << pass;
        // Taken before the pass is stopped, so the byte count covers only what NuOutputVideo
        // wrote.
        passes.push_back(
            {t.passEndProgress, WideToInt64(ex.position) - before, counting.frames, counting.timingOnly});
        ASSERT_EQ(NuStopVideoPass(&t, last), kErrNone) << pass;
    }
    ASSERT_EQ(passes.size(), 3u);
    EXPECT_NEAR(passes[0].end, 0.1, 1e-12);
    EXPECT_NEAR(passes[1].end, 0.2, 1e-12);
    EXPECT_NEAR(passes[2].end, 1.0, 1e-12);
    EXPECT_EQ(passes[0].written, 0);
    EXPECT_EQ(passes[1].written, 0);
    EXPECT_GT(passes[2].written, 0);
    // Timing-only requests count as frames too, so the second analysis pass also shows 10.
    for (const PassSeen& p : passes)
        EXPECT_EQ(p.frames, 10);
    EXPECT_EQ(passes[0].timingOnly, 0);
    EXPECT_EQ(passes[1].timingOnly, 10);
    EXPECT_EQ(passes[2].timingOnly, 0);
    ASSERT_EQ(NuStopVideo(&t, -1, ex.storage, &ex.position), kErrNone);
    ASSERT_NE(t.outputMedia, nullptr);
    // Ten frames of 1024 units each; at a tenth of a second a frame, that is one second at 10240
    // units a second.
    EXPECT_EQ(GetMediaDuration(t.outputMedia), 10 * 1024);
    Media media = t.outputMedia;
    // Three passes through the compressor must still leave a single sample description, not one
    // for each pass.
    EXPECT_EQ(GetMediaSampleDescriptionCount(media), 1);
}

}  // namespace
