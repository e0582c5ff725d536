// The sound data procedures over ffmpeg's sound movies (tests/data/export/sources/): what
// audioGetData and its reduced variants hand out against what ffmpeg decodes of the same files
// (the integer path limited as ffmpeg is told to limit it, the float path in the layout the
// exporter's settings ask for), the request rules (default counts, the cut at the range's end,
// -39), the length adjustment of an insert's tail ('adjd') and a set-up that fails half-way.
#include "export/sources/source_sound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "export/sources/source_properties.h"
#include "export/sources/source_selection.h"
#include "export/utils/audio_inserts.h"
#include "host/core/endian.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"
#include "host/sound/sound_description.h"
#include "tests/support/requirements.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"

namespace {

std::string Fixture(const char* name) { return TestDataPath("/export/sources/", name); }

std::string Ffmpeg(const std::string& path, const char* format, const std::string& options = "") {
    const ToolRun run = RunCommand("ffmpeg -v error -nostdin -threads 1 -i " + ShellQuoted(path) + " " + options +
                                   " -f " + format + " - 2>/dev/null");
    EXPECT_EQ(0, run.status);
    return run.out;
}

std::vector<double> Samples(const std::string& bytes, UInt32 bits, bool isFloat) {
    const auto* p = reinterpret_cast<const UInt8*>(bytes.data());
    const size_t size = bits / 8;
    std::vector<double> out(bytes.size() / size);
    for (size_t i = 0; i < out.size(); ++i) {
        if (isFloat) out[i] = std::bit_cast<float>(LoadBE32(p + 4 * i));
        else if (bits == 16) out[i] = static_cast<SInt16>(LoadBE16(p + 2 * i)) / 32768.0;
        else out[i] = static_cast<SInt8>(p[i]) / 128.0;
    }
    return out;
}

// The exporter's answers as a test gives them ('hrau', 'osbd', 'clsz', 'clay', 'qlty').
struct Settings {
    bool highResolution = false;
    AudioStreamBasicDescription wanted{};
    std::vector<UInt8> layout;
    int asked = 0;
};

VYStatus DefaultProperty(void* storage, SourcePropertyProc, void*, OSType property, void* value) {
    auto* s = static_cast<Settings*>(storage);
    ++s->asked;
    switch (property) {
        case FourCC("hrau"):
            *static_cast<UInt8*>(value) = s->highResolution;
            return kErrNone;
        case FourCC("osbd"):
            if (!s->highResolution) return kErrParam;
            std::memcpy(value, &s->wanted, sizeof s->wanted);
            return kErrNone;
        case FourCC("clsz"): {
            const auto size = static_cast<UInt32>(s->layout.size());
            std::memcpy(value, &size, 4);
            return kErrNone;
        }
        case FourCC("clay"):
            std::memcpy(value, s->layout.data(), s->layout.size());
            return kErrNone;
        default:
            return kErrParam;
    }
}

AudioStreamBasicDescription FloatFormat(UInt32 channels) {
    AudioStreamBasicDescription f{};
    f.mSampleRate = 48000;
    f.mFormatID = kSonorelFormatLinearPCM;
    f.mChannelsPerFrame = channels;
    return f;
}

class SourceSound : public ::testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
        ASSERT_EQ(kErrNone, VistrelInitialize());
    }
    void TearDown() override { Close(); }
    void Close() {
        SMGetDataRefDispose(record);
        record = nullptr;
        clearAudioTrackInserts(&trackInserts);
        setNewAudioContextInsert(&movieInsert, nullptr);
        if (movie) DisposeMovie(movie);
        movie = nullptr;
    }
    // A whole-movie sound source over the file, its range the whole movie.
    // `movieScale`, when given, replaces the movie's time scale first (so that the classic path's
    // trips through movie time are exact).
    void Open(const char* name, Track (*track)(Movie) = nullptr, VYTimeScale movieScale = 0) {
        Close();
        ASSERT_EQ(kErrNone, VYNewMovieFromPath(&movie, Fixture(name).c_str(), 0));
        if (movieScale) SetMovieTimeScale(movie, movieScale);
        Track t = track ? track(movie) : nullptr;
        ASSERT_EQ(kErrNone, SMGetDataRefCreate(FourCC("soun"), movie, t, &settings, DefaultProperty, &record));
        record->singleSoundTrack = t != nullptr;
        record->contextInsert = &movieInsert;
        record->trackInserts = &trackInserts;
        ASSERT_EQ(kErrNone, SMGetDataRefSetupBufferAndDescription(record));
        ASSERT_EQ(kErrNone, SMGetDataRefSetupTime(record, 0, static_cast<TimeValue>(GetMovieDuration64(movie))));
        ASSERT_EQ(kErrNone, SMGetDataRefUpdateTimeScale(record, GetMovieTimeScale(movie), 0, 0));
    }
    SourceDataRequest Request(TimeValue at, UInt32 count = 0) {
        SourceDataRequest q{};
        q.recordSize = kSourceDataRequestShortSize;
        q.sourceTimeScale = record->timeScale;
        q.requestedTime = at;
        q.requestedSampleCount = count;
        return q;
    }
    // Every request from the start, each advanced by its actual count, until -39; the bytes handed
    // out and the last description.
    std::string All(VYStatus (*proc)(void*, SourceDataRequest*), UInt32 count = 0, Handle* description = nullptr) {
        std::string out;
        TimeValue at = 0;
        for (int guard = 0; guard < 10000; ++guard) {
            SourceDataRequest q = Request(at, count);
            const VYStatus err = proc(record, &q);
            if (err == kErrEOF) break;
            EXPECT_EQ(kErrNone, err);
            if (err) break;
            EXPECT_EQ(FourCC("soun"), q.descriptionType);
            EXPECT_TRUE(q.descriptionSeed == 1 || (proc == soundGetData && (q.descriptionSeed == -1 || q.descriptionSeed == 2)));
            EXPECT_EQ(1, q.durationPerSample);
            if (description) *description = q.description;
            out.append(q.dataPtr, q.dataSize);
            at += static_cast<TimeValue>(q.actualSampleCount);
        }
        return out;
    }
    Settings settings;
    AudioInsertEntry* movieInsert = nullptr;
    AudioInsertEntry* trackInserts = nullptr;
    Movie movie = nullptr;
    SMGetDataRef* record = nullptr;
};

