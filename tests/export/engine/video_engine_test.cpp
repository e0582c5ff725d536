// The video engine's record, settings, passes and releases, driven by a scripted source and defaults.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "bundle/bundle.h"
#include "export/engine/output_track.h"
#include "export/mpeg4/mp4_structures.h"
#include "host/core/fixmath.h"
#include "host/core/fourcc.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_storage.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_compressors.h"

namespace {

using vistrel::test::kCopyCodecType;
using vistrel::test::RegisteredTestCompressors;
using vistrel::test::ResetTestCompressors;
using vistrel::test::TestCompressors;

// One scripted answer: the bytes written and the status returned (a default procedure writes and
// still answers -50).
struct Answer {
    std::vector<uint8_t> bytes;
    VYStatus status = kErrNone;
};
template <class T>
Answer Value(const T& v, VYStatus status = kErrNone) {
    Answer a;
    a.bytes.resize(sizeof(T));
    std::memcpy(a.bytes.data(), &v, sizeof(T));
    a.status = status;
    return a;
}

struct Script {
    std::map<OSType, Answer> answers;
    std::vector<OSType> asked;
    VYStatus Ask(OSType property, void* value) {
        asked.push_back(property);
        auto it = answers.find(property);
        if (it == answers.end()) return kErrParam;
        std::memcpy(value, it->second.bytes.data(), it->second.bytes.size());
        return it->second.status;
    }
    bool Asked(OSType p) const { return std::find(asked.begin(), asked.end(), p) != asked.end(); }
};

struct Scripts {
    Script source;
    Script defaults;
};

VYStatus SourceProc(void* refCon, SInt32 trackID, OSType property, void* value) {
    EXPECT_EQ(trackID, 1);
    return static_cast<Scripts*>(refCon)->source.Ask(property, value);
}
VYStatus DefaultsProc(void* exporter, SourcePropertyProc caller, void* refCon, OSType property, void* value) {
    EXPECT_EQ(caller, &SourceProc);
    EXPECT_EQ(exporter, refCon);
    return static_cast<Scripts*>(exporter)->defaults.Ask(property, value);
}

SCSpatialSettings Spatial(OSType codecType, CodecComponent codec = nullptr) {
    SCSpatialSettings s{};
    s.codecType = codecType;
    s.codec = codec;
    s.depth = 24;
    s.spatialQuality = kCodecNormalQuality;
    return s;
}

class VideoEngineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        VistrelInitialize();
        ResetTestCompressors();
        scripts_ = Scripts{};
        std::memset(&track_, 0, sizeof track_);
        track_.trackType = FourCC("vide");
        track_.trackID = 1;
        track_.isVideo = 1;
        track_.sourceTimeScale = 600;
        track_.getPropertyProc = SourceProc;
        track_.refCon = &scripts_;
    }
    void TearDown() override { NuEmptyOutputTrack(&track_); }
    void Start() { ASSERT_EQ(NuStartVideo(&track_, DefaultsProc, &scripts_), kErrNone); }

    Scripts scripts_;
    NuOutputTrack track_;
};

OSType Code(const char* s) {
    return (OSType(uint8_t(s[0])) << 24) | (OSType(uint8_t(s[1])) << 16) | (OSType(uint8_t(s[2])) << 8) |
           OSType(uint8_t(s[3]));
}
std::vector<OSType> Codes(std::initializer_list<const char*> names) {
    std::vector<OSType> v;
    for (const char* n : names)
        v.push_back(Code(n));
    return v;
}

