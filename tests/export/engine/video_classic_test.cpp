// The classic video path over ffmpeg's movies, fed by the real video track data procedure and written
// through the file data handler: copied samples equal the source's packets (ffprobe's MD5s and flags),
// recompressed frames equal ffmpeg's framemd5 of the source ('raw ') or come within 38 dB of it
// ('jpeg'), chunks hold half a second; and the edge cases over scripted sources (a zero frame
// duration, a short frame that must not be wrapped, two descriptions, the MPEG-4 trailer rule).
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "export/engine/output_track.h"
#include "export/engine/video_internal.h"
#include "export/sources/source_video.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/fourcc.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_storage.h"
#include "tests/export/engine/engine_fixtures.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_compressors.h"
#include "tests/support/test_effect_codec.h"
#include "tests/support/tool_run.h"

namespace {

using namespace engine_test;

class VideoClassicFiles : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(VistrelInitialize(), kErrNone); }
    void Open(const std::string& path) {
        source_ = path;
        ASSERT_EQ(VYNewMovieFromPath(&movie_, path.c_str(), kNewMovieActive), kErrNone);
        Track t = GetMovieIndTrackType(movie_, 1, FourCC("vide"));
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(SMGetDataRefCreate(FourCC("vide"), movie_, t, nullptr, nullptr, &src_.record), kErrNone);
        ASSERT_EQ(SMGetDataRefSetupBufferAndDescription(src_.record), kErrNone);
        ASSERT_EQ(SMGetDataRefSetupTime(src_.record, 0, GetMovieDuration(movie_)), kErrNone);
        ASSERT_EQ(SMGetDataRefUpdateTimeScale(src_.record, GetMovieTimeScale(movie_), 0, 0), kErrNone);
    }
    void TearDown() override {
        SMGetDataRefDispose(src_.record);
        if (movie_) DisposeMovie(movie_);
    }
    std::string source_;
    Movie movie_ = nullptr;
    Source src_;
};

// The copy path: the file holds the source's samples byte for byte with their own flags.
TEST_F(VideoClassicFiles, CopiedSamplesEqualTheSourcePackets) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    struct Case {
        const char* file;
        OSType codec;
        bool transcode;
    };
    const Case cases[] = {
        {VISTREL_TEST_DATA "/video/raw10.mov", FourCC("raw "), true},
        {VISTREL_TEST_DATA "/export/sources/jpeg10.mov", FourCC("jpeg"), true},
        {VISTREL_TEST_DATA "/video/raw10.mov", 0, false},  // no codec configured: copied as well
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TearDown();
        src_ = Source{};
        movie_ = nullptr;
        Open(c.file);
        src_.settings.codecType = c.codec;
        src_.settings.transcode = c.transcode;
        Export ex(TrackData, &src_, SettingsProc, src_.record->timeScale);
        EXPECT_EQ(ex.Run(), 10);
        EXPECT_EQ(ex.track.passThrough, c.codec != 0 ? 1 : 0);
        const std::vector<Packet> in = Packets(source_), out = Packets(ex.path);
        ASSERT_EQ(out.size(), in.size());
        for (size_t i = 0; i < in.size(); ++i) {
            EXPECT_EQ(out[i].md5, in[i].md5) << i;
            EXPECT_EQ(out[i].key, in[i].key) << i;
            EXPECT_EQ(out[i].pts, in[i].pts) << i;
            EXPECT_EQ(out[i].duration, in[i].duration) << i;
        }
    }
}