// The integer path against ffmpeg told the same limits: 16 bits at most, two channels, 64 kHz.
TEST_F(SourceSound, IntegerPathAsFfmpegLimitsIt) {
    struct Case {
        const char* file;
        const char* ffmpegFormat;
        std::string ffmpegOptions;
        UInt32 bits;
        Float64 rate;
        UInt32 channels;
        double tolerance;  // 0: bit for bit
    } cases[] = {
        {"pcm16_48k.mov", "s16be", "", 16, 48000, 2, 0},
        // ffmpeg drops the low byte; the mix rounds it
        {"pcm24_44k.mov", "s16be", "", 16, 44100, 2, 1.0 / 32768},
        {"pcm8_22k.mov", "s8", "", 8, 22050, 1, 0},
        // ffmpeg's own 16-bit fold of 5.1 scales differently from its float one: the float one, rounded
        {"aac51.mov", "f32be", "-ac 2", 16, 48000, 2, 1.0 / 32768},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_NO_FATAL_FAILURE(Open(c.file));
        Handle description = nullptr;
        const std::vector<double> got = Samples(All(audioGetData, 0, &description), c.bits, false);
        EXPECT_EQ(c.rate, record->outputFormat.mSampleRate);
        EXPECT_EQ(c.channels, record->outputFormat.mChannelsPerFrame);
        EXPECT_EQ(c.bits, record->outputFormat.mBitsPerChannel);
        EXPECT_EQ(0xEu, record->outputFormat.mFormatFlags);
        ASSERT_EQ(record->description, description);
        AudioStreamBasicDescription described{};
        ASSERT_EQ(kErrNone, VYSoundDescriptionGetProperty(reinterpret_cast<SoundDescriptionHandle>(description),
                                                          kSoundDescriptionPropertyClass,
                                                          kVYSoundDescStoredStreamDescription,
                                                          sizeof described, &described, nullptr));
        EXPECT_EQ(c.rate, described.mSampleRate);
        EXPECT_EQ(c.channels, described.mChannelsPerFrame);
        const bool wantFloat = std::string(c.ffmpegFormat) == "f32be";
        std::vector<double> want = Samples(Ffmpeg(Fixture(c.file), c.ffmpegFormat, c.ffmpegOptions),
                                           wantFloat ? 32 : c.bits, wantFloat);
        if (wantFloat) {
            // ffmpeg also gives the padding of the last AAC packet: the movie's half second only.
            EXPECT_EQ(24000u * c.channels, got.size());
            ASSERT_GE(want.size(), got.size());
            want.resize(got.size());
        }
        ASSERT_EQ(want.size(), got.size());
        double worst = 0;
        for (size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::fabs(want[i] - got[i]));
        EXPECT_LE(worst, c.tolerance);
    }
}