// The defaults are read in their order, the codec's own rows only with a codec; failures take the
// stated fall-backs, and a written value counts whatever the status.
TEST_F(VideoEngineTest, DefaultsAreReadInOrderWithTheirFallbacks) {
    struct Case {
        const char* name;
        OSType codecType;
        bool sptlFails;
        std::vector<OSType> expected;
    };
    const Case cases[] = {
        {"codec", kCopyCodecType, false,
         Codes({"dint", "wdth", "hegt", "sptl", "tprl", "drat", "cmfr", "cdec", "psfr", "mpes", "bfra",
                "hard", "ends", "iflt", "trnc", "chap"})},
        {"no codec", 0, false, Codes({"dint", "wdth", "hegt", "sptl", "iflt", "trnc", "chap"})},
        {"sptl fails", kCopyCodecType, true, Codes({"dint", "wdth", "hegt", "sptl", "iflt", "trnc", "chap"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        scripts_.source.answers[FourCC("ucfg")] = Value(UInt8{1});
        scripts_.defaults.answers[FourCC("wdth")] = Value(Long2Fix(320), kErrParam);
        scripts_.defaults.answers[FourCC("sptl")] =
            Value(Spatial(c.codecType), c.sptlFails ? kErrParam : kErrNone);
        scripts_.defaults.answers[FourCC("cmfr")] = Value(FourCC("test"));
        // 'drat' and 'tprl' fail: the data rate falls back to 256000, the temporal quality to 0.
        Start();
        EXPECT_EQ(scripts_.defaults.asked, c.expected);
        EXPECT_EQ(track_.width, Long2Fix(320));  // stored though answered -50
        if (c.sptlFails) {
            EXPECT_EQ(track_.spatialSettings.codecType, 0u);
            EXPECT_EQ(track_.codecManufacturer, 0u);
        } else if (c.codecType != 0) {
            EXPECT_EQ(track_.dataRateSettings.dataRate, kNuDefaultDataRate);
            EXPECT_EQ(track_.dataRateKbps, kNuDefaultDataRate / 125);
            EXPECT_EQ(track_.temporalSettings.temporalQuality, 0u);
        }
    }
}

TEST_F(VideoEngineTest, WithoutConfigurationOnlyTheSourceIsAsked) {
    scripts_.source.answers[FourCC("ucfg")] = Value(UInt8{0});
    scripts_.source.answers[FourCC("chap")] = Value(UInt8{1});
    Start();
    EXPECT_TRUE(scripts_.defaults.asked.empty());
    // No codec: every frame is copied in one pass, and a chapter source is still known as one.
    EXPECT_EQ(track_.passCount, 1u);
    EXPECT_EQ(track_.spatialSettings.codec, nullptr);
    EXPECT_EQ(track_.chapterTrack, 1);
}

// A codec no compressor serves: no pass of its own, and 'akff' and 'chap' are not read.
TEST_F(VideoEngineTest, NoCompressorRunsNoPass) {
    scripts_.source.answers[FourCC("sptl")] = Value(Spatial(FourCC("zzzz")));
    Start();
    EXPECT_EQ(track_.passCount, 0u);
    EXPECT_EQ(track_.nextPassIsFinal, 0);
    EXPECT_FALSE(scripts_.source.Asked(FourCC("akff")));
    EXPECT_FALSE(scripts_.source.Asked(FourCC("chap")));
}

// A source naming codec type 0 exports without compression settings: no 'tprl', 'drat' or 'cmfr'.
TEST_F(VideoEngineTest, SourceCodecTypeZeroReadsNoCodecSettings) {
    RegisteredTestCompressors codecs(true);
    track_.useCompressionSession = 1;
    scripts_.source.answers[FourCC("sptl")] = Value(Spatial(0));
    scripts_.source.answers[FourCC("mpes")] = Value(NuMultiPassSettings{1, 0});
    Start();
    for (const char* p : {"tprl", "drat", "cmfr", "mpes"})
        EXPECT_FALSE(scripts_.source.Asked(Code(p))) << p;
    EXPECT_EQ(track_.passCount, 1u);
    EXPECT_EQ(track_.multiPassSettings.allowMultiPass, 0);
}

// The source's codec replaces the configured one: its settings are disposed, its quality and rate
// cleared before the source's own are asked.
TEST_F(VideoEngineTest, SourceCodecReplacesConfiguredSettings) {
    RegisteredTestCompressors codecs;
    scripts_.source.answers[FourCC("ucfg")] = Value(UInt8{1});
    scripts_.defaults.answers[FourCC("sptl")] = Value(Spatial(FourCC("jpeg")));
    SCDataRateSettings rate{};
    rate.dataRate = 500000;
    scripts_.defaults.answers[FourCC("drat")] = Value(rate);
    Handle settings = NewHandle(4);
    scripts_.defaults.answers[FourCC("cdec")] = Value(settings);
    scripts_.source.answers[FourCC("sptl")] = Value(Spatial(kCopyCodecType));
    Start();
    EXPECT_EQ(track_.spatialSettings.codecType, kCopyCodecType);
    EXPECT_EQ(track_.dataRateSettings.dataRate, 0);
    EXPECT_EQ(track_.codecSettings, nullptr);
    EXPECT_NE(track_.spatialSettings.codec, nullptr);  // the 'imco' search found the copy compressor
    EXPECT_EQ(track_.passCount, 1u);
    EXPECT_EQ(track_.nextPassIsFinal, 1);
}

// Multi-pass needs the codec's capability: 13 passes with it, one without.
TEST_F(VideoEngineTest, MultiPassNeedsTheCodecCapability) {
    for (bool capable : {false, true}) {
        SCOPED_TRACE(capable);
        TearDown();
        SetUp();
        RegisteredTestCompressors codecs(capable);
        track_.useCompressionSession = 1;
        scripts_.source.answers[FourCC("sptl")] = Value(Spatial(kCopyCodecType));
        scripts_.source.answers[FourCC("mpes")] = Value(NuMultiPassSettings{1, 0});
        Start();
        EXPECT_EQ(track_.passCount, capable ? 13u : 1u);
        EXPECT_EQ(track_.nextPassIsFinal, capable ? 0 : 1);
        EXPECT_EQ(track_.multiPassSettings.allowMultiPass, capable ? 1 : 0);
        EXPECT_EQ(track_.compressionPreferences & 0x10C, 0x10Cu);
        EXPECT_TRUE(scripts_.source.Asked(FourCC("akff")));
        EXPECT_TRUE(scripts_.source.Asked(FourCC("chap")));
    }
}

TEST_F(VideoEngineTest, FittingKeepsOrEnlarges) {
    struct Case {
        const char* mode;
        SInt32 sw, sh, ow, oh;
        SInt32 w, h;
    };
    const Case cases[] = {
        {"fitn", 320, 240, 640, 480, 320, 240},  // no enlargement
        {"fit ", 320, 240, 640, 480, 640, 480},  // fits and enlarges
        {"fitn", 640, 480, 320, 320, 320, 240},  // shrinks into the box
        {"fit ", 0, 240, 640, 480, 640, 480},    // no source size: left as it is
    };
    RegisteredTestCompressors codecs;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.sw));
        TearDown();
        SetUp();
        track_.useCompressionSession = 1;
        scripts_.source.answers[FourCC("sptl")] = Value(Spatial(kCopyCodecType));
        scripts_.source.answers[FourCC("scam")] = Value(Code(c.mode));
        scripts_.source.answers[FourCC("swid")] = Value(Long2Fix(c.sw));
        scripts_.source.answers[FourCC("shgt")] = Value(Long2Fix(c.sh));
        scripts_.source.answers[FourCC("wdth")] = Value(Long2Fix(c.ow));
        scripts_.source.answers[FourCC("hegt")] = Value(Long2Fix(c.oh));
        Start();
        EXPECT_EQ(track_.width, Long2Fix(c.w));
        EXPECT_EQ(track_.height, Long2Fix(c.h));
    }
}