// Recompression: through the raw compressor the frames are ffmpeg's own frame for frame (the source
// wrapped directly: uncompressed at the output size); through the JPEG compressor within 38 dB.
TEST_F(VideoClassicFiles, RecompressedFramesMatchTheSource) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    Open(VISTREL_TEST_DATA "/video/raw10.mov");
    for (OSType codec : {FourCC("raw "), FourCC("jpeg")}) {
        SCOPED_TRACE(codec);
        src_.settings = Settings{};
        src_.settings.codecType = codec;
        src_.settings.depth = codec == FourCC("raw ") ? 32 : 24;
        Export ex(TrackData, &src_, SettingsProc, src_.record->timeScale);
        VYStatus status = kErrNone;
        EXPECT_EQ(ex.Run(&status), 10);
        EXPECT_EQ(status, kErrEOF);
        EXPECT_EQ(ex.track.passThrough, 0);
        if (codec == FourCC("raw ")) {
            EXPECT_EQ(FrameMd5(ex.path), FrameMd5(source_));
        } else {
            EXPECT_GE(Psnr(ex.path, source_), 38.0);
            EXPECT_EQ(Packets(ex.path).size(), 10u);
        }
    }
}

// Chunks of the classic path hold at most half a second: ten frames of a tenth of a second make two
// runs of five samples back to back in the file.
TEST_F(VideoClassicFiles, ChunksHoldHalfASecond) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    Open(VISTREL_TEST_DATA "/video/raw10.mov");
    src_.settings.codecType = FourCC("raw ");
    src_.settings.transcode = true;
    Export ex(TrackData, &src_, SettingsProc, src_.record->timeScale);
    EXPECT_EQ(ex.Run(), 10);
    // The chunk offsets and the sample-to-chunk table as stored: two chunks of five samples.
    const std::vector<uint8_t> file = ReadBinaryFile(ex.path);
    const std::string bytes(file.begin(), file.end());
    const size_t stco = bytes.find("stco"), stsc = bytes.find("stsc");
    ASSERT_NE(stco, std::string::npos);
    ASSERT_NE(stsc, std::string::npos);
    EXPECT_EQ(LoadBE32(file.data() + stco + 8), 2u);
    ASSERT_GE(LoadBE32(file.data() + stsc + 8), 1u);
    EXPECT_EQ(LoadBE32(file.data() + stsc + 12), 1u);  // from the first chunk
    EXPECT_EQ(LoadBE32(file.data() + stsc + 16), 5u);  // five samples a chunk
    const std::vector<Packet> out = Packets(ex.path);
    ASSERT_EQ(out.size(), 10u);
    for (size_t i = 1; i < out.size(); ++i)
        EXPECT_EQ(out[i].pos, out[i - 1].pos + out[i - 1].size) << i;  // nothing else was written between
}

// ---- Scripted sources --------------------------------------------------------------------------

// 'raw ' 32-bit frames of 4 x 2 pixels, their sizes, durations and descriptions scripted.
struct Frame {
    UInt32 size = 32;
    TimeValue duration = 0;
    SInt32 seed = 1;
    SInt16 width = 4;
};
struct Scripted {
    Settings settings;
    std::vector<Frame> frames;
    size_t next = 0;
    std::vector<UInt8> bytes;
    Handle description = nullptr;
    OSType codec = FourCC("raw ");
    ~Scripted() { DisposeHandle(description); }
};

constexpr OSType kRawType = FourCC("raw ");
Handle RawDescription(SInt16 width, SInt16 height, OSType codec = kRawType) {
    ImageDescriptionFields f{};
    f.idSize = 86;
    f.cType = codec;
    f.width = width;
    f.height = height;
    f.hRes = f.vRes = 72 << 16;
    f.frameCount = 1;
    f.depth = 32;
    f.clutID = -1;
    ImageDescriptionHandle d = nullptr;
    EXPECT_EQ(NewImageDescription(f, &d), kErrNone);
    return reinterpret_cast<Handle>(d);
}