// 96 kHz comes out at 64 kHz on the integer path, near ffmpeg's own resampling; at 96 kHz on the
// float path.
TEST_F(SourceSound, HighRatesLimitedOnTheIntegerPathOnly) {
    ASSERT_NO_FATAL_FAILURE(Open("mono96k.mov"));
    const std::vector<double> got = Samples(All(audioGetData), 16, false);
    EXPECT_EQ(64000, record->outputFormat.mSampleRate);
    const std::vector<double> want = Samples(Ffmpeg(Fixture("mono96k.mov"), "s16be", "-ar 64000"), 16, false);
    ASSERT_NEAR(static_cast<double>(want.size()), static_cast<double>(got.size()), 2);
    double signal = 0, noise = 0;
    for (size_t i = 500; i + 500 < std::min(want.size(), got.size()); ++i) {
        signal += want[i] * want[i];
        noise += (want[i] - got[i]) * (want[i] - got[i]);
    }
    EXPECT_GE(10 * std::log10(signal / noise), 60.0);

    settings.highResolution = true;
    settings.wanted = FloatFormat(1);
    ASSERT_NO_FATAL_FAILURE(Open("mono96k.mov"));
    const std::vector<double> floats = Samples(All(audioGetData), 32, true);
    EXPECT_EQ(96000, record->outputFormat.mSampleRate);
    EXPECT_EQ(0xBu, record->outputFormat.mFormatFlags);
    const std::vector<double> exact = Samples(Ffmpeg(Fixture("mono96k.mov"), "f32be"), 32, true);
    EXPECT_TRUE(exact == floats);
}