// Frame rates: the best-rate request, the smallest frame duration and the frame count, with the
// track's time scale moved to one that holds the rate's frame exactly where its own does not (a
// frame of 7 fps in 600 units lasted 86, 6.98 fps; 60 fps in a scale of 10 lasted 0), the duration
// with it.
TEST_F(VideoEngineTest, FrameRatesAndCounts) {
    struct Case {
        const char* name;
        OSType codec;
        VYTimeScale scale;
        Fixed maxRate;
        Fixed frameRate;
        TimeValue sourceDuration;  // in scale
        VYTimeScale heldScale;     // the track's scale afterwards
        TimeValue duration;        // in heldScale
        TimeValue minFrameDuration;
        UInt64 frameCount;
    };
    const Case cases[] = {
        {"best rate, not avc1", kCopyCodecType, 600, kNuBestFrameRate, Long2Fix(30), 600, 600, 600, 0, 30},
        {"best rate short, not avc1", kCopyCodecType, 600, kNuBestFrameRateShort, Long2Fix(25), 600, 600, 600, 0, 25},
        {"30 fps cap", kCopyCodecType, 600, Long2Fix(30), Long2Fix(30), 1200, 600, 1200, 20, 60},
        {"7 fps cap", kCopyCodecType, 600, Long2Fix(7), Long2Fix(30), 600, 4200, 4200, 600, 30},
        {"60 fps in a scale of 10", kCopyCodecType, 10, 0, Long2Fix(60), 10, 60, 60, 0, 60},
        {"29.97 fps cap", kCopyCodecType, 1000, 0x1DF854, Long2Fix(30), 2000, 30000, 60000, 1001, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        RegisteredTestCompressors codecs(true);
        track_.useCompressionSession = 1;
        track_.sourceTimeScale = c.scale;
        scripts_.source.answers[FourCC("sptl")] = Value(Spatial(c.codec));
        SCTemporalSettings temporal{};
        temporal.frameRate = c.frameRate;
        scripts_.source.answers[FourCC("tprl")] = Value(temporal);
        scripts_.source.answers[FourCC("mpes")] = Value(NuMultiPassSettings{1, 0});
        if (c.maxRate != 0) scripts_.source.answers[FourCC("mfra")] = Value(c.maxRate);
        TimeRecord dura{};
        dura.value.lo = static_cast<UInt32>(c.sourceDuration);
        dura.scale = c.scale;
        scripts_.source.answers[FourCC("dura")] = Value(dura);
        Start();
        EXPECT_EQ(track_.sourceTimeScale, c.heldScale);
        EXPECT_EQ(track_.minFrameDuration, c.minFrameDuration);
        EXPECT_EQ(track_.frameCount, c.frameCount);
        EXPECT_EQ(track_.duration, c.duration);
    }
}

TEST_F(VideoEngineTest, BestRateForAVCComesFromTheLevel) {
    // No 'avc1' compressor is registered: name a component so that the search is skipped.
    RegisteredTestCompressors codecs;
    track_.useCompressionSession = 1;
    track_.avcLevel = 31;
    scripts_.source.answers[FourCC("sptl")] = Value(Spatial(FourCC("avc1"), codecs.copy));
    scripts_.source.answers[FourCC("wdth")] = Value(Long2Fix(1280));
    scripts_.source.answers[FourCC("hegt")] = Value(Long2Fix(720));
    scripts_.source.answers[FourCC("mfra")] = Value(kNuBestFrameRate);
    Start();
    const Fixed best = AVCUtilsCalculateBestFrameRate(31, 1280, 720);
    ASSERT_GT(best, 0);
    EXPECT_EQ(track_.minFrameDuration,
              static_cast<TimeValue>(std::ceil(600.0 * 65536.0 / static_cast<double>(best))));
}

// Device mode: the frame-size table by frame rate, the data-rate procedure, and no rate from a
// frame count over an unknown duration.
SInt32 HalfPixelsRate(void* refCon, SInt32 w, SInt32 h) {
    *static_cast<int*>(refCon) += 1;
    return w * h / 2;
}
TEST_F(VideoEngineTest, DeviceModeRules) {
    RegisteredTestCompressors codecs;
    struct Table {
        SInt32 count, reserved;
        NuFrameSizeEntry e[3];
    } table{3,
            0,
            {{Long2Fix(30), Long2Fix(640), Long2Fix(480)},
             {Long2Fix(15), Long2Fix(320), Long2Fix(240)},
             {Long2Fix(25), Long2Fix(480), Long2Fix(360)}}};
    struct Case {
        Fixed rate;
        UInt64 frameCount;
        SInt32 w, h;
    };
    const Case cases[] = {
        {Long2Fix(25), 0, 480, 360},  // entries 1 and 3 qualify; the last wins
        {Long2Fix(30), 0, 640, 480},
        {0, 100, 100, 100},  // a frame count with no duration gives no rate: the size stays
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        int calls = 0;
        track_.useCompressionSession = 1;
        track_.deviceMode = 1;
        scripts_.source.answers[FourCC("sptl")] = Value(Spatial(kCopyCodecType));
        SCTemporalSettings temporal{};
        temporal.frameRate = c.rate;
        scripts_.source.answers[FourCC("tprl")] = Value(temporal);
        scripts_.source.answers[FourCC("wdth")] = Value(Long2Fix(100));
        scripts_.source.answers[FourCC("hegt")] = Value(Long2Fix(100));
        const void* address = &table;
        scripts_.source.answers[FourCC("isfr")] = Value(address);
        wide count{0, static_cast<UInt32>(c.frameCount)};
        scripts_.source.answers[FourCC("frco")] = Value(count);
        NuDataRateProcRecord rateProc{HalfPixelsRate, &calls};
        scripts_.source.answers[FourCC("vdri")] = Value(rateProc);
        Start();
        EXPECT_EQ(track_.width, Long2Fix(c.w));
        EXPECT_EQ(track_.height, Long2Fix(c.h));
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(track_.dataRateSettings.dataRate, c.w * c.h / 2);
        EXPECT_EQ(track_.dataRateKbps, c.w * c.h / 2 / 125);
    }
}

TEST(NuPercentPass, SharesOfTheRemainingProgress) {
    struct Case {
        UInt32 k, n;
        bool last;
        double share;
    };
    const Case cases[] = {
        {1, 1, false, 1.0},        {1, 13, false, 0.1},
        {2, 13, false, 0.1 / 0.9}, {5, 13, false, 0.2 / 0.6},
        {3, 13, true, 1.0},        {13, 13, false, 0.0015625 / (1 - 0.9984375 + 0.0015625)},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(NuPercentPass(c.k, c.n, c.last), c.share, 1e-12) << c.k << "/" << c.n;
    // Thirteen passes without a share of their own: pass 1 ends at 0.1, pass 2 at 0.2.
    double progress = 0;
    for (UInt32 k = 1; k <= 2; ++k)
        progress += (1 - progress) * NuPercentPass(k, 13, false);
    EXPECT_NEAR(progress, 0.2, 1e-12);
}

// Pass control without a session: the classic path does nothing; the last pass of an encoder not
// ready to output fails with -8960; a record that is final sits out other passes without progress.
TEST_F(VideoEngineTest, PassControlRules) {
    EXPECT_EQ(NuStartVideoPass(&track_, false), kErrNone);  // classic: nothing
    EXPECT_EQ(track_.passIndex, 0u);

    track_.useCompressionSession = 1;
    track_.passModeFlags = kNuPassModeNotReady;
    EXPECT_EQ(NuStartVideoPass(&track_, true), kErrEncoderNotReady);
    EXPECT_EQ(kErrEncoderNotReady, -8960);

    track_.passModeFlags = 0;
    track_.nextPassIsFinal = 1;
    track_.passStartProgress = 0.3;
    track_.currentTime = 77;
    ASSERT_EQ(NuStartVideoPass(&track_, false), kErrNone);
    EXPECT_EQ(track_.skipPass, 1);
    EXPECT_EQ(track_.passEndProgress, 0.3);
    EXPECT_EQ(track_.passIndex, 0u);
    EXPECT_EQ(track_.currentTime, 0);
    ASSERT_EQ(NuStopVideoPass(&track_, false), kErrNone);

    ASSERT_EQ(NuStartVideoPass(&track_, true), kErrNone);
    EXPECT_EQ(track_.skipPass, 0);
    EXPECT_EQ(track_.passModeFlags & kNuPassModeOutputFrames, kNuPassModeOutputFrames);
    EXPECT_EQ(track_.passIndex, 1u);
    EXPECT_EQ(track_.passEndProgress, 1.0);
}

// Encoder-driven passes through a real session: two analysis passes (no frame reaches the output),
// progress 0.1 then 0.2, then the output pass the encoder asks for.
TEST_F(VideoEngineTest, EncoderDrivenPassesThroughASession) {
    RegisteredTestCompressors codecs(true);
    {
        std::lock_guard<std::mutex> hold(TestCompressors().lock);
        TestCompressors().behaviour.analysisPasses = 2;
        TestCompressors().behaviour.betweenPassSteps = 3;
    }
    track_.useCompressionSession = 1;
    scripts_.source.answers[FourCC("sptl")] = Value(Spatial(kCopyCodecType));
    scripts_.source.answers[FourCC("mpes")] = Value(NuMultiPassSettings{1, 0});
    scripts_.source.answers[FourCC("wdth")] = Value(Long2Fix(16));
    scripts_.source.answers[FourCC("hegt")] = Value(Long2Fix(16));
    Start();
    ASSERT_EQ(track_.passCount, 13u);

    std::vector<double> ends;
    bool last = false;
    for (UInt32 pass = 1; pass <= track_.passCount && !last; ++pass) {
        last = pass == track_.passCount || track_.nextPassIsFinal;
        ASSERT_EQ(NuStartVideoPass(&track_, last), kErrNone) << pass;
        ASSERT_NE(track_.compressionSession, nullptr);
        ends.push_back(track_.passEndProgress);
        ASSERT_EQ(NuStopVideoPass(&track_, last), kErrNone) << pass;
    }
    ASSERT_EQ(ends.size(), 3u);
    EXPECT_NEAR(ends[0], 0.1, 1e-12);
    EXPECT_NEAR(ends[1], 0.2, 1e-12);
    EXPECT_NEAR(ends[2], 1.0, 1e-12);
    std::vector<OSType> calls;
    std::vector<uint32_t> modes;
    {
        std::lock_guard<std::mutex> hold(TestCompressors().lock);
        for (const auto& c : TestCompressors().passCalls) {
            calls.push_back(c.call);
            if (c.call == FourCC("begp")) modes.push_back(c.passModeFlags);
        }
    }
    // Each interval between passes runs until the compressor is done (three steps).
    EXPECT_EQ(std::count(calls.begin(), calls.end(), FourCC("betw")), 6);
    ASSERT_EQ(modes.size(), 3u);
    EXPECT_EQ(modes[0] & kNuPassModeOutputFrames, 0u);
    EXPECT_EQ(modes[1] & kNuPassModeOutputFrames, 0u);
    EXPECT_EQ(modes[2] & kNuPassModeOutputFrames, kNuPassModeOutputFrames);
}

// Releases leave every field empty, and the array walk puts back the handle's lock state.
TEST_F(VideoEngineTest, EmptyingRestoresLockStateAndClearsRecords) {
    for (bool locked : {false, true}) {
        Handle records = NewHandleClear(2 * sizeof(NuOutputTrack));
        ASSERT_NE(records, nullptr);
        auto* array = reinterpret_cast<NuOutputTrack*>(*records);
        for (int i = 0; i < 2; ++i) {
            array[i].codecSettings = NewHandle(8);
            array[i].references =
                reinterpret_cast<NuSampleReference*>(NewPtrClear(sizeof(NuSampleReference) * 20));
            array[i].referenceCapacity = 20;
            array[i].sourceDescription = reinterpret_cast<ImageDescriptionHandle>(NewHandle(86));
            array[i].currentTime = 99;
            array[i].endOfData = 1;
        }
        if (locked) HLock(records);
        const SInt8 before = HGetState(records);
        NuEmptyOutputTracks(records);
        EXPECT_EQ(HGetState(records), before);
        array = reinterpret_cast<NuOutputTrack*>(*records);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(array[i].codecSettings, nullptr);
            EXPECT_EQ(array[i].references, nullptr);
            EXPECT_EQ(array[i].referenceCapacity, 0);
            EXPECT_EQ(array[i].sourceDescription, nullptr);
            EXPECT_EQ(array[i].currentTime, 0);
            EXPECT_EQ(array[i].endOfData, 0);
        }
        NuEmptyOutputTracks(records);  // again: nothing left to release
        DisposeHandle(records);
    }
}

// A chapter source gives a disabled track; a record that never made a track finishes quietly.
TEST_F(VideoEngineTest, StopFinishesTheTrack) {
    EXPECT_EQ(NuStopVideo(&track_, -1, nullptr, nullptr), kErrNone);  // no frame, no track

    ScopedTempDir dir;
    Handle ref = nullptr;
    ASSERT_EQ(VYNewFileURLDataRef(dir.Join("out.mov").c_str(), &ref), kErrNone);
    Movie movie = nullptr;
    DataHandler storage = nullptr;
    ASSERT_EQ(
        CreateMovieStorage(ref, FourCC("url "), 0, 0, kCreateMovieStorageDeleteCurrent, &storage, &movie),
        kErrNone);
    DisposeHandle(ref);
    track_.outputMovie = movie;
    track_.chapterTrack = 1;
    ASSERT_EQ(prepareDestinationVideoTrack(&track_, Long2Fix(16), Long2Fix(16)), kErrNone);
    EXPECT_EQ(track_.mediaTimeScale, 600);
    EXPECT_EQ(GetMediaTimeScale(track_.outputMedia), 600);
    EXPECT_EQ(NuStopVideo(&track_, -1, nullptr, nullptr), kErrNone);
    EXPECT_FALSE(GetTrackEnabled(track_.outputTrack));
    CloseMovieStorage(storage);
    DisposeMovie(movie);
    track_.outputMovie = nullptr;
    track_.outputTrack = nullptr;
    track_.outputMedia = nullptr;
}

}  // namespace