VYStatus ScriptedData(void* refCon, SourceDataRequest* r) {
    auto* s = static_cast<Scripted*>(refCon);
    if (s->next >= s->frames.size()) return kErrEOF;
    const Frame& f = s->frames[s->next++];
    DisposeHandle(s->description);
    s->description = RawDescription(f.width, 2, s->codec);
    s->bytes.resize(f.size);
    for (UInt32 k = 0; k < f.size; ++k)
        s->bytes[k] = static_cast<UInt8>(s->next * 16 + k);  // frame n (from 1), byte k
    r->actualTime = r->requestedTime;
    r->dataPtr = reinterpret_cast<Ptr>(s->bytes.data());
    r->dataSize = f.size;
    r->description = s->description;
    r->descriptionType = FourCC("vide");
    r->descriptionSeed = f.seed;
    r->durationPerSample = f.duration;
    return kErrNone;
}
VYStatus ScriptedSettings(void* refCon, SInt32, OSType property, void* value) {
    Source wrap;
    wrap.settings = static_cast<Scripted*>(refCon)->settings;
    return SettingsProc(&wrap, 0, property, value);
}

// Read back by the movie toolbox: each sample's duration and description index.
struct Sample {
    TimeValue duration;
    SInt32 descriptionIndex;
};
std::vector<Sample> ReadSamples(const std::string& path) {
    std::vector<Sample> samples;
    Movie movie = nullptr;
    EXPECT_EQ(VYNewMovieFromPath(&movie, path.c_str(), 0), kErrNone);
    if (movie == nullptr) return samples;
    Media media = GetTrackMedia(GetMovieIndTrackType(movie, 1, FourCC("vide")));
    TimeValue t = 0;
    Handle data = NewHandle(0);
    while (media != nullptr && t < GetMediaDuration(media)) {
        SInt32 size = 0, index = 0;
        TimeValue sampleTime = 0, duration = 0;
        if (GetMediaSample(media, data, 0, &size, t, &sampleTime, &duration, nullptr, &index, 1, nullptr,
                           nullptr) != kErrNone ||
            duration <= 0)
            break;
        samples.push_back({duration, index});
        t = sampleTime + duration;
    }
    DisposeHandle(data);
    DisposeMovie(movie);
    return samples;
}

class VideoClassicScripted : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(VistrelInitialize(), kErrNone); }
};