// The float path in the layout the settings ask: 5.1 folded into stereo as ffmpeg folds it, or the
// six channels kept apart with the discrete-in-order tag.
TEST_F(SourceSound, FloatPathInTheLayoutAsked) {
    struct Case {
        const char* name;
        UInt32 channels;
        AudioChannelLayoutTag tag;  // 0: no layout given ('clsz' 0)
        std::string ffmpegOptions;
    } cases[] = {
        {"stereo, no layout", 2, 0, "-ac 2"},
        {"discrete in order", 6, kSonorelChannelLayoutTag_DiscreteInOrder | 6, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings.highResolution = true;
        settings.wanted = FloatFormat(c.channels);
        settings.layout.clear();
        if (c.tag) {
            settings.layout.assign(12, 0);
            reinterpret_cast<AudioChannelLayout*>(settings.layout.data())->mChannelLayoutTag = c.tag;
        }
        ASSERT_NO_FATAL_FAILURE(Open("aac51.mov"));
        const std::vector<double> got = Samples(All(audioGetData), 32, true);
        EXPECT_EQ(c.channels, record->outputFormat.mChannelsPerFrame);
        std::vector<double> want = Samples(Ffmpeg(Fixture("aac51.mov"), "f32be", c.ffmpegOptions), 32, true);
        ASSERT_EQ(24000u * c.channels, got.size());
        ASSERT_GE(want.size(), got.size());
        want.resize(got.size());
        // Each of ffmpeg's channels is one of ours (the order of the discrete channels is the track's).
        for (UInt32 ch = 0; ch < c.channels; ++ch) {
            bool found = false;
            for (UInt32 d = 0; d < c.channels && !found; ++d) {
                double worst = 0;
                for (size_t i = 0; i < got.size() / c.channels; ++i)
                    worst = std::max(worst, std::fabs(want[i * c.channels + ch] - got[i * c.channels + d]));
                found = worst <= 1e-4;
            }
            EXPECT_TRUE(found) << "channel " << ch;
        }
    }
    settings = Settings{};
}

// Default counts, the cut at the range's end, -39 after it, and a named track alone.
TEST_F(SourceSound, RequestRules) {
    ASSERT_NO_FATAL_FAILURE(Open("pcm16_48k.mov"));
    ASSERT_EQ(48000, record->timeScale);
    ASSERT_EQ(12000, record->endTime);
    SourceDataRequest q = Request(0);
    ASSERT_EQ(kErrNone, audioGetData(record, &q));
    EXPECT_EQ(12000u, q.actualSampleCount);  // a quarter second, rounded up: all of it
    EXPECT_EQ(12000u * 4, q.dataSize);
    q = Request(12000);
    EXPECT_EQ(kErrEOF, audioGetData(record, &q));

    ASSERT_NO_FATAL_FAILURE(Open("pcm16_48k.mov"));
    record->endTime = 1000;
    q = Request(0, 900);
    ASSERT_EQ(kErrNone, audioGetData(record, &q));
    q = Request(900, 441);
    ASSERT_EQ(kErrNone, audioGetData(record, &q));
    EXPECT_EQ(100u, q.actualSampleCount);
    q = Request(1000, 441);
    EXPECT_EQ(kErrEOF, audioGetData(record, &q));

    // The mono track of two alone, as ffmpeg decodes that stream.
    ASSERT_NO_FATAL_FAILURE(Open("two_tracks.mov", [](Movie m) { return GetMovieIndTrack(m, 2); }));
    const std::string got = All(audioGetData);
    EXPECT_EQ(1u, record->outputFormat.mChannelsPerFrame);
    EXPECT_TRUE(Ffmpeg(Fixture("two_tracks.mov"), "s16be", "-map 0:1") == got);
}

// The reduced paths: 1024 frames a request (no cut at the range's end), two channels at most, or
// always two with the stereo layout.
TEST_F(SourceSound, ReducedPaths) {
    struct Case {
        const char* file;
        bool stereoOnly;
        UInt32 channels;
    } cases[] = {{"aac51.mov", false, 2}, {"pcm8_22k.mov", false, 1}, {"pcm8_22k.mov", true, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.stereoOnly ? " stereo only" : " lo-res"));
        ASSERT_NO_FATAL_FAILURE(Open(c.file));
        SourceDataRequest q = Request(0);
        ASSERT_EQ(kErrNone, c.stereoOnly ? audioGetDataStereoOnly(record, &q) : audioGetDataLoRes(record, &q));
        EXPECT_EQ(1024u, q.actualSampleCount);
        EXPECT_EQ(1024u * 2 * c.channels, q.dataSize);
        EXPECT_EQ(record->reducedSoundDescription, q.description);
        EXPECT_EQ(c.channels, record->reducedFormat.mChannelsPerFrame);
        EXPECT_EQ(16u, record->reducedFormat.mBitsPerChannel);
        q = Request(1024, 5000);  // never more than the buffer
        ASSERT_EQ(kErrNone, c.stereoOnly ? audioGetDataStereoOnly(record, &q) : audioGetDataLoRes(record, &q));
        EXPECT_EQ(1024u, q.actualSampleCount);
        if (c.stereoOnly) {
            // Mono played on both sides.
            const auto* p = reinterpret_cast<const UInt8*>(q.dataPtr);
            for (size_t i = 0; i < 1024; ++i) ASSERT_EQ(LoadBE16(p + 4 * i), LoadBE16(p + 4 * i + 2));
            std::vector<UInt8> layout(64);
            UInt32 used = 0;
            ASSERT_EQ(kErrNone, VYSoundDescriptionGetProperty(
                                    reinterpret_cast<SoundDescriptionHandle>(record->reducedSoundDescription),
                                    kSoundDescriptionPropertyClass, kVYSoundDescChannelLayout,
                                    static_cast<UInt32>(layout.size()), layout.data(), &used));
            EXPECT_EQ(kSonorelChannelLayoutTag_Stereo,
                      reinterpret_cast<const AudioChannelLayout*>(layout.data())->mChannelLayoutTag);
        }
    }
    // The whole of a movie, request by request, is ffmpeg's decoding.
    ASSERT_NO_FATAL_FAILURE(Open("pcm16_48k.mov"));
    EXPECT_TRUE(Ffmpeg(Fixture("pcm16_48k.mov"), "s16be") == All(audioGetDataLoRes));
    // One named track of two is that track alone on both reduced paths (not the mix of the two), as
    // ffmpeg decodes that stream: mono bit for bit, or on both sides as ffmpeg spreads it (-3 dB,
    // rounded its own way).
    for (const bool stereoOnly : {false, true}) {
        SCOPED_TRACE(stereoOnly ? "one track, stereo only" : "one track, lo-res");
        ASSERT_NO_FATAL_FAILURE(Open("two_tracks.mov", [](Movie m) { return GetMovieIndTrack(m, 2); }));
        const std::vector<double> got =
            Samples(All(stereoOnly ? audioGetDataStereoOnly : audioGetDataLoRes), 16, false);
        EXPECT_EQ(stereoOnly ? 2u : 1u, record->reducedFormat.mChannelsPerFrame);
        const std::vector<double> want =
            Samples(Ffmpeg(Fixture("two_tracks.mov"), "s16be", stereoOnly ? "-map 0:1 -ac 2" : "-map 0:1"), 16, false);
        ASSERT_EQ(want.size(), got.size());
        double worst = 0;
        for (size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::fabs(want[i] - got[i]));
        EXPECT_LE(worst, stereoOnly ? 1.0 / 32768 : 0.0);
    }
}

// An insert with a tail: the first request moves the end to the extraction's duration ('adjd'),
// and the requests past the old end are served with the tail.
struct TailInsert {
    static VYStatus Process(void*, SonorelUnitRenderActionFlags*, const AudioTimeStamp*, UInt32,
                            AudioBufferList* in, AudioBufferList* out) {
        for (UInt32 b = 0; b < out->mNumberBuffers && b < in->mNumberBuffers; ++b)
            std::memcpy(out->mBuffers[b].mData, in->mBuffers[b].mData,
                        std::min(in->mBuffers[b].mDataByteSize, out->mBuffers[b].mDataByteSize));
        return kErrNone;
    }
    static VYStatus Initialize(void*, Float64, UInt32, Float64* latency, Float64* tail) {
        *latency = 0;
        *tail = 0.125;
        return kErrNone;
    }
};

TEST_F(SourceSound, InsertTailMovesTheEnd) {
    ASSERT_NO_FATAL_FAILURE(Open("pcm16_48k.mov"));
    static const AudioChannelLayout stereo{kSonorelChannelLayoutTag_Stereo, 0, 0, {}};
    VYAudioContextInsertRegistryInfo insert{nullptr, 12, &stereo, 12, &stereo, TailInsert::Process,
                                            TailInsert::Initialize, nullptr};
    ASSERT_EQ(kErrNone, setNewAudioContextInsert(&movieInsert, &insert));
    UInt8 adjusted = 1;
    ASSERT_EQ(kErrNone, soundGetProperty(record, 0, FourCC("adjd"), &adjusted));
    EXPECT_EQ(0, adjusted);
    const std::string got = All(audioGetData, 4800);
    EXPECT_EQ(12000 + 6000, record->endTime);
    ASSERT_EQ(kErrNone, soundGetProperty(record, 0, FourCC("adjd"), &adjusted));
    EXPECT_EQ(1, adjusted);
    const std::string want = Ffmpeg(Fixture("pcm16_48k.mov"), "s16be");
    ASSERT_EQ(want.size() + 6000 * 4, got.size());
    EXPECT_TRUE(want == got.substr(0, want.size()));
}