// Frame durations: a source reporting 0 at 600 gives 40 (a 15th of a second); a rate that divides to 0
// still moves the output on by 1; a configured rate wins over the source's.
TEST_F(VideoClassicScripted, FrameDurations) {
    struct Case {
        const char* name;
        VYTimeScale scale;
        Fixed rate;
        TimeValue sourceDuration;
        TimeValue expected;
    };
    const Case cases[] = {
        {"source duration 0 at 600", 600, 0, 0, 40},
        {"source duration 0 at 10", 10, 0, 0, 1},
        {"rate divides to 0", 10, Long2Fix(30), 5, 1},
        {"rate wins", 600, Long2Fix(25), 7, 24},
        {"source's own", 600, 0, 50, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scripted s;
        s.frames.assign(3, Frame{32, c.sourceDuration, 1, 4});
        s.settings.frameRate = c.rate;
        s.settings.codecType = FourCC("raw ");  // the source's own codec: copied
        s.settings.transcode = true;
        Export ex(ScriptedData, &s, ScriptedSettings, c.scale);
        EXPECT_EQ(ex.Run(), 3);
        EXPECT_EQ(ex.track.currentTime, 3 * c.expected);
        for (const Sample& sample : ReadSamples(ex.path))
            EXPECT_EQ(sample.duration, c.expected);
    }
}

// A frame too short for its picture is never wrapped (the wrap would read past it): it goes to the
// decoder instead, whose own checks then hold (under the address sanitizer nothing is read past).
TEST_F(VideoClassicScripted, ShortUncompressedFrameIsNotWrapped) {
    struct Case {
        UInt32 size;
        bool wrapped;
    };
    const Case cases[] = {{32, true}, {48, true}, {31, false}, {4, false}, {0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        Scripted s;
        s.frames.assign(1, Frame{c.size, 100, 1, 4});
        s.settings.codecType = FourCC("raw ");
        s.settings.depth = 32;
        Export ex(ScriptedData, &s, ScriptedSettings, 600);
        ASSERT_EQ(NuStartVideo(&ex.track, nullptr, nullptr), kErrNone);
        const VYStatus status = NuOutputVideo(&ex.track, 0, ex.storage, &ex.position);
        ASSERT_NE(ex.track.offscreen, nullptr);
        EXPECT_EQ(ex.track.decompressSequence == 0, c.wrapped);
        if (c.wrapped) {
            EXPECT_EQ(status, kErrNone);
        }
    }
}

// Two descriptions: the second starts a segment, and what the first batched goes in with the first
// description before anything of the second.
TEST_F(VideoClassicScripted, DescriptionChangeStartsASegment) {
    Scripted s;
    s.frames = {Frame{32, 100, 1, 4}, Frame{32, 100, 1, 4}, Frame{48, 100, 2, 6}, Frame{48, 100, 2, 6}};
    Export ex(ScriptedData, &s, ScriptedSettings, 600);
    EXPECT_EQ(ex.Run(), 4);
    const std::vector<Sample> samples = ReadSamples(ex.path);
    ASSERT_EQ(samples.size(), 4u);
    EXPECT_EQ(samples[0].descriptionIndex, 1);
    EXPECT_EQ(samples[1].descriptionIndex, 1);
    EXPECT_EQ(samples[2].descriptionIndex, 2);
    EXPECT_EQ(samples[3].descriptionIndex, 2);
}

// The MPEG-4 end code joins the last frame only when that frame ends at the write position.
VYStatus NoFrames(void*, SourceDataRequest*) {
    return kErrEOF;
}
TEST_F(VideoClassicScripted, MPEG4TrailerOnlyAfterTheLastFrame) {
    struct Case {
        const char* name;
        SInt64 pendingOffset;
        bool appended;
    };
    const Case cases[] = {{"ends at the position", 4096 - 100, true},
                          {"sound written after it", 1000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scripted s;
        Export ex(NoFrames, &s, ScriptedSettings, 600);
        NuOutputTrack& t = ex.track;
        t.appendMPEG4VideoTrailers = 1;
        t.spatialSettings.codecType = FourCC("mp4v");
        t.compressedDescription =
            reinterpret_cast<ImageDescriptionHandle>(RawDescription(4, 2, FourCC("mp4v")));
        t.pendingOffset = c.pendingOffset;
        t.pendingSize = 100;
        ex.position.hi = 0;
        ex.position.lo = 4096;
        EXPECT_EQ(NuOutputVideo(&t, 0, ex.storage, &ex.position), kErrEOF);
        EXPECT_EQ(t.pendingSize, c.appended ? 104u : 100u);
        EXPECT_EQ(ex.position.lo, c.appended ? 4100u : 4096u);
        DisposeHandle(reinterpret_cast<Handle>(t.compressedDescription));
        t.compressedDescription = nullptr;
        t.pendingSize = 0;
    }
}

}  // namespace

namespace {

// Transcoding: with 'trnc' set, copy frames of the output size go through the host's transcoder into
// the output codec without a decode; each sample is the transcoder's conversion of its source frame.
TEST_F(VideoClassicScripted, TranscodedSamplesAreTheTranscodersOutput) {
    vistrel::test::RegisteredTestCompressors codecs;
    Scripted s;
    s.frames.assign(3, Frame{32, 100, 1, 4});
    s.codec = vistrel::test::kCopyCodecType;
    s.settings.codecType = vistrel::test::kReversedCodecType;
    s.settings.transcode = true;
    Export ex(ScriptedData, &s, ScriptedSettings, 600);
    EXPECT_EQ(ex.Run(), 3);
    Movie movie = nullptr;
    ASSERT_EQ(VYNewMovieFromPath(&movie, ex.path.c_str(), 0), kErrNone);
    Media media = GetTrackMedia(GetMovieIndTrackType(movie, 1, FourCC("vide")));
    ASSERT_NE(media, nullptr);
    Handle description = NewHandle(0);
    GetMediaSampleDescription(media, 1, description);
    EXPECT_EQ(LoadBE32(reinterpret_cast<const UInt8*>(*description) + 4), vistrel::test::kReversedCodecType);
    Handle data = NewHandle(0);
    for (int i = 0; i < 3; ++i) {
        SInt32 size = 0;
        TimeValue sampleTime = 0, duration = 0;
        ASSERT_EQ(GetMediaSample(media, data, 0, &size, i * 100, &sampleTime, &duration, nullptr, nullptr, 1,
                                 nullptr, nullptr),
                  kErrNone);
        ASSERT_EQ(size, 32);
        // Frame i + 1's bytes, reversed.
        for (SInt32 b = 0; b < size; ++b)
            EXPECT_EQ(static_cast<UInt8>((*data)[b]), static_cast<UInt8>((i + 1) * 16 + (size - 1 - b))) << b;
    }
    DisposeHandle(data);
    DisposeHandle(description);
    DisposeMovie(movie);
}

}  // namespace

namespace {

// The effect over every frame, on both paths: its progress is the frame's time over the source's
// duration (600 at 600: the frame at 300 sees 0.5), and the output is the source scaled by it.
TEST_F(VideoClassicScripted, EffectSeesProgressAndDraws) {
    using vistrel::test::kTestFadeEffectType;
    using vistrel::test::TestEffect;
    for (bool session : {false, true}) {
        SCOPED_TRACE(session ? "session" : "classic");
        vistrel::test::ResetTestEffect();
        Scripted s;
        s.frames.assign(6, Frame{32, 100, 1, 4});
        s.settings.codecType = FourCC("raw ");
        s.settings.depth = 32;
        s.settings.duration.value.lo = 600;
        s.settings.duration.scale = 600;
        VYAtomContainer effect = nullptr;
        ASSERT_EQ(VYNewAtomContainer(&effect), kErrNone);
        UInt8 type[4];
        StoreBE32(type, kTestFadeEffectType);
        ASSERT_EQ(VYInsertChild(effect, kParentAtomIsContainer, FourCC("what"), 1, 0, 4, type, nullptr),
                  kErrNone);
        s.settings.effect = effect;
        Export ex(ScriptedData, &s, ScriptedSettings, 600);
        ex.track.useCompressionSession = session ? 1 : 0;
        VYStatus status = kErrNone;
        EXPECT_EQ(ex.Run(&status), 6);
        EXPECT_EQ(status, kErrEOF);
        std::vector<double> progress;
        {
            std::lock_guard<std::mutex> hold(TestEffect().lock);
            progress = TestEffect().progress;
            for (OSType t : TestEffect().sourceTypes)
                EXPECT_EQ(t, FourCC("srca"));
        }
        ASSERT_EQ(progress.size(), 6u);
        for (size_t i = 0; i < progress.size(); ++i)
            EXPECT_NEAR(progress[i], i / 6.0, 1e-9) << i;
        // The frame at 300 drawn at half strength.
        Movie movie = nullptr;
        ASSERT_EQ(VYNewMovieFromPath(&movie, ex.path.c_str(), 0), kErrNone);
        Media media = GetTrackMedia(GetMovieIndTrackType(movie, 1, FourCC("vide")));
        ASSERT_NE(media, nullptr);
        Handle data = NewHandle(0);
        SInt32 size = 0;
        TimeValue sampleTime = 0, duration = 0;
        ASSERT_EQ(GetMediaSample(media, data, 0, &size, 300, &sampleTime, &duration, nullptr, nullptr, 1,
                                 nullptr, nullptr),
                  kErrNone);
        ASSERT_GE(size, 32);
        // Frame 4's source bytes are 4 * 16 + k; its first pixel's red channel (byte 1) halved.
        EXPECT_EQ(static_cast<UInt8>((*data)[1]), static_cast<UInt8>((4 * 16 + 1) * 0.5 + 0.5));
        DisposeHandle(data);
        DisposeMovie(movie);
        VYDisposeAtomContainer(effect);
    }
}

}  // namespace