// A set-up that fails half-way ends the extraction it began: the next request starts again.
TEST_F(SourceSound, FailedSetUpStartsAgain) {
    settings.highResolution = true;
    settings.wanted = FloatFormat(0);  // no channels: refused
    ASSERT_NO_FATAL_FAILURE(Open("pcm16_48k.mov"));
    SourceDataRequest q = Request(0);
    EXPECT_NE(kErrNone, audioGetData(record, &q));
    EXPECT_EQ(nullptr, record->audioExtraction);
    settings.wanted = FloatFormat(2);
    q = Request(0);
    ASSERT_EQ(kErrNone, audioGetData(record, &q));
    EXPECT_NE(nullptr, record->audioExtraction);
    EXPECT_EQ(12000u * 8, q.dataSize);
    settings = Settings{};
}

// The classic path through the classic-sound 'spt1'/'snd '/'soun' exporter: the samples of its
// resources in place, the counts raised to whole packets, and silence (seed -1) for a stretch
// without sound (the source's own 8-bit silence).
TEST_F(SourceSound, ClassicPath) {
    ASSERT_NO_FATAL_FAILURE(Open("pcm8_22k.mov", nullptr, 22050));
    Handle description = nullptr;
    const std::string got = All(soundGetData, 0, &description);
    EXPECT_NE(nullptr, record->soundExporter);
    ASSERT_EQ(36, GetHandleSize(description));
    EXPECT_EQ(FourCC("raw "), LoadBE32(reinterpret_cast<UInt8*>(*description) + 4));
    // The movie lasts a little longer than its sound (its duration was rounded up in its first time
    // scale): silence to its end.
    const std::string want = Ffmpeg(Fixture("pcm8_22k.mov"), "u8");
    ASSERT_EQ(static_cast<size_t>(record->endTime), got.size());
    EXPECT_TRUE(want == got.substr(0, want.size()));
    EXPECT_EQ(std::string(got.size() - want.size(), '\x80'), got.substr(want.size()));

    // 64 samples a packet: a count of 100 becomes 128 (IMA 4:1 decoded to 16-bit mono).
    ASSERT_NO_FATAL_FAILURE(Open("ima4_22k.mov", nullptr, 22050));
    SourceDataRequest q = Request(0, 100);
    ASSERT_EQ(kErrNone, soundGetData(record, &q));
    EXPECT_EQ(128u, q.actualSampleCount);
    EXPECT_EQ(256u, q.dataSize);

    // The empty edit's quarter second is silence; the sound after it is the sound (16-bit stereo).
    ASSERT_NO_FATAL_FAILURE(Open("offset.mov", nullptr, 48000));
    q = Request(0, 4800);
    ASSERT_EQ(kErrNone, soundGetData(record, &q));
    EXPECT_EQ(-1, q.descriptionSeed);
    EXPECT_EQ(4800u, q.actualSampleCount);
    ASSERT_EQ(4800u, q.dataSize);
    EXPECT_EQ(std::string(4800, '\x80'), std::string(q.dataPtr, q.dataSize));
    const auto* d = reinterpret_cast<const UInt8*>(*q.description);
    EXPECT_EQ(36u, LoadBE32(d));
    EXPECT_EQ(FourCC("raw "), LoadBE32(d + 4));
    EXPECT_EQ(1u, LoadBE16(d + 24));
    EXPECT_EQ(8u, LoadBE16(d + 26));
    EXPECT_EQ(48000u << 16, LoadBE32(d + 32));
    q = Request(12000, 4800);
    ASSERT_EQ(kErrNone, soundGetData(record, &q));
    EXPECT_EQ(1, q.descriptionSeed);
    EXPECT_EQ(4800u, q.actualSampleCount);
    // ffmpeg's big-endian decoding is what a 16-bit 'snd ' resource holds.
    EXPECT_TRUE(Ffmpeg(Fixture("offset.mov"), "s16be").substr(0, 4800 * 4) == std::string(q.dataPtr, q.dataSize));
    q = Request(24000, 4800);
    EXPECT_EQ(kErrEOF, soundGetData(record, &q));
}

// Sound the classic exporter's mix-down cannot read (AAC) is decoded through the audio converter (by the
// classic exporter, which keeps its decoding from one range to the next, or by the source when the
// exporter refuses it): 16-bit big-endian stereo under a version-0 'twos' description at the source's
// rate, ffmpeg's decoding within the rounding of the two decoders; a request that does not start where
// the last one stopped gives the sound of its own time.
TEST_F(SourceSound, ClassicPathDecodesWhatItCannotRead) {
    ASSERT_NO_FATAL_FAILURE(Open("aac_av.mov", nullptr, 48000));
    Handle description = nullptr;
    const std::string got = All(soundGetData, 0, &description);
    ASSERT_NE(nullptr, description);
    ASSERT_GE(GetHandleSize(description), 36);
    const auto* d = reinterpret_cast<const UInt8*>(*description);
    EXPECT_EQ(FourCC("twos"), LoadBE32(d + 4));
    EXPECT_EQ(0u, LoadBE16(d + 16));  // version
    EXPECT_EQ(2u, LoadBE16(d + 24));
    EXPECT_EQ(16u, LoadBE16(d + 26));
    EXPECT_EQ(48000u << 16, LoadBE32(d + 32));
    const std::string want = Ffmpeg(Fixture("aac_av.mov"), "s16be");
    ASSERT_EQ(static_cast<size_t>(record->endTime) * 4, got.size());
    // ffmpeg decodes the last AAC frame whole, past the movie's end.
    ASSERT_LE(got.size(), want.size());
    const std::vector<double> ours = Samples(got, 16, false), theirs = Samples(want, 16, false);
    double worst = 0;
    for (size_t i = 0; i < ours.size(); ++i) worst = std::max(worst, std::abs(ours[i] - theirs[i]));
    EXPECT_LE(worst, 4 / 32768.0);

    // Counts in whole AAC packets, as every classic request is raised to.
    ASSERT_NO_FATAL_FAILURE(Open("aac_av.mov", nullptr, 48000));
    SourceDataRequest q = Request(0, 4800);
    ASSERT_EQ(kErrNone, soundGetData(record, &q));
    EXPECT_EQ(5120u, q.actualSampleCount);
    EXPECT_TRUE(got.substr(0, 5120 * 4) == std::string(q.dataPtr, q.dataSize));
    q = Request(12288, 5120);
    ASSERT_EQ(kErrNone, soundGetData(record, &q));
    ASSERT_EQ(5120u, q.actualSampleCount);
    const std::vector<double> there = Samples(std::string(q.dataPtr, q.dataSize), 16, false);
    worst = 0;
    for (size_t i = 0; i < there.size(); ++i) worst = std::max(worst, std::abs(there[i] - ours[12288 * 2 + i]));
    EXPECT_LE(worst, 4 / 32768.0);
}

// The sound branch of the procedure choice: the data procedure by the flags, the one enabled
// sound track standing for the movie, the refusals; the tracks' enable states as they were.
TEST_F(SourceSound, ProcedureChoice) {
    struct Case {
        const char* file;
        UInt32 flags;
        SourceDataProc proc;
        bool sourceTrack;  // the record's track after the choice
    } cases[] = {
        {"pcm16_48k.mov", 0, audioGetData, true},
        {"pcm16_48k.mov", kSourceSound16Bit, audioGetDataLoRes, true},
        {"pcm16_48k.mov", kSourceSoundStereo | kSourceSound16Bit, audioGetDataStereoOnly, true},
        {"pcm16_48k.mov", kSourceClassicSound | kSourceSoundStereo, soundGetData, true},
        {"two_tracks.mov", 0, audioGetData, false},  // two enabled tracks: the whole movie
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " flags " + std::to_string(c.flags));
        ASSERT_NO_FATAL_FAILURE(Open(c.file));
        SourcePropertyProc property = nullptr;
        SourceDataProc data = nullptr;
        UInt8 duplicate = 0;
        ASSERT_EQ(kErrNone, SMGetDataRefGetProcedures(record, c.flags, &property, &data, &duplicate));
        EXPECT_EQ(soundGetProperty, property);
        EXPECT_EQ(c.proc, data);
        EXPECT_EQ(0, duplicate);
        EXPECT_EQ(c.sourceTrack, record->sourceTrack != nullptr);
        EXPECT_EQ(0, record->singleSoundTrack);
        if (c.sourceTrack) {
            EXPECT_EQ(GetTrackMedia(record->sourceTrack), record->sourceMedia);
        }
        for (SInt32 i = 1; i <= GetMovieTrackCount(movie); ++i) EXPECT_TRUE(GetTrackEnabled(GetMovieIndTrack(movie, i)));
        // With one of them switched off, the other stands for the movie.
        if (std::string(c.file) == "two_tracks.mov") {
            SetTrackEnabled(GetMovieIndTrack(movie, 1), false);
            ASSERT_NO_FATAL_FAILURE(Open(c.file));
            SetTrackEnabled(GetMovieIndTrack(movie, 1), false);
            ASSERT_EQ(kErrNone, SMGetDataRefGetProcedures(record, c.flags, &property, &data, &duplicate));
            EXPECT_EQ(GetMovieIndTrack(movie, 2), record->sourceTrack);
            EXPECT_FALSE(GetTrackEnabled(GetMovieIndTrack(movie, 1)));
        }
    }
    // A named track is the source alone.
    ASSERT_NO_FATAL_FAILURE(Open("two_tracks.mov", [](Movie m) { return GetMovieIndTrack(m, 2); }));
    SourcePropertyProc property = nullptr;
    SourceDataProc data = nullptr;
    UInt8 duplicate = 0;
    ASSERT_EQ(kErrNone, SMGetDataRefGetProcedures(record, 0, &property, &data, &duplicate));
    EXPECT_EQ(1, record->singleSoundTrack);
    EXPECT_EQ(GetMovieIndTrack(movie, 2), record->sourceTrack);

    // No enabled sound track, and sound of no duration (on either path): -2009.
    Close();
    movie = NewMovie(0);
    SetMovieTimeScale(movie, 600);
    Track silent = NewMovieTrack(movie, 0, 0, 0x100);
    Handle nowhere = NewHandle(0);
    NewTrackMedia(silent, FourCC("soun"), 44100, nowhere, FourCC("null"));
    DisposeHandle(nowhere);
    for (UInt32 flags : {0u, kSourceClassicSound}) {
        SMGetDataRefDispose(record);
        ASSERT_EQ(kErrNone, SMGetDataRefCreate(FourCC("soun"), movie, nullptr, nullptr, nullptr, &record));
        EXPECT_EQ(kErrInvalidTrack, SMGetDataRefGetProcedures(record, flags, &property, &data, &duplicate));
    }
    EXPECT_FALSE(validateSourceSoundTrack(movie, nullptr, false));
    EXPECT_FALSE(validateSourceSoundTrack(movie, nullptr, true));
    SetTrackEnabled(silent, false);
    SMGetDataRefDispose(record);
    ASSERT_EQ(kErrNone, SMGetDataRefCreate(FourCC("soun"), movie, nullptr, nullptr, nullptr, &record));
    EXPECT_EQ(kErrInvalidTrack, SMGetDataRefGetProcedures(record, 0, &property, &data, &duplicate));
    EXPECT_FALSE(GetTrackEnabled(silent));
}

}  // namespace
